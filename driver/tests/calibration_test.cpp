/*
 * Checks the shading calibration by computing the same gains a second way and comparing. Two
 * reference functions redo the trimmed mean by sorting and the gain in floating point, and the two
 * arithmetic routines are first held against them alone. Then the whole job runs on a Rig, which
 * scripts the device's status block and random target data; the blocks the job sends are unpacked
 * and compared plane by plane with the Rig's own result. The target data has to be scripted before
 * the job runs.
 */
#include "job/Calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "ScriptedIo.h"
#include "TempDir.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"

namespace {

// The trimmed mean by sorting: of all values but the last, the q/2 smallest and the q - q/2
// largest (q = (count - 1) / 3) are left out.
uint32_t ReferenceMean(std::vector<uint16_t> v) {
    // The list must not be empty, since the last index is count - 1. With one to three values q is
    // 0 and nothing is left out; four values are the first count that drops one.
    const size_t e = v.size() - 1;
    const size_t q = e / 3;
    std::sort(v.begin(), v.begin() + static_cast<long>(e));
    uint64_t sum = v[e];
    // For ten values e is 9 and q is 3, so the loop takes the sorted indexes 1 to 6. With the last
    // value that makes seven, which is the divisor 10 - 3.
    for (size_t i = q / 2; i < e - (q - q / 2); ++i) sum += v[i];
    return static_cast<uint32_t>(sum / (v.size() - q));
}

// Works in double, where a 16-bit target times 2^22 is exact, so no integer overflow can be shared
// with the code under test. A mean of 0 is raised to 1 to avoid dividing by zero. Target 200 with
// mean 25600 gives 838860800 / 25600 = 32768, which is 0x8000.
uint16_t ReferenceGain(double target, uint32_t mean) {
    const double g = std::floor(target * 4194304.0 / std::max<uint32_t>(mean, 1));
    return static_cast<uint16_t>(std::min(65535.0, std::max(16384.0, g)));
}

TEST(BubbleSort, TrimmedMeanMatchesSortedReference) {
    std::mt19937 rng(7);
    for (int count : {1, 2, 3, 4, 7, 10, 31, 64, 255}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint16_t> v(static_cast<size_t>(count));
            for (auto& x : v) x = static_cast<uint16_t>(rng());
            // BubbleSort gets a writable pointer, so it works on a copy; the reference needs the
            // first order because the last value is treated differently.
            std::vector<uint16_t> work = v;
            EXPECT_EQ(BubbleSort(work.data(), static_cast<uint8_t>(count)), ReferenceMean(v))
                << "count " << count;
        }
    }
}

TEST(BubbleSort, LastValueAlwaysAveraged) {
    // q = 3: one smallest and two largest of the first nine go, the huge last value stays.
    std::vector<uint16_t> v = {5, 1, 9, 2, 8, 3, 7, 4, 6, 60000};
    EXPECT_EQ(BubbleSort(v.data(), 10), (2 + 3 + 4 + 5 + 6 + 7 + 60000) / 7);
}

TEST(ShadingGain, ClampedAndComputedWithoutOverflow) {
    struct Case {
        uint16_t target, mean;
    } cases[] = {
        {220, 220 * 256},                    // exactly the white level: 1.0
        {220, 0},                            // mean 0 counts as 1
        {100, 60000},                        // brighter than the target: never below 1.0
        {200, 30000},     {0xC000, 0xFFFF},  // 0xC000 x 2^22 needs more than 32 bits
        {1100, 65000},    {3, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShadingGain(c.target, c.mean), ReferenceGain(c.target, c.mean))
            << c.target << " / " << c.mean;
    }
    EXPECT_EQ(ShadingGain(220, 220 * 256), 0x4000);
    EXPECT_EQ(ShadingGain(200, 25600), 0x8000);
    EXPECT_EQ(ShadingGain(220, 0), 0xFFFF);
    EXPECT_EQ(ShadingGain(100, 60000), 0x4000);
    // In 32 bits 1100 x 2^22 wraps, and the gain would clamp to 1.0 instead of the maximum.
    EXPECT_EQ(ShadingGain(1100, 65000), 0xFFFF);
}

// A device object with a calibration status block and raw target data.
struct Rig {
    std::unique_ptr<CScanner> scanner;
    ScriptedIo io;
    CScannerManagerScannerItem item{};
    SCANPARAMETER_UNION device{};
    std::vector<uint8_t> raw;

