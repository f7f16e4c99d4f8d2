// The background raster: one side is W device pixels × L lines (W from the model's background rule, or
// the device's maximum width for a background scan; L the device parameter's byBackgroundLines), read
// with data type 0x9B or scanned under a background window, in the duplex layout of the job; each side
// goes through its background chain to the caller's pixels and format, S bytes a side (S = caller bytes
// per line × L). The padding colour is the mean of the central half of each channel's plane of the first
// line, or the gamma tables' output for level 220.
#include "driver-classic/pipeline/BackgroundRaster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "driver-classic/device/DeviceState.h"
#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/pipeline/ChainDump.h"
#include "driver-classic/pipeline/ClassicImageProcess.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

namespace classic {

// The one shared instance. The reading thread fills it while other threads may wait in CopyOut, so
// its members other than the atomic counter are guarded by its mutex.
BackgroundRaster gBackground;

namespace {

constexpr uint8_t kDataTypeBackground = 0x9B;
constexpr uint8_t kDataTypeImage = 0;
constexpr int kPaddingLevel = 220;
constexpr uint64_t kLargestRead = 0xFFFFFF;  // the 24-bit length of a READ

// Asked separately of the caller's and of the device's parameters, because the two can differ: the
// device may deliver both sides while the caller wants one.
bool Duplex(const SCANPARAMETER& p) {
    return p.ScanMethod == 4;
}

BackgroundKeys KeysOf(const SCANPARAMETER& c) {
    return {c.XRes, c.ScanMode, c.ScanMethod, c.byBackgroundLines, c.PixelNum};
}

// Dump files of the log level above 2.
void Dump(const char* name, const void* data, uint64_t size) {
    // The size is capped at 16777215 before it is narrowed to 32 bits, so a larger buffer is
    // dumped only in part.
    if (gdwDebugLevel > 2)
        ReplaceDebugRawFile(name, data, static_cast<uint32_t>(std::min<uint64_t>(size, kLargestRead)));
}

void DumpText(const char* name, const char* text) {
    Dump(name, text, strlen(text));
}

void DumpSize(const char* name, uint32_t width, uint32_t lines) {
    char text[32];
    snprintf(text, sizeof text, "%u x %u", width, lines);
    DumpText(name, text);
}

// The chain of `type` (2 front, 3 rear), or null when it is empty; false when it cannot start.
bool MakeChain(uint32_t type, std::unique_ptr<ImageProcess>* chain) {
    uint32_t count = 0;
    CImageProcess_InitializeParameter* stages = nullptr;
    pScanner->GetImageProcessVariable(type, &count, &stages);
    DbgPrintf(1,
              type == 2 ? "Background Front Page Image Process Count = %i"
                        : "Background Rear Page Image Process Count = %i",
              count);
    // No stages counts as success with the pointer left null, which Convert reads as a plain copy.
    if (count == 0) return true;
    DumpImageProcessVariables(1, count, stages);
    auto c = std::make_unique<ImageProcess>(ChainStageTable());
    // The chain is handed over only once it is initialized, so after a failure the caller's
    // pointer is still null.
    if (!c->Initialize(count, stages)) return false;
    *chain = std::move(c);
    return true;
}

// One side's device raster through its chain (none: as it is) into at most `size` bytes of `out`.
bool Convert(ImageProcess* chain, uint8_t* in, uint32_t length, uint8_t* out, uint32_t size) {
    uint8_t* result = in;
    uint32_t produced = length;
    // Process may redirect result to another buffer and change the length; without a chain both
    // keep the values of the input.
    if (chain != nullptr && !chain->Process(in, length, &result, &produced)) return false;
    // The smaller length wins: a longer chain output is cut at the side size, and after a shorter
    // one the rest of out keeps the zeros Obtain put there.
    memcpy(out, result, std::min(produced, size));
    return true;
}

// Splits `count` bytes of alternating units (front unit, rear unit, ...) into the two sides.
void Deinterleave(const uint8_t* in, uint64_t count, uint64_t unit, uint8_t* front, uint8_t* rear) {
    uint64_t at = 0, f = 0, r = 0;
    // For 16384 bytes in units of 4096, the units go front, rear, front, rear, and each side ends
    // with 8192 bytes. The offsets f and r advance separately from the input position.
    for (bool isFront = true; at < count; isFront = !isFront) {
        const uint64_t n = std::min<uint64_t>(unit, count - at);
        memcpy(isFront ? front + f : rear + r, in + at, n);
        (isFront ? f : r) += n;
        at += n;
    }
    Dump("ReadBackgroundDe_Front.raw", front, f);
    Dump("ReadBackgroundDe_Rear.raw", rear, r);
}

// The unit of the interleaved layout of duplex mode 1 (bytes): the model's, in lines of W pixels when
// it says so.
uint64_t DeMuxUnit(const SCANPARAMETER& n, uint32_t w) {
    uint8_t inLines = 0;
    uint32_t interlace = 0;
    pScanner->GetDeMuxDuplexInformation(&inLines, &interlace);
    // With an interlace of 2 in lines, 24 bits and 1696 pixels, the unit is 2 × 5088 = 10176
    // bytes. Otherwise the interlace already is the byte count. The 64-bit operands keep the
    // product from overflowing.
    return inLines != 0 ? uint64_t{interlace} * (uint64_t{n.BitsPerPixel} * w / 8) : interlace;
}

// Both sides of `t` bytes in one read of 2 × t interleaved by `unit`, split into `sides` (front, rear).
template <typename Read>
bool ReadInterleaved(uint64_t t, uint64_t unit, std::vector<uint8_t>& sides, Read read) {
    // A unit of 0 would never advance the loop in Deinterleave, so it counts as a failed read.
    if (unit == 0) return false;
    std::vector<uint8_t> raw(2 * t);
    if (!read(raw.data(), static_cast<uint32_t>(2 * t))) return false;
    // The rear side starts t bytes into sides, the same place the separate reads use, so Fetch
    // need not know which layout the device sent.
    Deinterleave(raw.data(), 2 * t, unit, sides.data(), sides.data() + t);
    return true;
}

// READ 0x9B in the job's duplex layout (the device JPEG modes asked as the colour or gray they send).
bool ReadFromDevice(IoObject& io, const SCANPARAMETER& n, uint32_t w, uint64_t t,
                    std::vector<uint8_t>& sides) {
    DumpSize("ReadBackground.txt", w, n.byBackgroundLines);
    const auto read = [&](uint8_t* to, uint32_t length) {
        return io.Read(to, length, kDataTypeBackground, 0);
    };
    if (!Duplex(n)) {
        if (!read(sides.data(), static_cast<uint32_t>(t))) return false;
        Dump("ReadBackground_Front.raw", sides.data(), t);
        return true;
    }
    SCANPARAMETER asked = n;
    // Only the copy used for the duplex mode query is changed. Modes 7 to 9 are asked as 4, and 10
    // and 11 as 2; the sizes still come from n.
    if (pScanner->GetFeature(66) && (InquiryData[129] & 0x08)) {
        if (asked.ScanMode >= 7 && asked.ScanMode <= 9) asked.ScanMode = 4;
        if (asked.ScanMode >= 10 && asked.ScanMode <= 11) asked.ScanMode = 2;
    }
    const uint32_t d = pScanner->GetDuplexMode(&asked);
    // Here the device sends the sides one after the other, so the order of the two reads decides
    // which is front and which is rear.
    if (d == 0 || d == 4) {
        if (!read(sides.data(), static_cast<uint32_t>(t)) ||
            !read(sides.data() + t, static_cast<uint32_t>(t)))
            return false;
        Dump("ReadBackground_Front.raw", sides.data(), t);
        Dump("ReadBackground_Rear.raw", sides.data() + t, t);
        return true;
    }
    // Mode 1 alternates in the model's unit. For the remaining modes the unit is t, which splits
    // the block once: with t = 81408, the first 81408 of 162816 bytes are the front and the rest
    // the rear.
    return ReadInterleaved(t, d == 1 ? DeMuxUnit(n, w) : t, sides, [&](uint8_t* to, uint32_t length) {
        if (!read(to, length)) return false;
        Dump("ReadBackground_Front.raw", to, length);
        return true;
    });
}

// The window of the background scan: the device parameter over the device's whole width, L lines,
// one page, no background lines, ScanMethod 1, 5, 4 as 11, 12, 13.
SCANPARAMETER BackgroundScanParameter(const SCANPARAMETER& n, uint32_t w) {
    SCANPARAMETER p = n;
    p.ExtScanParam &= 0x9638;
    p.byTotalpages = 1;
    p.EnableBatchScan = 0;
    p.byBackgroundLines = 0;
    p.Left = p.Top = 0;
    p.Width = InquiryWord(85);
    p.PixelNum = static_cast<uint16_t>(w);
    // Taken from n, because the copy's own background line count has just been set to 0.
    p.LineNum = n.byBackgroundLines;
    if (n.ScanMethod == 4) p.ScanMethod = 13;
    if (n.ScanMethod == 5) p.ScanMethod = 12;
    if (n.ScanMethod == 1) p.ScanMethod = 11;
    return p;
}

// The device set-up of the background scan: its window (unless the device keeps it), calibration,
// YCC matrix and gamma.
bool BackgroundScanSetup(IoObject& io, const SCANPARAMETER& p) {
    // The window is skipped only if one was sent before, the parameters match it byte for byte and
    // the inquiry bit is set. Any difference in the structure sends it again.
    const bool same = blHadSendScanParameter && memcmp(&p, &gFirmwareScanParameter, sizeof p) == 0 &&
                      (InquiryData[50] & 0x02);
    if (!same) {
        uint8_t window[kWindowBlockSize] = {};
        HV_WindowDescription descriptor;
        CScanner::GetWindowDescriptor(&descriptor, &p);
        memcpy(window + kWindowHeaderSize, descriptor.bytes, kWindowDescriptorSize);
        // Bytes 6 and 7 of the SET WINDOW header carry the descriptor length, high byte first; the
        // rest of the header stays 0.
        WriteBE16(window + 6, kWindowDescriptorSize);
        DbgPrintf(1, "Dump Window Descriptor");
        DbgDump(1, window, sizeof window);
        DbgPrintf(1, "Scan Background:Set Window");
        if (!io.SetWindow(window, sizeof window)) return false;
        // Recorded only after the device accepted the window. Recording it earlier would let a
        // later comparison skip a window the device never took.
        gFirmwareScanParameter = p;
        blHadSendScanParameter = true;
    }
    if (pScanner->GetFeature(11) && !DoCalibration(&p)) return false;
    if ((p.ScanMode == 6 || pScanner->GetFeature(17)) && !DoSendYCCMatrix()) return false;
    // The tables are sent again if none were sent yet, if they changed, or if the inquiry bit is
    // clear.
    if (!blHadSendGammaTable || blGammaTableChanged || !(InquiryData[50] & 0x04)) {
        DbgPrintf(1, "Scan background:Send Gamma");
        if (!DoSendGammaTable()) return false;
        blHadSendGammaTable = true;
    }
    return true;
}

// A background scan in the job's duplex layout; the unit is released (link 0) after the read, also
// after a failed one.
bool ScanFromDevice(IoObject& io, const SCANPARAMETER& n, uint32_t w, uint64_t t,
                    std::vector<uint8_t>& sides) {
    const SCANPARAMETER p = BackgroundScanParameter(n, w);
    char text[64];
    snprintf(text, sizeof text, "Width=%u Height=%u Bits=%u", uint32_t{p.PixelNum}, uint32_t{p.LineNum},
             uint32_t{p.BitsPerPixel});
    DumpText("ScanBackgroundDebug.txt", text);
    if (!BackgroundScanSetup(io, p)) return false;
    DbgPrintf(1, "Scan background: Reserve Unit");
    if (!io.ReserveUnit()) return false;
    DbgPrintf(1, "Scan Background: Start Scan");
    if (!io.StartScan(true, false)) return false;
    const auto image = [&](uint8_t* front, uint8_t* rear, uint32_t length) {
        uint32_t got = 0;
        return io.ReadImage(front, rear, length, kDataTypeImage, &got);
    };
    const uint32_t side = static_cast<uint32_t>(t);
    bool ok = true;
    const uint32_t d = Duplex(n) ? pScanner->GetDuplexMode(&n) : 0;
    if (!Duplex(n)) {
        // A rear-only scan passes its buffer as the rear target of ReadImage, yet the data lands
        // at the start of sides, where Fetch looks for a single side.
        ok = n.ScanMethod == 5 ? image(nullptr, sides.data(), side) : image(sides.data(), nullptr, side);
    } else if (d == 0 || d == 4) {
        ok = image(sides.data(), sides.data() + t, side);
    } else if (d >= 1 && d <= 3) {
        ok = ReadInterleaved(t, DeMuxUnit(n, w), sides,
                             [&](uint8_t* to, uint32_t length) { return image(to, nullptr, length); });
    } else {
        ok = image(sides.data(), nullptr, side);
    }
    if (ok) {
        Dump("ScanBackgroundFront.raw", sides.data(), t);
        if (Duplex(n)) Dump("ScanBackgroundRear.raw", sides.data() + t, t);
    }
    // The result is returned only after this call, so a failed image read releases the unit too.
    io.ReleaseUnit(0);
    return ok;
}

}  // namespace

// Call this before the job's raster is obtained, and Complete afterwards; CopyOut blocks in
// between. The raster and its keys stay, so the cache can still serve the new job.
void BackgroundRaster::ResetJob() {
    DbgPrintf(1, "Reset background event");
    std::lock_guard<std::mutex> lock(mutex_);
    isComplete_ = waiting_ = false;
}

void BackgroundRaster::Complete() {
    std::lock_guard<std::mutex> lock(mutex_);
    isComplete_ = true;
    // The flag is set under the same mutex CopyOut holds while testing it, so a wake-up cannot
    // slip between its test and its wait.
    if (waiting_) {
        waiting_ = false;
        complete_.notify_all();
    }
}

// An empty raster alone forces a new fetch in Obtain. The ready and waiting flags are left alone,
// so clearing neither blocks nor releases a caller in CopyOut.
void BackgroundRaster::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    raster_.clear();
    raster_.shrink_to_fit();
    keys_ = BackgroundKeys{};
    sideSize_ = 0;
    twoSides_ = false;
    error_ = false;
}

