// The JPEG crop entry points of the JPEG-only edition: the crop layer's strip collection, joining and
// re-encoding with cropping, rotation and edge cleanup switched off for the duration of each call.
#include <cstring>

#include "LumetraEdition.h"
#include "core/ImageSize.h"
#include "core/debug.h"
#include "jpeg/JPGLMJpegCrop.h"

namespace {

#define LM_IF "Interface", __LINE__, __func__

constexpr uint8_t kJpegCompression = 2;

// Input calls made for each crop id since it was taken, per entry point.
long lFirstDocEx[kJpgMaxCropId + 1] = {};
// Separate from the counts above although both entry points draw their ids from the same pool, so
// an id's count is found only in the array of the entry point that counted it.
long lFirstDocContEx[kJpgMaxCropId + 1] = {};

// AutoCrop, Rotate and EdgeCleanup read 0 while the edition works on the block; restored on return.
class CropSwitchedOff {
  public:
    explicit CropSwitchedOff(NIDATA* ni) : ni_(ni) {
        if (ni_ == nullptr) return;
        autoCrop_ = ni_->OutImage.AutoCrop;
        rotate_ = ni_->OutImage.Rotate;
        edge_ = ni_->OutImage.EdgeCleanup;
        ni_->OutImage.AutoCrop = ni_->OutImage.Rotate = ni_->OutImage.EdgeCleanup = 0;
    }
    // Runs on each return taken once the switches are off, failures included, so the caller finds
    // the three fields as they were.
    ~CropSwitchedOff() {
        if (ni_ == nullptr) return;
        ni_->OutImage.AutoCrop = autoCrop_;
        ni_->OutImage.Rotate = rotate_;
        ni_->OutImage.EdgeCleanup = edge_;
    }
    CropSwitchedOff(const CropSwitchedOff&) = delete;
    CropSwitchedOff& operator=(const CropSwitchedOff&) = delete;

  private:
    NIDATA* ni_;
    uint8_t autoCrop_ = 0, rotate_ = 0, edge_ = 0;
};

long ColourSequence(uint8_t mode) {
    switch (mode) {
        case LM_MODE_RGBX:
            return LM_SEQ_RGBX;
        case LM_MODE_XRGB:
            return LM_SEQ_XRGB;
        default:
            return LM_SEQ_RGB;
    }
}

struct Request {
    void* pSrc;
    unsigned long ulSize;
    long lLines;
};

// One call of an entry point. Run's steps fill result_ and status_, and each exit goes through
// Finish, which stores the status and returns the result. A non-null request marks the Cont
// variant. The line and name passed in make the traces carry the entry point.
class EditionCropCall {
  public:
    EditionCropCall(NIDATA* ni, long* counts, const Request* request, long* plStatus, int line,
                    const char* fn)
        : ni_(ni), counts_(counts), request_(request), plStatus_(plStatus), line_(line), fn_(fn) {}

    long Run(void* pSrc, void** pDes, DeskewCropDocInfo* doc, unsigned long* pulSize,
             unsigned long ulJFIFSize, long* plHeight);

  private:
    long Finish() {
        if (plStatus_ != nullptr) *plStatus_ = status_;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", "Interface", line_, fn_,
             static_cast<int>(result_), static_cast<int>(status_));
        return result_;
    }
    void Release() {
        uint8_t& id = ni_->OutImage.InternalUse;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Function resets. LMJPGImageId=%d\n", "Interface", line_, fn_,
             id);
        // The count goes first, while id still names the slot it was taken for, since jpgLMReset
        // gets the address of the id. The id comes from the caller's block, so its range is
        // checked before it is used as an index.
        if (id <= kJpgMaxCropId) counts_[id] = 0;
        jpgLMReset(&id, 0);
    }
    long Fail() {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Error!! Out=%d, Status=%d\n", "Interface", line_, fn_,
             static_cast<int>(result_), static_cast<int>(status_));
        Release();
        return Finish();
    }

    NIDATA* ni_;
    long* counts_;
    const Request* request_;
    long* plStatus_;
    int line_;
    const char* fn_;
    long result_ = 0;
    long status_ = 0;
};

