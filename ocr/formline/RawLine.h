// Raw line detector of the form-line module: finds the straight ruling lines of one orientation in a
// page region strip by strip (runs, run graph, chains, groups, selection) and keeps them in its line
// table. Coordinates inside are the scan-line frame: x selects the scan line (a column for horizontal
// lines, a form-frame row for vertical ones), y is the position along it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ConnLink.h"
#include "FormHelpers.h"
#include "FormRecords.h"
#include "MDIB.h"

namespace dsline {

class RawLine {
  public:
    RawLine();
    ~RawLine();
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    int SetDetectParams(BOOL bIsHorLine, const PARAMETER& param);
    int Detect(MDIB& image, RECT range);
    int Detect(MDIB& image, RECT range, int nStrip);
    ConnLink* GetAllConnComps(MDIB& image, RECT range);
    int FreeMem();

    // Chains and their statistics.
    int CalTree();
    int ChainStatics(LINE_CHAIN& chain);
    int GetAverCharWidth(BOOL bLastStrip);
    int InWhichTree(int chain) const;
    double fYofChain(const LINE_CHAIN& c, double x) const;
    double fYofChains(const LINE_CHAINS& g, double x) const;
    double fYofLine(const FORMLINE& line, double t) const;
    int ChainsToFORMLINE(FORMLINE& line, const LINE_CHAINS& group) const;
    int MergeLine(int nFirst, int nSecond);
    int DeleteSlantLine(double SlantAngle);

    // Scan-line runs.
    int BuildConnTree(MDIB& image, RECT strip);
    static int AquireHorLineData(const BYTE* p, int w, int h, int n, int start, int end, int* buf,
                                 int ImgType, int Channel);
    static int AquireVerLineData(const BYTE* p, int w, int h, int n, int start, int end, int* buf,
                                 int ImgType, int Channel);
    static int ValleyDetect(const int* p, int start, int end, LineValley* valley, int* s, int Depth,
                            int MaxLen);
    static int ValleyDetectReverse(const int* p, int start, int end, LineValley* valley, int* s, int Depth,
                                   int MaxLen);
    static int GetColumnRunLength(const BYTE* p, int w, int h, int column, int start, int end,
                                  LineValley* valley);
    static int GetRowRunLength(const BYTE* p, int w, int h, int row, int start, int end, LineValley* valley);
    static int ColRunLenSmooth(BYTE* p, int wb, int h, int col, LineValley* valley, int& Valleys);
    static int RowRunLenSmooth(BYTE* p, int wb, int h, int row, LineValley* valley, int& Valleys);

