// The crop-and-deskew layer: the block's members and the per-model keys of "Lumetra.ini" turned into the
// engine's arguments (lengths in 300-dpi pixels, rounded half away from zero), the guarded engine pass,
// the read of its image, and the fixed edge margins (pixels of the page).
#include "entries/Interface_INTCrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "carriersheet/CDCSMergeTwoSides.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "crop/CDCReadImage.h"
#include "entries/CarrierSwitches.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INTEdge.h"
#include "entries/Interface_INTKeys.h"
#include "entries/Interface_MultiCrop.h"
#include "entries/Interface_Start.h"
#include "orientation/AOMain.h"

namespace {

using lumetra::Answer;

// Crops and deskews pages in two steps: an analysis pass finds the document and reports its size,
// then a read step delivers the image, and INT_DeskewCrop chains both for a caller that has the
// whole page. The analysis is run by a short-lived call object that checks the block, derives the
// switches, fills the engine's arguments and writes the results back. Model keys, image counter
// and last pass are globals that outlive a call, so pages must arrive in order. Edge cleanup is a
// separate chain in which each step reads the output of the one before, with the front card's size
// remembered for the rear.
ModelKeys gKeys("CDCResetSettings", "DocumentAnalysisAdaptiveMode");
// Number of the current image in the analysis pass. It decides the side of a duplex page and
// whether the pass counts as a first one.
int gImageNum = 1;
// Until a pass has run, passArgs treats the page as a first one whatever its number.
bool gPassRan = false;
// Switches of the latest pass that got through the block checks; a refused page leaves them as
// they were.
CropPassArgs gLastPass{};

// Edge cleanup state.
int gEdgeAdaptive = 1;
// While this is false INT_EdgeCleanup reads the adaptive setting from the ini file; later calls
// reuse gEdgeAdaptive.
bool gEdgeFirstCallDone = false;

// Turns a scan or output mode into the engine's channel number. The top bit is ignored, and gray
// or other modes give 0.
long ChannelOrder(uint8_t mode) {
    switch (mode & 0x7F) {
        case 4:
            return 1;
        case 8:
            return 2;
        case 16:
            return 5;
        default:
            return 0;
    }
}

// Output depth and order of a page read: 8-bit input stays 8 bits.
void OutputForm(const NIDATA& ni, long* bits, long* order) {
    *bits = ni.InImage.BitsPerPixel;
    *order = ChannelOrder(ni.InImage.ScanMode);
    // Leaves before OutMode is looked at, so a gray page is not widened. For other depths OutMode
    // decides: a 24-bit page with OutMode 8 is read as 32 bits in order 2, and an unlisted mode
    // keeps the input's depth and order.
    if (ni.InImage.BitsPerPixel == 8) return;
    switch (ni.OutImage.OutMode & 0x7F) {
        case 4:
            *bits = 24;
            *order = 1;
            break;
        case 8:
            *bits = 32;
            *order = 2;
            break;
        case 16:
            *bits = 32;
            *order = 5;
            break;
        default:
            break;
    }
}

// The card size cut on a duplex front side, for its rear side.
class FrontCardSize {
  public:
    // Also zeroes the size, so that get() yields 0 x 0 along with its false.
    void clear() {
        std::lock_guard<std::mutex> hold(lock_);
        kept_ = false, width_ = height_ = 0;
    }
    // Flag and both lengths change under one lock, so a reader cannot see a width from one card
    // with the height of another.
    void keep(long width, long height) {
        std::lock_guard<std::mutex> hold(lock_);
        kept_ = true, width_ = width, height_ = height;
    }
    // The kept size, false when there is none.
    bool get(long* width, long* height) const {
        std::lock_guard<std::mutex> hold(lock_);
        *width = width_;
        *height = height_;
        return kept_;
    }

