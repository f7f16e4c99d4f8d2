// The background raster: a few lines of the empty background read from the device, split into
// sides and put through the background stage chains, and the event that tells padders it is ready.
#include "pipeline/BackgroundRaster.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "job/ScanJob.h"
#include "log/dbg.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/PipelinePlan.h"
#include "stages/CImageProcess.h"
#include "transport/IoObject.h"

namespace {

// Builds the empty-background raster of a job and signals waiting padders. GetBackgroundToBuffer
// constructs a BackgroundBuild, whose Run keeps the stored raster if it still matches, or else
// allocates a new one and lets Build set up the stage chains, read the device and process each
// side. Caller settings decide the size and number of sides stored, device settings what is read,
// so the two can differ. The result lives in the scanner item: one buffer, front side first and
// rear directly behind it. The event is set after success and after memory exhaustion alike, so a
// waiter must also look at blBackgroundHaveError.
constexpr uint64_t kMaxBackgroundRead = 0x10000000;  // 256 MiB: beyond it the device's sizes are wrong

// Modes for which Run stores no raster. The caller masks ScanMode to its low byte first, since
// higher bits would make each comparison fail.
bool IsBinaryMode(uint32_t mode) {
    return mode == 0 || mode == 1 || mode == 3 || mode == 5;
}

// Narrowing to 32 bits loses nothing here: Run and Build refuse sizes above kMaxBackgroundRead
// before they dump.
void ReplaceDump(const char* name, const void* data, uint64_t size) {
    ReplaceDebugRawFile(name, data, static_cast<uint32_t>(size));
}

void DumpText(const char* name, uint32_t width, uint32_t lines) {
    char text[64];
    // Two ints and the separator need at most 25 characters, so the text is not cut and the
    // returned length equals what the buffer holds.
    const int length =
        snprintf(text, sizeof text, "%d x %d", static_cast<int>(width), static_cast<int>(lines));
    ReplaceDump(name, text, static_cast<uint64_t>(length));
}

// A background stage chain of one side, or null when the side has none.
struct SideChain {
    std::unique_ptr<CImageProcess> process;
    // Tells the two meanings of a null process apart: no stages configured (raw copy) or stages
    // that failed to initialize (the build fails).
    bool refused = false;
};

SideChain BuildChain(CScanner* scanner, uint32_t kind, const char* title) {
    SideChain chain;
    uint32_t count = 0;
    CImageProcess_InitializeParameter* stages = nullptr;
    scanner->GetImageProcessVariable(kind, &count, &stages);
    // No stages is a normal result, so refused stays false and Process copies the device data
    // unchanged.
    if (count == 0 || stages == nullptr) return chain;
    DbgPrintf(1, "%s = %i", title, static_cast<int>(count));
    DumpImageProcessVariables(1, count, stages);
    chain.process.reset(new CImageProcess());
    if (!chain.process->Initialize(count, stages)) {
        chain.refused = true;
        chain.process.reset();
    }
    return chain;
}

// Lives for one call. The raster, its key and the error flag are kept in the item, which is how a
// later job can find them again.
class BackgroundBuild {
  public:
    explicit BackgroundBuild(CScannerManagerScannerItem* item) : item_(item), scanner_(item->pScanner) {
        SCANPARAMETER_UNION a{}, d{};
        scanner_->GetAPScanParameter(&a);
        scanner_->GetNewScanParameter(&d);
        a_ = a.Ver200;
        dUnion_ = d;
        d_ = d.Ver200;
    }

    void Run() {
        // Bytes of one side. The division comes before the line count, so each line is cut to
        // whole bytes: 2550 pixels of 24 bits give 7650 bytes, and 16 lines give 122400.
        const uint64_t size = uint64_t{a_.PixelNum} * a_.BitsPerPixel / 8 * d_.byBackgroundLines;
        if (Reusable(size)) {
            DbgPrintf(1, "Background raster reused");
            return;
        }
        DoClearBackground(item_);
        if (size == 0 || size > kMaxBackgroundRead || IsBinaryMode(a_.ScanMode & 0xFF)) {
            Remember();
            return;
        }
        const uint32_t sides = a_.ScanMethod == 4 ? 2 : 1;
        try {
            // Zero-filled, because a chain may deliver fewer bytes than a side holds and the rest
            // is left as it is.
            item_->pBackgroundBuffer = new uint8_t[sides * size]();
            item_->dwBackgroundLength = static_cast<uint32_t>(size);
            item_->dwBackgroundPixels = a_.PixelNum;
            item_->Job.Io.blBackgroundHaveError = !Build(sides);
        } catch (const std::bad_alloc&) {
            DbgPrintf(1, "memory allocation failed : %s", "background");
            delete[] item_->pBackgroundBuffer;
            item_->pBackgroundBuffer = nullptr;
            item_->dwBackgroundLength = 0;
        }
        // A failure may come after the front side was already written, so both sides are blanked.
        // The null test is needed because the handler above leaves no buffer.
        if (item_->Job.Io.blBackgroundHaveError && item_->pBackgroundBuffer != nullptr)
            memset(item_->pBackgroundBuffer, 0, sides * size);
        // The key is stored after a failure too, but Reusable rejects the raster as long as the
        // error flag is set.
        Remember();
    }

