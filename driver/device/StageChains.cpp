/*
 * Builds the lists of image-process stages, each with a parameter record, that turn what the
 * device delivers (NewScanParameter) into what the caller asked for (APScanParameter). A builder
 * binds a Job to both parameter sets, starts a Chain, which empties the list, and appends stages
 * in processing order, with cutting and scaling before pixel conversion. The records live in one
 * block of the scanner, pStageParameters, so building a chain again overwrites them. Parameters,
 * cuts and line counts must be derived before a builder runs.
 */
#include "device/StageChains.h"

#include <cstring>
#include <new>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "os/hvos.h"
#include "stages/StageParameters.h"

namespace {

constexpr uint32_t kUnknownLines = 0xFFFFFFFF;
constexpr double kGrayR = 0.212671, kGrayG = 0.71516, kGrayB = 0.072169;

// Every stage use has a record of its own in the model's stage parameter block.
enum Use : size_t {
    kPageCut,
    kPageScale,
    kPageTolva,
    kPageToGray16,
    kPageToT5YCC,
    kPageToGray8,
    kPageLineart,
    kPageHalftone,
    kPageErrorDiffusion,
    kPageWidth,
    kIrUvScale,
    kBgScale,
    kBgToC48,
    kBgToGray16,
    kBgToT5YCC,
    kBgToGray8,
    kBgLineart,
    kBgHalftone,
    kBgUnpack,
    kUseCount
};

// Indexed by Use, so both lists need the same order. A size left out would still compile, as the
// array is zero-filled at its end, and the offsets would then be wrong.
constexpr size_t kUseSize[kUseCount] = {
    sizeof(CImageProcess_Parameter_CutImage),    sizeof(CImageProcess_Parameter_Scale),
    sizeof(CImageProcess_Parameter_T5YCCToC24),  sizeof(CImageProcess_Parameter_ColorToGray),
    sizeof(CImageProcess_Parameter_C24ToT5YCC),  sizeof(CImageProcess_Parameter_ColorToGray),
    sizeof(CImageProcess_Parameter_G8ToLineart), sizeof(CImageProcess_Parameter_G8ToHalftone),
    sizeof(CImageProcess_Parameter_Pixel),       sizeof(CImageProcess_Parameter_ModifyWidth),
    sizeof(CImageProcess_Parameter_Scale),       sizeof(CImageProcess_Parameter_Scale),
    sizeof(CImageProcess_Parameter_Pixel),       sizeof(CImageProcess_Parameter_ColorToGray),
    sizeof(CImageProcess_Parameter_C24ToT5YCC),  sizeof(CImageProcess_Parameter_ColorToGray),
    sizeof(CImageProcess_Parameter_G8ToLineart), sizeof(CImageProcess_Parameter_G8ToHalftone),
    sizeof(CImageProcess_Parameter_Pixel),
};

// Each size is rounded up to 8, so a 12-byte record takes 16 and the doubles in the next one stay
// aligned relative to the block. Passing kUseCount gives the total.
constexpr size_t UseOffset(size_t use) {
    size_t offset = 0;
    for (size_t i = 0; i < use; ++i) offset += (kUseSize[i] + 7) / 8 * 8;
    return offset;
}
static_assert(UseOffset(kUseCount) <= kStageParameterSize, "stage records exceed the parameter block");

class Chain {
  public:
    Chain(CScanner* s, uint32_t* count, CImageProcess_InitializeParameter* entries)
        : s_(s), count_(count), entries_(entries) {
        *count_ = 0;
    }
    template <class T>
    T* Append(uint32_t id, Use use) {
        // The record is built in place, and T{} clears the fields that a builder leaves unset. T
        // has to be the type that kUseSize lists for this use, as nothing checks it here.
        T* record = new (s_->pStageParameters + UseOffset(use)) T{};
        // A full list drops the entry, yet the record is still returned, so builders can fill it
        // without a test.
        if (*count_ < kChainEntries) entries_[(*count_)++] = {id, record};
        return record;
    }

