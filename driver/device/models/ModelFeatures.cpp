/*
 * Defines the feature list of each model class, an array that its constructor passes up to
 * CScanner. Each list ends with kFeatureEndOfList, because the header declares the arrays without
 * a length and a constructor receives just a pointer. Models with equal features share a macro,
 * while the others spell their list out. The header is needed for linking too: a const array at
 * namespace scope stays local to its file unless an extern declaration comes first.
 */
#include "device/models/ModelClasses.h"

// Fills six lists: ModelACL, ModelAC_DPI200with300X200, ModelCEL, ModelCSL, ModelCWL and ModelAA,
// so an edit here changes all six models. The macro carries the end mark itself; a feature for
// just one of them cannot be appended after the macro, where it would sit behind the end mark, but
// must go before it.
#define ACL_FEATURES                                                                                    \
    kFeatureListed9, kFeatureBackgroundLines, kFeatureBackgroundScanWidth, kFeatureContinuousEndStage3, \
        kFeaturePageMode, kFeatureCalibrateBeforeScan, kFeatureColorCalibrationForGray,                 \
        kFeatureRereadNvmAtJobStart, kFeatureContinuousResendWindow, kFeatureCancelAtPageEnd,           \
        kFeatureMinimum75, kFeatureJpegRecompress, kFeatureDeviceJpeg, kFeatureFixedPixelBounds,        \
        kFeatureEndOfList
// Fills the lists of CModelAD and CModelBG. Against ACL_FEATURES it adds kFeatureHostDiffusion and
// kFeatureIrUvImageType and leaves out kFeatureJpegRecompress and kFeatureDeviceJpeg.
#define AD_FEATURES                                                                                         \
    kFeatureListed9, kFeatureBackgroundLines, kFeatureBackgroundScanWidth, kFeatureHostDiffusion,           \
        kFeatureContinuousEndStage3, kFeaturePageMode, kFeatureCalibrateBeforeScan,                         \
        kFeatureColorCalibrationForGray, kFeatureRereadNvmAtJobStart, kFeatureCancelAtPageEnd,              \
        kFeatureMinimum75, kFeatureFixedPixelBounds, kFeatureIrUvImageType, kFeatureContinuousResendWindow, \
        kFeatureEndOfList
// Fills the lists of CModelAB and CModelCZ. It holds the features of ModelAHFeatures plus
// kFeatureMinimum75, kFeatureJpegReadCheck and kFeatureCancelAtPageEnd.
#define AB_FEATURES                                                                                         \
    kFeatureBackgroundLines, kFeatureListed9, kFeatureCalibrateBeforeScan, kFeatureContinuousEndStage3,     \
        kFeatureBackgroundScanWidth, kFeatureListed36, kFeatureSimplexFullBlocks, kFeatureDoubleRearBuffer, \
        kFeatureInvertBinaryPadding, kFeaturePageMode, kFeatureMinimum75, kFeatureJpegReadCheck,            \
        kFeatureCancelAtPageEnd, kFeatureEndOfList

// The shortest list, and the one the other CModelAH lists are variations of. It has no
// kFeatureCancelAtPageEnd, which CModelCT and CModelBL add for themselves.
const Device_Features ModelAHFeatures[] = {kFeatureBackgroundLines,
                                           kFeatureListed9,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureContinuousEndStage3,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureListed36,
                                           kFeatureSimplexFullBlocks,
                                           kFeatureDoubleRearBuffer,
                                           kFeatureInvertBinaryPadding,
                                           kFeaturePageMode,
                                           kFeatureEndOfList};
// The ModelAHFeatures entries followed by two more. The list is a full copy, so a feature added to
// ModelAHFeatures does not arrive here by itself.
const Device_Features ModelCTFeatures[] = {kFeatureBackgroundLines,
                                           kFeatureListed9,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureContinuousEndStage3,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureListed36,
                                           kFeatureSimplexFullBlocks,
                                           kFeatureDoubleRearBuffer,
                                           kFeatureInvertBinaryPadding,
                                           kFeaturePageMode,
                                           kFeatureCancelAtPageEnd,
                                           kFeatureListed62,
                                           kFeatureEndOfList};
// Of the four CModelAH lists, the only one without kFeatureInvertBinaryPadding.
const Device_Features ModelBLFeatures[] = {kFeatureBackgroundLines,
                                           kFeatureListed9,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureContinuousEndStage3,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureListed36,
                                           kFeatureSimplexFullBlocks,
                                           kFeatureDoubleRearBuffer,
                                           kFeaturePageMode,
                                           kFeatureCancelAtPageEnd,
                                           kFeatureEndOfList};
