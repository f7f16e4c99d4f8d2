// Allocation, removal and release of the boundary stage's per-document lists (int and double entries,
// one or four a document).
#include "multicrop/MCDDocumentLists.h"

#include <cstring>
#include <initializer_list>

#include "core/ImageSize.h"
#include "core/Memory.h"

namespace {

// A list that is already set keeps its old size and contents, so room for a larger count needs
// Free first.
template <typename T>
bool Allocate(T** list, uint64_t entries) {
    if (*list != nullptr) return true;
    uint64_t bytes = 0;
    if (!MulSize(entries, sizeof(T), &bytes)) return false;
    *list = static_cast<T*>(AllocateMemory(nullptr, bytes == 0 ? sizeof(T) : bytes, kAllocZeroFill));
    // Zero entries still request room for one element, so null here means failure, not an empty
    // list.
    return *list != nullptr;
}

template <typename T>
void Shift(T* list, int k, int count, int per) {
    if (list == nullptr || k < 0 || k >= count) return;
    // The ranges may overlap, hence memmove. With k = 1, count = 5, per = 4, the 12 entries from
    // index 8 move to index 4; the last document's slots keep stale values.
    std::memmove(list + k * per, list + (k + 1) * per, sizeof(T) * per * (count - k - 1));
}

template <typename T>
void Release(T** list) {
    FreeMemory(*list);
    *list = nullptr;
}

}  // namespace

bool MCDDocumentLists::AllocateBoxes(uint64_t count) {
    // Stops at the first failure; lists already allocated stay until Free, and a repeated call
    // skips them.
    return Allocate(&area_color, count) && Allocate(&min_x, count) && Allocate(&max_x, count) &&
           Allocate(&min_y, count) && Allocate(&max_y, count);
}

bool MCDDocumentLists::AllocateMeasures(uint64_t count) {
    return Allocate(&theta, count) && Allocate(&slope, 4 * count) && Allocate(&intercept, 4 * count) &&
           Allocate(&point_x, 4 * count) && Allocate(&point_y, 4 * count) && Allocate(&str_x, count) &&
           Allocate(&str_y, count) && Allocate(&end_x, count) && Allocate(&end_y, count);
}

// The caller must lower its own count afterwards; owners is not touched.
void MCDDocumentLists::Remove(int k, int count) {
    for (int* list : {area_color, min_x, max_x, min_y, max_y, str_x, str_y, end_x, end_y})
        Shift(list, k, count, 1);
    Shift(theta, k, count, 1);
    for (double* list : {slope, intercept, point_x, point_y}) Shift(list, k, count, 4);
}

void MCDDocumentLists::Free() {
    Release(&area_color);
    Release(&min_x);
    Release(&max_x);
    Release(&min_y);
    Release(&max_y);
    Release(&str_x);
    Release(&str_y);
    Release(&end_x);
    Release(&end_y);
    Release(&theta);
    Release(&slope);
    Release(&intercept);
    Release(&point_x);
    Release(&point_y);
    // Drops only this struct's share; the object lives on while another shared_ptr holds it.
    owners.reset();
}
