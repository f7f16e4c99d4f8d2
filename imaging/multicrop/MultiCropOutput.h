// What one multi-document crop leaves behind: parallel lists by document (images, sizes, angles in
// degrees, start points in page pixels), the count and the hand-out position; and their free routines.
#pragma once

#include <cstdint>

struct MultiCropOutput {
    unsigned char** pOutImage = nullptr;  // OutNumber images, each pOutWidth[i] x pOutHeight[i] pixels
    uint64_t* pOutWidth = nullptr;
    uint64_t* pOutHeight = nullptr;
    int OutNumber = 0;
    int position = 0;         // next document to hand out
    float* pAngle = nullptr;  // one per document found (may outnumber OutNumber)
    int angleCount = 0;
    int64_t* pInXpoint = nullptr;  // detection only
    int64_t* pInYpoint = nullptr;

    // Frees every list and every image still in the list; the set is empty again.
    void Free();
};

// Each frees through FreeMemory, sets the pointer to null and returns 0; null is accepted.
int MCDFreeImageList(unsigned char*** list, int count);
int MCDFreeSizeList(uint64_t** list);
int MCDFreeAngleList(float** list);
int MCDFreePointList(int64_t** list);
int MCDFreeLongList(double** list);
int MCDFreeIntList(int** list);
int MCDFreeBuffer(unsigned char** buffer);

// Copies angles[index] (degrees, sign as stored) into the first four bytes of pExtra. Returns 0.
int MCDGetOutputAngle(void* pExtra, int index, const float* angles);
