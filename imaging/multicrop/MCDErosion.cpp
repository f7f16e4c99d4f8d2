// Erosion of the framed mark from the right by one pixel (levels 0 and 255; pixels of the two outermost
// rows and columns are copied).
#include "multicrop/MCDMorphology.h"
#include "multicrop/MCDStageLog.h"

long MCDErosion(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst) {
    const MCDStageLog log(__func__, "MCDEro", __FILE_NAME__);
    MCDApplyInner(pSrc, width, height, pDst, [](const unsigned char* src, uint64_t at, uint64_t, uint64_t) {
        return static_cast<unsigned char>(src[at] == 255 && src[at + 1] == 0 ? 0 : src[at]);
    });
    log.Out();
    return 0;
}
