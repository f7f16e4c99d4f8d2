// From the transferred page to the image served to the frontend: the fixed processing order, the job
// gamma, inversion and the split halves.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DriverOps.h"
#include "OptionRules.h"
#include "PixelOps.h"
#include "Resolution.h"
#include "ScanRecords.h"
#include "ScanRoad.h"

// Turns a result of the pixel routines into a status and logs the two known failures with the
// step's name. Other values, including 0, count as success, so a new failure code in those
// routines needs a case here.
StatusCode PixelStatus(long result, const char* step) {
    if (result == kPixelOpsNoMemory) {
        DBG(1, "%s: no memory\n", step);
        return SANE_STATUS_NO_MEM;
    }
    if (result == kPixelOpsBadDepth) {
        DBG(1, "%s is not available for this depth\n", step);
        return SANE_STATUS_UNSUPPORTED;
    }
    return SANE_STATUS_GOOD;
}

namespace {

// Asked twice for a page: before the blur in DoImageProcess and before the sharpening in
// RunImageChain, which follows the change of resolution. One-bit images are left out of both.
bool Descreens(const Halvyne_Scanner* s, const Image_Info& info) {
    return OptionOn(s, OPT_DESCREEN) && (info.BitsPerPixel == 8 || info.BitsPerPixel == 24);
}

// The descreening blur through a scratch copy of the image.
StatusCode Descreen(uint8_t* image, const Image_Info& info) {
    const size_t bytes = size_t{info.Height} * info.BytesPerLine;
    // At least one byte is requested, because calloc may return null for size 0 and that would
    // look like a lack of memory.
    auto* scratch = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (scratch == nullptr) return SANE_STATUS_NO_MEM;
    const long result = DoBlur(scratch, image, 7, &info);
    // The blur writes to the scratch buffer, so a failed one leaves the page untouched.
    if (result == 0) std::memcpy(image, scratch, bytes);
    std::free(scratch);
    return PixelStatus(result, "descreen");
}

// Reduces the image to the requested resolution from a scratch copy of it.
StatusCode ReduceResolution(Halvyne_Scanner* s, Image_Info* info) {
    BUFFER& ip = s->ip_buffer;
    uint32_t bytes = 0;
    // The image described by info must lie within the valid data, since the scratch copy holds
    // dwDataSize bytes and no more.
    if (!PageBytes(info->BytesPerLine, info->Height, 0, &bytes) || bytes > ip.dwDataSize) {
        DBG(1, "image exceeds its buffer\n");
        return SANE_STATUS_IO_ERROR;
    }
    auto* scratch = static_cast<uint8_t*>(std::calloc(ip.dwDataSize == 0 ? 1 : ip.dwDataSize, 1));
    if (scratch == nullptr) return SANE_STATUS_NO_MEM;
    std::memcpy(scratch, ip.pBuffer, ip.dwDataSize);
    DBG(3, "temp buffer size = %u\n", ip.dwDataSize);
    // Reads from the scratch copy and writes into the page buffer, so source lines are not
    // overwritten before they are used. info receives the new geometry.
    const StatusCode status = AlterImageResolution(scratch, ip.pBuffer, info, s->nRealRes);
    std::free(scratch);
    // Later steps read the size from the buffer, so it has to follow the new geometry; on failure
    // it stays as it was.
    if (status == SANE_STATUS_GOOD) ip.dwDataSize = info->Height * info->BytesPerLine;
    return status;
}

// Gives the library's number for the orientation mode: 1 for "Full text", 6 for "Complexity", 0
// for other settings. Used by CropDeskewPage and by the separate orientation step, so both behave
// alike.
int OrientationMode(const Halvyne_Scanner* s) {
    const int mode = OptionIs(s, OPT_AUTO_ORIENTATION_MODE, "Full text")    ? 1
                     : OptionIs(s, OPT_AUTO_ORIENTATION_MODE, "Complexity") ? 6
                                                                            : 0;
    DBG(3, "AOMode = %d\n", mode);
    return mode;
}

// Converts millimetres to pixels at the page's resolution and cuts the fraction towards zero: 5 mm
// at 300 dpi is 59.06, so 59, and -5 mm gives -59.
int16_t CropAdjust(const Halvyne_Scanner* s, int option, unsigned resolution) {
    const double mm = OptionMm(s, option);
    return static_cast<int16_t>(static_cast<int>(mm / 25.4 * resolution));
}

// A failed library step leaves the page as it was and the job goes on; the log says which step is missing.
bool StepDone(const char* step, long ret, long libStatus) {
    if (ret == 0) return true;
    DBG(1, "%s failed (%ld, status %ld): the page goes on without it\n", step, ret, libStatus);
    return false;
}

// Takes over an image that the library returned in its own memory; a failed call leaves the image.
StatusCode TakeOver(Halvyne_Scanner* s, const char* step, long ret, long libStatus, void* result,
                    BUFFER* destination, const NIDATA& ni, Image_Info* info) {
    // A result can come back even from a failed call and is freed here. On success UpdateIpBuffer
    // frees it, so callers must not touch `result` afterwards.
    if (!StepDone(step, ret, libStatus) || result == nullptr) {
        if (result != nullptr) LM_FreeMemory(result);
        return SANE_STATUS_GOOD;
    }
    const StatusCode status = UpdateIpBuffer(s, result, destination, &ni);
    // Follows the copy, so info does not describe an image that failed to reach the buffer.
    if (status == SANE_STATUS_GOOD) UpdateImageInfo(info, &ni);
    return status;
}

// The images a page owes for its side, from the job's output mask.
uint8_t OwedImages(uint8_t mask, bool front) {
    // The mask has a front and a rear bit for each output; the result has one bit for each: 0x01
    // black and white, 0x02 gray, 0x04 colour. A mask of 0x21 gives 0x01 for the front and 0x04
    // for the rear.
    uint8_t owed = 0;
    if (mask & (front ? 0x01 : 0x02)) owed |= 0x01;
    if (mask & (front ? 0x04 : 0x08)) owed |= 0x02;
    if (mask & (front ? 0x10 : 0x20)) owed |= 0x04;
    return owed;
}

// Keeps the processed page for the further images it owes; a page that owes one image keeps nothing.
StatusCode KeepProcessedPage(Halvyne_Scanner* s, const Image_Info& info) {
    // The geometry is saved even when no pixels are kept. It is the state after DoImageProcess,
    // before the change of resolution and format.
    s->raw_info = info;
    // Counts the owed bits: 0x05 is two images, so the page is copied, while 0x04 is one and needs
    // no copy.
    if (__builtin_popcount(s->bRemainOutputMode) <= 1) return SANE_STATUS_GOOD;
    BUFFER& d = s->driver_buffer;
    const uint32_t bytes = s->ip_buffer.dwDataSize;
    StatusCode status = SANE_STATUS_GOOD;
    // The driver buffer is enlarged when too small and otherwise reused.
    if (d.dwBufferSize < bytes && !AllocDriverBuffer(s, bytes, &status)) return status;
    std::memcpy(d.pBuffer, s->ip_buffer.pBuffer, bytes);
    d.dwDataSize = bytes;
    return SANE_STATUS_GOOD;
}

}  // namespace

