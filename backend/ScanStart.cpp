// sane_start: the job start, the acquisition of a page from the driver and the page buffers.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "DriverOps.h"
#include "EntryPoints.h"
#include "JobCancel.h"
#include "OptionRules.h"
#include "ScanRecords.h"
#include "ScanRoad.h"

namespace {

// A device warming up is asked again this often, one second apart.
constexpr int kWarmUpAttempts = 32;
constexpr auto kWarmUpWait = std::chrono::seconds(1);
// Room behind a compressed page for its decoding.
constexpr uint32_t kJpegSlack = 4096;

void FreeBuffer(BUFFER* b) {
    std::free(b->pBuffer);
    *b = BUFFER{};
}

// The scan parameters, asked again while the device warms up.
StatusCode SendScanParameter(void* record) {
    for (int attempt = 1;; ++attempt) {
        bool warming = false;
        const StatusCode status = Driver().SetScanParameter(record, &warming);
        if (!warming || attempt == kWarmUpAttempts) return status;
        DBG(2, "scanner is warming up, attempt %d\n", attempt);
        if (!TheJobCancel().Pause(kWarmUpWait)) return SANE_STATUS_CANCELLED;
    }
}

StatusCode SendGamma(uint8_t (*gamma)[256]) {
    for (int k = 1; k <= 3; ++k) {
        const StatusCode status = Driver().SetGamma(k, gamma[k]);
        if (status != SANE_STATUS_GOOD) return status;
    }
    return SANE_STATUS_GOOD;
}

// Page buffer size: the promised page, with room for decoding a compressed one.
bool DriverBufferSize(Halvyne_Scanner* s, uint32_t* size) {
    uint64_t pixelBytes = 0;
    uint64_t lines = 0;
    uint64_t bytesPerLine = 0;
    Driver().PageGeometry(s, &pixelBytes, &bytesPerLine, &lines);
    // A record whose line length exceeds its pixels still gets whole lines.
    const uint64_t line = pixelBytes > bytesPerLine ? pixelBytes : bytesPerLine;
    return PageBytes(line, lines, g_bNewApiSupportJpegScan ? kJpegSlack : 0, size);
}

// The buffer a page is read into, before each page: the page a start hands over takes its block along,
// and a page kept for further images may have left a smaller one.
StatusCode EnsureDriverBuffer(Halvyne_Scanner* s) {
    uint32_t size = 0;
    if (!DriverBufferSize(s, &size)) return SANE_STATUS_NO_MEM;
    if (s->driver_buffer.pBuffer != nullptr && s->driver_buffer.dwBufferSize >= size) return SANE_STATUS_GOOD;
    StatusCode status = SANE_STATUS_GOOD;
    if (!AllocDriverBuffer(s, size, &status)) {
        DBG(1, "AllocDriverBuffer failed!\n");
        return status;
    }
    return SANE_STATUS_GOOD;
}

// The job start: real source, cache counts, scan parameters, job gamma and the driver's job.
StatusCode StartJob(Halvyne_Scanner* s) {
    StatusCode status = OrlixAdvGetParameters(s, &s->params);
    if (status != SANE_STATUS_GOOD) return status;
    s->source_mode = match_source_mode(s->hw, s->val[OPT_SOURCE].s);
    s->source_mode = GetActualSourceMode(s);
    s->bCenterAlignment = GetActualCenterAlignmentMode(s);

    auto& cache = s->adv_setting.CacheMode;
    cache.ImageCount = cache.PageNumber = cache.MemorySize = 0;
    const auto value = static_cast<uint32_t>(s->val[OPT_CACHE_MODE_SETTING_2].w);
    const bool useDefault = s->val[OPT_CACHE_MODE_SETTING_1].w != 0;
    if (cache.Mode == 0 && !useDefault) cache.ImageCount = value;
    if (cache.Mode == 1) cache.PageNumber = value;
    if (cache.Mode == 2 && !useDefault) cache.MemorySize = value;
    s->nRealRes = static_cast<uint16_t>(s->val[OPT_RESOLUTION].w);

    std::memset(&s->adv_setting.JpegTransferInfo, 0, sizeof s->adv_setting.JpegTransferInfo);
    g_bNewApiSupportJpegScan = ScannerCanDoJpegScan(s);
    if (g_bNewApiSupportJpegScan) {
        s->adv_setting.JpegTransferInfo.JpegScan = s->adv_setting.JpegTransferInfo.DoJpegDecode = 1;
    }

    InitMultiStreamInternalMode(s);
    color_mode mode = GetIPColorMode(s);
    if (s->adv_setting.FrontAutoColorDetection || s->adv_setting.BackAutoColorDetection) mode = HV_TRUECOLOR;
    SANE_Status built = SANE_STATUS_GOOD;
    const int ok = Driver().BuildScanRecord(s, mode, &built);
    if (!ok) return built != SANE_STATUS_GOOD ? built : SANE_STATUS_INVAL;

    const int b = static_cast<int>(s->val[OPT_BRIGHTNESS].w / 65536.0 * 127 / 100);
    const int c = static_cast<int>(s->val[OPT_CONTRAST].w / 65536.0 * 127 / 100);
    const int defaultCurve = !(g_bAPSetGamma || g_bAPSetRGBGamma);
    for (int k = 0; k < 4; ++k) {
        BuildAPIGammaTable(s->GammaTable_bak[k], defaultCurve, s->gamma_table[0], s->gamma_table[k], b, c);
    }

    status = Driver().StartJob();
    if (status != SANE_STATUS_GOOD) return status;
    s->start_scan_job = SANE_TRUE;
    s->page = 0;
    s->page_mode_count = 1;
    s->first_page_scan = SANE_TRUE;
    s->bRemainOutputMode = 0;
    s->bIsSplitImage_FirstPart = 1;
    s->dwOriginBytesPerLine = s->dwRemainBytesInALine = 0;
    s->bFrontScan = s->source_mode == HV_ADF_REAR ? 0 : 1;
    return SANE_STATUS_GOOD;
}

StatusCode StopPage(Halvyne_Scanner* s) {
    if (!s->start_scan) return SANE_STATUS_GOOD;
    s->start_scan = s->first_page_scan = SANE_FALSE;
    return Driver().StopPage(s, &s->afterPageStatus);
}

void NextSide(Halvyne_Scanner* s) {
    if (s->page == 0) return;
    switch (s->source_mode) {
        case HV_ADF_REAR:
            s->bFrontScan = 0;
            break;
        case HV_ADF_DUPLEX:
            s->bFrontScan = !s->bFrontScan;
            break;
        default:
            s->bFrontScan = 1;
            break;
    }
}

// The page's bytes, bounded by the buffer that holds them.
StatusCode SetPageSize(BUFFER* b, const Image_Info& info) {
    uint32_t bytes = 0;
    if (!PageBytes(info.BytesPerLine, info.Height, 0, &bytes) || bytes > b->dwBufferSize) {
        DBG(1, "page of %u x %u bytes exceeds its buffer of %u\n", info.Height, info.BytesPerLine,
            b->dwBufferSize);
        return SANE_STATUS_IO_ERROR;
    }
    b->dwDataSize = bytes;
    return SANE_STATUS_GOOD;
}

// A sheet the device flagged blank and sent no image of, kept: the promised page, white.
void WhitePage(Halvyne_Scanner* s, Image_Info* info) {
    InitialImageInfo(s, info);
    BUFFER& b = s->driver_buffer;
    std::memset(b.pBuffer, info->BitsPerPixel >= 8 ? 0xFF : 0x00, b.dwBufferSize);
    b.pData = b.pBuffer;
}

// Pages until one is not blank (or blank-page removal is off).
StatusCode AcquirePage(Halvyne_Scanner* s, Image_Info* info) {
    void* record = Driver().ScanRecord(s);
    uint8_t identity[4][256];
    for (auto& table : identity) {
        for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    }
    for (;;) {
        // A fault reported with an earlier page ends the batch once that page's sheet is delivered (a
        // duplex front's rear side still comes), before another sheet is fed.
        const bool otherSide = s->source_mode == HV_ADF_DUPLEX && s->bFrontScan;
        if (s->afterPageStatus != SANE_STATUS_GOOD && !otherSide)
            return std::exchange(s->afterPageStatus, SANE_STATUS_GOOD);
        StatusCode status = SANE_STATUS_GOOD;
        if (!SetParameterAndStartScan(s, record, identity, &status) || status != SANE_STATUS_GOOD) {
            return status != SANE_STATUS_GOOD ? status : SANE_STATUS_IO_ERROR;
        }
        InitialImageInfo(s, info);
        status = GetDataFromScanner(s, info);
        const bool flaggedBlank = status == kStatusBlankSheet;
        if (status != SANE_STATUS_GOOD && !flaggedBlank) return status;
        status = StopPage(s);
        if (status != SANE_STATUS_GOOD) return status;
        NextSide(s);
        if (flaggedBlank) {
            if (s->val[OPT_BLANKPAGE_REMOVAL].w) {
                DBG(2, "Blank Page, Get Next Page.\n");
                continue;
            }
            WhitePage(s, info);
        }
        status = SetPageSize(&s->driver_buffer, *info);
        if (status != SANE_STATUS_GOOD) return status;
        if (s->val[OPT_BLANKPAGE_REMOVAL].w) {
            if (s->val[OPT_AUTO_CROP_DESKEW].w) {
                status = CropDeskewPage(s, &s->driver_buffer, info);
                if (status != SANE_STATUS_GOOD) return status;
            }
            NIDATA ni;
            InitialNiData(s, &ni, *info);
            long libStatus = 0;
            const long ret = LM_BlankPageDetection(
                s->driver_buffer.pBuffer, &ni, BlankThresholdOf(s->val[OPT_BLANKPAGE_REMOVAL_THRESHOLD].w),
                &libStatus);
            DBG(3, "<=LM_BlankPageDetection(), status = %ld, %ld\n", ret, libStatus);
            if (libStatus == SS_BLANKPAGE) {
                DBG(2, "Blank Page, Get Next Page.\n");
                continue;
            }
        }
        s->raw_info = *info;
        return SANE_STATUS_GOOD;
    }
}

StatusCode ServeImage(Halvyne_Scanner* s) {
    const auto& split = s->adv_setting.SplitImage;
    if (split != HV_SPLIT_IMAGE_NO && !s->bIsSplitImage_FirstPart) {
        ServeSecondHalf(s);
        return SANE_STATUS_GOOD;
    }
    const auto& cache = s->adv_setting.CacheMode;
    if ((s->source_mode != HV_NORMAL && cache.Mode == 0 && cache.ImageCount != 0 &&
         cache.ImageCount < s->page_mode_count) ||
        (s->val[OPT_PREVIEW].w && s->page_mode_count > 1)) {
        return SANE_STATUS_NO_DOCS;
    }
    Image_Info info{};
    if (s->bRemainOutputMode != 0) {
        info = s->raw_info;
    } else {
        const StatusCode status = AcquirePage(s, &info);
        if (status != SANE_STATUS_GOOD) return status;
    }
    StatusCode status = SetPageSize(&s->driver_buffer, info);
    if (status != SANE_STATUS_GOOD) return status;
    s->window_remain_size = s->driver_buffer.dwDataSize;
    const uint32_t bytes = s->driver_buffer.dwDataSize;
    if (s->bRemainOutputMode == 0) {
        // A page just read is handed over whole with its block; the next page gets a block of its own
        // when it starts, so only one page is held while the frontend reads or the device sends.
        FreeIPBuffer(s);
        std::swap(s->ip_buffer, s->driver_buffer);
    } else {
        // A further image of the kept page.
        if (s->ip_buffer.dwBufferSize < bytes && !AllocIPBuffer(s, s->driver_buffer.dwBufferSize, &status))
            return status;
        std::memcpy(s->ip_buffer.pBuffer, s->driver_buffer.pBuffer, bytes);
    }
    s->ip_buffer.pData = s->ip_buffer.pBuffer;
    s->ip_buffer.dwDataSize = bytes;
    return RunImageChain(s, &info);
}

}  // namespace

