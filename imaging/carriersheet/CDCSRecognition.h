// Carrier-sheet type recognition on the sampled working images of engine instance 1 (selected by the
// caller): the header's two rows of 1/8-inch cells against the type templates, or T3T4's sample bar.
#pragma once

// Each returns 1 when it ran or skipped, -9 when a working buffer could not be had. Outputs may be null.
int cdcsCSRecognition_T6(int nPass, int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                         int* pIsCSInvert, double dSheetWidth, double dSheetHeight, int* pCheckIsBlackSheet,
                         int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY, double* pCSPtnHeight);
int cdcsCSRecognition_T5(int nPass, int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                         int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                         double* pCSPtnHeight);
int cdcsCSRecognition_T3T4(int nIsRearSide, int nIsDuplex, int nTypeMask, int* pIsCarrierSheet,
                           int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                           double* pCSPtnHeight);
int cdcsCSRecognition_T1T2(int nPass, int nIsRearSide, int nIsDuplex, int nSelector, int* pIsCarrierSheet,
                           int* pIsCSInvert, int* pCSLeftX, int* pCSLeftY, int* pCSRightX, int* pCSRightY,
                           double* pCSPtnHeight);

// The cell threshold of the recogniser of type code nType (32 T6, 17 T5, else T1T2) for a header band
// mean: 1 when the cells are read, 0 when the mean rules the sheet out; *pInverted 1 in T6's inverted mode.
int cdcsBandThreshold(int nType, int nMean, int* pThreshold, int* pInverted);

// The templates as text, one character per 1/8-inch cell: '-' dark, '+' light, '0' ignored.
extern const char* const cdcsTemplateT5First;
extern const char* const cdcsTemplateT5Second;
extern const char* const cdcsTemplateT12First;
extern const char* const cdcsTemplateT12Second;
extern const char* const cdcsTemplateT6First;
extern const char* const cdcsTemplateT6Second;