  private:
    CScanner* s_;
    uint32_t* count_;
    CImageProcess_InitializeParameter* entries_;
};

struct Job {
    CScanner* s;
    CScannerManagerScannerItem* item;
    const SCANPARAMETER_VER200& dev;
    const SCANPARAMETER_VER200& ap;
};

void AppendGray(Chain& chain, uint32_t id, Use use, const SCANPARAMETER_VER200& ap) {
    auto* r = chain.Append<CImageProcess_Parameter_ColorToGray>(id, use);
    r->Pixel = ap.PixelNum;
    r->CofficientR = kGrayR;
    r->CofficientG = kGrayG;
    r->CofficientB = kGrayB;
    r->ColorFilter = ap.ColorFilter;
}

void SetYcc(const CScannerManagerScannerItem* item, double* r, double* g, double* b) {
    *r = item->dGrayWeight[0];
    *g = item->dGrayWeight[1];
    *b = item->dGrayWeight[2];
}

void AppendT5Ycc(Chain& chain, Use use, const Job& job) {
    auto* r = chain.Append<CImageProcess_Parameter_C24ToT5YCC>(kStageC24ToT5YCC, use);
    r->Pixel = job.ap.PixelNum;
    SetYcc(job.item, &r->fYCCRPart, &r->fYCCGPart, &r->fYCCBPart);
}

// Halftone patterns: inquiry 0x42-0x43 is the offset of the pattern count, the patterns follow.
uint32_t PatternOffset(const CScanner* s) {
    return ReadBE16(s->byInquiry + 0x42);
}

uint32_t PatternCount(CScanner* s) {
    if (s->GetFeature(kFeatureHostHalftone)) return 5;
    const uint32_t offset = PatternOffset(s);
    return offset < kInquirySize ? s->byInquiry[offset] : 0;
}

// With the host feature, dither 3 selects table 2. Otherwise dither 3 reads the third byte after
// the count, which sits at the offset itself; a value over 15 or a position outside the block
// selects table 0.
uint8_t HalftoneTable(CScanner* s, uint8_t dither) {
    if (s->GetFeature(kFeatureHostHalftone)) return static_cast<uint8_t>(dither - 1);
    const uint32_t at = PatternOffset(s) + dither;
    const uint8_t pattern = at < kInquirySize ? s->byInquiry[at] : 0;
    return pattern > 15 ? 0 : pattern;
}

void AppendHalftone(Chain& chain, Use use, const Job& job) {
    auto* r = chain.Append<CImageProcess_Parameter_G8ToHalftone>(kStageG8ToHalftone, use);
    r->Pixel = job.ap.PixelNum;
    r->blCustomHalftoneTable = 0;
    r->bTableIndex = HalftoneTable(job.s, job.ap.DitherIndex);
}

void AppendLineart(Chain& chain, Use use, const Job& job) {
    auto* r = chain.Append<CImageProcess_Parameter_G8ToLineart>(kStageG8ToLineart, use);
    r->Pixel = job.ap.PixelNum;
    r->bThreshold = 128;
}

// Gray to lineart or halftone, unless the caller wants gray.
void AppendFromGray(Chain& chain, Use lineart, Use halftone, const Job& job, uint32_t a) {
    if (a == 2 || job.ap.BitsPerPixel == 8) return;
    if (a == 0 && job.ap.BitsPerPixel == 1) {
        AppendLineart(chain, lineart, job);
    } else if (a == 1 && job.ap.BitsPerPixel == 1 && job.ap.DitherIndex <= PatternCount(job.s)) {
        AppendHalftone(chain, halftone, job);
    }
}

uint64_t LineBytes(uint32_t bits, uint32_t pixels) {
    return static_cast<uint64_t>(bits) * pixels / 8;
}

// 2550 pixels at 1 bit make 318 bytes, since the division truncates; a caller with 320 bytes per
// line gets a stage from 318 to 320.
void AppendWidth(Chain& chain, const SCANPARAMETER_VER200& ap) {
    const uint64_t w = LineBytes(ap.BitsPerPixel, ap.PixelNum);
    if (ap.BytesPerLine == w) return;
    auto* r = chain.Append<CImageProcess_Parameter_ModifyWidth>(kStageModifyWidth, kPageWidth);
    r->dwSrcBytesPerLine = static_cast<uint32_t>(w);
    r->dwDstBytesPerLine = ap.BytesPerLine;
    r->bPaddingValue = 0;
}

// Modes 0, 1 and 5 are lineart, halftone and error diffusion, and 3 shares the image type of 0.
// Interpolating one-bit dots would give levels in between, so these use nearest scaling.
bool NearestModes(uint32_t mode) {
    return mode == 0 || mode == 1 || mode == 3 || mode == 5;
}

CImageProcess_Parameter_Scale* AppendPageScale(Chain& chain, Use use, const Job& job, uint32_t mode,
                                               uint32_t srcWidth, bool unknownLength) {
    const uint32_t id =
        NearestModes(mode) || !job.s->blQualityMode ? kStageNearestScale : kStageBiLinearScale;
    auto* r = chain.Append<CImageProcess_Parameter_Scale>(id, use);
    r->dwSrcWidth = srcWidth;
    r->dwDestWidth = job.ap.PixelNum;
    // The device's depth, because the scale runs before any pixel conversion.
    r->dwBitsPerPixel = job.dev.BitsPerPixel;
    // Without a line count the vertical scale is a ratio of caller to device YRes, such as
    // 200/300, which holds for whatever number of lines arrives.
    if (unknownLength || job.s->dwLineCount == kUnknownLines) {
        r->blYRateFraction = 1;
        r->dwYRateFraction[0] = job.ap.YRes;
        r->dwYRateFraction[1] = job.dev.YRes;
    } else {
        // Padding lines were added to reach the line multiple and aren't part of the page: 3304
        // lines with 4 of padding scale from 3300.
        r->dwSrcLength = job.s->dwLineCount - job.s->dwLinePadding;
        r->dwDestLength = job.ap.LineNum;
    }
    return r;
}

// Normalised modes of the background chain: device JPEG and JBIG as their pixel kinds.
uint32_t BackgroundMode(uint32_t mode) {
    switch (mode) {
        case 0x6000002:
            return 2;
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
            return 4;
        case 0x7000000:
        case 0x7000001:
        case 0x7000003:
        case 0x7000005:
            return mode & 0xFF;
        default:
            return mode;
    }
}

void AppendBackgroundScale(Chain& chain, const Job& job) {
    // The cast relies on Ver200 lying at the start of SCANPARAMETER_UNION; MakeJob binds dev to
    // that member. f is a divisor below and must not be 0.
    const uint32_t f =
        CScanner::GetPixelBoundaryFWSide(job.item, reinterpret_cast<const SCANPARAMETER_UNION*>(&job.dev));
    uint32_t w;
    if (job.s->GetFeature(kFeatureBackgroundScanWidth)) {
        w = job.dev.PixelNum / f * f;
    } else {
        // Three big-endian bytes hold the width at 300 dpi. A width of 2600 at 200 dpi gives 1733,
        // and with f = 16 dividing and multiplying back rounds it down to 1728.
        const uint32_t adfWidth = static_cast<uint32_t>(job.s->byInquiry[0x18]) << 16 |
                                  job.s->byInquiry[0x19] << 8 | job.s->byInquiry[0x1A];
        w = static_cast<uint32_t>(static_cast<uint64_t>(adfWidth) * job.dev.XRes / 300 / f * f);
    }
    if (w == job.ap.PixelNum) return;
    auto* r = chain.Append<CImageProcess_Parameter_Scale>(kStageNearestScale, kBgScale);
    r->dwSrcWidth = w;
    r->dwSrcLength = r->dwDestLength = job.dev.byBackgroundLines;
    r->dwDestWidth = job.ap.PixelNum;
    r->dwBitsPerPixel = job.dev.BitsPerPixel;
    r->blYRateFraction = 0;
}

Job MakeJob(CScanner* s, CScannerManagerScannerItem* item) {
    return Job{s, item, s->NewScanParameter.Ver200, s->APScanParameter.Ver200};
}

}  // namespace