  private:
    // The caller settings the stored raster was read for.
    std::array<int32_t, 4> Key() const {
        // The order must match lBackground, which Remember fills and Reusable compares element by
        // element.
        return {static_cast<int32_t>(a_.XRes), static_cast<int32_t>(a_.ScanMode),
                static_cast<int32_t>(a_.ScanMethod), static_cast<int32_t>(a_.byBackgroundLines)};
    }

    bool Reusable(uint64_t size) const {
        const std::array<int32_t, 4> key = Key();
        return !item_->blReadBackgroundAgain && !item_->Job.Io.blBackgroundHaveError &&
               item_->pBackgroundBuffer != nullptr && item_->dwBackgroundLength == size &&
               std::equal(key.begin(), key.end(), item_->lBackground) &&
               item_->dwBackgroundPixels == a_.PixelNum;
    }

    void Remember() {
        const std::array<int32_t, 4> key = Key();
        std::copy(key.begin(), key.end(), item_->lBackground);
        item_->blReadBackgroundAgain = false;
    }

    // Device raster width in pixels, a multiple of the device pixel boundary.
    uint64_t DeviceWidth() const {
        // At least 1, as the width is divided by it below.
        const uint32_t boundary = std::max<uint32_t>(CScanner::GetPixelBoundaryFWSide(item_, &dUnion_), 1);
        uint64_t width = d_.PixelNum;
        if (!scanner_->GetFeature(kFeatureBackgroundScanWidth)) {
            const uint8_t* inquiry = scanner_->Inquiry();
            const uint32_t base = ReadBE16(inquiry + 16);
            const uint32_t scanWidth = uint32_t{inquiry[24]} << 16 | uint32_t{inquiry[25]} << 8 | inquiry[26];
            // Scales the width from the inquiry data to the scan resolution: 10200 at base 1200
            // and 300 dpi gives 2550. With a boundary of 16, the return below rounds that down to
            // 2544.
            if (base != 0) width = uint64_t{scanWidth} * d_.XRes / base;
        }
        return width / boundary * boundary;
    }

    // Bytes of one interleave unit of a two-side read, or 0 for two separate reads.
    uint64_t InterleaveUnit() const {
        if (d_.ScanMethod != 4) return 0;
        const uint32_t mode = scanner_->GetDuplexMode();
        if (mode == 2 || mode == 3 || mode == 5) {
            // One unit is a block of boundary pixels over all background lines: 16 pixels of 24
            // bits and 8 lines make 384 bytes.
            return uint64_t{CScanner::GetPixelBoundaryFWSide(item_, &dUnion_)} * d_.BitsPerPixel *
                   d_.byBackgroundLines / 8;
        }
        if (mode == 1) {
            uint8_t kind = 0;
            uint32_t unit = 0;
            scanner_->GetDeMuxDuplexInformation(&kind, &unit);
            // For kind 1 the unit counts lines and is converted to bytes; otherwise it is used as
            // bytes directly. If it stays 0, Read fetches the sides separately.
            return kind == 1 ? uint64_t{unit} * d_.BitsPerPixel * d_.PixelNum / 8 : unit;
        }
        return 0;
    }

    // Reads the device raster into `front` and `rear` (F bytes each; rear only for duplex).
    bool Read(uint8_t* front, uint8_t* rear, uint64_t f) {
        IoObject* io = item_->pIoObject;
        const bool duplex = d_.ScanMethod == 4;
        const uint64_t unit = InterleaveUnit();
        if (!duplex) return io->Read(front, static_cast<uint32_t>(f), kDataTypeBackground);
        if (unit == 0) {
            return io->Read(front, static_cast<uint32_t>(f), kDataTypeBackground) &&
                   io->Read(rear, static_cast<uint32_t>(f), kDataTypeBackground);
        }
        std::unique_ptr<uint8_t[]> both(new uint8_t[2 * f]);
        if (!io->Read(both.get(), static_cast<uint32_t>(2 * f), kDataTypeBackground)) return false;
        // Front units first, then rear units, alternating.
        uint64_t at = 0, out = 0;
        // A unit of 0 was handled above, so each round advances. With f = 10 and unit = 4 the
        // pieces are 4, 4 and 2 per side. The short last front piece is followed at once by an
        // equally short rear piece, which uses up exactly the 20 bytes read.
        while (out < f) {
            const uint64_t piece = std::min(unit, f - out);
            memcpy(front + out, both.get() + at, piece);
            at += piece;
            const uint64_t rearPiece = std::min(unit, 2 * f - at);
            memcpy(rear + out, both.get() + at, std::min(piece, rearPiece));
            at += std::min(piece, rearPiece);
            out += piece;
        }
        return true;
    }

