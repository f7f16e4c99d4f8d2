// The per-document lists of the multi-document crop's boundary stage, parallel and indexed by document:
// boxes, ranges in the frame turned by the document's angle, angle (radians), side lines and corners.
#pragma once

#include <cstdint>
#include <memory>

#include "multicrop/MCDOwnership.h"

struct MCDDocumentLists {
    int* area_color = nullptr;
    int* min_x = nullptr;
    int* max_x = nullptr;
    int* min_y = nullptr;
    int* max_y = nullptr;
    int* str_x = nullptr;
    int* str_y = nullptr;
    int* end_x = nullptr;
    int* end_y = nullptr;
    double* theta = nullptr;
    // Four entries a document.
    double* slope = nullptr;
    double* intercept = nullptr;
    double* point_x = nullptr;
    double* point_y = nullptr;
    // With several documents: whose each pixel is (labels as area_color), kept for the cuts.
    std::shared_ptr<MCDOwnership> owners;

    // Allocates (zero-filled) the box lists and area_color for `count` documents where null; false when
    // one fails.
    bool AllocateBoxes(uint64_t count);
    // The range, angle, side-line and corner lists likewise.
    bool AllocateMeasures(uint64_t count);
    // Removes document k of `count`: later entries of every allocated list move down by one.
    void Remove(int k, int count);
    // Frees every list and leaves the pointers null.
    void Free();
};