  private:
    // Mutable because get() is const and still has to lock.
    mutable std::mutex lock_;
    bool kept_ = false;
    long width_ = 0, height_ = 0;
};
FrontCardSize gFrontCard;

// The image a step of the edge clean-up reads: the page, or the output of the step before.
struct EdgeImage {
    // Borrowed, not owned: the caller's page at first, the block in *pDes after a card was cut.
    const void* pixels;
    NIDATA ni;  // InImage: the image's size, depth, stride and (ScanMode) channel order
};

// Cuts the ID card of the current image into *pDes; on success the output becomes the current image.
long EdgeCleanupIDCard(EdgeImage& cur, void** pDes, NIDATA& ni, long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s EDGE_TAIWANIDCARD or EDGE_TAIWANIDCARDBORDER mode:\n", LM_HERE);
    const NIINIMAGE& in = cur.ni.InImage;
    // In duplex scans odd pages are fronts and even pages rears.
    const bool duplex = in.ScanType == 2, front = duplex && in.CurPages % 2 == 1;
    // With bit 0x40 of AutoCrop set, the two sides are cut independently and no size is carried
    // over.
    const bool keepForRear = (ni.OutImage.AutoCrop & 0x40) == 0;
    long doSet = 0, setW = 0, setH = 0;
    // A rear page takes the size its front was cut to, so both sides come out equal. Every other
    // case drops a size left over from an earlier sheet. Example: page 1 is cut to 1011 x 638 and
    // kept, then page 2 runs with doSet 1 and those lengths.
    if (duplex && !front && keepForRear && gFrontCard.get(&setW, &setH)) {
        doSet = 1;
    } else {
        setW = setH = 0;
        gFrontCard.clear();
    }
    long bits = 0, order = 0;
    OutputForm(ni, &bits, &order);
    const long bpl = static_cast<long>(RegionStride(in));
    long w = 0, h = 0;
    // Compared with the whole constant, not just tested for non-zero, so that type 3 is chosen
    // only when every bit of the border mode is set.
    const long type = (ni.OutImage.EdgeCleanup & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER ? 3 : 1;
    CDCFixedSizeArgs cut{};
    cut.pSrc = RegionStart(cur.pixels, in);
    cut.pDst = pDes;
    cut.lSrcBitsPerPixel = in.BitsPerPixel;
    cut.lSrcChannelSeq = ChannelOrder(in.ScanMode);
    cut.lSrcWidth = in.Pixel;
    cut.lSrcHeight = in.Line;
    cut.dDocLong = 0.0;
    cut.dDocShort = 0.0;
    cut.dDetectBorderL = 0.0;
    cut.dDetectBorderS = 0.0;
    cut.lSrcBytesPerLine = bpl;
    cut.lDstChannelSeq = order;
    cut.lDoSetDstBytesPerLine = 0;
    cut.lSetDstBytesPerLine = bpl;
    cut.plDstWidth = &w;
    cut.plDstHeight = &h;
    cut.lResolutionX = in.XRes;
    cut.lResolutionY = in.YRes;
    cut.lType = type;
    cut.lDoSetSize = doSet;
    cut.lSetWidth = setW;
    cut.lSetHeight = setH;
    cut.plStatus = plStatus;
    const long r = cdcLaminatorFixedSize(cut);
    // Leaves before anything is updated: the block and the current image still describe the input,
    // and a size kept from the front stays for another try at the rear.
    if (r != 0) return r;
    ni.OutImage.ImageWidth = static_cast<uint32_t>(w);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(h);
    // Only a front stores its size. A successful rear clears it, so one front serves one rear.
    if (front && keepForRear)
        gFrontCard.keep(w, h);
    else
        gFrontCard.clear();
    NIINIMAGE& next = cur.ni.InImage;
    cur.pixels = *pDes;
    // The cut image starts at its own first pixel; the old region offset would make the next step
    // read from the wrong place.
    next.x = next.y = 0;
    next.Pixel = static_cast<uint32_t>(w);
    next.Line = static_cast<uint32_t>(h);
    next.BitsPerPixel = static_cast<uint8_t>(bits);
    // The row is rounded up to whole bytes: 1011 pixels at 24 bits give 3033.
    next.BytesPerLine = static_cast<uint32_t>((w * bits + 7) / 8);
    // The output's channel order, as OutputForm reads it from ScanMode.
    const uint8_t outMode = ni.OutImage.OutMode & 0x7F;
    // Later steps derive the channel order from ScanMode, so it must follow the order the card was
    // written in. An 8-bit image or an unlisted output mode keeps the input's mode.
    if (bits != 8 && (outMode == 4 || outMode == 8 || outMode == 16)) next.ScanMode = outMode;
    return 0;
}

// Bounded by the array's size, so a Model that fills its field without a terminating zero is still
// read correctly.
std::string ModelText(const NIDATA& ni) {
    return std::string(ni.Model, strnlen(ni.Model, sizeof ni.Model));
}

// Side of a page: 0 front, 1 rear, -1 for a scan type the layer does not take.
int SideOf(const NIDATA& ni, int imageNum) {
    // Only duplex scans look at imageNum: image 3 is a front, image 4 a rear.
    switch (ni.InImage.ScanType) {
        case 1:
            return 0;
        case 3:
            return 1;
        case 2:
            return imageNum % 2 == 0 ? 1 : 0;
        default:
            return -1;
    }
}

void LogBlock(const NIDATA& ni) {
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", LM_HERE,
         ni.InImage.ScanType, ni.InImage.ScanMode);
}

}  // namespace

// The reference is to the global itself and shows new values after the next pass; copy it to keep
// one pass.
const CropPassArgs& IntLastCropPass() {
    return gLastPass;
}

namespace {

// One pass of DeskewCropCont on a page block: the block checked, the pass's switches from the block and
// the model's keys, the engine (or the carrier-sheet path) run, and its results in the block.
class CropPassCall {
  public:
    // Keeps a reference to the caller's block, so the object must not outlive the call it was made
    // for.
    CropPassCall(void* pSrc, NIDATA& ni) : pSrc_(pSrc), ni_(ni) {}
    long run(DeskewCropDocInfo* pDocInfo, long* plStatus, long* plSrcRequestLines);

  private:
    void check();
    void orientation(CropPassArgs& p) const;
    CropPassArgs passArgs(const std::string& model) const;
    // Not const, because the step it returns points at this object's result fields.
    CDCContStepArgs stepArgs(const CropPassArgs& p);
    void carrier(const CDCContStepArgs& step, const CropPassArgs& p);
    void answer(DeskewCropDocInfo* pDocInfo, long* plStatus, long* plSrcRequestLines) const;

    void* pSrc_;
    NIDATA& ni_;
    // Negative after a refusal or a failure, which makes run() reset both engines.
    long result_ = 0;
    int64_t status_ = 0;
    // Set by check(), so it must run before passArgs, stepArgs and carrier, which index the
    // per-side keys with it or choose by it.
    int side_ = 0;
    float angle_ = 0;
    // Written by the engine through pointers. They stay 0 when the page is refused, and answer()
    // then reports an empty output.
    int64_t badPixels_ = 0, request_ = 0, outW_ = 0, outH_ = 0;
};

// The block's refusals: no page, a 1-bit page, a scan type the layer does not take.
void CropPassCall::check() {
    const NIINIMAGE& in = ni_.InImage;
    if (pSrc_ == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p\n", LM_HERE, pSrc_);
        result_ = -4007;
        status_ = -1018;
    } else if ((in.ScanMode & 0x7F) <= 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", LM_HERE,
             in.ScanMode);
        result_ = -4003;
        status_ = -1006;
    }
    // The side is worked out even for a refused page, but a bad scan type changes the codes only
    // when nothing was wrong before; the first refusal wins.
    side_ = SideOf(ni_, gImageNum);
    if (result_ == 0 && side_ < 0) {
        result_ = -4002;
        status_ = -1007;
    }
}