    // Runs one side through its chain into its raster (at most the raster's size).
    bool Process(SideChain& chain, uint8_t* half, uint64_t f, uint8_t* raster) {
        const uint64_t size = item_->dwBackgroundLength;
        if (!chain.process) {
            memcpy(raster, half, std::min(f, size));
            return true;
        }
        unsigned char* output = nullptr;
        unsigned int outputSize = 0;
        if (!chain.process->Process(half, static_cast<unsigned int>(f), &output, &outputSize)) return false;
        // The output belongs to the chain, so it is copied out here. The limit matters most for
        // the front side, whose excess would run into the rear raster behind it.
        memcpy(raster, output, std::min<uint64_t>(outputSize, size));
        return true;
    }

    bool Build(uint32_t sides) {
        const uint64_t width = DeviceWidth();
        const uint64_t f = width * d_.BitsPerPixel / 8 * d_.byBackgroundLines;
        if (f == 0 || f > kMaxBackgroundRead) {
            DbgPrintf(1, "Background device size %llu refused", static_cast<unsigned long long>(f));
            return false;
        }
        const bool dump = gdwDebugLevel > 2;
        SideChain front = BuildChain(scanner_, 2, "Background Front Page Image Process Count");
        SideChain rear;
        if (sides == 2) rear = BuildChain(scanner_, 3, "Background Rear Page Image Process Count");
        // Checked before the device is read, so a refused chain costs no transfer.
        if (front.refused || rear.refused) return false;
        // Always room for two sides; on a one-side read the second half simply stays zero.
        std::unique_ptr<uint8_t[]> halves(new uint8_t[2 * f]());
        uint8_t* frontHalf = halves.get();
        uint8_t* rearHalf = halves.get() + f;
        if (!Read(frontHalf, rearHalf, f)) {
            DbgPrintf(1, "Background read refused");
            return false;
        }
        const bool deviceDuplex = d_.ScanMethod == 4;
        if (dump) {
            ReplaceDump("ReadBackground_Front.raw", frontHalf, f);
            if (deviceDuplex) ReplaceDump("ReadBackground_Rear.raw", rearHalf, f);
            DumpText("ReadBackground.txt", static_cast<uint32_t>(width), d_.byBackgroundLines);
            ReplaceDump("ReadBackgroundDe_Front.raw", frontHalf, f);
            ReplaceDump("ReadBackgroundDe_Rear.raw", rearHalf, deviceDuplex ? f : 0);
        }
        uint8_t* raster = item_->pBackgroundBuffer;
        if (!Process(front, frontHalf, f, raster)) return false;
        // When the caller wants two sides but the device scans one, the front data also feeds the
        // rear chain.
        if (sides == 2 &&
            !Process(rear, deviceDuplex ? rearHalf : frontHalf, f, raster + item_->dwBackgroundLength))
            return false;
        if (dump) {
            ReplaceDump("ReadBackgroundOut_Front.raw", raster, item_->dwBackgroundLength);
            if (sides == 2)
                ReplaceDump("ReadBackgroundOut_Rear.raw", raster + item_->dwBackgroundLength,
                            item_->dwBackgroundLength);
            DumpText("ReadBackgroundOut.txt", a_.PixelNum, d_.byBackgroundLines);
        }
        return true;
    }

    CScannerManagerScannerItem* item_;
    CScanner* scanner_;
    SCANPARAMETER_VER200 a_{};
    SCANPARAMETER_VER200 d_{};
    SCANPARAMETER_UNION dUnion_{};
};

}  // namespace

int GetBackgroundToBuffer(CScannerManagerScannerItem* item) {
    DbgPrintf(1, "=>GetBackgroundToBuffer");
    try {
        BackgroundBuild(item).Run();
    } catch (const std::bad_alloc&) {
        DbgPrintf(1, "memory allocation failed : %s", "background chain");
        // Run handles exhaustion during its own allocation and Build; this covers what is thrown
        // outside that, such as in the constructor.
        item->Job.Io.blBackgroundHaveError = true;
    }
    // Must be reached after a failure as well, or a padder in WaitBackgroundEvent would keep
    // waiting.
    SetBackgroundEvent(item);
    DbgPrintf(1, "<=GetBackgroundToBuffer ret=%d", 1);
    return 1;
}

int ScanBackgroundToBuffer(CScannerManagerScannerItem*) {
    return 1;
}

void ResetBackgroundEvent(CScannerManagerScannerItem* item) {
    DbgPrintf(1, "Reset background event");
    item->BackgroundComplete.Reset();
}

void SetBackgroundEvent(CScannerManagerScannerItem* item) {
    item->BackgroundComplete.Set();
}

void WaitBackgroundEvent(CScannerManagerScannerItem* item) {
    item->BackgroundComplete.Wait();
}
