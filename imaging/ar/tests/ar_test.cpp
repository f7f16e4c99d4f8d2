// AutoResolution: the choice by page length, the output sizes and modes, the refusals, and the gray
// resampling against ImageMagick's triangle filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Pnm.h"
#include "TempDir.h"
#include "core/Memory.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Describes a single page with packed rows, for example 600 pixels of 24 bits in 1800 bytes.
// Option starts at 7 so that a test can see the call reset it to 0.
NIDATA Block(uint32_t w, uint32_t h, uint8_t bits, uint16_t outMode, uint16_t xres = 300) {
    NIDATA ni{};
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.ScanMode = bits == 8 ? LM_MODE_GRAY : bits == 24 ? LM_MODE_RGB : LM_MODE_RGBX;
    ni.InImage.BytesPerLine = w * (bits / 8);
    ni.InImage.XRes = xres;
    ni.InImage.YRes = xres;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = outMode;
    ni.OutImage.Option = 7;
    return ni;
}

// Smooth shading with soft-edged discs: content that a resize of any sound filter keeps close.
Bytes GrayPage(uint32_t w, uint32_t h) {
    Bytes page(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The slope stays between 60 and 180 and a disc adds at most 70, so the value remains
            // below 250 and fits a byte without clamping.
            double v = 60 + 120.0 * (x + y) / (w + h);
            // Offsets from the centre of a 90 x 90 cell. A disc of radius 30 leaves 15 pixels of
            // plain slope on each side, so neighbouring discs do not touch.
            const double dx = std::fmod(x, 90.0) - 45, dy = std::fmod(y, 90.0) - 45;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < 30) v += 70 * (1 - r / 30);
            page[size_t{y} * w + x] = static_cast<uint8_t>(std::lround(v));
        }
    }
    return page;
}

// Derives three different channels from the gray page: a gray of 200 becomes 200, 55 and 100. Rows
// are packed, 3 * w bytes each.
Bytes ColourPage(uint32_t w, uint32_t h) {
    const Bytes gray = GrayPage(w, h);
    Bytes page(gray.size() * 3);
    for (size_t i = 0; i < gray.size(); ++i) {
        page[3 * i] = gray[i];
        page[3 * i + 1] = static_cast<uint8_t>(255 - gray[i]);
        page[3 * i + 2] = static_cast<uint8_t>(gray[i] / 2);
    }
    return page;
}

// Owns the block returned by a call. The destructor also runs when a failed ASSERT leaves the test
// early, and it uses FreeMemory because the block comes from the library's allocator, not from
// new.
struct Output {
    void* block = nullptr;
    ~Output() { FreeMemory(block); }
};

// The two lengths lie on either side of the 157 mm limit at 300 dpi: 1860 lines are 157.5 mm and
// go to 200 dpi, 1850 are 156.6 mm and stay. At 200 dpi both sides shrink to two thirds, 600 x
// 1860 to 400 x 1240.
TEST(AutoResolution, LengthChoosesResolutionAndSize) {
    struct Case {
        uint32_t lines;
        uint8_t bits;
        uint16_t outMode;
        long dpi;
        uint32_t outW, outH;
    } cases[] = {
        {1860, 8, LM_MODE_GRAY, 200, 400, 1240}, {1850, 8, LM_MODE_GRAY, 300, 600, 1850},
        {1860, 24, LM_MODE_RGB, 200, 400, 1240}, {1850, 24, LM_MODE_GRAY, 300, 600, 1850},
        {1860, 24, LM_MODE_BW, 200, 400, 1240},  {1850, 8, LM_MODE_BW, 300, 600, 1850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lines << " lines, " << int(c.bits) << " bits, mode " << c.outMode);
        const Bytes src = c.bits == 8 ? GrayPage(600, c.lines) : ColourPage(600, c.lines);
        NIDATA ni = Block(600, c.lines, c.bits, c.outMode);
        Output out;
        // Starts at a value that no case expects, so a call that leaves the status unwritten is
        // noticed.
        long status = 1;
        ASSERT_EQ(AutoResolution(const_cast<uint8_t*>(src.data()), &out.block, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, c.dpi);
        // Unary plus yields a plain value, so the macro's reference parameter binds to a temporary
        // and not to the field itself.
        EXPECT_EQ(+ni.OutImage.ImageWidth, c.outW);
        EXPECT_EQ(+ni.OutImage.ImageHeight, c.outH);
        EXPECT_EQ(+ni.OutImage.Option, 0);
        ASSERT_NE(out.block, nullptr);
        // Expected bytes per output row: a width of 400 gives 50 in black and white, 400 in gray
        // and 1200 in colour.
        const size_t row = c.outMode == LM_MODE_BW    ? (c.outW + 7) / 8
                           : c.outMode == LM_MODE_RGB ? 3 * c.outW
                                                      : c.outW;
        if (c.outMode == LM_MODE_BW) {
            EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, row);
        }
        if (c.dpi == 300) {
            // Kept size: the page itself, gray or thresholded at 128.
            const auto* o = static_cast<const uint8_t*>(out.block);
            const Bytes gray = GrayPage(600, c.lines);
            size_t off = 0;
            // Samples the page instead of reading every pixel. The column step of 7 shares no
            // factor with 8, so all eight bit positions of a packed byte get visited.
            for (uint32_t y = 0; y < c.outH; y += 37) {
                for (uint32_t x = 0; x < c.outW; x += 7) {
                    const uint8_t g = gray[size_t{y} * 600 + x];
                    if (c.outMode == LM_MODE_BW) {
                        // The leftmost pixel is the highest bit and a set bit is white: x = 10 is
                        // bit 5 of byte 1.
                        const bool white = (o[y * row + x / 8] >> (7 - x % 8) & 1) != 0;
                        if (white != (g >= 128)) ++off;
                    } else if (c.bits == 8 && o[size_t{y} * row + x] != g) {
                        ++off;
                    }
                }
            }
            // Mismatches are counted and checked once, so a bad page gives one failure and not
            // thousands.
            EXPECT_EQ(off, 0u);
        }
        // Checked while `out` still holds its block: the output must not come from these pools,
        // and no work block may be left in them.
        EXPECT_TRUE(gx_PoolEmpty(1) && gx_PoolEmpty(2));
    }
}

