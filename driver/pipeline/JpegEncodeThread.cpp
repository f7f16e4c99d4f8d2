// The JPEG encode thread: feeds a page's raw lines strip by strip to the edition's crop-and-encode
// layer and hands the finished JPEG stream on as data packets. A caller that asked for pages of fixed
// length gets them so: a page that ends early (or a blank sheet) is filled to the caller's lines with
// the background, as the page delivery reports that many lines for it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "LumetraEdition.h"
#include "codec/CLumetra.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "log/dbg.h"
#include "os/hvos.h"
#include "pipeline/JobThreads.h"
#include "pipeline/JpegThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipeEnds.h"
#include "pipes/PipePacket.h"

namespace {

// Reaches the reader in two ways: in an error packet as soon as a strip fails, and as the
// lStatusLong of the image information when the page cannot be finished.
constexpr int32_t kStatusEncode = -2999;
// Tested on the call that closes a page: a return of 0 together with this status still counts as a
// failed page.
constexpr long kStatusMoreStrips = -1036;
// Bounds what a packet header can make strip_ allocate: 64 << 20 is 67108864 bytes. A payload of
// exactly that size is encoded; one byte more is read off, dropped and puts the encoder in error.
constexpr uint32_t kMaxStripBytes = 64u << 20;
constexpr uint16_t kOutModeJpeg = 0x2000;

// The result becomes the upper half of the quality byte in SetUp, so it must stay below 16.
uint8_t SamplingCode(uint32_t mode) {
    switch (mode) {
        case 0x04000004:
            return 1;
        case 0x03000004:
            return 3;
        default:
            return 0;
    }
}

// Takes the format in the top byte off, as the lines arriving here are raw: 0x04000004 becomes 4,
// and a mode not listed keeps its low byte.
uint8_t RawMode(uint32_t mode) {
    switch (mode) {
        case 0x03000004:
        case 0x04000004:
        case 0x05000004:
            return 4;
        case 0x06000002:
            return 2;
        default:
            return static_cast<uint8_t>(mode & 0xFF);
    }
}

// Without a stage chain the encoder reads the decoder's pipes.
JpegThreadPipes EncoderPipes(const ScanJobRecord& job) {
    // Both JpegEncodeThread and the constructor take their pipes from here, so the ends held for
    // the thread are those it reads and writes.
    const bool fromDecoder = job.blJpegRecompress && !job.blJpegDecode;
    return {fromDecoder ? kJPEGDecodeOutputPipe : kImageOutputPipe,
            fromDecoder ? kJPEGDecodeOutputPipeRear : kImageOutputPipeRear, kJPEGEncodeOutputPipe,
            kJPEGEncodeOutputPipeRear};
}

// One instance serves the whole job. Every step goes through Lumetra_JpegCrop with the same ni_:
// lines without a stream pointer add a strip, a stream pointer without lines closes the page, and
// neither of them resets the session. lines_ and message_ belong to the page, firstData_ to the
// sheet, error_ to the job.
class JpegEncoderThread : JpegThreadBase {
  public:
    explicit JpegEncoderThread(CScannerManagerScannerItem* item)
        : JpegThreadBase(item, EncoderPipes(item->Job), "JpegEncodeThread") {
        SetUp();
    }
    // Ends a session left open when Run returns in the middle of a page because a header could not
    // be read.
    ~JpegEncoderThread() { Reset(); }
    JpegEncoderThread(const JpegEncoderThread&) = delete;
    JpegEncoderThread& operator=(const JpegEncoderThread&) = delete;

    void Run();

  private:
    void SetUp();
    void TakeData(const PipePacketHeader& h);
    void TakeImageInfo(const PipePacketHeader& h);
    // False leaves lines_ as it was and sends nothing; the callers set error_ and report the
    // failure.
    bool Encode(const uint8_t* lines, uint32_t count);
    bool PadToLength();
    // The null stream pointer is what sets this call apart from the one that closes a page. Its
    // result is dropped, since no packet depends on it.
    void Reset() {
        long status = 0;
        CLumetra::Lumetra_JpegCrop(nullptr, nullptr, &ni_, nullptr, &status, 0, nullptr);
    }
    // cancelled_ is taken over at a sheet end, so a cancel during a page drops data from the next
    // sheet on.
    bool Discarding() const { return error_ || cancelled_; }

