// The automatic colour drop-out: a gray or 1-bit page from a colour page whose form colours (a family's fixed
// table, detected colours or given colours) have been removed, or the threshold path when nothing is dropped.
#include "colour/AutoColorDropout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "colour/AcdInternal.h"
#include "core/Convert.h"
#include "core/ImageUtil.h"
#include "core/Memory.h"
#include "core/Resize.h"
#include "core/debug.h"
#include "core/dump.h"

namespace {

constexpr uint32_t kLevel = 1;
constexpr const char* kFile = "AutoColorDropout";
constexpr int kGivenMax = 5;
// Array size for the given colours; Given refuses a sixth colour, so no more than five entries are
// filled.
constexpr int kGivenRead = 10;

void Trace(const char* marker, int line) {
    MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, line, marker);
}

// A working block of the call, freed on leaving.
class Block {
  public:
    Block() = default;
    ~Block() { FreeMemory(p_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Any block held before is not freed here, so this is for an empty Block, new or released.
    bool Allocate(uint64_t bytes, bool zero) {
        p_ = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, zero ? kAllocZeroFill : 0));
        return p_ != nullptr;
    }
    uint8_t* get() const { return p_; }
    // The pointer is cleared so that the destructor does not free the same block a second time.
    void Release() {
        FreeMemory(p_);
        p_ = nullptr;
    }
    // Exchanges ownership without copying pixels; Groups uses it to turn its first pass into the
    // running result.
    void Swap(Block& o) { std::swap(p_, o.p_); }

  private:
    uint8_t* p_ = nullptr;
};

// The caller's output pointer: a block allocated here is freed again when the call fails.
class Destination {
  public:
    explicit Destination(uint8_t** p) : p_(p) {}
    // A buffer supplied by the caller is used as it is and its size is not checked, so it must
    // hold at least `bytes`. Only a block allocated here is marked as owned.
    long Provide(uint64_t bytes) {
        if (*p_ != nullptr) return 0;
        *p_ = static_cast<uint8_t*>(AllocateMemory(nullptr, bytes, 0));
        if (*p_ == nullptr) return ERR_LOWMEMORY;
        own_ = true;
        return 0;
    }
    // Hands `result` straight back, so an error exit can be a single return statement. A caller's
    // own buffer survives; an owned block is freed and the caller's pointer is null again.
    long Fail(long result) {
        if (own_) {
            FreeMemory(*p_);
            *p_ = nullptr;
            own_ = false;
        }
        return result;
    }
    uint8_t* get() const { return *p_; }
    uint8_t** address() const { return p_; }

  private:
    uint8_t** p_;
    bool own_ = false;
};

// (3R + 6G + B) / 10 of every pixel by the source layout.
void LumaByLayout(uint8_t* dst, const uint8_t* src, uint64_t count, const AcdLayout& l) {
    // The integer weights add up to 10: 200, 100, 50 gives (600 + 600 + 50) / 10 = 125. The source
    // is read as packed pixels without row padding.
    const uint8_t* p = src + l.first;
    for (uint64_t i = 0; i < count; ++i, p += l.bytes)
        dst[i] = static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10);
}

// Sensitivity of the dynamic threshold and darkening level from the drop threshold.
int DynamicSensitivity(int t) {
    // Falls by one per step up to 11 and then by two: 0 gives 30, 10 gives 20, 11 gives 19 and 20
    // gives 1. Beyond 20 it would turn negative, which the cap in Run prevents.
    return t <= 9 ? 30 - t : t == 10 ? 20 : 41 - 2 * t;
}
unsigned DarkeningLevel(int t) {
    // Equal to t up to 11, then slower: 20 gives int(4.05) + 11 = 15.
    return t <= 10 ? unsigned(t) : unsigned(int((t - 11) * 0.45) + 11);
}

// Holds the state of one drop-out call. Run prepares the destination, a reduced working page and
// the background colour, and then hands over to one of the paths: given colours, a fixed table,
// detected colours in one or two passes, or the threshold path. The blocks it holds are released
// with the object, while the destination stays with the caller.
class AutoDropJob {
  public:
    AutoDropJob(const uint8_t* src, int width, int height, uint16_t resolution, int filter, int speed,
                uint8_t** dst, NIDATA* pNi, long* plStatus)
        : src_(src),
          w_(width),
          h_(height),
          res_(resolution),
          filter_(filter),
          fast_(speed == 2),
          dest_(dst),
          ni_(*pNi),
          pNi_(pNi),
          status_(plStatus),
          layout_(AcdLayoutOf(pNi->InImage.ScanMode)),
          total_(uint64_t(width) * uint64_t(height)) {}

