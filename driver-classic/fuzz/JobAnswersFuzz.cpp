/*
 * Drives a complete scan job through the exported driver functions while the input alters what the
 * virtual scanner answers. The entry builds a scenario text, installs the altered transport and a
 * model in the driver's globals, and lets RunJob start the job and read it page by page. Those
 * globals point at locals, so they are cleared before the locals die, and the driver is terminated
 * only after that.
 */
#include "JobAnswersFuzz.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClassicInterface.h"
#include "VscanIo.h"
#include "driver-classic/device/DeviceRegistry.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/device/models/ModelCatalogue.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/StatusWords.h"
#include "driver/log/dbg.h"

namespace {

// A loop that polls the device for as long as it answers meets a dead transport after this many
// exchanges.
constexpr unsigned kGoneAfter = 20000;

// The virtual scanner, each of whose exchanges the next change byte of the input alters.
class ChangedAnswersIo : public VscanIo {
  public:
    // Keeps the pointer without copying, so the input must outlive this object.
    ChangedAnswersIo(const std::string& scenario, const uint8_t* changes, size_t size)
        : VscanIo(scenario), changes_(changes), size_(size) {}

    // The virtual scanner answers first, so its own state moves on before the answer is altered.
    // Once the changes are spent, answers pass as they are until the exchange limit.
    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        bool ok = VscanIo::DoIo(cdb, data, in, out);
        if (++exchanges_ > kGoneAfter) return Gone();
        if (at_ >= size_) return ok;
        switch (Take() & 7) {
            case 2:
                if (in > 0) {
                    // The start is scaled into the answer: a byte of 128 with in = 512 starts at
                    // 256. The run is 1 to 64 bytes long, and the loop also stops at the answer's
                    // end.
                    const uint32_t from = Take() * in / 256, length = 1 + Take() % 64;
                    for (uint32_t i = from; i < in && i < from + length; ++i) data[i] ^= Take();
                }
                break;
            case 3:
                if (in > 0) {
                    const uint32_t i = Take() % in;
                    data[i] = Take();
                }
                break;
            case 4:
                return Gone();
            case 5:
                // A REQUEST SENSE exchange keeps its own outcome, so fetching sense is not
                // answered by fetching sense again.
                if (cdb[0] != classic::kOpRequestSense) return RequestSense();
                break;
            case 6:
                if (in >= 2) {
                    // The modulus in - 1 leaves room for the second byte: with in = 2 the only
                    // position is 0.
                    const uint32_t i = Take() % (in - 1);
                    data[i] = Take();
                    data[i + 1] = Take();
                }
                break;
            case 7:
                ok = !ok;
                break;
            default:
                break;
        }
        return ok;
    }

  private:
    bool Gone() {
        m_dwLongStatus = ZEPH_SYSTEM_ERROR;
        return false;
    }
    // Gives 0 once the input is spent, so a change cut short still completes with zero parameters.
    uint8_t Take() { return at_ < size_ ? changes_[at_++] : 0; }

    const uint8_t* changes_;
    size_t size_;
    size_t at_ = 0;
    unsigned exchanges_ = 0;
};

const char* const kInquiryAE =
    "inquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 10 44 00 01\n"
    "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\n";

std::string Scenario(int which, int sheets) {
    std::string s;
    switch (which) {
        case 0:
            s = std::string("model ModelAE\n") + kInquiryAE + "media-check 00\nduplex-mode 0\n";
            break;
        case 1:
            s = std::string("model ModelAE\n") + kInquiryAE +
                "inquiry-byte 0x81 08\nmedia-check 00\nduplex-mode 0\njpeg bare\n";
            break;
        default:
            s = "model ModelBI\ninquiry-byte 0x26 06\ninquiry-byte 0x36 01 01 02 08 08 08 43 90 44 00 01\n"
                "inquiry-byte 0x51 00 00 00 00 09 f6 10 68 02 58 00 01\ncontact-sensor\nmedia-check 00\n"
                "duplex-mode 3\nduplex-unit 16\ninquiry-byte 0x8e 00 10\n";
            break;
    }
    s += "sheets " + std::to_string(sheets) + "\nsheet 1 lines=120\n";
    if (sheets > 1) s += "sheet 2 lines=90\n";
    return s;
}

