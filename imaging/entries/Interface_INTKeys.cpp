// The per-model keys, the engine hold, model numbers, 300-dpi lengths and the edge-derived switches and
// margins of the crop pass and the two-side merge.
#include "entries/Interface_INTKeys.h"

#include <cmath>
#include <cstdio>

#include "carriersheet/CDCSMergeTwoSides.h"
#include "core/Config.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"

namespace {

// Loads the settings of one model into ModelKeys and combines them with the block into values for
// the engine. Read goes through Number and Flag, which leave their target untouched when a lookup
// fails, so defaults or earlier values survive. EdgeSwitchesOf, CropMargins and
// ApplyEngineSettings use whatever the keys hold at that moment, so Read has to come before them
// for a model's settings to count.
const char* Name(char* buf, const char* head, const char* tail) {
    std::snprintf(buf, 64, "%s%s", head, tail);
    return buf;
}
bool Number(const char* model, const char* key, int* out) {
    int32_t v = 0;
    int length = 4;
    if (ReadScannerSettings(kIniFileName, model, key, &v, &length, 'i') != 0) return false;
    *out = v;
    return true;
}
bool Flag(const char* model, const char* key, int* out) {
    int v = 0;
    if (!Number(model, key, &v)) return false;
    *out = v != 0;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

void ModelKeys::Read(const char* model) {
    Flag(model, resetKey_, &reset);
    Flag(model, adaptiveKey_, &adaptive);
    int both = 0;
    // The key without a suffix sets both sides; the _F and _R keys read at the end of this method
    // then override one side each. With 1 here and 0 under _R, the result is {1, 0}.
    if (Flag(model, "DisableCropWithCornersTop", &both)) cornersT[0] = cornersT[1] = both;
    if (Flag(model, "DisableCropWithCornersBottom", &both)) cornersB[0] = cornersB[1] = both;
    Flag(model, "KeepShadow", &keepShadow);
    Flag(model, "SwitchBackground", &switchBg);
    Flag(model, "PageMode", &pageMode);
    Flag(model, "UseBackgroundLum", &useLum);
    Flag(model, "UseBackgroundChr", &useChr);
    Flag(model, "FillBadPixels", &fillBad);
    static const char* const kSides[4] = {"Top", "Left", "Right", "Bottom"};
    char name[64];
    for (int i = 0; i < 4; ++i) {
        Number(model, Name(name, "ExtraAdjCrop_", kSides[i]), &extra[i]);
        Number(model, Name(name, "ShadowAdjCropFront_", kSides[i]), &shadow[0][i]);
        Number(model, Name(name, "ShadowAdjCropRear_", kSides[i]), &shadow[1][i]);
        Number(model, Name(name, "EdgeCleanup_", kSides[i]), &edge[i]);
    }
    int v = 0;
    // This only ever sets the switch: a later Read with a value of 0 does not clear it.
    if (Number(model, "SupportCropTaiwanIDCardBorder", &v) && v > 0) supportIdBorder = 1;
    static const char* const kSteps[5] = {"BackgroundLumDiffStep", "BackgroundLumVDiffStep",
                                          "BlackBackgroundLumDiffStep", "BlackBackgroundLumVDiffStep",
                                          "BackgroundChrDiffStep"};
    for (int i = 0; i < 5; ++i) Number(model, kSteps[i], &steps[i]);
    if (Number(model, "CarrierSheetType", &v)) {
        // The type is passed on at once and not kept in a field; carrierTypeKnown records only
        // that some model supplied one.
        m2sSetCarrierSheetType(1, v);
        carrierTypeKnown = true;
    }
    Flag(model, "CSNotTopAlignedDoc", &csNotTopAligned);
    static const char* const kSuffix[2] = {"_F", "_R"};
    for (int s = 0; s < 2; ++s) {
        Flag(model, Name(name, "BadPixelsAdaptiveMode", kSuffix[s]), &badAdaptive[s]);
        // Values outside 0 to 255 become 0, so 255 is kept while 256 and -1 are not.
        if (Number(model, Name(name, "BadPixelsSetRegionThr", kSuffix[s]), &v))
            badThr[s] = v >= 0 && v < 256 ? v : 0;
        Number(model, Name(name, "DetectSideRange", kSuffix[s]), &sideRange[s]);
    }
    for (int s = 0; s < 2; ++s) {
        Flag(model, Name(name, "DisableCropWithCornersTop", kSuffix[s]), &cornersT[s]);
        Flag(model, Name(name, "DisableCropWithCornersBottom", kSuffix[s]), &cornersB[s]);
    }
}

// Paired with cdcEndRun in the destructor; copying is deleted so that one hold ends the run only
// once.
EngineHold::EngineHold() {
    cdcRun();
}
EngineHold::~EngineHold() {
    cdcEndRun();
}

uint16_t Hex4(const char* p) {
    int v = 0;
    // Exactly four characters are read, with no stop at a terminator. "1A2b" builds up as 1, 26,
    // 418, 6699.
    for (int i = 0; i < 4; ++i) v = v * 16 + HexDigit(p[i]);
    return static_cast<uint16_t>(v);
}

int64_t To300(int v, int res) {
    // Dividing as double keeps the fraction: 100 pixels at 200 dpi give 0.5 inch, hence 150.
    return res == 0 ? 0 : static_cast<int64_t>(std::round(static_cast<double>(v) / res * 300.0));
}

EdgeSwitches EdgeSwitchesOf(uint8_t edge, const ModelKeys& keys) {
    EdgeSwitches e;
    if (edge & EDGE_AUTOMODE) {
        // With both modes set, padColor and erode keep their defaults of 1 and 0.
        if (edge & EDGE_FIXMODE) {
            MDBG(0x80000001, "", "",
                 "[%s:%d] %s Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. "
                 "Disable "
                 "EDGE_AUTOMODE.\n",
                 LM_HERE);
        } else {
            e.padColor = 2;
            e.erode = (edge & EDGE_AUTOTEARMODE) ? 5 : 1;
        }
    }
    if (edge & EDGE_TAIWANIDCARD) e.docType = (edge & 0x08) ? 3 : 1;
    // Runs last so that it overrides the document type chosen above when both bits of 0x0C are
    // set.
    if (keys.supportIdBorder && (edge & 0x0C) == 0x0C) e.docType = 0;
    return e;
}

void CropMargins(const NIDATA& ni, const ModelKeys& keys, int64_t extra[4], int64_t fill[4]) {
    const NIOUTIMAGE& o = ni.OutImage;
    const NIINIMAGE& in = ni.InImage;
    // The keys are ordered top, left, right, bottom but the results top, bottom, left, right,
    // hence the crossed indices. Keys are added unscaled: a key of 10 plus 20 pixels at 200 dpi
    // gives 10 + 30 = 40.
    extra[0] = keys.extra[0] + To300(o.AdjCrop.Top, in.YRes);
    extra[1] = keys.extra[3] + To300(o.AdjCrop.Bottom, in.YRes);
    extra[2] = keys.extra[1] + To300(o.AdjCrop.Left, in.XRes);
    extra[3] = keys.extra[2] + To300(o.AdjCrop.Right, in.XRes);
    // One nonzero margin makes the block supply all four, so its zero sides stay 0 and do not fall
    // back to the keys.
    if (o.Edge.Top != 0 || o.Edge.Bottom != 0 || o.Edge.Left != 0 || o.Edge.Right != 0) {
        fill[0] = To300(o.Edge.Top, in.YRes);
        fill[1] = To300(o.Edge.Bottom, in.YRes);
        fill[2] = To300(o.Edge.Left, in.XRes);
        fill[3] = To300(o.Edge.Right, in.XRes);
    } else {
        fill[0] = keys.edge[0];
        fill[1] = keys.edge[3];
        fill[2] = keys.edge[1];
        fill[3] = keys.edge[2];
    }
}

void ApplyEngineSettings(const ModelKeys& keys) {
    for (int s = 0; s < 2; ++s) {
        // Both sides get the same background steps, while the bad-pixel values differ by side.
        cdcAdjustBgSettings(s, keys.steps[0], keys.steps[1], keys.steps[2], keys.steps[3], keys.steps[4]);
        cdcSetBadPixelsSettings(s, keys.badAdaptive[s], keys.badThr[s]);
    }
}
