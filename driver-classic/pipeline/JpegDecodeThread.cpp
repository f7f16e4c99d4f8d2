// The JPEG decoding thread: collects each page's device JPEG strips into one record of the classic JFIF
// writer, completes the file at the page end with the tables and size of the page's JPEG information
// packet, decodes it in bands of whole lines through the edition (each band in slices of 16 lines, a
// cancel seen between them) and writes the lines as image packets of at most one transfer block (at least
// one line). Lines are W = BitsPerPixel × PixelNum / 8 bytes of
// the device parameter; a page taller than its LineNum is cut to it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "LumetraEdition.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/pipeline/IoPacket.h"
#include "driver-classic/pipeline/JfifWriter.h"
#include "driver-classic/pipeline/ScanPipeline.h"
#include "driver/log/dbg.h"
#include "driver/pipes/CExtPipe.h"
#include "driver/pipes/PipeEnds.h"

namespace classic {

JpegBandDecoder gJpegBandDecoder = nullptr;
JpegMemoryRelease gJpegMemoryRelease = nullptr;

namespace {

constexpr uint32_t kJpegInfoSize = 140;
constexpr uint32_t kLargestStrip = 64u << 20;
constexpr long kEditionLowMemory = SS_LOWMEMORY;
constexpr uint64_t kWorkingBand = 1u << 20;  // bytes of decoded lines a band aims at
// Lines of one decoder call: an MCU row of 2x2 sampling, the edition's unit.
constexpr uint32_t kSliceLines = 16;

int SamplingOf(uint32_t mode) {
    return mode == 7 ? 3 : mode == 8 ? 1 : 0;
}

// At log level above 2: the page's dump file "JPEGDecode--<kind><page>.<suffix>" holds `size` bytes.
void DumpPage(const char* kind, const char* suffix, uint32_t page, const void* data, uint64_t size) {
    if (gdwDebugLevel <= 2) return;
    char name[48];
    snprintf(name, sizeof name, "JPEGDecode--%s%03u.%s", kind, page, suffix);
    ReplaceDebugRawFile(name, data, static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF)));
}

class DecodingThread {
  public:
    explicit DecodingThread(const JpegDecodeSettings& settings)
        : n_(gNewScanParameter), bandLimit_(settings.bandLimit) {}
    void Run();

  private:
    bool TakeImage(const IoPacketHeader& h);
    bool TakeInfo(const IoPacketHeader& h);
    bool EndPage(IoPacketHeader h);
    // Decodes the finished record; false (with the page's status set) on a failure.
    bool Decode(IoPacketHeader& end);
    // Lines of one band of a page of `height` lines of `w` bytes.
    uint32_t BandLines(uint32_t height, uint32_t w) const;
    // Decodes `count` lines from line y into `to` (lines of the page's stride); false (the page's status
    // in `end`) on a failure.
    bool DecodeSlice(uint32_t y, uint32_t count, uint64_t lineBytes, void** decoded, uint8_t* to,
                     IoPacketHeader& end);
    bool WriteLines(const uint8_t* lines, uint32_t count);
    void ResetPage() {
        HVJFIFFree(&jfif_);
        memset(&jfif_, 0, sizeof jfif_);
        memset(&ni_, 0, sizeof ni_);
        template_ = MakeIoPacket(kPacketImage, 0);
        infoSeen_ = false;
        failed_ = false;
    }
    void MarkFailed(uint32_t status, uint32_t statusLong) {
        failed_ = true;
        failStatus_ = status;
        failStatusLong_ = statusLong;
    }

    const SCANPARAMETER n_;
    const uint32_t bandLimit_;
    CExtPipe* in_ = gPipes.io.get();
    CExtPipe* out_ = gPipes.jpeg.get();
    _JFIF jfif_{};
    NIDATA ni_{};
    IoPacketHeader template_ = MakeIoPacket(kPacketImage, 0);
    std::vector<uint8_t> strip_;
    std::vector<uint8_t> lines_;
    uint32_t width_ = 0, height_ = 0, size_ = 0;
    uint8_t luma_[64] = {}, chroma_[64] = {};
    bool infoSeen_ = false, cancelled_ = false;
    bool failed_ = false;
    uint32_t failStatus_ = 0, failStatusLong_ = 0;
    uint32_t page_ = 1;
};

