// The JPEG decode thread: joins a page's device JPEG strips into one stream, decodes it band by band
// through the edition and pads or cuts the page to the asked length.
#include <algorithm>
#include <cstring>
#include <vector>

#include "LumetraEdition.h"
#include "codec/CLumetra.h"
#include "device/BuildRules.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/JpegThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipeEnds.h"
#include "pipes/PipePacket.h"
#include "stages/HVJFIFWriter.h"

namespace {

constexpr int32_t kStatusDecode = -2999;
constexpr int32_t kStatusMultiFeed = -3101;
// The largest device packet the thread takes in; longer ones are refused as a broken stream.
constexpr uint32_t kMaxStripBytes = 64u << 20;
// The widest line DecodePage accepts: 65535 pixels at 3 bytes each, 196605 bytes.
constexpr uint32_t kMaxBytesPerLine = 65535u * 3u;

// Shared by the base class and the thread entry, so that both work on the same four pipe slots.
constexpr JpegThreadPipes kPipes{kIOPipe, kIOPipeRear, kJPEGDecodeOutputPipe, kJPEGDecodeOutputPipeRear};

// A plain range test, so the page end types must stay consecutive between these two constants.
bool IsPageEnd(uint32_t type) {
    return type >= kPacketPageEndEOF && type <= kPacketPageEnd;
}

// Compares the whole mode, top byte included, while the gray and color tests elsewhere mask it to
// the low 24 bits. Two color modes that differ only in the top byte thus get different codes.
int SamplingCode(uint32_t deviceMode) {
    switch (deviceMode) {
        case 0x03000004:
            return 3;
        case 0x04000004:
            return 1;
        default:
            return 0;
    }
}

// Works through one sheet at a time. TakeData joins the strips in jfif_, TakeImageInfo stores the
// description, and Run holds back the page end. Nothing is decoded before the sheet end, where
// EndSheet writes lines, description and page end in that order and clears the page state.
class JpegDecoderThread : JpegThreadBase {
  public:
    explicit JpegDecoderThread(CScannerManagerScannerItem* item)
        : JpegThreadBase(item, kPipes, "JpegDecodeThread"), device_(item->Job.DeviceScanParameter.Ver200) {
        const uint8_t* inquiry = item->pScanner->Inquiry();
        // Without the feature, only the value 1 in the low two bits of inquiry byte 96 lets the
        // joined strips go to the decoder as they came; otherwise EndSheet finishes the stream
        // with a header first.
        needHeader_ = item->pScanner->GetFeature(kFeatureJpegReadCheck) || (inquiry[96] & 0x3) != 1;
        feature64_ = item->pScanner->GetFeature(kFeatureJpegRecompress);
    }

    void Run();

  private:
    // Frees the joined stream before clearing its record, since the memset wipes the only pointer
    // to it. The stored headers and info_ keep old contents, which haveInfo_ and havePageEnd_ mark
    // as not valid.
    void ResetPage() {
        HVJFIFFree(&jfif_);
        memset(&jfif_, 0, sizeof jfif_);
        haveInfo_ = havePageEnd_ = described_ = error_ = firstData_ = false;
        height_ = 0;
        dataBytes_ = 0;
        message_ = 0;
        band_ = 0;
    }

    // While this holds, strips are still read from the pipe but no longer joined.
    bool Discarding() const { return error_ || cancelled_; }

    // Only sends the packet; it does not set error_, so a caller that wants the rest of the page
    // dropped must set it too.
    void WriteError(int32_t status) {
        PipePacketHeader h = MakePipeErrorPacket(status, 1);
        WritePipePacket(out_, h, nullptr);
    }

    void TakeData(const PipePacketHeader& h);
    void TakeImageInfo(const PipePacketHeader& h);
    void EndSheet(PipePacketHeader& h);
    void WriteEmptyPage();
    bool DecodePage();
    void WriteLines(const uint8_t* data, uint32_t lines) { WriteData(data, lines * bytesPerLine_); }
    void WriteData(const void* data, uint32_t size) { WriteOutputData(data, size, &message_); }

