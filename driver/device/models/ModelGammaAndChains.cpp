// The colour drop-out gamma adjustment and the stage chains of the IR/UV models.
#include <cstring>

#include "device/CScannerManager.h"
#include "device/GammaAdjust.h"
#include "device/StageChains.h"
#include "device/models/ModelClasses.h"

namespace {

// Outcome of a lookup by scan mode and filter. When apply is false the table must stay unchanged,
// and the zeros in the other two fields are not settings.
struct Stretch {
    bool apply;
    int offset;
    int high;
};

// 256 entries taken from every `step`-th byte of a table from `first` on, mapped and written back.
void AdjustEntries(uint8_t* table, uint32_t first, uint32_t step, const Stretch& s) {
    // The caller must ensure that first + 255 * step lies inside the table: first 1 with step 2
    // ends at byte 511, the last of 512.
    uint8_t entries[256];
    uint8_t mapped[256];
    for (uint32_t i = 0; i < 256; ++i) entries[i] = table[first + i * step];
    MakeSpecialGammaTable(entries, mapped, 1.0, s.offset, 0, s.high, 0);
    for (uint32_t i = 0; i < 256; ++i) table[first + i * step] = mapped[i];
}

// Picks the stretch from mode and filter: mode 3 with filter 3 gives offset 30 and high 168, while
// mode 2 with filter 2 gives offset 0 and high 220. Other modes, and filters other than 2 and 3,
// give no stretch.
Stretch ColorDropStretch(uint32_t mode, uint8_t filter) {
    const bool binary = mode == 0 || mode == 1 || mode == 3 || mode == 5;
    const bool gray = mode == 2 || mode == 0x6000002;
    if (!(binary || gray) || filter < 2 || filter > 3) return {false, 0, 0};
    if (binary) return filter == 2 ? Stretch{true, 30, 160} : Stretch{true, 30, 168};
    return filter == 2 ? Stretch{true, 0, 220} : Stretch{true, 0, 232};
}

// Modes 0 and 1 get the same values for filters 1 to 3; just mode 2 tells the filters apart. Modes
// 3 and 5, handled by ColorDropStretch, get no stretch here.
Stretch ModelBQStretch(uint32_t mode, uint8_t filter) {
    if (filter < 1 || filter > 3) return {false, 0, 0};
    if (mode == 0 || mode == 1) return {true, 0, 255};
    if (mode != 2) return {false, 0, 0};
    if (filter == 2) return {true, 21, 71};
    if (filter == 3) return {true, 15, 75};
    return {true, 31, 105};
}

}  // namespace

void CModelAH_NimbrelColorDrop::MakeSpecialGamma(const uint8_t* src, uint8_t* dst, double gamma, int offset,
                                                 int margin, int high, int low) {
    MakeSpecialGammaTable(src, dst, gamma, offset, margin, high, low);
}

void CModelAH_NimbrelColorDrop::AdjustSendingGammaTable(uint8_t* table, uint8_t, uint32_t size,
                                                        SCANPARAMETER_UNION* device) {
    const Stretch s = ColorDropStretch(device->Ver200.ScanMode, device->Ver200.ColorFilter);
    if (!s.apply) return;
    // A 256-byte table is mapped whole. In one of 512 bytes the even positions 0 to 510 are mapped
    // and the odd ones keep their values; other sizes fall through both tests unchanged.
    if (size == 256) AdjustEntries(table, 0, 1, s);
    if (size == 512) AdjustEntries(table, 0, 2, s);
}

void CModelBQ::MakeSpecialGamma(const uint8_t* src, uint8_t* dst, double gamma, int offset, int margin,
                                int high, int low) {
    MakeSpecialGammaTable(src, dst, gamma, offset, margin, high, low);
}

// Tables of another size than 512 bytes stay as they are.
void CModelBQ::AdjustSendingGammaTable(uint8_t* table, uint8_t, uint32_t size, SCANPARAMETER_UNION* device) {
    const Stretch s = ModelBQStretch(device->Ver200.ScanMode, device->Ver200.ColorFilter);
    // Maps the odd positions 1 to 511, where the colour drop class maps the even ones.
    if (s.apply && size == 512) AdjustEntries(table, 1, 2, s);
}

// The cast is unchecked, so item must really point to a CScannerManagerScannerItem; the same holds
// for the three methods below.
void CModelAD::InitializeImageVariables(void* item) {
    BuildIRUVImageVariables(this, static_cast<CScannerManagerScannerItem*>(item));
}
void CModelAD::InitializeBackgroundVariables(void* item) {
    BuildIRUVBackgroundVariables(this, static_cast<CScannerManagerScannerItem*>(item));
}
void CModelBG::InitializeImageVariables(void* item) {
    BuildIRUVImageVariables(this, static_cast<CScannerManagerScannerItem*>(item));
}
void CModelBG::InitializeBackgroundVariables(void* item) {
    BuildIRUVBackgroundVariables(this, static_cast<CScannerManagerScannerItem*>(item));
}
