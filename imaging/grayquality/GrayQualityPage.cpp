// The gray output of a page by OutImage.Gray.Mode: 0 the document rendering, 1 the photo rendering (a
// colour page with colour filter 4 through the colour drop-out step), other modes the plain conversion.
// Results and statuses are the library's codes; the input and output are dumped as gray_in and gray_out.
#include <cstdint>

#include "core/Convert.h"
#include "core/StatusAnswer.h"
#include "core/debug.h"
#include "core/dump.h"
#include "grayquality/GrayQuality.h"

namespace {

// Checks the arguments, then sends the page to one of the step functions in GrayQualitySteps or to
// Color2Gray. The photo path needs gray input, so for a colour page it converts into the output
// buffer, lets InImage describe that gray image while the step runs, and puts the fields back
// afterwards. Document and photo results meet at the end for the output dump, while the colour
// drop-out and plain conversion return directly.
constexpr uint32_t kLevelGray = 1;
constexpr uint32_t kLevelGrayDetail = 2;
constexpr uint32_t kLevelDump = 1;

using lumetra::Answer;
using lumetra::Missing;

}  // namespace

long GrayQualityPage(void* pSrc, void** pDes, NIDATA* pNi, long* plStatus, const GrayQualitySteps& steps) {
    MDBG(kLevelGray, "", "", "[%s:%d] %s in \n", LM_HERE);
    // This dump runs ahead of the argument checks, so it has to test both pointers itself.
    if (pSrc != nullptr && pNi != nullptr) {
        const NIINIMAGE& in = pNi->InImage;
        MDBG_IMG(kLevelDump, pSrc, in.Pixel, in.Line, in.BytesPerLine, in.ScanMode, in.XRes, in.YRes,
                 "gray_in.tif");
    }
    // The order of the checks decides the answer: a bad buffer is reported before a missing pNi,
    // and that before a bad scan mode.
    if (pSrc == nullptr || pDes == nullptr || *pDes == nullptr) {
        return Answer(plStatus, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    }
    if (pNi == nullptr) return Answer(plStatus, ERR_BADVALUE, SS_BADARGUMENT);
    NIDATA& ni = *pNi;
    NIINIMAGE& in = ni.InImage;
    // The top bit is masked off first, so 0x81 is refused just like 1.
    if ((in.ScanMode & 0x7F) <= 1) return Answer(plStatus, ERR_BADVALUE, SS_BADMODE);
    if (plStatus != nullptr) *plStatus = 0;
    if (in.BitsPerPixel != 8 && in.BitsPerPixel != 24)
        return Answer(plStatus, ERR_BADVALUE, SS_BITSUNSUPPORTED);
    const auto* src = static_cast<const uint8_t*>(pSrc);
    auto* dst = static_cast<uint8_t*>(*pDes);
    long result = 0;
    if (ni.OutImage.Gray.Mode == 0) {
        MDBG(kLevelGray, "", "", "[%s:%d] Document Mode\n", __FILE_NAME__, __LINE__);
        if (steps.GrayDocument == nullptr) return Missing(plStatus);
        result = steps.GrayDocument(src, dst, pNi, 100, 100, 100, 100);
    } else if (ni.OutImage.Gray.Mode == 1) {
        MDBG(kLevelGray, "", "", "[%s:%d] Photo Mode\n", __FILE_NAME__, __LINE__);
        if (in.BitsPerPixel == 24 && ni.OutImage.Gray.ColorFilter == 4) {
            // Colour drop-out applies the photo step itself and reports the output size.
            if (steps.DoAdvColorDrop == nullptr) return Missing(plStatus);
            return steps.DoAdvColorDrop(src, dst, pNi, plStatus);
        }
        // These four fields are saved because the colour branch overwrites them in the caller's
        // own structure.
        const uint8_t bits = in.BitsPerPixel;
        const uint8_t samples = in.SamplePerPixel;
        const uint32_t stride = in.BytesPerLine;
        const uint8_t mode = in.ScanMode;
        const uint8_t* gray = src;
        if (bits == 24) {
            // The conversion comes first, while InImage still describes the colour page. The photo
            // step then works in place on dst.
            Color2Gray(dst, src, pNi);
            in.ScanMode = LM_MODE_GRAY;
            in.BitsPerPixel = 8;
            in.SamplePerPixel = 1;
            in.BytesPerLine = in.Pixel;
            gray = dst;
        }
        MDBG(kLevelGrayDetail, "", "", "[%s:%d] pDest=%p,pSrc=%p,width=%d,height=%d\n", __FILE_NAME__,
             __LINE__, static_cast<void*>(dst), static_cast<const void*>(gray), static_cast<int>(in.Pixel),
             static_cast<int>(in.Line));
        // A null step gives -1 rather than returning at once, so that the fields of InImage are
        // restored before Missing answers.
        const int photo = steps.PhotoGray == nullptr ? -1 : steps.PhotoGray(gray, dst, in.Pixel, in.Line);
        in.BitsPerPixel = bits;
        in.SamplePerPixel = samples;
        in.BytesPerLine = stride;
        // Unlike the other fields, the scan mode comes back without its top bit: 0x84 is left as
        // 0x04, for gray pages too.
        in.ScanMode = static_cast<uint8_t>(mode & 0x7F);
        // The output size is set before the result is examined, so a failed photo step still
        // reports it.
        ni.OutImage.ImageWidth = in.Pixel;
        ni.OutImage.ImageHeight = in.Line;
        if (steps.PhotoGray == nullptr) return Missing(plStatus);
        if (photo == 1) {
            MDBG(kLevelGray, "", "", "[%s:%d] %s out of memory(Fail)\n", LM_HERE);
            result = ERR_LOWMEMORY;
        } else if (photo != 0) {
            MDBG(kLevelGray, "", "", "[%s:%d] %s out(Fail)\n", LM_HERE);
            result = ERR_ILLEGALDATA;
        } else {
            MDBG(kLevelGray, "", "", "[%s:%d] %s out(Success)\n", LM_HERE);
        }
    } else {
        return Color2Gray(dst, src, pNi);
    }
    // The output holds one byte per pixel, so the image width also serves as the bytes per line.
    // The size comes from what the step or the photo branch stored in OutImage.
    MDBG_IMG(kLevelDump, *pDes, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.ImageWidth,
             LM_MODE_GRAY, ni.InImage.XRes, ni.InImage.YRes, "gray_out.tif");
    return result;
}