uint32_t BackgroundRaster::Fetches() {
    return fetches_.load();
}

bool BackgroundRaster::Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void BackgroundRaster::CopyOut(uint8_t* out, uint32_t size, bool rear) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The loop tests the flag again after each wake-up, since a condition variable may wake
    // without a notification. The wait gives up the mutex, which Complete needs to set the flag.
    while (!isComplete_) {
        DbgPrintf(1, "wait Background");
        waiting_ = true;
        complete_.wait(lock);
    }
    // With no raster, as for binary modes, the caller's buffer is left untouched.
    if (raster_.empty() || out == nullptr) return;
    // With two sides of 1000 bytes, a rear request copies from offset 1000 and at most 1000 bytes,
    // while a front request copies up to 2000 from offset 0. A one-sided raster is copied from its
    // start whichever side is asked for.
    const uint64_t from = rear && twoSides_ ? sideSize_ : 0;
    const uint64_t length = !rear && twoSides_ ? 2ull * sideSize_ : sideSize_;
    memcpy(out, raster_.data() + from, std::min<uint64_t>(size, length));
}

bool BackgroundRaster::Fetch(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n,
                             std::vector<uint8_t>& raster, uint32_t side, Fetcher fetch, uint32_t w) {
    const bool duplexCaller = Duplex(c);
    std::unique_ptr<ImageProcess> front, rear;
    // The rear chain is built only for a duplex caller; a rear-only caller gets its single side
    // through the front chain.
    if (!MakeChain(2, &front) || (duplexCaller && !MakeChain(3, &rear))) return false;
    // For 24 bits, 1696 pixels and 16 lines: 24 × 1696 / 8 = 5088 bytes a line, 81408 a side and
    // 162816 for both.
    const uint64_t t = uint64_t{n.BitsPerPixel} * w / 8 * n.byBackgroundLines;
    const uint64_t total = Duplex(n) ? 2 * t : t;
    // The limit covers both sides together, because an interleaved layout reads them at once. It
    // also makes the later casts to 32 bits lossless.
    if (t == 0 || total > kLargestRead) return false;
    std::vector<uint8_t> sides(total);
    if (!fetch(io, n, w, t, sides)) return false;
    uint8_t* frontRaw = sides.data();
    uint8_t* rearRaw = Duplex(n) ? sides.data() + t : nullptr;
    const uint32_t length = static_cast<uint32_t>(t);
    bool ok = true;
    // The device sent both sides but the caller wants only the rear, so the rear data goes into
    // the first slot and the front is dropped.
    if (rearRaw != nullptr && c.ScanMethod == 5) {
        ok = Convert(front.get(), rearRaw, length, raster.data(), side);
    } else {
        ok = Convert(front.get(), frontRaw, length, raster.data(), side);
        // If the device delivered one side to a duplex caller, the rear slot keeps its zeros.
        if (ok && duplexCaller && rearRaw != nullptr)
            ok = Convert(rear.get(), rearRaw, length, raster.data() + side, side);
    }
    if (!ok) return false;
    DumpSize("ReadBackgroundOut.txt", c.PixelNum, n.byBackgroundLines);
    Dump("ReadBackgroundOut_Front.raw", raster.data(), side);
    if (duplexCaller) Dump("ReadBackgroundOut_Rear.raw", raster.data() + side, side);
    return true;
}