// The turn of the output: the block's fixed one, or the one the attached angle detector finds.
void CropPassCall::orientation(CropPassArgs& p) const {
    const NIINIMAGE& in = ni_.InImage;
    const NIOUTIMAGE& o = ni_.OutImage;
    if (o.Rotate == 3) p.orientation = 90;
    if (o.Rotate == 4) p.orientation = 270;
    if (o.Rotate == 5) p.orientation = 180;
    // Rotate 2 and 6 ask for detection. With no detector attached the orientation stays 0.
    if ((o.Rotate == 2 || o.Rotate == 6) && g_pfnDetectAngle != nullptr) {
        MDBG(0x80000002, "", "", "[%s:%d] %s DetectAngle In\n", LM_HERE);
        long a = 0;
        const long r =
            g_pfnDetectAngle(RegionStart(pSrc_, in), &a, in.BitsPerPixel, in.Pixel, in.Line,
                             static_cast<long>(RegionStride(in)), in.XRes, nullptr, nullptr, 1, o.AO.AOMode,
                             o.AO.AreaLeft, o.AO.AreaTop, o.AO.AreaRight, o.AO.AreaBottom);
        MDBG(0x80000002, "", "", "[%s:%d] %s DetectAngle Out\n", LM_HERE);
        // The detector counts in 1/128 degree: 11520 / 128 = 90 is stored as -90, and 46080 gives
        // 360 and so 0. A failure or a negative angle leaves the page unturned.
        if (r == 0 && a >= 0) p.orientation = -static_cast<int>((a / 128) % 360);
    }
}

// The pass's switches and margins (300-dpi pixels); the model's keys read on a first page.
CropPassArgs CropPassCall::passArgs(const std::string& model) const {
    const NIINIMAGE& in = ni_.InImage;
    const NIOUTIMAGE& o = ni_.OutImage;
    CropPassArgs p{};
    // Both numbers come out of the Model text: one from its start, the other from its fifth
    // character on.
    p.wPID = Hex4(ni_.Model);
    p.wVID = Hex4(ni_.Model + 4);
    p.rear = side_;
    p.imageNum = gImageNum;
    // In duplex scans images 1 and 2 are the two sides of the first sheet, so both count as first.
    p.first = in.ScanType == 2 ? gImageNum <= 2 : gImageNum <= 1;
    // A pass is also a first one when none has run yet or the initialize status is 0, so that the
    // keys get read even if scanning starts at a later page.
    if (!gPassRan || GetInitializeStatus() == 0) p.first = 1;
    // Rotate 6 detects the turn as 2 does but leaves the skew alone; 0 does neither.
    p.deskew = o.Rotate >= 1 && o.Rotate <= 5;
    orientation(p);
    // Must come before the edge switches, margins and engine settings below, which are all derived
    // from gKeys. Later pages reuse the keys read here.
    if (p.first) gKeys.Read(model.c_str());
    const EdgeSwitches edge = EdgeSwitchesOf(o.EdgeCleanup, gKeys);
    p.padColor = edge.padColor;
    p.erode = edge.erode;
    p.docType = edge.docType;
    int64_t extra[4], fills[4];
    CropMargins(ni_, gKeys, extra, fills);
    // CropMargins returns top, bottom, left, right; the fills use the same order.
    p.extraT = extra[0], p.extraB = extra[1], p.extraL = extra[2], p.extraR = extra[3];
    p.fillT = fills[0], p.fillB = fills[1], p.fillL = fills[2], p.fillR = fills[3];
    // With the reset key on, the settings are applied again on each pass instead of on a first
    // page only.
    if (p.first || gKeys.reset) ApplyEngineSettings(gKeys);
    p.doCrop = o.AutoCrop & 1;
    // The rear follows the front's crop only in duplex scans with bit 0x40 clear, the same bit
    // that governs the card size in edge cleanup.
    p.cropReferFront = in.ScanType == 2 && (o.AutoCrop & 0x40) == 0;
    // Bit 2 of AutoCrop counts only while no rotation or deskew is asked for.
    p.cropWithin = (o.AutoCrop & 2) && o.Rotate == 0;
    return p;
}

// The engine's step arguments of the pass; its results land in the call's fields.
CDCContStepArgs CropPassCall::stepArgs(const CropPassArgs& p) {
    const NIINIMAGE& in = ni_.InImage;
    const NIOUTIMAGE& o = ni_.OutImage;
    const int side = side_;
    uint8_t fill[3] = {o.Color.BackgroundColorR, o.Color.BackgroundColorG, o.Color.BackgroundColorB};
    // A gray page repeats its one background value over the three fill channels.
    if (in.BitsPerPixel == 8) fill[0] = fill[1] = fill[2] = o.Gray.BackgroundColor;
    // The reset key makes the engine start afresh on every page, while p.first, and with it the
    // stored last pass, keeps the real answer.
    const int firstDoc = gKeys.reset ? 1 : p.first;
    // Background colours from 24 up switch the background colour off and are passed as 0.
    const int enableBg = in.BackgroundColor < 24;
    const int bgColour = enableBg ? in.BackgroundColor : 0;
    const int* sh = gKeys.shadow[side];
    CDCContStepArgs step{};
    step.wVID = p.wVID;
    step.wPID = p.wPID;
    // Points into the caller's page at the region's first pixel, so the page must stay valid while
    // the engine runs.
    step.pSrc = RegionStart(pSrc_, in);
    step.nIsRearSide = side;
    step.nDoInternalSettings = 1;
    step.nAdaptiveMode = gKeys.adaptive;
    step.nIsFirstDoc = firstDoc;
    step.nDoCropping = p.doCrop;
    step.nDoCropReferFront = p.cropReferFront;
    step.nDoCropWithinImage = p.cropWithin;
    step.nDisableCropWithCornersT = gKeys.cornersT[side];
    step.nDisableCropWithCornersB = gKeys.cornersB[side];
    step.nDoDeskewing = p.deskew;
    step.nDoDeskewReferFront = 0;
    step.nDoKeepShadow = gKeys.keepShadow;
    step.nDoSwitchBackground = gKeys.switchBg;
    step.nDoSetPaddedColor = p.padColor;
    step.nDoFillBadPixels = gKeys.fillBad;
    step.nDoErodeDarkBorder = p.erode;
    step.nDetectDocType = p.docType;
    step.nIsPageMode = gKeys.pageMode;
    step.nEnableBGColor = enableBg;
    step.nBGColor = bgColour;
    step.nDoUseBackgroundLum = gKeys.useLum;
    step.nDoUseBackgroundChr = gKeys.useChr;
    step.lSrcBitsPerPixel = in.BitsPerPixel;
    step.lSrcChannelSeq = ChannelOrder(in.ScanMode);
    step.lSrcWidth = in.Pixel;
    step.lSrcHeight = in.Line;
    step.lSrcBytesPerLine = static_cast<int64_t>(RegionStride(in));
    step.lXResolution = in.XRes;
    step.lYResolution = in.YRes;
    step.lEOPGap = 0;
    step.lResolutionUnit = 300;
    step.lExtraCrop_Top = p.extraT;
    step.lExtraCrop_Bottom = p.extraB;
    step.lExtraCrop_Left = p.extraL;
    step.lExtraCrop_Right = p.extraR;
    // The shadow key lists top, left, right, bottom, unlike the margins, so the indexes run 0, 3,
    // 1, 2 here.
    step.lShadow_Top = sh[0];
    step.lShadow_Bottom = sh[3];
    step.lShadow_Left = sh[1];
    step.lShadow_Right = sh[2];
    step.lEdgeFill_Top = p.fillT;
    step.lEdgeFill_Bottom = p.fillB;
    step.lEdgeFill_Left = p.fillL;
    step.lEdgeFill_Right = p.fillR;
    step.lDetectSideRange = gKeys.sideRange[side];
    step.lOrientationAngle = p.orientation;
    step.byFillR = fill[0];
    step.byFillG = fill[1];
    step.byFillB = fill[2];
    // From here on the step holds addresses inside this object; it must be used before the object
    // goes away.
    step.plBadPixelsCount = &badPixels_;
    step.pfSkewedAngle = &angle_;
    step.plSrcRequestLines = &request_;
    step.plDstWidth = &outW_;
    step.plDstHeight = &outH_;
    step.plStatus = &status_;
    return step;
}

