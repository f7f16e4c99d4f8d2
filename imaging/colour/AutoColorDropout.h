// Automatic colour drop-out: colours dropped by projection onto the lines from the background to each drop
// colour, the choice of those colours, and the worker behind AdvColorDrop2.
#pragma once

#include <cstdint>

#include "include/Lumetra.h"

// A colour of the drop lists (16 bytes).
struct ACD_COLOR {
    uint8_t R, G, B;
    uint8_t C1, C2;  // filled for given colours only
    uint8_t reserved[3];
    int32_t ratio;   // C1 * 100 / C2
    int32_t family;  // 0 none, 2 neutral, 3 red, 4 green, 5 blue, 6 other
};
static_assert(sizeof(ACD_COLOR) == 16);

enum AcdFamily { kAcdNone = 0, kAcdNeutral = 2, kAcdRed = 3, kAcdGreen = 4, kAcdBlue = 5, kAcdOther = 6 };

// The drop-out of a page: the page, its labels, the colours to drop, background and kept colour, outputs.
struct AcdDropColorArgs {
    const uint8_t* src{};
    int width{};
    int height{};
    uint16_t resolution{};
    int mode{};
    const uint8_t* labels{};
    int labelValue{};
    ACD_COLOR* colours{};
    int count{};
    int bgR{};
    int bgG{};
    int bgB{};
    int keepR{};
    int keepG{};
    int keepB{};
    unsigned darkening{};
    uint8_t** dst{};
    uint32_t* outWidth{};
    uint32_t* outHeight{};
    NIDATA* pNi{};
    long* plStatus{};
};
long DoDropColor(const AcdDropColorArgs& args);

// Gray page (OutImage.OutMode 2) or 1-bit page through the dynamic threshold from `src` into *dst, the
// given colours removed. 0; 1 when no colour can be dropped (nothing written); -4002 count outside 1..6 or
// an unknown layout; -4001 no memory; or the dynamic threshold's failure.
long DoDropColor(const uint8_t* src, int width, int height, uint16_t resolution, int mode,
                 const uint8_t* labels, int labelValue, ACD_COLOR* colours, int count, int bgR, int bgG,
                 int bgB, int keepR, int keepG, int keepB, unsigned darkening, uint8_t** dst,
                 uint32_t* outWidth, uint32_t* outHeight, NIDATA* pNi, long* plStatus);

// 255 where either page is above 244, else the larger value.
long MergeDropImages(const uint8_t* first, int width, int height, const uint8_t* second, uint8_t** dst);

// One channel of each source pixel (Gray.ColorFilter 3: B, 2: G, else R) into dst.
long AutoColorDropout_Color2Gray(uint8_t* dst, const uint8_t* src, int wr, int wg, int wb, NIDATA* pNi);

// `speed` 2 fast, 0 quality; `extra` the (R, G, B) triples ending with (255, 255, 255) for colour filter 4.
// *dst null: allocated here. On failure a block allocated here is freed and *dst set to null.
long AutoColorDropout(const uint8_t* src, int width, int height, uint16_t resolution, int colorFilter,
                      int speed, const void* extra, uint8_t** dst, uint32_t* outWidth, uint32_t* outHeight,
                      NIDATA* pNi, long* plStatus);
