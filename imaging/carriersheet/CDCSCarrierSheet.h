// Carrier-sheet core: one side (or strip) of a sheet through engine instance 1, the sheet's recognition,
// the crop inside it and the output size; the process-wide state it keeps between the two sides.
#pragma once

#include <cstdint>

struct CDCScanParam;
struct CDCShadowParam;
struct CDCResultInfo;

// The sheet record the interface builds (signed 64-bit words).
struct M2SSheetParam {
    int64_t nIsDuplex;
    int64_t nRearRotateAngle;
    int64_t CarrierSheetType;  // 6-bit mask of admitted types
    int64_t nFrontVerticalNoFlip;
    int64_t nFrontRotateAngle;
    int64_t Unused[2];
};
static_assert(sizeof(M2SSheetParam) == 56, "seven words");

// Module state, zero at load, cleared whole by cdcsResetCDCS.
struct CSState {
    int32_t IsMergeMode;
    int32_t IsNotTopAlignedDoc;
    int32_t BytesPerPixel;
    int32_t ChannelSeq;
    int32_t Depth;
    int32_t XResolution, YResolution;
    int32_t FrontRotateAngle, RearRotateAngle;
    int32_t OrientationAngle;
    int32_t FrontVerticalNoFlip;
    int32_t IsBgFoundA, IsBgFoundB;
    int32_t BgValueA, BgValueB;
    int32_t PaddedColorMode;
    int32_t FillR, FillG, FillB;
    int32_t IsPassThrough;
    int32_t IsSheet;
    int32_t IsCSInvert;
    int32_t CSLeftX, CSLeftY, CSRightX, CSRightY;
    int32_t CSRearShiftX;
    double CSPtnHeight;
    int32_t EdgeCleanMode;
    double EdgeFillT, EdgeFillL, EdgeFillR, EdgeFillB;
};

// A kept side image (A front, B rear).
struct CSSideImage {
    int32_t nIsReady;
    uint8_t* pBuffer;
    uint8_t* pData;
    int32_t nWidth, nHeight;
    int32_t nBytesPerLine;
};

// The merged layout: merged size, then per region X, Y, first column, first row, end column, end row,
// source start x, y, column step, row step, width, height.
struct CSRegion {
    int32_t X, Y, FirstCol, FirstRow, EndCol, EndRow, SrcX, SrcY, ColStep, RowStep, Width, Height;
};
struct CSMergeLayout {
    int32_t nWidth, nHeight;
    CSRegion Region[2];
};
static_assert(sizeof(CSMergeLayout) == 26 * 4, "26 words");

CSState* cdcsState();
CSSideImage* cdcsSide(int rear);
CSMergeLayout* cdcsLayout();

// 0..44 -> 0, 45..134 -> 90, 135..224 -> 180, 225..314 -> 270, 315..359 -> 0, any integer degrees.
int cdcsSnapAngle(int64_t angle);

int LMCarrierSheet(const M2SSheetParam* pSheet, const CDCScanParam* pParam, const CDCShadowParam* pShadow,
                   const uint8_t* pSrc, long lSrcWidth, long lSrcHeight, long lSrcBytesPerLine, long lDepth,
                   long lBytesPerPixel, long lChannelSeq, long lXRes, long lYRes, long* plReady,
                   CDCResultInfo* pBadPixels, float* pfSkewAngle, long* plRequestLines, long* plStartX,
                   long* plStartY, long* plOutWidth, long* plOutHeight);
int cdcsIsCarrierSheet();
int cdcsResetCDCS();
void cdcsGetCSParameters(int nIsRearSide, CSState* pState);

int LMReadCDCSImage(const uint8_t* pSrc, const uint8_t* pSrcRequest, uint8_t* pDst, long lDepth,
                    long lBytesPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight,
                    long lRequestedHeight, long lSrcBytesPerLine, long lDstBytesPerLine, int64_t* plDocType,
                    int64_t* plOutWidth, int64_t* plOutHeight, int64_t* plFlag);
int LMReadCDCSMergeImage(uint8_t* pDst, long lDstChannelSeq, long lDstBytesPerLine, long* plDstWidth,
                         long* plDstHeight);
