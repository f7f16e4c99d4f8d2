// The patch-code cores. Reading: groups of four vertical strips across the page (0.6 in margin, 0.4 in
// pitch, columns rounded down to a multiple of 8), each decoded to a bar pattern and voted on. Drawing: a
// white page with the pattern's bars along all four edges and a two-line label at the top. Lengths are
// pixels: the integer part of resolution x inches + 0.5; levels 0 black to 255 white.
#include "patchcode/PCRPatchCodeLib.h"

#include <algorithm>
#include <cstring>

#include "colour/BGP.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "patchcode/PCRPatchCode.h"
#include "patchcode/PCRSheetLabel.h"

namespace {

// Turns page pixels into a bar pattern, and a bar pattern into page pixels. Reading lays out the
// strips, settles the dark threshold, then samples and decodes strip after strip through one work
// array until the votes decide; each step relies on members set by the one before. Drawing whitens
// the whole page first, because bars and label can only take white away, and then places both from
// one geometry computed from the resolutions. A result of 2 means a page too small to handle,
// while zero or less stops a read before its pattern is written.
constexpr uint32_t kLevelCore = 0x80000004;
constexpr uint32_t kLevelDetail = 0x80000005;
constexpr uint32_t kLevelError = 0x80000001;

// Halves round up: at 200 per inch, 0.0625 in is 12.5 and becomes 13, while 0.125 in is exactly
// 25.
int32_t Length(int32_t resolution, double inches) {
    return static_cast<int32_t>(resolution * inches + 0.5);
}

bool Supported(int32_t depth, int32_t channels, int32_t sequence, int32_t xRes, int32_t yRes) {
    // The minimum of 50 also keeps later divisors above zero, such as the strip pitch, which is 20
    // at that resolution. Only the upper end of sequence is tested here; the creator tests for
    // negative values itself.
    return (depth == 8 || depth == 1) && (channels == 1 || channels == 3 || channels == 4) && xRes >= 50 &&
           yRes >= 50 && sequence <= 5;
}

// The read of one page: strips, dark threshold, votes.
class PatchRead {
  public:
    // Keeps the image pointer without copying, so the page must outlive this object. LayOutStrips
    // and DarkThreshold have to run before Vote, which uses their results.
    PatchRead(const uint8_t* image, int32_t depth, int32_t channels, int32_t sequence, int32_t width,
              int32_t height, int32_t bytesPerLine, int32_t xRes, int32_t yRes)
        : image_(image),
          depth_(depth),
          channels_(channels),
          sequence_(sequence),
          width_(width),
          height_(height),
          bytesPerLine_(bytesPerLine),
          xRes_(xRes),
          yRes_(yRes) {}

    // Strips across the page; 0 when the page has none.
    int32_t LayOutStrips() {
        margin_ = static_cast<int32_t>(0.6 * xRes_ + 0.5);
        pitch_ = static_cast<int32_t>(0.4 * xRes_ + 0.5);
        const int32_t q = (width_ - 2 * margin_) / pitch_;
        // Rounds up to whole groups of four, which can add up to three strips beyond those that
        // fit; the next line takes one group off if the page is then too narrow. At 200 per inch
        // and 1700 wide: margin 120, pitch 80, q 18, strips 20; 120 + 20 x 80 = 1720 is past the
        // edge, so 16 remain. Below a width of 441 there are none.
        strips_ = ((q + 3) / 4) * 4;
        if (int64_t{margin_} + int64_t{strips_} * pitch_ >= width_) strips_ -= 4;
        return strips_ > 0 ? strips_ : 0;
    }
    // The middle of strip j, moved left to the start of a byte as 1-bit pages count it. At 150 per
    // inch, margin 90 and pitch 60 put strip 1 at 180, which becomes 176.
    int32_t Column(int32_t j) const { return (margin_ + pitch_ / 2 + j * pitch_) & ~7; }

    // The dark threshold; a result of 0 or less ends the read.
    int32_t DarkThreshold() {
        // The default is set first, so each return of 1 below that does not adopt a measured value
        // leaves 80 in force. 1-bit pages skip the measurement.
        dark_ = kPcrDarkThreshold;
        if (depth_ == 1) return 1;
        int32_t found = 0, threshold = kPcrDarkThreshold;
        const int32_t r =
            LMBGPAutoThreshold(image_, depth_, channels_, static_cast<uint32_t>(sequence_), width_, height_,
                               bytesPerLine_, xRes_, yRes_, 0, 0, &found, &threshold);
        if (r <= 0) return r;
        if (found == 0 || threshold < 0) return 1;
        const int32_t top = (1 << depth_) - 1;
        threshold = std::min(threshold, top);
        // A measured level counts only within 65..136: 120 is adopted, while 60 or 140 leaves the
        // default.
        if (threshold < 65 || threshold > 136) return 1;
        dark_ = threshold;
        MDBG(kLevelDetail, "", "",
             "[%s:%d] %s Set background threshold of LMPCRPatchCodeReader, BGThreshold=%d.\n", LM_HERE,
             dark_);
        return 1;
    }

