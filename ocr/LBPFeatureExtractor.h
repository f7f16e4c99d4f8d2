// Eight-direction gradient feature of a 48 x 48 gray character image: gradient planes, Gaussian pooling
// to 6 x 6 cells per direction, and the power compression to 288 small values.
#pragma once

#include <cstdint>
#include <vector>

namespace ds {

constexpr int kFeatureSide = 48;
constexpr int kFeatureDirections = 8;
constexpr int kFeatureValues = 288;

class LBPFeatureExtractor {
  public:
    LBPFeatureExtractor();
    virtual ~LBPFeatureExtractor();
    LBPFeatureExtractor(const LBPFeatureExtractor&) = delete;
    LBPFeatureExtractor& operator=(const LBPFeatureExtractor&) = delete;

    // rows: 48 rows of at least 48 bytes; directions must be 8. False otherwise.
    bool extractLBP(const uint8_t* const* rows, int width, int height, int directions, uint16_t* feature);

    // Integer part of (v / 10000)^0.4, the division first.
    static uint16_t Compress(uint32_t v);

    // Eight planes of 64 x 64 cells, one per direction.
    uint32_t** m_ppFeatureImage;

  private:
    std::vector<uint32_t> planes_;
    std::vector<uint32_t*> plane_table_;
};

}  // namespace ds