void LogImageInfo(const char* title, const Image_Info& info) {
    DBG(3, "%s", title);
    DBG(3, "imageInfo.Width = %u\n", info.Width);
    DBG(3, "imageInfo.Height = %u\n", info.Height);
    DBG(3, "imageInfo.BytesPerLine = %u\n", info.BytesPerLine);
    DBG(3, "imageInfo.BitsPerPixel = %d\n", info.BitsPerPixel);
    DBG(3, "imageInfo.Resolution = %d\n", info.Resolution);
}

// Describes the image to the library. Call it afresh before each library step, since the previous
// step may have changed info. Clearing the whole structure matters for the way back too:
// UpdateImageInfo takes a zero width, height or mode in OutImage as unchanged.
void InitialNiData(Halvyne_Scanner* s, NIDATA* ni, const Image_Info& info) {
    std::memset(ni, 0, sizeof *ni);
    NIINIMAGE& in = ni->InImage;
    switch (s->source_mode) {
        case HV_ADF:
            in.ScanType = 1;
            break;
        case HV_ADF_DUPLEX:
            in.ScanType = 2;
            break;
        case HV_ADF_REAR:
            in.ScanType = 3;
            break;
        default:
            in.ScanType = 0;
            break;
    }
    // s->page counts from 0, the library's page number from 1.
    in.CurPages = static_cast<uint16_t>(s->page + 1);
    // The same codes 4, 2 and 1 for colour, gray and black and white are read back from OutMode in
    // UpdateImageInfo. A depth other than 24 or 8 is described as black and white.
    in.ScanMode = info.BitsPerPixel == 24 ? 4 : info.BitsPerPixel == 8 ? 2 : 1;
    in.SamplePerPixel = info.BitsPerPixel == 24 ? 3 : 1;
    in.BitsPerPixel = static_cast<uint8_t>(info.BitsPerPixel);
    in.XRes = in.YRes = info.Resolution;
    in.Pixel = info.Width;
    in.Line = info.Height;
    in.BytesPerLine = info.BytesPerLine;
    const bool feeder = in.ScanType != 0;
    // Comes last, so the device's driver finds the general fields filled in and can add to them or
    // change them.
    Driver().DescribeSource(s, info, feeder, &in);
}