    long Run(const void* extra, uint32_t* outWidth, uint32_t* outHeight);

  private:
    // The family's fixed table and, when the page has one, its own colour of the family.
    int TableWithPageColour(int family, ACD_COLOR list[6]) const;
    // Returns one channel of the page as gray, without any colour being dropped.
    long SingleChannel(int channel);
    long WorkingPage();
    long Detected(bool* threshold);
    long Given(const void* extra);
    long OnePass(ACD_COLOR* list, int count, const int keep[3], const uint8_t* labels, int labelValue,
                 int mode);
    long TwoPasses();
    long Groups(ACD_COLOR* list, const int* sizes, int groups);
    long Pass(ACD_COLOR* list, int count, const int keep[3], const uint8_t* labels, int labelValue, int mode,
              uint8_t* into);
    long FinishMerged(uint8_t* merged);
    long ThresholdPath(bool neutralCase);

    const uint8_t* src_;
    int w_, h_;
    uint16_t res_;
    int filter_;
    bool fast_;
    Destination dest_;
    NIDATA& ni_;
    NIDATA* pNi_;
    long* status_;
    AcdLayout layout_;
    uint64_t total_;
    bool gray_ = true;
    // Darkening level derived from the capped drop threshold; also the detector's foreground
    // sensitivity.
    unsigned level_ = 0;
    // Reduction factor and size of the working page; set by WorkingPage and needed by
    // TableWithPageColour and ThresholdPath.
    int d_ = 1, ws_ = 0, hs_ = 0;
    // The reduced page, and one label byte per full-size pixel written by the detector.
    Block working_, labels_;
    // Peak colour of the working page; white until Run has measured it.
    AcdBackground bg_{255, 255, 255};
    AcdSelection sel_;
};

// The order matters: the drop threshold is capped before the levels are derived, and the working
// page must exist before the background peaks, which the later paths use. From the working page
// on, errors go through dest_.Fail, either here or in the path that is called.
long AutoDropJob::Run(const void* extra, uint32_t* outWidth, uint32_t* outHeight) {
    if (layout_.bytes == 0) return ERR_NOTSUPPORT;
    // Single-channel output.
    if (ni_.OutImage.OutMode == 2) {
        const uint8_t adv = ni_.OutImage.Gray.AdvDrop;
        // Each mask needs two bits, both including bit 0, and the first match wins: 0x1D contains
        // all three masks and gives channel 0.
        const int channel = (adv & 0x05) == 0x05   ? 0
                            : (adv & 0x09) == 0x09 ? 1
                            : (adv & 0x11) == 0x11 ? 2
                                                   : -1;
        if (channel >= 0) return SingleChannel(channel);
    }
    gray_ = ni_.OutImage.OutMode == 2;
    if (!gray_ && ni_.OutImage.OutMode != 1) return ERR_NOTSUPPORT;
    if (w_ <= 0 || h_ <= 0) {
        *outWidth = uint32_t(std::max(w_, 0));
        *outHeight = uint32_t(std::max(h_, 0));
        return ERR_ILLEGALINPUTBUFFER;
    }
    // The row size is rounded down, so a width of 1700 gives 212 bytes; the allocation below uses
    // the same figure.
    if (!gray_) ni_.OutImage.BW.BytesPerLine = static_cast<uint16_t>(w_ >> 3);
    if (dest_.Provide(gray_ ? total_ : uint64_t(w_ >> 3) * uint64_t(h_)) != 0) return ERR_LOWMEMORY;
    // A reference, so the cap at 20 is also written back to the caller's settings.
    uint8_t& drop = gray_ ? ni_.OutImage.Gray.DropThreshold : ni_.OutImage.BW.DropThreshold;
    if (drop > 20) drop = 20;
    ni_.OutImage.BW.DyThreshold = static_cast<uint8_t>(DynamicSensitivity(drop));
    level_ = DarkeningLevel(drop);
    *outWidth = uint32_t(w_);
    *outHeight = uint32_t(h_);
    MDBG(kLevel, "", "", "[%s:%d] iH=%d iW=%d in: \n", kFile, __LINE__, h_, w_);
    MDBG(kLevel, "", "", "[%s:%d] usR=%d in: \n", kFile, __LINE__, res_);

    long result = WorkingPage();
    if (result != 0) return dest_.Fail(result);
    int r = 0, g = 0, b = 0;
    if (GetRGBHistogramPeaks(working_.get(), ws_, hs_, &r, &g, &b) != 0) return dest_.Fail(ERR_ILLEGALDATA);
    MDBG(kLevel, "", "", "[%s:%d] BackGround_R_temp=%d ,BackGround_G_temp=%d  ,BackGround_B_temp=%d in: \n",
         kFile, __LINE__, r, g, b);
    MDBG(kLevel, "", "", "[%s:%d] BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n", kFile, __LINE__,
         r, g, b);
    bg_ = AcdBackground(r, g, b);

    if (filter_ == 4) return Given(extra);
    // The fast mode with a filter of 1 to 3 skips detection: the family follows from the filter
    // number, and no label page is passed.
    if (fast_ && filter_ <= 3) {
        const int family = kAcdRed + filter_ - 1;
        ACD_COLOR list[6] = {};
        const int count = TableWithPageColour(family, list);
        int keep[3];
        AcdKeepColour(family, keep);
        return OnePass(list, count, keep, nullptr, 254, filter_);
    }
    bool threshold = false;
    result = Detected(&threshold);
    if (result != 0) return dest_.Fail(result);
    // No family was selected, so there is no colour to drop and only the brightness threshold
    // remains.
    if (threshold) return ThresholdPath(false);
    // A single pass for one of the three main families uses its fixed table in place of the
    // detected colours.
    if (!sel_.twoPass && sel_.family >= kAcdRed && sel_.family <= kAcdBlue)
        sel_.count = TableWithPageColour(sel_.family, sel_.list);
    // Fast mode settles for one pass even when the selection asks for two.
    if (fast_ || !sel_.twoPass)
        return OnePass(sel_.list, sel_.count, sel_.keep, labels_.get(), sel_.labelValue, filter_);
    return TwoPasses();
}