    void WriteData(const void* data, uint32_t size) { WriteOutputData(data, size, &message_); }

    bool error_ = false;
    // The page's first nonzero device message. It leaves with the first data packet written or, if
    // there was none, with the image information.
    int32_t message_ = 0;
    // Holds received strips and padding in turn, so a strip's bytes are gone once the next one is
    // prepared.
    std::vector<uint8_t> strip_;
    uint32_t lines_ = 0;       // lines of the page encoded so far
    uint32_t fixedLines_ = 0;  // the caller's lines of a fixed-length page, else 0
    // The caller's mode with its format byte, which InImage.ScanMode no longer has; PaddingLines
    // chooses the fill by it.
    uint32_t scanMode_ = 0;
    uint32_t scanMethod_ = 0;
};

void JpegEncoderThread::SetUp() {
    SCANPARAMETER_UNION caller{};
    item_->pScanner->GetAPScanParameter(&caller);
    const SCANPARAMETER_VER200& p = caller.Ver200;
    NIINIMAGE& in = ni_.InImage;
    in.ScanType = 1;
    in.ScanMode = RawMode(p.ScanMode);
    in.BitsPerPixel = static_cast<uint8_t>(p.BitsPerPixel);
    // A depth of 8 gives one sample and 24 gives three; depths below 8 or from 16 up also give
    // three.
    in.SamplePerPixel = p.BitsPerPixel >= 8 && p.BitsPerPixel <= 15 ? 1 : 3;
    in.Pixel = p.PixelNum;
    in.XRes = p.XRes;
    in.YRes = p.YRes;
    // Divides payload sizes into lines later. With 0 here the first data packet puts the encoder
    // in error and padding is skipped.
    in.BytesPerLine = p.BytesPerLine;
    ni_.OutImage.OutMode = static_cast<uint16_t>(in.ScanMode | kOutModeJpeg);
    ni_.OutImage.Gray.Compression = ni_.OutImage.Color.Compression = 2;
    // Sampling code in the upper four bits, 10 in the lower: mode 0x03000004 gives 3 * 16 + 10 =
    // 58, 0x04000004 gives 26, and any other mode 10.
    const uint8_t quality = static_cast<uint8_t>(SamplingCode(p.ScanMode) * 16 + 10);
    ni_.OutImage.Gray.JPEGQuality = ni_.OutImage.Color.JPEGQuality = quality;
    // A scanner whose image may deform is left out even if the caller set the bit, so its pages
    // keep the length they come with.
    const bool fixed = (p.CtrlMode & 0x2) != 0 && !item_->pScanner->blImageMayDeform;
    fixedLines_ = fixed ? p.LineNum : 0;
    scanMode_ = p.ScanMode;
    scanMethod_ = p.ScanMethod;
    DbgPrintf(1, "JpegEncodeThread: =====================================");
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.ScanType = %d", in.ScanType);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.ScanMode = %d", in.ScanMode);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.BitsPerPixel = %d", in.BitsPerPixel);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.SamplePerPixel = %d", in.SamplePerPixel);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.Pixel = %d", static_cast<int>(in.Pixel));
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.XRes = %d", in.XRes);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.YRes = %d", in.YRes);
    DbgPrintf(1, "JpegEncodeThread: Ni.InImage.BytesPerLine = %d", static_cast<int>(in.BytesPerLine));
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.OutMode = %d", ni_.OutImage.OutMode);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Gray.Compression = %d", ni_.OutImage.Gray.Compression);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Color.Compression = %d", ni_.OutImage.Color.Compression);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Gray.JPEGQuality = %d", ni_.OutImage.Gray.JPEGQuality);
    DbgPrintf(1, "JpegEncodeThread: Ni.OutImage.Color.JPEGQuality = %d", ni_.OutImage.Color.JPEGQuality);
    DbgPrintf(1, "JpegEncodeThread: =====================================");
}

