/*
 * Checks how the debug level is read from the environment and which messages reach stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sanei/sanei_debug.h"

namespace {

// sanei_debug_msg takes a va_list, so this wrapper turns ordinary arguments into one.
void Message(int level, int max, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    sanei_debug_msg(level, max, "orlix_adv", fmt, ap);
    va_end(ap);
}

TEST(SaneiDebug, LevelComesFromTheBackendsVariable) {
    struct Case {
        const char* value;
        int level;
    };
    const Case cases[] = {{"5", 5}, {"0", 0}, {"abc", 0}, {"-3", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        if (c.value != nullptr) {
            setenv("SANE_DEBUG_ORLIX_ADV", c.value, 1);
        } else {
            unsetenv("SANE_DEBUG_ORLIX_ADV");
        }
        // 77 is no expected result, so a call that leaves the variable alone fails, even in the
        // unset case.
        int level = 77;
        sanei_init_debug("orlix_adv", &level);
        EXPECT_EQ(level, c.level) << (c.value != nullptr ? c.value : "(unset)");
    }
    // Later tests in this process must not inherit the variable.
    unsetenv("SANE_DEBUG_ORLIX_ADV");
}

TEST(SaneiDebug, MessagesAboveTheLevelAreDropped) {
    testing::internal::CaptureStderr();
    Message(2, 3, "shown %d\n", 1);
    Message(4, 3, "hidden %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[orlix_adv] shown 1\n");
}

}  // namespace