    Rig(const Device_Features* features, uint16_t width, uint8_t bytes, uint8_t lines, uint8_t flags,
        uint16_t r, uint16_t g, uint16_t b, bool color = false)
        : scanner(new CScanner(features)) {
        item.pScanner = scanner.get();
        // The item only points at the two objects, so moving a Rig would leave pIoObject aimed at
        // the old io.
        item.pIoObject = &io;
        std::vector<uint8_t> status(kCalibrationStatusSize);
        // Two-byte fields of the status block are big-endian, the reverse of the samples and
        // gains. Byte 8 stays 0 here, which lets the calibration run; one test sets it to 3 to get
        // the early exit.
        WriteBE16(status.data() + 4, width);
        status[6] = bytes;
        status[7] = lines;
        status[9] = flags;
        WriteBE16(status.data() + 13, r);
        WriteBE16(status.data() + 15, g);
        WriteBE16(status.data() + 17, b);
        io.answers[kDataTypeCalibrationStatus] = status;
        raw.assign(size_t{lines} * bytes * width + kCalibrationRawHead, 0);
        std::mt19937 rng(width * 31u + bytes * 7u + lines);
        // Bright samples, with every fifth column dark, so that both clamps are reached.
        const uint32_t columns = color ? 3u * width : width;
        for (size_t i = kCalibrationRawHead; i < raw.size(); ++i) {
            const bool dark = columns != 0 && (i - kCalibrationRawHead) / bytes % columns % 5 == 0;
            // Dark samples reach at most 771 as 16-bit values, where even target 180 gives the top
            // gain 0xFFFF. Bright ones start at 24576, where target 220 gives 37546, and the
            // brightest fall to the lower limit 0x4000.
            raw[i] = static_cast<uint8_t>(dark ? rng() % 4 : 96 + rng() % 160);
        }
    }

    // The gains computed independently from the raw data, in planes.
    std::vector<uint16_t> Expected(bool color, uint8_t filter, uint16_t width, uint8_t bytes, uint8_t lines,
                                   const uint16_t target[3]) const {
        const uint32_t columns = color ? 3u * width : width;
        const uint32_t perColumn = color ? lines / 3u : lines;
        std::vector<uint16_t> gains(columns);
        for (uint32_t c = 0; c < columns; ++c) {
            std::vector<uint16_t> v;
            for (uint32_t l = 0; l < perColumn; ++l) {
                // Samples start after five head bytes. Two-byte samples have the low byte first; a
                // single byte is scaled by 256, so both depths share one 16-bit range and the same
                // targets.
                const uint8_t* s = raw.data() + 5 + (size_t{l} * columns + c) * bytes;
                v.push_back(bytes == 2 ? static_cast<uint16_t>(s[0] + 256 * s[1])
                                       : static_cast<uint16_t>(s[0] * 256));
            }
            const uint32_t mean = std::max<uint32_t>(ReferenceMean(v), 1);
            if (color) {
                // The data interleaves the channels while the gains go out as planes. With width
                // 16, column 7 is the second channel of pixel 2 and lands at 16 + 2 = 18.
                gains[(c % 3) * width + c / 3] = ReferenceGain(target[c % 3], mean);
            } else {
                // A one-channel scan has a single target: filter 1 takes the first, 3 the third,
                // and other values, 0 included, the second.
                const int k = filter == 1 ? 0 : filter == 3 ? 2 : 1;
                gains[c] = ReferenceGain(target[k], mean);
            }
        }
        return gains;
    }
};

// Checks the seven head bytes of a sent shading block and returns its gains. Byte 6 carries only
// the high byte of the block size: 200 pixels make 407 bytes, 0x197, so it holds 1.
std::vector<uint16_t> GainsOf(const ScriptedIo::Sent& block, uint16_t width) {
    EXPECT_EQ(block.type, kDataTypeShading);
    EXPECT_EQ(block.data.size(), 2u * width + 7);
    std::vector<uint16_t> gains;
    // EXPECT doesn't stop the function, so this return keeps the loops below inside the block. The
    // empty result then fails the caller's comparison too.
    if (block.data.size() != 2u * width + 7) return gains;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(block.data[static_cast<size_t>(i)], 0) << "head byte " << i;
    EXPECT_EQ(block.data[6], (2 * width + 7) >> 8);
    for (uint16_t p = 0; p < width; ++p)
        gains.push_back(static_cast<uint16_t>(block.data[7 + 2 * p] | block.data[8 + 2 * p] << 8));
    return gains;
}

// Feature lists end with 0. In the cases below a gray scan uses the colour target with feature 25
// only when status flag 0x08 is set as well, and with feature 26 without that flag as long as no
// filter is chosen.
const Device_Features kNone[] = {0};
const Device_Features kColorForGray[] = {25, 0};
const Device_Features kColorAlways[] = {26, 0};