    // Strips in groups of four until a pattern is decided; the result of an error, else 1.
    int32_t Vote(int32_t* runs) {
        // Votes and the last pattern carry over from group to group; only the count of valid
        // strips starts afresh.
        for (int32_t group = 0; group * 4 < strips_ && decided_ == 0; ++group) {
            int32_t valid = 0;
            for (int32_t j = group * 4; j < group * 4 + 4 && decided_ == 0; ++j) {
                // Clears the previous strip's runs, since zeros mark the end of the list and
                // leftovers would be decoded as bars.
                std::fill(runs, runs + kPcrSamples, 0);
                const int32_t projected = pcrGetLineProjectData(
                    Column(j), runs, kPcrSamples, kPcrLead, image_, depth_, channels_, sequence_, width_,
                    height_, bytesPerLine_, yRes_, kPcrRate, kPcrEdgeThreshold, dark_);
                if (projected <= 0) return projected;
                // A strip without an edge is passed over without a vote, and so is one with too
                // few data below. Neither is an error, and neither breaks a series of equal votes.
                if (projected == 601) continue;
                int32_t v = 0;
                const int32_t checked =
                    pcrCheckPatchCode(&v, runs, kPcrSamples, kPcrRate, kPcrMinNarrow, kPcrMaxNarrow,
                                      kPcrPitchTolerance, kPcrWidthTolerance);
                if (checked <= 0) return checked;
                if (checked == 2) continue;
                if (!pcrValidPattern(v)) {
                    // Gives up the group when its second strip decodes to an invalid pattern and
                    // the first brought no vote. The break leaves only the inner loop, so the next
                    // group is still tried.
                    if (j % 4 == 1 && valid == 0) break;
                    continue;
                }
                ++valid;
                Count(v);
            }
        }
        // Also reached when the strips run out without a decision; Decided() is then 0.
        return 1;
    }
    int32_t Decided() const { return decided_; }

  private:
    void Count(int32_t v) {
        ++votes_[v];
        // Two equal votes in a row decide, otherwise the fourth vote for one pattern in total: 12,
        // 12 decides at once, and 12, 9, 12, 9, 12, 9, 12 at the last. last_ can start at 0
        // because no valid pattern is below 3.
        if (v == last_) {
            decided_ = v;
            return;
        }
        last_ = v;
        if (votes_[v] >= 4) decided_ = v;
    }

    const uint8_t* image_;
    int32_t depth_, channels_, sequence_, width_, height_, bytesPerLine_, xRes_, yRes_;
    int32_t margin_ = 0, pitch_ = 1, strips_ = 0, dark_ = kPcrDarkThreshold;
    // Indexed directly by the 4-bit pattern, hence 16 entries.
    int32_t votes_[16] = {};
    int32_t last_ = 0, decided_ = 0;
};

}  // namespace

void* pcrAllocateMemoryInternal(void* block, uint64_t size) {
    // Memory from here goes back through FreeMemoryInternal, as the reader does with its work
    // array; blocks of pcrAllocateMemory go back through FreeMemory.
    return AllocateMemoryInternal(block, size, 0);
}

void* pcrAllocateMemory(void* block, uint64_t size) {
    return AllocateMemory(block, size, 0);
}

