// The feeder background behind the paper: read once per job from the device (data type 0x9B) or, for
// a model with feature 14, scanned by a separate background scan, turned into the caller's format and
// width by the model's background chains, kept between jobs while the settings and the gamma tables
// stay, handed to the caller and measured for the padding colour of short pages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ClassicInterface.h"
#include "driver-classic/job/JobState.h"

namespace classic {

class IoObject;

// The cache keys of a raster: the caller's resolution, mode, method, background lines and pixels.
struct BackgroundKeys {
    uint32_t resolution = 0xFFFFFFFF, mode = 0xFFFFFFFF, method = 0xFFFFFFFF, lines = 0xFFFFFFFF;
    uint32_t pixels = 0;
    bool operator==(const BackgroundKeys& o) const {
        return resolution == o.resolution && mode == o.mode && method == o.method && lines == o.lines &&
               pixels == o.pixels;
    }
};

class BackgroundRaster {
  public:
    // Job start: the job's raster is not ready yet.
    void ResetJob();
    // The reading thread: the raster of the job's parameters from the device, unless the cache holds
    // it; a failure leaves a zeroed raster and is fetched again next time. Always true.
    bool GetBackgroundToBuffer(IoObject& io, const SCANPARAMETER& caller, const SCANPARAMETER& device,
                               const uint8_t (*gamma)[kGammaTableSize]);
    // The same by a background scan of its own window (ScanMethod 11 to 13), with calibration, YCC
    // matrix and gamma as the job's; a failure leaves a zeroed raster. Always true.
    bool ScanBackgroundToBuffer(IoObject& io, const SCANPARAMETER& caller, const SCANPARAMETER& device,
                                const uint8_t (*gamma)[kGammaTableSize]);
    // The job's raster is ready (also after a failed set-up, so that no caller waits for ever).
    void Complete();
    // Waits for the job's raster and copies at most `size` bytes of the rear side (`rear`) or of the
    // front (then rear, for a duplex caller).
    void CopyOut(uint8_t* out, uint32_t size, bool rear);
    // The six padding bytes (front, rear) from the raster or the gamma tables.
    void CountingPaddingValues(const SCANPARAMETER& caller, const SCANPARAMETER& device,
                               const uint8_t (*gamma)[kGammaTableSize], uint8_t* padding);
    // Drops the raster and its keys.
    void Clear();
    // Fetches made so far and whether a caller waits (for tests).
    uint32_t Fetches();
    bool Waiting();

  private:
    // How the raster of `t` bytes a side, `w` device pixels a line, is fetched into `sides` (front then
    // rear behind each other); false on a device failure.
    using Fetcher = bool (*)(IoObject& io, const SCANPARAMETER& n, uint32_t w, uint64_t t,
                             std::vector<uint8_t>& sides);
    // The common steps: the cache, the raster buffer, the fetch, the chains, the keys.
    bool Obtain(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n,
                const uint8_t (*gamma)[kGammaTableSize], bool binary, Fetcher fetch, uint32_t width);
    bool Fetch(IoObject& io, const SCANPARAMETER& c, const SCANPARAMETER& n, std::vector<uint8_t>& raster,
               uint32_t side, Fetcher fetch, uint32_t width);

    std::mutex mutex_;
    std::condition_variable complete_;
    bool isComplete_ = false;
    bool waiting_ = false;
    std::vector<uint8_t> raster_;  // front, then rear for a duplex caller
    uint32_t sideSize_ = 0;
    bool twoSides_ = false;
    BackgroundKeys keys_;
    bool error_ = false;
    uint8_t gamma_[kGammaTables][kGammaTableSize] = {};
    std::atomic<uint32_t> fetches_{0};
};

extern BackgroundRaster gBackground;

}  // namespace classic
