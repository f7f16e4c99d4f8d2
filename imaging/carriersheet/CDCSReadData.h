// Carrier-sheet merged image: the layout of two turned sides in one picture and the copy that draws it.
#pragma once

#include <cstdint>

struct CSState;
struct CSSideImage;
struct CSMergeLayout;

// 1 with the layout filled, 104 while a side is not ready, -7 bad sizes or orientation, -102 empty.
int cdcsGetCSSize(const CSState* pState, const CSSideImage* pFirst, const CSSideImage* pSecond,
                  CSMergeLayout* pLayout, int nIsVerticalMerge);
// Writes the merged image of the layout into pDst (nChannels 1, 3 or 4 in order nDstChannelSeq).
// 1, -2 (channels or row too short), -4 (gray sides with another order) or the channel table's failure.
int cdcsGetCSMergeImage(uint8_t* pDst, int nChannels, int nDstChannelSeq, int64_t nDstBytesPerLine,
                        const CSState* pState, const CSSideImage* pFirst, const CSSideImage* pSecond,
                        const CSMergeLayout* pLayout);