int BlankThresholdOf(SANE_Word option) {
    return 100 - std::min<SANE_Word>(100, std::max<SANE_Word>(0, option));
}

bool PageBytes(uint64_t bytesPerLine, uint64_t lines, uint64_t extra, uint32_t* out) {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(bytesPerLine, lines, &bytes) || __builtin_add_overflow(bytes, extra, &bytes) ||
        bytes > UINT32_MAX) {
        return false;
    }
    *out = static_cast<uint32_t>(bytes);
    return true;
}

int AllocPageBuffer(BUFFER* b, uint32_t size, StatusCode* status) {
    std::free(b->pBuffer);
    *b = BUFFER{};
    auto* block = static_cast<uint8_t*>(std::calloc(size != 0 ? size : 1, 1));
    if (block == nullptr) {
        *status = SANE_STATUS_NO_MEM;
        return 0;
    }
    *b = BUFFER{block, size, block, 0};
    *status = SANE_STATUS_GOOD;
    return 1;
}

int AllocDriverBuffer(Halvyne_Scanner* s, uint32_t size, StatusCode* status) {
    return AllocPageBuffer(&s->driver_buffer, size, status);
}

int AllocIPBuffer(Halvyne_Scanner* s, uint32_t size, StatusCode* status) {
    return AllocPageBuffer(&s->ip_buffer, size, status);
}