// Copies a library image into `destination`, enlarging the buffer if needed, and takes ownership
// of `image`: it is freed on success and on failure alike. The depth comes from the input side of
// ni, the width and height from the output side.
StatusCode UpdateIpBuffer(Halvyne_Scanner* /*s*/, void* image, BUFFER* destination, const NIDATA* ni) {
    uint32_t size = 0;
    StatusCode status = SANE_STATUS_GOOD;
    // Computed in 64 bits so that a wide line cannot overflow before PageBytes checks it; 24 bits
    // at 1000 pixels gives 3000 bytes.
    const uint64_t line = uint64_t{ni->InImage.BitsPerPixel} * ni->OutImage.ImageWidth / 8;
    if (!PageBytes(line, ni->OutImage.ImageHeight, 0, &size)) status = SANE_STATUS_NO_MEM;
    DBG(3, "OldBufferSize : %u\n", destination->dwBufferSize);
    DBG(3, "NewBufferSize : %u\n", size);
    if (status == SANE_STATUS_GOOD && destination->dwBufferSize < size)
        AllocPageBuffer(destination, size, &status);
    if (status == SANE_STATUS_GOOD) {
        // Data size and pData change together with the pixels; after a failure they keep their old
        // values.
        std::memcpy(destination->pBuffer, image, size);
        destination->pData = destination->pBuffer;
        destination->dwDataSize = size;
    }
    LM_FreeMemory(image);
    DBG(3, "<=UpdateIpBuffer(), status = %s\n", get_error_string(status));
    return status;
}

// Carries the library's output description over to info. Width and height come first because the
// line length is derived from the width: 1000 pixels give 3000 bytes in colour, 1000 in gray and
// 125 in black and white, unless the library states its own length there.
void UpdateImageInfo(Image_Info* info, const NIDATA* ni) {
    const NIOUTIMAGE& o = ni->OutImage;
    if (o.ImageWidth != 0) info->Width = o.ImageWidth;
    if (o.ImageHeight != 0) info->Height = o.ImageHeight;
    // The top bit of the mode is masked off before the comparison. An unknown mode, such as the 0
    // from InitialNiData, leaves depth and line length alone.
    switch (o.OutMode & 0x7F) {
        case 4:
            info->BitsPerPixel = 24;
            info->BytesPerLine = 3 * info->Width;
            break;
        case 2:
            info->BitsPerPixel = 8;
            info->BytesPerLine = info->Width;
            break;
        case 1:
            info->BitsPerPixel = 1;
            info->BytesPerLine = o.BW.BytesPerLine != 0 ? o.BW.BytesPerLine : (info->Width + 7) / 8;
            break;
        default:
            break;
    }
}

// Publishes the final geometry as SANE parameters. Gray and black and white share SANE_FRAME_GRAY
// and differ in depth; colour has depth 8 because SANE counts bits a sample. The three colours
// come in one frame, so it is also the last.
void UpdateSaneParameter(Halvyne_Scanner* s, const Image_Info& info) {
    SANE_Parameters& p = s->params_after_ip;
    p.format = info.BitsPerPixel == 24 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.depth = info.BitsPerPixel == 1 ? 1 : 8;
    p.last_frame = SANE_TRUE;
    p.pixels_per_line = static_cast<SANE_Int>(info.Width);
    p.lines = static_cast<SANE_Int>(info.Height);
    p.bytes_per_line = static_cast<SANE_Int>(info.BytesPerLine);
}

