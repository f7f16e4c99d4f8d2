// Analysis of one page of the multi-document crop: input checks, the gray page (brought to 300 dpi above
// 600 dpi across), the 100-dpi analysis and reduced test images, the background mark with its edge test,
// dilation and erosion, boundary following, and the documents brought back to page pixels (x by
// resolution_X / 300, y by resolution_Y / 300 after the 300-dpi step) with their angles in degrees.
#include "multicrop/MultiCropDeskew.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/ImageSize.h"
#include "core/Memory.h"
#include "core/Resize.h"
#include "core/debug.h"
#include "core/dump.h"
#include "multicrop/MCDBoundaryFollowingAlgorithm.h"
#include "multicrop/MCDMarkBackground.h"
#include "multicrop/MCDMorphology.h"
#include "multicrop/MCDOutputGroups.h"
#include "multicrop/MCDRGBToGray.h"
#include "multicrop/MCDReduceTestArea.h"
#include "multicrop/MCDScaleImage.h"

namespace {

// Takes a page through a chain of steps that ends in a list of documents with angles, or in a code
// that sends the page back whole or refuses it. Run calls the steps in order, and each builds on
// members set by earlier ones: the gray page yields the analysis image, that yields the test
// image, and the mark made from it is closed and searched for boundaries. A step returns 0 to
// continue; another value ends the chain. MultiCropDeskew then passes the lists to
// MCDOutputGroups, which works on the caller's output.
constexpr double kPi = 3.141592653589793;

// A size product that MulSize rejects gives nullptr, so callers handle it like a failed
// allocation.
unsigned char* Allocate(uint64_t a, uint64_t b, uint64_t c = 1) {
    uint64_t bytes = 0;
    if (!MulSize(a, b, &bytes) || !MulSize(bytes, c, &bytes)) return nullptr;
    return static_cast<unsigned char*>(AllocateMemory(nullptr, bytes, kAllocZeroFill));
}

// Clears the caller's pointer as well, because FreeWorkingImages runs at the end of Run and again
// in the destructor; a stale pointer would be freed twice.
void Release(unsigned char** block) {
    FreeMemory(*block);
    *block = nullptr;
}

void Log(const char* message) {
    MDBG(1, "", "", "\n[%s:%d]\n%s\n", __FILE_NAME__, __LINE__, message);
}

// A working image as the named dump (colour mode 2 gray, 4 colour), when dumps are on.
void Dump(const unsigned char* image, uint64_t w, uint64_t h, int bpp, uint16_t xres, uint16_t yres,
          const char* name) {
    if (!ImageDumpsOn(0)) return;
    MDBG_IMG(0, image, long(w), long(h), long(w) * bpp, bpp == 1 ? 2 : 4, xres, yres, name);
}

}  // namespace

MultiCropAnalysis::~MultiCropAnalysis() {
    FreeWorkingImages();
    docs_.Free();
    FreeMemory(angles_);
}

// Clearing the member keeps the destructor from freeing a list the caller now owns. A second call
// returns nullptr.
float* MultiCropAnalysis::TakeAngles() {
    float* angles = angles_;
    angles_ = nullptr;
    return angles;
}

void MultiCropAnalysis::FreeWorkingImages() {
    // gray_ may point at the caller's own page, which must not be freed here; ownGray_ is set only
    // when GrayImage allocated the buffer.
    if (ownGray_) Release(&gray_);
    gray_ = nullptr;
    ownGray_ = false;
    Release(&scale_);
    Release(&reduce_);
    Release(&mark_);
    Release(&erosion_);
}

// kMCDDocuments is 0, the same value the steps use for "go on", so the chain needs no translation
// at its end.
long MultiCropAnalysis::Run() {
    long result = Check();
    if (result == 0) result = GrayImage();
    if (result == 0) result = TestImage();
    if (result == 0) result = Mark();
    if (result == 0) result = Follow();
    if (result == 0) result = AngleList();
    // Drops partial results, so the counts read 0 and the lists are released whenever the page
    // goes back whole or the call fails.
    if (result != kMCDDocuments) {
        docs_.Free();
        found_ = produced_ = 0;
    }
    FreeWorkingImages();
    return result;
}

