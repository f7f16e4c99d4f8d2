// Form model of the form-line module: a 1-bit working copy of a page and its two raw-line detectors;
// finds the frame lines, joins the pieces of one line, estimates the page slant from the lines and drops
// the lines that deviate from it. Large (two detectors): create it on the heap.
#pragma once

#include <memory>
#include <vector>

#include "FormRecords.h"
#include "MDIB.h"
#include "RawLine.h"

namespace dsline {

class DSForm {
  public:
    DSForm();
    ~DSForm();
    DSForm(const DSForm&) = delete;
    DSForm& operator=(const DSForm&) = delete;

    // Copies the Height rows of a 1-bit page of Width pixels (top row first) into the working image and
    // sets up both detectors; 0, -1 for a bad size or no memory.
    int SetImageInfo(LPBYTE* lpLine, int Width, int Height);
    int GetParamsFromINIFile();
    int DetectFrame();
    int MergeFrameLine(int nTDistance);
    double GetAverSlantAngle();
    double GetSlantAngle();
    // Crossing of two frame lines: 0, -1 nearly parallel, -2 too far beyond either line's ends.
    int GetCrossPoint(const FORMLINE& l1, const FORMLINE& l2, POINT& CrossPnt, int nTDistance) const;
    static POINT GetCrossPoint(POINT StPnt1, POINT EdPnt1, POINT StPnt2, POINT EdPnt2);
    int GetFrameLineCount() const;
    int GetFrameCellCount() const;
    int FreeMem();

    // Cells: every line cut at its crossings into directed segments (stored forward, then reversed), and
    // closed clockwise paths of smallest turns traced through them.
    int GetFormCells();
    int GetFormLine(std::vector<FORMLINE>& lines) const;
    int GetLineSegs(int nTDistance);
    int SearchFormCell(int nStartSeg, FORMCELL& cell);
    BOOL IsClockwise(const std::vector<int>& path) const;
    static double GetSegTurnAngle(const LINESEG& Second, const LINESEG& First);
    static RECT GetCellRect(const FORMCELL& cell);
    // Erases the cell lines, and the long good free lines, span by span from the working image; -1 when
    // already done or the position tables cannot be had (the image then stays as it is).
    int EraseFrameLine();
    // Per line of one direction: a free line lying in one course with a line the erasure takes (a cell
    // line, or a long good free line), piece by piece across gaps under ten character sizes. The
    // binarisation loses a mid-gray rule beside dark characters, so one rule of a table that text stands on
    // or crosses comes as several pieces, and the short ones bound no cell.
    std::vector<char> ContinuedLines(bool horizontal) const;
    int FreeLineSegs();
    int FreeCells();

    // Members nothing in the engine calls. Cell images are never made: 0 once cells exist, else -1.
    int ExtractCellImage();
    // Do nothing; 0.
    int GetAllFrameLines(FORMLINE* lines);
    int GetAllFrameCells(FORMCELL* cells);
    int CheckInsideCells();
    // Frees the cell-image holder and its row table; 0.
    int ReleaseBlockImage();
    // The crossings of every cell line of the horizontal detector with every one of the vertical detector;
    // 0, -1 out of memory.
    int GetCorner();
    int FreeCorner();
    // -1 before cells exist; else the long free segments are gathered and dropped; 0.
    int GetSpecialFormCells();
    // The long free segments: horizontal ones with the vertical segments attached at their ends, ordered by
    // that number (largest first), vertical ones by index; pieces of one line meeting end to start away
    // from the other direction's ends joined. 0.
    int GetFreeLineSeg(std::vector<HORSEG>& hor, int& nHor, std::vector<int>& ver, int& nVer);
    // A rectangle of cell `cell`'s slant-corrected image moved into page coordinates; 0, -1 for no such
    // cell.
    int ConvertCharBound(RECT& rect, int cell) const;
    // Ink bounds of a 1-bit image in whole bytes across and frame rows (top the lowest); the whole image
    // for other depths or without ink. 0.
    static int GetBound(const MDIB& image, RECT& rect);

    MDIB m_FormImg;
    RECT m_rcFormRgn;
    RawLine m_HorLine;
    RawLine m_VerLine;
    PARAMETER m_Param;
    double m_dSlantAngle;
    int m_param_nTDistance;
    int m_nCell;
    std::vector<FORMCELL> m_pCell;
    int m_nLineSeg;
    std::vector<LINESEG> m_pLineSeg;
    std::vector<int> m_pSegFlag;  // 0 free, 1 in use, 2 dead end
    int m_nCorner;
    std::vector<POINT> m_pCorner;
    std::unique_ptr<MDIB> m_pBlockImg;  // no operation fills it
    std::vector<LPBYTE> m_pLine;        // belongs with m_pBlockImg
    BOOL m_bParamsSet, m_bLineDetected, m_bCellExtracted, m_bLineErased, m_bGetSlantAngle;

  private:
    void MergePass(bool horizontal, int nTDistance);
    bool InkAlong(const RawLine& det, const FORMLINE& L, long s, long e) const;
    // End of the span of segment i of line n: later segments of the line join it until a cell line of the
    // other direction crosses it; i moves to the span's last segment.
    POINT SpanEnd(int& i, bool horizontal) const;
    // Sets bSlant of every line against the slant; sets m_bGetSlantAngle.
    void FlagSlantLines(double slant);
};

}  // namespace dsline
