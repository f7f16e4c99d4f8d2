// The multi-document crop behind the crop entry points: the argument block turned into the crop's page
// and fill, the result codes mapped to return and status codes, the held set with its lock, edge cleanup
// of each document, and the hand-out one document a call.
#include "entries/Interface_MultiCrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/Config.h"
#include "core/Memory.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "entries/InterfaceFrame.h"
#include "entries/Interface_INTCrop.h"
#include "multicrop/MultiCropDeskew.h"
#include "multicrop/MultiCropOutput.h"

using lumetra::Answer;

namespace {

// The one held set of the library; every road takes its lock for the whole call.
class HeldSet {
  public:
    // A local static is built on first use, and since C++11 the language makes that construction
    // safe between threads.
    static HeldSet& Instance() {
        static HeldSet held;
        return held;
    }
    // The caller must keep the returned lock in a named variable; a discarded one unlocks at once.
    // The mutex is not recursive, so a road that holds it must not call another road that takes
    // it.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock_); }
    // Gives access without locking, so Hold() has to come first and its lock has to outlive the
    // use of the reference.
    MultiCropOutput& Set() { return set_; }

  private:
    std::mutex lock_;
    MultiCropOutput set_;
};

// Distances in millimetres. The crop and detect roads use these defaults as they are, and only the
// background road replaces them from product settings.
struct Margins {
    double up = 2.0, down = 2.0, left = 2.0, right = 2.0, between = 12.7;
};

// Gathers the crop's input in one value. It copies no pixels and keeps pointers to the caller's
// image and block, so it must not outlive the call it is built for.
MultiCropPage PageOf(void* pSrc, NIDATA& ni, int option, const Margins& m, int idCard) {
    MultiCropPage p;
    p.pSrc = static_cast<const unsigned char*>(pSrc);
    p.xsize = ni.InImage.Pixel;
    p.ysize = ni.InImage.Line;
    p.mode = ni.InImage.ScanMode;
    p.resolution_X = ni.InImage.XRes;
    p.resolution_Y = ni.InImage.YRes;
    p.up_reduce_mm = m.up;
    p.down_reduce_mm = m.down;
    p.left_reduce_mm = m.left;
    p.right_reduce_mm = m.right;
    p.between_two_doc_dist_mm = m.between;
    // Selects what MultiCropDeskew does: the crop road takes it from OptionOf, the background road
    // passes 1 and the detect road 20.
    p.option = option;
    p.IsAutoCrop = ni.OutImage.AutoCrop;
    p.background_in = ni.InImage.BackgroundColor;
    p.nDebugLevel = static_cast<int>(nDebugLevel);
    p.AdjCrop_Top = ni.OutImage.AdjCrop.Top;
    p.AdjCrop_Bottom = ni.OutImage.AdjCrop.Bottom;
    p.AdjCrop_Left = ni.OutImage.AdjCrop.Left;
    p.AdjCrop_Right = ni.OutImage.AdjCrop.Right;
    p.pNi = &ni;
    p.IsIDCard = idCard;
    return p;
}

MCDFill FillOf(const NIDATA& ni) {
    MCDFill f;
    f.R = ni.OutImage.Color.BackgroundColorR;
    f.G = ni.OutImage.Color.BackgroundColorG;
    f.B = ni.OutImage.Color.BackgroundColorB;
    f.gray = ni.OutImage.Gray.BackgroundColor;
    return f;
}

// A failing crop's return and status codes; `what` names the entry point in the log line.
long Failed(int result, long* plStatus, const char* what) {
    // 2 is low memory and 3 is not supported; any other nonzero value becomes the general failure.
    // The crop road passes 1 itself when a successful run delivers no document.
    if (result == 2) {
        MDBG(0x80000001, "", "", "[%s:%d] %s %s out(Fail-Low Memory)\n", LM_HERE, what);
        return Answer(plStatus, -4001, -1012);
    }
    if (result == 3) {
        MDBG(0x80000001, "", "", "[%s:%d] %s %s out(not support)\n", LM_HERE, what);
        return Answer(plStatus, -4002, -1006);
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s %s out(unknow fail)\n", LM_HERE, what);
    return Answer(plStatus, -4000, -1015);
}

// The automatic, torn-edge or ID-card cleanup of each document in place; the sizes follow it.
void CleanDocuments(MultiCropOutput& set, const NIDATA& ni, const char* what) {
    const uint8_t e = ni.OutImage.EdgeCleanup;
    // The middle test needs both bits of 0x82: a value of 0x80 or 0x02 alone does not satisfy it.
    const bool asked = (e & EDGE_AUTOMODE) != 0 || (e & 0x82) == 0x82 || (e & EDGE_TAIWANIDCARD) != 0;
    if (!asked) return;
    for (int i = 0; i < set.OutNumber; ++i) {
        // An empty slot is skipped, not removed, so the remaining documents keep their index and
        // with it their angle.
        if (set.pOutImage == nullptr || set.pOutImage[i] == nullptr || set.pOutWidth[i] == 0 ||
            set.pOutHeight[i] == 0) {
            MDBG(2, "", "", "[%s:%d] %s EdgeCleanup() by pass because of the wrong arguments.\n", LM_HERE);
            continue;
        }
        // Each document gets a block of its own, because the page's size and stride do not fit a
        // cropped document. Fields not set below stay 0.
        NIDATA doc;
        std::memset(&doc, 0, sizeof doc);
        std::memcpy(doc.Model, ni.Model, sizeof doc.Model);
        NIINIMAGE& in = doc.InImage;
        in.ScanType = ni.InImage.ScanType;
        in.CurPages = ni.InImage.CurPages;
        in.ScanTypeMaxWidth = ni.InImage.ScanTypeMaxWidth;
        in.XRes = ni.InImage.XRes;
        in.YRes = ni.InImage.YRes;
        // The output mode wins when any of its low seven bits is set, otherwise the scan mode
        // counts. With OutMode 0 and ScanMode 4 the mode is 4, and the depth below becomes 24.
        const uint8_t mode =
            (ni.OutImage.OutMode & 0x7F) != 0 ? ni.OutImage.OutMode & 0x7F : ni.InImage.ScanMode & 0x7F;
        in.ScanMode = mode;
        in.BitsPerPixel = mode == 1                   ? 1
                          : mode == 2                 ? 8
                          : mode == 4                 ? 24
                          : (mode == 8 || mode == 16) ? 32
                                                      : ni.InImage.BitsPerPixel;
        // 1 / 8 is 0 in integers, so the lower bound gives a bilevel image one sample; 24 bits
        // give 3.
        in.SamplePerPixel = static_cast<uint8_t>(std::max(1, in.BitsPerPixel / 8));
        in.Pixel = static_cast<uint32_t>(set.pOutWidth[i]);
        in.Line = static_cast<uint32_t>(set.pOutHeight[i]);
        // Rows are packed to whole bytes without further padding: 100 pixels at 1 bit take 13
        // bytes, 101 pixels at 24 bits take 303.
        in.BytesPerLine = (in.Pixel * in.BitsPerPixel + 7) / 8;
        in.BackgroundColor = ni.InImage.BackgroundColor;
        NIOUTIMAGE& o = doc.OutImage;
        o.OutMode = ni.OutImage.OutMode & 0x7F;
        o.ImageWidth = in.Pixel;
        o.ImageHeight = in.Line;
        o.BW.BackgroundColor = ni.OutImage.BW.BackgroundColor;
        o.Gray.BackgroundColor = ni.OutImage.Gray.BackgroundColor;
        o.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorR;
        o.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorG;
        o.Color.BackgroundColorB = ni.OutImage.Color.BackgroundColorB;
        o.Edge = ni.OutImage.Edge;
        o.EdgeCleanup = e;
        // Compares against the whole constant, since it may share bits with other flags. Only this
        // document's copy is changed; the caller's EdgeCleanup stays as it was.
        if ((e & EDGE_TAIWANIDCARDBORDER) == EDGE_TAIWANIDCARDBORDER) {
            MDBG(0x80000001, "", "",
                 "[Interface]\tline:%d: Warning!! MCD don't support EDGE_TAIWANIDCARDBORDER mode. Change to "
                 "EDGE_TAIWANIDCARD.\n",
                 __LINE__);
            o.EdgeCleanup = static_cast<uint8_t>(e & ~0x08);
        }
        MDBG(2, "", "", "[%s:%d] %s Call EdgeCleanup().\n", LM_HERE);
        long status = 0;
        void* image = set.pOutImage[i];
        // Source and destination are the same variable, so the cleanup may put another block
        // there. The set takes over pointer and size only after success; on failure the entry
        // keeps its old values and the loop goes on.
        const long r = INT_EdgeCleanup(image, &image, &doc, nullptr, &status);
        if (r != 0) {
            MDBG(0x80000001, "", "", "[%s:%d] %s %s out - EdgeCleanup failed! Out=%d, Status=%d\n", LM_HERE,
                 what, int(r), int(status));
            continue;
        }
        set.pOutImage[i] = static_cast<unsigned char*>(image);
        set.pOutWidth[i] = doc.OutImage.ImageWidth;
        set.pOutHeight[i] = doc.OutImage.ImageHeight;
    }
}

// The document at the set's position into *pDes (a block there is freed); the set is freed after its
// last document. Returns the documents still waiting.
long HandOut(MultiCropOutput& set, void** pDes, NIDATA& ni, DeskewCropDocInfo* pDocInfo, int angleIndex) {
    // The caller must hold the lock and have checked that the position is below OutNumber.
    const int i = set.position;
    // A pointer left in *pDes is freed, so it must be null or a block from the library's own
    // allocator, never an uninitialised value.
    if (*pDes != nullptr) FreeMemory(*pDes);
    *pDes = set.pOutImage[i];
    // Ownership moves to the caller. The slot is cleared so that freeing the set cannot release
    // the block a second time.
    set.pOutImage[i] = nullptr;
    ni.OutImage.ImageWidth = static_cast<uint32_t>(set.pOutWidth[i]);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(set.pOutHeight[i]);
    if (pDocInfo != nullptr && set.pAngle != nullptr && angleIndex < set.angleCount)
        MCDGetOutputAngle(pDocInfo, angleIndex, set.pAngle);
    ++set.position;
    // Computed before the set is freed, since Free() ends the use of its fields. With three
    // documents the calls return 2, 1 and 0, and the last one frees the set.
    const long left = set.OutNumber - set.position;
    if (left <= 0) set.Free();
    return left;
}

// The rotation picks a column and AutoCrop the table. Rotate 2 gives 4 with cropping and 6
// without. A rotation above 5 has no column and falls back to 0.
int OptionOf(const NIOUTIMAGE& o) {
    static const int kCrop[6] = {2, 0, 4, 9, 13, 17}, kWhole[6] = {0, 3, 6, 11, 15, 19};
    if (o.Rotate > 5) return 0;
    return o.AutoCrop != 0 ? kCrop[o.Rotate] : kWhole[o.Rotate];
}

// Works on a copy of the block with the output's size and packed row length, so the caller's input
// description is not changed by the dump.
void DumpDocument(const void* image, const NIDATA& ni, const char* name) {
    NIDATA d = ni;
    d.InImage.Pixel = ni.OutImage.ImageWidth;
    d.InImage.Line = ni.OutImage.ImageHeight;
    d.InImage.BytesPerLine = (d.InImage.Pixel * ni.InImage.BitsPerPixel + 7) / 8;
    DumpInput(image, d, name);
}

}  // namespace

long MCDDeskewCropRoad(void* pSrc, void** pDes, NIDATA& ni, DeskewCropDocInfo* pDocInfo, long* plStatus) {
    if (pDes == nullptr) return Answer(plStatus, -4007, -1018);
    HeldSet& held = HeldSet::Instance();
    // Held to the end of the function, so no other thread can fetch or free documents while this
    // page's set is being filled.
    const auto hold = held.Hold();
    MultiCropOutput& set = held.Set();
    // Documents an earlier page left unfetched go now: the set is this page's.
    set.Free();
    const int result =
        MultiCropDeskew(PageOf(pSrc, ni, OptionOf(ni.OutImage), Margins{}, 0), FillOf(ni), &set);
    MDBG(0x80000001, "", "", "[Interface]\tline: %d: MCDResult=%d\n", __LINE__, result);
    if (result != 0) {
        // A failed run may have filled part of the set, so it is emptied before the lock is
        // released.
        set.Free();
        return Failed(result, plStatus, "DeskewCrop");
    }
    // All documents are cleaned before the first is handed out, because MCDNextDocument only
    // passes on what is stored.
    CleanDocuments(set, ni, "DeskewCrop");
    // A run that succeeds without finding a document is reported as the general failure.
    if (set.OutNumber <= 0 || set.pOutImage == nullptr) {
        set.Free();
        return Failed(1, plStatus, "DeskewCrop");
    }
    // The status tells the caller how many documents to fetch with MCDNextDocument: three found
    // gives 2.
    const long left = HandOut(set, pDes, ni, pDocInfo, 0);
    MDBG(0x80000001, "", "", "[%s:%d] %s DeskewCrop out(Success)\n", LM_HERE);
    DumpDocument(*pDes, ni, "DeskewCrop_FB_out.tif");
    return Answer(plStatus, 0, left);
}

long MCDNextDocument(void** pDes, NIDATA& ni, DeskewCropDocInfo* pDocInfo, long* plStatus) {
    HeldSet& held = HeldSet::Instance();
    const auto hold = held.Hold();
    MultiCropOutput& set = held.Set();
    // The first document left with the crop call, so a set of fewer than two has nothing more to
    // give. An exhausted set is refused in the same way.
    if (set.OutNumber < 2 || set.pOutImage == nullptr || set.position >= set.OutNumber) {
        set.Free();
        *pDes = nullptr;
        MDBG(0x80000001, "", "", "[%s:%d] %s Fail\n", LM_HERE);
        return Answer(plStatus, -4005, SS_NOIMAGE);
    }
    // Document and angle share one index, so the angle goes to the entry of pDocInfo that matches
    // the document.
    const int index = set.position;
    const long left = HandOut(set, pDes, ni, pDocInfo, index);
    MDBG(0x80000001, "", "", "[%s:%d] %s GetMultipleImage out(Success)\n", LM_HERE);
    DumpDocument(*pDes, ni, "GetMultipleImage_out.tif");
    return Answer(plStatus, 0, left);
}

long MCDSwitchBackgroundRoad(void* pSrc, void** pDes, NIDATA& ni, long* plStatus) {
    if (pDes == nullptr) return Answer(plStatus, -4007, -1018);
    Margins m;
    double* settings[5] = {&m.up, &m.down, &m.left, &m.right, &m.between};
    // Settings 35 to 39 belong to up, down, left, right and between, in the order of the array.
    // One that cannot be read leaves its default in place.
    for (long k = 0; k < 5; ++k) {
        double value = 0;
        if (GetProductSetting(nullptr, nullptr, 35 + k, &value) == 0) *settings[k] = value;
    }
    // A local set needs no lock and leaves documents still waiting from an earlier crop untouched.
    MultiCropOutput set;
    const int result = MultiCropDeskew(PageOf(pSrc, ni, 1, m, 0), FillOf(ni), &set);
    if (result != 0) {
        // On a general failure the size found is still reported to the caller; for codes 2 and 3
        // the block keeps its old values.
        if (result != 2 && result != 3 && set.pOutWidth != nullptr) {
            ni.OutImage.ImageWidth = static_cast<uint32_t>(set.pOutWidth[0]);
            ni.OutImage.ImageHeight = static_cast<uint32_t>(set.pOutHeight[0]);
        }
        set.Free();
        return Failed(result, plStatus, "SwitchBackground");
    }
    CleanDocuments(set, ni, "SwitchBackground");
    // Saved here because the answer is built after the set has been freed.
    const int found = set.angleCount;
    const long bpp = ni.InImage.ScanMode == 2 ? 1 : 3;
    const uint64_t w = set.pOutWidth[0], h = set.pOutHeight[0];
    void* out = AllocateMemory(*pDes, w * h * uint64_t(bpp), kAllocZeroFill);
    if (out == nullptr || set.pOutImage[0] == nullptr) {
        FreeMemory(out);
        set.Free();
        return Failed(2, plStatus, "SwitchBackground");
    }
    // The pixels are copied instead of handed over, so the set still owns all its blocks and can
    // be freed as a whole.
    std::memcpy(out, set.pOutImage[0], w * h * uint64_t(bpp));
    *pDes = out;
    ni.OutImage.ImageWidth = static_cast<uint32_t>(w);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(h);
    set.Free();
    MDBG(0x80000001, "", "", "[%s:%d] %s SwitchBackground out(Success)\n", LM_HERE);
    DumpDocument(out, ni, "SwitchBackground_FB_out.tif");
    // Reports the number found beyond the first and never goes negative: 0 and 1 both give 0, 3
    // gives 2.
    return Answer(plStatus, 0, std::max(found, 1) - 1);
}

long MCDDetectRoad(void* pSrc, NIDATA& ni, DetectAngleResult* records, long room, int idCard, long* count,
                   long* plStatus) {
    HeldSet& held = HeldSet::Instance();
    const auto hold = held.Hold();
    MultiCropOutput& set = held.Set();
    // Detection uses the shared set, so documents of an earlier crop that were not yet fetched are
    // lost here.
    set.Free();
    *count = 0;
    const int result = MultiCropDeskew(PageOf(pSrc, ni, 20, Margins{}, idCard), FillOf(ni), &set);
    if (result != 0) {
        set.Free();
        return Failed(result, plStatus, "DeskewCropOnlyDetectAngle");
    }
    long status = set.OutNumber;
    for (int i = 0; i < set.OutNumber; ++i) {
        // Too little room is not a failure of the call: with five documents and room for three,
        // three records are written, *count is 3, the status is -1023 and the result stays 0.
        if (i >= room) {
            status = -1023;
            break;
        }
        // A document without a measured angle is reported as 0 degrees.
        const float degrees = set.pAngle != nullptr && i < set.angleCount ? set.pAngle[i] : 0.0f;
        // The angle is stored in steps of 1/128 degree, cut toward zero: 1.5 degrees becomes 192
        // and -0.01 becomes -1.
        records[i] = DetectAngleResult{i,
                                       int64_t(set.pOutWidth[i]),
                                       int64_t(set.pOutHeight[i]),
                                       set.pInXpoint[i],
                                       set.pInYpoint[i],
                                       static_cast<int64_t>(std::trunc(degrees * 128.0))};
        ++*count;
    }
    // Only the records are wanted, so the images are freed at once and cannot be fetched
    // afterwards.
    set.Free();
    if (status >= 0) MDBG(0x80000001, "", "", "[%s:%d] %s DeskewCropOnlyDetectAngle out(Success)\n", LM_HERE);
    return Answer(plStatus, 0, status);
}

// Waits for the lock, so the set cannot be freed under a road that is still running. Documents not
// yet fetched are dropped.
void MCDReleaseHeld() {
    HeldSet& held = HeldSet::Instance();
    const auto hold = held.Hold();
    held.Set().Free();
}
