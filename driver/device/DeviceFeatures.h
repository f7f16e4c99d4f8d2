// The model features: a model class lists the ones it has (CScanner::GetFeature answers them). The
// numbers are the device family's own and stay fixed; a name says what the feature changes.
#pragma once

#include <cstdint>

typedef uint32_t Device_Features;

enum DeviceFeature : Device_Features {
    kFeatureEndOfList = 0,
    // Any one of these admits the YCC scan modes in the parameter check.
    kFeatureYccModes1 = 1,
    kFeatureYccModes2 = 2,
    kFeatureYccModes3 = 3,
    kFeatureYccModes4 = 4,
    kFeatureYccModes7 = 7,
    kFeatureYccRearGamma = 6,             // one code-4 gamma set for the YCC device modes
    kFeatureBackgroundLines = 8,          // the background-line count is normalised
    kFeatureListed9 = 9,                  // listed, tested nowhere
    kFeatureCalibrateBeforeScan = 10,     // the reading thread calibrates before scanning
    kFeatureUncappedAdfRead = 11,         // no one-inch cap of ADF reads; unit released after each page
    kFeatureContinuousEndStage3 = 12,     // continuous scan: a page end moves the reader to stage 3
    kFeatureBackgroundBeforeWindow = 13,  // the background is scanned before calibration, not read after
    kFeatureContinuousResendWindow = 15,  // continuous scan: the window is sent again before each page
    kFeatureYccMatrixAllModes = 16,       // the YCC matrix is sent for every scan mode
    kFeatureBackgroundScanWidth = 19,     // the background is as wide as the scan, not the ADF
    kFeatureReleaseUnitPerPage = 20,      // the unit is released after each page
    kFeatureMediaCheckPerPage = 21,       // a media check runs before each page
    kFeatureT5EopStyle = 22,              // IsT5EOPStyle is true
    kFeatureT5EopStyleFlag = 23,          // IsT5EOPStyle answers blT5EOPStyle
    kFeatureColorCalibrationForGray = 25,
    kFeatureColorCalibration = 26,
    kFeatureFilterTableAllChannels = 27,  // colour drop-out sends three gamma tables
    kFeatureFixedPixelBounds = 28,        // pixel counts aligned to the device multiple; fixed bounds
    kFeatureRereadNvmAtJobStart = 29,     // the non-volatile record is read again at job start
    kFeatureHostHalftone = 30,            // halftone is made on the host from 8-bit gray
    kFeatureNeverCapAdfRead = 31,         // ADF reads are never capped to one inch
    kFeatureInvertGamma = 33,             // gamma bytes are sent complemented
    kFeatureForwardMultiFeed = 34,        // multi-feed is reported with the page
    kFeatureUsbPort = 35,                 // the ability reports the port as "USB"
    kFeatureListed36 = 36,                // listed, tested nowhere
    kFeatureSimplexFullBlocks = 37,       // simplex pages are read in full blocks
    kFeatureHostDiffusion = 38,           // error diffusion is made on the host from 8-bit gray
    kFeatureInquiryRetry = 41,            // a failed inquiry at open is sent once more
    kFeatureNoCalibration = 42,           // the reading thread never calibrates
    kFeatureRearGammaOnly = 43,           // one code-4 gamma set for every mode
    kFeatureNoRearWait = 44,              // duplex continuous scan does not wait for the rear
    kFeatureDoubleRearBuffer = 48,        // duplex mode 3: the rear buffer holds two blocks
    kFeatureInvertBinaryPadding = 59,     // background padding values are complemented
    kFeaturePageMode = 60,                // the reading thread waits for HVStartScan between pages
    kFeatureCancelAtPageEnd = 61,         // a cancel is honoured at the end of a page
    kFeatureListed62 = 62,                // listed, tested nowhere
    kFeatureIrUvImageType = 63,           // the window's image type takes the IR/UV bits
    kFeatureJpegRecompress = 64,          // undecoded device JPEG pages may be re-encoded
    kFeatureDeviceJpeg = 65,              // colour and gray are transferred as device JPEG
    kFeatureMinimum75 = 67,               // 75 dpi is the smallest resolution
    kFeatureJpegReadCheck = 68,           // tested by the read and JPEG decode threads
};