// The carrier-sheet path: the step with the sheet's merge switches; the front of a merge gives no image.
void CropPassCall::carrier(const CDCContStepArgs& step, const CropPassArgs& p) {
    const NIINIMAGE& in = ni_.InImage;
    const NIOUTIMAGE& o = ni_.OutImage;
    const bool duplex = in.ScanType == 2;
    const uint8_t m = o.Merge2Side;
    // Merge and vertical merge need both sides of a sheet, so their bits are ignored outside
    // duplex scans.
    const int merge = duplex ? m & 1 : 0;
    const int vertical = duplex ? (m >> 7) & 1 : 0;
    // Counts only for a vertical merge, where bit 0x20 forces it and otherwise bit 0x40 decides:
    // Merge2Side 0x81 gives 0, while 0xC1 and 0xA1 give 1.
    const int noFlip = !vertical ? 0 : (m & 0x20) ? 1 : (m >> 6) & 1;
    // Both 0x01 and 0x08 must be set. Only then does bit 0x10 choose the side inversion below:
    // 0x19 disables the recognition and inverts.
    const int noSides = duplex && (m & 0x09) == 0x09;
    const int rotateTo = duplex && (m & 0x20) ? p.orientation : 0;
    M2SCarrierStepArgs carrier{};
    // A copy, but its result pointers still lead to this object's fields, so answer() works the
    // same on either path.
    carrier.Step = step;
    carrier.nIsDuplex = duplex;
    carrier.nIsA5Sheet = CarrierSwitchesOf(o.AutoCrop).a5;
    carrier.nIsMergeMode = merge;
    carrier.nIsVerticalMerge = vertical;
    carrier.nDisableSideRecognize = noSides;
    carrier.nDoSideInvert = noSides ? (m >> 4) & 1 : 0;
    // Bit 0x80 of the block overrides the model's key.
    carrier.nIsNotTopAlignedDoc = (o.AutoCrop & 0x80) ? 1 : gKeys.csNotTopAligned;
    // The turn is given to the side being processed; the other side's angle is 0.
    carrier.nFrontRotateAngle = side_ == 0 ? rotateTo : 0;
    carrier.nRearRotateAngle = side_ == 1 ? rotateTo : 0;
    carrier.nFrontVerticalNoFlip = noFlip;
    result_ = m2sCarrierSheet(carrier);
    // The front waits for its rear. Status -1003 with a zero size tells the caller so, and
    // INT_DeskewCrop then skips the read step.
    if (result_ == 0 && merge && side_ == 0 && m2sIsCarrierSheet()) {
        status_ = -1003;
        outW_ = outH_ = 0;
    }
}

// The pass's angle, bad pixels, requested lines, output size and status to the caller.
void CropPassCall::answer(DeskewCropDocInfo* pDocInfo, long* plStatus, long* plSrcRequestLines) const {
    if (pDocInfo != nullptr) {
        // The caller's angle has the opposite sign to the engine's.
        pDocInfo->SkewAngle = -angle_;
        // A negative count is reported as 0 instead of wrapping to a large unsigned number.
        pDocInfo->BadPixelCount = static_cast<uint16_t>(std::max<int64_t>(0, badPixels_));
    }
    *plSrcRequestLines = static_cast<long>(request_);
    // Written on failures too, where the size is whatever the engine left, or 0 for a refused
    // page.
    ni_.OutImage.ImageWidth = static_cast<uint32_t>(outW_);
    ni_.OutImage.ImageHeight = static_cast<uint32_t>(outH_);
    MDBG(0x80000001, "", "",
         "[%s:%d] %s Out: pfSkewedAngle=%f, plSrcRequestLines=%d, OutImage.ImageWidth=%d, "
         "OutImage.ImageHeight=%d\n",
         LM_HERE, static_cast<double>(angle_), static_cast<int>(request_), static_cast<int>(outW_),
         static_cast<int>(outH_));
    if (plStatus != nullptr) *plStatus = static_cast<long>(status_);
}