long EditionCropCall::Run(void* pSrc, void** pDes, DeskewCropDocInfo* doc, unsigned long* pulSize,
                          unsigned long ulJFIFSize, long* plHeight) {
    EditionJpegLock lock;
    if (ni_ == nullptr) {
        // No block: every crop id goes, as in the library.
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Reset all.\n", "Interface", line_, fn_);
        for (int id = 0; id <= kJpgMaxCropId; ++id) counts_[id] = 0;
        jpgLMReset(nullptr, 1);
        return Finish();
    }
    CropSwitchedOff off(ni_);
    NIINIMAGE& in = ni_->InImage;
    const bool cont = request_ != nullptr;
    // Rear side: scan type 3, or type 2 with an even page number, so page 4 gives 1 and page 3
    // gives 0.
    const long rear = in.ScanType == 3 || (in.ScanType == 2 && in.CurPages % 2 == 0) ? 1 : 0;
    const uint8_t depth = in.BitsPerPixel;
    const bool jpegIn = (in.ScanMode & LM_MODE_JPEG) != 0;
    const uint8_t mode = in.ScanMode & LM_MODE_MASK;
    bool jpegOut = false;
    uint8_t quality = 0;
    // JPEG output needs compression 2 in the record that fits the depth, Gray for 8 bits and Color
    // for 24 or 32. Other depths keep jpegOut false and quality 0 whatever the block says.
    if (depth == 8 && ni_->OutImage.Gray.Compression == kJpegCompression) {
        jpegOut = true;
        quality = ni_->OutImage.Gray.JPEGQuality;
    } else if ((depth == 24 || depth == 32) && ni_->OutImage.Color.Compression == kJpegCompression) {
        jpegOut = true;
        quality = ni_->OutImage.Color.JPEGQuality;
    }
    if (pulSize != nullptr) *pulSize = 0;
    if (plHeight != nullptr) *plHeight = 0;
    if (pSrc == nullptr && pDes == nullptr) {
        Release();
        return Finish();
    }
    uint8_t& id = ni_->OutImage.InternalUse;
    // The id lives in the block between calls, so the strips of a document must come with the same
    // block. An id that is not in use is replaced by a new one.
    if (!jpgCropIdBusy(id)) {
        id = 0;
        result_ = jpgLMAssignedImageId(&id, &status_);
        if (result_ != 0) return Fail();
    }
    const bool compact = (ni_->OutImage.OutMode & LM_OUTMODE_COMPACT) != 0;
    // The count rises only when there is input. A first input that comes with a destination is the
    // whole document: the count is 1, collection is skipped and the branch on counts_ further down
    // takes pSrc directly. For a document in two strips, (pSrc, null) counts 1 and is collected,
    // then (pSrc, pDes) counts 2, is collected too and goes on to the strip call.
    if (pSrc != nullptr && !(++counts_[id] == 1 && pDes != nullptr)) {
        const uint8_t* data = static_cast<const uint8_t*>(pSrc);
        const long bits = jpegIn && mode == LM_MODE_GRAY ? 8 : depth;
        long seq = bits == 8 ? 0 : (jpegIn ? 1 : ColourSequence(mode));
        // Raw data starts at the window's corner: y = 10 with 300 bytes a line skips 3000 bytes
        // before the column offset. JPEG data cannot be entered by rows and columns and is passed
        // from its start.
        if (!jpegIn) data += uint64_t{in.y} * in.BytesPerLine + RowBytes(in.x, depth);
        result_ =
            jpgLMSetInput(&id, rear, jpegIn ? 1 : 0, 0, compact ? 1 : 0, jpegOut ? 1 : 0, quality, data,
                          ulJFIFSize, bits, seq, static_cast<long>(in.Pixel), static_cast<long>(in.Line),
                          static_cast<long>(in.BytesPerLine), in.XRes, in.YRes, &status_);
        if (result_ != 0) return Fail();
    }
    if (pDes == nullptr) {
        status_ = 0;
        return Finish();
    }
    if (id >= 1 && id <= kJpgMaxCropId) {
        result_ = jpgLMFinishInput(&id, rear, jpegOut ? 1 : 0, quality, &status_);
        if (result_ != 0) return Fail();
    }
    void* reqSrc = cont ? request_->pSrc : nullptr;
    const unsigned long reqSize = cont ? request_->ulSize : 0;
    const long reqLines = cont ? request_->lLines : 0;
    // A count of 1 without pSrc is another case: one strip collected earlier and fetched now,
    // which goes to the strip call.
    if (counts_[id] == 1 && pSrc != nullptr) {
        const long direct = compact && jpegOut && jpegIn ? 1 : 0;
        result_ = jpgLMJpegCrop(cont ? 1 : 0, direct, pSrc, ulJFIFSize, reqSrc, reqSize, reqLines, pDes,
                                pulSize, ni_, doc, &status_);
        if (result_ != 0) return Fail();
        if (plHeight != nullptr) *plHeight = ni_->OutImage.ImageHeight;
        Release();
        return Finish();
    }
    result_ = jpgLMJpegCropStrip(cont ? 1 : 0, reqSrc, reqSize, reqLines, pDes, pulSize, plHeight, ni_, doc,
                                 &status_);
    if (result_ != 0) return Fail();
    // Status 0 ends the document. Any other status keeps the id and the count, so the next call
    // with this block goes on with the same document.
    if (status_ == 0) Release();
    return Finish();
}

}  // namespace

