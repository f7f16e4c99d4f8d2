// The crop layer's output side: the position histograms, the edge finder on synthetic pages, the
// strip-streaming workers, and the strip-wise output of a collected page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CropSupport.h"
#include "EncodeSupport.h"
#include "JpegTestSupport.h"
#include "SynthImage.h"
#include "core/Memory.h"
#include "jpeg/JPGInfoSettings.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGLMJpegCrop.h"

using namespace jpegtest;
using namespace croptest;

namespace {

// Histograms with zero margins on both sides, as the workers lay them out.
struct Histograms {
    // The vectors start out zeroed, and columns() and rows() point 16 entries in. Code that looks
    // up to 16 positions beyond either end of a histogram thus reads zeros inside the allocation.
    Histograms(int width, int height)
        : columnStore(static_cast<size_t>(width) + 32),
          rowStore(static_cast<size_t>(height) + 32),
          reference(static_cast<size_t>(width)) {}
    int32_t* columns() { return columnStore.data() + 16; }
    // One gray band of `width` columns at scales 10 and 100.
    int Add(const Bytes& band, int width, int height, int start, int rows, int distance) {
        // The parameter rows hides the method of that name, hence this->rows(). Counts add up in
        // the same vectors from call to call, so each scenario below builds its own Histograms.
        return jpgPositionHistogram(band.data(), 8, 1, 0, width, height, width, 10, 100, start, rows,
                                    distance, columns(), this->rows(), reference.data());
    }
    int32_t* rows() { return rowStore.data() + 16; }
    std::vector<int32_t> columnStore, rowStore, reference;
};

// A 60-column band (zones at xScale 10: left 8..23, right 36..51) whose rows [0, change) hold `before`
// per column and the rest `after`.
Bytes Band(const std::vector<int>& before, const std::vector<int>& after, int change, int rows) {
    Bytes band;
    for (int y = 0; y < rows; ++y) {
        for (size_t x = 0; x < before.size(); ++x)
            band.push_back(static_cast<uint8_t>(y < change ? before[x] : after[x]));
    }
    return band;
}

TEST(PositionHistogram, ReferenceLevelsAndNeighbourDifferences) {
    constexpr int kWidth = 60, kRows = 20;
    std::vector<int> levels(kWidth), raised(kWidth), noisy(kWidth), noisyRaised(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        levels[x] = x < 30 ? 100 : 130;
        raised[x] = levels[x] + 50;
        noisy[x] = x % 2 == 0 ? 0 : 200;
        noisyRaised[x] = noisy[x] + 30;
    }
    {
        SCOPED_TRACE("zones 100 and 130: the level is 100, the columns at 130 have no reference");
        Histograms h(kWidth, kRows);
        const Bytes band = Band(levels, raised, 10, kRows);
        ASSERT_EQ(h.Add(band, kWidth, kRows, 0, kRows, 1), 1);
        EXPECT_EQ(h.reference[0], 100);
        EXPECT_EQ(h.reference[40], -1);
        // Left columns count row 9, which differs from the row below, and rows 10 to 19, which are
        // 50 above the level: 1 + 10 = 11. Right columns have no reference and keep only the step
        // at row 9.
        for (int x = 0; x < kWidth; ++x) EXPECT_EQ(h.columns()[x], x < 30 ? 11 : 1) << x;
        // The neighbour difference at row 9 is seen in all 60 columns. The rows below it are
        // marked by the reference level alone, so only the 30 left columns count there.
        EXPECT_EQ(h.rows()[9], 60);
        for (int y = 10; y < kRows; ++y) EXPECT_EQ(h.rows()[y], 30) << y;
        EXPECT_EQ(h.rows()[5], 0);
    }
    {
        SCOPED_TRACE("noisy zones: no column is marked, a change of 30 counts only where it happens");
        Histograms h(kWidth, kRows);
        const Bytes band = Band(noisy, noisyRaised, 10, kRows);
        ASSERT_EQ(h.Add(band, kWidth, kRows, 0, kRows, 1), 1);
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_NE(h.reference[x], -1);
            EXPECT_EQ(h.columns()[x], 1) << x;
        }
        // All columns rise by 30 between rows 9 and 10, so row 9 counts 60. Row 15 equals its
        // neighbour and stays at 0, even though it is 30 brighter than the rows above the change.
        EXPECT_EQ(h.rows()[9], 60);
        EXPECT_EQ(h.rows()[15], 0);
    }
    {
        SCOPED_TRACE("a band that starts at height - h adds nothing");
        Histograms h(kWidth, 40);
        const Bytes band = Band(levels, raised, 2, kRows);
        // With height 40 and distance 3, row 37 is the first without a partner three rows below.
        // The call still returns 1, so a worker can pass its last band without special treatment.
        ASSERT_EQ(h.Add(band, kWidth, 40, 37, kRows, 3), 1);
        for (int x = 0; x < kWidth; ++x) EXPECT_EQ(h.columns()[x], 0);
    }
}