TEST(DoCalibration, GainsEqualIndependentReference) {
    struct Case {
        const char* name;
        const Device_Features* features;
        uint32_t scanMode;
        uint8_t filter, flags, bytes, lines;
        uint16_t width;
        bool color;
        int blocks;
    } cases[] = {
        {"colour per channel, 16 bit", kNone, 4, 0, 0x01, 2, 30, 301, true, 3},
        {"colour one block, 8 bit", kNone, 4, 0, 0x00, 1, 9, 64, true, 1},
        {"colour, three lines a channel", kNone, 4, 0, 0x01, 2, 9, 17, true, 3},
        {"gray through red", kNone, 2, 1, 0x01, 2, 16, 200, false, 1},
        {"gray through blue", kNone, 2, 3, 0x00, 1, 12, 99, false, 1},
        {"gray, green target", kNone, 2, 0, 0x09, 2, 20, 50, false, 1},
        {"gray, colour target by flag", kColorForGray, 2, 0, 0x09, 2, 21, 40, true, 3},
        {"gray, flag without feature 25", kColorForGray, 2, 0, 0x01, 2, 21, 40, false, 1},
        {"gray, colour target always", kColorAlways, 2, 0, 0x01, 1, 24, 33, true, 3},
        {"gray with filter, feature 26", kColorAlways, 2, 2, 0x01, 1, 24, 33, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t target[3] = {220, 200, 180};
        Rig rig(c.features, c.width, c.bytes, c.lines, c.flags, target[0], target[1], target[2], c.color);
        rig.device.Ver200.ScanMode = c.scanMode;
        rig.device.Ver200.ColorFilter = c.filter;
        rig.io.answers[c.color ? kDataTypeCalibrationColor : kDataTypeCalibrationGray] = rig.raw;
        ASSERT_EQ(DoCalibration(&rig.item, &rig.device), 1u);
        ASSERT_EQ(rig.io.reads.size(), 2u);
        EXPECT_EQ(rig.io.reads[1], c.color ? kDataTypeCalibrationColor : kDataTypeCalibrationGray);
        const std::vector<uint16_t> expected =
            rig.Expected(c.color, c.filter, c.width, c.bytes, c.lines, target);
        ASSERT_EQ(rig.io.sent.size(), static_cast<size_t>(c.blocks));
        for (int k = 0; k < c.blocks; ++k) {
            const std::vector<uint16_t> plane(expected.begin() + k * c.width,
                                              expected.begin() + (k + 1) * c.width);
            EXPECT_EQ(GainsOf(rig.io.sent[static_cast<size_t>(k)], c.width), plane) << "plane " << k;
        }
        const auto all = expected;
        // Confirms that the random data reached the upper limit and also values between the
        // limits; otherwise equal planes could mean nothing but clamping.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](uint16_t g) { return g == 0xFFFF; }));
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](uint16_t g) { return g > 0x4000 && g < 0xFFFF; }));
    }
}

TEST(DoCalibration, StatusPathsAndRefusals) {
    {
        SCOPED_TRACE("no calibration needed");
        Rig rig(kNone, 10, 2, 6, 0, 1, 1, 1);
        rig.io.answers[kDataTypeCalibrationStatus][8] = 3;
        EXPECT_EQ(DoCalibration(&rig.item, &rig.device), 1u);
        EXPECT_EQ(rig.io.reads.size(), 1u);
        EXPECT_TRUE(rig.io.sent.empty());
    }
    {
        SCOPED_TRACE("status read refused");
        Rig rig(kNone, 10, 2, 6, 0, 1, 1, 1);
        rig.io.answers.clear();
        EXPECT_EQ(DoCalibration(&rig.item, &rig.device), 0u);
        EXPECT_EQ(rig.io.m_lLongStatus, -2011);
        EXPECT_TRUE(rig.io.sent.empty());
    }
    // These sizes must be refused from the status block alone: one read is recorded and no target
    // data is fetched. Two colour lines fail because 2 / 3 leaves no line for a channel.
    struct Bad {
        const char* name;
        uint16_t width;
        uint8_t bytes, lines;
        uint32_t mode;
    } bad[] = {
        {"zero width", 0, 2, 6, 2},
        {"three bytes a sample", 10, 3, 6, 2},
        {"no lines", 10, 2, 0, 2},
        {"colour with fewer than three lines", 10, 2, 2, 4},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Rig rig(kNone, b.width, b.bytes, b.lines, 0, 1, 1, 1);
        rig.device.Ver200.ScanMode = b.mode;
        EXPECT_EQ(DoCalibration(&rig.item, &rig.device), 0u);
        EXPECT_EQ(rig.io.m_lLongStatus, -2020);
        EXPECT_EQ(rig.item.lStatusLong, 0);
        EXPECT_EQ(rig.io.reads.size(), 1u);
    }
    {
        SCOPED_TRACE("second of three blocks refused");
        Rig rig(kNone, 16, 2, 9, 0x01, 200, 200, 200, true);
        rig.device.Ver200.ScanMode = 4;
        rig.io.answers[kDataTypeCalibrationColor] = rig.raw;
        rig.io.refuseSendAfter = 1;
        EXPECT_EQ(DoCalibration(&rig.item, &rig.device), 0u);
        EXPECT_EQ(rig.io.sent.size(), 1u);
    }
    {
        SCOPED_TRACE("colour without a red target sends zero gains");
        // The formula would turn a zero target into the lower limit 0x4000. Instead a zero red
        // target makes all three blocks zero, green and blue included, and the job still succeeds.
        Rig rig(kNone, 16, 2, 9, 0x01, 0, 200, 200, true);
        rig.device.Ver200.ScanMode = 4;
        rig.io.answers[kDataTypeCalibrationColor] = rig.raw;
        ASSERT_EQ(DoCalibration(&rig.item, &rig.device), 1u);
        ASSERT_EQ(rig.io.sent.size(), 3u);
        for (const auto& s : rig.io.sent) EXPECT_EQ(GainsOf(s, 16), std::vector<uint16_t>(16, 0));
    }
}