long CropPassCall::run(DeskewCropDocInfo* pDocInfo, long* plStatus, long* plSrcRequestLines) {
    // Fills result_, status_ and side_; everything up to answer() is skipped for a refused page.
    check();
    if (result_ == 0) {
        const std::string model = ModelText(ni_);
        // The saved sheet type is handed to the carrier module once and not again while the flag
        // stays set. If the setting can't be read, the initial 0 is what gets passed unless the
        // call changed it.
        if (!gKeys.carrierTypeKnown) {
            int32_t saved = 0;
            ReadPersistentSetting(model.c_str(), "M2SSHEETTYPE", &saved, nullptr, sizeof saved);
            m2sSetCarrierSheetType(1, saved);
            gKeys.carrierTypeKnown = true;
        }
        const CropPassArgs p = passArgs(model);
        // Stored before the engine runs, so IntLastCropPass also shows the switches of a pass that
        // failed.
        gLastPass = p;
        const CDCContStepArgs step = stepArgs(p);
        if (!CarrierSwitchesOf(ni_.OutImage.AutoCrop).carrier)
            result_ = cdcCropDeskewCont(step);
        else
            carrier(step, p);
    }
    // Reports before the reset below, so the caller gets the results and status of the failed
    // pass.
    answer(pDocInfo, plStatus, plSrcRequestLines);
    // Only a negative result throws the engines' state away; zero and positive results keep it for
    // the read step and the next page.
    if (result_ < 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Reset.\n", LM_HERE);
        cdcResetCDC();
        m2sResetM2S();
    }
    // Set after a refused pass as well, so the next page's number alone then decides whether it is
    // a first one, as long as the initialize status is not 0.
    gPassRan = true;
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: msg=%ld, status=%ld\n", LM_HERE, result_,
         static_cast<long>(status_));
    return result_;
}

}  // namespace

// The analysis half of the two steps. It delivers no image: pDes is only traced, and the caller
// learns the output size and how many more source lines are wanted. A null pSrc is refused later,
// in check().
long INT_DeskewCropCont(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus,
                        long* plSrcRequestLines) {
    // Lives until the return, so the counter, the keys and the engine calls are all used while it
    // is held.
    EngineHold hold;
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(0x80000001, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pDocInfo=%p, plSrcRequestLines=%p\n",
         LM_HERE, pSrc, static_cast<void*>(pDes), static_cast<void*>(pNi), static_cast<void*>(pDocInfo),
         static_cast<void*>(plSrcRequestLines));
    // plSrcRequestLines is required because answer() writes it without a test. This refusal comes
    // before the image counter moves.
    if (pNi == nullptr || plSrcRequestLines == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p, plSrcRequestLines=%p\n", LM_HERE,
             static_cast<void*>(pNi), static_cast<void*>(plSrcRequestLines));
        return Answer(plStatus, ERR_BADVALUE, -1013);
    }
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (pSrc != nullptr) DumpInput(pSrc, ni, PageDumpName("LMCDC_", in.CurPages, "_pSrc.tif").c_str());
    LogBlock(ni);
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d\n",
         LM_HERE, in.CurPages, in.BackgroundColor);
    // Restarts on page 0 or 1 and otherwise counts calls, not page numbers: pages 1, 2, 5 become
    // images 1, 2, 3. A page refused later in run() has still been counted.
    gImageNum = in.CurPages < 2 ? 1 : gImageNum + 1;
    MDBG(0x80000003, "", "", "[%s:%d] %s nImageNum=%d\n", LM_HERE, gImageNum);
    CropPassCall call(pSrc, ni);
    return call.run(pDocInfo, plStatus, plSrcRequestLines);
}

// The read half: delivers the image found by the analysis before it, so it must follow
// INT_DeskewCropCont for the same page. Past the null block check, failures are collected in
// result instead of returned, so that size, status and engine reset are handled in one place at
// the end.
long INT_GetDeskewCropContImage(void* pSrc, void** pDes, NIDATA* pNi, void* pSrcRequest, long* plStatus,
                                long lSrcRequestLines) {
    EngineHold hold;
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    MDBG(0x80000001, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pSrcRequest=%p, lSrcRequestLines=%d\n",
         LM_HERE, pSrc, static_cast<void*>(pDes), static_cast<void*>(pNi), pSrcRequest,
         static_cast<int>(lSrcRequestLines));
    if (pNi == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", LM_HERE, static_cast<void*>(pNi));
        return Answer(plStatus, ERR_BADVALUE, -1013);
    }
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    if (pSrcRequest != nullptr && lSrcRequestLines > 0) {
        // The extra lines are dumped through a copy of the block with their own height and no
        // region offset, which leaves the caller's block unchanged.
        NIDATA strip = ni;
        strip.InImage.Line = static_cast<uint32_t>(lSrcRequestLines);
        strip.InImage.x = strip.InImage.y = 0;
        DumpInput(pSrcRequest, strip, PageDumpName("LMCDC_", in.CurPages, "_pSrcRequest.tif").c_str());
    }
    LogBlock(ni);
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", LM_HERE, in.CurPages);
    long result = 0;
    int64_t status = 0;
    int64_t width = 0, height = 0, docType = 0;
    if (pSrc == nullptr || pDes == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", LM_HERE, pSrc,
             static_cast<void*>(pDes));
        result = -4007;
        status = -1018;
    } else if ((in.ScanMode & 0x7F) <= 1) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", LM_HERE,
             in.ScanMode);
        result = -4003;
        status = -1006;
    }
    // Must come before OutputForm, which takes depth and order from OutMode.
    DefaultOutMode(ni);
    long bits = 0, order = 0;
    OutputForm(ni, &bits, &order);
    // The side comes from the page number here, not from the counter the analysis pass uses.
    const int side = SideOf(ni, in.CurPages);
    if (result == 0 && side < 0) {
        result = -4002;
        status = -1007;
    }
    if (result == 0) {
        const auto* src = RegionStart(pSrc, in);
        const int64_t bpl = static_cast<int64_t>(RegionStride(in));
        auto** dst = reinterpret_cast<uint8_t**>(pDes);
        const auto* req = static_cast<const uint8_t*>(pSrcRequest);
        // A negative line count is taken as no extra lines.
        const int64_t reqLines = std::max<long>(0, lSrcRequestLines);
        const bool carrier = CarrierSwitchesOf(ni.OutImage.AutoCrop).carrier != 0;
        // All four must hold: the carrier switch, a duplex scan, the merge bit and a sheet
        // recognized as a carrier. If one fails, the page is read like any other.
        const bool merge = carrier && in.ScanType == 2 && (ni.OutImage.Merge2Side & 1) && m2sIsCarrierSheet();
        if (merge && side == 0) {
            // The front of a merged sheet has no image yet: the result stays 0, the size 0 x 0 and
            // *pDes untouched.
            status = -1003;
        } else if (merge) {
            // Takes no source page; the merged image comes from what the carrier module holds.
            result = m2sCSReadMergedImage(dst, bits, order, &width, &height, &status);
        } else if (carrier) {
            result =
                m2sCSReadImage(src, req, dst, in.BitsPerPixel, ChannelOrder(in.ScanMode), order, in.Pixel,
                               in.Line, reqLines, bpl, in.XRes, in.YRes, &docType, &width, &height, &status);
        } else {
            result =
                cdcReadImage(src, req, dst, in.BitsPerPixel, ChannelOrder(in.ScanMode), order, in.Pixel,
                             in.Line, reqLines, bpl, in.XRes, in.YRes, &docType, &width, &height, &status);
        }
        // A document type of 1 or 2 replaces the status of a successful read; the merged path
        // leaves docType at 0 and keeps its own.
        if (result == 0 && docType == 1) status = -1038;
        if (result == 0 && docType == 2) status = -1039;
    }
    ni.OutImage.ImageWidth = static_cast<uint32_t>(width);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(height);
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", LM_HERE,
         static_cast<int>(width), static_cast<int>(height));
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: *pDes=%p\n", LM_HERE, pDes != nullptr ? *pDes : nullptr);
    // The dump needs a real image, which a merge front does not have even though its result is 0.
    if (result == 0 && pDes != nullptr && *pDes != nullptr && width > 0 && height > 0) {
        NIDATA out = ni;
        out.InImage.Pixel = static_cast<uint32_t>(width);
        out.InImage.Line = static_cast<uint32_t>(height);
        out.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
        out.InImage.SamplePerPixel = static_cast<uint8_t>(bits / 8);
        out.InImage.BytesPerLine = static_cast<uint32_t>(width * bits / 8);
        out.InImage.x = out.InImage.y = 0;
        DumpInput(*pDes, out, PageDumpName("LMCDC_", in.CurPages, "_pDes.tif").c_str());
    }
    if (plStatus != nullptr) *plStatus = static_cast<long>(status);
    // A failed read drops the analysis as well, so the page has to be analysed again before
    // another read.
    if (result < 0) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Reset.\n", LM_HERE);
        cdcResetCDC();
        m2sResetM2S();
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s Out: msg=%ld, status=%ld\n", LM_HERE, result,
         static_cast<long>(status));
    return result;
}

