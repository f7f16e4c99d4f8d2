// The rotated contour-template matcher and its path and landmark tests. Outlines are turned by the line
// angle (degrees, counter-clockwise on the page), scaled to a 0..99 box (x right, y down) and compared with
// the template table; matches add template weights to the upright or the half-turned vote bin.
#pragma once

#include <cstdint>

#include "orientation/AOPreprocess.h"

int32_t AOMatchContourTemplates(int32_t iAngle, int32_t iUpBin, int32_t iTurnBin,
                                const AOGlyphCandidate* pCandidates, int32_t iCandidateCount,
                                int32_t iVoteThreshold, int32_t* piWorkX, int32_t* piWorkY, int32_t* piRotX,
                                int32_t* piRotY, const AOContourTemplate* pTemplates, int32_t* piVotes);

// One set of a template: rows window left, right, top, bottom, segment left, right, top, bottom.
int32_t AOFollowTemplatePath(const int32_t* piX, const int32_t* piY, int32_t iCount,
                             const int32_t (*pSet)[22]);
int32_t AOCheckTopLandmarks(const int32_t* piX, const int32_t* piY, int32_t iCount);
int32_t AOCheckBottomLandmarks(const int32_t* piX, const int32_t* piY, int32_t iCount);

// The turned, normalised and resampled outline of one contour and its four edge profiles.
struct AOOutline {
    int32_t n = 0;
    int32_t T[11], R[11], B[11], L[11];
    int32_t sT = 0, sR = 0, sB = 0, sL = 0;
};
// False when the contour is skipped (too many points, too flat or thin, resampling would overflow).
bool AOPrepareOutline(const AOContour& c, int32_t C, int32_t S, int32_t* rotX, int32_t* rotY, int32_t* workX,
                      int32_t* workY, AOOutline* out);
int32_t AOSideCode(const int32_t* p);