// Reads a little-endian number of up to four bytes. The step through uint8_t stops a char above
// 0x7F from being sign-extended into the higher bytes. The string is indexed directly, so its size
// must be checked first.
uint32_t LE(const std::string& s, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

// Dump files in the save path above debug level 1.
TEST(DoCalibration, DumpsAboveLevelOne) {
    TempDir dir;
    // The save path and debug level are globals that outlive the test, so both are kept here and
    // put back at the end.
    char savedPath[sizeof szSavePath];
    memcpy(savedPath, szSavePath, sizeof szSavePath);
    const uint32_t savedLevel = gdwDebugLevel;
    snprintf(szSavePath, sizeof szSavePath, "%s/", dir.path().c_str());
    gdwDebugLevel = 2;
    struct Case {
        const char* name;
        uint32_t mode;
        bool color;
    } cases[] = {{"colour", 4, true}, {"gray", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kNone, 10, 2, 6, 0x01, 200, 200, 200, c.color);
        rig.device.Ver200.ScanMode = c.mode;
        rig.io.answers[c.color ? kDataTypeCalibrationColor : kDataTypeCalibrationGray] = rig.raw;
        ASSERT_EQ(DoCalibration(&rig.item, &rig.device), 1u);
        EXPECT_EQ(ReadFile(dir.file("CaliRaw.txt")), "CaliRaw\nbyte per pixel = 2\nWidth = 10\nLength = 6\n");
        const std::string samples(rig.raw.begin() + 5, rig.raw.end());
        EXPECT_EQ(ReadFile(dir.file("Cali.Raw")), samples);
        const std::string h = ReadFile(dir.file("CaliH.Raw"));
        // Both rows have 6 lines of 10 two-byte samples, 120 bytes. Colour already holds three
        // channels, so the file is 44 + 120 bytes; gray is written with each sample three times,
        // 44 + 360.
        ASSERT_EQ(h.size(), 44 + (c.color ? 1 : 3) * samples.size());
        EXPECT_EQ(h.substr(0, 4), "CALI");
        EXPECT_EQ(LE(h, 4, 2), 3u);
        EXPECT_EQ(LE(h, 6, 2), 16u);
        EXPECT_EQ(LE(h, 8, 2), c.color ? 2u : 6u);
        EXPECT_EQ(LE(h, 10, 2), 10u);
        EXPECT_EQ(LE(h, 12, 2), 30u);
        EXPECT_EQ(LE(h, 14, 2), 20u);
        EXPECT_EQ(LE(h, 16, 4), h.size() - 44);
        EXPECT_EQ(LE(h, 20, 4), 1u);
        if (!c.color) {
            EXPECT_EQ(h.substr(44 + 4, 2), samples.substr(0, 2));  // third copy of sample 0
        }
        const std::string f = ReadFile(dir.file("CaliF.Raw"));
        ASSERT_EQ(f.size(), 44u + 60);
        EXPECT_EQ(LE(f, 8, 2), 1u);
        const std::vector<uint16_t> sent = GainsOf(rig.io.sent[0], 10);
        for (uint32_t p = 0; p < 10; ++p) EXPECT_EQ(LE(f, 44 + 2 * p, 2), sent[p]);
        EXPECT_EQ(ReadFile(dir.file("CaliR.Raw")), f.substr(44, 20));
        if (c.color) {
            EXPECT_EQ(ReadFile(dir.file("CaliB.Raw")), f.substr(84, 20));
        } else {
            EXPECT_EQ(f.substr(84, 20), f.substr(44, 20));
        }
        // The colour round writes this file and comes first, so it must go before the gray round;
        // otherwise the check after the loop would find the old one.
        std::filesystem::remove(dir.file("CaliB.Raw"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("CaliB.Raw")));  // one-channel gains: only the red plane
    gdwDebugLevel = savedLevel;
    memcpy(szSavePath, savedPath, sizeof szSavePath);
}

}  // namespace