int32_t LMPCRPatchCodeReader(int32_t* pattern, const uint8_t* image, int32_t depth, int32_t channels,
                             int32_t sequence, int32_t width, int32_t height, int32_t bytesPerLine,
                             int32_t xRes, int32_t yRes) {
    MDBG(kLevelCore, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (image == nullptr || pattern == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -10;
    }
    if (!Supported(depth, channels, sequence, xRes, yRes)) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support!!\n", LM_HERE);
        return -4;
    }
    if (height <= 0 || width <= 0 || bytesPerLine <= 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -2;
    }
    // A page under one inch in either direction is not an error: it gets pattern 0 and result 2.
    if (width < static_cast<int32_t>(static_cast<float>(xRes) + 0.5f) ||
        height < static_cast<int32_t>(static_cast<float>(yRes) + 0.5f)) {
        *pattern = 0;
        return 2;
    }
    PatchRead read(image, depth, channels, sequence, width, height, bytesPerLine, xRes, yRes);
    if (read.LayOutStrips() == 0) {
        *pattern = 0;
        return 2;
    }
    const int32_t threshold = read.DarkThreshold();
    if (threshold <= 0) return threshold;
    // Allocated only after the strips and the threshold are settled, so the returns above have
    // nothing to free. One array of 920 entries serves all strips in turn.
    auto* runs = static_cast<int32_t*>(pcrAllocateMemoryInternal(nullptr, kPcrSamples * sizeof(int32_t)));
    if (runs == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! - Memory allocated failed. AllocatedSize=%u\n", LM_HERE,
             static_cast<unsigned>(kPcrSamples * sizeof(int32_t)));
        return -9;
    }
    const int32_t result = read.Vote(runs);
    // Freed before the result is looked at, so a failed vote does not leak the array.
    FreeMemoryInternal(runs);
    if (result <= 0) return result;
    *pattern = read.Decided();
    MDBG(kLevelCore, "", "", "[%s:%d] %s Patch Code Type: %d\n", LM_HERE, *pattern);
    // Means the page was read, not that a code was found; an undecided page returns 1 with pattern
    // 0.
    return 1;
}

namespace {

// A sheet's pixels: the white page, ink spans and row copies in the destination's format.
class SheetCanvas {
  public:
    SheetCanvas(uint8_t* dst, int32_t depth, int32_t channels, int32_t sequence, int32_t width,
                int32_t height, int32_t bytesPerLine)
        : dst_(dst),
          depth_(depth),
          channels_(channels),
          sequence_(sequence),
          width_(width),
          height_(height),
          stride_(bytesPerLine) {}

    int32_t BitsPerPixel() const { return depth_ * channels_; }
    // The 64-bit product keeps the offset of a low row on a large page from overflowing int32_t.
    uint8_t* Row(int32_t y) const { return dst_ + int64_t{y} * stride_; }

    // Row 0 white, then copied to every row.
    void FillWhite() {
        uint8_t* row = Row(0);
        const int64_t packed = (int64_t{BitsPerPixel()} * width_ + 7) / 8;
        if (depth_ == 1) {
            std::memset(row, 0xFF, static_cast<size_t>(width_ / 8));
            // Sets only the bits that belong to the page: with 3 columns left over, 0xFF00 >> 3 is
            // 0x1FE0, whose low byte 0xE0 has the top three bits set.
            if (width_ % 8 != 0) row[width_ / 8] = static_cast<uint8_t>(0xFF00 >> (width_ % 8));
        } else {
            std::memset(row, 0xFF, static_cast<size_t>(packed));
            const int32_t pad = PadOffset();
            if (pad >= 0)
                for (int32_t x = 0; x < width_; ++x) row[int64_t{x} * 4 + pad] = 0;
        }
        // Row 0 must be complete by now. Only the packed bytes are copied, so any bytes between
        // them and the stride keep their old content.
        CopyRow(0, 1, height_ - 1);
    }
    // Row `from` copied to the rows first..last.
    void CopyRow(int32_t from, int32_t first, int32_t last) {
        const auto packed = static_cast<size_t>((int64_t{BitsPerPixel()} * width_ + 7) / 8);
        // The source row must lie outside first..last, since memcpy does not allow overlap. Rows
        // off the page are skipped, and an empty range copies nothing.
        for (int32_t y = std::max(first, 0); y <= last && y < height_; ++y)
            std::memcpy(Row(y), Row(from), packed);
    }
    // Ink over `bytes` bytes of row y from the byte of column x.
    void InkBytes(int32_t y, int32_t x, int64_t bytes) {
        if (y < 0 || y >= height_) return;
        // On 1-bit pages the start falls back to a byte boundary: column 145 gives byte 18, which
        // begins at column 144. The length is then cut at the end of the packed row, so the stride
        // padding is not touched.
        const int64_t first = int64_t{x} * BitsPerPixel() / 8;
        const int64_t packed = (int64_t{BitsPerPixel()} * width_ + 7) / 8;
        const int64_t n = std::min(bytes, packed - first);
        if (first >= 0 && n > 0) std::memset(Row(y) + first, 0, static_cast<size_t>(n));
    }
    // Ink at pixel (x, y).
    void Ink(int32_t x, int32_t y) {
        if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
        uint8_t* row = Row(y);
        if (depth_ == 1) {
            // Clears one bit, leftmost pixel first: column 10 is mask 0x20 in byte 1.
            row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
            return;
        }
        std::memset(row + int64_t{x} * channels_, 0, static_cast<size_t>(channels_));
    }
    // Which formats carry the vertical bars, and where their mirrors lie.
    enum class Mirror { None, ByteAligned, Symmetric };
    // With None the sheet still gets its horizontal bars and label. That is the case for 4
    // channels with sequence 0, and for 1 or 3 channels of depth 8 with any other sequence.
    Mirror VerticalMirror() const {
        if (depth_ == 1) return Mirror::ByteAligned;
        if ((channels_ == 1 || channels_ == 3) && sequence_ == 0) return Mirror::Symmetric;
        if (channels_ == 4 && sequence_ >= 1) return Mirror::Symmetric;
        return Mirror::None;
    }