    const SCANPARAMETER_VER200& device_;
    bool needHeader_ = true;
    bool feature64_ = false;
    bool error_ = false;
    bool haveInfo_ = false;
    bool havePageEnd_ = false;
    // Set once the header fields of jfif_ are filled in; stays false for blank pages and when no
    // header is needed.
    bool described_ = false;
    uint32_t height_ = 0;
    uint32_t band_ = 0;
    // Image bytes the page's data packets brought, and the first message one of them carried.
    uint64_t dataBytes_ = 0;
    int32_t message_ = 0;
    // Set by DecodePage from the page width; WriteLines depends on it.
    uint32_t bytesPerLine_ = 0;
    _JFIF jfif_{};
    PipePacketHeader infoHeader_{};
    PipeImageInformation info_{};
    PipePacketHeader pageEnd_{};
    // Holds one strip in TakeData and serves Run as the buffer for forwarded payloads.
    std::vector<uint8_t> strip_;
    std::vector<uint8_t> work_;
};

void JpegDecoderThread::TakeData(const PipePacketHeader& h) {
    BeginDataPacket(h);
    // A message of the device (a multiple feed the job goes on after) travels to the page's end.
    if (message_ == 0) message_ = h.lMessageStatusLong;
    // Counted before the size check, so a page whose only strip is refused is not taken for a
    // blank one.
    dataBytes_ += h.dwEffectiveSize;
    const bool fits = h.dwSize <= kMaxStripBytes && h.dwEffectiveSize <= h.dwSize;
    if (Discarding() || !fits) {
        // The payload has to be taken off the pipe even when it is unwanted, because Run expects a
        // packet header next.
        ReadPipePacketPayload(in_, h, nullptr, 0);
        // Only the first bad strip of a page sends an error packet; after it error_ is set and
        // later strips are dropped silently.
        if (!Discarding()) {
            error_ = true;
            WriteError(kStatusDecode);
        }
        return;
    }
    strip_.resize(h.dwSize);
    ReadPipePacketPayload(in_, h, strip_.data(), strip_.size());
    // The last argument 0 appends a strip; EndSheet passes 1 to finish the stream.
    const int r = HVJFIFWrite(&jfif_, strip_.data(), static_cast<int>(h.dwEffectiveSize), 0);
    if (r != HVJFIF_OK) {
        DbgPrintf(1, "JpegDecodeThread: HVJFIF error=%d", r);
        error_ = true;
        WriteError(static_cast<int32_t>(AnalyzeHVJFIFWriterErr(r)));
    }
}

// Must run after the page's data packets: with dataBytes_ still zero it returns before filling the
// header fields.
void JpegDecoderThread::TakeImageInfo(const PipePacketHeader& h) {
    infoHeader_ = h;
    memset(&info_, 0, sizeof info_);
    if (!ReadPipePacketPayload(in_, h, &info_, sizeof info_) || h.dwSize != sizeof info_) {
        error_ = true;
        return;
    }
    haveInfo_ = true;
    height_ = info_.Height;
    // A page without image bytes (blank paper) need not describe an image.
    if (dataBytes_ == 0) return;
    // JPEG stores width and height in 16 bits, and DecodePage narrows the height to 16 bits as
    // well. A height of zero passes here and is handled there.
    if (info_.Width == 0 || info_.Width > 65535 || info_.Height > 65535) {
        error_ = true;
        WriteError(kStatusDecode);
        return;
    }
    if (needHeader_ && !error_) {
        const bool gray = (device_.ScanMode & 0xFFFFFF) == 2;
        jfif_.nWidth = static_cast<int32_t>(info_.Width);
        jfif_.nHeight = static_cast<int32_t>(info_.Height);
        jfif_.nBitPerPixel = gray ? 8 : 24;
        jfif_.nResolutionX = device_.XRes;
        jfif_.nResolutionY = device_.YRes;
        jfif_.nSampling = SamplingCode(device_.ScanMode);
        jfif_.nDRI = info_.JpegRestartInterval;
        // The tables are handed over by pointer, so info_ must stay unchanged until EndSheet has
        // finished the stream.
        jfif_.pLumaTable = info_.LumaTable;
        jfif_.pChromaTable = info_.ChromaTable;
        described_ = true;
    }
}

// Decodes the joined stream and writes its bands, padded or cut; false after a failure.
bool JpegDecoderThread::DecodePage() {
    const uint16_t lineNum = static_cast<uint16_t>(device_.LineNum);
    uint16_t height = static_cast<uint16_t>(height_);
    // With LineNum 3300, extend and feature64_ together pad a 3000-line page by 300 lines and cut
    // a 3400-line page to 3300. Without extend the long page is cut but the short one is not
    // padded. With extend alone the page keeps its own height.
    const bool extend = (device_.CtrlMode & 0x2) != 0;
    if (feature64_ && extend && height > lineNum) height = lineNum;
    uint16_t padding = 0;
    if (feature64_ && extend) {
        padding = height < lineNum ? static_cast<uint16_t>(lineNum - height) : 0;
    } else if (!extend && height > lineNum) {
        height = lineNum;
    }
    DbgPrintf(1, "JpegDecodeThread: Need do padding lines = %d", padding);
    if (height == 0 && padding == 0) {
        WriteData(nullptr, 0);
        return true;
    }
    const bool gray = (device_.ScanMode & 0xFFFFFF) == 2;
    bytesPerLine_ = info_.Width * (gray ? 1u : 3u);
    if (bytesPerLine_ == 0 || bytesPerLine_ > kMaxBytesPerLine) return false;
    // A band is a multiple of 16 lines that fits one read block, at least 16.
    band_ = std::max<uint32_t>(16, (job_.Plan.dwDefaultIOSize / bytesPerLine_) & ~15u);
    // One full band, so a partly decoded band and its fill, or a band of padding alone, fit
    // without growing it.
    work_.assign(static_cast<size_t>(band_) * bytesPerLine_, 0);
    DbgPrintf(1, "JpegDecodeThread: Start decode page (%d) ------->>> Jpeg Decode Lines = %d", sheet_, band_);
    const uint32_t total = padding == 0 ? height : lineNum;
    const uint32_t type = PaddingType(device_.ScanMethod);
    const uint8_t* inquiry = item_->pScanner->Inquiry();
    uint32_t jpegDone = 0;
    uint32_t written = 0;
    uint32_t padLeft = padding;
    int bandNumber = 0;
    void* decoded = nullptr;
    bool ok = true;
    memset(&ni_.OutImage, 0, sizeof ni_.OutImage);
    // Example with height 100, LineNum 150 and a band of 32: three full bands give 96 lines, the
    // fourth has 4 decoded lines plus 28 of padding, and a last write brings the remaining 22, 150
    // in all.
    while (written < total) {
        if (jpegDone < height) {
            DbgPrintf(1, "JpegDecodeThread: ... decoding %d", ++bandNumber);
            ni_.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(jpegDone);
            ni_.OutImage.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(band_);
            // Each round passes the whole stream and picks the band by JPEGDecodePosY. The size
            // goes in by address, so it is set afresh every time.
            unsigned long size = static_cast<unsigned long>(jfif_.nJFIFSize);
            long status = 0;
            const long r = CLumetra::Lumetra_JpegDecoder(jfif_.pJFIF, &decoded, &ni_, &size, &status);
            // The decoder's line length and line count must agree with the description, because
            // the copies and writes below compute their sizes from bytesPerLine_ and height.
            if (r != 0 || decoded == nullptr || ni_.InImage.BytesPerLine != bytesPerLine_ ||
                ni_.InImage.Line < height) {
                DbgPrintf(1, "JpegDecodeThread: lLumetraRet error=%d , lLumetraStatus = %d",
                          static_cast<int>(r), static_cast<int>(status));
                WriteError(kStatusDecode);
                ok = false;
                break;
            }
            if (status != 0)
                DbgPrintf(1, "JpegDecodeThread: Warning!! has lumetra status = %d", static_cast<int>(status));
            const uint32_t n = std::min(band_, height - jpegDone);
            jpegDone += n;
            // Padding joins the last decoded band only if that band is short; when the height is a
            // multiple of the band, padding starts in a write of its own.
            if (jpegDone == height && padLeft > 0 && n < band_) {
                const uint32_t fill = std::min<uint32_t>(padLeft, band_ - n);
                memcpy(work_.data(), decoded, static_cast<size_t>(n) * bytesPerLine_);
                PaddingLines(work_.data() + static_cast<size_t>(n) * bytesPerLine_, fill * bytesPerLine_,
                             type, inquiry, device_.ScanMode);
                WriteLines(work_.data(), n + fill);
                padLeft -= fill;
                written += n + fill;
            } else {
                WriteLines(static_cast<const uint8_t*>(decoded), n);
                written += n;
            }
        } else {
            const uint32_t fill = std::min<uint32_t>(band_, padLeft);
            PaddingLines(work_.data(), fill * bytesPerLine_, type, inquiry, device_.ScanMode);
            WriteLines(work_.data(), fill);
            padLeft -= fill;
            written += fill;
        }
    }
    // The buffer is kept across the rounds and freed once here, also after the loop broke off on
    // an error.
    if (decoded != nullptr) CLumetra::Lumetra_JFreeMemory(decoded);
    DbgPrintf(1, "JpegDecodeThread: End decode <<<-------");
    long status = 0;
    // This closing call receives ni_ as the loop left it, so ni_ may be cleared only afterwards.
    CLumetra::Lumetra_JpegDecoder(nullptr, nullptr, &ni_, nullptr, &status);
    memset(&ni_, 0, sizeof ni_);
    if (ok) {
        // The description goes out after the lines and must tell what was really written, padding
        // and cuts included.
        info_.Height = written;
        info_.BytesPerLine = bytesPerLine_;
        info_.ImageSize = written * bytesPerLine_;
    }
    return ok;
}

// A page without image bytes (a blank sheet): nothing to decode; its empty data packets have passed,
// its description and page end follow.
void JpegDecoderThread::WriteEmptyPage() {
    if (!haveInfo_) return;
    info_.Height = info_.ImageSize = 0;
    WritePipePacket(out_, infoHeader_, &info_);
}

// Takes the header by reference, because a message without a page end to carry it is put into the
// sheet end that Run passes on.
void JpegDecoderThread::EndSheet(PipePacketHeader& h) {
    if (h.lStatusLong != 0) {
        const bool byExtParamOnly = HvBuild().multifeedPageByExtParamOnly;
        // Bits 4 and 5 of ExtParam0 must hold 1, as in 0x10. Unless the build rule looks at that
        // alone, the page must also be complete: its page end seen and, where a header is needed,
        // its fields filled in.
        const bool multifeedIgnored = ((device_.ExtParam0 >> 4) & 0x3) == 1 &&
                                      h.lStatusLong == kStatusMultiFeed &&
                                      (byExtParamOnly || (described_ == needHeader_ && havePageEnd_));
        if (multifeedIgnored) {
            if (!byExtParamOnly) DbgPrintf(1, "JpegDecodeThread: ignore multi-feed error");
            // The page is delivered, but the multiple feed still reaches the caller.
            if (message_ == 0) message_ = h.lStatusLong;
        } else {
            error_ = true;
        }
    }
    if (!error_ && havePageEnd_ && dataBytes_ == 0) {
        WriteEmptyPage();
    } else if (!error_ && haveInfo_) {
        bool ok = true;
        if (needHeader_) {
            if (!HvBuild().multifeedPageByExtParamOnly) DbgPrintf(1, "JpegDecodeThread: Need Add JpegHeader");
            // The header can be added only now, since its width, height and tables come from the
            // image info, which follows the strips.
            const int r = HVJFIFWrite(&jfif_, nullptr, 0, 1);
            if (r != HVJFIF_OK) {
                DbgPrintf(1, "JpegDecodeThread: HVJFIF error=%d", r);
                WriteError(static_cast<int32_t>(AnalyzeHVJFIFWriterErr(r)));
                ok = false;
            }
        }
        if (ok && DecodePage()) {
            WritePipePacket(out_, infoHeader_, &info_);
        }
    }
    // The page end goes out even when decoding failed and no description was written. A message it
    // already carries takes precedence over the stored one.
    if (havePageEnd_) {
        if (pageEnd_.lMessageStatusLong == 0) pageEnd_.lMessageStatusLong = message_;
        WritePipePacket(out_, pageEnd_, nullptr);
    } else if (h.lMessageStatusLong == 0) {
        h.lMessageStatusLong = message_;
    }
    ResetPage();
}

// Ends when no further header can be read or when PassSheetEnd returns false. Empty data packets
// fall through to the forwarding branch below.
void JpegDecoderThread::Run() {
    for (;;) {
        PipePacketHeader h{};
        if (!ReadPipePacketHeader(in_, &h)) return;
        if (h.dwType == kPacketImageData && h.dwSize != 0) {
            TakeData(h);
            continue;
        }
        DbgPrintf(1, "JpegDecodeThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
        if (h.dwType == kPacketImageInfo) {
            TakeImageInfo(h);
            continue;
        }
        if (IsPageEnd(h.dwType)) {
            ReadPipePacketPayload(in_, h, nullptr, 0);
            pageEnd_ = h;
            // The stored header is sent later without a payload, so its sizes must be zero.
            pageEnd_.dwSize = pageEnd_.dwEffectiveSize = 0;
            havePageEnd_ = true;
            if (h.lStatusLong != 0) error_ = true;
            continue;
        }
        if (h.dwType != kPacketSheetEnd) {
            if (h.lStatusLong != 0) {
                error_ = true;
                DbgPrintf(1, "JpegDecodeThread: lStatusLong=%d", static_cast<int>(h.lStatusLong));
            }
            strip_.resize(std::max<size_t>(strip_.size(), 4096));
            ForwardPipePacket(in_, out_, h, strip_.data(), strip_.size());
            continue;
        }
        EndSheet(h);
        if (!PassSheetEnd(h)) return;
    }
}

}  // namespace

void PaddingLines(unsigned char* buffer, unsigned int bytes, uint32_t type, const uint8_t* inquiry,
                  unsigned int scanMode) {
    // Each type has three color bytes from inquiry byte 103 on, so type 1 uses bytes 106 to 108.
    // Larger types are refused, as they would read beyond these entries.
    if (buffer == nullptr || inquiry == nullptr || type > kPaddingFlatbed) return;
    const uint8_t* rgb = inquiry + 103 + 3 * type;
    const uint32_t mode = scanMode & 0xFFFFFF;
    if (mode == 2) {
        // Gray takes the mean of the three: 250, 240 and 230 give 240.
        memset(buffer, (rgb[0] + rgb[1] + rgb[2]) / 3, bytes);
    } else if (mode == 4) {
        // Only whole pixels are filled; one or two bytes left over stay as they were, and other
        // modes leave the whole buffer unchanged.
        for (unsigned int i = 0; i + 3 <= bytes; i += 3) memcpy(buffer + i, rgb, 3);
    }
}

void* JpegDecodeThread(void* item) {
    DbgPrintf(1, "=> JpegDecodeThread");
    CExtPipe* const* slot = static_cast<CScannerManagerScannerItem*>(item)->Job.Pipes.Slot;
    // Declared before the decoder and so outlives it: the decoder is a temporary that is destroyed
    // as soon as Run returns, while ends lasts until the thread function returns.
    const PipeEnds ends({slot[kPipes.inFront], slot[kPipes.inRear]}, {slot[kPipes.outFront], slot[kPipes.outRear]});
    JpegDecoderThread(static_cast<CScannerManagerScannerItem*>(item)).Run();
    DbgPrintf(1, "<= JpegDecodeThread");
    return nullptr;
}