// Fills `list`, which needs six entries, with the five table colours. The sixth is the family's
// colour as found on this page; it counts only when AcdPageColour reports one, so the result is 5
// or 6.
int AutoDropJob::TableWithPageColour(int family, ACD_COLOR list[6]) const {
    const uint8_t(*table)[3] = AcdFixedTable(family);
    for (int i = 0; i < 5; ++i)
        list[i] = ACD_COLOR{}, list[i].R = table[i][0], list[i].G = table[i][1], list[i].B = table[i][2];
    list[5] = ACD_COLOR{};
    return AcdPageColour(src_, w_, h_, layout_, d_, family, bg_, &list[5]) ? 6 : 5;
}

long AutoDropJob::SingleChannel(int channel) {
    if (dest_.Provide(total_) != 0) return ERR_LOWMEMORY;
    const long result =
        AutoColorDropout_Color2Gray(dest_.get(), src_, channel == 0, channel == 1, channel == 2, pNi_);
    static const char* const kDumps[3] = {"AutoColorDropout_Get_R_channelonly.tif",
                                          "AutoColorDropout_Get_G_channelonly.tif",
                                          "AutoColorDropout_Get_B_channelonly.tif"};
    MDBG_IMG(0, dest_.get(), w_, h_, w_, 2, res_, res_, kDumps[channel]);
    ni_.OutImage.ImageHeight = uint32_t(h_);
    ni_.OutImage.ImageWidth = uint32_t(w_);
    ni_.OutImage.OutMode = 2;
    MDBG(kLevel, "", "", "[%s:%d] %s out: \n", kFile, __LINE__, kFile);
    return result;
}

