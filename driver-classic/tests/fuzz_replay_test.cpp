// The fuzz entry on the inputs that once mattered: INQUIRY headers announcing more than the buffer,
// short and missing sense data, undefined status bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AbilityFuzz.h"
#include "SenseFuzz.h"

TEST(ClassicFuzzReplay, DeviceChosenLengths) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0, 0, 0, 0, 0, 251},                  // header announcing 251 more bytes
        {0, 0, 0, 0, 0, 255, 0, 0xFF},         // the largest announcement
        {2, 0x70, 0, 2, 0, 0, 0, 0},           // check condition with short sense
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},     // check conditions in a row
        {1, 3, 0xFF, 0x7F, 0x80, 0x01, 0x05},  // undefined status bytes
    };
    int answered = 0;
    for (const auto& input : inputs) answered += ClassicSenseFuzzOne(input.data(), input.size());
    EXPECT_GT(answered, 0);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 131 + 7) % 251);
    for (size_t n = 1; n < noise.size(); n = n * 2 + 1) ClassicSenseFuzzOne(noise.data(), n);
}

// Every model class on INQUIRY blocks of every length up to 165, all bits set or a ramp.
TEST(ClassicFuzzReplay, AbilityFromBlocksOfEveryLength) {
    std::vector<uint8_t> ones(167, 0xFF), ramp(167);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 37 + 11);
    uint32_t words = 0;
    for (size_t n = 0; n <= ones.size(); ++n) {
        ones[0] = static_cast<uint8_t>(n);
        ramp[0] = static_cast<uint8_t>(n * 3);
        words |= ClassicAbilityFuzzOne(ones.data(), n) | ClassicAbilityFuzzOne(ramp.data(), n);
    }
    EXPECT_NE(words, 0u);
}
