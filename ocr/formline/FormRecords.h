// Records of the form-line module: the form frame, frame lines, detection parameters, runs, chains,
// groups, the run graph's nodes and components, and the regions cut into characters.
#pragma once

#include <cstdint>
#include <vector>

#include "DSEngine.h"
#include "MDIB.h"

namespace dsline {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using LPBYTE = uint8_t*;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct POINT {
    long x;
    long y;
};

// Angle constants of every angle test.
constexpr double kPi = 3.1415926535;
constexpr double kHalfPi = 1.57079632675;
constexpr double kTwoPi = 6.283185307;
constexpr double kDeg2 = 0.03490658503888889;
constexpr double kDeg5 = 0.08726646259722222;
constexpr double kDeg10 = 0.17453292519444444;

// The form frame counts rows upward from the last buffer row; the same mapping turns a frame row into a
// buffer row and back.
inline int FrameRow(int height, int y) {
    return height - 1 - y;
}

// A run's scan-line coordinate without the two marks of runs left out of fits.
constexpr int kValleyXMask = 0x1FFFFFFF;
constexpr unsigned kValleyMarks = 0xC0000000u;

struct LineValley {
    int x;
    int ys, ye;
    int yvs, yve;
    BYTE EdgeGray;
    BYTE gray;
};

inline int ValleyX(const LineValley& v) {
    return v.x & kValleyXMask;
}
inline bool ValleyMarked(const LineValley& v) {
    return (static_cast<unsigned>(v.x) & kValleyMarks) != 0;
}
inline void MarkValley(LineValley& v) {
    v.x = static_cast<int>(static_cast<unsigned>(v.x) | kValleyMarks);
}

struct FORMLINE {
    int nIndex;
    int nStyle;
    POINT StPnt;
    POINT EdPnt;
    double Angle;
    double Width;
    double Q;
    BOOL bSlant;
    int nUseType;
};

// A directed piece of a frame line between two crossings; nIndex is the carrying line.
struct LINESEG {
    int nIndex;
    POINT StPnt;
    POINT EdPnt;
    double Angle;
};

// A closed cell of a form: its polygon's corners in walking order, the one of smallest x + y first.
struct FORMCELL {
    int nIndex = 0;
    int nTotalVertex = 0;
    std::vector<POINT> pVertex;
    int nInsideCell = 0;
    std::vector<int> IndexInCell;
    MDIB Image;  // empty: no operation fills it
};

// A long free horizontal segment with the vertical segments attached at its ends (-1 none).
struct HORSEG {
    int nIndex;
    int nVerSegNum;
    int nLtVerSeg;
    int nRtVerSeg;
};

struct PARAMETER {
    int ValleyGrayDepth;
    int MinVerLineLength;
    int MinHorLineLength;
    int MaxLineWidth;
    BOOL FilterSmallDSCC;
    BOOL RLS;
    BOOL bHasSlantLine;
};

// The values the form model detects with (it reads no file).
inline PARAMETER FixedFormParameters() {
    return PARAMETER{30, 0, 0, 12, TRUE, FALSE, FALSE};
}

struct INTCHAIN {
    int n;
    int pNext;
};

struct LINE_CHAIN {
    int pHead, pTail;
    int pLeft, pRight;
    int Len;
    int xs, xe;
    int fYs, fYe;
    int Num;
    double SumX, SumY, SumXX, SumXY;
    double Width;
    double r;
};

struct LINE_CHAINS {
    int pHead, pTail;
    int xs, xe;
    int fYs, fYe;
    int Num;
    double SumX, SumY, SumXX, SumXY;
    double Width;
    double r;
    double Q;
    double Angle;
};

struct ConnNode {
    int nLtTotal;
    int pLeft;
    int nRtTotal;
    int pRight;
    int pUnder;
    int pAbove;
    LineValley v;
};

struct ConnComp {
    int nInitialNode;
    int nPixelsNum;
    BOOL bHead;
    int pNext;
    RECT rcBound;
};

struct OCR_CHAR {
    WORD wCode;
    RECT rcBlock;
};

struct DS_CHARINFO {
    int nSRow, nERow;
    int nSCol, nECol;
    int nWidth, nHeight;
    int nBlank;
};

struct TEXT_REGION {
    RECT rcBound;
    BYTE iAttribute;
    BYTE iField;
};

struct RECOGREGION {
    int nFont = 0;
    int nWidth = 0, nHeight = 0;
    LPBYTE* lpLine = nullptr;
    TEXT_REGION rgnRecog{};
    WORD wRegionProperty = 0;
    BOOL bSlantKind = FALSE;
    int nSlantOffset = 0;
    int nNormLineWidth = 0;
    int nNormBlankWidth = 0;
    int nRegionEdge = 0;
    std::vector<DS_CHARINFO> pCharInfo;  // the pieces of the last cut
    int nCharNum = 0;
    int nHead = 0, nTail = 0;
    void* pRecogResult = nullptr;
    int nAspectRatioU = 0, nAspectRatioL = 0;
};

// A masked line image handed to the character cutter (rows of nWidth / 8 bytes at least).
struct RECOGIMAGE {
    int nWidth = 0, nHeight = 0;
    LPBYTE* lpLine = nullptr;
    TEXT_REGION rgnRecog{};
    int cRegions = 0, nRegion = 0;
    void* lpUserParam = nullptr;
};

using ERRCODE = int;
constexpr ERRCODE ERR_NONE = 0;
constexpr ERRCODE ERR_NOMEMORY = 4;

}  // namespace dsline