// Builds the reduced page that supplies the background peaks and ThresholdPath's histogram. A page
// of 2550 x 3300 has the factor 8 and becomes 318 x 412, both sizes rounded down.
long AutoDropJob::WorkingPage() {
    d_ = AcdWorkingFactor(w_, h_);
    ws_ = w_ / d_;
    hs_ = h_ / d_;
    MDBG(kLevel, "", "", "[%s:%d] i50dpiH=%d i50dpiW=%d in: \n", kFile, __LINE__, hs_, ws_);
    if (!working_.Allocate(uint64_t(ws_) * uint64_t(hs_) * uint64_t(layout_.bytes), true))
        return ERR_LOWMEMORY;
    uint8_t* page = working_.get();
    const long result =
        ResizeImage(src_, w_, h_, long(w_) * layout_.bytes, ni_.InImage.ScanMode & LM_MODE_MASK, &page, ws_,
                    hs_, 3L * ws_, LM_MODE_RGB, 8 * layout_.bytes, 3);
    MDBG_IMG(0, page, ws_, hs_, 3L * ws_, 4, 50, 50, "AutoColorDropout_ScalingImg.tif");
    return result;
}

// Runs the colour detector on the full page and lets AcdSelect turn the result into a colour list,
// a label value and a choice of one or two passes. `threshold` is set only on success.
long AutoDropJob::Detected(bool* threshold) {
    if (!labels_.Allocate(total_, true)) return ERR_LOWMEMORY;
    const AcdLayout& l = layout_;
    const uint8_t mode = ni_.InImage.ScanMode & LM_MODE_MASK;
    const int64_t seq = mode == LM_MODE_RGB ? 1 : mode == LM_MODE_RGBX ? 2 : mode == LM_MODE_XRGB ? 5 : 0;
    // Must not exceed the six entries of `colours`, which the detector fills.
    const int max = filter_ == 5 ? 6 : 5;
    BGP_COLOR colours[6] = {};
    int64_t count = 0;
    int64_t status = 0;
    const int64_t perf = filter_ == 5 && fast_ ? 2 : 0;
    BGPColorDetectionArgs detect{};
    detect.plColorCount = &count;
    detect.MaxColorCount = max;
    detect.pColor = colours;
    detect.pSrc = src_;
    detect.lBitsPerPixel = int64_t(l.bytes) * 8;
    detect.lChannelSeq = seq;
    detect.lWidth = w_;
    detect.lHeight = h_;
    detect.lBytesPerLine = int64_t(w_) * l.bytes;
    detect.lXResolution = ni_.InImage.XRes;
    detect.lYResolution = ni_.InImage.YRes;
    detect.lHasColorCorrection = 0;
    detect.DetectResolution = 100;
    detect.lMode = 5;
    detect.lDetectForegroundOnly = 1;
    detect.lPerformanceMode = perf;
    detect.byThreshold = 128;
    // With the drop threshold capped at 20 the level is at most 15, so it fits the byte.
    detect.byForegroundSensitivity = static_cast<uint8_t>(level_);
    detect.lColorDetectRange = 20;
    detect.lErosionIterations = 0;
    detect.pMaskROI = labels_.get();
    detect.lROIBytesPerLine = w_;
    detect.pStatus = &status;
    const int64_t result = bgpColorDetection(detect);
    // Stored before the result is checked, so the caller also gets the detector's status after a
    // failure.
    if (status_ != nullptr) *status_ = long(status);
    if (result != 0) {
        labels_.Release();
        working_.Release();
        // Filter 3 reports a failed detection as illegal data; the other filters pass on the
        // detector's own code.
        return filter_ == 3 ? long(ERR_ILLEGALDATA) : long(result);
    }
    // The count is clamped so that an unexpected value cannot lead AcdSelect past the array.
    sel_ = AcdSelect(colours, int(std::clamp<int64_t>(count, 0, max)), filter_, bg_);
    *threshold = sel_.family == kAcdNone;
    return 0;
}

// Runs one DoDropColor over the full-size source into `into`. A null `labels` means the pass works
// from the colour list without detected labels.
long AutoDropJob::Pass(ACD_COLOR* list, int count, const int keep[3], const uint8_t* labels, int labelValue,
                       int mode, uint8_t* into) {
    uint8_t* out = into;
    const uint16_t outMode = ni_.OutImage.OutMode;
    // Intermediate pages have to be gray to be merged, so 1-bit output is switched to gray for
    // this call. Only a pass straight into the destination sees the caller's mode.
    if (into != dest_.get() && !gray_) ni_.OutImage.OutMode = 2;
    AcdDropColorArgs drop{};
    drop.src = src_;
    drop.width = w_;
    drop.height = h_;
    drop.resolution = res_;
    drop.mode = mode;
    drop.labels = labels;
    drop.labelValue = labelValue;
    drop.colours = list;
    drop.count = count;
    drop.bgR = bg_.r;
    drop.bgG = bg_.g;
    drop.bgB = bg_.b;
    drop.keepR = keep[0];
    drop.keepG = keep[1];
    drop.keepB = keep[2];
    drop.darkening = level_;
    drop.dst = &out;
    drop.outWidth = nullptr;
    drop.outHeight = nullptr;
    drop.pNi = pNi_;
    drop.plStatus = status_;
    const long result = DoDropColor(drop);
    // Restored before the result is returned, so a failed pass does not leave the gray mode
    // behind.
    ni_.OutImage.OutMode = outMode;
    return result;
}