    // Chain grouping.
    int MergeChains();
    int SortChainHead(std::vector<INTCHAIN>& table, std::vector<int>& index);
    int SortChainTail(std::vector<INTCHAIN>& table, std::vector<int>& index);
    int SortChainLen(int MaxLen, std::vector<INTCHAIN>& table, std::vector<int>& index);
    int RightMerge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains);
    int LeftMerge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains);
    double ChainDistance(const LINE_CHAINS& G1, const LINE_CHAINS& G2, double Max);
    double ChainDistance(int nChains, int nChain, double Max);
    int PixelsBetween(const LINE_CHAINS& G, const LINE_CHAIN& C, int& MaxWidth);
    BOOL IsBlackTrack(const LINE_CHAINS& G, const LINE_CHAIN& C);
    int InitChains(LINE_CHAINS& G, const LINE_CHAIN& C, int c);
    int MergeChains(LINE_CHAINS& G1, LINE_CHAINS& G2);
    int AddChain(int& nChains, int nChain);
    int InWhichChains(int c) const;
    int DeleteChains(int group);
    BOOL IsConnected(int c1, int c2);
    int IsConnected2(int c1, int c2, int& width, int& gap);
    int GetChainsSegNum(int group);
    int ChainEdge(int c, int& nLHeight, int& nRHeight);

    // Line selection.
    int SelectLines(const MDIB& image, int MinLen, double Q, int MaxWidth);
    double ChainsQuality(LINE_CHAINS& G);
    BOOL IsStroke(const MDIB& image, LINE_CHAINS G);
    int IsFormedByStroke(const MDIB& image, LINE_CHAINS G);

    // Line erasure: runs painted with their background; runs where strokes cross the line stay.
    static int GetEraseThreshold(double LineWidth);
    int EraseChain(MDIB& image, int nChain, int nLine, int nCompleteFlag, int OverLapType);
    int GetLeftBorder(int nChain, int pNode, double y, double LineWidth);
    int GetRightBorder(int nChain, int pNode, double y, double LineWidth);
    int ErasePixelsInLineSeg(MDIB& image, const LINESEG& seg, int LineWidth);
    int EraseLine(MDIB& image);
    int EraseLineSeg(MDIB& image, const LINESEG& seg, int nLine, BOOL bCut);

    // Character protection: how characters meet a span of a line, and their boxes along it in InChar.
    int GetHorLineOverLapType(const MDIB& image, POINT StPnt, POINT EdPnt, int LineWidth, int& UpHeight,
                              int& DownHeight);
    int GetVerLineOverLapType(const MDIB& image, POINT StPnt, POINT EdPnt, int LineWidth, int& LeftWidth,
                              int& RightWidth);
    int HorLineMask(const MDIB& image, POINT StPnt, POINT EdPnt, int UpHeight, int DownHeight, int LineWidth);
    int VerLineMask(const MDIB& image, POINT StPnt, POINT EdPnt, int LeftWidth, int RightWidth,
                    int LineWidth);
    int EraseCompleteLine(MDIB& image);

    // Recognition-assisted erasure of a span, which no operation calls: the span's character marks, the
    // thin stretches of the line inside each character box (SegStPnt, SegEdPnt, SegNum: at most 7 a box,
    // image coordinates), the thin runs outside the characters erased, and inside a character the
    // stretches whose erasure rates best (GetCharConfidence rates every image 0: all stretches go).
    int EraseWithRecog(MDIB& image, const LINESEG& seg, int nLine);
    int ExtractTouchingSeg(const LINESEG& seg, int nLine);
    int ErasePixelsBetweenLine(MDIB& image, const LINESEG& seg, int nLine);
    // The stretches of box `box` whose bit is set in Mask erased from image, whose origin lies at OffSet.
    int ErasePixelsInChar(MDIB& image, int nLine, int box, unsigned Mask, POINT OffSet);
    int GetEraseMask(MDIB& image, const LINESEG& seg, int nLine);
    int DeleteChar(int box);
    // The first strip (0 .. m_nCurTree) whose range across holds y, each but the last ending 10 lines
    // before its far bound; -1 when none.
    int RunInWhichTree(int y) const;
    static int GetCharConfidence(const MDIB& image);

    // Histograms of component extents; bin 128 is in use, so they have 129 bins.
    int _CharWidth[129];
    int _CharHeight[129];
    int TouchType;
    OCR_CHAR m_recogResult[500];
    POINT SegStPnt[500][10];
    POINT SegEdPnt[500][10];
    int SegNum[500];
    int m_nRecog;
    unsigned int EraseMask;
    int m_nChar;
    OCR_CHAR m_recogChar[10];
    BYTE _lut[256];
    int _x[25000];
    int m_nCharWidth, m_nCharHeight;
    BOOL m_bIsHorLine;
    BOOL m_bIgnoreTouching;
    RECT m_rcBoundRange;
    // Tables hold their capacity; the counts say how many entries are in use.
    int m_nLine;
    std::vector<FORMLINE> m_pLine;
    BYTE* InChar;
    int m_nInChar;  // entries of InChar
    // The character cutter's result buffer for the mask operations.
    CutBufferSource m_cutBuffer = NewCutBuffer;
    PARAMETER m_Param;
    int m_nChain;
    std::vector<LINE_CHAIN> m_pChain;
    int m_nChains;
    std::vector<LINE_CHAINS> m_pChains;
    int m_nStrip;
    int m_nOldChain;
    // Per strip: the chain count after that strip's chains; as many entries as strips (at least 100).
    std::vector<int> m_nChainStart;
    std::vector<std::unique_ptr<ConnLink>> m_pTree;
    int m_nCurTree;

  private:
    // One flag per node of graph g, set on the thin runs of the groups headed by chains firstChain ..
    // endChain - 1 (but not the one headed by skipHead) that are longer than a character can be, and on
    // runs across longer than that: the rules of both directions. False without nodes or memory.
    bool RuleRunFlags(const ConnLink& g, int firstChain, int endChain, int skipHead,
                      std::vector<BYTE>& flags) const;
    ConnLink& Tree() { return *m_pTree[static_cast<size_t>(m_nCurTree)]; }
    ConnLink* TreeOf(int chain);
    // Position along of the first (head) or last run of line thickness of a chain.
    int EndOfLine(int chain, bool head) const;
    int DetectStrips(MDIB& image, const std::vector<RECT>& strips);
    bool AppendChain(const LINE_CHAIN& c);
    bool AppendGroup(const LINE_CHAINS& g);
    bool AppendLine(const FORMLINE& l);
    void RemoveLine(int i);
    int Merge(const std::vector<INTCHAIN>& table, const std::vector<int>& index, int& SeedChains, bool right);
    // Walk of GetLeftBorder (left) or GetRightBorder along the run graph from a marked position.
    int Border(int nChain, int pNode, double y, double LineWidth, bool left);
    // The rule's top and bottom edge about L's course.
    struct RuleRows {
        double top, bottom;
    };
    // EraseChain taking the rule's rows from rows, measured there first when rows is empty: one
    // measurement serves every chain of a span.
    int EraseChain(MDIB& image, int nChain, int nLine, int nCompleteFlag, int OverLapType,
                   std::optional<RuleRows>& rows);
    // For each run along chain nChain (in chain order): whether its thin run reaches beyond the rule's
    // rows (kBelow, kAbove), and whether it lies in a stretch of such runs at least kBarLength long
    // (kBar: a bar lying on the rule).
    static constexpr int kRuleSamples = 8, kBarLength = 8;
    static constexpr BYTE kBelow = 1, kAbove = 2, kBar = 4;
    std::vector<BYTE> RuleSides(int nChain, const FORMLINE& L, int threshold, const RuleRows& rows);
    // The median top and bottom edge, about L's course, of L's thin runs outside the characters' spans;
    // the rows of L's width when too few runs lie there.
    RuleRows RuleEdges(const FORMLINE& L, int threshold);
    template <typename F>
    void ForEachRun(int nChain, F&& f);
    // The run of strip t's scan line x that holds position y; -1 when none.
    int RunAt(int t, int x, int y) const;
    // Keeps the first 500 boxes of a cut in m_recogResult.
    void KeepBoxes(const std::vector<OCR_CHAR>& boxes);
    // Paints positions from .. to of scan line x (along the line) in Gray; nothing outside the image.
    void Paint(MDIB& image, int x, int from, int to, BYTE Gray) const;
    bool IsFree(int c) const {
        return m_pChain[static_cast<size_t>(c)].pLeft == -1 && m_pChain[static_cast<size_t>(c)].pRight == -1;
    }
    LINE_CHAIN& Chain(int c) { return m_pChain[static_cast<size_t>(c)]; }
    LINE_CHAINS& Group(int g) { return m_pChains[static_cast<size_t>(g)]; }
};

template <typename F>
void RawLine::ForEachRun(int nChain, F&& f) {
    ConnLink* g = TreeOf(nChain);
    if (g == nullptr) return;
    const LINE_CHAIN C = Chain(nChain);
    int n = C.pHead;
    for (int k = 0; k < C.Len && n >= 0 && static_cast<size_t>(n) < g->m_pNode.size(); ++k) {
        f(g->m_pNode[static_cast<size_t>(n)]);
        if (n == C.pTail) break;
        n = g->m_pNode[static_cast<size_t>(n)].pRight;
    }
}

}  // namespace dsline
