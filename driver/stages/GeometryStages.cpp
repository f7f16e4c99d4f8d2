// Geometry and sensor-layout stages: cuts, colour-row alignment, mirroring, padding, line lengths,
// planar and interleaved colour, contact-sensor reordering. They move bytes without changing them.
#include <algorithm>
#include <cstring>
#include <new>

#include "driver/stages/CImageProcess.h"
#include "driver/stages/StageSupport.h"

using namespace stages;

namespace {

// Cut state that lasts from block to block. The three qw fields are byte counts within a line,
// dwWrite and dwRead are line slots of the ring, and dwLinesSeen counts input lines since the last
// Reset. A null pRing selects the plain cut.
struct CutState {
    uint32_t dwLinesSeen;
    uint64_t qwLeft, qwKept, qwFull;
    uint8_t* pRing;  // dwCutTop kept lines, with blDelayCutTop
    uint32_t dwWrite, dwRead;
};

// Delays the colours by different numbers of lines. dwSkip counts the lines of a colour still to
// be dropped, and blStarted turns true when all three reach zero. pRings is the one allocation and
// pRing[] are slices of it; qwPosition is the byte offset of the slot to use next, a multiple of
// the line width.
struct LineDifferenceState {
    uint8_t blStarted;
    uint32_t dwSkip[3];
    uint8_t* pRings;
    uint8_t* pRing[3];
    uint64_t qwRingBytes[3];
    uint64_t qwPosition[3];
};

// Index table of the contact-sensor stages (bytes of the raw line), kept behind its count in the
// private state.
struct CisState {
    // The two fields take 8 bytes, which leaves the 16-bit table behind them properly aligned.
    uint32_t dwEntries;
    uint32_t dwReserved;
};

inline uint16_t* CisTable(CisState* s) {
    return reinterpret_cast<uint16_t*>(s + 1);
}

// A table of exactly 65536 entries still fits, as its highest raw position is 65535.
constexpr uint64_t kIndexLimit = 0x10000;  // entries are 16 bits

// A stage whose every line of `in` bytes becomes `out` bytes made by `line(from, to)`.
template <class Line>
void EachLine(CImageProcess_StageInformation* stage, uint64_t in, uint64_t out, Line line) {
    const uint64_t lines = Lines(stage, in);
    uint8_t* to = Output(stage, lines * out);
    if (to == nullptr) return;
    for (uint64_t k = 0; k < lines; ++k) line(stage->pInput + k * in, to + k * out);
}

// Reverses the order of the `size`-byte pixels of a table, the bytes inside a pixel kept.
void ReversePixels(uint16_t* table, uint64_t entries, uint64_t size) {
    // Works on the index table, so mirroring costs nothing per line. With 9 entries of size 3, the
    // order 0 1 2 3 4 5 6 7 8 becomes 6 7 8 3 4 5 0 1 2; a middle pixel stays where it is.
    const uint64_t pixels = entries / size;
    for (uint64_t i = 0; i < pixels / 2; ++i)
        for (uint64_t b = 0; b < size; ++b)
            std::swap(table[i * size + b], table[(pixels - 1 - i) * size + b]);
}

CisState* AllocateCis(CImageProcess_StageInformation* stage, uint64_t entries) {
    // Count and table share one private block, which the engine frees, so these stages need no
    // Terminate. The count is zero until Init has filled the table.
    if (!CImageProcess::AllocateStagePrivate(stage, sizeof(CisState) + entries * sizeof(uint16_t)))
        return nullptr;
    return Private<CisState>(stage);
}

// Output byte k of a line: the raw byte at entry `first` + k, 0xFF past the table.
void DoCis(CImageProcess_StageInformation* stage, uint64_t raw, uint64_t first, uint64_t out) {
    const CisState& s = *Private<CisState>(stage);
    const uint16_t* table = CisTable(Private<CisState>(stage));
    EachLine(stage, raw, out, [&](const uint8_t* from, uint8_t* to) {
        // With 100 entries, `first` 90 and `out` 20, bytes 0 to 9 come from entries 90 to 99 and
        // bytes 10 to 19 become 0xFF.
        for (uint64_t k = 0; k < out; ++k) to[k] = first + k < s.dwEntries ? from[table[first + k]] : 0xFF;
    });
}

}  // namespace

// CutImage.

