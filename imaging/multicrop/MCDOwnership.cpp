// The owner of every label pixel: a breadth-first spread from the documents' outline pixels over the 8
// neighbours, each pixel taking the label of the outline that reaches it first (ties: the first in the
// spread's order); gray pixels read the owner of the label pixel under them.
#include "multicrop/MCDOwnership.h"

#include <algorithm>
#include <array>
#include <cmath>

MCDOwnership::MCDOwnership(const unsigned char* label, uint64_t width, uint64_t height, const int* labels,
                           int count, double scaleX, double scaleY, double left, double top)
    : owner_(width * height, 0),
      width_(int64_t(width)),
      height_(int64_t(height)),
      scaleX_(scaleX > 0 ? scaleX : 1.0),
      scaleY_(scaleY > 0 ? scaleY : 1.0),
      left_(left),
      top_(top) {
    for (int k = 0; k < 256; ++k) alias_[k] = static_cast<unsigned char>(k);
    std::array<bool, 256> kept{};
    for (int k = 0; k < count; ++k)
        if (labels[k] > 0 && labels[k] < 255) kept[size_t(labels[k])] = true;
    std::vector<uint64_t> queue;
    queue.reserve(owner_.size());
    for (uint64_t i = 0; i < owner_.size(); ++i)
        if (kept[label[i]]) {
            owner_[i] = label[i];
            queue.push_back(i);
        }
    for (size_t head = 0; head < queue.size(); ++head) {
        const int64_t at = int64_t(queue[head]), x = at % width_, y = at / width_;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                const int64_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
                unsigned char& o = owner_[uint64_t(ny * width_ + nx)];
                if (o != 0) continue;
                o = owner_[uint64_t(at)];
                queue.push_back(uint64_t(ny * width_ + nx));
            }
    }
}

int MCDOwnership::OwnerOfGray(int64_t x, int64_t y) const {
    if (owner_.empty()) return 0;
    const int64_t lx = std::clamp(int64_t(std::floor(double(x) / scaleX_ - left_)), int64_t{0}, width_ - 1);
    const int64_t ly = std::clamp(int64_t(std::floor(double(y) / scaleY_ - top_)), int64_t{0}, height_ - 1);
    return alias_[owner_[uint64_t(ly * width_ + lx)]];
}

void MCDOwnership::Alias(int from, int to) {
    if (from <= 0 || from > 255 || to <= 0 || to > 255) return;
    const unsigned char target = alias_[to];
    for (unsigned char& a : alias_)
        if (a == from) a = target;
}

void MCDOwnership::ScaleToPage(double ratioX, double ratioY) {
    if (ratioX > 0) scaleX_ *= ratioX;
    if (ratioY > 0) scaleY_ *= ratioY;
}
