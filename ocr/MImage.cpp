// Engine image conversions. 24-bit pixels are bytes b0, b1, b2 = blue, green, red for the gray
// weights; 1-bit rows are MSB first with a set bit black; gray runs from 0 black to 255 white.
#include "MImage.h"

#include <algorithm>
#include <cstring>

#include "MBlockBinary.h"
#include "MNiblackBinary.h"
#include "MOtsu.h"
#include "MSauvolaBinary.h"

namespace {

// Pixel 10 lies in byte 1, and the shift by 5 brings its 0x20 bit down to the lowest place.
inline bool BitSet(const uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
// This can turn a bit on but not off, so the callers here start from a page that Init has filled
// with zeros.
inline void SetBit(uint8_t* row, int x) {
    row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
}

// Each product is divided and truncated on its own, so the sum can fall a little short: white
// (255, 255, 255) gives 76 + 150 + 28 = 254.
int Weighted(int b0, int b1, int b2) {
    return (30 * b2) / 100 + (59 * b1) / 100 + (11 * b0) / 100;
}

// a > high: 255; a <= 0: 0; else the weighted sum.
int ByContrast(int a, int high, int b0, int b1, int b2) {
    // With the callers' form 3 * p - q - r, a neutral pixel has a equal to its gray level. With
    // high at 160, level 200 turns white while level 100 keeps its weighted value of 100.
    if (a > high) return 255;
    if (a <= 0) return 0;
    return Weighted(b0, b1, b2);
}

int Method0(int b0, int b1, int b2) {
    return static_cast<int>(0.299 * b2 + 0.587 * b1 + 0.114 * b0);
}

// Runs f into dst (or into a temporary that replaces *self when dst is null).
template <typename F>
bool IntoDestination(MImage* self, MImage* dst, F f) {
    // A given dst is initialised by f before the source is read, so it has to be a different image
    // from *self; null is the way to ask for in-place work.
    if (dst) return f(*dst);
    MImage temp;
    // A failure inside f leaves *self as it was, because f has touched just the temporary.
    if (!f(temp)) return false;
    return self->Copy(temp);
}

// Methods 3 and 7: copy, level, binarise; the dispatcher reports true whatever they answer.
bool Levelled(ds::LevelledGray& binary, const MImage& gray, MImage& out) {
    // Binarize reads the gray rows and writes the bit rows named here, so both setters come first;
    // the virtual call then runs the method's own algorithm.
    binary.SetGrayImgBuf(gray.m_nWidth, gray.m_nHeight, gray.m_lpLine);
    binary.SetBzImgBuf(gray.m_nWidth, gray.m_nHeight, out.m_lpLine);
    binary.SetThreshold();
    binary.Binarize();
    return true;
}

}  // namespace

// Right and bottom are exclusive. The rectangle is cut to the page first: on a page 100 wide, -5
// to 120 becomes 0 to 100.
bool MImage::CropTo(MImage* dst, long left, long top, long right, long bottom, int resolution) {
    if (IsEmpty()) return false;
    left = std::max(left, 0L);
    top = std::max(top, 0L);
    right = std::min(right, static_cast<long>(m_nWidth));
    bottom = std::min(bottom, static_cast<long>(m_nHeight));
    // A rectangle wholly beyond an edge ends up reversed: left 150 on a page 100 wide leaves right
    // at 100, and the crop fails. Equal edges pass and are handled below.
    if (right < left || bottom < top) return false;
    const int w = static_cast<int>(right - left);
    const int h = static_cast<int>(bottom - top);
    return IntoDestination(this, dst, [&](MImage& out) {
        if (m_nBitCount != 1 && m_nBitCount != 8 && m_nBitCount != 24) return true;
        // A crop without area counts as success and leaves an empty image, so it is settled before
        // Init is asked for a size.
        if (w == 0 || h == 0) {
            out.Unload();
            return true;
        }
        if (!out.Init(w, h, m_nBitCount, resolution)) return false;
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = m_lpLine[top + y];
            uint8_t* row = out.m_lpLine[y];
            if (m_nBitCount == 1) {
                // Bits are moved one at a time because left need not fall on a byte border: with
                // left 3, source bit 3 becomes bit 0.
                for (int x = 0; x < w; ++x) {
                    if (BitSet(src, static_cast<int>(left) + x)) SetBit(row, x);
                }
            } else {
                // Offsets count bytes, so left 10 starts at byte 30 in a 24-bit row. Padding at
                // the end of the row is not copied and stays zero.
                const int bytes = m_nBitCount / 8;
                std::memcpy(row, src + left * bytes, static_cast<size_t>(w) * bytes);
            }
        }
        return true;
    });
}

// The result is marked with resolution 300, whatever the source carries.
bool MImage::Crop(MImage* dst, const tagRECT& rect) {
    return CropTo(dst, rect.left, rect.top, rect.right, rect.bottom, 300);
}