void CScanner::InitializeImageVariables(void* untypedItem) {
    const Job job = MakeJob(this, static_cast<CScannerManagerScannerItem*>(untypedItem));
    Chain chain(this, &dwImageProcessCount, ImageProcessVariables);
    const SCANPARAMETER_VER200& dev = job.dev;
    const SCANPARAMETER_VER200& ap = job.ap;
    // With the device JPEG feature the top byte is dropped, so 0x4000004 is handled as colour mode
    // 4. 0x1000004 becomes 4 as well, so the YCC 4:2:2 branch below is reached only without that
    // feature.
    const uint32_t D = GetFeature(kFeatureDeviceJpeg) ? dev.ScanMode & 0xFFFFFF : dev.ScanMode;
    const uint8_t Db = dev.BitsPerPixel;

    uint32_t pixels = dev.PixelNum;
    if (dwLeftCut != 0 || dwRightCut != 0 || dwTopCut != 0) {
        auto* r = chain.Append<CImageProcess_Parameter_CutImage>(kStageCutImage, kPageCut);
        r->blColor = D == 4 ? 1 : 0;
        r->blDelayCutTop = 0;
        // One-bit lines are cut in whole bytes, 8 pixels to a unit: a cut of 16 pixels is passed
        // as 2.
        const uint32_t unit = Db == 1 ? 8 : 1;
        r->Pixel = dev.PixelNum / unit;
        r->dwCutLeft = dwLeftCut / unit;
        r->dwCutRight = dwRightCut / unit;
        r->dwCutTop = dwTopCut;
        // The sum is taken in 64 bits so that it can't wrap, and cuts as wide as the line leave 0
        // pixels.
        const uint64_t cut = static_cast<uint64_t>(dwLeftCut) + dwRightCut;
        pixels = cut < dev.PixelNum ? static_cast<uint32_t>(dev.PixelNum - cut) : 0;
    }
    if (blSoftwareResize) AppendPageScale(chain, kPageScale, job, D, pixels, false);

    if (ap.ScanMode != D && ap.BitsPerPixel != Db) {
        bool colour = D == 4 && Db == 24;
        if (D == 0x1000004 && Db == 16) {
            auto* r = chain.Append<CImageProcess_Parameter_T5YCCToC24>(kStageTolvaYCC422ToC24, kPageTolva);
            r->Pixel = ap.PixelNum;
            SetYcc(job.item, &r->fYCCRPart, &r->fYCCGPart, &r->fYCCBPart);
            r->blApplyGamma = 0;
            colour = true;
        }
        bool gray = D == 2 && Db == 8;
        if (colour) {
            if (ap.ScanMode == 4 || ap.BitsPerPixel == 24) {
                // the caller takes colour
            } else if (ap.ScanMode == 2 && ap.BitsPerPixel == 16) {
                AppendGray(chain, kStageC24ToG16, kPageToGray16, ap);
            } else if (ap.Compression == 0x0102 && ap.BitsPerPixel == 12) {
                AppendT5Ycc(chain, kPageToT5YCC, job);
            } else {
                AppendGray(chain, kStageC24ToG8, kPageToGray8, ap);
                // Lets a one-bit request go on from here: 24-bit colour becomes 8-bit gray first
                // and then lineart or halftone.
                gray = true;
            }
        }
        if (gray) AppendFromGray(chain, kPageLineart, kPageHalftone, job, ap.ScanMode);
    }
    // Comes last and outside the conversion, since the caller's bytes per line can differ even
    // when the pixels already match.
    AppendWidth(chain, ap);
}

