// The background border left round a turned page: a mask of the paper level (gray, or each colour channel
// within 60 levels) on a copy min(W, H) / 300 times smaller, opened 3 x 3, whose runs of six or more empty
// border lines give the crop, scaled back to the W x H picture (pixels, rows top first).
#include <algorithm>
#include <cstring>

#include "cameracrop/CDFCWork.h"
#include "cameracrop/CropDeskewForCamera.h"
#include "core/ImageUtil.h"
#include "core/debug.h"

using cdfc::Block;
using cdfc::Dump;

namespace {

constexpr const char* kFillEdge = "CDFCFillEdge";

// Mode among 1..254 of a histogram (a later value must be strictly more frequent).
int Mode(const int32_t* hist, int32_t* count) {
    int mode = 0;
    *count = 0;
    for (int v = 1; v <= 254; ++v) {
        if (hist[v] > *count) {
            *count = hist[v];
            mode = v;
        }
    }
    return mode;
}

// The paper level of a gray copy: the peak from 250 down, else the mode.
int GrayPaperLevel(int32_t* hist) {
    int32_t modeCount = 0;
    const int mode = Mode(hist, &modeCount);
    SmoothHistogram256(hist);
    for (int i = 250; i >= 5; --i) {
        const int32_t c = hist[i];
        if (c >= hist[i + 1] && c > hist[i + 2] && c >= hist[i - 1] && c > hist[i - 2] && c > modeCount / 2)
            return i;
    }
    return mode;
}

// The paper level of one colour channel; 255 when the level's count lies below that of 255.
int ChannelPaperLevel(int32_t* hist) {
    int32_t modeCount = 0;
    int level = Mode(hist, &modeCount);
    int32_t levelCount = modeCount;
    SmoothHistogram256(hist);
    for (int i = 250; i >= 5; --i) {
        const int32_t c = hist[i];
        if (c >= hist[i + 1] && c >= hist[i + 2] && c >= hist[i - 1] && c >= hist[i - 2] &&
            c > modeCount / 5) {
            level = i;
            levelCount = c;
            break;
        }
    }
    return levelCount < hist[255] ? 255 : level;
}

// Scans of border lines: whether line i (a column or a row) is empty within the cross range.
class BorderScan {
  public:
    BorderScan(const uint8_t* mask, int w, int h) : m_(mask), w_(w), h_(h) {}

    bool EmptyColumn(int x, int y0, int y1) const {
        for (int y = y0; y <= y1; ++y)
            if (m_[int64_t(y) * w_ + x] != 0) return false;
        return true;
    }
    bool EmptyRow(int y, int x0, int x1) const {
        for (int x = x0; x <= x1; ++x)
            if (m_[int64_t(y) * w_ + x] != 0) return false;
        return true;
    }
    // From `edge` toward `stop` by `step`: the sixth or later empty line of a run; with `edgeRule`, also the
    // first non-empty line after a run that began at the edge.
    template <class Empty>
    int Scan(int edge, int stop, int step, int start, bool edgeRule, Empty empty) const {
        int bound = start, run = 0;
        bool fromEdge = true;
        for (int i = edge; step > 0 ? i <= stop : i >= stop; i += step) {
            if (empty(i)) {
                ++run;
                if (run >= 6) bound = i;
                continue;
            }
            if (edgeRule && fromEdge && run > 0 && i == edge + step * run && (step < 0 || i > 0)) bound = i;
            fromEdge = false;
            run = 0;
        }
        return bound;
    }
    int w() const { return w_; }
    int h() const { return h_; }

  private:
    const uint8_t* m_;
    int w_, h_;
};

}  // namespace

