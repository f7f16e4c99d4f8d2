// Moving a started page from the driver into the page buffer with the HV interface: the driver's delivery
// thread pushes it piece by piece through the page callback; compressed pieces are decoded on arrival.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "DriverOps.h"
#include "ScanRoad.h"
#include "hv/PageHandOff.h"

namespace {

constexpr long kEndOfPage = -2022;
constexpr long kEndOfFile = -2038;
constexpr long kBlankSheet = -2039;
// The longest the device stays silent within a page: twice the time-out of one device command (30 s),
// once for feeding and starting the sheet, once for the command that answers.
constexpr std::chrono::milliseconds kPieceQuiet{60000};

// A decoded image wider than the window (a device that rounds its lines up) loses the columns past the
// window's width, as the driver cuts raw lines: the rows move up in place and the write position
// follows. Returns the width kept.
uint32_t CutToWindowWidth(BUFFER& b, uint32_t width, uint32_t height, unsigned channels, uint32_t window) {
    if (window == 0 || width <= window || height == 0) return width;
    const uint64_t from = uint64_t{width} * channels, to = uint64_t{window} * channels;
    uint8_t* image = b.pData - from * height;
    for (uint64_t row = 1; row < height; ++row) std::memmove(image + row * to, image + row * from, to);
    b.pData = image + to * height;
    return window;
}

// Decodes the compressed image at the end of what is stored and stacks it onto the description.
StatusCode DecodeJpegPiece(Halvyne_Scanner* s, Image_Info* info) {
    IMAGEINFORMATION_VER200 ii;
    StatusCode status = SANE_STATUS_GOOD;
    if (!NewHvApiScanGetImageInfo(&ii, &status))
        return status != SANE_STATUS_GOOD ? status : SANE_STATUS_IO_ERROR;
    const BUFFER& b = s->driver_buffer;
    const uint64_t room =
        uint64_t{b.dwBufferSize} - static_cast<uint64_t>(b.pData - b.pBuffer) + s->nJpegRecvSize;
    const unsigned bpp = s->newScanParam.BitsPerPixel;
    const uint64_t described = uint64_t{ii.Height} * ii.BytesPerLine;
    const uint64_t written = uint64_t{ii.Width} * ii.Height * (bpp == 24 ? 3 : 1);
    if (std::max(described, written) > room) {
        DBG(1, "ERROR: Image size > buffer size !\n");
        return SANE_STATUS_NO_MEM;
    }
    const JPEGRAWINFO raw{ii.Width, ii.Height, ii.BytesPerLine, s->newScanParam.XRes, bpp};
    long libStatus = 0;
    if (!NewHvApiScanJpegDecode(s, s->nJpegRecvSize, raw, &libStatus)) {
        // A decoder that fails without a status of its own still fails the page.
        return libStatus != 0 ? GetSaneStatus(ERR_TYPE_LUMETRA, &libStatus) : SANE_STATUS_IO_ERROR;
    }
    const unsigned channels = bpp == 24 ? 3 : 1;
    const uint32_t width =
        CutToWindowWidth(s->driver_buffer, ii.Width, ii.Height, channels, s->newScanParam.PixelNum);
    info->Width = width;
    info->Height += ii.Height;
    info->BytesPerLine = width == ii.Width ? ii.BytesPerLine : width * channels;
    info->Resolution = s->newScanParam.XRes;
    info->BitsPerPixel = static_cast<uint16_t>(bpp);
    return SANE_STATUS_GOOD;
}

// An end of file inside a page: the delivery of the rest starts anew behind what is stored.
StatusCode ContinuePage() {
    if (g_Lld.HVStopScan != nullptr) {
        const long ret = g_Lld.HVStopScan(kHalvyneAppId, &g_HDevice, 0);
        DBG(3, "<=HVStopScan(), lRet = %ld\n", ret);
        if (ret != 0) return MapHv(ret);
    }
    // Without a page start the rest cannot come.
    if (g_Lld.HVStartScan == nullptr) return SANE_STATUS_IO_ERROR;
    HvPageHandOff().Rearm();
    const long ret = g_Lld.HVStartScan(kHalvyneAppId, &g_HDevice, GetXferImageEx, 0);
    DBG(3, "<=HVStartScan(), lRet = %ld\n", ret);
    return ret == 0 ? SANE_STATUS_GOOD : MapHv(ret);
}

}  // namespace

StatusCode HvTransfer(Halvyne_Scanner* s, Image_Info* info) {
    const auto& jpeg = s->adv_setting.JpegTransferInfo;
    const bool compressed = jpeg.JpegScan && jpeg.DoJpegDecode;
    if (compressed) *info = Image_Info{};
    for (;;) {
        long status = HvPageHandOff().Wait(kPieceQuiet);
        if (status == 0) continue;
        if (status == PageHandOff::kTimedOut)
            DBG(1, "no piece of the page for %lld ms\n", static_cast<long long>(kPieceQuiet.count()));
        if (status != kEndOfFile && status != kEndOfPage) {
            const StatusCode mapped = MapHv(status);
            return status == kBlankSheet && !g_bDeviceStatusCodes ? kStatusBlankSheet : mapped;
        }
        if (compressed) {
            const StatusCode st = DecodeJpegPiece(s, info);
            if (st != SANE_STATUS_GOOD) return st;
            status = HvPageHandOff().Status();
        }
        s->nJpegRecvSize = 0;
        if (status == kEndOfFile) {
            const StatusCode st = ContinuePage();
            if (st != SANE_STATUS_GOOD) return st;
            continue;
        }
        // A fault that came beside the end of the page: the next start answers it.
        if (const long after = HvPageHandOff().After(); after != 0) s->afterPageStatus = MapHv(after);
        // What the driver did not fill is zero, never an earlier page's bytes.
        BUFFER& b = s->driver_buffer;
        std::memset(b.pData, 0, static_cast<size_t>(b.pBuffer + b.dwBufferSize - b.pData));
        b.pData = b.pBuffer;
        return SANE_STATUS_GOOD;
    }
}