void CScanner::InitializeBackgroundVariables(void* untypedItem) {
    const Job job = MakeJob(this, static_cast<CScannerManagerScannerItem*>(untypedItem));
    Chain chain(this, &dwBackgroundProcessCount, BackgroundProcessVariables);
    AppendBackgroundScale(chain, job);
    // Both modes are normalised before the comparison, so a device JPEG mode and its plain mode
    // count as equal and need no conversion.
    const uint32_t d = BackgroundMode(job.dev.ScanMode);
    const uint32_t a = BackgroundMode(job.ap.ScanMode);
    const uint8_t Db = job.dev.BitsPerPixel;
    const uint8_t Ab = job.ap.BitsPerPixel;
    if (a != d && Ab != Db) {
        bool gray = d == 2 && Db == 8;
        if (d == 4 && Db == 24) {
            if (a == 4 && Ab == 48) {
                chain.Append<CImageProcess_Parameter_Pixel>(kStageC24ToC48, kBgToC48)->Pixel =
                    job.ap.PixelNum;
            } else if (a == 2 && Ab == 16) {
                AppendGray(chain, kStageC24ToG16, kBgToGray16, job.ap);
            } else if (a == 0x1000004 && Ab == 12 && job.ap.Compression == 0) {
                AppendT5Ycc(chain, kBgToT5YCC, job);
            } else {
                AppendGray(chain, kStageC24ToG8, kBgToGray8, job.ap);
                gray = true;
            }
        }
        if (gray) AppendFromGray(chain, kBgLineart, kBgHalftone, job, a);
    }
    // The unpack stage depends on the caller's format alone, so it is added even when nothing was
    // converted.
    if (a == 4 && Ab == 24)
        chain.Append<CImageProcess_Parameter_Pixel>(kStageBackgroundColorUnpack, kBgUnpack)->Pixel =
            job.ap.PixelNum;
}