long CDFCFillEdge(const uint8_t* src, int W, int H, uint16_t usR, uint8_t** ppDst, uint32_t* pW, uint32_t* pH,
                  NIDATA* pNIDATA) {
    if (src == nullptr || ppDst == nullptr || pW == nullptr || pH == nullptr || pNIDATA == nullptr) return -4003;
    const bool colour = pNIDATA->InImage.ScanMode == LM_MODE_RGB;
    Dump(src, W, H, colour ? 3 * W : W, colour ? LM_MODE_RGB : LM_MODE_GRAY, usR,
         "CropDeskewForCamera_CDFCFillEdge_in.tif");
    const int ratio = cdfc::ScaleRatioOf(W, H, 300);
    const int w = W / ratio, h = H / ratio;
    MDBG(1, "", "", "[%s:%d] ScaleRatio=%d \n i50dpiW=%d\n i50dpiH=%d\n", CDFC_HERE, ratio, w, h);
    Block gray, mask, second, col;
    if (!gray.Allocate(uint64_t(w) * h) || !mask.Allocate(uint64_t(w) * h)) {
        MDBG(1, "", "",
             "\n<=Out %s <CropDeskewForCamera>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
             kFillEdge, CDFC_HERE);
        return -4001;
    }
    const int bits = pNIDATA->InImage.BitsPerPixel;
    const long r = cdfc::ReduceToGray(
        src, W, H, usR, w, h, pNIDATA, kFillEdge,
        {"CropDeskewCamera_50dpi_Scaling_Raw_2.tif",
         bits == 8 ? "CropDeskewCamera_50dpi_Raw_2.tif" : "CropDeskewCamera_50dpi_Raw2.tif"},
        gray, bits == 24 ? &col : nullptr);
    if (r != 0) return r;
    const int x0 = 3 * (w / 8), x1 = 5 * (w / 8), y0 = 3 * (h / 8), y1 = 5 * (h / 8);
    const int channels = bits == 24 ? 3 : 1;
    const uint8_t* from = channels == 3 ? col.get() : gray.get();
    int32_t hist[3][256] = {};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c) ++hist[c][from[(int64_t(y) * w + x) * channels + c]];
    int level[3];
    for (int c = 0; c < channels; ++c)
        level[c] = channels == 3 ? ChannelPaperLevel(hist[c]) : GrayPaperLevel(hist[c]);
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
        bool paper = true;
        for (int c = 0; c < channels; ++c) paper = paper && std::abs(from[i * channels + c] - level[c]) <= 60;
        mask.get()[i] = paper ? 255 : 0;
    }
    col.Reset();
    Dump(mask.get(), w, h, w, LM_MODE_GRAY, usR, "CropDeskewCamera_ucp50dpiGrayImg_Filter.tif");
    if (!second.Allocate(uint64_t(w) * h)) {
        MDBG(1, "", "",
             "\n<=Out %s <CropDeskewForCamera>(Low memory!-Allocate(ucpErosionImage) fail!)\n[%s:%d]  \n",
             kFillEdge, CDFC_HERE);
        return -4001;
    }
    BinaryErode3x3(mask.get(), w, h, second.get(), w, h, 255);
    BinaryDilate3x3(second.get(), w, h, mask.get(), w, h, 255);
    Dump(mask.get(), w, h, w, LM_MODE_GRAY, usR, "CropDeskewForCamera_ucp50dpiGrayImg_Filter_2.tif");

    const BorderScan s(mask.get(), w, h);
    auto column = [&](int a, int b) { return [&s, a, b](int x) { return s.EmptyColumn(x, a, b); }; };
    auto row = [&](int a, int b) { return [&s, a, b](int y) { return s.EmptyRow(y, a, b); }; };
    const int l1 = s.Scan(0, x0, 1, 0, false, column(0, h - 1));
    const int r1 = s.Scan(w - 1, x1, -1, w - 1, false, column(0, h - 1));
    const int t1 = s.Scan(0, y0, 1, 0, false, row(0, w - 1));
    const int b1 = s.Scan(h - 1, y1, -1, h - 1, false, row(0, w - 1));
    const int l2 = s.Scan(0, x0, 1, 0, true, column(t1, b1));
    const int r2 = s.Scan(w - 1, x1, -1, r1, true, column(t1, b1));
    const int t2 = s.Scan(0, y0, 1, 0, true, row(l1, r1));
    const int b2 = s.Scan(h - 1, y1, -1, b1, true, row(l1, r1));
    int left = 0, top = 0, right = W - 1, bottom = H - 1;
    if (!(r2 == x1 && l2 == x0 && b2 == y1 && t2 == y0)) {
        left = l2 * ratio;
        top = t2 * ratio;
        right = r2 == w - 1 ? W - 1 : r2 * ratio;
        bottom = b2 == h - 1 ? H - 1 : b2 * ratio;
    }
    *pW = uint32_t(right - left + 1);
    *pH = uint32_t(bottom - top + 1);
    gray.Reset();
    mask.Reset();
    second.Reset();
    Block own;
    if (*ppDst == nullptr) {
        if (!own.Allocate(uint64_t(*pW) * *pH, uint64_t(channels))) {
            cdfc::LogLowMemory(kFillEdge, __LINE__);
            return -4001;
        }
        *ppDst = own.Release();
    }
    const size_t rowBytes = size_t(*pW) * channels;
    for (uint32_t y = 0; y < *pH; ++y)
        memmove(*ppDst + y * rowBytes, src + (int64_t(top) + y) * W * channels + int64_t(left) * channels,
                rowBytes);
    Dump(*ppDst, int(*pW), int(*pH), int(rowBytes), channels + 1, usR,
         "CropDeskewForCamera_ucppDesImg_Crop.tif");
    return 0;
}
