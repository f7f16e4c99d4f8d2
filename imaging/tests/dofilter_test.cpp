// The filter export DoFilter: its checks, the level limit, the region and its stride, the channel sequence it
// derives from the colour mode, and the filter it picks, each against the filter operation called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Lumetra.h"
#include "core/Memory.h"
#include "filter/FFilter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The block and its pixels travel together because the block holds only sizes and offsets, while
// the buffer goes to the filter as a separate pointer.
struct Source {
    NIDATA ni{};
    Bytes pixels;
};

// A random page of `mode` with its region at (x, y) and rows of `stride` bytes.
Source Page(uint8_t mode, uint32_t w, uint32_t h, uint16_t x = 0, uint16_t y = 0, uint32_t extra = 0) {
    Source s;
    // Gray takes 1 byte per pixel and RGB 3; any other mode falls to 4, which suits the RGBX and
    // XRGB pages.
    const uint32_t bytes = mode == LM_MODE_GRAY ? 1 : mode == LM_MODE_RGB ? 3 : 4;
    s.ni.InImage.ScanMode = mode;
    s.ni.InImage.BitsPerPixel = uint8_t(bytes * 8);
    s.ni.InImage.Pixel = w;
    s.ni.InImage.Line = h;
    s.ni.InImage.x = x;
    s.ni.InImage.y = y;
    // A row holds the x pixels left of the region, the region itself and `extra` bytes. A gray
    // page 19 wide at x 5 with 7 extra has rows of (19 + 5) * 1 + 7 = 31 bytes.
    s.ni.InImage.BytesPerLine = (w + x) * bytes + extra;
    s.ni.InImage.XRes = 300;
    s.ni.InImage.YRes = 300;
    s.ni.InImage.CurPages = 1;
    s.ni.OutImage.Filter = 1;
    // Tests that leave the mask alone compare with a direct call at level 6, so this default and
    // those calls must change together.
    s.ni.OutImage.Mask.FilterMaskSize = 6;
    // The y rows above the region are included, so the region ends with the last row of the
    // buffer.
    s.pixels.resize(size_t(s.ni.InImage.BytesPerLine) * (h + y));
    // The seed depends on the size alone, so pages made with the same arguments hold the same
    // bytes and results from separate pages can be compared.
    std::mt19937 rng(w * 131 + h);
    for (uint8_t& v : s.pixels) v = uint8_t(rng());
    return s;
}

using Operation = long (*)(const uint8_t*, void**, long, long, long, long, long, long, long, uint8_t, long*);

// The direct call on the region with the given sequence and level; rows of `stride` bytes.
Bytes Direct(Operation op, const Source& s, long seq, uint8_t level) {
    const NIINIMAGE& in = s.ni.InImage;
    const long stride = long(in.BytesPerLine);
    // The operation takes no region origin, so the start is worked out here. For the RGB page at
    // (5, 3) with a stride of 79 that is 3 * 79 + 5 * 3 = 252 bytes in.
    const uint8_t* region =
        s.pixels.data() + size_t(in.y) * size_t(stride) + size_t(in.x) * (in.BitsPerPixel / 8);
    void* out = nullptr;
    long status = 1;
    EXPECT_EQ(
        op(region, &out, in.BitsPerPixel, seq, in.Pixel, in.Line, stride, in.XRes, in.YRes, level, &status),
        0);
    // Output rows lie as far apart as input rows, so the copy spans stride times lines. It has to
    // be made before the buffer is released.
    Bytes result(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size_t(stride) * in.Line);
    FreeMemory(out);
    return result;
}

// The block is not const since the export writes the output size into it. The status starts at 1,
// so one that was left unwritten fails the check for 0. A null output gives an empty result
// instead of a copy from null.
Bytes Exported(Source& s, long* result = nullptr) {
    void* out = nullptr;
    long status = 1;
    const long r = DoFilter(s.pixels.data(), &out, &s.ni, nullptr, &status);
    if (result != nullptr) *result = r;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(status, 0);
    if (out == nullptr) return {};
    Bytes bytes(static_cast<uint8_t*>(out),
                static_cast<uint8_t*>(out) + size_t(s.ni.InImage.BytesPerLine) * s.ni.InImage.Line);
    FreeMemory(out);
    return bytes;
}

// The first `rowBytes` of every row.
Bytes Rows(const Bytes& image, size_t stride, size_t rowBytes, size_t rows) {
    Bytes out;
    for (size_t y = 0; y < rows; ++y)
        out.insert(out.end(), image.begin() + long(y * stride), image.begin() + long(y * stride + rowBytes));
    return out;
}