// The payload is read on every path, even when it is dropped; otherwise the next header would be
// read from the middle of it.
void JpegEncoderThread::TakeData(const PipePacketHeader& h) {
    BeginDataPacket(h);
    // A message of the device (a multiple feed the job goes on after) travels with the encoded page.
    if (message_ == 0) message_ = h.lMessageStatusLong;
    const uint32_t bytesPerLine = ni_.InImage.BytesPerLine;
    if (Discarding() || h.dwSize > kMaxStripBytes || bytesPerLine == 0) {
        ReadPipePacketPayload(in_, h, nullptr, 0);
        // An earlier error was already reported and a cancel needs no report, so both leave here.
        // An oversized packet or a zero line length goes on to the error below.
        if (Discarding()) return;
    } else {
        strip_.resize(h.dwSize);
        ReadPipePacketPayload(in_, h, strip_.data(), strip_.size());
        // 7650 bytes at 2550 bytes per line are passed as 3 lines.
        if (Encode(strip_.data(), h.dwSize / bytesPerLine)) return;
    }
    // The flag stays for the rest of the job: later image data is dropped, control packets still pass.
    error_ = true;
    WritePipePacket(out_, MakePipeErrorPacket(kStatusEncode, 1), nullptr);
}

bool JpegEncoderThread::Encode(const uint8_t* lines, uint32_t count) {
    ni_.InImage.Line = count;
    DbgPrintf(1, "JpegEncodeThread: encode lines = %d", static_cast<int>(count));
    long status = 0;
    const long r =
        CLumetra::Lumetra_JpegCrop(const_cast<uint8_t*>(lines), nullptr, &ni_, nullptr, &status, 0, nullptr);
    // Lines count once the layer has accepted them, so PadToLength measures what is really in the
    // stream.
    if (r == 0) {
        lines_ += count;
        return true;
    }
    DbgPrintf(1, "JpegEncodeThread: lLumetraRet error=%d , lLumetraStatus = %d", static_cast<int>(r),
              static_cast<int>(status));
    return false;
}

// Background lines after the page's own up to the caller's fixed length, in strips of a packet.
bool JpegEncoderThread::PadToLength() {
    const uint32_t bytesPerLine = ni_.InImage.BytesPerLine;
    // A page without fixed length has fixedLines_ 0 and leaves here, as does one that already has
    // the lines or more; nothing is cut.
    if (lines_ >= fixedLines_ || bytesPerLine == 0) return true;
    // With a 65536 byte buffer and 2550 bytes per line a band is 25 lines, so 60 missing lines go
    // as 25, 25 and 10. The minimum of 1 keeps the loop moving when a line is longer than the
    // buffer.
    const uint32_t band = std::max<uint32_t>(1, job_.Plan.dwScanBufferSize / bytesPerLine);
    DbgPrintf(1, "JpegEncodeThread: padding lines = %d", static_cast<int>(fixedLines_ - lines_));
    while (lines_ < fixedLines_) {
        const uint32_t n = std::min(band, fixedLines_ - lines_);
        strip_.resize(static_cast<size_t>(n) * bytesPerLine);
        // The side comes from sheet_, so padding has to happen before PassSheetEnd moves on to the
        // next sheet.
        PaddingLines(strip_.data(), static_cast<unsigned>(strip_.size()), PaddingType(scanMethod_),
                     item_->pScanner->Inquiry(), scanMode_);
        if (!Encode(strip_.data(), n)) return false;
    }
    return true;
}