bool DecodingThread::TakeImage(const IoPacketHeader& h) {
    DbgPrintf(1, "JPEGDecThread: Get Image Packet size=%d", h.size);
    DbgPrintf(1, "JPEGDecThread: Is Last Image Packet=%d", h.bLastBlock);
    DbgPrintf(1, "JPEGDecThread: Effective size=%d", h.effectiveSize);
    if (cancelled_ || failed_ || h.size > kLargestStrip) {
        if (!in_->Read(h.size, nullptr)) return false;
        if (!cancelled_ && !failed_) MarkFailed(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
        return true;
    }
    if (h.bADFStatus != 0) template_.bADFStatus = h.bADFStatus;
    for (auto [from, to] :
         {std::pair{h.dwStatus, &template_.dwStatus}, std::pair{h.dwStatusLong, &template_.dwStatusLong},
          std::pair{h.dwMessageStatus, &template_.dwMessageStatus},
          std::pair{h.dwMessageStatusLong, &template_.dwMessageStatusLong}})
        if (from != 0) *to = from;
    strip_.resize(h.size);
    if (!in_->Read(h.size, strip_.data())) return false;
    const uint32_t effective = std::min(h.effectiveSize, h.size);
    const int r = HVJFIFWrite(&jfif_, strip_.data(), static_cast<int32_t>(effective), 0);
    if (r == kJfifLowMemory)
        MarkFailed(HV_SCSI_MEMORY_NOT_ENOUGH, ZEPH_ALLOCATE_MEMORY_FAILED);
    else if (r != kJfifOk)
        MarkFailed(HV_SYSTEM_ERROR, ZEPH_SYSTEM_ERROR);
    if (r != kJfifOk) DbgPrintf(1, "JPEGDecThread: HVJFIFWrite return = %d", r);
    return true;
}

bool DecodingThread::TakeInfo(const IoPacketHeader& h) {
    DbgPrintf(1, "JPEGDecThread: Get JPEG information Packet (Type=%d)", h.type);
    uint8_t info[kJpegInfoSize] = {};
    std::vector<uint8_t> payload(h.size);
    if (h.size != 0 && !in_->Read(h.size, payload.data())) return false;
    memcpy(info, payload.data(), std::min<size_t>(payload.size(), sizeof info));
    memcpy(&width_, info, 4);
    memcpy(&height_, info + 4, 4);
    memcpy(&size_, info + 8, 4);
    memcpy(luma_, info + 12, 64);
    memcpy(chroma_, info + 76, 64);
    infoSeen_ = h.size >= kJpegInfoSize;
    DbgPrintf(1, "JPEGDecThread: Width = %d)", width_);
    DbgPrintf(1, "JPEGDecThread: Height = %d)", height_);
    DbgPrintf(1, "JPEGDecThread: Size = %d)", size_);
    return true;
}

bool DecodingThread::WriteLines(const uint8_t* lines, uint32_t count) {
    const uint32_t w = gJob.dwNewBytesPerLine;
    const uint32_t perPacket = std::max<uint32_t>(1, pScanner->GetTransferSize() / w);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(perPacket, count - done);
        IoPacketHeader h = template_;
        h.type = kPacketImage;
        h.size = h.effectiveSize = n * w;
        h.bLastBlock = 0;
        h.bEndOfJob = 0;
        if (!WriteIoPacket(out_, h, lines + size_t{done} * w)) return false;
        done += n;
    }
    return true;
}