// Steps 3 to 6: out mode, source, mode and background.
long MultiCropAnalysis::Check() {
    NIOUTIMAGE& out = page_.pNi->OutImage;
    // An OutMode of 0 is replaced by the scan mode in the caller's NIDATA, where it stays after
    // the call. Any other value must equal the scan mode. pNi must not be null here;
    // MultiCropDeskew tests it first.
    if (out.OutMode == 0) out.OutMode = page_.pNi->InImage.ScanMode;
    if (out.OutMode != page_.pNi->InImage.ScanMode) return kMCDRefused;
    if (page_.pSrc == nullptr) {
        Log("Input variable error!");
        return kMCDRefused;
    }
    // 32-bit layouts are refused: the page is copied at 3 bytes a pixel but resized and cut at 4.
    if (page_.mode != 2 && page_.mode != 4) {
        Log("This mode not support!");
        return kMCDRefused;
    }
    if (page_.background_in > 150) {
        Log("Not black background not support!");
        return kMCDRefused;
    }
    if (page_.xsize == 0 || page_.ysize == 0) {
        Log("Input variable error!");
        return kMCDRefused;
    }
    return 0;
}

// Step 8: the gray page, at 300 dpi when scanned above 600 dpi across.
long MultiCropAnalysis::GrayImage() {
    const bool colour = page_.mode == 4;
    Dump(page_.pSrc, page_.xsize, page_.ysize, colour ? 3 : 1, page_.resolution_X, page_.resolution_Y,
         "MCD_in_raw_image.tif");
    // Only the horizontal resolution decides, and 600 itself is not scaled. At 1200 x 600 dpi the
    // ratios are 4.0 and 2.0, and a width of 9901 becomes ceil(2475.25) = 2476, so a partial last
    // column is kept.
    scaled300_ = page_.resolution_X > 600;
    grayWidth_ = page_.xsize;
    grayHeight_ = page_.ysize;
    if (scaled300_) {
        ratio_x_ = page_.resolution_X / 300.0;
        ratio_y_ = page_.resolution_Y / 300.0;
        grayWidth_ = static_cast<uint64_t>(static_cast<int>(std::ceil(page_.xsize / ratio_x_)));
        grayHeight_ = static_cast<uint64_t>(static_cast<int>(std::ceil(page_.ysize / ratio_y_)));
    }
    if (!colour && !scaled300_) {
        // No copy is made: the later steps read the caller's page directly, so it must stay valid
        // until Run returns.
        gray_ = const_cast<unsigned char*>(page_.pSrc);
        DumpGray();
        return 0;
    }
    gray_ = Allocate(grayWidth_, grayHeight_);
    // Set before the null test, so every later return leaves the buffer to FreeWorkingImages.
    ownGray_ = true;
    if (gray_ == nullptr) {
        Log("Memory allocate fail (gray_image) !");
        return kMCDOutOfMemory;
    }
    if (!colour) {
        if (MCDScaleImage_300dpi(page_.pSrc, page_.xsize, page_.ysize, page_.resolution_X, page_.resolution_Y,
                                 &gray_, ratio_x_, ratio_y_, grayWidth_, grayHeight_, &memory_) != 0)
            return kMCDOutOfMemory;
        DumpGray();
        return 0;
    }
    const unsigned char* rgb = page_.pSrc;
    unsigned char* colour300 = nullptr;
    if (scaled300_) {
        // The colour page is resized first and turned to gray afterwards. This buffer is local and
        // unknown to FreeWorkingImages, so each way out after its allocation has to free it.
        colour300 = Allocate(grayWidth_, grayHeight_, 3);
        if (colour300 == nullptr) {
            Log("Memory allocate fail (color_image_300dpi) !");
            return kMCDOutOfMemory;
        }
        const long resized = ResizeImage(page_.pSrc, long(page_.xsize), long(page_.ysize),
                                         long(3 * page_.xsize), page_.pNi->InImage.ScanMode, &colour300,
                                         long(grayWidth_), long(grayHeight_), long(3 * grayWidth_), 4, 24, 3);
        if (resized != 0) {
            FreeMemory(colour300);
            return resized;
        }
        rgb = colour300;
    }
    MCDRGBToGray(rgb, grayWidth_, grayHeight_, gray_, page_.pNi);
    if (colour300 != nullptr)
        Dump(colour300, grayWidth_, grayHeight_, 3, 300, 300, "MCD_color_image_300dpi.tif");
    FreeMemory(colour300);
    DumpGray();
    return 0;
}