// Closes the page: pads it, fetches the stream, sends it in chunks and then forwards the
// information with the real height and size. The data goes first, so a reader that has the
// information has the whole page.
void JpegEncoderThread::TakeImageInfo(const PipePacketHeader& h) {
    DbgPrintf(1, "JpegEncodeThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
    PipeImageInformation info{};
    // A payload of another size is not used as page information: nothing is encoded, and the
    // packet goes on with the error status.
    const bool whole = h.dwSize == sizeof info;
    ReadPipePacketPayload(in_, h, &info, sizeof info);
    PipePacketHeader header = h;
    if (!whole) {
        error_ = true;
        header.lStatusLong = kStatusEncode;
    }
    uint32_t jpegSize = 0;
    // Padding must precede the closing call, after which the page takes no more lines.
    if (whole && !Discarding() && !PadToLength()) {
        error_ = true;
        header.lStatusLong = kStatusEncode;
    }
    // A page without lines has no stream to fetch. An empty data packet stands for it and carries
    // the pending message; a blank sheet that was padded has lines_ above 0 and is closed
    // normally.
    if (whole && info.Height == 0 && lines_ == 0) {
        WriteData(nullptr, 0);
    } else if (whole && !Discarding()) {
        void* stream = nullptr;
        unsigned long size = 0;
        long height = 0;
        long status = 0;
        const long r = CLumetra::Lumetra_JpegCrop(nullptr, &stream, &ni_, &size, &status, 0, &height);
        if (r == 0 && status != kStatusMoreStrips && stream != nullptr && size != 0) {
            if (status != 0)
                DbgPrintf(1, "JpegDecodeThread: Warning!! has lumetra status = %d", static_cast<int>(status));
            DbgPrintf(1, "JpegEncodeThread: encode result , lDesJpegHeight = %d", static_cast<int>(height));
            // A stream of 150000 bytes with a 65536 byte buffer goes as 65536, 65536 and 18928
            // bytes. The minimum of 1 prevents an endless loop when the buffer size is 0.
            const uint32_t chunk = std::max<uint32_t>(1, job_.Plan.dwScanBufferSize);
            const auto* bytes = static_cast<const uint8_t*>(stream);
            for (unsigned long done = 0; done < size;) {
                const auto n = static_cast<uint32_t>(std::min<unsigned long>(chunk, size - done));
                WriteData(bytes + done, n);
                done += n;
            }
            // The height is the layer's own, so it includes padding and replaces what the packet
            // announced.
            info.Height = static_cast<uint32_t>(height);
            jpegSize = static_cast<uint32_t>(size);
        } else {
            error_ = true;
            header.lStatusLong = kStatusEncode;
            DbgPrintf(1, "JpegEncodeThread: lLumetraRet error=%d , lLumetraStatus = %d", static_cast<int>(r),
                      static_cast<int>(status));
            DbgPrintf(1, "JpegEncodeThread: encode result , lDesJpegHeight = %d", static_cast<int>(height));
        }
        // The stream is released on success and on failure alike, after the last chunk has been
        // written from it.
        if (stream != nullptr) CLumetra::Lumetra_JFreeMemory(stream);
    }
    // Stays 0 for an empty, failed or dropped page, as jpegSize is set on success alone.
    info.ImageSize = jpegSize;
    lines_ = 0;
    // The packet's own message goes first; one that no data packet has taken along fills the gap.
    if (header.lMessageStatusLong == 0) header.lMessageStatusLong = message_;
    message_ = 0;
    header.dwSize = header.dwEffectiveSize = sizeof info;
    WritePipePacket(out_, header, &info);
}

void JpegEncoderThread::Run() {
    for (;;) {
        PipePacketHeader h{};
        if (!ReadPipePacketHeader(in_, &h)) return;
        // A data packet without payload has nothing to encode and is forwarded below like a
        // control packet.
        if (h.dwType == kPacketImageData && h.dwSize != 0) {
            TakeData(h);
            continue;
        }
        if (h.dwType == kPacketImageInfo) {
            TakeImageInfo(h);
            continue;
        }
        if (h.dwType != kPacketSheetEnd) {
            DbgPrintf(1, "JpegEncodeThread: Forward Packet (Type=%d)", static_cast<int>(h.dwType));
            // The payload is dropped, so the forwarded header must announce 0 bytes or the reader
            // would wait for them.
            PipePacketHeader pass = h;
            pass.dwSize = pass.dwEffectiveSize = 0;
            ReadPipePacketPayload(in_, h, nullptr, 0);
            WritePipePacket(out_, pass, nullptr);
            continue;
        }
        const bool more = PassSheetEnd(h);
        // The encoder session ends with every sheet.
        Reset();
        lines_ = 0;
        // Lets the next sheet's first data packet set the ScanType of its side again.
        firstData_ = false;
        if (!more) return;
    }
}

}  // namespace

void* JpegEncodeThread(void* item) {
    DbgPrintf(1, "=> JpegEncodeThread");
    const ScanJobRecord& job = static_cast<CScannerManagerScannerItem*>(item)->Job;
    const JpegThreadPipes pipes = EncoderPipes(job);
    CExtPipe* const* slot = job.Pipes.Slot;
    // Declared before the encoder object is made, so it is destroyed after that object has ended
    // its session.
    const PipeEnds ends({slot[pipes.inFront], slot[pipes.inRear]}, {slot[pipes.outFront], slot[pipes.outRear]});
    JpegEncoderThread(static_cast<CScannerManagerScannerItem*>(item)).Run();
    DbgPrintf(1, "<= JpegEncodeThread");
    return nullptr;
}
