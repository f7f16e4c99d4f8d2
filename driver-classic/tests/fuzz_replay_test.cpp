// The fuzz entry on the inputs that once mattered: INQUIRY headers announcing more than the buffer,
// short and missing sense data, undefined status bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AbilityFuzz.h"
#include "GeneralFuzz.h"
#include "JfifFuzz.h"
#include "JobFuzz.h"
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

// Calibration blocks that announce more samples than they send, 8- and 16-bit samples, targets of 0
// and above 1024, and image reads ending their page beyond the block.
TEST(ClassicFuzzReplay, JobReadsOfDeviceAnswers) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        // status block: width 0xFFFF, 2 bytes a sample, 255 lines, calibration required; data cut short
        {0x04, 0, 0xFF, 0xFF, 2, 255, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // 3 pixels, 1 byte a sample, 3 lines, targets 0, 1024 and 0xFFFF
        {0x14, 0, 0, 3, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0x04, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0,
         0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0,    0, 0,    0,    0, 0, 0, 0, 0},
        // calibration not required, then a check condition whose sense ends the page at 0x7FFFFFFF bytes
        {0x02, 0, 0, 1, 1, 1, 3, 0, 0, 0, 0,    0, 0, 0,    0,    0,    0,    0,  0, 0, 0, 0, 0,    0,   0,
         0,    0, 0, 0, 0, 0, 0, 0, 2, 0, 0x70, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 14, 0, 0, 0, 0, 0x80, 0x04},
    };
    int steps = 0;
    for (const auto& input : inputs) steps += ClassicJobFuzzOne(input.data(), input.size());
    EXPECT_GT(steps, 0);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 97 + 13) % 253);
    for (size_t n = 1; n < noise.size(); n = n * 2 + 1) ClassicJobFuzzOne(noise.data(), n);
}

// Device strips for the JFIF writer: complete JPEG strips with segment lengths past their end, a frame
// header cut short, strips without their end marker, and noise of every length.
TEST(ClassicFuzzReplay, JfifWriterTakesDeviceStrips) {
    const std::vector<std::vector<uint8_t>> inputs = {
        // gray, one bare strip of three bytes: a file of header, data and end marker
        {0x00, 0x01, 0x11, 0x22, 0x33},
        // colour 2x1, a complete strip whose APP0 length runs past the strip
        {0x05, 0x01, 0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x4A, 0x46, 0x49},
        // a complete strip with a frame header cut after its length
        {0x00, 0x01, 0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00},
        // restart interval from the geometry, two bare strips
        {0x10, 0x00, 0x01, 0x00, 0x02},
    };
    EXPECT_EQ(ClassicJfifFuzzOne(inputs[0].data(), inputs[0].size()), 386 + 3 + 2);
    int finished = 0;
    for (const auto& input : inputs) finished += ClassicJfifFuzzOne(input.data(), input.size()) > 0 ? 1 : 0;
    EXPECT_GE(finished, 2);
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 89 + 7) % 251);
    for (size_t n = 1; n < noise.size(); n = n * 2 + 1) ClassicJfifFuzzOne(noise.data(), n);
}

// Every tag that reads the device, offered and not, with answers cut short, failing, or longer than
// asked; counts up to 2047 of each element type.
TEST(ClassicFuzzReplay, GeneralOperationDeviceAnswers) {
    int reads = 0;
    std::vector<uint8_t> input(600);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>((i * 37 + 5) % 251);
    for (uint8_t tag = 0; tag < 17; ++tag) {
        for (uint8_t type : {2, 3, 5, 8, 15, 16}) {
            for (uint8_t offers : {0x00, 0x3F, 0xFF}) {
                for (size_t answer : {size_t{0}, size_t{3}, size_t{40}, input.size() - 5}) {
                    input[0] = tag, input[1] = type, input[2] = 0,
                    input[3] = static_cast<uint8_t>(tag * 13 + 1);
                    input[4] = offers;
                    // Status bytes of 0 (good) for the answer's exchanges, 1 (failure) for the rest.
                    std::vector<uint8_t> one(input.begin(),
                                             input.begin() + 5 + static_cast<ptrdiff_t>(answer));
                    for (size_t k = 5; k < one.size(); k += 33) one[k] = 0;
                    reads += ClassicGeneralFuzzOne(one.data(), one.size());
                }
            }
        }
    }
    EXPECT_GT(reads, 0);
}