// Asks for a page of 2 by 1.5 inches: 200 pixels by 150 lines at 100 dpi, 600 by 450 at 300 dpi.
SCANPARAMETER Request(int which, uint8_t mode, uint8_t method) {
    SCANPARAMETER p;
    memset(&p, 0, sizeof p);
    const uint16_t dpi = which == 2 ? 300 : 100;
    p.XRes = p.YRes = dpi;
    p.ScanMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode == 0 ? 1 : 8;
    p.Width = 600;
    p.Length = 450;
    p.PixelNum = static_cast<uint16_t>(2 * dpi);
    p.LineNum = static_cast<uint16_t>(dpi * 3 / 2);
    p.ScanMethod = method;
    p.EnableBatchScan = 1;
    return p;
}

// One page's reads: 1 when it ended, -1 when a read failed, 0 when neither within 2000 reads.
int ReadOnePage(std::vector<uint8_t>& buffer) {
    const uint32_t block = static_cast<uint32_t>(buffer.size());
    for (int read = 0; read < 2000; ++read) {
        IO_STATUS2 s;
        memset(&s, 0, sizeof s);
        s.pBuffer = buffer.data();
        s.dwBufferSize = block;
        s.dwFlags = 0x10000000;
        const bool ok = ReadScanEx2(&s);
        // What the read reports as placed lies inside the caller's buffer.
        if (s.dwEffectiveSize > block || s.dwEffectiveOffset > block - s.dwEffectiveSize) __builtin_trap();
        if (s.dwEffectiveSize != 0) {
            // Volatile keeps the compiler from dropping a read whose value is unused.
            volatile uint8_t last = buffer[s.dwEffectiveOffset + s.dwEffectiveSize - 1];
            (void)last;
        }
        if (!ok || classic::dwStatusLong != 0) return -1;
        if ((s.bStatus[0] & 0x02) != 0) return 1;
    }
    return 0;
}

// Gives -1 only when the job does not start; a refused request gives 0 and still reaches
// EndScanJob.
int RunJob(int which, uint8_t mode, uint8_t method, uint32_t block, int sheets) {
    if (!StartScanJob()) return -1;
    int ended = 0;
    SCANPARAMETER p = Request(which, mode, method);
    if (SetScanParameter(&p)) {
        std::vector<uint8_t> buffer(block);
        // Asks for one page more than the sheets hold, so StartScan is also tried past the last
        // one: two duplex sheets give 2 * 2 + 1 = 5.
        const int pages = sheets * (method == 4 ? 2 : 1) + 1;
        for (int page = 0; page < pages && StartScan(); ++page) {
            const int read = ReadOnePage(buffer);
            StopScan();
            if (read < 0) break;
            // A page that reached the read limit adds 0, and the job goes on to the next.
            ended += read;
        }
    }
    EndScanJob();
    return ended;
}

// Returns a value so that a static initialiser can run it once per process, ahead of
// InitializeDriver.
bool Quiet() {
    DbgSetConfigurationPath("/nonexistent/Debug.conf");
    return true;
}

}  // namespace

int ClassicJobAnswersFuzzOne(const uint8_t* data, size_t size) {
    static const bool quiet = Quiet();
    (void)quiet;
    if (size < 3 || !InitializeDriver()) return -1;
    const int which = data[0] % 3;
    static const uint8_t kModes[] = {2, 4, 0, 2};
    const uint8_t mode = kModes[(data[0] >> 2) & 3];
    const uint8_t method = (data[1] & 1) != 0 ? 4 : 1;
    const uint32_t block = 512u << (data[1] >> 1 & 7);
    const int sheets = 1 + (data[2] & 1);
    int ended = -1;
    {
        ChangedAnswersIo io(Scenario(which, sheets), data + 3, size - 3);
        std::unique_ptr<classic::CScanner> model(classic::FactoryOf(which == 2 ? "CModelBI" : "CModelAE")());
        classic::pScanner = model.get();
        classic::pIo = &io;
        if (io.Inquiry(classic::InquiryData, classic::kInquirySize)) ended = RunJob(which, mode, method, block, sheets);
        classic::pIo = nullptr;
        classic::pScanner = nullptr;
    }
    TerminateDriver();
    return ended;
}