// Crops and straightens the page in one library call, and turns it upright in the same call when
// automatic orientation is wanted and the device does not do it. `rotate` is then 2 instead of 1.
// A failed library call leaves page and info as they were and still returns GOOD.
StatusCode CropDeskewPage(Halvyne_Scanner* s, BUFFER* page, Image_Info* info) {
    int rotate = 1;
    int aoMode = 0;
    if (OptionIs(s, OPT_ROTATION, "Auto Orientation") && !s->hw_ability.AutoOrientation) {
        rotate = 2;
        aoMode = OrientationMode(s);
    }
    const NIADJCROP adjust{CropAdjust(s, OPT_AUTO_CROP_DESKEW_ADJ_LEFT, info->Resolution),
                           CropAdjust(s, OPT_AUTO_CROP_DESKEW_ADJ_TOP, info->Resolution),
                           CropAdjust(s, OPT_AUTO_CROP_DESKEW_ADJ_RIGHT, info->Resolution),
                           CropAdjust(s, OPT_AUTO_CROP_DESKEW_ADJ_BOTTOM, info->Resolution)};
    NIDATA ni;
    InitialNiData(s, &ni, *info);
    void* result = nullptr;
    long status = 0;
    DBG(3, "=>LM_DeskewCrop()\n");
    const long ret = LM_DeskewCrop(page->pBuffer, &result, &ni, rotate, aoMode, adjust, &status);
    DBG(3, "<=LM_DeskewCrop(), status = %ld, %ld\n", ret, status);
    return TakeOver(s, "LM_DeskewCrop", ret, status, result, page, ni, info);
}

