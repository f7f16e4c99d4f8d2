// The fuzz entry on the inputs that once mattered: INQUIRY headers announcing more than the buffer,
// short and missing sense data, undefined status bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
