#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/BuildRules.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PageRead.h"
#include "stages/HVJFIFWriter.h"

namespace {

constexpr int kStatusSlots = 6;

uint32_t TransferFormat(uint32_t scanMode) {
    return scanMode >> 24;
}

bool StopRequested(CScannerManagerScannerItem* item) {
    return item->DeliveryStopRequest.Requested();
}

// What the caller gets of this page: the image type and line layout, after the IR/UV page split.
struct PageLayout {
    uint32_t imageType;
    uint32_t bitsPerPixel;
    uint32_t pixels;
    uint32_t lines;
    uint64_t bytesPerLine;
};

PageLayout LayoutOfPage(const SCANPARAMETER_VER200& caller, uint32_t page) {
    PageLayout l{caller.ScanMode & 0xFFFFFF, caller.BitsPerPixel, caller.PixelNum, caller.LineNum,
                 caller.BytesPerLine};
    const uint32_t format = TransferFormat(caller.ScanMode);
    uint32_t planeType = 0;
    if (format == 10) {
        const uint32_t kind = page % 3;
        planeType = kind == 2 ? 6 : kind == 0 ? 7 : 0;
    } else if ((format == 8 || format == 9) && page % 2 == 0) {
        planeType = format == 8 ? 6 : 7;
    }
    if (planeType != 0) {
        l.imageType = planeType;
        l.bitsPerPixel = 8;
        l.bytesPerLine = caller.PixelNum;
    }
    return l;
}

uint32_t FinishedPageModeBits(const PageLayout& l, uint32_t bits) {
    switch (l.imageType) {
        case 2:
            return kModeGray8;
        case 4:
            return kModeColor24;
        case 6:
            return kModeIR;
        case 7:
            return kModeUV;
        default:
            return bits;
    }
}

// Delivers one page: reads blocks through the buffer reader and calls the caller back per block.
class PageDelivery {
  public:
    explicit PageDelivery(CScannerManagerScannerItem* item)
        : item_(item), job_(item->Job), read_(item->Job.Read), scanner_(item->pScanner) {}

    void Run() {
        DbgPrintf(1, " *** AP thread start!");
        if (item_->pImageBackFunc == nullptr) {
            DbgPrintf(1, " *** CallBackFunc is NULL!");
            return;
        }
        SCANPARAMETER_UNION callerUnion;
        scanner_->GetAPScanParameter(&callerUnion);
        caller_ = callerUnion.Ver200;
        layout_ = LayoutOfPage(caller_, job_.dwScanningPage);
        if (SidesShareCallerBuffer(item_)) {
            layout_.pixels *= 2;
            layout_.bytesPerLine *= 2;
        }
        format_ = TransferFormat(caller_.ScanMode);
        raw_ = format_ < 1 || format_ > 7;
        deformed_ = scanner_->blImageMayDeform;
        if (!scanner_->blHWImageProcessOn && layout_.imageType < 6)
            read_.LastPage.ScanModeBits |= ScanModeBitOf(layout_.imageType, layout_.bitsPerPixel);
        stream_ = format_ >= 3 && format_ <= 7;
        if (stream_) {
            jfif_.nWidth = static_cast<int32_t>(std::min<uint32_t>(caller_.PixelNum, 65535));
            jfif_.nHeight = static_cast<int32_t>(std::min<uint32_t>(caller_.LineNum, 65535));
        }
        if (PrepareBuffer() && PageBytes()) Deliver();
        // The caller has taken the page: its buffer holds no memory until the next page is read.
        if (buffer_ != nullptr) ReleaseHvMemoryPages(buffer_, capacity_);
    }

    ~PageDelivery() { HVJFIFFree(&jfif_); }
    PageDelivery(const PageDelivery&) = delete;
    PageDelivery& operator=(const PageDelivery&) = delete;

  private:
    bool PrepareBuffer() {
        buffer_ = job_.Buffers.pAPBuffer;
        capacity_ = job_.Buffers.dwAPReadSize != 0
                        ? job_.Buffers.dwAPReadSize
                        : static_cast<uint64_t>(std::max<int64_t>(job_.Plan.APBufferSize, 0));
        capacity_ = std::min<uint64_t>(capacity_, UINT32_MAX);
        if (buffer_ == nullptr || capacity_ == 0) {
            DbgPrintf(1, " *** AP buffer missing");
            item_->lStatusLong = -ZEPH_ALLOCATE_MEMORY_FAILED;
            Callback(nullptr, 0, 0, 0, item_->lStatusLong, 0, 0, 0, 0);
            read_.blDeliveryError = true;
            return false;
        }
        uint64_t block =
            job_.Buffers.blAPReadSizeReduced ? job_.Buffers.dwAPReadSize : item_->dwDeliveryBlockSize;
        block_ = static_cast<uint32_t>(std::min(block, capacity_));
        return true;
    }