// Values outside 1 to 3 select no filter: the call succeeds, leaves the pixels and the output
// pointer alone and still reports the size.
TEST(DoFilterExport, FilterZeroDoesNothingAndWritesTheSize) {
    for (uint8_t filter : {0, 4, 255}) {
        Source s = Page(LM_MODE_GRAY, 17, 9);
        s.ni.OutImage.Filter = filter;
        const Bytes pixels = s.pixels;
        // The fill pattern makes a stray write into the caller's buffer visible.
        Bytes given(s.pixels.size(), 0x5A);
        void* out = given.data();
        long status = 1;
        EXPECT_EQ(DoFilter(s.pixels.data(), &out, &s.ni, nullptr, &status), 0) << int(filter);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, given.data());
        EXPECT_EQ(given, Bytes(s.pixels.size(), 0x5A));
        EXPECT_EQ(s.pixels, pixels);
        EXPECT_EQ(uint32_t{s.ni.OutImage.ImageWidth}, 17u);
        EXPECT_EQ(uint32_t{s.ni.OutImage.ImageHeight}, 9u);
        // With no buffer given, none may be allocated, or the caller would own memory it does not
        // expect.
        void* none = nullptr;
        EXPECT_EQ(DoFilter(s.pixels.data(), &none, &s.ni, nullptr, &status), 0);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(DoFilterExport, EachFilterWithItsLevel) {
    const struct {
        uint8_t filter;
        Operation op;
    } filters[] = {{1, fBlur}, {2, fSharpen}, {3, fUnsharpMask}};
    // Masks up to 15 are used as the level; larger ones are cut to 15, so 16, 40 and 255 must all
    // match the direct call at 15.
    const struct {
        uint8_t mask, level;
    } levels[] = {{0, 0}, {1, 1}, {8, 8}, {15, 15}, {16, 15}, {40, 15}, {255, 15}};
    for (const auto& f : filters) {
        for (const auto& l : levels) {
            SCOPED_TRACE(testing::Message() << "filter " << int(f.filter) << " mask " << int(l.mask));
            Source s = Page(LM_MODE_GRAY, 23, 11);
            s.ni.OutImage.Filter = f.filter;
            s.ni.OutImage.Mask.FilterMaskSize = l.mask;
            EXPECT_EQ(Exported(s), Direct(f.op, s, LM_SEQ_ONE, l.level));
            EXPECT_EQ(uint32_t{s.ni.OutImage.ImageWidth}, 23u);
        }
    }
    // The levels tell apart: 15 is not 14.
    Source s = Page(LM_MODE_GRAY, 23, 11);
    // Were these two equal, the cases above would also pass with a limit of 14.
    EXPECT_NE(Direct(fBlur, s, LM_SEQ_ONE, 15), Direct(fBlur, s, LM_SEQ_ONE, 14));
}

TEST(DoFilterExport, RegionWithAStrideAboveTheRow) {
    for (uint8_t mode : {LM_MODE_GRAY, LM_MODE_RGB}) {
        SCOPED_TRACE(int(mode));
        Source s = Page(mode, 19, 13, 5, 3, 7);
        const uint32_t bytes = mode == LM_MODE_GRAY ? 1 : 3;
        const Bytes ours = Exported(s);
        const Bytes direct = Direct(fBlur, s, mode == LM_MODE_GRAY ? LM_SEQ_ONE : LM_SEQ_RGB, 6);
        const size_t stride = s.ni.InImage.BytesPerLine;
        // Only the 19 pixels of each row are compared; the bytes between the row's end and the
        // stride are left out.
        EXPECT_EQ(Rows(ours, stride, 19 * bytes, 13), Rows(direct, stride, 19 * bytes, 13));
        // The region differs from the page's corner: the offset matters.
        s.ni.InImage.x = 0;
        s.ni.InImage.y = 0;
        EXPECT_NE(Rows(Exported(s), stride, 19 * bytes, 13), Rows(ours, stride, 19 * bytes, 13));
    }
}

// `seq` is the sequence the mode must lead to, and `other` is a wrong one with the same pixel
// size, so a mix-up changes colours but not the layout.
TEST(DoFilterExport, ChannelSequenceFromTheMode) {
    const struct {
        uint8_t mode;
        long seq, other;
    } cases[] = {{LM_MODE_RGB, LM_SEQ_RGB, LM_SEQ_BGR},
                 {LM_MODE_RGBX, LM_SEQ_RGBX, LM_SEQ_XRGB},
                 {LM_MODE_XRGB, LM_SEQ_XRGB, LM_SEQ_RGBX}};
    for (const auto& c : cases) {
        for (uint8_t filter : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " filter " << int(filter));
            Source s = Page(c.mode, 21, 12);
            s.ni.OutImage.Filter = filter;
            const Operation op = filter == 1 ? fBlur : fUnsharpMask;
            const Bytes ours = Exported(s);
            EXPECT_EQ(ours, Direct(op, s, c.seq, 6));
            EXPECT_NE(ours, Direct(op, s, c.other, 6)) << "the sequence matters";
        }
    }
}

// Each refusal is a pair of return value and status, and both are checked. The null block is
// refused as a bad value, a null source or destination as an illegal buffer.
TEST(DoFilterExport, Refusals) {
    Source s = Page(LM_MODE_GRAY, 8, 8);
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(DoFilter(s.pixels.data(), &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
    EXPECT_EQ(DoFilter(nullptr, &out, &s.ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(DoFilter(s.pixels.data(), nullptr, &s.ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    for (uint8_t mode : {0, 1}) {
        s.ni.InImage.ScanMode = mode;
        // Cleared before each call, so a status left over from an earlier refusal cannot satisfy
        // the check.
        status = 0;
        EXPECT_EQ(DoFilter(s.pixels.data(), &out, &s.ni, nullptr, &status), ERR_BADVALUE) << int(mode);
        EXPECT_EQ(status, SS_BADMODE);
        EXPECT_EQ(out, nullptr);
    }
    // The filter's own refusals come through with their status: a 16-bit gray page.
    s.ni.InImage.ScanMode = LM_MODE_GRAY;
    s.ni.InImage.BitsPerPixel = 16;
    // Eight pixels of 2 bytes make 16 bytes a row, or 128 for the region, yet the buffer holds 64.
    // The refusal therefore has to come before the pixels are read.
    s.ni.InImage.BytesPerLine = 16;
    status = 0;
    // The status equals that of a bad mode, but the return value differs: unsupported here, bad
    // value above.
    EXPECT_EQ(DoFilter(s.pixels.data(), &out, &s.ni, nullptr, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BADMODE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
