// The owed output of an image (colour, gray, black and white), and the image library's answer whether a
// page is colour.
#include <cstring>
#include <vector>

#include "DriverOps.h"
#include "OptionRules.h"
#include "PixelOps.h"
#include "ScanRecords.h"
#include "ScanRoad.h"

namespace {

// A step whose module is not in this build.
StatusCode NotBuilt(const char* step) {
    // The log names the step, because the caller sees no more than SANE_STATUS_UNSUPPORTED.
    DBG(1, "%s is not available\n", step);
    return SANE_STATUS_UNSUPPORTED;
}

// A library result other than 0 is a failure, also when the library left its status at 0.
StatusCode LibraryFailure(long ret, long libStatus) {
    const StatusCode status = LumetraCallStatus(ret, libStatus);
    // Callers come here with ret != 0. A GOOD passed on would make them serve an image that the
    // failed step did not finish.
    return status == SANE_STATUS_GOOD ? SANE_STATUS_IO_ERROR : status;
}

// The library takes its output as the address of a pointer. Handing it pData lets a call move that
// pointer while pBuffer, the start of the allocation, stays put; Settle brings pData back
// afterwards.
void** Output(Halvyne_Scanner* s) {
    return reinterpret_cast<void**>(&s->ip_buffer.pData);
}

// The image at `bits` a pixel, packed from the start of the buffer.
StatusCode Settle(Halvyne_Scanner* s, Image_Info* info, uint32_t bits) {
    // The steps before this may have changed width, height and line length in info, so the data
    // size is worked out again from them. A size that PageBytes refuses or that is larger than the
    // buffer ends in an I/O error, with dwDataSize left at its old value.
    BUFFER& ip = s->ip_buffer;
    info->BitsPerPixel = bits;
    ip.pData = ip.pBuffer;
    uint32_t bytes = 0;
    if (!PageBytes(info->BytesPerLine, info->Height, 0, &bytes) || bytes > ip.dwBufferSize)
        return SANE_STATUS_IO_ERROR;
    ip.dwDataSize = bytes;
    return SANE_STATUS_GOOD;
}

// The library's black-and-white steps work on whole bytes of eight pixels and drop the rest of a line: a
// page of another width goes in padded with white and comes out at its own width.
class WholeBytePage {
  public:
    // Rounds the width up to a multiple of eight: 1001 pixels become 1008, and at 24 bits a line
    // takes 3024 bytes. A width that already fits, or an image below 8 bits a pixel, is not copied
    // and source_ keeps pointing at the caller's image.
    WholeBytePage(const uint8_t* image, const Image_Info& info)
        : width_(info.Width), padded_((info.Width + 7) / 8 * 8), in_(info), source_(image) {
        const uint32_t pixelBytes = info.BitsPerPixel / 8;
        if (padded_ == width_ || pixelBytes == 0) return;
        const size_t line = size_t{padded_} * pixelBytes;
        // Filling with 0xFF first makes the added pixels white at 8 and 24 bits alike, so the loop
        // has to copy just the real pixels.
        wide_.assign(line * info.Height, 0xFF);
        // Source lines are BytesPerLine apart and the wide ones `line` apart, so the page cannot
        // be copied in one block. Filler bytes at the end of a source line are left behind.
        for (uint32_t y = 0; y < info.Height; ++y)
            std::memcpy(&wide_[y * line], image + size_t{y} * info.BytesPerLine, size_t{width_} * pixelBytes);
        in_.Width = padded_;
        in_.BytesPerLine = static_cast<uint32_t>(line);
        source_ = wide_.data();
    }
    // What goes to the library.
    void* Source() const { return const_cast<uint8_t*>(source_); }
    const Image_Info& In() const { return in_; }
    // The library's answer at the page's own width.
    void Restore(Image_Info* out) const {
        // The width is put back when the library reports exactly the padded one. BytesPerLine
        // needs no change at one bit a pixel: 1001 and 1008 pixels both take 126 bytes.
        if (padded_ != width_ && out->Width == padded_) out->Width = width_;
    }