    // The bytes of this page still to come; false when the page is settled without reading.
    bool PageBytes() {
        const uint64_t carried = read_.blEOFCarry ? read_.dwEOFCarryLines : 0;
        carriedLines_ = carried;
        if (read_.blEOFCarry && layout_.lines < carried) {
            DbgPrintf(1, " *** EOF Wrong remain lines, EOF offset line = %u", read_.dwEOFCarryLines);
            Callback(nullptr, 0xFFFFFFFF, -1, -1, -ZEPH_UNKNOW_ERROR, 0, 0, 0, 0);
            return false;
        }
        left_ = (layout_.lines - carried) * layout_.bytesPerLine;
        if (left_ != 0) {
            if (block_ == 0 && left_ > capacity_) block_ = static_cast<uint32_t>(capacity_);
            read_.dwRequestBlockSize = block_;
            return true;
        }
        PageDescription& d = read_.LastPage;
        d.Height = d.ImageSize = 0;
        if (raw_ && !deformed_) {
            d.Width = layout_.pixels;
            d.BytesPerLine = static_cast<uint32_t>(layout_.bytesPerLine);
        }
        ClearCarry();
        DbgPrintf(1, " *** EOF remain lines = 0, set EOP!");
        DbgPrintf(1, " *** CallBack --> dwReceivedSize=0, lReceivedLines=0, lReceivedPixels=%u", d.Width);
        Callback(nullptr, 0, 0, d.Width, 0, 0, 1, 0, 0);
        return false;
    }

    void ClearCarry() { ClearEOFCarry(read_); }

    void RecordPage() {
        PageDescription& d = read_.LastPage;
        d.Width = layout_.pixels;
        d.BytesPerLine = static_cast<uint32_t>(layout_.bytesPerLine);
        d.Height = static_cast<uint32_t>(deliveredLines_);
        d.ImageSize = static_cast<uint32_t>(std::min<uint64_t>(deliveredBytes_, UINT32_MAX));
        d.ScanModeBits = FinishedPageModeBits(layout_, d.ScanModeBits);
    }

    // The end of file cut the page short: the next page of the job delivers the rest.
    void OpenCarry(uint64_t lastLines) {
        read_.blEOFCarry = true;
        read_.dwEOFCarryLines = static_cast<uint32_t>(carriedLines_ + deliveredLines_);
        read_.dwEOFLastLines = static_cast<uint32_t>(lastLines);
    }

    uint64_t Lines(uint64_t bytes) const {
        return layout_.bytesPerLine != 0 ? bytes / layout_.bytesPerLine : 0;
    }

    // Counts a delivery; returns the lines it completed, so that blocks which split lines still
    // add up to the page's lines.
    long Count(uint64_t bytes) {
        const uint64_t before = Lines(deliveredBytes_);
        deliveredBytes_ += bytes;
        left_ -= bytes;
        const uint64_t lines = Lines(deliveredBytes_) - before;
        deliveredLines_ += lines;
        return static_cast<long>(lines);
    }

    struct Block {
        uint64_t size = 0;  // bytes handed to the caller
        long lines = 0;
        long pixels = 0;
        bool eop = false, eof = false, eos = false;
        bool done = false;
    };

    // Hands at most the page's bytes left on as whole-line raw data; true when that completes the
    // page (recorded, with its end of page).
    bool CountRawBlock(uint64_t bytes, Block* b) {
        b->size = std::min(bytes, left_);
        b->lines = Count(b->size);
        b->pixels = layout_.pixels;
        if (left_ != 0) return false;
        RecordPage();
        b->eop = true;
        ClearCarry();
        b->done = true;
        return true;
    }

    // Fixed length: the page is always LineNum lines; what the device did not send is padding.
    void FixedLength(const READSCAN_PARAM& p, bool failed, Block* b) {
        uint64_t c = block_ == 0 ? (eopHandled_ ? p.dwBufferSize : p.dwEffectiveSize)
                                 : (b->eof ? p.dwEffectiveSize : p.dwBufferSize);
        if (failed) c = p.dwEffectiveSize;
        if (b->eop) {
            if (c < left_ && block_ == 0) {
                DbgPrintf(1, "vvvvvvvvvvvvvvvvvvv Padding raw data...size = %llu",
                          static_cast<unsigned long long>(left_ - c));
                // The buffer reader padded the whole request, which was the rest of the page.
                c = std::min<uint64_t>(left_, p.dwBufferSize);
            }
            b->eop = false;
            eopHandled_ = true;
        }
        if (CountRawBlock(c, b)) {
            // An end of file with the page's last bytes carries nothing, but the sheet goes on.
            if (b->eof) {
                read_.blEOFCarry = true;
                read_.dwEOFLastLines = static_cast<uint32_t>(b->lines);
            }
        } else if (b->eof) {
            OpenCarry(b->lines);
            left_ = 0;
            b->done = true;
        }
    }