// The page chain gets scale, conversion and width stages. The IR/UV chain receives just a copy of
// the scale and stays empty when there is no resize.
void BuildIRUVImageVariables(CScanner* s, CScannerManagerScannerItem* item) {
    const Job job = MakeJob(s, item);
    Chain chain(s, &s->dwImageProcessCount, s->ImageProcessVariables);
    Chain irUv(s, &s->dwIRUVProcessCount, s->IRUVProcessVariables);
    const SCANPARAMETER_VER200& dev = job.dev;
    const SCANPARAMETER_VER200& ap = job.ap;
    const uint32_t D = dev.ScanMode;
    if (s->blSoftwareResize) {
        // With CtrlMode bit 0x4 set and bit 0x1 clear, the ratio form is used even if dwLineCount
        // is known. Descriptor byte 62 gets its lowest bit under the same test.
        const bool continuous = (dev.CtrlMode & 0x4) != 0 && (dev.CtrlMode & 0x1) == 0;
        const CImageProcess_Parameter_Scale* page =
            AppendPageScale(chain, kPageScale, job, D, dev.PixelNum, continuous);
        // The chain was emptied above and the scale appended, so the last entry is the scale. Its
        // id is reused so that planes and page are scaled by the same method.
        const uint32_t id = s->ImageProcessVariables[s->dwImageProcessCount - 1].dwStageId;
        auto* copy = irUv.Append<CImageProcess_Parameter_Scale>(id, kIrUvScale);
        *copy = *page;
        copy->dwBitsPerPixel = 8;
    }
    const uint32_t A = ap.ScanMode;
    if (A != D) {
        // MapHostModes can replace 0x8000002 by 0x8000004 and 0xA000002 by 0xA000004; this turns
        // the colour page back into the gray that was asked for.
        if ((D == 0xA000004 && A == 0xA000002) || (D == 0x8000004 && A == 0x8000002)) {
            AppendGray(chain, kStageC24ToG8, kPageToGray8, ap);
        } else if (D == 2 && A == 0) {
            AppendLineart(chain, kPageLineart, job);
        } else if (D == 2 && A == 1) {
            AppendHalftone(chain, kPageHalftone, job);
        } else if (D == 2 && A == 5) {
            chain.Append<CImageProcess_Parameter_Pixel>(kStageG8ToErrorDiffusion, kPageErrorDiffusion)
                ->Pixel = ap.PixelNum;
        }
    }
    AppendWidth(chain, ap);
}

void BuildIRUVBackgroundVariables(CScanner* s, CScannerManagerScannerItem* item) {
    const Job job = MakeJob(s, item);
    Chain chain(s, &s->dwBackgroundProcessCount, s->BackgroundProcessVariables);
    AppendBackgroundScale(chain, job);
    auto kind = [](uint32_t mode) {
        // The top byte is ignored and modes 6 and 7 count as gray, so 0x8000002, 2 and 6 are one
        // kind.
        const uint32_t low = mode & 0xFFFFFF;
        return low == 6 || low == 7 ? 2u : low;
    };
    const uint32_t d = kind(job.dev.ScanMode);
    const uint32_t a = kind(job.ap.ScanMode);
    const uint8_t Db = job.dev.BitsPerPixel;
    const uint8_t Ab = job.ap.BitsPerPixel;
    if (a == d || Ab == Db) return;
    if (d == 4 && Db == 24) {
        if (a == 2 && Ab == 8) AppendGray(chain, kStageC24ToG8, kBgToGray8, job.ap);
    } else if (d == 2 && Db == 8) {
        AppendFromGray(chain, kBgLineart, kBgHalftone, job, a);
    }
}