void EditionResetCrops() {
    // Both arrays are cleared along with the ids, as a count left above 0 would keep a new
    // document given in one call from the direct path.
    for (int id = 0; id <= kJpgMaxCropId; ++id) lFirstDocEx[id] = lFirstDocContEx[id] = 0;
    jpgLMReset(nullptr, 1);
}

extern "C" {

LUMETRA_EDITION_API long JpegCropEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                    unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                                    long* plDesStripHeight) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", LM_IF, pSrc,
         static_cast<void*>(pDes), static_cast<void*>(pNi));
    return EditionCropCall(pNi, lFirstDocEx, nullptr, plStatus, __LINE__, __func__)
        .Run(pSrc, pDes, pDocInfo, pulDesJFIFSize, ulJFIFSize, plDesStripHeight);
}

LUMETRA_EDITION_API long JpegCrop(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                  long* plStatus, unsigned long ulJFIFSize, long* plDesStripHeight) {
    return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulJFIFSize, plDesStripHeight);
}

LUMETRA_EDITION_API long JpegCropContEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                        unsigned long* pulDesJFIFSize, long* plStatus,
                                        unsigned long ulJFIFSize, void* pSrcRequest,
                                        unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                        long* plDesStripHeight) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: pSrc=%p, pSrcRequest=%p, pDes=%p, pNi=%p\n", LM_IF, pSrc,
         pSrcRequest, static_cast<void*>(pDes), static_cast<void*>(pNi));
    // Passed by address even when pSrcRequest is null, so this entry point always runs as the Cont
    // variant; the local outlives the call that reads it.
    const Request request{pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines};
    return EditionCropCall(pNi, lFirstDocContEx, &request, plStatus, __LINE__, __func__)
        .Run(pSrc, pDes, pDocInfo, pulDesJFIFSize, ulJFIFSize, plDesStripHeight);
}

LUMETRA_EDITION_API long JpegCropCont(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                                      long* plStatus, unsigned long ulJFIFSize, void* pSrcRequest,
                                      unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                      long* plDesStripHeight) {
    // Goes through JpegCropContEx, so both share lFirstDocContEx and the traces name
    // JpegCropContEx.
    return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulJFIFSize, pSrcRequest,
                          ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
}

}  // extern "C"
