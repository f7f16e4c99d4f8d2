// Release of the multi-document crop's output lists and the angle hand-out.
#include "multicrop/MultiCropOutput.h"

#include <cstring>

#include "core/Memory.h"

namespace {

// Frees the crop's lists through one helper that takes the address of a pointer, frees what it
// points to and sets it to null, so a later call finds null and not a stale address. An image list
// is two levels deep, so its images go before the array that holds them.
template <typename T>
int Release(T** list) {
    if (list != nullptr) {
        FreeMemory(*list);
        *list = nullptr;
    }
    return 0;
}

}  // namespace

int MCDFreeImageList(unsigned char*** list, int count) {
    if (list == nullptr || *list == nullptr) return 0;
    for (int i = 0; i < count; ++i) Release(&(*list)[i]);
    return Release(list);
}

int MCDFreeSizeList(uint64_t** list) {
    return Release(list);
}
int MCDFreeAngleList(float** list) {
    return Release(list);
}
int MCDFreePointList(int64_t** list) {
    return Release(list);
}
int MCDFreeLongList(double** list) {
    return Release(list);
}
int MCDFreeIntList(int** list) {
    return Release(list);
}
int MCDFreeBuffer(unsigned char** buffer) {
    return Release(buffer);
}

int MCDGetOutputAngle(void* pExtra, int index, const float* angles) {
    std::memcpy(pExtra, angles + index, sizeof(float));
    return 0;
}

void MultiCropOutput::Free() {
    // OutNumber must still hold the image count here; zeroed any earlier, the images would leak.
    MCDFreeImageList(&pOutImage, OutNumber);
    MCDFreeSizeList(&pOutWidth);
    MCDFreeSizeList(&pOutHeight);
    MCDFreeAngleList(&pAngle);
    MCDFreePointList(&pInXpoint);
    MCDFreePointList(&pInYpoint);
    OutNumber = position = angleCount = 0;
}
