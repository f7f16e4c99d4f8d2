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

// The templates as text, one character per 1/8-inch cell: '-' dark, '+' light, '0' ignored.
extern const char* const cdcsTemplateT5First;
extern const char* const cdcsTemplateT5Second;
extern const char* const cdcsTemplateT12First;
extern const char* const cdcsTemplateT12Second;
extern const char* const cdcsTemplateT6First;
extern const char* const cdcsTemplateT6Second;