void FreeDriverBuffer(Halvyne_Scanner* s) {
    FreeBuffer(&s->driver_buffer);
}

void FreeIPBuffer(Halvyne_Scanner* s) {
    FreeBuffer(&s->ip_buffer);
}

void InitialImageInfo(Halvyne_Scanner* s, Image_Info* info) {
    Driver().PromisedPage(s, info);
}

int ScannerCanDoJpegScan(Halvyne_Scanner* s) {
    return Driver().CanDoJpegScan(s);
}

StatusCode GetDataFromScanner(Halvyne_Scanner* s, Image_Info* info) {
    DBG(2, "=>GetDataFromScanner()\n");
    const StatusCode status = Driver().TransferPage(s, info);
    DBG(2, "<=GetDataFromScanner(), status = %s\n", get_error_string(status));
    return status;
}

int SetParameterAndStartScan(Halvyne_Scanner* s, void* scanParameter, uint8_t (*gamma)[256],
                             StatusCode* status) {
    DBG(2, "=>SetParameterAndStartScan()\n");
    if (!s->first_page_scan) ++s->page;
    const auto fail = [&](StatusCode st) {
        *status = st;
        DBG(2, "<=SetParameterAndStartScan(), status = %s\n", get_error_string(st));
        return 0;
    };
    StatusCode st = SANE_STATUS_GOOD;
    if (s->source_mode == HV_NORMAL) {
        // The flatbed gives one page per job.
        if (s->page != 0) return fail(SANE_STATUS_NO_DOCS);
    } else {
        st = Driver().CheckPaper();
        if (st != SANE_STATUS_GOOD) return fail(st);
    }
    st = EnsureDriverBuffer(s);
    if (st != SANE_STATUS_GOOD) return fail(st);
    if (s->page == 0) {
        st = Driver().SendBatchSettings(s);
        if (st != SANE_STATUS_GOOD) return fail(st);
        st = SendScanParameter(scanParameter);
        if (st == SANE_STATUS_INVAL) {
            DBG(1, "the device refuses the scan of source \"%s\" in mode \"%s\" at %d dpi\n",
                s->val[OPT_SOURCE].s, s->val[OPT_MODE].s, s->val[OPT_RESOLUTION].w);
        }
        if (st != SANE_STATUS_GOOD) return fail(st);
        st = SendGamma(gamma);
        if (st != SANE_STATUS_GOOD) return fail(st);
        st = Driver().SendDeviceProcessing(s);
        if (st != SANE_STATUS_GOOD) return fail(st);
    }
    s->driver_buffer.pData = s->driver_buffer.pBuffer;
    st = Driver().StartPage(s);
    if (st != SANE_STATUS_GOOD) return fail(st);
    s->start_scan = SANE_TRUE;
    s->scanning = SANE_TRUE;
    *status = SANE_STATUS_GOOD;
    DBG(2, "<=SetParameterAndStartScan(), status = %s\n", get_error_string(SANE_STATUS_GOOD));
    return 1;
}