long GetXferImageEx(DWORD /*ctrlId*/, void* /*device*/, void* data, DWORD size, long lines, long pixels,
                    STATUSLIST_VER200* statusList) {
    DBG(3, "=>GetXferImageEx()\n");
    long folded = 0;
    bool endOfFile = false;
    bool endOfPage = false;
    for (int i = 0; i < 6 && statusList != nullptr; ++i) {
        const long code = static_cast<long>(statusList->Status[i]);
        DBG(3, "Status[%d] = %ld\n", i, code);
        if (code == 0) continue;
        if (code == kEndOfFile) {
            endOfFile = true;
        } else if (code == kEndOfPage) {
            endOfPage = true;
        } else {
            folded = code;
        }
    }
    // A page that ends is whole: a fault beside its end (a multiple feed, a jam) is for after the page, and
    // the next start answers it before another sheet is fed. An empty feeder beside an end is only logged.
    // A fault beside an end of file, inside the page, ends the page with it, as when it comes alone; so
    // does a sheet flagged blank.
    const bool fault = folded != 0 && MapHv(folded) != SANE_STATUS_NO_DOCS;
    long status = folded;
    long after = 0;
    if (endOfPage && folded != kBlankSheet) {
        status = kEndOfPage;
        if (fault) after = folded;
    } else if (endOfFile && !fault) {
        status = kEndOfFile;
    }
    DBG(3, "status = %ld, after the page = %ld, size = %u, lines = %ld, pixels = %ld\n", status, after, size,
        lines, pixels);
    Halvyne_Scanner* s = g_pCurrentScanner;
    if (s == nullptr) return SANE_STATUS_CANCELLED;
    if ((status == 0 || status == kEndOfPage || status == kEndOfFile) && size != 0 && data != nullptr) {
        BUFFER& b = s->driver_buffer;
        const auto room = static_cast<size_t>(b.pBuffer + b.dwBufferSize - b.pData);
        const size_t stored = std::min<size_t>(size, room);
        if (stored < size) DBG(1, "piece of %u bytes cut to the %zu bytes left\n", size, stored);
        if (stored != 0) std::memcpy(b.pData, data, stored);
        b.pData += stored;
        s->nJpegRecvSize += static_cast<uint32_t>(stored);
    }
    HvPageHandOff().Post(status, after);
    DBG(3, "<=GetXferImageEx(), status = %ld, size = %u, lines = %ld, pixels = %ld\n", status, size, lines,
        pixels);
    return status;
}

int NewHvApiScanGetImageInfo(IMAGEINFORMATION_VER200* info, StatusCode* status) {
    if (info == nullptr) {
        DBG(1, "!pImageInfo\n");
        return 0;
    }
    std::memset(info, 0, sizeof *info);
    info->Version = 200;
    info->Size = sizeof *info;
    if (g_Lld.HVRequestImageInfo == nullptr) {
        *status = SANE_STATUS_UNSUPPORTED;
        return 0;
    }
    // The driver takes the address of a pointer to the record and fills the record it points at.
    void* record = info;
    const long ret = g_Lld.HVRequestImageInfo(kHalvyneAppId, &g_HDevice, &record);
    if (ret != 0) {
        *status = MapHv(ret);
        return 0;
    }
    DBG(3,
        "Version=%d, Size=%d, Width=%u, Height=%u, ImageSize=%u, BytesPerLine=%u, ScanMode=%u, JPEGDRI=%d \n",
        info->Version, info->Size, info->Width, info->Height, info->ImageSize, info->BytesPerLine,
        info->ScanMode, info->JPEGDRI);
    *status = SANE_STATUS_GOOD;
    return 1;
}

int NewHvApiScanJpegDecode(Halvyne_Scanner* s, uint32_t compressedSize, const JPEGRAWINFO& raw,
                           long* status) {
    BUFFER& b = s->driver_buffer;
    if (compressedSize > static_cast<size_t>(b.pData - b.pBuffer)) {
        *status = 0;
        return 0;
    }
    b.pData -= compressedSize;
    void* image = nullptr;
    long libStatus = 0;
    DBG(3, "=>LM_JpegDecoder()\n");
    const long ret = LM_JpegDecoder(b.pData, compressedSize, &image, raw, &libStatus);
    DBG(3, "<=LM_JpegDecoder(), status = %ld, %ld\n", ret, libStatus);
    if (ret != 0 || libStatus != 0) {
        if (image != nullptr) LM_FreeMemory(image);
        *status = libStatus;
        return 0;
    }
    const uint64_t n = uint64_t{raw.nWidth} * raw.nHeight * (raw.nBPP == 24 ? 3 : 1);
    const auto room = static_cast<uint64_t>(b.pBuffer + b.dwBufferSize - b.pData);
    if (n == 0 || image == nullptr || n > room) {
        if (image != nullptr) LM_FreeMemory(image);
        *status = 0;
        return 0;
    }
    std::memcpy(b.pData, image, n);
    b.pData += n;
    LM_FreeMemory(image);
    *status = 0;
    return 1;
}