void MultiCropAnalysis::DumpGray() const {
    if (scaled300_)
        Dump(gray_, grayWidth_, grayHeight_, 1, 300, 300, "MCD_gray_image_300dpi.tif");
    else
        Dump(gray_, grayWidth_, grayHeight_, 1, page_.resolution_X, page_.resolution_Y, "MCD_gray_image.tif");
}

// Steps 9 and 10: the analysis image and the reduced test image.
long MultiCropAnalysis::TestImage() {
    const uint16_t resX = scaled300_ ? 300 : page_.resolution_X, resY = scaled300_ ? 300 : page_.resolution_Y;
    if (MCDScaleImage(gray_, grayWidth_, grayHeight_, resX, resY, &scale_, &scaleWidth_, &scaleHeight_,
                      &scaleRatioX_, &scaleRatioY_, &memory_) != 0)
        return kMCDOutOfMemory;
    const MultiCropPage& p = page_;
    // The reduction is skipped only when all four margins are exactly zero; the pixel margins that
    // Follow passes on then keep their initial 0.
    if (p.up_reduce_mm == 0.0 && p.down_reduce_mm == 0.0 && p.left_reduce_mm == 0.0 &&
        p.right_reduce_mm == 0.0) {
        // The two extra columns and rows are room for later use, not a frame around this copy,
        // which is packed from the first byte. Mark reuses the buffer at (reduceWidth_ + 2) x
        // (reduceHeight_ + 2): an 850 x 1100 test image needs 852 x 1102 bytes, and a tighter
        // buffer would be overrun.
        reduce_ = Allocate(uint64_t(scaleWidth_) + 2, uint64_t(scaleHeight_) + 2);
        if (reduce_ == nullptr) {
            Log("Memory allocate fail (Reduce_image) !");
            return kMCDOutOfMemory;
        }
        std::memcpy(reduce_, scale_, uint64_t(scaleWidth_) * uint64_t(scaleHeight_));
        reduceWidth_ = uint64_t(scaleWidth_);
        reduceHeight_ = uint64_t(scaleHeight_);
        return 0;
    }
    const int reduceRes = scaled300_ ? 600 : 0;
    const long reduced = MCDReduceTestArea(
        scale_, uint64_t(scaleWidth_), uint64_t(scaleHeight_), &reduce_, &reduceWidth_, &reduceHeight_,
        p.up_reduce_mm / scaleRatioY_, p.down_reduce_mm / scaleRatioY_, p.left_reduce_mm / scaleRatioX_,
        p.right_reduce_mm / scaleRatioX_, scaleRatioX_, scaleRatioY_,
        reduceRes != 0 ? reduceRes : p.resolution_X, reduceRes != 0 ? reduceRes : p.resolution_Y, &leftPx_,
        &upPx_, &rightPx_, &downPx_, &memory_);
    if (reduced == kMCDNoMemory) return kMCDOutOfMemory;
    if (reduced != 0) {
        // Margins that leave no test area: the page goes back whole.
        message_ = "Return original image(margins leave no test area)! ";
        return kMCDSourceOnly;
    }
    return 0;
}