// Drops straight into the destination, so 1-bit output needs no separate AcdBlackAndWhite step
// here.
long AutoDropJob::OnePass(ACD_COLOR* list, int count, const int keep[3], const uint8_t* labels,
                          int labelValue, int mode) {
    const long result = Pass(list, count, keep, labels, labelValue, mode, dest_.get());
    return result == 0 ? 0 : dest_.Fail(result);
}

// Makes two gray pages from the same source and merges them, so that what either pass turned white
// stays white. The merge goes directly to the destination for gray output and through FinishMerged
// for 1-bit output.
long AutoDropJob::TwoPasses() {
    Block a, b;
    if (!a.Allocate(total_, false) || !b.Allocate(total_, false)) return dest_.Fail(ERR_LOWMEMORY);
    long result = Pass(sel_.list, sel_.count, sel_.keep, labels_.get(), sel_.labelValue, filter_, a.get());
    if (result != 0) return dest_.Fail(result);
    MDBG_IMG(0, a.get(), w_, h_, w_, 2, res_, res_, "AutoColorDropout_ucpDropImage0.tif");
    ACD_COLOR second[6] = {};
    int secondCount = sel_.count;
    if (sel_.family == kAcdOther) {
        std::copy(sel_.list, sel_.list + 5, second);
    } else {
        secondCount = TableWithPageColour(sel_.family, second);
    }
    result = Pass(second, secondCount, sel_.keep, labels_.get(), sel_.labelValue, filter_, b.get());
    if (result != 0) return dest_.Fail(result);
    MDBG_IMG(0, b.get(), w_, h_, w_, 2, res_, res_, "AutoColorDropout_ucpDropImage1.tif");
    if (gray_) {
        uint8_t* out = dest_.get();
        return MergeDropImages(a.get(), w_, h_, b.get(), &out);
    }
    // Merging into the first page works because each output byte depends only on the two input
    // bytes at the same position.
    uint8_t* merged = a.get();
    MergeDropImages(a.get(), w_, h_, b.get(), &merged);
    return FinishMerged(merged);
}

// The black-and-white step over a merged gray page.
long AutoDropJob::FinishMerged(uint8_t* merged) {
    const long result = AcdBlackAndWhite(dest_.get(), merged, w_, pNi_, status_);
    if (result != 0) return dest_.Fail(result);
    MDBG_IMG(0, merged, w_, h_, w_, 2, res_, res_, "AutoColorDropout_beforeDynamic.tif");
    MDBG_IMG(0, dest_.get(), w_, h_, w_ >> 3, 1, res_, res_, "AutoColorDropout_afterDynamic.tif");
    return 0;
}

