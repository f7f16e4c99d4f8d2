// Dilation of the framed mark towards the left and the top by one pixel (levels 0 and 255; pixels of the
// two outermost rows and columns are copied).
#include "multicrop/MCDMorphology.h"
#include "multicrop/MCDStageLog.h"

namespace {

bool Inner(uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
    return x >= 2 && y >= 2 && x + 2 < width && y + 2 < height;
}

}  // namespace

long MCDDilation(const unsigned char* pSrc, uint64_t width, uint64_t height, unsigned char* pDst) {
    const MCDStageLog log(__func__, "MCDDil", __FILE_NAME__);
    MCDApplyInner(pSrc, width, height, pDst,
                  [&](const unsigned char* src, uint64_t at, uint64_t x, uint64_t y) {
                      const bool right = Inner(x + 1, y, width, height) && src[at + 1] == 255;
                      const bool lower = Inner(x, y + 1, width, height) && src[at + width] == 255;
                      return static_cast<unsigned char>(src[at] == 255 || right || lower ? 255 : 0);
                  });
    log.Out();
    return 0;
}