// Turns a small cropped document upright after the crop, in its own block. Anything unsuitable is
// left as it is, without an error.
void IntOrientSmallDocument(void** pDes, NIDATA& ni) {
    const NIOUTIMAGE& o = ni.OutImage;
    const uint32_t w = o.ImageWidth, h = o.ImageHeight;
    // AO mode 6 is what this function itself asks for below, so a block that already has it is
    // left alone.
    if ((o.Rotate != 2 && o.Rotate != 6) || o.AO.AOMode == 6 || w == 0 || h == 0 || *pDes == nullptr) return;
    const double xr = ni.InImage.XRes, yr = ni.InImage.YRes;
    // Without a resolution the size in inches is unknown; the test is skipped rather than dividing
    // by zero, and the turn goes ahead.
    if (xr > 0 && yr > 0) {
        const double across = w / xr, down = h / yr;
        const double longSide = w >= h ? across : down, shortSide = w >= h ? down : across;
        // Sizes are in inches and the limits are inclusive. At 300 dpi 1050 x 600 pixels is 3.5 x
        // 2 and goes on, 1300 x 600 is 4.33 long and stops.
        if (longSide > 4 || shortSide > 3) return;
    }
    // The depth of the block the crop delivered: an 8-bit page stays 8 bits whatever OutMode says, and
    // OutMode 0 or 2 keeps a colour page's depth. The turn handles 8 and 24 bits only.
    long bits = 0, order = 0;
    OutputForm(ni, &bits, &order);
    if (bits != 8 && bits != 24) return;
    // Works on a copy so that the changed modes and switches don't reach the caller's block; only
    // the size is taken back.
    NIDATA one = ni;
    NIINIMAGE& in = one.InImage;
    in.ScanMode = bits == 24 ? LM_MODE_RGB : LM_MODE_GRAY;
    in.BitsPerPixel = static_cast<uint8_t>(bits);
    in.SamplePerPixel = in.BitsPerPixel / 8;
    // The block now holds the cropped image alone, so the region is the whole of it.
    in.x = in.y = 0;
    in.Pixel = w;
    in.Line = h;
    in.BytesPerLine = (w * in.BitsPerPixel + 7) / 8;
    // Clears the other page operations, so the already cropped image is only turned.
    one.OutImage.Merge2Side = one.OutImage.AutoCrop = one.OutImage.EdgeCleanup = one.OutImage.InternalUse = 0;
    one.OutImage.Rotate = 2;
    one.OutImage.AO.AOMode = 6;
    long status = 0;
    // Source and destination are the same block. When the turn fails, the crop's size stays and
    // the local status is dropped, so a good crop is not reported as a failure.
    if (AutoOrientation(*pDes, pDes, &one, nullptr, &status) == 0) {
        ni.OutImage.ImageWidth = one.OutImage.ImageWidth;
        ni.OutImage.ImageHeight = one.OutImage.ImageHeight;
    }
}