bool BackgroundRaster::Obtain(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n,
                              const uint8_t (*gamma)[kGammaTableSize], bool binary, Fetcher fetch,
                              uint32_t w) {
    const uint32_t lines = n.byBackgroundLines;
    const uint64_t side64 = uint64_t{c.BitsPerPixel} * c.PixelNum / 8 * lines;
    const uint32_t side = static_cast<uint32_t>(std::min<uint64_t>(side64, 0xFFFFFFFF));
    const BackgroundKeys keys = KeysOf(c);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool sameGamma = memcmp(gamma_, gamma, sizeof gamma_) == 0;
        // The kept raster serves only if the caller's keys and the gamma bytes are the same, no
        // gamma change is flagged and the last fetch succeeded. The caller's gamma must span all
        // kGammaTables tables, since the whole array is compared.
        if (!raster_.empty() && keys == keys_ && !blGammaTableChanged && sameGamma && !error_) {
            DbgPrintf(1, "Background raster: the kept raster serves");
            return true;
        }
    }
    std::vector<uint8_t> raster;
    bool error = false;
    // For binary modes or an empty side nothing is fetched and an empty raster is stored, which
    // sends CountingPaddingValues to the gamma tables.
    if (side != 0 && !binary) {
        try {
            raster.assign(Duplex(c) ? 2ull * side : side, 0);
        } catch (const std::bad_alloc&) {
            raster.clear();
        }
        if (!raster.empty()) {
            ++fetches_;
            // The mutex is not held during the device access, so Complete, Waiting and CopyOut can
            // take it meanwhile. The result is built in a local buffer and swapped in afterwards.
            error = !Fetch(io, c, n, raster, side, fetch, w);
            if (error) {
                DbgPrintf(1, "Background raster: fetch failed, a zero raster is kept");
                // A failure may leave one side converted already, so the buffer is zeroed as a
                // whole. The error flag stored below makes the next call fetch again.
                std::fill(raster.begin(), raster.end(), 0);
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Raster, sizes, keys, error and gamma change together under one lock, so no reader sees a new
    // raster with old sizes.
    raster_ = std::move(raster);
    sideSize_ = raster_.empty() ? 0 : side;
    twoSides_ = Duplex(c);
    keys_ = keys;
    error_ = error;
    memcpy(gamma_, gamma, sizeof gamma_);
    return true;
}

bool BackgroundRaster::GetBackgroundToBuffer(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n,
                                             const uint8_t (*gamma)[kGammaTableSize]) {
    return Obtain(io, c, n, gamma, c.ScanMode <= 1, ReadFromDevice, pScanner->BackgroundRasterWidth());
}

bool BackgroundRaster::ScanBackgroundToBuffer(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n,
                                              const uint8_t (*gamma)[kGammaTableSize]) {
    const uint32_t b = CScanner::GetPixelBoundaryFWSide(&n);
    // The width is the device maximum scaled from 300 dpi and rounded down to the pixel boundary.
    // With an inquiry word of 2550, 200 dpi and a boundary of 8: 2550 × 200 / 300 = 1700, 1700 / 8
    // = 212, 212 × 8 = 1696.
    const uint32_t w = b * (uint32_t{InquiryWord(85)} * n.XRes / 300 / b);
    return Obtain(io, c, n, gamma, n.ScanMode <= 1, ScanFromDevice, w);
}

void BackgroundRaster::CountingPaddingValues(const SCANPARAMETER& c, const SCANPARAMETER& n,
                                             const uint8_t (*gamma)[kGammaTableSize], uint8_t* padding) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool fromRaster = (c.ScanMode >= 2 && c.ScanMode <= 5) || c.ScanMode >= 13;
    if (fromRaster && !raster_.empty()) {
        const uint32_t p = keys_.pixels;
        const uint32_t channels = c.ScanMode == 2 ? 1 : 3;
        // For 1696 pixels, first is 424 and last is 1272, so 848 pixels are averaged and the outer
        // quarters are left out.
        const uint32_t first = p / 4, last = p - p / 4;
        // The central half; a raster of one pixel is its own mean (never a division by 0).
        const uint32_t count = std::max<uint32_t>(last - first, 1);
        for (uint32_t s = 0; s < (twoSides_ ? 2u : 1u); ++s) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                uint64_t sum = 0;
                // A line holds its channels as planes one after another, so channel 2 of the
                // second side starts at sideSize_ + 2 × p.
                const uint64_t base = uint64_t{s} * sideSize_ + uint64_t{ch} * p;
                for (uint32_t x = first; x < last && base + x < raster_.size(); ++x) sum += raster_[base + x];
                padding[3 * s + ch] = static_cast<uint8_t>(std::min<uint64_t>(sum / count, 255));
            }
        }
        // The single side measured here is the rear one, stored in the first slot by Fetch, so its
        // values are copied to the rear bytes as well.
        if (Duplex(n) && c.ScanMethod == 5) memcpy(padding + 3, padding, 3);
        return;
    }
    const uint8_t f = c.ColorFilter;
    const auto level = [&](int first) {
        // A colour filter of 1 to 3 picks that channel's table alone. Otherwise the channels are
        // weighted 1 : 3 : 2, so outputs of 200, 210 and 190 give (200 + 630 + 380) / 6 = 201.
        if (f >= 1 && f <= 3) return int{gamma[first + f - 1][kPaddingLevel]};
        return (gamma[first][kPaddingLevel] + 3 * gamma[first + 1][kPaddingLevel] +
                2 * gamma[first + 2][kPaddingLevel]) /
               6;
    };
    // Tables 1 to 3 serve the front and 5 to 7 the rear.
    const int v = level(1), r = level(5);
    switch (c.ScanMode) {
        case 0:
        case 1: {
            // A level of 201 gives 0 and a level of 100 gives 0xFF, before the inversion below.
            padding[0] = v <= 128 ? 0xFF : 0;
            padding[3] = r <= 128 ? 0xFF : 0;
            const bool invert = pScanner != nullptr && pScanner->GetFeature(61);
            if (InquiryData[154] & 0x08) {
                if (invert) {
                    padding[0] = static_cast<uint8_t>(~padding[0]);
                    padding[3] = static_cast<uint8_t>(~padding[3]);
                } else {
                    // Here the inquiry bit alone sets both sides and the gamma level no longer
                    // counts.
                    padding[0] = padding[3] = (InquiryData[154] & 0x01) ? 0 : 0xFF;
                }
            } else if (invert) {
                padding[0] = static_cast<uint8_t>(~padding[0]);
                padding[3] = static_cast<uint8_t>(~padding[3]);
            }
            break;
        }
        case 2:
            padding[0] = static_cast<uint8_t>(v);
            padding[3] = static_cast<uint8_t>(r);
            break;
        case 3:
        case 4:
            for (int i = 0; i < 3; ++i) {
                // Each channel takes its own table's output; neither the weighting nor the colour
                // filter applies.
                padding[i] = gamma[1 + i][kPaddingLevel];
                padding[3 + i] = gamma[5 + i][kPaddingLevel];
            }
            break;
        case 6:
            padding[0] = static_cast<uint8_t>(v);
            padding[3] = static_cast<uint8_t>(r);
            // In this YCC mode the level goes into the first byte, and 128 is the neutral value of
            // the two chroma bytes.
            padding[1] = padding[2] = padding[4] = padding[5] = 128;
            break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            memset(padding, 0, 6);
            break;
        default:
            // The front bytes are not set here, so the caller must fill them beforehand; mode 12,
            // and mode 5 without a raster, come this way.
            memcpy(padding + 3, padding, 3);
            break;
    }
}

}  // namespace classic
