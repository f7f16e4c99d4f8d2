/*
 * Turns the description of one scan job into a plan number and a set of sizes, then builds the
 * pipes and buffers for that plan. ComputePipelinePlanSizes comes first: its PipelinePlanSizes
 * result drives both CreatePipelinePipes and AllocatePipelineBuffers, which pick their pipes and
 * buffers by dwPlanNumber. The kPlans table ties each supported plan number to its pipes and to
 * the slots through which the stages find them. These three functions return 1 on success, or 0
 * with a negative status; the two that build things first release what they had built.
 * DeletePipelinePipes and FreePipelineBuffers undo a finished set-up.
 */
#include "pipeline/PipelinePlan.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <numeric>

#include "log/dbg.h"
#include "os/hvobj.h"
#include "pipes/CExtPipe.h"
#include "stages/CImageProcess.h"

namespace {

// Ceiling for a page in bytes: a larger caller page can be refused in PageTooLarge, while a larger
// device page has its pipe sizes capped at this value.
constexpr int64_t kPageSizeLimit = 150000000000LL;
// Bytes reckoned per packet on top of its data when pipe sizes are worked out.
constexpr uint32_t kPacketHeaderSize = 28;
constexpr int64_t kAPBufferLimit = 0x3200000;  // 50 MiB
// One bit per feature; their sum is the plan number looked up in kPlans. Plan 37 is 32 + 4 + 1:
// JPEG decode, duplex and the front chain.
constexpr uint32_t kPlanChain = 1, kPlanDeMux = 2, kPlanDuplex = 4, kPlanTwoSide = 8, kPlanIRUV = 16,
                   kPlanJpegDecode = 32, kPlanJpegRecompress = 64, kPlanJpegDecodeOnly = 128;

// The format sits in the top byte of ScanMode, so 0x08000001 gives 8.
uint32_t TransferFormat(uint32_t scanMode) {
    return scanMode >> 24;
}

// Divides before it multiplies to keep the intermediate value small: Lcm(6, 4) is 6 / 2 * 4 = 12.
// A zero operand gives 0, which also keeps gcd(0, 0) = 0 from becoming a divisor; SetTransferSizes
// later refuses a size of 0.
uint64_t Lcm(uint64_t a, uint64_t b) {
    return a == 0 || b == 0 ? 0 : a / std::gcd(a, b) * b;
}

// The largest multiple of `unit` not above `limit`, or `unit` when the limit is smaller.
uint64_t MultipleBelow(uint64_t unit, uint64_t limit) {
    // `unit` must not be 0, since it would be the divisor. With unit 61200, a limit of 130000
    // gives 122400, and a limit of 32768 gives 61200, above the limit; the caller then has to
    // raise its transfer size.
    return limit >= unit ? limit / unit * unit : unit;
}

bool Fits32(uint64_t value) {
    return value <= UINT32_MAX;
}

// Which pair of computed sizes a pipe gets as minimum and maximum; CreatePipelinePipes does the
// mapping.
enum SizeKind { kBig, kSmall, kRear, kSmallBig };

// One pipe to create and the one or two slots that will point to it. Two slots on one pipe let two
// neighbouring stages share it under their own names.
struct PipeRow {
    const char* name;
    SizeKind kind;
    PipelineSlot slots[2];
    int slotCount;
};

// `plans` holds two numbers because a row can serve two plans: 192 uses the row of 128, as the
// decode-only bit cancels the encoding that bit 64 would ask for. Other rows repeat their number.
struct PlanRow {
    uint32_t plans[2];
    PipeRow pipes[kMaxPipesPerJob];
    int pipeCount;
};

// Fills both slot entries with the same slot, but the count of 1 means that just the first is
// read.
#define ONE(name, kind, a) \
    { name, kind, {a, a}, 1 }
#define TWO(name, kind, a, b) \
    { name, kind, {a, b}, 2 }

// In each row the first pipe is the front IO pipe, and CreatePipelinePipes relies on the kIOPipe
// slot being filled. A plan's data path can be read from the slot pairs: in plan 1 the first pipe
// is both kIOPipe and kImageInputPipe, the second both kImageOutputPipe and kReadPipe. A new row
// must keep to kMaxPipesPerJob pipes and use a plan number that no other row has.
const PlanRow kPlans[] = {
    {{0, 0}, {TWO("Front IO pipe", kBig, kIOPipe, kReadPipe)}, 1},
    {{1, 1},
     {TWO("Front IO pipe", kBig, kIOPipe, kImageInputPipe),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe)},
     2},
    {{4, 4},
     {TWO("Front IO pipe", kBig, kIOPipe, kReadPipe), TWO("Rear IO pipe", kRear, kIOPipeRear, kReadPipeRear)},
     2},
    {{5, 5},
     {TWO("Front IO pipe", kBig, kIOPipe, kImageInputPipe),
      TWO("Rear IO pipe", kBig, kIOPipeRear, kImageInputPipeRear),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kRear, kImageOutputPipeRear, kReadPipeRear)},
     4},
    {{6, 6},
     {ONE("Front IO pipe", kBig, kIOPipe), TWO("Front Read pipe", kSmall, kDeDuplexOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kRear, kDeDuplexOutputPipeRear, kReadPipeRear)},
     3},
    {{7, 7},
     {ONE("Front IO pipe", kBig, kIOPipe),
      TWO("Front DeDuplex output pipe", kSmall, kDeDuplexOutputPipe, kImageInputPipe),
      TWO("Rear DeDuplex output pipe", kSmall, kDeDuplexOutputPipeRear, kImageInputPipeRear),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kRear, kImageOutputPipeRear, kReadPipeRear)},
     5},
    {{12, 12},
     {TWO("Front IO pipe", kBig, kIOPipe, kReadPipe), TWO("Rear IO pipe", kBig, kIOPipeRear, kReadPipeRear)},
     2},
    {{13, 13},
     {TWO("Front IO pipe", kBig, kIOPipe, kImageInputPipe),
      TWO("Rear IO pipe", kBig, kIOPipeRear, kImageInputPipeRear),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kImageOutputPipeRear, kReadPipeRear)},
     4},
    {{14, 14},
     {ONE("Front IO pipe", kBig, kIOPipe), TWO("Front Read pipe", kSmall, kDeDuplexOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kDeDuplexOutputPipeRear, kReadPipeRear)},
     3},
    {{15, 15},
     {ONE("Front IO pipe", kBig, kIOPipe),
      TWO("Front DeDuplex output pipe", kSmall, kDeDuplexOutputPipe, kImageInputPipe),
      TWO("Rear DeDuplex output pipe", kSmall, kDeDuplexOutputPipeRear, kImageInputPipeRear),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmallBig, kImageOutputPipeRear, kReadPipeRear)},
     5},
    {{16, 16},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("DeIRUV output pipe IR", kBig, kDeIRUVOutputPipeIR),
      ONE("DeIRUV output pipe UV", kBig, kDeIRUVOutputPipeUV),
      TWO("Front Read pipe", kSmall, kDeIRUVOutputPipe, kReadPipe)},
     4},
    {{17, 17},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("DeIRUV output pipe IR", kBig, kDeIRUVOutputPipeIR),
      ONE("DeIRUV output pipe UV", kBig, kDeIRUVOutputPipeUV),
      TWO("Image process input pipe", kSmall, kDeIRUVOutputPipe, kImageInputPipe),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe)},
     5},
    {{33, 33},
     {ONE("Front IO pipe", kBig, kIOPipe),
      TWO("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe, kImageInputPipe),
      ONE("Front Jpeg encode input pipe", kSmall, kImageOutputPipe),
      TWO("Front Read pipe", kSmall, kJPEGEncodeOutputPipe, kReadPipe)},
     4},
    {{37, 37},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("Rear IO pipe", kBig, kIOPipeRear),
      TWO("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe, kImageInputPipe),
      TWO("Rear Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipeRear, kImageInputPipeRear),
      ONE("Front Jpeg encode input pipe", kSmall, kImageOutputPipe),
      ONE("Rear Jpeg encode input pipe", kSmall, kImageOutputPipeRear),
      TWO("Front Read pipe", kSmall, kJPEGEncodeOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kJPEGEncodeOutputPipeRear, kReadPipeRear)},
     8},
    {{64, 64},
     {ONE("Front IO pipe", kBig, kIOPipe),
      ONE("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe),
      TWO("Front Read pipe", kSmall, kJPEGEncodeOutputPipe, kReadPipe)},
     3},
    {{68, 68},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("Rear IO pipe", kBig, kIOPipeRear),
      ONE("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe),
      ONE("Rear Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipeRear),
      TWO("Front Read pipe", kSmall, kJPEGEncodeOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kJPEGEncodeOutputPipeRear, kReadPipeRear)},
     6},
    {{128, 192},
     {ONE("Front IO pipe", kBig, kIOPipe), TWO("Front Read pipe", kSmall, kJPEGDecodeOutputPipe, kReadPipe)},
     2},
    {{132, 196},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("Rear IO pipe", kBig, kIOPipeRear),
      TWO("Front Read pipe", kSmall, kJPEGDecodeOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kJPEGDecodeOutputPipeRear, kReadPipeRear)},
     4},
    {{161, 161},
     {ONE("Front IO pipe", kBig, kIOPipe),
      TWO("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe, kImageInputPipe),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe)},
     3},
    {{165, 165},
     {ONE("Front IO pipe", kBig, kIOPipe), ONE("Rear IO pipe", kBig, kIOPipeRear),
      TWO("Front Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipe, kImageInputPipe),
      TWO("Rear Jpeg decode output pipe", kSmall, kJPEGDecodeOutputPipeRear, kImageInputPipeRear),
      TWO("Front Read pipe", kSmall, kImageOutputPipe, kReadPipe),
      TWO("Rear Read pipe", kSmall, kImageOutputPipeRear, kReadPipeRear)},
     6},
};

#undef ONE
#undef TWO

// Null for a combination without a row, such as 2, demultiplexing without duplex. The result
// points into the static table and needs no release.
const PlanRow* FindPlan(uint32_t plan) {
    for (const PlanRow& row : kPlans)
        if (row.plans[0] == plan || row.plans[1] == plan) return &row;
    return nullptr;
}

// Each flag sets its own bit, so different flag sets cannot give the same number: chain,
// demultiplexing and duplex make 1 + 2 + 4 = 7.
uint32_t PlanNumber(const PipelinePlanInput& in) {
    return (in.blFrontChain ? kPlanChain : 0) | (in.blDeMuxDuplex ? kPlanDeMux : 0) |
           (in.blDuplex ? kPlanDuplex : 0) | (in.blTransferDuplexTwoSide ? kPlanTwoSide : 0) |
           (in.blIRUV ? kPlanIRUV : 0) | (in.blJpegDecode ? kPlanJpegDecode : 0) |
           (in.blJpegRecompress ? kPlanJpegRecompress : 0) | (in.blJpegDecodeOnly ? kPlanJpegDecodeOnly : 0);
}

// Returns 0 so that a caller can set the status and leave in one statement; a null `status` is
// allowed.
int Fail(int32_t* status, int32_t code) {
    if (status != nullptr) *status = code;
    return 0;
}

}  // namespace

bool IsKnownPipelinePlan(uint32_t plan) {
    return FindPlan(plan) != nullptr;
}

namespace {

// Steps 1 to 9 of the plan over one input; a step that fails has set the status.
class PlanSizes {
  public:
    // Keeps references to the input, so the input must outlive this object.
    explicit PlanSizes(const PipelinePlanInput& in) : in_(in), dev_(in.Device) {}

    // The steps depend on their order: the page sizes give the line length that the transfer sizes
    // need, and the transfer size must be known to be nonzero before SetPipeSizes divides by it.
    // `out` is written after the last check, so a failure leaves it as it was.
    int Run(PipelinePlanSizes* out, int32_t* status) {
        if (!SetCacheLimits()) return Fail(status, kBadParameter);
        SetPageSizes();
        if (!SetTransferSizes()) return Fail(status, kBadParameter);
        SetCallerBuffer();
        if (PageTooLarge()) return Fail(status, kNoMemory);
        SetPipeSizes();
        *out = s_;
        if (status != nullptr) *status = 0;
        return 1;
    }

  private:
    static constexpr int32_t kBadParameter = -ZEPH_PARAMETER_CHECK_ERROR;
    static constexpr int32_t kNoMemory = -ZEPH_ALLOCATE_MEMORY_FAILED;

    // 1. Cache limits and the plan number; false for a plan without a row.
    bool SetCacheLimits() {
        s_.dwPipeMemoryUsageDivider = in_.blDuplex ? 4 : 2;
        // A cache size from 1 byte to 512 MiB is honoured in mode 0; anything else gets the 128
        // MiB default. Duplex halves the given size, and the threshold lies 1 MiB below the limit
        // when the limit exceeds 1 MiB: 128 MiB in duplex gives a limit of 64 MiB and a threshold
        // of 63 MiB.
        if (in_.CacheMode == 0 && in_.CacheSize >= 1 && in_.CacheSize <= 0x20000000) {
            s_.i64PipeDiskModeHardLimit = in_.blDuplex ? in_.CacheSize / 2 : in_.CacheSize;
            s_.i64BatchScanDisableThreshold =
                s_.i64PipeDiskModeHardLimit > 0x100000
                    ? static_cast<int64_t>(s_.i64PipeDiskModeHardLimit) - 0x100000
                    : static_cast<int64_t>(s_.i64PipeDiskModeHardLimit);
        } else {
            s_.i64PipeDiskModeHardLimit = 0x8000000;
            s_.i64BatchScanDisableThreshold = 0x7F00000;
        }
        s_.dwBatchScanCachePageLow = 2;
        s_.dwBatchScanCachePageHigh = 4;
        s_.dwPlanNumber = PlanNumber(in_);
        DbgPrintf(1, " BatchScan - PipeMemoryUsageDivider = %d", s_.dwPipeMemoryUsageDivider);
        DbgPrintf(1, " BatchScan - PipeDiskModeHardLimit = %d",
                  static_cast<int>(s_.i64PipeDiskModeHardLimit));
        DbgPrintf(1, " BatchScan - BatchScanPageRange = %d ~ %d ", s_.dwBatchScanCachePageLow,
                  s_.dwBatchScanCachePageHigh);
        DbgPrintf(1, " BatchScan - BatchScanDisableThreshold = %d",
                  static_cast<int>(s_.i64BatchScanDisableThreshold));
        DbgPrintf(1, " - Thread plan number = %d", s_.dwPlanNumber);
        // Stops before any size is computed, so that later steps deal with plans that have pipes.
        if (!IsKnownPipelinePlan(s_.dwPlanNumber)) {
            DbgPrintf(1, " - Thread plan %d has no pipeline", s_.dwPlanNumber);
            return false;
        }
        return true;
    }

    // 2. Page sizes, in 64 bits; 32-bit inputs multiplied three at a time cannot overflow.
    void SetPageSizes() {
        // Widened before the multiplication, and rounded down to whole bytes: 24 bits by 2550
        // pixels gives 7650.
        L_ = (static_cast<int64_t>(dev_.BitsPerPixel) * dev_.PixelNum) / 8;
        format_ = TransferFormat(dev_.ScanMode);
        // For these two formats the page is reckoned at BitsPerPixel / 8 + 1 bytes per pixel
        // instead of L_, so 24 bits count as 4 bytes.
        const bool planes = format_ == 8 || format_ == 10;
        if (in_.blUnlimitScanLength) {
            s_.i64FullImageSize = s_.APPageSize = 0x400000;
        } else if (in_.blContinuousScan) {
            // A continuous scan does not use LineNum here; it reckons with 14 * YRes lines. With
            // YRes 300 and 7650 bytes per line that is 4200 lines, or 32130000 bytes.
            s_.i64FullImageSize = planes ? 14LL * dev_.YRes * dev_.PixelNum * (dev_.BitsPerPixel / 8 + 1)
                                         : 14LL * dev_.YRes * L_;
            s_.APPageSize = s_.i64FullImageSize;
        } else {
            s_.i64FullImageSize =
                planes ? static_cast<int64_t>(dev_.PixelNum) * dev_.LineNum * (dev_.BitsPerPixel / 8 + 1)
                       : L_ * dev_.LineNum;
            // The caller's page follows the caller's own geometry, which can differ from the
            // device's in width, depth and line count.
            s_.APPageSize = (static_cast<int64_t>(in_.Caller.BitsPerPixel) * in_.Caller.PixelNum / 8) *
                            in_.Caller.LineNum;
        }
        // One and a half caller pages, unless the device page passes the limit: 30000000 bytes
        // give 45000000. Plans 4 to 7 use this as both minimum and maximum of the rear read pipe.
        s_.RearPageSize =
            s_.i64FullImageSize > kPageSizeLimit ? kPageSizeLimit : s_.APPageSize + s_.APPageSize / 2;
    }

    // The least transfer: whole lines of the line boundary (even for formats 1 and 2), the JPEG boundary.
    uint64_t LeastTransfer() const {
        // An odd line boundary is doubled to make it even: 3 lines become 6, while 8 stay 8.
        if (format_ == 1 || format_ == 2) return static_cast<uint64_t>(L_) * Lcm(in_.dwLineBoundary, 2);
        if (format_ >= 3 && format_ <= 6) return in_.dwJPEGSizeBoundary;
        return static_cast<uint64_t>(in_.dwLineBoundary) * static_cast<uint64_t>(L_);
    }

    // 3. to 5. Transfer and IO sizes; false for sizes out of range.
    bool SetTransferSizes() {
        T_ = in_.dwTransferSize;
        uint64_t minTransfer = LeastTransfer();
        const uint64_t interlace2 = 2ULL * in_.dwDeDuplexInterlaceSize;
        uint64_t defaultIO;
        // In this mode the IO size is built from pairs of interlace blocks, and minTransfer stays
        // at the value from LeastTransfer.
        if (dev_.ScanMethod == 4 && in_.dwDuplexMode == 3) {
            if (in_.blFeature48) {
                defaultIO = interlace2;
            } else {
                // The unit holds whole lines and whole block pairs at once. With a pair of 1024
                // bytes and lines of 768, it is 3072, and a transfer of 10000 gives an IO size of
                // 9216. A zero unit ends as an IO size of 0, refused below.
                const uint64_t unit = Lcm(interlace2, static_cast<uint64_t>(L_));
                defaultIO = T_ > unit ? T_ / (unit == 0 ? 1 : unit) * unit : unit;
            }
        } else {
            // With both sides in one stream, the least transfer must hold an even number of
            // interlace blocks as well as whole lines. For a minimum of 1536, blocks of 1024 and
            // lines of 768: Lcm gives 3072, doubled 6144, already a multiple of 768.
            if (in_.blDeMuxDuplex)
                minTransfer =
                    Lcm(2 * Lcm(minTransfer, in_.dwDeDuplexInterlaceSize), static_cast<uint64_t>(L_));
            defaultIO = minTransfer == 0 ? 0 : MultipleBelow(minTransfer, T_);
        }
        if (in_.blDeMuxDuplex) T_ = std::max(T_, interlace2);
        // The IO size can exceed the requested transfer when a single unit is larger, so the
        // transfer grows to match: 32768 with a unit of 61200 becomes 61200.
        T_ = std::max(T_, defaultIO);
        // Checked in 64 bits before the casts below, which would otherwise cut off high bits
        // unnoticed. Zero is refused too, because these sizes serve as divisors and buffer sizes
        // later.
        if (T_ == 0 || defaultIO == 0 || minTransfer == 0 || !Fits32(T_) || !Fits32(defaultIO) ||
            !Fits32(minTransfer)) {
            DbgPrintf(1, " - Transfer sizes out of range T=%llu IO=%llu min=%llu",
                      static_cast<unsigned long long>(T_), static_cast<unsigned long long>(defaultIO),
                      static_cast<unsigned long long>(minTransfer));
            return false;
        }
        s_.dwScanBufferSize = static_cast<uint32_t>(T_);
        s_.dwMinTransferSize = static_cast<uint32_t>(minTransfer);
        s_.dwDefaultIOSize = static_cast<uint32_t>(defaultIO);
        return true;
    }

    // 7. Caller-side buffer size (the allocation and its fallback belong to the buffer set-up).
    void SetCallerBuffer() {
        DbgPrintf(1, "AP buffer size=%lld", static_cast<long long>(s_.APPageSize));
        s_.dwAPReadSize = in_.dwAPReadSize;
        // A read size given by the caller fixes the buffer size. Otherwise the buffer takes a
        // whole page below 50 MiB, and dwAPReadSize stays 0.
        if (in_.dwAPReadSize != 0) {
            s_.APBufferSize = in_.dwAPReadSize;
        } else if (s_.APPageSize < kAPBufferLimit) {
            s_.APBufferSize = s_.APPageSize;
        } else {
            DbgPrintf(1, "AP buffer size more than 50MB , need decrease.");
            // Keeps whole device lines within 50 MiB: lines of 7650 bytes give 6853 lines,
            // 52425450 bytes. A line length of 0, or one above the limit, falls back to the plain
            // limit. The flag tells later users that the read size was not the caller's choice.
            s_.dwAPReadSize = static_cast<uint32_t>(L_ > 0 && L_ <= kAPBufferLimit ? kAPBufferLimit / L_ * L_
                                                                                   : kAPBufferLimit);
            s_.blAPReadSizeReduced = true;
            s_.APBufferSize = s_.dwAPReadSize;
            DbgPrintf(1, "Reallocate AP buffer size=%lld", static_cast<long long>(s_.APBufferSize));
        }
    }

    // 8. Size limit.
    bool PageTooLarge() const {
        // Tests the caller's page, not the device's. A continuous scan is not refused in either
        // return, and an unlimited length has a fixed APPageSize far below the limit.
        const bool tooLarge = s_.APPageSize > kPageSizeLimit;
        if (in_.blDuplex && !in_.blTransferDuplexTwoSide && !in_.blContinuousScan) return tooLarge;
        return tooLarge && !in_.blContinuousScan && !in_.blUnlimitScanLength;
    }

    // 9. Pipe sizes.
    void SetPipeSizes() {
        const int64_t full = s_.i64FullImageSize;
        // Room for one device page plus a header for each full transfer, 12 spare headers and 254
        // bytes. A page of 6000000 with transfers of 60000 needs (100 + 12) * 28 + 254 = 3390
        // more, so 6003390.
        s_.BMIN = full > kPageSizeLimit
                      ? kPageSizeLimit
                      : full + (full / static_cast<int64_t>(T_) + 12) * kPacketHeaderSize + 254;
        if ((dev_.CtrlMode & 1) != 0 || in_.blUnlimitScanLength) {
            s_.BMAX = std::max(s_.BMIN, s_.RearPageSize);
        } else {
            DbgPrintf(1, " BatchScan - BatchScanCachePage = %d", s_.dwBatchScanCachePageHigh);
            // Room for four pages, both bounds doubled when the single IO pipe carries both sides.
            // The doubling must come before the cap, which compares the final sizes.
            s_.BMAX = s_.BMIN * s_.dwBatchScanCachePageHigh;
            if (in_.blDeMuxDuplex) {
                s_.BMAX *= 2;
                s_.BMIN *= 2;
            }
            // Caps the maximum at the threshold without letting it fall below the minimum. With
            // the default threshold of 133169152, a BMIN of 40000000 would give 160000000 and is
            // cut to 133169152.
            if (s_.BMAX > s_.i64BatchScanDisableThreshold)
                s_.BMAX = std::max(s_.BMIN, s_.i64BatchScanDisableThreshold);
        }
        // Small pipes are measured in packets, 12 to 20 of them, not in pages: transfers of 60000
        // give 720336 to 1200560 bytes.
        s_.SMIN = 12 * (static_cast<int64_t>(T_) + kPacketHeaderSize);
        s_.SMAX = 20 * (static_cast<int64_t>(T_) + kPacketHeaderSize);
    }

    const PipelinePlanInput& in_;
    const PipelineScanParameter& dev_;
    PipelinePlanSizes s_{};
    int64_t L_ = 0;  // bytes of a device line
    // Transfer format of the device; SetPageSizes sets it before LeastTransfer reads it.
    uint32_t format_ = 0;
    uint64_t T_ = 0;  // the transfer size
};

}  // namespace

int ComputePipelinePlanSizes(const PipelinePlanInput& in, PipelinePlanSizes* out, int32_t* status) {
    return PlanSizes(in).Run(out, status);
}

// PipeCreated owns the pipes, while Slot holds extra pointers to them, often two to one pipe.
// Deleting through Slot would free a pipe twice, so the slots are just cleared. Null entries are
// harmless, which lets this clean up a half-built set or run again.
void DeletePipelinePipes(PipelinePipes* pipes) {
    for (CExtPipe*& pipe : pipes->PipeCreated) {
        delete pipe;
        pipe = nullptr;
    }
    for (CExtPipe*& slot : pipes->Slot) slot = nullptr;
}

int CreatePipelinePipes(const PipelinePlanSizes& s, uint32_t cacheMode, uint32_t cacheSize,
                        PipelinePipes* pipes, int32_t* status) {
    // Clears without deleting, so pipes from an earlier call must be released first. The null
    // entries are what make the clean-up after a failed allocation work.
    memset(pipes, 0, sizeof *pipes);
    const PlanRow* plan = FindPlan(s.dwPlanNumber);
    if (plan == nullptr) return Fail(status, -ZEPH_PARAMETER_CHECK_ERROR);
    for (int i = 0; i < plan->pipeCount; ++i) {
        const PipeRow& row = plan->pipes[i];
        long long minimum = 0, maximum = 0;
        switch (row.kind) {
            case kBig:
                minimum = s.BMIN, maximum = s.BMAX;
                break;
            case kSmall:
                minimum = s.SMIN, maximum = s.SMAX;
                break;
            case kRear:
                // Equal bounds give this pipe a fixed size.
                minimum = maximum = s.RearPageSize;
                break;
            case kSmallBig:
                minimum = s.SMIN, maximum = s.BMAX;
                break;
        }
        DbgPrintf(1, "  Allocate %s (size: %lld-%lld) ", row.name, minimum, maximum);
        try {
            pipes->PipeCreated[i] =
                new CExtPipe(s.dwPipeMemoryUsageDivider, s.i64PipeDiskModeHardLimit, minimum, maximum);
        } catch (const std::bad_alloc& e) {
            DbgPrintf(1, "memory allocation failed : %s", e.what());
            // A full disk adds a hint to the log; the returned status is the same as for lack of
            // memory.
            if (strncmp(e.what(), "DISK_FULL", 9) == 0) DbgPrintf(1, "Maybe Disk full for allocation");
            DeletePipelinePipes(pipes);
            return Fail(status, -ZEPH_ALLOCATE_MEMORY_FAILED);
        }
        pipes->PipeMinimum[i] = minimum;
        pipes->PipeMaximum[i] = maximum;
        // Makes each slot of the row an alias of the new pipe; slots that the plan does not use
        // stay null.
        for (int k = 0; k < row.slotCount; ++k) pipes->Slot[row.slots[k]] = pipes->PipeCreated[i];
    }
    // The page count limit goes to the front IO pipe alone, also in plans with a rear IO pipe.
    if (cacheMode == 1) pipes->Slot[kIOPipe]->SetMaximumPageCount(cacheSize);
    if (status != nullptr) *status = 0;
    return 1;
}

namespace {

// Returns null instead of throwing, as AllocatePipelineBuffers tests for null. The comparison
// matters where size_t is 32 bits, since the cast would shorten a larger size.
uint8_t* SystemAllocate(uint64_t size) {
    return size > SIZE_MAX ? nullptr : new (std::nothrow) uint8_t[static_cast<size_t>(size)];
}

// True if at least one bit of `bit` is set, so a mask of several bits asks for any of them.
bool HasPlanBit(uint32_t plan, uint32_t bit) {
    return (plan & bit) != 0;
}

}  // namespace

// Frees the five allocations; the IO, image and IR/UV pointers lie inside them and must not be
// deleted on their own. Clearing the whole structure makes a second call harmless.
void FreePipelineBuffers(PipelineBuffers* b) {
    delete[] b->pAllocBuffer;
    delete[] b->pIRUVBufferAlloc;
    delete[] b->pJPEGDecodeBuffer;
    delete[] b->pJPEGEncodeBuffer;
    delete[] b->pAPBuffer;
    memset(b, 0, sizeof *b);
}

// A custom `allocate` must return null on failure and memory from new uint8_t[], because
// FreePipelineBuffers uses delete[]. `b` is cleared without being freed, so earlier buffers must
// be released first.
int AllocatePipelineBuffers(const PipelinePlanInput& in, const PipelinePlanSizes& s, PipelineBuffers* b,
                            int32_t* status, PipelineAllocator allocate) {
    if (allocate == nullptr) allocate = SystemAllocate;
    memset(b, 0, sizeof *b);
    auto fail = [&](const char* what) {
        DbgPrintf(1, "memory allocation failed : %s", what);
        FreePipelineBuffers(b);
        return Fail(status, -ZEPH_ALLOCATE_MEMORY_FAILED);
    };
    const uint64_t T = s.dwScanBufferSize;
    DbgPrintf(1, "Allocate buffer size=%d", static_cast<int>(16 * T));
    // One block serves three areas: 4 T for the front IO, 4 T for the rear IO and 8 T for the
    // image buffer. Moving one offset means checking its neighbours and the total of 16 T.
    b->pAllocBuffer = allocate(16 * T);
    if (b->pAllocBuffer == nullptr) return fail("scan buffer");
    b->pIOBuffer = b->pAllocBuffer;
    b->pIOBufferRear = b->pAllocBuffer + 4 * T;
    b->pImageBuffer = b->pAllocBuffer + 8 * T;

    b->dwAPReadSize = s.dwAPReadSize;
    b->blAPReadSizeReduced = s.blAPReadSizeReduced;
    b->pAPBuffer = allocate(static_cast<uint64_t>(s.APBufferSize));
    // Falls back to the default IO size rather than failing at once. The new read size is stored
    // in `b`, while `s` keeps the old one, so later code must take it from `b`.
    if (b->pAPBuffer == nullptr) {
        const uint32_t callerFormat = TransferFormat(in.Caller.ScanMode);
        const uint32_t deviceFormat = TransferFormat(in.Device.ScanMode);
        uint32_t size = s.dwDefaultIOSize;
        // Caller formats 1 to 7 keep the size as it is; others get whole caller lines, so 65536
        // with lines of 2000 becomes 64000. A line longer than the size leaves it unchanged.
        if (callerFormat < 1 || callerFormat > 7) {
            const uint32_t line = in.Caller.BytesPerLine;
            if (line != 0 && size >= line) size = size / line * line;
            if (in.blFeature65 && deviceFormat >= 3 && deviceFormat <= 6) size &= ~15u;
        }
        // Rounding down to a multiple of 16 can turn a size below 16 into 0.
        if (size == 0) return fail("AP buffer");
        b->dwAPReadSize = size;
        b->blAPReadSizeReduced = true;
        DbgPrintf(1, "Allocate AP buffer fail!! , adjust AP read size = %d", static_cast<int>(size));
        DbgPrintf(1, "AP buffer size=%d", static_cast<int>(size));
        b->pAPBuffer = allocate(size);
        if (b->pAPBuffer == nullptr) return fail("AP buffer");
    }

    const uint32_t plan = s.dwPlanNumber;
    const bool decode = HasPlanBit(plan, kPlanJpegDecode | kPlanJpegRecompress | kPlanJpegDecodeOnly);
    // Matches the rows of kPlans: plans 33 and 64 have an encode output pipe and get both buffers,
    // while 161 and 192 carry the decode-only bit and get the decode buffer alone.
    const bool encode =
        HasPlanBit(plan, kPlanJpegDecode | kPlanJpegRecompress) && !HasPlanBit(plan, kPlanJpegDecodeOnly);
    if (decode && (b->pJPEGDecodeBuffer = allocate(T)) == nullptr) return fail("JPEG decode buffer");
    if (encode && (b->pJPEGEncodeBuffer = allocate(2 * T)) == nullptr) return fail("JPEG encode buffer");
    if (HasPlanBit(plan, kPlanIRUV)) {
        if ((b->pIRUVBufferAlloc = allocate(3 * T)) == nullptr) return fail("IR/UV buffer");
        // Three areas of T bytes each in the single block, which pIRUVBufferAlloc owns.
        for (int i = 0; i < 3; ++i) b->pIRUVBuffer[i] = b->pIRUVBufferAlloc + static_cast<uint64_t>(i) * T;
    }
    if (status != nullptr) *status = 0;
    return 1;
}

void DumpImageProcessVariables(uint32_t level, uint32_t count,
                               const CImageProcess_InitializeParameter* stages) {
    // Stages whose parameter block is read as CImageProcess_Parameter_Pixel. The cast below is
    // unchecked, so an id belongs here only if its block has that type; for other stages just the
    // name is logged.
    static const uint32_t kPixelBlockStages[] = {4, 12, 15, 18, 26, kStageNoProcessing};
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = CImageProcess_StageName(stages[i].dwStageId);
        DbgPrintf(level, "ImageProcess Stage %d : %s", static_cast<int>(i), name != nullptr ? name : "?");
        const bool pixelBlock = std::find(std::begin(kPixelBlockStages), std::end(kPixelBlockStages),
                                          stages[i].dwStageId) != std::end(kPixelBlockStages);
        if (pixelBlock && stages[i].pParameter != nullptr) {
            DbgPrintf(level, " -> Pixel : %d",
                      static_cast<int>(
                          static_cast<const CImageProcess_Parameter_Pixel*>(stages[i].pParameter)->Pixel));
        }
    }
}
