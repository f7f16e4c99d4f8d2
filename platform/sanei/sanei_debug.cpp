/*
 * Reads a backend's debug level from the environment and prints messages up to that level. The
 * caller keeps the level and passes it back as max_level.
 */
#include "sanei/sanei_debug.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" void sanei_init_debug(const char* backend, int* var) {
    if (var == nullptr) return;
    *var = 0;
    if (backend == nullptr) return;
    std::string name = "SANE_DEBUG_";
    for (const char* p = backend; *p != '\0'; ++p)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return;
    char* end = nullptr;
    const long level = std::strtol(value, &end, 10);
    // Trailing text is tolerated, so "3x" gives 3, while a negative level leaves the 0 set above.
    if (end == value || level < 0) return;
    *var = level > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(level);
}

extern "C" void sanei_debug_msg(int level, int max_level, const char* backend, const char* fmt, va_list ap) {
    if (level > max_level || fmt == nullptr) return;
    // One write per message, so that lines of several threads do not interleave.
    char text[4096];
    const int head = std::snprintf(text, sizeof text, "[%s] ", backend != nullptr ? backend : "");
    if (head < 0) return;
    // snprintf returns the length it wanted, not what it wrote, so a long backend name must be
    // capped before it serves as an offset.
    const size_t used = static_cast<size_t>(head) < sizeof text ? static_cast<size_t>(head) : sizeof text - 1;
    std::vsnprintf(text + used, sizeof text - used, fmt, ap);
    std::fputs(text, stderr);
}