// A start after a flatbed page whose images were all served scans the glass again, as a job of its own
// (the flatbed's job has one page): SANE frontends ask for more flatbed pages that way (simple-scan, and
// scanimage --batch-prompt or --batch-count, without a cancel between). With the driver's codes (the
// project's application) the job's next start answers NO_DOCS instead, which ends its batch.
bool FlatbedNextPage(const Halvyne_Scanner* s) {
    return s->start_scan_job && !s->first_page_scan && s->source_mode == HV_NORMAL && !g_bDeviceStatusCodes &&
           !s->val[OPT_PREVIEW].w && s->bRemainOutputMode == 0 &&
           (s->adv_setting.SplitImage == HV_SPLIT_IMAGE_NO || s->bIsSplitImage_FirstPart);
}

StatusCode StartScanCall(Halvyne_Scanner* s) {
    DBG(2, "==============================>sane_start()\n");
    const auto begin = std::chrono::steady_clock::now();
    StatusCode status = SANE_STATUS_INVAL;
    if (s != nullptr) {
        SettleCancel(s);
        if (FlatbedNextPage(s)) EndScanAndFreeBuff(s);
        status = s->start_scan_job ? SANE_STATUS_GOOD : StartJob(s);
        if (status == SANE_STATUS_GOOD) status = ServeImage(s);
        // A cancel asked for during the call ends it, whatever the page came to.
        if (TheJobCancel().Requested()) status = SANE_STATUS_CANCELLED;
        if (status != SANE_STATUS_GOOD) EndScanAndFreeBuff(s);
        if (status == SANE_STATUS_CANCELLED) TheJobCancel().Clear();
    }
    const std::chrono::duration<double, std::milli> used = std::chrono::steady_clock::now() - begin;
    DBG(2, "<==============================sane_start(), status = %s, used time:%fms\n",
        get_error_string(status), used.count());
    return status;
}

extern "C" int OrlixAdvStart(SANE_Handle handle) {
    // A handle whose scanner went away has no driver behind it any more.
    if (handle != nullptr && handle != g_pCurrentScanner) return SANE_STATUS_IO_ERROR;
    auto* s = static_cast<Halvyne_Scanner*>(handle);
    if (s != nullptr) SettleCancel(s);
    // The image of the last start is still being read: it stays as it is.
    if (s != nullptr && s->scanning && s->window_remain_size != 0) return SANE_STATUS_DEVICE_BUSY;
    return FrontendStatus(StartScanCall(s));
}