// Drops the colours listed by the caller. They are sorted into groups by family: two or more
// groups are dropped separately and merged, a single group takes one pass, and neutral colours
// without a main family go to the threshold path.
long AutoDropJob::Given(const void* extra) {
    Trace("1", __LINE__);
    ni_.OutImage.BW.DropThreshold = 10;
    ni_.OutImage.Gray.DropThreshold = 10;
    if (extra == nullptr) return dest_.Fail(ERR_BADVALUE);
    const auto* rgb = static_cast<const uint8_t*>(extra);
    ACD_COLOR parsed[kGivenRead] = {};
    int count = 0;
    for (;; ++count, rgb += 3) {
        // White ends the list, so the triples 200, 0, 0 and 255, 255, 255 mean one colour. The
        // caller must supply this end mark unless more than five colours are given.
        if (rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255) break;
        // Reading stops at the sixth colour: more than five is refused whatever follows.
        if (count == kGivenMax) return dest_.Fail(ERR_BADVALUE);
        parsed[count] = AcdGivenColour(rgb[0], rgb[1], rgb[2]);
        MDBG(kLevel, "", "", "[%s:%d]  Input Color=(%d, %d, %d)\n", kFile, __LINE__, rgb[0], rgb[1], rgb[2]);
    }
    // An empty list is treated as a single white entry, so the classification below has something
    // to work on.
    if (count == 0) {
        parsed[0] = AcdGivenColour(255, 255, 255);
        parsed[0].ratio = 100;
        count = 1;
    }
    // Sets the family of each colour against the measured background; the grouping below relies on
    // it.
    AcdClassifyGiven(parsed, count, bg_);
    ACD_COLOR list[kGivenRead] = {};
    int sizes[kGivenRead] = {};
    int groups = 0, n = 0, family[3] = {};
    bool neutral = false;
    // Colours of one family are stored next to each other in `list`, so the group sizes alone are
    // enough to walk through it.
    for (int f = kAcdRed; f <= kAcdBlue; ++f) {
        const int start = n;
        for (int i = 0; i < count; ++i)
            if (parsed[i].family == f) list[n++] = parsed[i];
        family[f - kAcdRed] = n - start;
        if (n > start) sizes[groups++] = n - start;
    }
    for (int i = 0; i < count; ++i) {
        // Each colour outside the families forms its own group, while neutral ones only set the
        // flag. Two of the first family, one of the third and one other give the sizes 2, 1, 1.
        if (parsed[i].family == kAcdOther) list[n++] = parsed[i], sizes[groups++] = 1;
        neutral = neutral || parsed[i].family == kAcdNeutral;
    }
    if (groups >= 2) return Groups(list, sizes, groups);
    // One group of kAcdOther together with a neutral colour also ends here, because only the three
    // main families are counted.
    if (neutral && family[0] + family[1] + family[2] == 0) return ThresholdPath(true);
    // Without any group the colours are passed on as parsed.
    ACD_COLOR* one = groups == 1 ? list : parsed;
    const int oneCount = groups == 1 ? sizes[0] : count;
    // At most one family is present at this point: the third gives 10, 30, 0, the second 10, 0,
    // 30, and the first or none gives zeros.
    const int keep[3] = {family[2] != 0 || family[1] != 0 ? 10 : 0, family[2] != 0 ? 30 : 0,
                         family[2] == 0 && family[1] != 0 ? 30 : 0};
    Trace("8", __LINE__);
    MDBG_IMG(0, src_, w_, h_, 3L * w_, 4, res_, res_, "AutoColorDropout_ucpSrcImg.tif");
    const long result = Pass(one, oneCount, keep, nullptr, 254, 4, dest_.get());
    // A result of 1 is not treated as a failure; the page is made by the threshold path instead.
    if (result == 1) return ThresholdPath(false);
    if (result != 0) return dest_.Fail(result);
    MDBG_IMG(0, dest_.get(), w_, h_, w_, 2, res_, res_, "AutoColorDropout_ucppDesImg.tif");
    Trace("10", __LINE__);
    return 0;
}

// Drops each group from the original source and merges the result into `running`, so no pass sees
// another's changes. It needs at least two groups: gray output reaches the destination only
// through the last merge.
long AutoDropJob::Groups(ACD_COLOR* list, const int* sizes, int groups) {
    Trace("7", __LINE__);
    Block running, pass;
    if (!running.Allocate(total_, false) || !pass.Allocate(total_, false)) return dest_.Fail(ERR_LOWMEMORY);
    const int black[3] = {0, 0, 0};
    for (int g = 0; g < groups; ++g) {
        const long result = Pass(list, sizes[g], black, nullptr, 254, 4, pass.get());
        if (result != 0) return dest_.Fail(result);
        MDBG_IMG(0, pass.get(), w_, h_, w_, 2, res_, res_, "AutoColorDropout_ucpDropImage.tif");
        list += sizes[g];
        if (g == 0) {
            // The first pass has nothing to merge with, so its page becomes the running result and
            // the old block is reused for the next pass.
            running.Swap(pass);
            continue;
        }
        // Gray output goes to the destination with the last merge; 1-bit output stays in `running`
        // until FinishMerged.
        uint8_t* into = gray_ && g == groups - 1 ? dest_.get() : running.get();
        MergeDropImages(running.get(), w_, h_, pass.get(), &into);
    }
    return gray_ ? 0 : FinishMerged(running.get());
}

