// Upside-down detection: character-sized components grouped into text lines, each character read by the
// built-in classifier upright and turned by 180 degrees, and votes from the clearer reading. Rotation
// options as MImage::Rotate: 1 quarter turn clockwise, 2 half turn, 3 quarter turn anticlockwise.
#pragma once

#include <string>
#include <vector>

#include "DSEngine.h"
#include "MImage.h"
#include "TesseractEngine.h"

class RotateImage {
  public:
    RotateImage() = default;
    virtual ~RotateImage() = default;

    // The option that rights the page, counted from the page before the caller's quarter turn (lay mode 1).
    int get_image_direction(ds::TesseractEngine& engine, const MImage& gray, const MImage& bin, int lay_mode);
    bool auto_180_rotate(const MImage& gray, const MImage& turned, const MImage& bin);
    void GetRecogUpDownRect(std::vector<RECT>& up, std::vector<RECT>& down) const;

    // Steps of the detection.
    void CalculateCCN(const MImage& bin, std::vector<RECT>& candidates) const;
    static void MergeCharVertical(std::vector<RECT>& boxes);
    static void MergeChar(RECT& into, const RECT& from);
    void GenerateTextLines(const MImage& bin, const std::vector<RECT>& candidates,
                           std::vector<std::vector<RECT>>& lines) const;
    static bool IsValidNNC(const RECT& last, const RECT& cand);
    bool etRecoChar(const MImage& page, const RECT& box, ds::OCR_RESULT& result) const;
    void RecognizeSingleLine(const MImage& gray, const MImage& turned, const std::vector<RECT>& boxes,
                             const std::wstring& set, std::vector<ds::OCR_RESULT>& ups,
                             std::vector<ds::OCR_RESULT>& downs) const;
    void CaculateOrientationWeight(const std::vector<ds::OCR_RESULT>& ups,
                                   const std::vector<ds::OCR_RESULT>& downs, int& up, int& down);
    // 1 upside down, 0 upright, -1 no decision.
    int EvaluateOrientationBySingleLine(const std::vector<ds::OCR_RESULT>& ups,
                                        const std::vector<ds::OCR_RESULT>& downs);
    bool Evaluate180OrientationByTextLines(const MImage& gray, const MImage& turned, bool& upside);
    bool Evaluate180OrientationByCCN(const MImage& gray, const MImage& turned,
                                     const std::vector<RECT>& candidates, bool& upside);

    // Facilities the engine does not call.
    int Process(MImage& page);
    int AutoRotate(MImage& page, int mode);
    int JudgeLayMode(const MImage& page) const;
    int JudgeDirect(const MImage& page, int mode) const;
    void EraseBlackRect(MImage& page, const RECT& box) const;
    int InitImage(const MImage& page, MImage& gray, MImage& turned, MImage& bin) const;
    int InitImage2(const MImage& gray, MImage& turned, const MImage& bin) const;
    bool Auto180Rotate(MImage& page, const MImage& gray, const MImage& turned, const MImage& bin);
    bool Auto180Judge(const MImage& page, const MImage& gray, const MImage& turned, const MImage& bin);
    bool Auto180JudgeExForIDCardBack(const MImage& page, const MImage& gray, const MImage& turned,
                                     const MImage& bin, std::vector<RECT> candidates);
    int JudgeDirect2017(MImage& page, int lay_mode, int mode);
    bool Auto180Judge2017(const MImage& gray, const MImage& turned, const MImage& bin);
    bool Evaluate180Orientation2017(const MImage& gray, const MImage& turned, std::vector<RECT> candidates,
                                    bool& upside);
    void CaculateOrientationWeight2017(const ds::OCR_RESULT& u, const ds::OCR_RESULT& v, int& up, int& down);
    void CalculateCCNEx(const MImage& bin, std::vector<RECT>& candidates, RECT& bounds) const;
    void GenerateTextLinesNew(const MImage& bin, const std::vector<RECT>& candidates,
                              std::vector<std::vector<RECT>>& lines) const;
    static bool ReduceImage(const MImage& page, MImage& out, int factor);

    static double Confidence(const ds::OCR_RESULT& r);
    static bool IsEngDigChar(uint16_t code);
    static bool IsChineseChar(uint16_t code);
    static const std::wstring& ExclusionSet();

  private:
    // Records the boxes of clear readings and adds the weight for the clearer side.
    void WeighPair(const ds::OCR_RESULT& u, const ds::OCR_RESULT& v, int weight, int& up, int& down);
    // Steps 2 to 4 of the detection on given candidates.
    bool Decide(const MImage& gray, const MImage& turned, const MImage& bin, std::vector<RECT> candidates,
                bool lines_first);

  public:
    ds::TesseractEngine* _gray_engine = nullptr;
    std::vector<std::vector<RECT>> m_vecTextLines;
    std::vector<RECT> m_vecUp;
    std::vector<RECT> m_vecDown;
    bool m_bRecogAll = false;
    bool m_bisCard = true;
};