// 3508 lines are 297 mm, a long page. The width 2480 * 200 / 300 is truncated to 1653, and its row
// takes 206 full bytes plus one for the last 5 pixels.
TEST(AutoResolution, ColourA4ToBlackAndWhiteRows) {
    const Bytes src = ColourPage(2480, 3508);
    NIDATA ni = Block(2480, 3508, 24, LM_MODE_BW);
    Output out;
    long status = 0;
    ASSERT_EQ(AutoResolution(const_cast<uint8_t*>(src.data()), &out.block, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 1653u);
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 207);
}

// The cases also fix the order of the checks: a 200 dpi page with a null source is refused for its
// resolution, not for its pointer. The 32-bit page is refused only after the resolution was
// chosen, so its status is 300 and not an error code. None of the refusals may leave a block
// behind.
TEST(AutoResolution, RefusalsAndUnsupportedAsks) {
    const Bytes gray = GrayPage(64, 40);
    const Bytes deep(64 * 40 * 4, 0x80);
    struct Case {
        const char* name;
        const uint8_t* src;
        uint8_t bits;
        uint16_t outMode;
        uint16_t xres;
        long result, status;
    } cases[] = {
        {"200 dpi, null source", nullptr, 8, LM_MODE_GRAY, 200, ERR_NOTSUPPORT, SS_NOTSUPPORT},
        {"200 dpi", gray.data(), 8, LM_MODE_GRAY, 200, ERR_NOTSUPPORT, SS_NOTSUPPORT},
        {"null source", nullptr, 8, LM_MODE_GRAY, 300, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"32 bits to black and white", deep.data(), 32, LM_MODE_BW, 300, ERR_NOTSUPPORT, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = Block(64, 40, c.bits, c.outMode, c.xres);
        Output out;
        long status = 1;
        EXPECT_EQ(AutoResolution(const_cast<uint8_t*>(c.src), &out.block, &ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.block, nullptr);
    }
}

// 1900 lines are 160.9 mm and would go to 200 dpi in another mode. Here the size and 300 dpi are
// kept, and the copy must be there although the call returns an error.
TEST(AutoResolution, ColourOfGrayPageIsACopy) {
    const Bytes src = GrayPage(300, 1900);
    NIDATA ni = Block(300, 1900, 8, LM_MODE_RGB);
    Output out;
    long status = 0;
    EXPECT_EQ(AutoResolution(const_cast<uint8_t*>(src.data()), &out.block, &ni, nullptr, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, 300);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 300u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 1900u);
    ASSERT_NE(out.block, nullptr);
    EXPECT_EQ(std::memcmp(out.block, src.data(), src.size()), 0);
}

// Returns what the command writes to standard output, or an empty string when the pipe cannot be
// opened. The exit status is dropped, so callers have to notice a failed command by its missing
// file or text.
std::string Shell(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
    pclose(pipe);
    return text;
}

TEST(AutoResolution, GrayMatchesTriangleResize) {
    if (std::string(IM_CONVERT).empty() || std::string(IM_COMPARE).empty()) {
        GTEST_SKIP() << "ImageMagick missing";
    }
    TempDir dir;
    PnmImage page{'5', 1200, 1860, GrayPage(1200, 1860)};
    ASSERT_TRUE(WritePnm(dir.file("in.pgm"), page));
    NIDATA ni = Block(1200, 1860, 8, LM_MODE_GRAY);
    Output out;
    long status = 0;
    ASSERT_EQ(AutoResolution(page.data.data(), &out.block, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 200);
    // 1200 x 1860 at 200 dpi is 800 x 1240. The status assertion above ends the test before a
    // block of another size is read with these dimensions.
    PnmImage ours{'5', 800, 1240,
                  Bytes(static_cast<uint8_t*>(out.block), static_cast<uint8_t*>(out.block) + 800 * 1240)};
    ASSERT_TRUE(WritePnm(dir.file("ours.pgm"), ours));
    // 66.6667% of 1200 x 1860 is a hair above 800 x 1240 and rounds to it, so the two pictures can
    // be compared pixel by pixel.
    Shell(std::string(IM_CONVERT) + " " + dir.file("in.pgm") + " -filter Triangle -resize 66.6667% " +
          dir.file("ref.pgm"));
    PnmImage ref;
    ASSERT_TRUE(ReadPnm(dir.file("ref.pgm"), &ref));
    ASSERT_EQ(ref.width, 800);
    ASSERT_EQ(ref.height, 1240);
    // The compare tool prints its metric to standard error, hence the redirection into the pipe;
    // "null:" discards the difference picture.
    const std::string psnr = Shell(std::string(IM_COMPARE) + " -metric PSNR " + dir.file("ours.pgm") + " " +
                                   dir.file("ref.pgm") + " null: 2>&1");
    // Reads the leading number. Text that does not start with one gives 0 and fails the limit
    // below, while "inf" for identical pictures passes.
    const double db = std::strtod(psnr.c_str(), nullptr);
    std::printf("PSNR against ImageMagick triangle resize: %s dB\n", psnr.c_str());
    EXPECT_GE(db, 35.0) << psnr;
}

}  // namespace

namespace {

// Random sizes, depths and output modes (under the sanitizers): the sizes follow the chosen resolution and
// the pools hold no block after the call.
TEST(AutoResolution, RandomPages) {
    // The fixed seed gives the same pages on each run, so a failing round can be repeated.
    std::mt19937 gen(4407);
    const uint16_t modes[] = {LM_MODE_BW, LM_MODE_GRAY, LM_MODE_RGB};
    for (int round = 0; round < 30; ++round) {
        const auto w = static_cast<uint32_t>(2 + gen() % 300);
        // About a third of the pages are long, 1856 to 2055 lines; the others have 2 to 1801. The
        // smallest width, 2, still gives 2 * 200 / 300 = 1, so no output is empty.
        const auto h = static_cast<uint32_t>(gen() % 3 == 0 ? 1856 + gen() % 200 : 2 + gen() % 1800);
        const uint8_t bits = gen() % 2 == 0 ? 8 : 24;
        const uint16_t mode = modes[gen() % 3];
        SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << int(bits) << " bits, mode " << mode);
        Bytes src(size_t{w} * h * (bits / 8));
        for (uint8_t& b : src) b = static_cast<uint8_t>(gen());
        NIDATA ni = Block(w, h, bits, mode);
        Output out;
        long status = 1;
        const long r = AutoResolution(src.data(), &out.block, &ni, nullptr, &status);
        EXPECT_TRUE(gx_PoolEmpty(1) && gx_PoolEmpty(2));
        // Gray to colour is refused whatever the page length, so the size checks are skipped; the
        // pools were already checked above.
        if (mode == LM_MODE_RGB && bits == 8) {
            EXPECT_EQ(r, ERR_NOTSUPPORT);
            continue;
        }
        ASSERT_EQ(r, 0);
        // 1855 is the first line count at 300 dpi that reaches 157 mm.
        const uint32_t dpi = h >= 1855 ? 200 : 300;
        EXPECT_EQ(status, long(dpi));
        EXPECT_EQ(+ni.OutImage.ImageWidth, w * dpi / 300);
        EXPECT_EQ(+ni.OutImage.ImageHeight, h * dpi / 300);
        ASSERT_NE(out.block, nullptr);
        if (mode == LM_MODE_BW) {
            EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, (w * dpi / 300 + 7) / 8);
        }
    }
}

}  // namespace