// Runs the page steps in a fixed order: background, blur, crop and deskew, rotation, then the
// clean-up steps in place. Steps that the device reports as done in hardware are skipped. Failed
// library calls are logged and passed over, while a failure in the pixel routines or in taking
// over a result stops the page.
StatusCode DoImageProcess(Halvyne_Scanner* s, Image_Info* info) {
    DBG(2, "=>DoImageProcess()\n");
    BUFFER& ip = s->ip_buffer;
    ip.pData = ip.pBuffer;
    const bool crop = OptionOn(s, OPT_AUTO_CROP_DESKEW);
    const HW_Ability& hw = s->hw_ability;
    NIDATA ni;
    long libStatus = 0;
    StatusCode status = SANE_STATUS_GOOD;

    if (!OptionIs(s, OPT_BG_COLOR_SETTING, "No processing") && !crop) {
        const int wanted = OptionIs(s, OPT_BG_COLOR_SETTING, "White") ? 255 : 0;
        DBG(3, "BgColorMode = %d\n", wanted == 255 ? 0 : -1);
        InitialNiData(s, &ni, *info);
        // InitialNiData has just filled in the page's present background, so the library is called
        // only if the wanted one, 255 or 0, differs.
        if (wanted != ni.InImage.BackgroundColor) {
            void* result = nullptr;
            const long ret = LM_SwitchBackground(ip.pBuffer, &result, &ni, wanted, &libStatus);
            DBG(3, "<=LM_SwitchBackground(), status = %ld, %ld\n", ret, libStatus);
            status = TakeOver(s, "LM_SwitchBackground", ret, libStatus, result, &ip, ni, info);
            if (status != SANE_STATUS_GOOD) return status;
        }
    }
    if (Descreens(s, *info)) {
        status = Descreen(ip.pBuffer, *info);
        if (status != SANE_STATUS_GOOD) return status;
    }
    // The software crop is left out as soon as the device does either cropping or deskewing
    // itself, and also while blank page removal is on.
    if (!OptionOn(s, OPT_BLANKPAGE_REMOVAL) && crop && !hw.AutoCrop && !hw.AutoDeskew) {
        status = CropDeskewPage(s, &ip, info);
        if (status != SANE_STATUS_GOOD) return status;
    }
    if (!OptionIs(s, OPT_ROTATION, "None")) {
        if (OptionIs(s, OPT_ROTATION, "Auto Orientation")) {
            // With a software crop selected, orientation belongs to CropDeskewPage, which asks for
            // it in the same call. This separate call covers pages without cropping and those
            // cropped or deskewed by the device.
            if (!hw.AutoOrientation && (!crop || hw.AutoCrop || hw.AutoDeskew)) {
                InitialNiData(s, &ni, *info);
                void* result = nullptr;
                const long ret = LM_AutoOrientation(ip.pBuffer, &result, &ni, OrientationMode(s), &libStatus);
                DBG(3, "<=LM_AutoOrientation(), status = %ld, %ld\n", ret, libStatus);
                status = TakeOver(s, "LM_AutoOrientation", ret, libStatus, result, &ip, ni, info);
                if (status != SANE_STATUS_GOOD) return status;
            }
        } else if (!hw.Rotate) {
            // A setting other than "90" and "180" ends up as a quarter turn counter-clockwise. The
            // routines work in the page buffer and update info, as width and height swap on a
            // quarter turn.
            const long result = OptionIs(s, OPT_ROTATION, "90")    ? RotateCW90Image(ip.pBuffer, info)
                                : OptionIs(s, OPT_ROTATION, "180") ? Rotate180Image(ip.pBuffer, info)
                                                                   : RotateCCW90Image(ip.pBuffer, info);
            status = PixelStatus(result, "software rotation");
            if (status != SANE_STATUS_GOOD) return status;
        }
    }
    // The steps in place keep the geometry.
    if (OptionOn(s, OPT_PUNCH_HOLE_REMOVAL)) {
        InitialNiData(s, &ni, *info);
        // pData is both the source and the place for the result pointer, so if the library moves
        // it, the next step continues from there. The return value of StepDone is not needed,
        // since a failure just goes to the log.
        const long ret = LM_PunchHoleRemoval(ip.pData, reinterpret_cast<void**>(&ip.pData), &ni, &libStatus);
        DBG(3, "<=LM_PunchHoleRemoval(), status = %ld, %ld\n", ret, libStatus);
        StepDone("LM_PunchHoleRemoval", ret, libStatus);
    }
    if (OptionOn(s, OPT_EDGE_CLEANUP)) {
        InitialNiData(s, &ni, *info);
        const long ret = LM_EdgeCleanup(ip.pData, reinterpret_cast<void**>(&ip.pData), &ni, &libStatus);
        DBG(3, "<=LM_EdgeCleanup(), status = %ld, %ld\n", ret, libStatus);
        StepDone("LM_EdgeCleanup", ret, libStatus);
    }
    if (!OptionIs(s, OPT_BG_PROCESS, "None")) {
        const auto& bg = s->adv_setting.BackgroundProcess;
        DBG(3, "s->adv_setting.BackgroundProcess.BGProcess = %d\n", bg.BGProcess);
        DBG(3, "s->adv_setting.BackgroundProcess.Sensitivity = %d\n", bg.Sensitivity);
        DBG(3, "s->adv_setting.BackgroundProcess.Mode = %d\n", bg.Mode);
        DBG(3, "s->adv_setting.BackgroundProcess.FillColor = %d\n", bg.FillColor);
        InitialNiData(s, &ni, *info);
        const long ret =
            LM_BackgroundProcess(ip.pData, reinterpret_cast<void**>(&ip.pData), &ni, bg.BGProcess,
                                 bg.Sensitivity, bg.Mode, bg.FillColor, &libStatus);
        DBG(3, "<=LM_BackgroundProcess(), status = %ld, %ld\n", ret, libStatus);
        StepDone("LM_BackgroundProcess", ret, libStatus);
    }
    // The code after this works from pBuffer, so pData goes back to the start.
    ip.pData = ip.pBuffer;
    DBG(2, "<=DoImageProcess()\n");
    return SANE_STATUS_GOOD;
}

