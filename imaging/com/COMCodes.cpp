// Channel orders: for order code 0..5 the byte index of red, green, blue and the fourth byte of a pixel.
#include "com/COMCodes.h"

#include "core/debug.h"

namespace {
struct ChannelOrder {
    int r, g, b, fourth;
};
constexpr ChannelOrder kChannelOrders[6] = {
    {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0},
};
}  // namespace

int cdcGetRGBChannelSequence(int nChannels, int lChannelSeq, int* pnIndex) {
    const bool channelsOk = nChannels == 1 || nChannels == 3 || nChannels == 4;
    // Code 5 puts blue at byte 3, which a 3-byte pixel does not have.
    const bool seqOk = lChannelSeq >= 0 && lChannelSeq <= 5 && !(lChannelSeq == 5 && nChannels == 3);
    if (!channelsOk || !seqOk || pnIndex == nullptr) {
        MDBG(0x80000001, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", LM_HERE);
        return kCdcWrongParam;
    }
    for (int i = 0; i < nChannels; ++i) pnIndex[i] = i;
    if (nChannels >= 3) {
        const ChannelOrder& o = kChannelOrders[lChannelSeq];
        pnIndex[0] = o.r;
        pnIndex[1] = o.g;
        pnIndex[2] = o.b;
        pnIndex[3] = o.fourth;
    }
    return kCdcOk;
}
