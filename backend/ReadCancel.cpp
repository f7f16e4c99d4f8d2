// sane_read, sane_cancel and the end of a job in the driver; the backend offers no select descriptor.
#include <algorithm>

#include "DriverOps.h"
#include "EntryPoints.h"
#include "JobCancel.h"
#include "ScanRoad.h"

namespace {

// Serves `n` bytes of the prepared image from `from` on through the image's tone.
void Serve(const Halvyne_Scanner* s, SANE_Byte* data, const uint8_t* from, size_t n) {
    const uint8_t* image = s->ip_buffer.pBuffer;
    ServeToned(s->serveTone, data, image, static_cast<size_t>(from - image), n);
}

// One call's share of a split image: half lines from the stored whole lines.
uint32_t ReadSplit(Halvyne_Scanner* s, SANE_Byte* data, uint32_t max) {
    const uint32_t h = s->splitImageInfo.BytesPerLine;
    const bool rightHalf =
        s->adv_setting.SplitImage == HV_SPLIT_IMAGE_VERTICAL && !s->bIsSplitImage_FirstPart;
    const uint32_t o = rightHalf ? s->splitSecondOffset : 0;
    const uint8_t* end = s->ip_buffer.pBuffer + s->ip_buffer.dwBufferSize;
    // A half line that would reach past the image ends the half.
    const auto fits = [&](uint32_t from, uint32_t count) {
        return h != 0 && s->pSplitImageHead + o + from + count <= end;
    };
    max = std::min(max, s->window_remain_size);
    uint32_t n = 0;
    uint32_t& r = s->dwRemainBytesInALine;
    if (r > 0) {
        n = std::min(max, r);
        if (!fits(h - r, n)) return 0;
        Serve(s, data, s->pSplitImageHead + o + (h - r), n);
        r -= n;
        if (r == 0) s->pSplitImageHead += s->dwOriginBytesPerLine;
    } else if (max < h) {
        if (!fits(0, max)) return 0;
        Serve(s, data, s->pSplitImageHead + o, max);
        r = h - max;
        n = max;
    } else {
        const uint32_t k = max / h;
        for (uint32_t i = 0; i < k; ++i) {
            if (!fits(0, h)) break;
            Serve(s, data + n, s->pSplitImageHead + o, h);
            s->pSplitImageHead += s->dwOriginBytesPerLine;
            n += h;
        }
    }
    return n;
}

}  // namespace

void PrepareSplit(Halvyne_Scanner* s, Image_Info* info) {
    s->dwOriginBytesPerLine = info->BytesPerLine;
    Image_Info first{};
    first.BitsPerPixel = info->BitsPerPixel;
    first.Resolution = info->Resolution;
    Image_Info second = first;
    if (s->adv_setting.SplitImage == HV_SPLIT_IMAGE_HORIZONTAL) {
        // An odd line goes to the lower half.
        first.Width = second.Width = info->Width;
        first.BytesPerLine = second.BytesPerLine = info->BytesPerLine;
        first.Height = info->Height / 2;
        second.Height = info->Height - first.Height;
        s->splitSecondOffset = first.Height * info->BytesPerLine;
    } else {
        // An odd column goes to the right half; a black-and-white left half is whole bytes wide.
        first.Height = second.Height = info->Height;
        const uint32_t bits = info->BitsPerPixel;
        first.Width = bits == 1 ? info->Width / 16 * 8 : info->Width / 2;
        second.Width = info->Width - first.Width;
        first.BytesPerLine = bits == 1 ? first.Width / 8 : first.Width * (bits / 8);
        second.BytesPerLine = bits == 1 ? (second.Width + 7) / 8 : second.Width * (bits / 8);
        s->splitSecondOffset = first.BytesPerLine;
    }
    s->splitImageInfo = first;
    s->splitSecondInfo = second;
    *info = first;
    s->ip_buffer.pData = s->ip_buffer.pBuffer;
    s->pSplitImageHead = s->ip_buffer.pBuffer;
}

void ServeSecondHalf(Halvyne_Scanner* s) {
    s->splitImageInfo = s->splitSecondInfo;
    const Image_Info& half = s->splitImageInfo;
    s->ip_buffer.pData = s->ip_buffer.pBuffer;
    s->window_remain_size = half.BytesPerLine * half.Height;
    s->dwRemainBytesInALine = 0;
    s->pSplitImageHead = s->ip_buffer.pBuffer;
    if (s->adv_setting.SplitImage == HV_SPLIT_IMAGE_HORIZONTAL) s->pSplitImageHead += s->splitSecondOffset;
    UpdateSaneParameter(s, half);
}