// Crops a page that is in memory as a whole. A ScanType other than 0 runs the analysis and read
// steps back to back; ScanType 0 goes to the multi-crop module.
long INT_DeskewCrop(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo, long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s DeskewCrop In\n", LM_HERE);
    if (pSrc == nullptr) return Answer(plStatus, -4007, -1018);
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, -1013);
    NIDATA& ni = *pNi;
    if ((ni.InImage.ScanMode & 0x7F) <= 1) return Answer(plStatus, -4003, -1006);
    long status = 0;
    long result = 0;
    if (ni.InImage.ScanType != 0) {
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(0);
        // The engine's wish for more lines is ignored, since the caller has given the whole page;
        // the read step gets no extra lines.
        long request = 0;
        result = INT_DeskewCropCont(pSrc, pDes, pNi, pDocInfo, &status, &request);
        // Saved because the read step overwrites status, and the last test below needs the
        // analysis's answer.
        const long analysis = status;
        // Status -1003 marks the front of a merged sheet, which has no image to read until its
        // rear arrives.
        if (result >= 0 && status != -1003) {
            // Both modes are set again for the read step, as they were before the analysis.
            cdcSetPageMode(1);
            cdcSetSwitchBgMode(0);
            result = INT_GetDeskewCropContImage(pSrc, pDes, pNi, nullptr, &status, 0);
            if (result == 0 && status != -1003 && pDes != nullptr) IntOrientSmallDocument(pDes, ni);
            // The whole page of an analysis that found no document is no crop: the caller hears so.
            if (result == 0 && status == 0 && analysis == SS_NOTHINGDONE) status = SS_NOTHINGDONE;
        }
        if (plStatus != nullptr) *plStatus = status;
        if (pDocInfo != nullptr)
            MDBG(0x80000001, "", "", "[%s:%d] %s Out: SkewedAngle=%f\n", LM_HERE,
                 static_cast<double>(pDocInfo->SkewAngle));
        MDBG(0x80000001, "", "", "[%s:%d] %s Out: msg=%ld, status=%ld\n", LM_HERE, result, status);
        return result;
    }
    // This path takes 8 and 24 bits only; the two-step path above has no such test here.
    if (ni.InImage.BitsPerPixel != 8 && ni.InImage.BitsPerPixel != 24) {
        MDBG(0x80000001, "", "", "[%s:%d] %s DeskewCrop out(BITSUNSUPPORTED)\n", LM_HERE);
        return Answer(plStatus, -4003, -1008);
    }
    if (ni.InImage.BackgroundColor & 0x80) {
        MDBG(0x80000001, "", "", "[%s:%d] %s not support\n", LM_HERE);
        return Answer(plStatus, -4002, -1007);
    }
    return MCDDeskewCropRoad(pSrc, pDes, ni, pDocInfo, plStatus);
}

// Copies the page if needed and paints the four margins over it with the background colour. pNi
// must be valid and BytesPerLine must be the real distance between rows, because every offset is
// computed from it.
long EdgeCleanupFixMode(const uint8_t* src, uint8_t* dst, NIDATA* pNi, long* plStatus) {
    if (dst == nullptr) return Answer(plStatus, -4001, -1013);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    const NIEDGE& e = ni.OutImage.Edge;
    // W is in bytes, H in rows. The top margin is limited first and the bottom gets what remains:
    // with 100 rows, Top 80 and Bottom 50 become 80 and 20.
    const int64_t W = in.BytesPerLine, H = in.Line;
    // Margins reach no further than the page.
    const int64_t T = std::min<int64_t>(e.Top, H), B = std::min<int64_t>(e.Bottom, H - T);
    // Works in place when both pointers are equal. Otherwise the blocks must not overlap, and dst
    // needs room for W * H bytes.
    if (dst != src) std::memcpy(dst, src, static_cast<size_t>(W * H));
    ni.OutImage.ImageHeight = static_cast<uint32_t>(H);
    ni.OutImage.ImageWidth = in.Pixel;
    const int bits = in.BitsPerPixel;
    if (bits == 1) {
        ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(W);
        const uint8_t fill = ni.OutImage.BW.BackgroundColor;
        // Counted over the whole row with its padding bits, so the right margin is measured from
        // the end of the stride.
        const int64_t rowBits = W * 8;
        const int64_t L = std::min<int64_t>(e.Left, rowBits), R = std::min<int64_t>(e.Right, rowBits - L);
        for (int64_t y = 0; y < H; ++y) {
            uint8_t* row = dst + y * W;
            if (y < T || y >= H - B) {
                std::memset(row, fill, static_cast<size_t>(W));
                continue;
            }
            // Whole bytes are filled first, then the bits left over. With L = 13 one byte is
            // filled and 5 bits remain, and the mask 0xFF << 3 is cut to 0xF8, the five leftmost
            // pixels.
            std::memset(row, fill, static_cast<size_t>(L / 8));
            if (L % 8 != 0) {
                const uint8_t bitsL = static_cast<uint8_t>(0xFF << (8 - L % 8));
                // Part bytes know two fills: 255 sets the masked bits, any other value clears
                // them. The pixels outside the mask are kept.
                row[L / 8] = fill == 255 ? row[L / 8] | bitsL : row[L / 8] & ~bitsL;
            }
            std::memset(row + W - R / 8, fill, static_cast<size_t>(R / 8));
            if (R % 8 != 0) {
                const uint8_t bitsR = static_cast<uint8_t>((1 << (R % 8)) - 1);
                // The mirror case from the row's end: W = 10 and R = 13 fill byte 9 and the low
                // five bits (0x1F) of byte 8.
                uint8_t& b = row[W - R / 8 - 1];
                b = fill == 255 ? b | bitsR : b & ~bitsR;
            }
        }
        return Answer(plStatus, 0, 0);
    }
    const int bpp = bits == 24 ? 3 : 1;
    const uint8_t colour[3] = {
        bits == 24 ? ni.OutImage.Color.BackgroundColorR : ni.OutImage.Gray.BackgroundColor,
        ni.OutImage.Color.BackgroundColorG, ni.OutImage.Color.BackgroundColorB};
    // Here the margins count pixels. As with top and bottom, left is served first: 100 pixels a
    // row with Left 70 and Right 50 give 70 and 30.
    const int64_t L = std::min<int64_t>(e.Left, W / bpp), R = std::min<int64_t>(e.Right, W / bpp - L);
    auto paint = [&](uint8_t* p, int64_t pixels) {
        for (int64_t i = 0; i < pixels; ++i)
            for (int c = 0; c < bpp; ++c) p[i * bpp + c] = colour[c];
    };
    for (int64_t y = 0; y < H; ++y) {
        uint8_t* row = dst + y * W;
        // Rows in the top or bottom margin are painted across and need no side margins.
        if (y < T || y >= H - B) {
            paint(row, W / bpp);
            continue;
        }
        paint(row, L);
        paint(row + W - R * bpp, R);
    }
    return Answer(plStatus, 0, 0);
}

