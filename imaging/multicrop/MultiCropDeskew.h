// The multi-document crop's analysis of one page: from the scanned page to its list of documents in page
// pixels with their angles, or the reason the page is to be given back whole.
#pragma once

#include <cstdint>

#include "Lumetra.h"
#include "multicrop/MCDDocumentLists.h"
#include "multicrop/MultiCropOutput.h"

// The page and the settings of one call.
struct MultiCropPage {
    const unsigned char* pSrc = nullptr;  // rows of xsize pixels, 1 (mode 2) or 3 (mode 4) bytes a pixel
    uint64_t xsize = 0;
    uint64_t ysize = 0;
    int mode = 0;
    uint16_t resolution_X = 0;
    uint16_t resolution_Y = 0;
    double up_reduce_mm = 2.0;
    double down_reduce_mm = 2.0;
    double left_reduce_mm = 2.0;
    double right_reduce_mm = 2.0;
    double between_two_doc_dist_mm = 12.7;
    int option = 0;
    int IsAutoCrop = 0;
    uint8_t background_in = 0;
    int nDebugLevel = 0;
    int AdjCrop_Top = 0;
    int AdjCrop_Bottom = 0;
    int AdjCrop_Left = 0;
    int AdjCrop_Right = 0;
    NIDATA* pNi = nullptr;
    int IsIDCard = 0;
};

// Results of MultiCropAnalysis::Run besides a resize failure's own code.
constexpr long kMCDDocuments = 0;   // documents in page pixels
constexpr long kMCDSourceOnly = 1;  // give the page back as the only document (Message() says why)
constexpr long kMCDOutOfMemory = 2;
constexpr long kMCDRefused = 3;

class MultiCropAnalysis {
  public:
    explicit MultiCropAnalysis(const MultiCropPage& page) : page_(page) {}
    ~MultiCropAnalysis();
    MultiCropAnalysis(const MultiCropAnalysis&) = delete;
    MultiCropAnalysis& operator=(const MultiCropAnalysis&) = delete;

    // Runs the input checks, the working images, the background mark, the morphology and boundary following.
    long Run();

    // With kMCDDocuments: the documents produced (1 when IsAutoCrop is 1 or 0x21), their lists in page
    // pixels, and the angles (degrees) of all documents found.
    int Count() const { return produced_; }
    int Found() const { return found_; }
    const MCDDocumentLists& Documents() const { return docs_; }
    const float* Angles() const { return angles_; }
    // Hands the angle list (AllocateMemory) to the caller.
    float* TakeAngles();
    const char* Message() const { return message_; }

  private:
    long Check();
    long GrayImage();
    void DumpGray() const;
    long TestImage();
    long Mark();
    long Follow();
    long AngleList();
    void FreeWorkingImages();

    MultiCropPage page_;
    bool scaled300_ = false;
    double ratio_x_ = 1.0, ratio_y_ = 1.0;
    uint64_t grayWidth_ = 0, grayHeight_ = 0;
    unsigned char* gray_ = nullptr;  // the page itself for a gray page below 601 dpi
    bool ownGray_ = false;
    unsigned char* scale_ = nullptr;
    int64_t scaleWidth_ = 0, scaleHeight_ = 0;
    double scaleRatioX_ = 1.0, scaleRatioY_ = 1.0;
    unsigned char* reduce_ = nullptr;  // then the dilation, then the labels
    uint64_t reduceWidth_ = 0, reduceHeight_ = 0;
    double leftPx_ = 0, upPx_ = 0, rightPx_ = 0, downPx_ = 0;
    unsigned char* mark_ = nullptr;
    unsigned char* erosion_ = nullptr;
    int backgroundLevel_ = 0, upper_ = 0, lower_ = 0;
    int64_t memory_ = 0, maxMemory_ = 0;
    MCDDocumentLists docs_;
    int found_ = 0;
    int produced_ = 0;
    float* angles_ = nullptr;
    const char* message_ = "";
};

// Fill of the background around and outside the documents (colour bytes in stored order, gray).
struct MCDFill {
    uint8_t R = 0, G = 0, B = 0, gray = 0;
};

// The multi-document crop of one page into `out`, which must be empty: the documents found made by
// page.option (0 to 20), or the page as the only document when none can be told apart from the
// background. 0 done, 1 an option without a group (the page went out whole), 2 out of memory, 3 input
// refused, another value the 300-dpi resize's failure; on every result but 0 and 1 `out` is left empty.
int MultiCropDeskew(const MultiCropPage& page, const MCDFill& fill, MultiCropOutput* out);
