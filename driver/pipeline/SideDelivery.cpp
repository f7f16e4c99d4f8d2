// The ways of delivering the sides of a sheet that keep state within a sheet, and the choice of one.
#include "pipeline/SideDelivery.h"

#include "device/CScanner.h"

namespace reading {

// Tracks within a sheet which side the stream is on and whether both sides have ended. One form
// steps a part counter at each end of file; the other flips side_ per block until a side ends,
// then stays on the remaining one. There MarkEndsSide must run before PageEnded, which relies on
// its marks.
bool EofPartsDelivery::PageEnded() {
    ended_[part_ % 2] = true;
    ++part_;
    if (!ended_[0] || !ended_[1]) return false;
    part_ = 0;
    return true;
}

void AlternateBlocksDelivery::AfterBlock() {
    if (!ended_[0] && !ended_[1]) side_ ^= 1;
}

bool AlternateBlocksDelivery::MarkEndsSide() {
    ended_[side_] = true;
    return SidePairDone();
}

bool AlternateBlocksDelivery::PageEnded() {
    if (SidePairDone()) return true;
    side_ = ended_[0] ? 1 : 0;
    return false;
}

void AlternateBlocksDelivery::ResetSides() {
    side_ = 0;
    ended_[0] = ended_[1] = false;
}

int64_t InterleavedDelivery::PageBytes(int64_t fullImageSize) const {
    // For 1000 image bytes and a unit of 300 the tail is 100, so 200 bytes of padding make the
    // page 2200. The test for 0 also prevents a division by zero.
    const int64_t tail = padUnit_ != 0 ? fullImageSize % padUnit_ : 0;
    return fullImageSize * 2 + (tail != 0 ? padUnit_ - tail : 0);
}

std::unique_ptr<SideDelivery> MakeSideDelivery(uint32_t method, uint32_t duplexMode, CScanner* scanner,
                                               uint32_t unitBytes) {
    if (method != 4)
        return std::make_unique<SimplexDelivery>(method == 5 || method == 12,
                                                 scanner->GetFeature(kFeatureSimplexFullBlocks));
    switch (duplexMode) {
        case 1:
        case 2:
        case 3:
            return std::make_unique<InterleavedDelivery>(duplexMode != 1, duplexMode == 3 ? unitBytes : 0);
        case 4:
        case 5:
            return std::make_unique<AlternateSheetsDelivery>(duplexMode);
        case 6:
            return std::make_unique<EofPartsDelivery>();
        case 7:
            return std::make_unique<AlternateBlocksDelivery>();
        default:
            return std::make_unique<TwoBufferDelivery>();
    }
}

}  // namespace reading
