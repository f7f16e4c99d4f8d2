// The T.6 (CCITT Group 4) coding procedure over rows of cells, 1 black and 0 white: a plane of one byte
// per cell (ByteRows), or packed rows of whole bytes, the first cell in the high bit and a set bit white
// (PackedRows). The first row is coded as horizontal-mode pairs closed by V0; every later row against the
// row above it. Codes go to a sink: sink.Put(code) for each code word, sink.RowEnd(y) after each row
// (false stops the coding). The end-of-facsimile-block code is the caller's.
#pragma once

#include <cstdint>
#include <cstring>

#include "blankpage/BPT4Codes.h"

namespace g4 {

// Cells of one byte each.
struct ByteRows {
    // First position at or after `from` whose cell is not `colour`; `width` when there is none. Eight
    // cells at a time: the first byte of a word that differs from `colour` in every byte is the change.
    static uint32_t NextChange(const uint8_t* row, uint32_t from, uint32_t width, uint8_t colour) {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first cell is the word's low byte");
        const uint64_t same = uint64_t{colour} * 0x0101010101010101ull;
        while (from + 8 <= width) {
            uint64_t word;
            std::memcpy(&word, row + from, sizeof word);
            const uint64_t differ = word ^ same;
            if (differ != 0) return from + static_cast<uint32_t>(__builtin_ctzll(differ) / 8);
            from += 8;
        }
        while (from < width && row[from] == colour) ++from;
        return from;
    }
    static uint8_t Cell(const uint8_t* row, uint32_t x) { return row[x]; }
};

// Packed cells, `width` a multiple of 8: a set bit is a white cell (0), a clear bit a black one (1).
struct PackedRows {
    // As ByteRows::NextChange, 64 cells a step: the first bit equal to `colour` at or after `from`.
    static uint32_t NextChange(const uint8_t* row, uint32_t from, uint32_t width, uint8_t colour) {
        const uint32_t bytes = width / 8;
        while (from < width) {
            const uint32_t at = from / 8;
            uint64_t word = 0;
            if (at + 8 <= bytes) {
                std::memcpy(&word, row + at, sizeof word);
                word = __builtin_bswap64(word);
            } else {
                for (uint32_t i = at; i < bytes; ++i) word |= uint64_t{row[i]} << (56 - 8 * (i - at));
            }
            if (colour == 0) word = ~word;
            word &= ~uint64_t{0} >> (from % 8);
            if (word != 0) {
                const uint32_t change = at * 8 + static_cast<uint32_t>(__builtin_clzll(word));
                return change < width ? change : width;
            }
            from = at * 8 + 64;
        }
        return width;
    }
    static uint8_t Cell(const uint8_t* row, uint32_t x) { return ((row[x / 8] >> (7 - x % 8)) & 1) ^ 1; }
};

template <typename Sink>
void PutRun(Sink& sink, uint32_t n, uint8_t colour) {
    PutT4Run(n, colour, [&sink](const T4Code& code) { sink.Put(code); });
}

template <typename Rows, typename Sink>
void CodeFirstRow(const uint8_t* row, uint32_t width, Sink& sink) {
    uint32_t a0 = 0;
    for (;;) {
        const uint32_t a1 = Rows::NextChange(row, a0, width, 0);
        if (a1 == width) {
            sink.Put(kT4Vertical[3]);
            return;
        }
        const uint32_t a2 = Rows::NextChange(row, a1, width, 1);
        sink.Put(kT4Horizontal);
        PutRun(sink, a1 - a0, 0);
        PutRun(sink, a2 - a1, 1);
        a0 = a2;
        if (a0 == width) return;
    }
}

template <typename Rows, typename Sink>
void CodeRow(const uint8_t* ref, const uint8_t* row, uint32_t width, Sink& sink) {
    uint32_t a0 = 0;
    uint8_t colour = 0;
    uint32_t a1 = Rows::NextChange(row, 0, width, 0);
    uint32_t b1 = Rows::NextChange(ref, 0, width, 0);
    for (;;) {
        const uint32_t b2 = b1 < width ? Rows::NextChange(ref, b1, width, Rows::Cell(ref, b1)) : width;
        if (b2 < a1) {
            sink.Put(kT4Pass);
            a0 = b2;
        } else {
            const int64_t d = int64_t{a1} - int64_t{b1};
            if (d >= -3 && d <= 3) {
                sink.Put(kT4Vertical[d + 3]);
                a0 = a1;
                colour ^= 1;
            } else {
                const uint32_t a2 = a1 < width ? Rows::NextChange(row, a1, width, colour ^ 1) : width;
                sink.Put(kT4Horizontal);
                PutRun(sink, a1 - a0, colour);
                PutRun(sink, a2 - a1, colour ^ 1);
                a0 = a2;
            }
        }
        if (a0 >= width) return;
        a1 = Rows::NextChange(row, a0, width, colour);
        b1 = Rows::NextChange(ref, Rows::NextChange(ref, a0, width, colour ^ 1), width, colour);
    }
}

// Codes `height` rows of `width` cells, `stride` bytes apart. Rows of width 0 give no codes.
template <typename Rows, typename Sink>
void CodeRows(const uint8_t* first, uint64_t stride, uint32_t width, uint32_t height, Sink& sink) {
    if (width == 0) return;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = first + uint64_t{y} * stride;
        if (y == 0) {
            CodeFirstRow<Rows>(row, width, sink);
        } else {
            CodeRow<Rows>(row - stride, row, width, sink);
        }
        if (!sink.RowEnd(y)) return;
    }
}

// A plane of one byte per cell.
template <typename Sink>
void CodePlane(const uint8_t* plane, uint32_t width, uint32_t height, Sink& sink) {
    CodeRows<ByteRows>(plane, width, width, height, sink);
}

}  // namespace g4