// Unlike Crop, this carries the source's horizontal resolution over to the result.
bool MImage::CropImage(MImage* dst, long left, long top, long right, long bottom) {
    return CropTo(dst, left, top, right, bottom, m_nResolutionX);
}

// The method picks a formula for each pixel, and an unknown number falls back to Method0. The
// result is marked with resolution 300.
bool MImage::TrueColorToGray(MImage* dst, int method) {
    if (IsEmpty() || m_nBitCount != 24) return false;
    return IntoDestination(this, dst, [&](MImage& out) {
        if (!out.Init(m_nWidth, m_nHeight, 8, 300)) return false;
        // Method 4 keeps this maximum across rows without resetting it, so its result depends on
        // the scan order from the top left.
        int running = 0;
        for (int y = 0; y < m_nHeight; ++y) {
            const uint8_t* p = m_lpLine[y];
            uint8_t* g = out.m_lpLine[y];
            for (int x = 0; x < m_nWidth; ++x, p += 3) {
                const int b0 = p[0], b1 = p[1], b2 = p[2];
                int v;
                switch (method) {
                    case 1:
                        v = b2;
                        break;
                    case 2:
                        v = b1;
                        break;
                    case 3:
                        v = b0;
                        break;
                    // Pixels whose red is at least the larger of blue and green go dark, the rest
                    // take the lightest level met so far. (40, 60, 200) gives 40; a following
                    // (200, 180, 50) raises running to 200 and gives 200.
                    case 4: {
                        const int m = std::max(b0, b1);
                        running = std::max(running, m);
                        v = b2 < m ? running : std::min(b0, b1);
                        break;
                    }
                    case 5:
                        // Strong blue is sent to white before the red contrast is tried: for (200,
                        // 100, 100) that contrast would be 300 - 100 - 200 = 0, which is black.
                        if (b0 - b1 > 70 && b0 - b2 > 70 && b0 > 100) {
                            v = 255;
                        } else {
                            v = ByContrast(3 * b2 - b1 - b0, 240, b0, b1, b2);
                        }
                        break;
                    case 6:
                        v = ByContrast(3 * b1 - b2 - b0, 160, b0, b1, b2);
                        break;
                    case 7:
                        v = ByContrast(3 * b0 - b1 - b2, 160, b0, b1, b2);
                        break;
                    case 8: {
                        const int a = 3 * b0 - b1 - b2;
                        if (a > 160) {
                            v = 255;
                        } else if (a <= 0) {
                            // The green test comes after both contrast limits, so it affects
                            // middle values alone: (100, 110, 80) has a = 110 and 180 < 215,
                            // giving 245 where the weighted sum would be 99.
                            v = 0;
                        } else if (b0 + b2 < 2 * b1 - 5) {
                            v = 245;
                        } else {
                            v = Weighted(b0, b1, b2);
                        }
                        break;
                    }
                    case 9: {
                        // The stronger of blue and red is measured against the other two, so both
                        // colours fade: (50, 50, 200) gives 600 - 50 - 50 = 500 and turns white.
                        const int c = b0 >= b2 ? b0 : b2;
                        const int d = b0 >= b2 ? b2 : b0;
                        v = ByContrast(3 * c - b1 - d, 160, b0, b1, b2);
                        break;
                    }
                    case 10:
                        v = (b0 == 255 && b1 == 255 && b2 == 255) ? 245 : Method0(b0, b1, b2);
                        break;
                    case 11:
                        // The darkest channel decides, so a saturated colour such as pure red
                        // becomes 0 and stays visible as ink.
                        v = std::min({b0, b1, b2});
                        break;
                    case 12: {
                        const int m = std::max(b1, b2);
                        // Blue excess darkens and blue shortage lightens. (200, 100, 100) gives t
                        // = -125, then 100 - 31 = 69; (0, 200, 200) gives 250 + 200, which the
                        // clamp cuts to 255.
                        int t = (b1 - b0) + (b2 - b0) / 4;
                        t = t >= 0 ? t + m : m + t / 4;
                        v = std::clamp(t, 0, 255);
                        break;
                    }
                    default:
                        v = Method0(b0, b1, b2);
                        break;
                }
                // Each case leaves v within 0 to 255, so the cast loses nothing.
                g[x] = static_cast<uint8_t>(v);
            }
        }
        return true;
    });
}