TEST(PositionHistogram, ColourPixelsAndRefusedArguments) {
    // (R + B + 2 G) / 4 of B, G, R pixels (order 3): one column changes by 30 between rows.
    Bytes band(4 * 3 * 8, 0);
    for (int y = 4; y < 8; ++y) band[(y * 4 + 2) * 3 + 1] = 60;  // G of column 2 in rows 4..7: value 30
    Histograms h(4, 8);
    // The stride is 4 * 3 = 12 bytes. No reference array is passed, so only neighbour differences
    // can count: the step between rows 3 and 4 marks row 3 and column 2 once.
    ASSERT_EQ(
        jpgPositionHistogram(band.data(), 8, 3, 3, 4, 8, 12, 10, 1, 0, 8, 1, h.columns(), h.rows(), nullptr),
        1);
    EXPECT_EQ(h.columns()[2], 1);
    EXPECT_EQ(h.rows()[3], 1);
    // The short stride fails because 4 pixels of 3 bytes need 12 bytes, not 8. A distance equal to
    // the number of rows leaves no pair of rows to compare.
    const struct {
        const char* name;
        int bits, channels, order, stride, distance, rows;
    } bad[] = {
        {"16 bits", 16, 1, 0, 4, 1, 8},        {"2 channels", 8, 2, 0, 8, 1, 8},
        {"short stride", 8, 3, 1, 8, 1, 8},    {"distance 0", 8, 1, 0, 4, 0, 8},
        {"distance = rows", 8, 1, 0, 4, 8, 8}, {"order 7", 8, 3, 7, 12, 1, 8},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(jpgPositionHistogram(band.data(), b.bits, b.channels, b.order, 4, 8, b.stride, 10, 10, 0,
                                       b.rows, b.distance, h.columns(), h.rows(), nullptr),
                  -2);
    }
    EXPECT_EQ(
        jpgPositionHistogram(nullptr, 8, 1, 0, 4, 8, 4, 10, 10, 0, 8, 1, h.columns(), h.rows(), nullptr), -2);
}