  private:
    // The pad byte of 4-byte pixels with a sequence 1..5: the byte no colour uses; -1 for none.
    int32_t PadOffset() const {
        if (channels_ != 4 || sequence_ < 1) return -1;
        return sequence_ == 5 ? 0 : 3;
    }

    uint8_t* dst_;
    int32_t depth_, channels_, sequence_, width_, height_;
    int64_t stride_;
};

// The sheet's geometry at its resolutions.
struct SheetGeometry {
    // Members are initialised in the order declared here, and firstRow and bandTop read wideRows,
    // so wideRows has to stay ahead of both.
    int32_t narrowRows, wideRows, pitchRows, firstRow;
    int32_t left, narrowColumns, wideColumns, pitchColumns;
    int32_t bandTop;
    // At 200 per inch, bars are 13 or 25 rows thick and 38 apart, the first at 25 + 120 = 145, and
    // the vertical bars begin at row 345, below the last horizontal bar, which ends by row 283.
    // The 0.6 in part is rounded down to a multiple of 8: 180 becomes 176 at 300 per inch.
    SheetGeometry(int32_t xRes, int32_t yRes)
        : narrowRows(Length(yRes, 0.0625)),
          wideRows(Length(yRes, 0.125)),
          pitchRows(Length(yRes, 0.1875)),
          firstRow(wideRows + (Length(yRes, 0.6) & ~7)),
          left(Length(xRes, 0.125) + (Length(xRes, 0.6) & ~7)),
          narrowColumns(Length(xRes, 0.0625)),
          wideColumns(Length(xRes, 0.125)),
          pitchColumns(Length(xRes, 0.1875)),
          bandTop(Length(yRes, 1) + wideRows + (Length(yRes, 0.6) & ~7)) {}
};

// The drawing of one sheet, step by step.
class SheetDrawing {
  public:
    SheetDrawing(SheetCanvas& canvas, int32_t pattern, int32_t width, int32_t height, int32_t xRes,
                 int32_t yRes)
        : canvas_(canvas),
          pattern_(pattern),
          width_(width),
          height_(height),
          xRes_(xRes),
          yRes_(yRes),
          g_(xRes, yRes) {}

    // Bar 0 is bit 3, so pattern 12 (1100) has bars 0 and 1 wide.
    bool Wide(int32_t k) const { return ((pattern_ >> (3 - k)) & 1) != 0; }

    void HorizontalBars() {
        // The 7 rounds a 1-bit span up to whole bytes. For a width of 1700 and left 145: 1700 -
        // 290 + 7 = 1417, which is 177 bytes.
        const int64_t bytes = int64_t{width_ - 2 * g_.left + 7} * canvas_.BitsPerPixel() / 8;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t top = g_.firstRow + k * g_.pitchRows;
            const int32_t rows = Wide(k) ? g_.wideRows : g_.narrowRows;
            for (int32_t r = top; r < top + rows; ++r) {
                canvas_.InkBytes(r, g_.left, bytes);
                // The same bar counted from the bottom, so bar 0 is the outermost at both edges:
                // row 145 of 2200 pairs with row 2054.
                canvas_.InkBytes(height_ - 1 - r, g_.left, bytes);
            }
        }
    }

