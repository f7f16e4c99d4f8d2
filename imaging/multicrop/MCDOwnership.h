// Which found document each pixel of the page belongs to: the document whose outline in the label image
// lies nearest (chessboard distance in label pixels), so that the line between close neighbours runs
// midway through the gap between them. Gray pixels map to label pixels as the measurement maps them
// (gray x = (label x + left margin) x scale).
#pragma once

#include <cstdint>
#include <vector>

class MCDOwnership {
  public:
    // `labels`: the label values of the documents' outlines in `label` (width x height), `count` of them.
    MCDOwnership(const unsigned char* label, uint64_t width, uint64_t height, const int* labels, int count,
                 double scaleX, double scaleY, double left, double top);

    // The label of the document nearest the gray pixel (x, y), 0 where no document is; after
    // ScaleToPage, of the page pixel (x, y).
    int OwnerOfGray(int64_t x, int64_t y) const;
    // The document of label `from` now counts as that of label `to` (fused into it, or contained).
    void Alias(int from, int to);
    // Page pixels are `ratioX` x `ratioY` gray pixels (the 300-dpi step); from now on OwnerOfGray reads
    // page pixels.
    void ScaleToPage(double ratioX, double ratioY);

  private:
    std::vector<unsigned char> owner_;
    unsigned char alias_[256];
    int64_t width_, height_;
    double scaleX_, scaleY_, left_, top_;
};
