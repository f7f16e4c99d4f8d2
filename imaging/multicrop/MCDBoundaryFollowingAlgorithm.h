// Boundary following of the multi-document crop: the documents of a page from its eroded background mark.
#pragma once

#include <cstdint>

#include "Lumetra.h"
#include "multicrop/MCDDocumentLists.h"

// What the entry hands to boundary following (and, through it, to the document measurement).
struct MCDBoundaryInput {
    const unsigned char* eroded = nullptr;  // label_width x label_height, 0 or 255, frame 0
    uint64_t label_width = 0;
    uint64_t label_height = 0;
    double ScaleRatio_X = 1.0;  // gray pixels per analysis pixel
    double ScaleRatio_Y = 1.0;
    double left_reduce_px = 0;  // margins cut off the analysis image, analysis pixels
    double up_reduce_px = 0;
    double right_reduce_px = 0;
    double down_reduce_px = 0;
    double between_two_doc_dist_mm = 12.7;
    unsigned char* label_image = nullptr;  // label_width x label_height, written here
    int option = 0;
    uint16_t resolution_X = 0;  // of the gray image
    uint16_t resolution_Y = 0;
    const unsigned char* gray_image = nullptr;
    uint64_t xsize = 0;  // of the gray image
    uint64_t ysize = 0;
    int64_t* memory_size = nullptr;
    int64_t* max_memory_size = nullptr;
    int nDebugLevel = 0;
    int background_in = 0;
    int IsSingleDoc = 0;
    const unsigned char* scale_image = nullptr;  // the analysis image
    uint64_t scale_Width = 0;
    uint64_t scale_Height = 0;
    int AdjCrop_Top = 0;  // gray pixels
    int AdjCrop_Bottom = 0;
    int AdjCrop_Left = 0;
    int AdjCrop_Right = 0;
    int IsDetectOnly = 0;
    int background_level = 0;
    int IsIDCard = 0;
    const NIDATA* pNi = nullptr;
    int mean_background_upper = 0;
    int mean_background_lower = 0;
    int IsScaled300dpi = 0;
    // Set by boundary following while it measures several documents: the measurement of one reads the
    // pixels of the others as background.
    const MCDOwnership* owners = nullptr;
};

// Result codes.
constexpr int kMCDBoundaryFound = 0;
constexpr int kMCDBoundaryNone = 1;
constexpr int kMCDBoundaryNoMemory = 2;

// Fills `docs` (lists allocated where null) with the documents found, their count in *area_num.
// Returns kMCDBoundaryFound, kMCDBoundaryNone (lists freed) or kMCDBoundaryNoMemory (lists freed).
int MCDBoundaryFollowingAlgorithm(const MCDBoundaryInput& in, MCDDocumentLists* docs, int* area_num);