    // Variable length: the page ends where the device ends it.
    void VariableLength(const READSCAN_PARAM& p, Block* b) {
        const bool compressed = !raw_;
        PageDescription& d = read_.LastPage;
        const uint64_t callerLines = layout_.lines - carriedLines_;
        // An end of file after the whole page ends it: nothing of it is left to carry (a compressed
        // page that reaches the window's lines is whole, it cannot go on in the next delivery).
        const uint64_t reached = uint64_t{d.Height} + carriedLines_;
        if (b->eof && (reached > layout_.lines || (compressed && !deformed_ && reached == layout_.lines))) {
            b->eof = false;
            b->eop = true;
        }
        if (read_.blEOFCarry && (compressed || deformed_) && p.dwEffectiveSize >= left_) {
            b->eof = false;
            b->eop = true;
        }
        b->size = p.dwEffectiveSize;
        if (b->eof) {
            uint64_t lines = 0;
            if (raw_ && !deformed_) {
                b->size = std::min<uint64_t>(p.dwEffectiveSize, left_);
                lines = static_cast<uint64_t>(Count(b->size));
            } else {
                lines = compressed ? d.Height : (d.Width != 0 ? p.dwEffectiveSize / d.Width : 0);
                deliveredLines_ += lines;
            }
            OpenCarry(lines);
            b->lines = static_cast<long>(lines);
            b->pixels = d.Width;
            left_ = 0;
            b->done = true;
            return;
        }
        if (b->eop || b->eos) {
            // The end of a session ends the page as an end of page does (the reading thread goes on
            // with the next sheet): the caller's list holds the page's end, as where bytes are counted.
            b->eop = true;
            b->eos = false;
            const bool padded = !deformed_ || HvBuild().paddedPageIgnoresSizeChange;
            if (compressed && padded && (caller_.CtrlMode & 0x2) != 0) {
                d.Height = static_cast<uint32_t>(callerLines);
            } else if (compressed && d.Height > callerLines) {
                d.Height = static_cast<uint32_t>(callerLines);
            }
            b->lines = d.Height;
            b->pixels = d.Width;
            if (raw_ && !deformed_) {
                b->size = std::min<uint64_t>(p.dwEffectiveSize, left_);
                b->lines = Count(b->size);
                b->pixels = layout_.pixels;
                RecordPage();
            }
            ClearCarry();
            b->eof = false;
            left_ = 0;
            b->done = true;
            return;
        }
        if (compressed || deformed_) {
            b->lines = b->pixels = -1;
            left_ -= std::min<uint64_t>(left_, p.dwEffectiveSize);
            return;
        }
        CountRawBlock(block_ == 0 ? p.dwEffectiveSize : p.dwBufferSize, b);
    }

    long Callback(void* data, uint32_t size, long lines, long pixels, long status, long message, int eop,
                  int eof, int eos) {
        STATUSLIST_VER200 list;
        AnalyzeStatusToList(status, message, eop, eof, eos, &list);
        DbgPrintf(1, " *** CallBack --> dwReceivedSize=%u, lReceivedLines=%ld, lReceivedPixels=%ld", size,
                  lines, pixels);
        DbgPrintf(1, " *** CallBack --> lStatus=%ld, lMessage=%ld, blEOP=%d, blEOF=%d, blEOS=%d", status,
                  message, eop, eof, eos);
        const long ret = item_->pImageBackFunc(item_->dwCallbackCtrlID, item_->pCallbackHandle, data, size,
                                               lines, pixels, &list);
        DbgPrintf(1, " *** AP return --> lAPRet=%ld", ret);
        return ret;
    }

    void DumpBlock(uint32_t size, bool pageEnded) {
        if (gdwDebugLevel <= 2) return;
        AppendDebugRawFile(read_.szAPRawFileNameFront, buffer_, size);
        if (!job_.blContinuousScan || !pageEnded) return;
        char prefix[sizeof item_->DeviceInformation.szSerialNumber + 1];
        FilterSerialForFileName(item_->DeviceInformation.szSerialNumber, prefix, sizeof prefix);
        snprintf(read_.szAPRawFileNameFront, sizeof read_.szAPRawFileNameFront, "%s-APRawFront%03u.raw",
                 prefix, job_.dwScanningPage);
        DeleteDebugRawFile(read_.szAPRawFileNameFront);
    }