// Makes one output image a call. bRemainOutputMode holds what the page still owes: 0 means a new
// page, which gets the page steps first. Otherwise those steps are skipped, so ip_buffer and info
// must already hold the processed page. Resolution, sharpening, colour detection and format
// conversion then run for each image.
StatusCode RunImageChain(Halvyne_Scanner* s, Image_Info* info) {
    StatusCode status = SANE_STATUS_GOOD;
    // Cleared first, so an early return does not leave the tone of the previous image in force.
    s->serveTone = ServeTone{};
    BUFFER& ip = s->ip_buffer;
    if (s->bRemainOutputMode == 0) {
        DBG(2, s->bFrontScan ? "Front Scan\n" : "Rear Scan\n");
        s->bRemainOutputMode = OwedImages(s->adv_setting.MultistreamInternal, s->bFrontScan != 0);
        status = DoImageProcess(s, info);
        if (status != SANE_STATUS_GOOD) return status;
        LogImageInfo("[after ip image info]\n", *info);
        // Must stay ahead of the steps below, which change the page in place; a further image has
        // to start from the state before them.
        status = KeepProcessedPage(s, *info);
        if (status != SANE_STATUS_GOOD) return status;
    }
    if (info->Resolution != s->nRealRes) {
        status = ReduceResolution(s, info);
        if (status != SANE_STATUS_GOOD) return status;
    }
    // Comes after the resolution change and completes the descreening begun by the blur in
    // DoImageProcess.
    if (Descreens(s, *info)) {
        DBG(3, "=>DoImageSharpen()\n");
        status = PixelStatus(DoImageSharpen(ip.pBuffer, 4, info), "descreen sharpening");
        DBG(3, "<=DoImageSharpen()\n");
        if (status != SANE_STATUS_GOOD) return status;
    }
    const int detection =
        s->bFrontScan ? s->adv_setting.FrontAutoColorDetection : s->adv_setting.BackAutoColorDetection;
    // Detection runs if it is enabled for either side, but the answer changes the output only if
    // `detection` is set for the present side.
    if (s->adv_setting.FrontAutoColorDetection || s->adv_setting.BackAutoColorDetection) {
        int isColour = 1;
        status = DoAutoColorDetection(s, *info, s->bFrontScan, &isColour);
        if (status != SANE_STATUS_GOOD) return status;
        if (!isColour && detection) {
            const int option = s->bFrontScan ? OPT_AUTO_COLOR_FRONT_NON_COLOR_OUTMODE
                                             : OPT_AUTO_COLOR_BACK_NON_COLOR_OUTMODE;
            // Replaces what was owed instead of adding to it: a page owing colour and gray (0x06)
            // that is found not to be colour gives just the one image chosen for such pages.
            s->bRemainOutputMode = OptionIs(s, option, "BW") ? 0x01 : 0x02;
        }
    }
    const uint8_t owed = s->bRemainOutputMode;
    // The highest owed bit, in the same order as ConvertImageFormat chooses: 0x05 gives 0x04.
    const uint8_t target = owed & 0x04 ? 0x04 : owed & 0x02 ? 0x02 : owed & 0x01;
    status = ConvertImageFormat(s, info, owed);
    if (status != SANE_STATUS_GOOD) return status;
    uint32_t bytes = 0;
    // Checked again because the conversion may have changed the geometry, and the read calls will
    // serve this many bytes.
    if (!PageBytes(info->BytesPerLine, info->Height, 0, &bytes) || bytes > ip.dwBufferSize) {
        DBG(1, "processed image exceeds its buffer\n");
        return SANE_STATUS_IO_ERROR;
    }
    // The gamma tables and the inversion are the last steps: the read calls apply them as they copy.
    const bool invert = OptionOn(s, OPT_INVERT);
    if (invert) DBG(3, "=>InvertImage()\n");
    SetServeTone(&s->serveTone, s->GammaTable_bak, info->BitsPerPixel, invert, bytes);
    if (invert) DBG(3, "<=InvertImage()\n");
    // Done for the first half only, and before the size and parameters below are taken from info,
    // which PrepareSplit may change.
    if (s->adv_setting.SplitImage != HV_SPLIT_IMAGE_NO && s->bIsSplitImage_FirstPart) PrepareSplit(s, info);
    s->window_remain_size = info->Height * info->BytesPerLine;
    DBG(3, "Output size = [ %u ]\n", s->window_remain_size);
    LogImageInfo("[final image info]\n", *info);
    // The image served settles the output it was made for, also when a gray scan serves a colour one.
    const uint8_t produced = info->BitsPerPixel == 1 ? 0x01 : info->BitsPerPixel == 8 ? 0x02 : 0x04;
    // Clears both the kind produced and the kind aimed at. An 8-bit scan owing 0x06 aims at 0x04
    // but produces 0x02, so both go and the page is finished; without `target` the colour image
    // would stay owed.
    s->bRemainOutputMode &= static_cast<uint8_t>(~(produced | target));
    // The owed bits are already cleared here, so an empty image is reported once and does not stay
    // owed. SANE parameters and the image count are left unchanged.
    if (info->Width == 0 || info->Height == 0 || info->BytesPerLine == 0) {
        DBG(1, "Error : Width == 0 || Height == 0 || BytesPerLine == 0\n");
        return SANE_STATUS_INVAL;
    }
    UpdateSaneParameter(s, *info);
    DBG(2, s->bFrontScan ? "output Front Scan\n" : "output Rear Scan\n");
    ++s->page_mode_count;
    return SANE_STATUS_GOOD;
}