// Runs the asked steps in a fixed order: card cut, then automatic or fixed margins. Each later
// step reads cur, which a successful card cut has moved on to its own output.
long INT_EdgeCleanup(void* pSrc, void** pDes, NIDATA* pNi, void*, long* plStatus) {
    MDBG(0x80000001, "", "", "[%s:%d] %s In\n", LM_HERE);
    // Without a status pointer the refusal can only be returned.
    if (plStatus == nullptr) return ERR_BADVALUE;
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    NIDATA& ni = *pNi;
    const NIINIMAGE& in = ni.InImage;
    // Set before the remaining checks, so a refused page reports its input size; the steps
    // overwrite it when they change the image.
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
    if (pSrc == nullptr || pDes == nullptr) return Answer(plStatus, -4007, -1018);
    DumpInput(pSrc, ni, PageDumpName("LMEC_", in.CurPages, "_pSrc.tif").c_str());
    *plStatus = 0;
    long result = 0;
    // Taken once, so all tests below judge the same set of bits.
    const uint8_t bitsOn = ni.OutImage.EdgeCleanup;
    if ((in.ScanMode & 0x80) || (ni.OutImage.OutMode & 0x80)) {
        MDBG(0x80000001, "", "",
             "[%s:%d] %s Not support mode!!pNi->InImage.ScanMode=%d, pNi->OutImage.OutMode=%d\n", LM_HERE,
             in.ScanMode, ni.OutImage.OutMode);
        // The refusals from here on set result and go on to the common end, where the first-call
        // flag is set.
        result = Answer(plStatus, -4003, -1014);
    } else if (in.BitsPerPixel == 1 && bitsOn != EDGE_FIXMODE) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Not support mode!!pNi->InImage.BitsPerPixel=%d\n", LM_HERE,
             in.BitsPerPixel);
        // One-bit pages are accepted only when the fixed mode is the sole bit set; combined with
        // any other they are refused.
        result = Answer(plStatus, -4003, -1006);
    } else if ((in.ScanMode & 0x7F) == 1 && bitsOn != EDGE_FIXMODE) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Not support mode!!pNi->InImage.ScanMode=%d\n", LM_HERE,
             in.ScanMode);
        result = Answer(plStatus, -4003, -1006);
    } else {
        if (!gEdgeFirstCallDone) {
            int v = 0, length = 4;
            const std::string model = ModelText(ni);
            // If the key can't be read, gEdgeAdaptive keeps its initial 1.
            if (ReadScannerSettings(kIniFileName, model.c_str(), "DocumentAnalysisAdaptiveMode", &v, &length,
                                    'i') == 0)
                gEdgeAdaptive = v != 0;
        }
        // The fixed mode wins over the automatic one, so at most one of the two margin steps runs.
        const bool automatic = (bitsOn & EDGE_AUTOMODE) && !(bitsOn & EDGE_FIXMODE);
        if (bitsOn & EDGE_AUTOMODE && bitsOn & EDGE_FIXMODE)
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. "
                 "Disable "
                 "EDGE_AUTOMODE.\n",
                 LM_HERE);
        EdgeImage cur{pSrc, ni};
        // A card cut into a block made here: a later step's failure hands nothing out.
        const bool cardBlock = (bitsOn & EDGE_TAIWANIDCARD) && *pDes == nullptr;
        if (bitsOn & EDGE_TAIWANIDCARD) result = EdgeCleanupIDCard(cur, pDes, ni, plStatus);
        // A reference into cur, so after a card cut it shows the cut image's size and depth, not
        // the page's.
        const NIINIMAGE& ci = cur.ni.InImage;
        if (result == 0 && automatic) {
            long bits = 0, order = 0;
            // Reads cur.ni, so the form follows the card image if there was one. Only the channel
            // order is used here.
            OutputForm(cur.ni, &bits, &order);
            result = EdgeCleanupAutoMode(cur.pixels, pDes, cur.ni, gEdgeAdaptive, ChannelOrder(ci.ScanMode),
                                         order, plStatus);
        }
        if (result == 0 && (bitsOn & EDGE_FIXMODE)) {
            if (ci.BitsPerPixel != 1 && ci.BitsPerPixel != 8 && ci.BitsPerPixel != 24) {
                result = Answer(plStatus, -4003, -1008);
            } else {
                MDBG(0x80000001, "", "", "[%s:%d] %s EDGE_FIXMODE mode:\n", LM_HERE);
                NIDATA copy = cur.ni;
                copy.InImage.SamplePerPixel = static_cast<uint8_t>((ci.BitsPerPixel + 7) / 8);
                // EdgeCleanupFixMode takes BytesPerLine as its row distance, so the copy gets the
                // region's stride.
                copy.InImage.BytesPerLine = static_cast<uint32_t>(RegionStride(ci));
                copy.InImage.ScanMode = static_cast<uint8_t>(ni.OutImage.OutMode & 0x7F);
                result = EdgeCleanupFixMode(RegionStart(cur.pixels, ci), static_cast<uint8_t*>(*pDes), &copy,
                                            plStatus);
                // The size and row length were written to the copy and have to be carried over to
                // the caller's block.
                ni.OutImage.ImageWidth = copy.OutImage.ImageWidth;
                ni.OutImage.ImageHeight = copy.OutImage.ImageHeight;
                ni.OutImage.BW.BytesPerLine = copy.OutImage.BW.BytesPerLine;
            }
        }
        if (result != 0 && cardBlock && *pDes != nullptr) {
            // Only a block that was absent on entry is released; one supplied by the caller stays
            // its own. The pointer is cleared so that the caller can't use or free the released
            // memory.
            FreeMemory(*pDes);
            *pDes = nullptr;
        }
    }
    // Reached by unsupported pages too, but not by calls refused earlier for a null pointer.
    gEdgeFirstCallDone = true;
    MDBG(0x80000001, "", "", "[%s:%d] %s Out=%ld\n", LM_HERE, result);
    return result;
}