// Steps 11 to 13: the mark, its edge test, dilation and erosion.
long MultiCropAnalysis::Mark() {
    // The mark has a one-pixel frame, so test pixel (x, y) lies at (x + 1, y + 1) and the loops
    // below run from 1.
    const uint64_t w = reduceWidth_ + 2, h = reduceHeight_ + 2;
    mark_ = Allocate(w, h);
    if (mark_ == nullptr) {
        Log("Memory allocate fail (Mark_background_image) ! ");
        return kMCDOutOfMemory;
    }
    const int detectOnly = page_.option == 20 && (page_.IsAutoCrop & 0x80) != 0 ? 1 : 0;
    if (MCDMarkBackground(reduce_, reduceWidth_, reduceHeight_, mark_, page_.nDebugLevel, detectOnly,
                          &backgroundLevel_, page_.pNi, &upper_, &lower_) != 0) {
        message_ = "Return original image(may be not black background)!";
        return kMCDSourceOnly;
    }
    // Sums of the left, right, top and bottom edge lines just inside the frame, in that order.
    uint64_t sums[4] = {0, 0, 0, 0};
    for (uint64_t y = 1; y <= reduceHeight_; ++y) {
        sums[0] += mark_[y * w + 1];
        sums[1] += mark_[y * w + reduceWidth_];
    }
    for (uint64_t x = 1; x <= reduceWidth_; ++x) {
        sums[2] += mark_[w + x];
        sums[3] += mark_[reduceHeight_ * w + x];
    }
    const uint64_t means[4] = {sums[0] / reduceHeight_, sums[1] / reduceHeight_, sums[2] / reduceWidth_,
                               sums[3] / reduceWidth_};
    MDBG(2, "", "", "\n[%s:%d] \nsum1: %d\nsum2: %d\nsum3: %d\nsum4: %d\n", __FILE_NAME__, __LINE__,
         int(means[0]), int(means[1]), int(means[2]), int(means[3]));
    // All four edges must reach the limit, so a document touching three of them is still searched
    // for. The means are truncated: if marked pixels hold 255, an edge of 1000 pixels with 15 at 0
    // gives 251 and passes, with 16 it gives 250 and fails.
    if (means[0] >= 251 && means[1] >= 251 && means[2] >= 251 && means[3] >= 251) {
        message_ = "Return original image(document may be filled all image)! ";
        return kMCDSourceOnly;
    }
    // The test image has served its purpose once the mark exists, so its buffer takes the
    // dilation.
    std::memset(reduce_, 0, w * h);
    MCDDilation(mark_, w, h, reduce_);
    erosion_ = Allocate(w, h);
    if (erosion_ == nullptr) {
        Log("Memory allocate fail (Erosion_image) ! ");
        return kMCDOutOfMemory;
    }
    // Erosion after dilation is a morphological closing, which fills small gaps without leaving
    // the shapes enlarged. It needs its own output buffer because it reads the dilation.
    MCDErosion(reduce_, w, h, erosion_);
    // Cleared again because Follow passes this buffer on as the label image, and the dilation must
    // not show up as labels.
    std::memset(reduce_, 0, w * h);
    return 0;
}

