// Automatic edge clean-up of a finished page: the block's geometry and margins (pixels) handed to the
// crop engine's cdcEdgeClean in inches.
#include "entries/Interface_INTEdge.h"

#include <algorithm>

#include "core/debug.h"
#include "crop/CDCEdgeClean.h"
#include "entries/InterfaceFrame.h"

// Passes one page to cdcEdgeClean in a single call: geometry and stride come from InImage, margins
// from OutImage.Edge, and the engine's result is returned unchanged.
long EdgeCleanupAutoMode(const void* pSrc, void** pDes, const NIDATA& ni, bool adaptive, long srcOrder,
                         long dstOrder, long* plStatus) {
    const NIINIMAGE& in = ni.InImage;
    const NIEDGE& e = ni.OutImage.Edge;
    MDBG(0x80000001, "", "", "[%s:%d] %s EDGE_AUTOMODE or EDGE_AUTOTEARMODE mode:\n", LM_HERE);
    // A 30-pixel margin at 300 dpi becomes 0.1 inch. The fallback keeps the divisions below from
    // dividing by zero; the engine still receives the raw XRes and YRes.
    const double xr = in.XRes == 0 ? 300.0 : in.XRes, yr = in.YRes == 0 ? 300.0 : in.YRes;
    const uint8_t bits = ni.OutImage.EdgeCleanup;
    // Both bits must be set; either one alone leaves torn false.
    const bool torn = (bits & (EDGE_AUTOMODE | EDGE_AUTOTEARMODE)) == (EDGE_AUTOMODE | EDGE_AUTOTEARMODE);
    const long stride = static_cast<long>(RegionStride(in));
    return cdcEdgeClean(adaptive, torn, RegionStart(pSrc, in), pDes, in.BitsPerPixel, srcOrder, e.Top / yr,
                        e.Bottom / yr, e.Left / xr, e.Right / xr, dstOrder, in.Pixel, in.Line, stride, 0,
                        stride, in.XRes, in.YRes, plStatus);
}
