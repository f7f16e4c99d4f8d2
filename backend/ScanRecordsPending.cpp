// Stand-ins for the scan parameter record builders until they are part of the backend: a record of
// the scan area at the chosen resolution, gray or colour.
#include <cmath>
#include <cstring>

#include "ScanRecords.h"

namespace {

// Builds both record types directly from the raw option values and answers the mode, source and
// drop-out questions asked at job start. Text options are compared with fixed names and a null
// text matches none, so a missing mode counts as colour and a missing drop-out as 0.
bool ModeIs(const Halvyne_Scanner* s, const char* text) {
    return s->val[OPT_MODE].s != nullptr && std::strcmp(s->val[OPT_MODE].s, text) == 0;
}

DWORD Pixels(SANE_Word fixedMm, unsigned res) {
    // The fraction is cut: 25.4 mm is held as 1664614 / 65536, just under an inch, and gives 299
    // pixels at 300 dpi. The extent must not be negative, since a DWORD cannot hold it.
    return static_cast<DWORD>(SANE_UNFIX(fixedMm) / 25.4 * res);
}

}  // namespace

int BuildNewScanParameter(Halvyne_Scanner* s, SCANPARAMETER_VER200* out, color_mode mode, SANE_Status* status) {
    SCANPARAMETER_VER200 p{};
    p.Version = 200;
    p.Size = sizeof p;
    const auto res = static_cast<WORD>(s->val[OPT_RESOLUTION].w);
    p.XRes = p.YRes = res;
    p.PixelNum = Pixels(s->val[OPT_BR_X].w - s->val[OPT_TL_X].w, res);
    p.LineNum = Pixels(s->val[OPT_BR_Y].w - s->val[OPT_TL_Y].w, res);
    p.BitsPerPixel = mode == HV_TRUECOLOR ? 24 : 8;
    p.BytesPerLine = p.PixelNum * p.BitsPerPixel / 8;
    p.ScanMethod = s->source_mode == HV_NORMAL ? 0 : 1;
    *out = p;
    *status = SANE_STATUS_GOOD;
    return 1;
}

int BuildScanParameter(Halvyne_Scanner* s, SCANPARAMETER* out, color_mode mode, SANE_Status* status) {
    SCANPARAMETER p{};
    const auto res = static_cast<uint16_t>(s->val[OPT_RESOLUTION].w);
    p.XRes = p.YRes = res;
    // This record has 16-bit counts, so an extent must stay below 65536 pixels to keep its value.
    p.PixelNum = static_cast<uint16_t>(Pixels(s->val[OPT_BR_X].w - s->val[OPT_TL_X].w, res));
    p.LineNum = static_cast<uint16_t>(Pixels(s->val[OPT_BR_Y].w - s->val[OPT_TL_Y].w, res));
    p.BitsPerPixel = mode == HV_TRUECOLOR ? 24 : 8;
    p.ScanMode = mode == HV_TRUECOLOR ? 4 : 2;
    *out = p;
    *status = SANE_STATUS_GOOD;
    return 1;
}

source_mode GetActualSourceMode(Halvyne_Scanner* s) { return s->source_mode; }

// StartJob stores this 0 in bCenterAlignment, so ScanGeometry::Left takes its offset from the
// area's left edge.
int GetActualCenterAlignmentMode(Halvyne_Scanner* /*s*/) { return 0; }

void InitMultiStreamInternalMode(Halvyne_Scanner* s) {
    s->adv_setting.MultistreamInternal = ModeIs(s, "Gray") ? 0x0C : ModeIs(s, "Lineart") ? 0x03 : 0x30;
}

color_mode GetIPColorMode(Halvyne_Scanner* s) {
    return ModeIs(s, "Gray") || ModeIs(s, "Lineart") ? HV_GRAYSCALE : HV_TRUECOLOR;
}

// A boundary of 1 leaves the pixel count of ScanGeometry unrounded.
uint8_t get_pixel_boundary(Halvyne_Scanner* /*s*/) { return 1; }

int GetColorDropoutMode(Halvyne_Scanner* s) {
    static const char* const kNames[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        if (s->val[OPT_COLORDROPOUT].s != nullptr && std::strcmp(s->val[OPT_COLORDROPOUT].s, kNames[i]) == 0) {
            // Shifted by one to match DropoutMode, where 0 is no drop-out: Green at index 1 gives
            // 2.
            return i + 1;
        }
    }
    return 0;
}

double FloatRound(double number, int resolution) { return std::round(number * resolution) / resolution; }