// Steps 14 to 17: boundary following and the documents in page pixels.
long MultiCropAnalysis::Follow() {
    MCDBoundaryInput in;
    in.eroded = erosion_;
    in.label_width = reduceWidth_ + 2;
    in.label_height = reduceHeight_ + 2;
    in.ScaleRatio_X = scaleRatioX_;
    in.ScaleRatio_Y = scaleRatioY_;
    in.left_reduce_px = leftPx_;
    in.up_reduce_px = upPx_;
    in.right_reduce_px = rightPx_;
    in.down_reduce_px = downPx_;
    in.between_two_doc_dist_mm = page_.between_two_doc_dist_mm;
    in.label_image = reduce_;
    in.option = page_.option;
    in.resolution_X = scaled300_ ? 300 : page_.resolution_X;
    in.resolution_Y = scaled300_ ? 300 : page_.resolution_Y;
    in.gray_image = gray_;
    in.xsize = grayWidth_;
    in.ysize = grayHeight_;
    in.memory_size = &memory_;
    in.max_memory_size = &maxMemory_;
    in.nDebugLevel = page_.nDebugLevel;
    in.background_in = page_.background_in;
    const int autoCrop = page_.IsAutoCrop;
    // Bit 0x20 wins over 0x80: 0x21 and 0xA0 give 1, 0x80 gives 0, and a value with neither bit,
    // such as 1, gives 1.
    in.IsSingleDoc = (autoCrop & 0x20) != 0 ? 1 : ((autoCrop & 0x80) != 0 ? 0 : 1);
    in.scale_image = scale_;
    in.scale_Width = uint64_t(scaleWidth_);
    in.scale_Height = uint64_t(scaleHeight_);
    in.AdjCrop_Top = page_.AdjCrop_Top;
    in.AdjCrop_Bottom = page_.AdjCrop_Bottom;
    in.AdjCrop_Left = page_.AdjCrop_Left;
    in.AdjCrop_Right = page_.AdjCrop_Right;
    in.IsDetectOnly = page_.option == 20 && (autoCrop & 0x80) != 0 ? 1 : 0;
    in.background_level = backgroundLevel_;
    in.IsIDCard = page_.IsIDCard;
    in.pNi = page_.pNi;
    in.mean_background_upper = upper_;
    in.mean_background_lower = lower_;
    in.IsScaled300dpi = scaled300_ ? 1 : 0;
    const int result = MCDBoundaryFollowingAlgorithm(in, &docs_, &found_);
    if (result == kMCDBoundaryNoMemory) return kMCDOutOfMemory;
    const bool at100 = page_.resolution_X >= 100;
    Dump(reduce_, in.label_width, in.label_height, 1, at100 ? 100 : page_.resolution_X,
         at100 ? 100 : page_.resolution_Y, "MCD_label_image.tif");
    if (result != kMCDBoundaryFound) {
        message_ = "Didn't find out any document !";
        return kMCDSourceOnly;
    }
    // Without the 300-dpi step the gray page already has the page's pixel grid and nothing needs
    // converting. Otherwise the lists and the owners take the same ratios, to stay in step. At 700
    // dpi the ratio is 2.333, so an x of 100 becomes 233, the fraction being cut off.
    if (scaled300_) {
        if (docs_.owners != nullptr) docs_.owners->ScaleToPage(ratio_x_, ratio_y_);
        for (int i = 0; i < found_; ++i) {
            for (int* v : {&docs_.str_x[i], &docs_.end_x[i], &docs_.min_x[i], &docs_.max_x[i]})
                *v = static_cast<int>(*v * ratio_x_);
            for (int* v : {&docs_.str_y[i], &docs_.end_y[i], &docs_.min_y[i], &docs_.max_y[i]})
                *v = static_cast<int>(*v * ratio_y_);
            for (int c = 0; c < 4; ++c) {
                // Each document has four consecutive corners, so document 2 uses entries 8 to 11.
                docs_.point_x[4 * i + c] = std::trunc(docs_.point_x[4 * i + c] * ratio_x_);
                docs_.point_y[4 * i + c] = std::trunc(docs_.point_y[4 * i + c] * ratio_y_);
            }
        }
    }
    MDBG(2, "", "", "\n[%s:%d] \nBoundary_return_value: %d\nBoundary_parameter: OutNumber =  %d\n",
         __FILE_NAME__, __LINE__, result, found_);
    return 0;
}

// Steps 18 and 19: the angles in degrees; one document produced for AutoCrop 1 and 0x21.
long MultiCropAnalysis::AngleList() {
    // Sized for all documents found, even when only one is to be produced.
    angles_ = static_cast<float*>(AllocateMemory(nullptr, sizeof(float) * uint64_t(found_), kAllocZeroFill));
    if (angles_ == nullptr) return kMCDOutOfMemory;
    for (int i = 0; i < found_; ++i) angles_[i] = static_cast<float>(docs_.theta[i] * 180.0 / kPi);
    // These are exact comparisons, not bit tests: 0x20 alone sets IsSingleDoc in Follow, yet here
    // it leaves the count at found_.
    produced_ = page_.IsAutoCrop == 1 || page_.IsAutoCrop == 0x21 ? 1 : found_;
    return kMCDDocuments;
}