void CImageProcess::InitCutImage(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_CutImage>(stage);
    // At least one pixel must remain: of 100 pixels, cuts of 60 and 39 leave one, while 60 and 40
    // are refused. The 64-bit sum cannot wrap, and a width of 0 is refused as well.
    if (static_cast<uint64_t>(p.dwCutLeft) + p.dwCutRight >= p.Pixel) return Refuse(stage);
    auto* s = AllocatePrivate<CutState>(stage);
    if (s == nullptr) return;
    // From here on widths are bytes. For 2592 colour pixels with 16 cut on either side, qwLeft is
    // 48, qwKept 7680 and qwFull 7776.
    const uint64_t unit = p.blColor ? 3 : 1;
    s->qwLeft = p.dwCutLeft * unit;
    s->qwKept = (p.Pixel - p.dwCutLeft - p.dwCutRight) * unit;
    s->qwFull = p.Pixel * unit;
    // A delay of zero lines gets no ring, which also keeps the modulo by dwCutTop in DoCutImage
    // away from zero.
    if (p.blDelayCutTop && p.dwCutTop > 0) {
        const uint64_t bytes = s->qwKept * p.dwCutTop;
        s->pRing = bytes > SIZE_MAX / 2 ? nullptr : new (std::nothrow) uint8_t[bytes];
        if (s->pRing == nullptr) stage->lError = kNoMemory;
    }
}

// Zeroing dwLinesSeen makes the top cut apply to the next image again. The ring's bytes can stay,
// because a slot is written before it is read.
void CImageProcess::ResetCutImage(CImageProcess_StageInformation* stage) {
    auto* s = Private<CutState>(stage);
    s->dwLinesSeen = 0;
    s->dwWrite = s->dwRead = 0;
}

void CImageProcess::TerminateCutImage(CImageProcess_StageInformation* stage) {
    auto* s = Private<CutState>(stage);
    // There is no private state when Init refused the parameters or could not allocate it.
    if (s == nullptr) return;
    delete[] s->pRing;
    s->pRing = nullptr;
}

void CImageProcess::DoCutImage(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_CutImage>(stage);
    auto* s = Private<CutState>(stage);
    const uint64_t lines = Lines(stage, s->qwFull);
    // The output size must be known before copying starts, and the cut can end inside a block:
    // with 2 lines seen, dwCutTop 3 and a block of 4, three lines come out.
    uint64_t emitted = 0;
    for (uint64_t k = 0; k < lines; ++k)
        if (s->dwLinesSeen + k >= p.dwCutTop) ++emitted;
    uint8_t* out = Output(stage, emitted * s->qwKept);
    if (out == nullptr) return;
    for (uint64_t k = 0; k < lines; ++k) {
        const uint8_t* kept = stage->pInput + k * s->qwFull + s->qwLeft;
        const bool below = s->dwLinesSeen + k >= p.dwCutTop;
        if (s->pRing == nullptr) {
            if (!below) continue;
            memcpy(out, kept, s->qwKept);
            out += s->qwKept;
            continue;
        }
        // Once the ring is full, dwRead and dwWrite name the same slot, so the oldest line has to
        // be copied out before the new one overwrites it.
        if (below) {
            memcpy(out, s->pRing + s->dwRead * s->qwKept, s->qwKept);
            out += s->qwKept;
            s->dwRead = (s->dwRead + 1) % p.dwCutTop;
        }
        memcpy(s->pRing + s->dwWrite * s->qwKept, kept, s->qwKept);
        s->dwWrite = (s->dwWrite + 1) % p.dwCutTop;
    }
    // The count stops at UINT32_MAX instead of wrapping, since a small count would start the top
    // cut again.
    s->dwLinesSeen += static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX - s->dwLinesSeen));
}

// LineDifference.

void CImageProcess::InitLineDifference(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_LineDifference>(stage);
    if (p.Pixel == 0) return Refuse(stage);
    auto* s = AllocatePrivate<LineDifferenceState>(stage);
    if (s == nullptr) return;
    const uint64_t most = std::max({p.dwSkipLines[0], p.dwSkipLines[1], p.dwSkipLines[2]});
    uint64_t total = 0;
    for (int c = 0; c < 3; ++c) {
        s->qwRingBytes[c] = (most - p.dwSkipLines[c]) * p.Pixel;
        total += s->qwRingBytes[c];
    }
    // Equal skips need no ring at all; the single byte then keeps the allocation from having size
    // zero.
    s->pRings = total > SIZE_MAX / 2 ? nullptr : new (std::nothrow) uint8_t[total == 0 ? 1 : total];
    if (s->pRings == nullptr) {
        stage->lError = kNoMemory;
        return;
    }
    s->pRing[0] = s->pRings;
    s->pRing[1] = s->pRing[0] + s->qwRingBytes[0];
    s->pRing[2] = s->pRing[1] + s->qwRingBytes[1];
    // Loads the skip counters from the parameters, so the stage can run without a separate Reset.
    ResetLineDifference(stage);
}