TEST(PositionHistogram, GetPositionRanges) {
    constexpr int kN = 200, kMargin = 8;
    struct Case {
        const char* name;
        int from, to, value, halfWidth, threshold, minSpan;
        // The bounds are inclusive and give the result some play, as the half width can move an
        // edge outwards: hits from 10 with half width 2 may start at 8. The end is exclusive, so
        // the last hit at 90 gives at least 91.
        int firstLow, firstHigh, endLow, endHigh;
    } cases[] = {
        {"hits 10 to 90", 10, 91, 1, 2, 1, 20, 8, 10, 91, 94},
        {"never reaches the threshold", 10, 91, 1, 2, 100, 20, 0, 0, kN, kN},
        {"span below the minimum", 10, 15, 5, 1, 5, 20, 0, 0, kN, kN},
        {"empty", 0, 0, 0, 2, 1, 1, 0, 0, kN, kN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The margin of 8 zeros on both sides exceeds the largest half width used here, 2, so
        // looking past either end of the range stays inside the vector.
        std::vector<int32_t> store(kN + 2 * kMargin, 0);
        for (int p = c.from; p < c.to; ++p) store[p + kMargin] = c.value;
        int first = -1, end = -1;
        EXPECT_EQ(
            jpgGetPosition(store.data() + kMargin, kN, c.halfWidth, c.threshold, c.minSpan, &first, &end), 1);
        EXPECT_GE(first, c.firstLow);
        EXPECT_LE(first, c.firstHigh);
        EXPECT_GE(end, c.endLow);
        EXPECT_LE(end, c.endHigh);
    }
    std::vector<int32_t> store(kN, 1);
    int first = -1, end = -1;
    // A minimum span of 0 is refused with -2, yet the outputs are still set to the full range, so
    // they replace the -1 put in before.
    EXPECT_EQ(jpgGetPosition(store.data(), kN, 0, 1, 0, &first, &end), -2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, kN);
    EXPECT_EQ(jpgGetPosition(store.data(), kN, -1, 1, 1, &first, &end), -2);
    EXPECT_EQ(jpgGetPosition(nullptr, kN, 0, 1, 1, &first, &end), -2);
}

class CropOutput : public CropFixture {
  protected:
    // Raw rows stored under a new crop id in strips of `lines`.
    uint8_t StoreRaw(const Image& page, int lines, int dpi, bool closeEach = false) {
        uint8_t id = 0;
        long status = 0;
        EXPECT_EQ(jpgLMAssignedImageId(&id, &status), 0);
        for (int y = 0; y < page.height; y += lines) {
            const int n = std::min(lines, page.height - y);
            const Image rows = Rows(page, y, n);
            EXPECT_EQ(jpgLMSetInput(&id, 0, 0, 0, 0, 0, 0, rows.pixels.data(), 0, page.channels * 8,
                                    page.channels == 1 ? 0 : 1, page.width, n, page.width * page.channels,
                                    dpi, dpi, &status),
                      0);
            if (closeEach) {
                // New strips are appended at the end of the list, so the walk to the last entry
                // finds the one just filled.
                JpgCropStrip* s = jpgCropRecordOf(id)->pFirst;
                while (s->next != nullptr) s = s->next;
                s->closed = 1;
            }
        }
        return id;
    }
    struct StripOut {
        long result = 0, status = 0, lines = 0, width = 0, height = 0, bytesPerLine = 0;
        unsigned long size = 0;
        Bytes data;
    };
    // Whether the stored data is JPEG is read from the record, so callers cannot contradict it.
    // The record also holds the position reached, which is why repeated calls with the same id go
    // on down the page.
    StripOut CropStrip(uint8_t id, bool crop, bool jpegOut, long maxLines, long quality, long code) {
        StripOut o;
        void* out = nullptr;
        JpgCropRecord* r = jpgCropRecordOf(id);
        o.result =
            JPGHVJpegCropStrip(1, crop ? 1 : 0, r->storedJpeg, r, jpegOut ? 1 : 0, maxLines, quality, &out,
                               &o.size, code, &o.lines, &o.width, &o.height, &o.bytesPerLine, &o.status);
        if (out != nullptr) {
            // A JPEG result is measured by its size, a raw one by bytes per line times lines. The
            // buffer belongs to the caller, so it is copied and then released with FreeMemory; a
            // null buffer leaves data empty.
            const size_t bytes = jpegOut ? o.size : static_cast<size_t>(o.bytesPerLine) * o.lines;
            o.data.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + bytes);
            FreeMemory(out);
        }
        return o;
    }
};

struct FinderCase {
    const char* name;
    int dpi;
    const char* doc;       // "none", "a5", "a4"
    int offsetX, offsetY;  // pixels
};