uint32_t DecodingThread::BandLines(uint32_t height, uint32_t w) const {
    const uint64_t full = std::min<uint64_t>(uint64_t{height} * w, bandLimit_);
    const uint32_t most = static_cast<uint32_t>((full / w / 16 + 1) * 16);
    // A page the buffer holds whole goes in bands of whole packets near kWorkingBand bytes: the reader
    // takes one band's packets while the next is decoded, and the packets stay those of one band.
    if (most < height) return most;
    const uint32_t perPacket = std::max<uint32_t>(1, pScanner->GetTransferSize() / w);
    const uint64_t unit = std::lcm(uint64_t{16}, uint64_t{perPacket});
    const uint64_t units = std::max<uint64_t>(1, kWorkingBand / (unit * w));
    return unit * units < most ? static_cast<uint32_t>(unit * units) : most;
}

bool DecodingThread::DecodeSlice(uint32_t y, uint32_t count, uint64_t lineBytes, void** decoded, uint8_t* to,
                                 IoPacketHeader& end) {
    const uint32_t w = gJob.dwNewBytesPerLine;
    ni_.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
    unsigned long length = jfif_.length < 0 ? 0 : static_cast<unsigned long>(jfif_.length);
    long status = 0;
    const long r = gJpegBandDecoder(jfif_.output, decoded, &ni_, &length, &status);
    const uint64_t stride = static_cast<uint64_t>(std::max<long>(ni_.InImage.BytesPerLine, 0));
    if (r != 0 || *decoded == nullptr || stride < lineBytes || status != 0) {
        DbgPrintf(1, "JPEGDecThread: error lout=%ld , lStatus=%ld", r, status);
        // A stream the decoder could only guess through (a warning) is a corrupt page, not a good
        // one; running out of memory is the memory status.
        const bool corrupt = r == 0 && *decoded != nullptr && status != 0;
        end.dwStatus = corrupt                       ? HV_SCSI_UNKNOWN_REASON
                       : status == kEditionLowMemory ? HV_SCSI_MEMORY_NOT_ENOUGH
                                                     : HV_SYSTEM_ERROR;
        end.dwStatusLong = corrupt                       ? ZEPH_UNKNOW_ERROR
                           : status == kEditionLowMemory ? ZEPH_ALLOCATE_MEMORY_FAILED
                                                         : ZEPH_SYSTEM_ERROR;
        return false;
    }
    const uint8_t* from = static_cast<const uint8_t*>(*decoded);
    for (uint32_t i = 0; i < count; ++i)
        memcpy(to + size_t{i} * w, from + i * stride, static_cast<size_t>(lineBytes));
    return true;
}