// Makes the page by brightness alone: everything brighter than T becomes white and the rest is
// stretched over the full range. 1-bit output is then thresholded from that gray page.
long AutoDropJob::ThresholdPath(bool neutralCase) {
    Block gray;
    if (!gray.Allocate(uint64_t(ws_) * uint64_t(hs_), false)) return dest_.Fail(ERR_LOWMEMORY);
    ni_.OutImage.Gray.ColorFilter = 0;
    uint32_t ow = 0, oh = 0;
    Color2GrayImage(gray.get(), working_.get(), 24, uint32_t(ws_), uint32_t(hs_), 0, &ow, &oh);
    int32_t hist[258] = {};
    for (uint64_t i = 0; i < uint64_t(ws_) * uint64_t(hs_); ++i) ++hist[gray.get()[i]];
    const int top = std::max({bg_.r, bg_.g, bg_.b});
    // The limit lies 20 below the brightest channel of the background, so paper slightly darker
    // than its peak still turns white.
    const int T = top - 20;
    if (neutralCase) {
        for (int j = 254; j >= 1; --j)
            if (hist[j] != 0 && hist[j + 1] != 0 && hist[j] - hist[j + 1] > 2000)
                hist[j] = (hist[j + 1] + hist[j - 1]) >> 1;
        SmoothHistogram256(hist);
    }
    int candidate = 0;
    bool peak = false;
    const int32_t peakMin = neutralCase ? 100 : 1000;
    for (int j = std::min(top, 255); j >= 1; --j) {
        MDBG(kLevel, "", "", "[%s:%d] GrayLevelHistogram[%d]=%d in: \n", kFile, __LINE__, j, hist[j]);
        const int32_t rise = hist[j + 1] - hist[j];
        if (candidate == 0 && hist[j] > 100 && hist[j] < 1000 && rise > 70 && rise <= 219 &&
            hist[j + 1] > 100)
            candidate = j;
        if (hist[j] > hist[j - 1] && hist[j] > hist[j + 1] && hist[j] > peakMin) peak = true;
        if (candidate != 0 && peak) break;
    }
    MDBG(kLevel, "", "", "[%s:%d] THPoint=%d in: \n", kFile, __LINE__, candidate);
    MDBG(kLevel, "", "", "[%s:%d] THPoint=background_peak-20=%d in: \n", kFile, __LINE__, T);
    // Both reduced pages are finished with, so they are released before a full-size gray page may
    // be allocated.
    gray.Release();
    working_.Release();
    ni_.OutImage.ImageHeight = uint32_t(h_);
    ni_.OutImage.ImageWidth = uint32_t(w_);

    Block page;
    // Gray output is built in the destination itself, while 1-bit output needs a gray page in
    // between.
    uint8_t* out = dest_.get();
    if (!gray_) {
        if (!page.Allocate(total_, false)) return dest_.Fail(ERR_LOWMEMORY);
        out = page.get();
    }
    LumaByLayout(out, src_, total_, layout_);
    if (neutralCase) MDBG_IMG(0, out, w_, h_, w_, 2, res_, res_, "AutoColorDropout_TempImage.tif");
    // A background peak of 20 or less leaves no range to stretch; the page becomes white and the
    // division by T is avoided.
    if (T <= 0) {
        std::memset(out, 255, total_);
    } else {
        // 255 / T in fixed point with 10 fraction bits. With T = 220, f is 1186: gray 110 becomes
        // 255 - 127 = 128, gray 0 becomes 1, and 221 or more becomes 255. Rounding f down keeps
        // the result from going below zero.
        const int32_t f = static_cast<int32_t>(255.0 / T * 1024);
        for (uint64_t i = 0; i < total_; ++i)
            out[i] = out[i] > T ? 255 : static_cast<uint8_t>(255 - (((T - out[i]) * f) >> 10));
    }
    if (gray_) return 0;
    if (neutralCase) {
        Trace("5", __LINE__);
        MDBG(kLevel, "", "", "[%s:%d] %s in: %d\n", kFile, __LINE__, "T", T);
        MDBG_IMG(0, out, w_, h_, w_, 2, res_, res_, "AutoColorDropout_ucpTempImg2.tif");
    }
    const long result = AcdBlackAndWhite(dest_.get(), out, w_, pNi_, status_);
    if (neutralCase) {
        MDBG_IMG(0, dest_.get(), w_, h_, w_ >> 3, 1, res_, res_, "AutoColorDropout_ucppDesImg.tif");
        MDBG(kLevel, "", "", "[%s:%d] %s in: %d\n", kFile, __LINE__, "6", static_cast<int>(result));
    }
    return result == 0 ? 0 : dest_.Fail(result);
}

}  // namespace