    // A writer failure reaches the caller as the writer's status; false then.
    bool WriterResult(int result) {
        DbgPrintf(1, " *** HVJFIFRet=%d", result);
        if (result == HVJFIF_OK) return true;
        const long status = AnalyzeHVJFIFWriterErr(result);
        DbgPrintf(1, " ****** HVJFIFRet has error = %d", result);
        Callback(nullptr, 0xFFFFFFFF, -1, -1, status, 0, 0, 0, 0);
        item_->lStatusLong = static_cast<int32_t>(status);
        read_.blDeliveryError = true;
        return false;
    }

    // Appends a block to the page's stream and, at the page's end, puts the header in front.
    bool Collect(uint32_t size, bool last) {
        if (size != 0) {
            DbgPrintf(1, " *** Write to HVJFIF size=%u", size);
            if (!WriterResult(HVJFIFWrite(&jfif_, buffer_, static_cast<int>(size), 0))) return false;
        }
        if (!last) return true;
        // A page without image bytes (a blank sheet) is delivered empty, without a header.
        if (jfif_.nJFIFSize == 0) {
            read_.LastPage.ImageSize = 0;
            return true;
        }
        const PageDescription& d = read_.LastPage;
        jfif_.nBitPerPixel = caller_.BitsPerPixel;
        if (d.Width != 0) jfif_.nWidth = static_cast<int32_t>(std::min<uint32_t>(d.Width, 65535));
        if (d.Height != 0) jfif_.nHeight = static_cast<int32_t>(std::min<uint32_t>(d.Height, 65535));
        jfif_.nResolutionX = caller_.XRes;
        jfif_.nResolutionY = caller_.YRes;
        jfif_.nSampling = caller_.ScanMode == 0x03000004 ? 3 : caller_.ScanMode == 0x04000004 ? 1 : 0;
        jfif_.pLumaTable = read_.byQuantLuma;
        jfif_.pChromaTable = read_.byQuantChroma;
        if (!WriterResult(HVJFIFWrite(&jfif_, nullptr, 0, 1))) return false;
        read_.LastPage.ImageSize = static_cast<uint32_t>(jfif_.nJFIFSize);
        if (gdwDebugLevel > 2)
            AppendDebugRawFile(read_.szAPRawFileNameFront, jfif_.pJFIF,
                               static_cast<uint32_t>(jfif_.nJFIFSize));
        return true;
    }

    // The whole stream in one call, or in pieces of the delivery size with the page's lines and
    // status list on the last.
    long DeliverStream(const Block& b) {
        const uint32_t total = static_cast<uint32_t>(jfif_.nJFIFSize);
        if (total == 0) return Callback(nullptr, 0, b.lines, b.pixels, 0, pageMessage_, b.eop, b.eof, b.eos);
        const uint32_t piece = block_ != 0 ? block_ : total;
        for (uint32_t at = 0;;) {
            const uint32_t n = std::min(piece, total - at);
            const bool last = at + n == total;
            const long ret =
                last ? Callback(jfif_.pJFIF + at, n, b.lines, b.pixels, 0, pageMessage_, b.eop, b.eof, b.eos)
                     : Callback(jfif_.pJFIF + at, n, -1, -1, 0, 0, 0, 0, 0);
            at += n;
            if (last || ret != 0) return ret;
        }
    }