  private:
    uint32_t width_, padded_;
    Image_Info in_;
    // Points either at the caller's image or into wide_. The object must therefore outlive the
    // library call, and a copy of it would still point into the wide_ of the first one.
    const uint8_t* source_;
    std::vector<uint8_t> wide_;
};

// The image library's drop-out to `bits` a pixel.
StatusCode AdvancedDropOut(Halvyne_Scanner* s, Image_Info* info, int bits) {
    DBG(3, "ADV Drop Color to BW\n");
    if (g_Lm.AdvColorDrop2 == nullptr && g_Lm.AdvColorDrop == nullptr)
        return NotBuilt("advanced colour drop-out");
    // A gray result keeps every pixel; a black-and-white one gets whole bytes.
    const WholeBytePage page(s->ip_buffer.pBuffer, bits == 1 ? *info : Image_Info{});
    // For a gray result `page` is built from an empty Image_Info and not used; the library then
    // gets the buffer and info as they are.
    const bool padded = bits == 1;
    NIDATA ni;
    InitialNiData(s, &ni, padded ? page.In() : *info);
    const int drop = GetColorDropoutMode(s);
    long libStatus = 0;
    void* image = padded ? page.Source() : s->ip_buffer.pBuffer;
    // AdvColorDrop2 is preferred when it is loaded. The check at the top guarantees that at least
    // one of the two entry points exists.
    const long ret = g_Lm.AdvColorDrop2 != nullptr
                         ? LM_AdvColorDrop2(image, Output(s), &ni, bits, drop, &libStatus)
                         : LM_AdvColorDrop(image, Output(s), &ni, bits, drop, &libStatus);
    DBG(3, "<=LM_AdvColorDrop(), status = %ld, %ld\n", ret, libStatus);
    if (ret != 0) return LibraryFailure(ret, libStatus);
    // Must come before Restore, which compares the width the library reported with the padded one.
    UpdateImageInfo(info, &ni);
    if (padded) page.Restore(info);
    return SANE_STATUS_GOOD;
}

// Chooses one of three ways to 8 bits: the advanced drop-out if its option is set, the library's
// gray rendering if no colour is to be dropped, otherwise the driver's own DropColorToGray. Each
// successful way ends in Settle, which records the new depth and data size.
StatusCode ToGray(Halvyne_Scanner* s, Image_Info* info) {
    BUFFER& ip = s->ip_buffer;
    const int drop = GetColorDropoutMode(s);
    if (s->val[OPT_ADV_COLORDROPOUT].w) {
        const StatusCode status = AdvancedDropOut(s, info, 8);
        if (status != SANE_STATUS_GOOD) return status;
    } else if (drop == 0) {
        DBG(3, "Color to Gray\n");
        if (g_Lm.GrayQuality == nullptr) {
            // A gray image stays as it is.
            if (info->BitsPerPixel == 24) return NotBuilt("gray rendering of colour images");
        } else {
            NIDATA ni;
            InitialNiData(s, &ni, *info);
            long libStatus = 0;
            DBG(3, "=>LM_GrayQuality()\n");
            const long ret =
                LM_GrayQuality(ip.pBuffer, Output(s), &ni, s->adv_setting.Gray.GrayQuality, &libStatus);
            DBG(3, "<=LM_GrayQuality(), status = %ld, %ld\n", ret, libStatus);
            if (ret != 0) return LibraryFailure(ret, libStatus);
            UpdateImageInfo(info, &ni);
        }
    } else {
        DropColorToGray(ip.pBuffer, drop, info);
    }
    return Settle(s, info, 8);
}

// The device's pattern for halftone `method` (2 to 6).
StatusCode HalftonePattern(const Halvyne_Scanner* s, int method, int* pattern) {
    const DeviceFacts facts = Driver().Facts(s);
    // Methods 2 to 6 map to indexes 0 to 4. A method below 2 wraps to a huge unsigned index and is
    // refused by the same test; the limit of 8 holds even if the device reports more patterns.
    const uint32_t index = static_cast<uint32_t>(method - 2);
    if (index >= facts.halftones || index >= 8) {
        DBG(1, "halftone %d is not in the device's %u patterns\n", method - 1, facts.halftones);
        return SANE_STATUS_INVAL;
    }
    *pattern = facts.halftonePatterns[index];
    // 16 must not get through here, since Binarize uses that number for error diffusion.
    if (*pattern < 0 || *pattern > 15) {
        DBG(1, "halftone pattern %d is not in the table\n", *pattern);
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

// One bit a pixel by the binarization method, 1 for white.
StatusCode Binarize(Halvyne_Scanner* s, Image_Info* info) {
    // A reference, so the corrected sensitivity below is written back to the settings and stays
    // for later pages.
    auto& bw = s->adv_setting.BW;
    uint8_t* image = s->ip_buffer.pBuffer;
    const int method = bw.Binarization;
    DBG(3, "Binarization, Method = %d\n", method);
    if (method == 0) {
        // Valid values are 1 to 30; 0 or 31, for example, becomes 20.
        if (bw.Sensitivity < 1 || bw.Sensitivity > 30) bw.Sensitivity = 20;
        DBG(3, "Sensitivity = %d\n", bw.Sensitivity);
        if (g_Lm.lThreshold == nullptr) return NotBuilt("dynamic threshold");
        const WholeBytePage page(image, *info);
        NIDATA ni;
        InitialNiData(s, &ni, page.In());
        long libStatus = 0;
        const long ret = LM_lThreshold(page.Source(), Output(s), &ni, bw.Sensitivity, &libStatus);
        DBG(3, "<=LM_lThreshold(), status = %ld, %ld\n", ret, libStatus);
        if (ret != 0) return LibraryFailure(ret, libStatus);
        UpdateImageInfo(info, &ni);
        page.Restore(info);
        return SANE_STATUS_GOOD;
    }
    if (method > 7) {
        DBG(1, "unknown binarization method %d\n", method);
        return SANE_STATUS_INVAL;
    }
    // Methods 1 to 7 work on gray, so the image is reduced first, in place, and info follows it.
    // Method 0 above hands the library the image at its present depth.
    StatusCode status = PixelStatus(ColorToGray(image, info), "colour to gray");
    if (status != SANE_STATUS_GOOD) return status;
    if (method == 1) {
        DBG(3, "Threshold = %d\n", bw.Threshold);
        return PixelStatus(GrayToBW(image, bw.Threshold, info), "threshold");
    }
    // Method 7 keeps this value; methods 2 to 6 replace it with the device's pattern of 0 to 15.
    int pattern = 16;  // error diffusion
    if (method < 7) {
        status = HalftonePattern(s, method, &pattern);
        if (status != SANE_STATUS_GOOD) return status;
    }
    return PixelStatus(DoHalftone(image, pattern, info), "halftone");
}

// Expects a one-bit image already settled by ToBW. Unlike the library steps in DoImageProcess, a
// missing or failed despeckle fails the whole image. The two option values are cut to their low
// byte.
StatusCode Despeckle(Halvyne_Scanner* s, Image_Info* info) {
    if (g_Lm.DoDespeckle == nullptr) return NotBuilt("despeckle");
    NIDATA ni;
    InitialNiData(s, &ni, *info);
    long libStatus = 0;
    const long ret =
        LM_DoDespeckle(s->ip_buffer.pBuffer, Output(s), &ni, s->val[OPT_DESPECKLE_RATIO].w & 0xFF,
                       s->val[OPT_DESPECKLE_DOTSNUMBER].w & 0xFF, &libStatus);
    DBG(3, "<=LM_DoDespeckle(), status = %ld, %ld\n", ret, libStatus);
    if (ret != 0) return LibraryFailure(ret, libStatus);
    UpdateImageInfo(info, &ni);
    return Settle(s, info, 1);
}

// Black-and-white output: a set bit is black.
StatusCode ToBW(Halvyne_Scanner* s, Image_Info* info) {
    BUFFER& ip = s->ip_buffer;
    StatusCode status = SANE_STATUS_GOOD;
    if (s->val[OPT_ADV_COLORDROPOUT].w) {
        status = AdvancedDropOut(s, info, 1);
    } else {
        DropColorToGray(ip.pBuffer, GetColorDropoutMode(s), info);
        status = Binarize(s, info);
    }
    // Despeckle and the inversion below depend on this: it sets the one-bit depth, and dwDataSize
    // is the length that InvertImage covers.
    if (status == SANE_STATUS_GOOD) status = Settle(s, info, 1);
    if (status == SANE_STATUS_GOOD && OptionOn(s, OPT_DESPECKLE)) status = Despeckle(s, info);
    if (status != SANE_STATUS_GOOD) return status;
    // Binarize gives 1 for white, while the output wants 1 for black. Inverting last lets
    // Despeckle work on the same polarity that Binarize produced.
    InvertImage(ip.pBuffer, ip.dwDataSize);
    return SANE_STATUS_GOOD;
}

}  // namespace

// Makes one image a call, the highest one owed: colour before gray before black and white. With
// owed = 0x03 a 24-bit page becomes gray and the black-and-white image is left for another call. A
// one-bit image passes through unchanged, as neither conversion takes it.
StatusCode ConvertImageFormat(Halvyne_Scanner* s, Image_Info* info, uint8_t owed) {
    DBG(2, "=>ConvertImageFormat()\n");
    StatusCode status = SANE_STATUS_GOOD;
    if (owed & 0x04) {
        // Colour: the image stays as it is.
    } else if ((owed & 0x02) && info->BitsPerPixel != 1) {
        status = ToGray(s, info);
    } else if ((owed & 0x01) && info->BitsPerPixel != 1) {
        status = ToBW(s, info);
    }
    DBG(2, "<=ConvertImageFormat(), status = %s\n", get_error_string(status));
    return status;
}

// Asks the library about the page without converting it. The answer starts as colour, so a missing
// detection keeps the colour output; on a library error the status is returned and the answer
// should not be used.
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
    if (ret != 0) return LibraryFailure(ret, libStatus);
    // The verdict arrives in the library status while ret is 0, so a nonzero libStatus is no error
    // here. A status other than SS_NOTCOLOR counts as colour.
    if (libStatus == SS_NOTCOLOR) {
        *isColour = 0;
        DBG(2, "The image is not Color.\n");
    } else {
        DBG(2, "The image is Color.\n");
    }
    return SANE_STATUS_GOOD;
}