    void VerticalBars() {
        const SheetCanvas::Mirror mirror = canvas_.VerticalMirror();
        const int32_t y = g_.bandTop;
        if (mirror != SheetCanvas::Mirror::None) {
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t x0 = g_.left + k * g_.pitchColumns;
                const int32_t bar = Wide(k) ? g_.wideColumns : g_.narrowColumns;
                for (int32_t c = x0; c < x0 + bar; ++c) {
                    canvas_.Ink(c, y);
                    // Mirrors within the width rounded down to a multiple of 8: at 1700 wide that
                    // is 1696, so column 145 pairs with 1550.
                    if (mirror == SheetCanvas::Mirror::ByteAligned) canvas_.Ink((width_ & ~7) - 1 - c, y);
                }
                if (mirror == SheetCanvas::Mirror::Symmetric) {
                    const int32_t end = width_ - g_.left - 1 - k * g_.pitchColumns;
                    for (int32_t c = end - bar; c < end; ++c) canvas_.Ink(c, y);
                }
            }
        }
        // The bars were drawn in one row only; this repeats it down to the same distance from the
        // bottom, rows 346 to 1854 of 2200. That first row must hold nothing but vertical bars, or
        // the rest would be smeared down the page.
        canvas_.CopyRow(y, y + 1, height_ - y - 1);
    }

    void Label() {
        const int32_t rows = yRes_ / 5;
        // Pixel to label cell in fixed point with 12 fraction bits, 100 cells to the inch, where
        // 2048 adds a half for rounding. At 200 per inch the step is 2048, so pixels 1 and 2 both
        // fall into cell 1.
        const int32_t cellX = 409600 / xRes_, cellY = 409600 / yRes_;
        // Recovers the label number 1..10 from the type code; it relies on the creator having
        // refused invalid patterns.
        const int32_t number = -1024 - static_cast<int32_t>(pcrTypeOfPattern(pattern_));
        for (int32_t line = 0; line < 2; ++line) {
            // At 200 per inch the lines take rows 38..77 and 78..117, above the first bar at 145.
            const int32_t top = g_.pitchRows + line * rows;
            for (int32_t j = 0; j < rows; ++j) {
                const int32_t cellRow = (2048 + j * cellY) >> 12;
                for (int32_t i = 0; g_.left + i < width_; ++i) {
                    const int32_t cellColumn = (2048 + i * cellX) >> 12;
                    // The notice's cell count ends both lines, so the label lookup is also asked
                    // for columns up to that limit.
                    if (cellColumn >= kPcrNoticeCells) break;
                    const bool set = line == 0 ? PcrLabelCell(number, cellColumn, cellRow)
                                               : PcrNoticeCell(cellColumn, cellRow);
                    if (set) canvas_.Ink(g_.left + i, top + j);
                }
            }
        }
    }

  private:
    SheetCanvas& canvas_;
    int32_t pattern_, width_, height_, xRes_, yRes_;
    SheetGeometry g_;
};

}  // namespace

int32_t LMPCRPatchCodeCreator(int32_t pattern, uint8_t* dst, int32_t depth, int32_t channels,
                              int32_t sequence, int32_t width, int32_t height, int32_t bytesPerLine,
                              int32_t xRes, int32_t yRes) {
    MDBG(kLevelCore, "", "", "[%s:%d] %s In\n", LM_HERE);
    if (dst == nullptr) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -10;
    }
    if (!Supported(depth, channels, sequence, xRes, yRes) || sequence < 0) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support!!\n", LM_HERE);
        return -4;
    }
    // 3.45 in is twice the 1 + 0.125 + 0.6 in at which the vertical bars begin, so the bars of
    // both halves have room. At 200 per inch the least size is 690 x 690. Nothing has been written
    // to dst yet.
    if (height < Length(yRes, 3.45) || width < Length(xRes, 3.45)) return 2;
    if (bytesPerLine < (int64_t{channels} * depth * width + 7) / 8) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", LM_HERE);
        return -2;
    }
    SheetCanvas canvas(dst, depth, channels, sequence, width, height, bytesPerLine);
    canvas.FillWhite();
    // Only the low four bits count. The page is already white here, so a refused pattern still
    // overwrites what dst held.
    if (!pcrValidPattern(pattern & 0xF)) {
        MDBG(kLevelError, "", "", "[%s:%d] %s Error!! Not support type of Patch Code!!\n", LM_HERE);
        return -4;
    }
    SheetDrawing drawing(canvas, pattern & 0xF, width, height, xRes, yRes);
    drawing.HorizontalBars();
    drawing.VerticalBars();
    drawing.Label();
    MDBG(kLevelCore, "", "", "[%s:%d] %s Out: pattern=%d\n", LM_HERE, pattern);
    return 1;
}

void pcrFillWhiteSheet(uint8_t* dst, int32_t depth, int32_t channels, int32_t sequence, int32_t width,
                       int32_t height, int32_t bytesPerLine) {
    // Serves pages the creator found too small, so it asks only for positive sizes; bytesPerLine
    // must still cover a packed row.
    if (dst == nullptr || width <= 0 || height <= 0) return;
    SheetCanvas(dst, depth, channels, sequence, width, height, bytesPerLine).FillWhite();
}