bool DecodingThread::Decode(IoPacketHeader& end) {
    const uint32_t w = gJob.dwNewBytesPerLine;
    const uint32_t components = n_.BitsPerPixel >= 16 ? 3 : 1;
    jfif_.bitsPerPixel = n_.BitsPerPixel;
    jfif_.width = static_cast<int32_t>(std::min<uint32_t>(width_, 0x7FFFFFFF));
    jfif_.height = static_cast<int32_t>(std::min<uint32_t>(height_, n_.LineNum));
    jfif_.resolutionX = n_.XRes;
    jfif_.resolutionY = n_.YRes;
    jfif_.sampling = SamplingOf(n_.ScanMode);
    jfif_.lumaTable = luma_;
    jfif_.chromaTable = chroma_;
    const uint64_t lineBytes = uint64_t{width_} * components;
    // A JPEG line wider than the page's stride is refused, never written past it.
    if (w == 0 || lineBytes > w || jfif_.height <= 0) {
        DbgPrintf(1, "JPEGDecThread: JPEG %d x %d does not fit lines of %d bytes", width_, height_, w);
        end.dwStatus = HV_SYSTEM_ERROR;
        end.dwStatusLong = ZEPH_SYSTEM_ERROR;
        return false;
    }
    const int finished = HVJFIFWrite(&jfif_, nullptr, 0, 1);
    if (finished != kJfifOk) DbgPrintf(1, "JPEGDecThread: HVJFIFWrite finish return = %d", finished);
    DumpPage("JPEGFront", "jpeg", page_, jfif_.output, jfif_.length < 0 ? 0 : jfif_.length);
    const uint32_t height = static_cast<uint32_t>(jfif_.height);
    const uint32_t band = BandLines(height, w);
    ni_.OutImage.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(height < kSliceLines ? 0 : kSliceLines);
    DbgPrintf(1, "JPEGDecThread: Start decode , lines=%d", band);
    lines_.assign(size_t{std::min(band, height)} * w, 0);
    void* decoded = nullptr;
    bool ok = true;
    for (uint32_t y = 0; y < height && ok;) {
        const uint32_t count = std::min(band, height - y);
        // The band in slices of MCU rows: a cancel ends the page at the next slice.
        for (uint32_t at = 0; at < count && ok; at += kSliceLines) {
            if (gScanning.CancelRequested()) {
                DbgPrintf(1, "JPEGDecThread: cancelled at line %d", y + at);
                end.dwStatus = HV_READ_ABORT;
                end.dwStatusLong = ZEPH_READ_ABORT;
                ok = false;
            } else {
                ok = DecodeSlice(y + at, std::min(kSliceLines, count - at), lineBytes, &decoded,
                                 lines_.data() + size_t{at} * w, end);
            }
        }
        if (!ok) break;
        // The band in the page's lines (the file holds the last one).
        DumpPage("RawFront", "raw", page_, lines_.data(), uint64_t{count} * w);
        ok = WriteLines(lines_.data(), count);
        y += count;
    }
    if (decoded != nullptr && gJpegMemoryRelease != nullptr) gJpegMemoryRelease(decoded);
    long status = 0;
    gJpegBandDecoder(nullptr, nullptr, &ni_, nullptr, &status);
    return ok;
}

bool DecodingThread::EndPage(IoPacketHeader h) {
    if (h.size != 0 && !in_->Read(h.size, nullptr)) return false;
    h.size = h.effectiveSize = 0;
    if (failed_) {
        h.dwStatus = failStatus_;
        h.dwStatusLong = failStatusLong_;
    } else if (infoSeen_ && jfif_.length > 0 && !cancelled_) {
        Decode(h);
    }
    DbgPrintf(1, "JPEGDecThread: Write back Packet (Type=%d)", h.type);
    in_->DecreasePageCount();
    if (!out_->WriteCountingPage(sizeof h, reinterpret_cast<const unsigned char*>(&h))) return false;
    ResetPage();
    ++page_;
    return true;
}

void DecodingThread::Run() {
    DbgNewThread(GetCurrentHvThreadId());
    IoPacketHeader h{};
    bool ended = false;
    while (ReadIoPacketHeader(in_, &h)) {
        bool good = true;
        if (h.type == kPacketImage && h.size != 0) {
            good = TakeImage(h);
        } else if (h.type == kPacketJpegInfo) {
            good = TakeInfo(h);
        } else if (h.type == kPacketEndOfPage) {
            good = EndPage(h);
        } else {
            DbgPrintf(1, "JPEGDecThread: Forward Packet (Type=%d)", h.type);
            std::vector<uint8_t> payload(h.size);
            good = (h.size == 0 || in_->Read(h.size, payload.data())) &&
                   WriteIoPacket(out_, h, h.size != 0 ? payload.data() : nullptr);
            if (h.type == kPacketEndOfSheet) {
                cancelled_ = gScanning.CancelRequested();
                if (h.bEndOfJob) ended = true;
            }
        }
        if (!good || ended) break;
    }
    HVJFIFFree(&jfif_);
    if (!ended) {
        // The pipes failed: the reader still gets the job's end.
        WriteFailedJobEnd(out_);
    }
    DbgDelThread(GetCurrentHvThreadId());
}

}  // namespace

void* JPEGDecodeThread(void* settings) {
    const JpegDecodeSettings defaults;
    const PipeEnds ends({gPipes.io.get()}, {gPipes.jpeg.get()});
    DecodingThread(settings != nullptr ? *static_cast<const JpegDecodeSettings*>(settings) : defaults).Run();
    return nullptr;
}

}  // namespace classic
