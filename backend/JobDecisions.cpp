// The decisions taken at job start before the scan parameter record is built: the real source, centring,
// the multistream images, the colour mode of the device and its pixel boundary.
#include <cstdint>

#include "Backend.h"
#include "DriverOps.h"
#include "OptionRules.h"
#include "ScanRecords.h"

// The position of the chosen name in gColorDropout_list serves as the mode number, so the list
// order has to match the codes it is compared with, such as HV_DROPOUT_NONE. A name not in the
// list gives HV_DROPOUT_MODE_LAST.
int GetColorDropoutMode(Halvyne_Scanner* s) {
    for (int i = 0; gColorDropout_list[i] != nullptr; ++i) {
        if (OptionIs(s, OPT_COLORDROPOUT, gColorDropout_list[i])) return i;
    }
    return HV_DROPOUT_MODE_LAST;
}

// The feeder is asked only for HV_AUTOMATIC. Without paper the result is HV_NORMAL; with paper,
// both duplex support and the "ADF Duplex" setting are needed for two sides, otherwise it is
// HV_ADF.
source_mode GetActualSourceMode(Halvyne_Scanner* s) {
    if (s->source_mode != HV_AUTOMATIC) return s->source_mode;
    const bool paper = Driver().FeederHasPaper();
    if (!paper) return HV_NORMAL;
    return g_bSupportDuplex && OptionIs(s, OPT_AUTO_SCAN_SOURCE_SETTING, "ADF Duplex") ? HV_ADF_DUPLEX
                                                                                       : HV_ADF;
}

// Centring never applies to HV_NORMAL, whatever the option says.
int GetActualCenterAlignmentMode(Halvyne_Scanner* s) {
    return s->source_mode == HV_NORMAL ? 0 : (OptionOn(s, OPT_CENTER_ALIGNMENT) ? 1 : 0);
}

// Reads source_mode as it stands, so an HV_AUTOMATIC not yet resolved gives front images only.
void InitMultiStreamInternalMode(Halvyne_Scanner* s) {
    // Front-side images of each colour mode and list mode; the rear side is the same set shifted by one.
    uint8_t front = 0;
    const uint8_t list = s->adv_setting.MultistreamListMode;
    switch (s->c_mode) {
        case HV_THRESHOLDED:
            front = 0x01;
            break;
        case HV_GRAYSCALE:
            front = list == HV_MULTISTREAM_Gray_BW ? 0x05 : 0x04;
            break;
        case HV_TRUECOLOR:
        case HV_AUTO_DETECTION:
            switch (list) {
                case HV_MULTISTREAM_Color_Gray:
                    front = 0x14;
                    break;
                case HV_MULTISTREAM_Color_BW:
                    front = 0x11;
                    break;
                case HV_MULTISTREAM_Color_Gray_BW:
                    front = 0x15;
                    break;
                default:
                    front = 0x10;
                    break;
            }
            break;
        default:
            break;
    }
    // Each image's rear bit is next to its front bit: 0x15 becomes 0x2A, and duplex then holds
    // 0x3F.
    const uint8_t rear = static_cast<uint8_t>(front << 1);
    uint8_t mask = front;
    if (s->source_mode == HV_ADF_REAR) {
        mask = rear;
    } else if (s->source_mode == HV_ADF_DUPLEX) {
        mask = static_cast<uint8_t>(front | rear);
    }
    s->adv_setting.MultistreamInternal = mask;
    DBG(3, "<=InitMultiStreamInternalMode(), MultistreamInternal = 0x%X\n", mask);
}

// 0x30 covers the front and rear colour bits. Advanced drop-out also calls for colour, since gray
// data no longer holds the colour to be removed.
color_mode GetIPColorMode(Halvyne_Scanner* s) {
    if (s->adv_setting.MultistreamInternal & 0x30u) return HV_TRUECOLOR;
    if (OptionOn(s, OPT_ADV_COLORDROPOUT) && GetColorDropoutMode(s) != HV_DROPOUT_NONE) return HV_TRUECOLOR;
    return HV_GRAYSCALE;
}

// A mask without colour bits gives the gray boundary, even for black and white alone; the lineart
// boundary is used just when the mask is 0.
uint8_t get_pixel_boundary(Halvyne_Scanner* s) {
    uint8_t gray = 0;
    uint8_t color = 0;
    uint8_t lineart = 0;
    Driver().PixelBounds(s, &gray, &color, &lineart);
    const uint8_t mask = s->adv_setting.MultistreamInternal;
    if (mask != 0) return (mask & 0xF0u) == 0 ? gray : color;
    if (s->c_mode == HV_GRAYSCALE) return gray;
    if (s->c_mode == HV_THRESHOLDED) return lineart;
    return color;
}