TEST_F(CropOutput, EdgeFinderEnclosesTheDocument) {
    const FinderCase cases[] = {
        {"200 dpi A5", 200, "a5", 40, 60},          {"300 dpi A5", 300, "a5", 150, 300},
        {"300 dpi A4", 300, "a4", 300, 120},        {"600 dpi A5", 600, "a5", 80, 40},
        {"300 dpi no document", 300, "none", 0, 0},
    };
    for (const FinderCase& c : cases) {
        SCOPED_TRACE(c.name);
        char offset[64];
        // The renderer takes the offset in inches, so pixels are divided by the resolution: 150
        // pixels at 300 dpi become 0.5.
        snprintf(offset, sizeof offset, "offset=%.6fx%.6f", c.offsetX / static_cast<double>(c.dpi),
                 c.offsetY / static_cast<double>(c.dpi));
        const Image page =
            croptest::RenderSynth({"dpi=" + std::to_string(c.dpi), "size=9.5x12.5", "background=20",
                                   "noise=3", "paper=235", std::string("doc=") + c.doc, offset});
        const uint8_t id = StoreRaw(page, 512, c.dpi);
        const StripOut o = CropStrip(id, true, false, 0, 0, 0);
        ASSERT_EQ(o.result, 0);
        const JpgCropRecord* r = jpgCropRecordOf(id);
        // The permitted play depends on the resolution: 3 for the 200 and 300 dpi cases, 5 for 600
        // dpi.
        const int half = c.dpi <= 150 ? 1 : (c.dpi <= 400 ? 3 : 5);
        // Without a document no edge is found, and the window must be the full page.
        if (std::string(c.doc) == "none") {
            EXPECT_EQ(r->left, 0);
            EXPECT_EQ(r->right, page.width);
            EXPECT_EQ(r->top, 0);
            EXPECT_EQ(r->bottom, page.height);
            continue;
        }
        const bool a4 = std::string(c.doc) == "a4";
        const double x0 = c.offsetX, y0 = c.offsetY;
        // Paper sizes are in millimetres. A5 at 300 dpi is 148 / 25.4 * 300 = 1748.03 pixels wide,
        // so with an offset of 150 the right edge lies at 1898.03.
        const double x1 = x0 + (a4 ? 210 : 148) / 25.4 * c.dpi, y1 = y0 + (a4 ? 297 : 210) / 25.4 * c.dpi;
        // The limits are one-sided on purpose: an edge may lie outside the document by a few
        // pixels but must not cut into it. For that A5 page, left may be 146 to 150 and right 1898
        // to 1903.
        EXPECT_LE(r->left, std::ceil(x0));
        EXPECT_GE(r->left, std::floor(x0) - (half + 1));
        EXPECT_GE(r->right, std::floor(x1));
        EXPECT_LE(r->right, std::ceil(x1) + half + 1);
        // Rows above the top edge count by their difference to the rows `half` below them.
        EXPECT_LE(r->top, std::ceil(y0));
        EXPECT_GE(r->top, std::floor(y0) - (2 * half + 1));
        EXPECT_GE(r->bottom, std::floor(y1));
        EXPECT_LE(r->bottom, std::ceil(y1) + half + 1);
        EXPECT_EQ(o.width, r->right - r->left);
        jpgLMReset(nullptr, 1);
    }
}

// Gray rows encoded at quality 100 without subsampling in strips of 128 lines, as the workers do.
Bytes EncodedRows(const Image& page, int from, int lines) {
    std::vector<int> strips(static_cast<size_t>(lines / 128), 128);
    if (lines % 128 != 0) strips.push_back(lines % 128);
    const Image rows = Rows(page, from, lines);
    return enctest::EncodeStrips(rows.pixels, page.width, lines, 8, 0, 0, 100, strips, page.width, 400, 400)
        .stream;
}

// Three stored strips of 4,000 lines and the window 4,100 to 11,000: two output strips, each within one
// stored strip, the first with more to come.
TEST_F(CropOutput, OutputStripsFollowTheStoredStrips) {
    // At 400 dpi, 12,000 lines are 30 inches. The window is written into the record by hand, and
    // crop is passed as false below so that the edge finder does not replace it.
    const Image page = MakePage(64, 12000, 1, 11);
    const uint8_t id = StoreRaw(page, 4000, 400, true);  // below 32 inches: kept raw
    JpgCropRecord* r = jpgCropRecordOf(id);
    ASSERT_EQ(r->nImageStripNum, 3);
    r->top = 4100;
    r->bottom = 11000;
    r->left = 0;
    r->right = r->outWidth = 64;
    r->outHeight = 6900;
    r->nNowPosOfImage = 1;
    const StripOut first = CropStrip(id, false, true, 65520, 0x1F, 0);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.status, SS_MORESTRIPS);
    // The first output runs from 4,100 to the end of its stored strip at 8,000, which gives 3,900
    // lines although up to 65,520 were allowed. The second covers 8,000 to the window's bottom at
    // 11,000.
    EXPECT_EQ(first.lines, 3900);
    EXPECT_EQ(Djpeg(first.data, folder()).height, 3900);
    EXPECT_TRUE(first.data == EncodedRows(page, 4100, 3900));
    const StripOut second = CropStrip(id, false, true, 65520, 0x1F, 0);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.lines, 3000);
    EXPECT_TRUE(second.data == EncodedRows(page, 8000, 3000));
    // After the last strip the position is the page's height, not the window's bottom. A further
    // call then succeeds with 0 lines, so a caller's loop can end on either the status or the line
    // count.
    EXPECT_EQ(r->nNowPosOfImage, 12000);
    const StripOut again = CropStrip(id, false, true, 65520, 0x1F, 0);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.lines, 0);
}