    void Deliver() {
        bool stopped = false;
        for (;;) {
            READSCAN_PARAM p{};
            p.pBuffer = buffer_;
            p.dwBufferSize = block_ != 0
                                 ? block_
                                 : static_cast<uint32_t>(left_ != 0 ? std::min(left_, capacity_) : capacity_);
            long status = 0, message = 0;
            const bool failed = ReadScanInternal(item_, &p) == 0;
            if (failed) {
                bool isMessage = false;
                long code = 0;
                GetLastStatusCode(item_, &isMessage, &code);
                (isMessage ? message : status) = code;
            }
            Block b;
            b.eop = p.blEOP != 0;
            b.eof = p.blEOF != 0;
            b.eos = p.blEOS != 0;
            // Where the end of file parts the two sides of a sheet, it ends the side's page: the rest
            // of the stream is the other side, no rest of this page.
            if (b.eof && job_.blEOFDuplexMode) {
                b.eof = false;
                b.eop = true;
            }
            if (job_.blVariableLength) {
                VariableLength(p, &b);
            } else {
                FixedLength(p, status != 0, &b);
            }
            const bool pageEnded = b.eop || b.eos;
            const uint32_t size = static_cast<uint32_t>(b.size);
            ZeroReadScanTail(item_, &p, size);
            long ret = 0;
            // A message (a multiple feed or skew the job goes on after) waits for the page's last
            // delivery: the page is whole, and the caller takes the code beside its end. A status ends
            // the delivery with its own codes.
            if (message != 0) pageMessage_ = message;
            if (stream_) {
                if (status == 0 && !Collect(size, b.eop || b.eof || b.eos)) break;
                if (status != 0) {
                    DbgPrintf(1, " *** CallBack --> Has error lStatus=%ld", status);
                    Callback(nullptr, 0, 0, 0, status, message, 0, 0, 0);
                } else if (b.eop || b.eof || b.eos) {
                    if (job_.blContinuousScan) ++job_.dwScanningPage;
                    ret = DeliverStream(b);
                }
            } else {
                if (job_.blContinuousScan && pageEnded) ++job_.dwScanningPage;
                DumpBlock(size, pageEnded);
                const long reported = status != 0 ? message : b.done ? pageMessage_ : 0;
                ret = Callback(buffer_, size, b.lines, b.pixels, status, reported, b.eop, b.eof, b.eos);
            }
            if (status != 0) {
                read_.blDeliveryError = true;
                break;
            }
            if (ret == 2) DoCancel(item_);
            if (ret != 0 || StopRequested(item_)) {
                stopped = true;
                break;
            }
            if (b.done) break;
        }
        if (stopped) DbgPrintf(1, " AP call exit!!");
    }

    CScannerManagerScannerItem* item_;
    ScanJobRecord& job_;
    PageReadState& read_;
    CScanner* scanner_;
    SCANPARAMETER_VER200 caller_{};
    PageLayout layout_{};
    uint32_t format_ = 0;
    bool raw_ = true;
    bool deformed_ = false;
    uint8_t* buffer_ = nullptr;
    uint64_t capacity_ = 0;
    uint32_t block_ = 0;
    uint64_t left_ = 0;
    uint64_t carriedLines_ = 0;
    uint64_t deliveredBytes_ = 0;
    uint64_t deliveredLines_ = 0;
    bool eopHandled_ = false;
    bool stream_ = false;   // the page reaches the caller as one JFIF or JBIG stream
    long pageMessage_ = 0;  // the last message read of this page, for the delivery that ends it
    _JFIF jfif_{};
};

}  // namespace

uint32_t ScanModeBitOf(uint32_t imageType, uint32_t bitsPerPixel) {
    struct Row {
        uint32_t type, bits, mode;  // bits 0: any depth
    };
    static const Row kRows[] = {
        {0, 0, kModeLineArt},  {3, 0, kModeLineArt},  {1, 0, kModeHalftone}, {5, 0, kModeErrorDiffusion},
        {2, 4, kModeGray4},    {2, 8, kModeGray8},    {2, 16, kModeGray16},  {4, 8, kModeColor8},
        {4, 24, kModeColor24}, {4, 32, kModeColor32}, {4, 48, kModeColor48}, {6, 0, kModeIR},
        {7, 0, kModeUV},
    };
    for (const Row& row : kRows) {
        if (row.type == imageType && (row.bits == 0 || row.bits == bitsPerPixel)) return row.mode;
    }
    return 0;
}

void AnalyzeStatusToList(long status, long message, int eop, int eof, int eos, STATUSLIST_VER200* list) {
    memset(list, 0, sizeof *list);
    list->Version = 200;
    list->Size = sizeof *list;
    int count = 0;
    auto append = [&](long code) {
        if (code <= HVSTATUS_COMBINED_LIMIT) {
            const HvMultipleErrorRow* row = HVObj::FindMultipleError(code);
            const int codes = row != nullptr ? std::min(row->count, kStatusSlots) : 0;
            for (int i = 0; i < codes && count < kStatusSlots; ++i) list->Status[count++] = row->codes[i];
        } else if (count < kStatusSlots) {
            list->Status[count++] = code;
        }
    };
    if (status != 0) append(status);
    if (message != 0) append(message);
    if (eos) append(HVSTATUS_END_OF_SCAN);
    if (eof) append(HVSTATUS_END_OF_DATA);
    if (eop) append(-ZEPH_END_OF_PAGE);
}

void* APReadThread(void* argument) {
    auto* item = static_cast<CScannerManagerScannerItem*>(argument);
    DbgNewThread(GetCurrentHvThreadId());
    PageDelivery(item).Run();
    DbgPrintf(1, " *** AP thread end!");
    DbgDelThread(GetCurrentHvThreadId());
    ExitHvThread();
}
