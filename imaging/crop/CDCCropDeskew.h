// Crop-and-deskew engine: the page core (angle, borders, adjustments) of one analysed strip.
#pragma once

struct CDCInfo;

// The core's values of one call, as the strip driver passes them.
struct CDCCropDeskewArgs {
    int bgFound, bgLevel, instance, cornerTop, cornerBottom, firstStrip;
    double eopGap;
    int rear, pageMode, horizontal, sideDetect, sidesAgree;
    const int* noShadowFlags;
    int width, height;
};

// 1, 2 (too small: the side failed), -9, or the failing result of a stage.
int cdcCropDeskew(int bgFound, int bgLevel, int instance, int cornerTop, int cornerBottom, int firstStrip,
                  double eopGap, int rear, int pageMode, int horizontal, int sideDetect, int sidesAgree,
                  const int noShadowFlags[4], CDCInfo* pInfo, int* requestedLines, int width, int height);
// Lines wanted below the strip for the lower corner of a document skewed by `angle` (border points in
// input pixels).
void cdcFindBottomCorner(CDCInfo* pInfo, int* requestedLines, int width, int height, double angle);