bool MImage::GrayToBinary(MImage* dst, int method) {
    if (IsEmpty() || m_nBitCount != 8) return false;
    // The binariser's answer is kept apart from the lambda's, which tells IntoDestination whether
    // there is a page to deliver. An in-place call therefore replaces the image even when the
    // answer is false.
    bool result = false;
    const bool made = IntoDestination(this, dst, [&](MImage& out) {
        // The zeroed page is white, which MNiblackBinary relies on where it sets black bits
        // without clearing others.
        if (!out.Init(m_nWidth, m_nHeight, 1, 300)) return false;
        if (method == 6) {
            MBlockBinary binary;
            binary.SetGrayImgBuf(m_nWidth, m_nHeight, m_lpLine);
            binary.SetBzImgBuf(m_nWidth, m_nHeight, out.m_lpLine);
            result = binary.Binarize();
        } else if (method == 3) {
            MNiblackBinary binary;
            result = Levelled(binary, *this, out);
        } else if (method == 7) {
            MOtsu binary;
            result = Levelled(binary, *this, out);
        } else if (method == 8) {
            MSauvolaBinary binary;
            binary.SetGrayImgBuf(m_nWidth, m_nHeight, m_lpLine);
            binary.SetBzImgBuf(m_nWidth, m_nHeight, out.m_lpLine);
            result = binary.Binarize();
        }
        // Other methods leave the page white.
        return true;
    });
    // An unknown method never sets result, so the call answers false although a white page was
    // delivered.
    return made && result;
}

// A set bit becomes 0 and a clear one 255; the source resolution is kept rather than set to 300.
bool MImage::BinToGray(MImage* dst) {
    if (IsEmpty() || m_nBitCount != 1) return false;
    const int resolution = m_nResolutionX;
    return IntoDestination(this, dst, [&](MImage& out) {
        if (!out.Init(m_nWidth, m_nHeight, 8, resolution)) return false;
        for (int y = 0; y < m_nHeight; ++y) {
            const uint8_t* src = m_lpLine[y];
            uint8_t* g = out.m_lpLine[y];
            for (int x = 0; x < m_nWidth; ++x) g[x] = BitSet(src, x) ? 0 : 255;
        }
        return true;
    });
}

namespace {

// Destination of a quarter or half turn: position (dx, dy) of source pixel (x, y).
template <typename Place>
bool Turn(const MImage& src, MImage& dst, bool swap, Place place) {
    if (src.IsEmpty()) return false;
    const int w = src.m_nWidth, h = src.m_nHeight;
    // A quarter turn exchanges the sides, so 100 x 50 becomes 50 x 100. Init wipes dst before src
    // is read, so the two must be different images.
    if (!dst.Init(swap ? h : w, swap ? w : h, src.m_nBitCount, src.m_nResolutionX)) return false;
    const int bytes = src.m_nBitCount / 8;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src.m_lpLine[y];
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            // Positions are computed from the source size, and the mapping has to land inside dst,
            // since nothing checks dx and dy.
            place(x, y, w, h, &dx, &dy);
            if (src.m_nBitCount == 1) {
                if (BitSet(row, x)) SetBit(dst.m_lpLine[dy], dx);
            } else {
                std::memcpy(dst.m_lpLine[dy] + static_cast<size_t>(dx) * bytes,
                            row + static_cast<size_t>(x) * bytes, static_cast<size_t>(bytes));
            }
        }
    }
    return true;
}

}  // namespace

// The top row becomes the right column: in a 100 x 50 source, (0, 0) goes to (49, 0) and (99, 0)
// to (49, 99).
bool MImage::RotateClockWise(const MImage& src, MImage& dst) {
    return Turn(src, dst, true, [](int x, int y, int, int h, int* dx, int* dy) {
        *dx = h - 1 - y;
        *dy = x;
    });
}

// Both axes are mirrored and the size stays: in a 100 x 50 source, (0, 0) goes to (99, 49).
bool MImage::Rotate180(const MImage& src, MImage& dst) {
    return Turn(src, dst, false, [](int x, int y, int w, int h, int* dx, int* dy) {
        *dx = w - 1 - x;
        *dy = h - 1 - y;
    });
}

// The top row becomes the left column, read upwards: in a 100 x 50 source, (0, 0) goes to (0, 99)
// and (99, 0) to (0, 0).
bool MImage::RotateAntiClockWise(const MImage& src, MImage& dst) {
    return Turn(src, dst, true, [](int x, int y, int w, int, int* dx, int* dy) {
        *dx = y;
        *dy = w - 1 - x;
    });
}

// The angle is ignored; option alone selects the turn.
bool MImage::Rotate(MImage* dst, unsigned option, double) {
    if (option < 1 || option > 3) return false;
    return IntoDestination(this, dst, [&](MImage& out) {
        // Passing the image as its own destination is refused, because Turn would initialise it
        // before reading it. Null goes through the temporary instead.
        if (&out == this) return false;
        switch (option) {
            case 1:
                return RotateClockWise(*this, out);
            case 2:
                return Rotate180(*this, out);
            default:
                return RotateAntiClockWise(*this, out);
        }
    });
}