// Reduces the shorter side to roughly 300 pixels: 2550 gives 8. A side below 300 keeps the factor
// 1, and a quotient above 20 falls back to 10, so 6400 gives 10 and not 21.
int AcdWorkingFactor(int width, int height) {
    const int d = std::min(width, height) / 300;
    return d > 20 ? 10 : d == 0 ? 1 : d;
}

// Keeps the lighter of the two pixels and lifts anything above 244 to pure white: 100 and 180 give
// 180, 245 and 30 give 255. *dst must already point to width * height bytes and may be one of the
// inputs.
long MergeDropImages(const uint8_t* first, int width, int height, const uint8_t* second, uint8_t** dst) {
    uint8_t* out = *dst;
    const uint64_t total = uint64_t(width) * uint64_t(height);
    for (uint64_t i = 0; i < total; ++i)
        out[i] = first[i] > 244 || second[i] > 244 ? 255 : std::max(first[i], second[i]);
    return 0;
}

long AutoColorDropout_Color2Gray(uint8_t* dst, const uint8_t* src, int /*wr*/, int /*wg*/, int /*wb*/,
                                 NIDATA* pNi) {
    NIDATA& ni = *pNi;
    const uint8_t filter = ni.OutImage.Gray.ColorFilter;
    MDBG(kLevel, "", "", "[%s:%d] %s In: filter=%d, lines=%d, pixels=%d\n", kFile, __LINE__,
         "AutoColorDropout_Color2Gray", filter, int(ni.InImage.Line), int(ni.InImage.Pixel));
    const AcdLayout l = AcdLayoutOf(ni.InImage.ScanMode);
    const int channel = filter == 3 ? 2 : filter == 2 ? 1 : 0;
    const uint64_t total = uint64_t(ni.InImage.Line) * ni.InImage.Pixel;
    // Starting at the chosen colour byte and stepping a whole pixel copies that channel
    // unweighted. The rows are read without padding.
    const uint8_t* p = src + l.first + channel;
    for (uint64_t i = 0; i < total; ++i, p += l.bytes) dst[i] = *p;
    ni.OutImage.ImageHeight = ni.InImage.Line;
    ni.OutImage.ImageWidth = ni.InImage.Pixel;
    MDBG(kLevel, "", "", "[%s:%d] %s Out: Success\n", kFile, __LINE__, "AutoColorDropout_Color2Gray");
    return 0;
}

// Checks the arguments, runs one AutoDropJob and traces the time taken. When *dst is null the
// output block is allocated for the caller, who then owns it after success.
long AutoColorDropout(const uint8_t* src, int width, int height, uint16_t resolution, int colorFilter,
                      int speed, const void* extra, uint8_t** dst, uint32_t* outWidth, uint32_t* outHeight,
                      NIDATA* pNi, long* plStatus) {
    MDBG(kLevel, "", "", "[%s:%d] %s in: \n", kFile, __LINE__, kFile);
    uint64_t start = 0, end = 0;
    MGetTickCount(&start);
    if (src == nullptr || dst == nullptr || pNi == nullptr || outWidth == nullptr || outHeight == nullptr)
        return ERR_BADVALUE;
    // Set before the filter is checked, so a call refused for its filter has already changed this
    // field.
    pNi->OutImage.BW.BWThreshold = 128;
    if (colorFilter < 1 || colorFilter > 5) return ERR_NOTSUPPORT;
    AutoDropJob job(src, width, height, resolution, colorFilter, speed, dst, pNi, plStatus);
    const long result = job.Run(extra, outWidth, outHeight);
    MGetTickCount(&end);
    MDBG(kLevelTiming, "", "", "\n\t%ld\t\n", static_cast<long>(end - start));
    return result;
}
