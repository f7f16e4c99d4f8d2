// Skew of a bilevel page from its text: small components, word-line bands, nearest-neighbour chains.
// Angles in radians, positive when a line rises to the right.
#pragma once

#include <vector>

#include "DSEngine.h"
#include "MImage.h"

struct KNNC {
    std::vector<RECT> vecNNC;  // left to right
};

struct SkewPoint {
    long x;
    long y;
};

class CSkewCalculate {
  public:
    CSkewCalculate() = default;
    virtual ~CSkewCalculate() = default;

    // False for an image that is not 1 bit per pixel or a page without long enough chains; the angle
    // is then left as the caller set it.
    bool CalculateSkew(const MImage& image, double& angle);
    bool CalculateSkewByWordLine(const MImage& image, double& angle);
    bool CalConnectedComponents(const MImage& image, std::vector<RECT>& ccs) const;
    bool CalWordLinePos(const MImage& image, const std::vector<RECT>& ccs, std::vector<RECT>& bands) const;
    static bool CalWordLinePos(std::vector<double>& profile, long height, long width,
                               std::vector<RECT>& bands);
    bool EstimateSkew(const MImage& image, const std::vector<RECT>& ccs, const std::vector<RECT>& bands,
                      double& angle) const;
    static bool EstimateSkew(const MImage& image, std::vector<KNNC>& chains, double& angle);
    static bool CalCurLineNCC(const RECT& band, const std::vector<RECT>& ccs, std::vector<KNNC>& chains);
    // The members meeting the band, left to right, chained greedily while next(last, candidate) holds;
    // chains of at least min_members are appended.
    static bool ChainBand(const RECT& band, const std::vector<RECT>& ccs,
                          bool (*next)(const RECT&, const RECT&), size_t min_members,
                          std::vector<KNNC>& chains);
    static bool IsValidNNC(const RECT& prev, const RECT& cand);
    static bool EstimateSkewBySingleLine(const KNNC& chain, double& angle);
    static long mid(long a, long b, long c);
    void SetCCThreshold(int width, int height) {
        m_nMaxCCW = width;
        m_nMaxCCH = height;
    }

    // Horizontal-line method; nothing in the engine calls it.
    bool CalculateSkewByHorLine(const MImage& image, double& angle);
    static bool EraseVerStroke(MImage& image, int len);
    static bool binDilateHorz(MImage& image, int len);
    bool CalculateHorLinePos(const MImage& image, std::vector<RECT>& lines) const;
    static bool EstimateSkewByLine(const MImage& image, std::vector<RECT>& lines, double& angle);
    static bool CalculateLineDirection(const MImage& image, const RECT& rect, double& slope);
    static bool LeastSquare(const std::vector<SkewPoint>& points, double& slope);
    bool UnionCC(std::vector<RECT>& rects) const;

    int m_nMaxCCH = 50;
    int m_nMaxCCW = 40;
    std::vector<RECT> m_vecCC;
};