namespace {

uint64_t Now() {
    uint64_t t = 0;
    MGetTickCount(&t);
    return t;
}

// Runs before pNi is tested, so nothing here may read through that pointer.
void LogInput(const MultiCropPage& p, const MCDFill& f) {
    MDBG(1, "", "", "\n=>In %s <MultiCropDeskew>\n[%s:%d]  \n", "MultiCropDeskew", __FILE_NAME__, __LINE__);
    MDBG(1, "", "", "\nnDebugLevel= %d\n", p.nDebugLevel);
    MDBG(1, "", "",
         "\n[%s:%d] \n%s\nxsize: %d\nysize: %d\nmode: %d\nresolution_X: %d\nresolution_Y: %d\noption: "
         "%d\nback_R: %d\nback_G: %d\nback_B: %d\nback_gray_out: %d\nIsAutoCrop: %d\nbackground_in: "
         "%d\nup_reduce_mm: %f\ndown_reduce_mm: %f\nleft_reduce_mm: %f\nright_reduce_mm: "
         "%f\nbetween_two_doc_dist_mm: %f\n AdjCrop_Top=%d \n AdjCrop_Bottom=%d \n AdjCrop_Left=%d \n "
         "AdjCrop_Right=%d \n%s\n",
         __FILE_NAME__, __LINE__, "<Iuput variable (start)>", int(p.xsize), int(p.ysize), p.mode,
         p.resolution_X, p.resolution_Y, p.option, f.R, f.G, f.B, f.gray, p.IsAutoCrop, p.background_in,
         p.up_reduce_mm, p.down_reduce_mm, p.left_reduce_mm, p.right_reduce_mm, p.between_two_doc_dist_mm,
         p.AdjCrop_Top, p.AdjCrop_Bottom, p.AdjCrop_Left, p.AdjCrop_Right, "<Iuput variable (end)>");
    MDBG(1, "", "", "\n IsIDCard= %d\n", p.IsIDCard);
}

// Hands the result back unchanged, so a caller can log and return in one statement.
int Exit(const char* message, uint64_t start, int result) {
    Log(message);
    MDBG(1, "", "", "\n<=Out %s <MultiCropDeskew>\n[%s:%d]  \n", "MultiCropDeskew", __FILE_NAME__, __LINE__);
    MDBG(kLevelTiming, "", "", "\n[%s:%d] Time=%ld ms\n", __FILE_NAME__, __LINE__, long(Now() - start));
    return result;
}

}  // namespace

int MultiCropDeskew(const MultiCropPage& page, const MCDFill& fill, MultiCropOutput* out) {
    const uint64_t start = Now();
    LogInput(page, fill);
    if (page.pNi == nullptr) return int(kMCDRefused);
    // Must outlive the output groups, which are given its document lists; the destructor frees
    // those lists.
    MultiCropAnalysis analysis(page);
    const long found = analysis.Run();
    // `out` has not been touched yet, so it needs no clean-up on this path.
    if (found != kMCDDocuments && found != kMCDSourceOnly) {
        // Refusals, memory and resize failures: silent where the analysis logged its own line.
        return int(found);
    }
    if (found == kMCDSourceOnly) {
        // Run has already released the lists, hence the document count of 0. No angles are handed
        // over on this path.
        MCDOutputGroups groups(page, fill, analysis.Documents(), 0, out);
        const long result = groups.SourceOnly(0);
        if (result != 0) out->Free();
        return Exit(result == 0 ? analysis.Message() : groups.Message(), start, int(result));
    }
    // The angle count is that of the documents found, not produced: with IsAutoCrop 1 and three
    // found, it is 3 although Count() is 1. Ownership of the list passes to `out` before the
    // output is made.
    out->angleCount = analysis.Found();
    out->pAngle = analysis.TakeAngles();
    MCDOutputGroups groups(page, fill, analysis.Documents(), analysis.Count(), out);
    const long result = groups.Dispatch();
    // Result 1 keeps the output, because the page went out whole; its message is chosen here
    // instead of taken from the groups.
    if (result == kMCDOutOfMemory) out->Free();
    return Exit(result == 1 ? "Return original image(option value error)! " : groups.Message(), start,
                int(result));
}