// The ModelAHFeatures entries plus kFeatureFilterTableAllChannels, which appears in no other list
// here. The class that uses it also adjusts the gamma table by colour filter.
const Device_Features ModelAH_NimbrelColorDropFeatures[] = {kFeatureBackgroundLines,
                                                            kFeatureListed9,
                                                            kFeatureCalibrateBeforeScan,
                                                            kFeatureContinuousEndStage3,
                                                            kFeatureBackgroundScanWidth,
                                                            kFeatureListed36,
                                                            kFeatureSimplexFullBlocks,
                                                            kFeatureDoubleRearBuffer,
                                                            kFeatureFilterTableAllChannels,
                                                            kFeatureInvertBinaryPadding,
                                                            kFeaturePageMode,
                                                            kFeatureEndOfList};
// Default list of CModelAC itself; subclasses pass their own list instead of extending this one.
const Device_Features ModelACLFeatures[] = {ACL_FEATURES};
// Equal in content to ModelACLFeatures but a separate array, so the two models can be given
// different features without touching a constructor.
const Device_Features ModelAC_DPI200with300X200Features[] = {ACL_FEATURES};
// ACL_FEATURES without kFeatureDeviceJpeg, while kFeatureJpegRecompress stays. It is written out
// because a macro that already ends in the end mark offers no way to take one entry away; a change
// to ACL_FEATURES meant for this model too has to be repeated here.
const Device_Features ModelCYFeatures[] = {kFeatureListed9,
                                           kFeatureBackgroundLines,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureContinuousEndStage3,
                                           kFeaturePageMode,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureColorCalibrationForGray,
                                           kFeatureRereadNvmAtJobStart,
                                           kFeatureContinuousResendWindow,
                                           kFeatureCancelAtPageEnd,
                                           kFeatureMinimum75,
                                           kFeatureJpegRecompress,
                                           kFeatureFixedPixelBounds,
                                           kFeatureEndOfList};
// The IR/UV entry in this list goes with the image and background overrides of CModelAD, which
// build the IR/UV stage chains.
const Device_Features ModelADFeatures[] = {AD_FEATURES};
const Device_Features ModelBGFeatures[] = {AD_FEATURES};
// ACL_FEATURES plus kFeatureHostHalftone and kFeatureInvertBinaryPadding, kept in step with the
// macro by hand.
const Device_Features ModelAGFeatures[] = {kFeatureListed9,
                                           kFeatureBackgroundLines,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureContinuousEndStage3,
                                           kFeaturePageMode,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureColorCalibrationForGray,
                                           kFeatureRereadNvmAtJobStart,
                                           kFeatureContinuousResendWindow,
                                           kFeatureHostHalftone,
                                           kFeatureCancelAtPageEnd,
                                           kFeatureInvertBinaryPadding,
                                           kFeatureMinimum75,
                                           kFeatureJpegRecompress,
                                           kFeatureDeviceJpeg,
                                           kFeatureFixedPixelBounds,
                                           kFeatureEndOfList};
// ACL_FEATURES plus kFeatureHostHalftone; it differs from ModelAGFeatures just in lacking
// kFeatureInvertBinaryPadding.
const Device_Features ModelBQFeatures[] = {kFeatureListed9,
                                           kFeatureBackgroundLines,
                                           kFeatureBackgroundScanWidth,
                                           kFeatureContinuousEndStage3,
                                           kFeaturePageMode,
                                           kFeatureCalibrateBeforeScan,
                                           kFeatureColorCalibrationForGray,
                                           kFeatureRereadNvmAtJobStart,
                                           kFeatureContinuousResendWindow,
                                           kFeatureHostHalftone,
                                           kFeatureCancelAtPageEnd,
                                           kFeatureMinimum75,
                                           kFeatureJpegRecompress,
                                           kFeatureDeviceJpeg,
                                           kFeatureFixedPixelBounds,
                                           kFeatureEndOfList};
// The three CModelDuplex7Line models and CModelAA below have equal lists, so what sets them apart
// is their derivation variant and gamma override, not their features.
const Device_Features ModelCELFeatures[] = {ACL_FEATURES};
const Device_Features ModelCSLFeatures[] = {ACL_FEATURES};
const Device_Features ModelCWLFeatures[] = {ACL_FEATURES};
const Device_Features ModelAAFeatures[] = {ACL_FEATURES};
const Device_Features ModelABFeatures[] = {AB_FEATURES};
// Still the full CModelAB list: the JPEG abilities CModelCZ hides are masked in its
// SetInquiryData, not removed here.
const Device_Features ModelCZFeatures[] = {AB_FEATURES};