StatusCode ReadImage(Halvyne_Scanner* s, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    DBG(2, "=>sane_read(), max_len = %d\n", maxLength);
    if (length != nullptr) *length = 0;
    if (s == nullptr || length == nullptr || (data == nullptr && maxLength > 0)) return SANE_STATUS_INVAL;
    SettleCancel(s);
    if (!s->scanning) return SANE_STATUS_CANCELLED;
    const uint32_t max = maxLength > 0 ? static_cast<uint32_t>(maxLength) : 0;
    uint32_t n = 0;
    StatusCode status = SANE_STATUS_GOOD;
    BUFFER& ip = s->ip_buffer;
    if (max == 0) {
        // A read of nothing changes nothing; only the end of the image is told as such.
        if (s->window_remain_size == 0) status = SANE_STATUS_EOF;
    } else if (s->adv_setting.SplitImage == HV_SPLIT_IMAGE_NO) {
        const auto left = static_cast<uint32_t>(ip.pBuffer + ip.dwBufferSize - ip.pData);
        n = std::min({max, s->window_remain_size, left});
        if (n > 0) {
            Serve(s, data, ip.pData, n);
            ip.pData += n;
            s->window_remain_size -= n;
        } else {
            ip.pData = ip.pBuffer;
            status = SANE_STATUS_EOF;
        }
    } else {
        DBG(3, s->adv_setting.SplitImage == HV_SPLIT_IMAGE_HORIZONTAL ? "Split image horizontal\n"
                                                                      : "Split image vertical\n");
        if (s->window_remain_size > 0) {
            n = ReadSplit(s, data, max);
            // A half line that does not fit ends the half.
            s->window_remain_size = n > 0 ? s->window_remain_size - n : 0;
            if (s->window_remain_size == 0) {
                // The half is out: the next start serves the other one, however often its end is read.
                s->dwRemainBytesInALine = 0;
                s->bIsSplitImage_FirstPart = !s->bIsSplitImage_FirstPart;
            }
        }
        if (n == 0) status = SANE_STATUS_EOF;
    }
    // An image read to its end that nothing further is made from leaves memory at once.
    if (s->window_remain_size == 0 && s->bRemainOutputMode == 0 &&
        (s->adv_setting.SplitImage == HV_SPLIT_IMAGE_NO || s->bIsSplitImage_FirstPart)) {
        FreeIPBuffer(s);
    }
    *length = static_cast<SANE_Int>(n);
    DBG(2, "<=sane_read(), read size = %d, remain size = %u, status = %s\n", *length, s->window_remain_size,
        get_error_string(status));
    return status;
}

int DoEndJob(Halvyne_Scanner* s) {
    DBG(2, "=>DoEndJob()\n");
    long ret = 0;
    // A page cut short by a cancel is cancelled in the driver too.
    if (s->start_scan) Driver().EndPage(s->window_remain_size != 0 || TheJobCancel().Requested(), &ret);
    s->start_scan = SANE_FALSE;
    if (s->start_scan_job) Driver().EndJob(&ret);
    s->start_scan_job = SANE_FALSE;
    DBG(2, "<=DoEndJob(), ret = %d\n", static_cast<int>(ret));
    return static_cast<int>(ret);
}

long EndScanAndFreeBuff(Halvyne_Scanner* s) {
    s->scanning = SANE_FALSE;
    DoEndJob(s);
    // What the ended job's last page reported goes with it.
    s->afterPageStatus = SANE_STATUS_GOOD;
    // An ended job holds no page.
    FreeDriverBuffer(s);
    FreeIPBuffer(s);
    return 0;
}

extern "C" int OrlixAdvRead(SANE_Handle handle, SANE_Byte* data, SANE_Int max_length, SANE_Int* length) {
    return FrontendStatus(ReadImage(static_cast<Halvyne_Scanner*>(handle), data, max_length, length));
}

void SettleCancel(Halvyne_Scanner* s) {
    if (!TheJobCancel().Requested()) return;
    DBG(2, "=>sane_cancel()\n");
    EndScanAndFreeBuff(s);
    TheJobCancel().Clear();
    DBG(2, "<=sane_cancel()\n");
}

// May run in a signal handler or beside a call on another thread: only asks, the calls end the job.
extern "C" void OrlixAdvCancel(SANE_Handle handle) {
    if (handle != nullptr) TheJobCancel().Request();
}

extern "C" int OrlixAdvSetIoMode(SANE_Handle handle, SANE_Bool non_blocking) {
    const auto* s = static_cast<Halvyne_Scanner*>(handle);
    StatusCode status = SANE_STATUS_INVAL;
    if (s != nullptr && s->scanning) status = non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
    DBG(2, "<=sane_set_io_mode(), status = %s\n", get_error_string(status));
    return status;
}

extern "C" int OrlixAdvGetSelectFd(SANE_Handle handle, SANE_Int* /*fd*/) {
    const auto* s = static_cast<Halvyne_Scanner*>(handle);
    const StatusCode status = s != nullptr && s->scanning ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_INVAL;
    DBG(2, "<=sane_get_select_fd(), status = %s\n", get_error_string(status));
    return status;
}
