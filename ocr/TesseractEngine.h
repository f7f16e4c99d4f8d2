// The engine's own single-character classifier: a gray glyph becomes a 288-value gradient feature,
// optionally projected to 120 values, and the five nearest codes of a dictionary block are returned.
#pragma once

#include <cstdint>
#include <vector>

#include "DSEngine.h"
#include "LBPFeatureExtractor.h"

namespace ds {

struct OCRDIC_HEADER {
    uint16_t ocrFlag;
    uint16_t ldaFlag;
    uint16_t charCount;
    uint16_t featType;
};

// One loaded dictionary; the pointers lead into the caller's block.
struct OCRDIC_INFO {
    uint32_t dicSize = 0;
    uint16_t dicIndex = 0;
    const uint8_t* lpTemplateStart = nullptr;
    uint16_t ldaFlag = 0;
    const uint8_t* lpLDA = nullptr;
    uint16_t featType = 0;
    std::vector<uint16_t> vecCode;
    std::vector<uint16_t> vecCodeIndex;
    uint16_t clusterNum = 0;
    const uint8_t* lpClusterCenter = nullptr;
    const uint8_t* tableIndex = nullptr;
    const uint8_t* nodeIndex = nullptr;
    const uint8_t* lpChnLDA = nullptr;
};

struct EIGHT_DIR_FEAT {
    uint16_t fFeature[kFeatureValues];
    uint16_t code;
};

constexpr int kLdaValues = 120;
constexpr int kClusterValues = 80;

struct CHN_FEAT_LDA_SHORT {
    int16_t feature[kLdaValues];
    uint16_t code;
};

struct KNN_CANDI {
    uint16_t code;
    int32_t dist;
};

struct OCR_RECT {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

struct OCR_RESULT {
    RECT rcCharPos;
    uint16_t wCode[10];
    uint16_t nErrDist[10];
};

class TesseractEngine {
  public:
    TesseractEngine() = default;
    virtual ~TesseractEngine() = default;

    bool Tesseract_Init(uint16_t number, const uint8_t* block, uint32_t length);
    // 0 with slots 0-4 filled; -1 no image; -2 no such dictionary, or an image under 2 x 2 (code 0,
    // distance 255). The image is inverted and stretched in place.
    int Tesseract_RecognizeChar(uint8_t* image, uint16_t width, uint16_t height, uint16_t* codes,
                                uint16_t* dists, uint16_t number);
    void Tesseract_UnInit(uint16_t number);
    // All zeros for an image under 2 x 2. The image is changed as by recognition.
    void Tesseract_ExtractFeature(uint8_t* image, uint16_t width, uint16_t height, uint16_t* feature);

    size_t DictionaryCount() const { return m_vecDictionaryInfo.size(); }

    OCRDIC_HEADER m_ocrHeader{};
    std::vector<OCRDIC_INFO> m_vecDictionaryInfo;
    LBPFeatureExtractor m_GradientExtractor;

  private:
    // -1 for an image under 2 x 2.
    int extractLBP(uint8_t* image, int width, int height, uint16_t* feature);
};

// Steps of the feature, open for tests. The image is width x height bytes, rows contiguous.
namespace feature {
void enhanceImage(uint8_t* image, int width, int height);
// Into a 100 x 100 work image (initially 255); sets the adjusted size.
void zoomImage(const uint8_t* image, int width, int height, uint8_t* work, int& out_w, int& out_h);
// The adjusted image (stride 100) to 48 x 48.
void normalSize(const uint8_t* work, int width, int height, uint8_t* out);
void blurImage(uint8_t* image);
}  // namespace feature

}  // namespace ds