// A raw output strip above 32 MiB comes back shorter, the next call goes on where it ended.
TEST_F(CropOutput, RawOutputStripsStayWithin32MiB) {
    const Image page = MakePage(8000, 6000, 1, 12);
    const uint8_t id = StoreRaw(page, 6000, 300);
    const StripOut first = CropStrip(id, false, false, 0, 0, 0);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.status, SS_MORESTRIPS);
    EXPECT_EQ(first.lines, 3952);
    EXPECT_TRUE(first.data == Rows(page, 0, 3952).pixels);
    const StripOut second = CropStrip(id, false, false, 0, 0, 0);
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.lines, 6000 - 3952);
    EXPECT_TRUE(second.data == Rows(page, 3952, 6000 - 3952).pixels);
}

TEST_F(CropOutput, WholePageWorkerDecodesConvertsAndChecksQuality) {
    const Image page = MakePage(300, 200, 3, 13);
    const Bytes jpeg = Cjpeg(page, {"-quality", "95"}, folder());
    long width = 0, height = 0, bpl = 0, status = 0;
    unsigned long size = 0;
    void* out = nullptr;
    ASSERT_EQ(JPGHVJpegCrop(1, 0, 1, jpeg.data(), jpeg.size(), 24, 1, 300, 200, 900, 300, 300, 0, 0, &out,
                            &size, 1, &width, &height, &bpl, &status),
              0);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(bpl, 900);
    const Image ours = DecodeOurs(jpeg, 24, 1, 0);
    // Decoding directly with the same depth and channel order must give the same bytes, so the
    // worker may not alter pixels when it neither crops nor encodes.
    EXPECT_EQ(0, memcmp(out, ours.pixels.data(), ours.pixels.size()));
    FreeMemory(out);
    out = nullptr;
    // Quality step 15 is codec quality 100; bit 6 makes the byte invalid.
    ASSERT_EQ(JPGHVJpegCrop(1, 0, 0, page.pixels.data(), 0, 24, 1, 300, 200, 900, 300, 300, 1, 0x0F, &out,
                            &size, 1, &width, &height, &bpl, &status),
              0);
    const Bytes q100(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
    FreeMemory(out);
    out = nullptr;
    const enctest::EncodeResult direct =
        enctest::EncodeStrips(page.pixels, 300, 200, 24, 1, 0, 100, {}, 900, 300, 300);
    ASSERT_GT(direct.result, 0);
    const long dqt = FindMarker(q100, 0xDB), directDqt = FindMarker(direct.stream, 0xDB);
    ASSERT_GT(dqt, 0);
    // The 134 bytes are the marker, the length and two tables of 65 bytes, each an id byte and 64
    // steps. Equal tables show equal quality, and starting at the marker leaves the headers before
    // it out of the comparison.
    EXPECT_EQ(0, memcmp(&q100[static_cast<size_t>(dqt)], &direct.stream[static_cast<size_t>(directDqt)],
                        2 * 65 + 4));
    // 0x4F is the accepted 0x0F with bit 6 added. Since out was set to null beforehand, finding it
    // null afterwards shows that the refusal handed out no buffer.
    EXPECT_EQ(JPGHVJpegCrop(1, 0, 0, page.pixels.data(), 0, 24, 1, 300, 200, 900, 300, 300, 1, 0x4F, &out,
                            &size, 1, &width, &height, &bpl, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(JPGHVJpegCrop(1, 0, 0, page.pixels.data(), 0, 16, 1, 300, 200, 900, 300, 300, 0, 0, &out, &size,
                            1, &width, &height, &bpl, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    // The last two refusals differ from an accepted call in one argument each: the leading 1
    // becomes 0, then the status pointer is null. In the second case the return value is the only
    // way to report the error.
    EXPECT_EQ(JPGHVJpegCrop(0, 0, 0, page.pixels.data(), 0, 24, 1, 300, 200, 900, 300, 300, 0, 0, &out, &size,
                            1, &width, &height, &bpl, &status),
              ERR_BADVALUE);
    EXPECT_EQ(JPGHVJpegCrop(1, 0, 0, page.pixels.data(), 0, 24, 1, 300, 200, 900, 300, 300, 0, 0, &out, &size,
                            1, &width, &height, &bpl, nullptr),
              ERR_BADVALUE);
}

}  // namespace