// Reloads the skip counts that DoLineDifference runs down to zero. Ring contents need no clearing,
// because the lines before the start fill every ring exactly once and bring its position back to
// 0.
void CImageProcess::ResetLineDifference(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_LineDifference>(stage);
    auto* s = Private<LineDifferenceState>(stage);
    for (int c = 0; c < 3; ++c) {
        s->dwSkip[c] = p.dwSkipLines[c];
        s->qwPosition[c] = 0;
    }
    // Without skips the first line is already aligned.
    s->blStarted = s->dwSkip[0] == 0 && s->dwSkip[1] == 0 && s->dwSkip[2] == 0;
}

void CImageProcess::TerminateLineDifference(CImageProcess_StageInformation* stage) {
    auto* s = Private<LineDifferenceState>(stage);
    if (s == nullptr) return;
    delete[] s->pRings;
    s->pRings = nullptr;
}

// An image comes out shorter by the largest skip. What is still in the rings after the last line
// is not output.
void CImageProcess::DoLineDifference(CImageProcess_StageInformation* stage) {
    const uint64_t width = Parameter<CImageProcess_Parameter_LineDifference>(stage).Pixel;
    auto* s = Private<LineDifferenceState>(stage);
    const uint64_t lines = Lines(stage, 3 * width);
    // The lines before the start only fill the rings.
    uint64_t waiting = 0;
    // The skip may span several blocks. With 8 lines to skip and blocks of 5, the first block
    // outputs nothing and the second waits for 3 lines and outputs 2.
    if (!s->blStarted)
        waiting = std::min<uint64_t>(lines, std::max({s->dwSkip[0], s->dwSkip[1], s->dwSkip[2]}));
    uint8_t* out = Output(stage, (lines - waiting) * 3 * width);
    if (out == nullptr) return;
    for (uint64_t k = 0; k < lines; ++k) {
        const uint8_t* line = stage->pInput + k * 3 * width;
        if (!s->blStarted) {
            for (int c = 0; c < 3; ++c) {
                if (s->dwSkip[c] > 0) {
                    --s->dwSkip[c];
                    continue;
                }
                for (uint64_t x = 0; x < width; ++x) s->pRing[c][s->qwPosition[c] + x] = line[3 * x + c];
                // The ring length cannot be zero here: before the start, a colour that has
                // finished skipping has a smaller skip than some other colour, and so a ring.
                s->qwPosition[c] = (s->qwPosition[c] + width) % s->qwRingBytes[c];
            }
            // The line that uses up the last skip is not output itself; output begins with the
            // next one, which matches the count in `waiting`.
            s->blStarted = s->dwSkip[0] == 0 && s->dwSkip[1] == 0 && s->dwSkip[2] == 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // The colour with the largest skip has no ring and comes straight from the current
            // line.
            if (s->qwRingBytes[c] == 0) {
                for (uint64_t x = 0; x < width; ++x) out[3 * x + c] = line[3 * x + c];
                continue;
            }
            uint8_t* ring = s->pRing[c] + s->qwPosition[c];
            for (uint64_t x = 0; x < width; ++x) {
                // The slot holds the oldest line of this colour, so it is read before the new line
                // takes its place; the ring's length in lines is thus the delay.
                out[3 * x + c] = ring[x];
                ring[x] = line[3 * x + c];
            }
            s->qwPosition[c] = (s->qwPosition[c] + width) % s->qwRingBytes[c];
        }
        out += 3 * width;
    }
}

// HorizontalMirror, LeftRightPadding, ModifyWidth.

