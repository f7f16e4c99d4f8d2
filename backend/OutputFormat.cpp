// The owed output depth of an image, and the image library's answer whether a page is colour.
#include <cstring>

#include "OptionRules.h"
#include "ScanRecords.h"
#include "ScanRoad.h"

namespace {

// A 24-bit image that no bound operation can turn gray.
StatusCode NoGrayConversion() {
    DBG(1, "no gray conversion of colour images is available\n");
    return SANE_STATUS_UNSUPPORTED;
}

StatusCode ToGray(Halvyne_Scanner* s, Image_Info* info) {
    BUFFER& ip = s->ip_buffer;
    const bool colour = info->BitsPerPixel == 24;
    NIDATA ni;
    InitialNiData(s, &ni, *info);
    long libStatus = 0;
    void** out = reinterpret_cast<void**>(&ip.pData);
    if (s->val[OPT_ADV_COLORDROPOUT].w) {
        DBG(3, "ADV Drop Color to BW\n");
        const int drop = GetColorDropoutMode(s);
        if (g_Lm.AdvColorDrop2 == nullptr && g_Lm.AdvColorDrop == nullptr) {
            if (colour) return NoGrayConversion();
        } else {
            // The library's status is not tested: its result is described at the target depth.
            const long ret = g_Lm.AdvColorDrop2 != nullptr
                                 ? LM_AdvColorDrop2(ip.pBuffer, out, &ni, 8, drop, &libStatus)
                                 : LM_AdvColorDrop(ip.pBuffer, out, &ni, 8, drop, &libStatus);
            DBG(3, "<=LM_AdvColorDrop(), status = %ld, %ld\n", ret, libStatus);
            UpdateImageInfo(info, &ni);
        }
    } else if (GetColorDropoutMode(s) == 0) {
        DBG(3, "Color to Gray\n");
        if (g_Lm.GrayQuality == nullptr) {
            // A gray image stays as it is.
            if (colour) return NoGrayConversion();
        } else {
            DBG(3, "=>LM_GrayQuality()\n");
            const long ret =
                LM_GrayQuality(ip.pBuffer, out, &ni, s->adv_setting.Gray.GrayQuality, &libStatus);
            DBG(3, "<=LM_GrayQuality(), status = %ld, %ld\n", ret, libStatus);
            if (ret != 0) return LumetraCallStatus(ret, libStatus);
            UpdateImageInfo(info, &ni);
        }
    } else if (colour) {
        DBG(1, "colour drop-out is not available\n");
        return SANE_STATUS_UNSUPPORTED;
    }
    info->BitsPerPixel = 8;
    ip.pData = ip.pBuffer;
    uint32_t bytes = 0;
    if (!PageBytes(info->BytesPerLine, info->Height, 0, &bytes) || bytes > ip.dwBufferSize)
        return SANE_STATUS_IO_ERROR;
    ip.dwDataSize = bytes;
    return SANE_STATUS_GOOD;
}

}  // namespace

StatusCode ConvertImageFormat(Halvyne_Scanner* s, Image_Info* info, uint8_t owed) {
    DBG(2, "=>ConvertImageFormat()\n");
    StatusCode status = SANE_STATUS_GOOD;
    if (owed & 0x04) {
        // Colour: the image stays as it is.
    } else if ((owed & 0x02) && info->BitsPerPixel != 1) {
        status = ToGray(s, info);
    } else if ((owed & 0x01) && info->BitsPerPixel != 1) {
        DBG(1, "black-and-white output is not available\n");
        status = SANE_STATUS_UNSUPPORTED;
    }
    DBG(2, "<=ConvertImageFormat(), status = %s\n", get_error_string(status));
    return status;
}

StatusCode DoAutoColorDetection(Halvyne_Scanner* s, const Image_Info& info, int front, int* isColour) {
    DBG(2, "=>DoAutoColorDetection()\n");
    NIDATA ni;
    InitialNiData(s, &ni, info);
    s->ip_buffer.pData = s->ip_buffer.pBuffer;
    *isColour = 1;
    // Without the library's detection every page counts as colour.
    if (g_Lm.AutoColorDetection == nullptr) return SANE_STATUS_GOOD;
    const int sensitivity =
        s->val[front ? OPT_AUTO_COLOR_FRONT_SENSITIVITY : OPT_AUTO_COLOR_BACK_SENSITIVITY].w & 0xFF;
    const int modeFlag =
        OptionIs(s, front ? OPT_AUTO_COLOR_FRONT_MODE : OPT_AUTO_COLOR_BACK_MODE, "Ignore Paper Color") ? 1
                                                                                                        : 0;
    long libStatus = 0;
    const long ret = LM_AutoColorDetection(s->ip_buffer.pBuffer, &ni, sensitivity, modeFlag, &libStatus);
    DBG(3, "<=LM_AutoColorDetection(), status = %ld, %ld\n", ret, libStatus);
    if (ret != 0) return LumetraCallStatus(ret, libStatus);
    if (libStatus == SS_NOTCOLOR) {
        *isColour = 0;
        DBG(2, "The image is not Color.\n");
    } else {
        DBG(2, "The image is Color.\n");
    }
    return SANE_STATUS_GOOD;
}