void CImageProcess::InitHorizontalMirror(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_HorizontalMirror>(stage);
    // Either zero would give a line length of zero, which cannot divide a block into lines.
    if (p.dwPixelPerLine == 0 || p.dwBytePerPixel == 0) Refuse(stage);
}
void CImageProcess::ResetHorizontalMirror(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoHorizontalMirror(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_HorizontalMirror>(stage);
    const uint64_t bpp = p.dwBytePerPixel, line = bpp * p.dwPixelPerLine;
    // Pixels change places while the bytes inside them keep their order, so colours are not
    // swapped. In a line of 4 pixels of 3 bytes, pixel 0 moves to byte 9.
    EachLine(stage, line, line, [&](const uint8_t* from, uint8_t* to) {
        for (uint64_t x = 0; x < p.dwPixelPerLine; ++x)
            memcpy(to + (p.dwPixelPerLine - 1 - x) * bpp, from + x * bpp, bpp);
    });
}

void CImageProcess::InitLeftRightPadding(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_LeftRightPadding>(stage).dwSourceBytesPerLine == 0) Refuse(stage);
}
void CImageProcess::ResetLeftRightPadding(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoLeftRightPadding(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_LeftRightPadding>(stage);
    const uint64_t src = p.dwSourceBytesPerLine;
    // Lines grow by both paddings: 100 source bytes with 4 left and 8 right become 112. Either
    // padding may be zero; Init checks the source length alone.
    EachLine(stage, src, src + p.dwLeftPaddingBytes + p.dwRightPaddingBytes,
             [&](const uint8_t* from, uint8_t* to) {
                 memset(to, p.bPaddingValue, p.dwLeftPaddingBytes);
                 memcpy(to + p.dwLeftPaddingBytes, from, src);
                 memset(to + p.dwLeftPaddingBytes + src, p.bPaddingValue, p.dwRightPaddingBytes);
             });
}

void CImageProcess::InitModifyWidth(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_ModifyWidth>(stage).dwSrcBytesPerLine == 0) Refuse(stage);
}
void CImageProcess::ResetModifyWidth(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoModifyWidth(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_ModifyWidth>(stage);
    const uint64_t src = p.dwSrcBytesPerLine, dst = p.dwDstBytesPerLine;
    EachLine(stage, src, dst, [&](const uint8_t* from, uint8_t* to) {
        // Works on the right end and in bytes, not pixels. From 10 source bytes, a destination of
        // 8 drops the last 2, and one of 12 appends 2 padding bytes.
        memcpy(to, from, std::min(src, dst));
        if (src < dst) memset(to + src, p.bPaddingValue, dst - src);
    });
}

// QX417ColorPack (three rows to triples) and BackgroundColorUnpack (the inverse).

void CImageProcess::InitQX417ColorPack(CImageProcess_StageInformation* stage) {
    if (Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel == 0) Refuse(stage);
}
void CImageProcess::ResetQX417ColorPack(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoQX417ColorPack(CImageProcess_StageInformation* stage) {
    const uint64_t width = Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel;
    // The three colour rows lie one after another in the input. At width 4, the first output
    // triple takes input bytes 0, 4 and 8.
    EachLine(stage, 3 * width, 3 * width, [&](const uint8_t* from, uint8_t* to) {
        for (uint64_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) to[3 * x + c] = from[c * width + x];
    });
}

void CImageProcess::InitBackgroundColorUnpack(CImageProcess_StageInformation* stage) {
    // Both directions take the same parameter struct and have the same zero-width limit.
    InitQX417ColorPack(stage);
}
void CImageProcess::ResetBackgroundColorUnpack(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoBackgroundColorUnpack(CImageProcess_StageInformation* stage) {
    const uint64_t width = Parameter<CImageProcess_Parameter_Pixel>(stage).Pixel;
    // At width 4, input byte 5 is colour 2 of pixel 1 and goes to byte 9, the second byte of the
    // third row.
    EachLine(stage, 3 * width, 3 * width, [&](const uint8_t* from, uint8_t* to) {
        for (uint64_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) to[c * width + x] = from[3 * x + c];
    });
}

// TolvaCisPack: three segments interleaved pixel by pixel.

namespace {

// Pixels per segment; any resolution other than 600 counts as the smaller sensor line. Init and Do
// both take the length from here, so the table and the raw line agree: 5160 or 2580 pixels a line.
uint64_t TolvaSegment(const CImageProcess_Parameter_TolvaCisPack& p) {
    return p.dwResolution == 600 ? 1720 : 860;
}

}  // namespace

void CImageProcess::InitTolvaCisPack(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_TolvaCisPack>(stage);
    const uint64_t segment = TolvaSegment(p), size = p.dwPixelSize;
    const uint64_t entries = 3 * segment * size;
    // Every entry a 16-bit raw position, every output byte an entry.
    if (size == 0 || entries > kIndexLimit || static_cast<uint64_t>(p.dwLeft) + p.dwPixels > 3 * segment)
        return Refuse(stage);
    CisState* s = AllocateCis(stage, entries);
    if (s == nullptr) return;
    // Raw pixel 3 * i + seg belongs to segment seg, and the table puts the segments side by side.
    // With 860 pixels per segment, output pixels 0, 1 and 2 read raw pixels 0, 3 and 6, and output
    // pixel 860 reads raw pixel 1.
    for (uint64_t seg = 0; seg < 3; ++seg)
        for (uint64_t i = 0; i < segment; ++i)
            for (uint64_t b = 0; b < size; ++b)
                CisTable(s)[(seg * segment + i) * size + b] = static_cast<uint16_t>((3 * i + seg) * size + b);
    // The whole line is reversed before dwLeft is applied, so with blReverse dwLeft counts from
    // the mirrored edge.
    if (p.blReverse) ReversePixels(CisTable(s), entries, size);
    s->dwEntries = static_cast<uint32_t>(entries);
}
void CImageProcess::ResetTolvaCisPack(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoTolvaCisPack(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_TolvaCisPack>(stage);
    const uint64_t size = p.dwPixelSize;
    // Init has checked that dwLeft + dwPixels stays within the line, so the 0xFF fill of DoCis
    // does not come into play here.
    DoCis(stage, 3 * TolvaSegment(p) * size, size * p.dwLeft, size * p.dwPixels);
}

// ModelCIRgbCisPack: one plane per colour byte, four sections interleaved pixel by pixel.

void CImageProcess::InitModelCIRgbCisPack(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_ModelCIRgbCisPack>(stage);
    const uint64_t n = p.dwPixelsPerSection, bpp = p.dwBytesPerPixel;
    // The order values index `cuts`, which has four rows. They matter just when sections are
    // reordered, so a bad order is let through if blNotReorderSection is set.
    bool orderInRange = true;
    for (uint8_t section : p.bSectionOrder) orderInRange = orderInRange && section < 4;
    if (n == 0 || bpp == 0 || 4 * n * bpp > kIndexLimit || (!p.blNotReorderSection && !orderInRange))
        return Refuse(stage);
    // Sized for uncut sections; cuts can only lower the number of entries.
    CisState* s = AllocateCis(stage, 4 * n * bpp);
    if (s == nullptr) return;
    const uint8_t cuts[4][2] = {{p.bCutSection0Left, p.bCutSection0Right},
                                {p.bCutSection1Left, p.bCutSection1Right},
                                {p.bCutSection2Left, p.bCutSection2Right},
                                {p.bCutSection3Left, p.bCutSection3Right}};
    uint64_t entries = 0;
    for (uint64_t slot = 0; slot < 4; ++slot) {
        const uint64_t section = p.blNotReorderSection ? slot : p.bSectionOrder[slot];
        // Cuts are looked up by section, not by slot, so they follow a section to its new place.
        const uint64_t from = p.blNotCutUnUsedPixels ? 0 : cuts[section][0];
        // The right cut is limited to n so that the subtraction cannot wrap. When the two cuts
        // meet or overlap, the section adds no entries.
        const uint64_t to = p.blNotCutUnUsedPixels ? n : n - std::min<uint64_t>(n, cuts[section][1]);
        // A colour plane is 4 * n bytes long, with the four sections interleaved inside it. For n
        // 100, section 2, pixel 5 and byte 1, the raw position is 20 + 2 + 400 = 422.
        for (uint64_t px = from; px < to; ++px)
            for (uint64_t b = 0; b < bpp; ++b)
                CisTable(s)[entries++] = static_cast<uint16_t>(4 * px + section + b * 4 * n);
    }
    // Reverses just the entries that were filled, so it has to come after the cuts.
    if (p.blReverse) ReversePixels(CisTable(s), entries, bpp);
    s->dwEntries = static_cast<uint32_t>(entries);
}
void CImageProcess::ResetModelCIRgbCisPack(CImageProcess_StageInformation* stage) {
    Nothing(stage);
}
void CImageProcess::DoModelCIRgbCisPack(CImageProcess_StageInformation* stage) {
    const auto& p = Parameter<CImageProcess_Parameter_ModelCIRgbCisPack>(stage);
    const uint64_t bpp = p.dwBytesPerPixel;
    // Init does not compare this window with the table, so a wider one is filled up with 0xFF.
    // With n 100 and 5 pixels cut from every section, 380 pixels remain, and a request for 384
    // from dwLeft 0 ends in 4 filled pixels.
    DoCis(stage, 4 * p.dwPixelsPerSection * bpp, bpp * p.dwLeft, bpp * p.dwPixels);
}
