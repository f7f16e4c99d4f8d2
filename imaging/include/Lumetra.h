/* libLumetra: the image library's exported interface. Plain C; shared by the library, the backend and the
 * drivers. */
#ifndef LUMETRA_H
#define LUMETRA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported functions carry this mark; everything else in the library is hidden. */
#define LUMETRA_API __attribute__((visibility("default")))

/* Return values of the image entry points. */
enum ImgErrorCode {
    ERR_UNKNOWN = -4000,
    ERR_LOWMEMORY = -4001,
    ERR_NOTSUPPORT = -4002,
    ERR_BADVALUE = -4003,
    ERR_MODULEFAIL = -4004,
    ERR_ILLEGALDATA = -4005,
    ERR_ILLEGALINPUTBUFFER = -4007,
    ERR_TEMPLATEFILE = -4008
};

/* Status values written through the last argument of the image entry points (0 = nothing to report). */
enum ImgStatusCode {
    SS_NOTCOLOR = -1001,
    SS_COLOR = -1002,
    SS_BLANKPAGE = -1003,
    SS_NOTCOLORINPUT = -1004,
    SS_BADMODE = -1006,
    SS_ILLEGALDATA = -1007,
    SS_BITSUNSUPPORTED = -1008,
    SS_NOIMAGE = -1009,
    SS_ORIENTATIONFAIL = -1010,
    SS_THRESHOLDFAIL = -1011,
    SS_LOWMEMORY = -1012,
    SS_BADARGUMENT = -1013,
    SS_NOTSUPPORT = -1014,
    SS_UNKNOWN = -1015,
    SS_ILLEGALINPUTBUFFER = -1018,
    SS_ANGLE0 = -1019,
    SS_ANGLE270 = -1020,
    SS_ANGLE180 = -1021,
    SS_ANGLE90 = -1022,
    SS_BUFFERTOOSMALL = -1023,
    SS_NOTHINGDONE = -1024,
    SS_LOWMEMORYCROP = -1035,
    SS_MORESTRIPS = -1036,
    SS_TAIWANIDCARDFRONT = -1038,
    SS_TAIWANIDCARDREAR = -1039,
    SS_TEMPLATEFILE = -1040
};

/* Patch-code types: the status of PatchCode's read and the type it draws; -1024 minus the label number
   printed on the sheet. */
typedef enum {
    PATCH_CODE_1 = -1025,
    PATCH_CODE_2 = -1026,
    PATCH_CODE_3 = -1027,
    PATCH_CODE_4 = -1028,
    PATCH_CODE_5 = -1029,
    PATCH_CODE_6 = -1030,
    PATCH_CODE_7 = -1031,
    PATCH_CODE_8 = -1032,
    PATCH_CODE_9 = -1033,
    PATCH_CODE_10 = -1034
} PatchCodeType;

/* Colour modes: InImage.ScanMode and the low 7 bits of OutImage.OutMode. */
enum LumetraColorMode {
    LM_MODE_BW = 1,   /* 1 bit per pixel, a set bit is white, leftmost pixel in bit 7 */
    LM_MODE_GRAY = 2, /* 8 bits */
    LM_MODE_RGB = 4,  /* 24 bits: red, green, blue */
    LM_MODE_RGBX = 8, /* 32 bits: red, green, blue, unused */
    LM_MODE_XRGB = 16 /* 32 bits: unused, red, green, blue */
};
#define LM_MODE_MASK 0x7F
#define LM_MODE_JPEG 0x80 /* ScanMode: a JPEG source (JPEG crop); OutMode: JPEG data */

/* High bits of OutImage.OutMode. */
#define LM_OUTMODE_COMPACT 0x2000
#define LM_OUTMODE_AUTOCOLOR 0xC000

/* Channel sequence codes handed to the processing modules. */
enum LumetraChannelSeq {
    LM_SEQ_ONE = 0, /* one channel */
    LM_SEQ_RGB = 1,
    LM_SEQ_RGBX = 2,
    LM_SEQ_BGR = 3,
    LM_SEQ_BGRX = 4,
    LM_SEQ_XRGB = 5
};

/* OutImage.EdgeCleanup bits. */
#define EDGE_FIXMODE 0x01
#define EDGE_AUTOMODE 0x02
#define EDGE_TAIWANIDCARD 0x04
#define EDGE_TAIWANIDCARDBORDER 0x0C
#define EDGE_AUTOTEARMODE 0x80 /* together with EDGE_AUTOMODE */

#pragma pack(push, 1)

typedef struct {
    uint8_t ScanType; /* 0 flatbed, 1 feeder front, 2 feeder both sides, 3 feeder rear */
    uint8_t ScanMode; /* colour mode; bit 7 marks a JPEG source */
    uint8_t BitsPerPixel;
    uint8_t SamplePerPixel;
    uint16_t x; /* region origin: pixels from the left */
    uint16_t y; /* region origin: lines from the top */
    uint32_t Pixel;
    uint32_t Line;
    uint16_t CurPages; /* page number within the job, from 1 */
    uint16_t ScanTypeMaxWidth;
    uint16_t XRes;
    uint16_t YRes;
    uint32_t BytesPerLine;
    uint8_t ColorFilter;
    uint8_t BackgroundColor; /* gray level of the scanner background */
    uint16_t EOPGap;
    uint8_t RefSkewAngle[2];
    uint8_t Reserved1[2];
} NIINIMAGE;

typedef struct {
    uint8_t Mode;
    uint8_t AdvDrop;
    uint8_t ColorFilter;
    uint8_t DropThreshold;
    uint16_t BytesPerLine; /* result: row length of a 1-bit output */
    uint8_t BackgroundColor;
    uint8_t BWThreshold;
    uint8_t DyThreshold;
    uint8_t HalftoneSize[2];
    uint8_t BitsGTable;
    uint8_t* HalftoneTable;
    uint8_t* TableM;
    uint8_t Compression; /* 0 raw 1-bit, 1 G4 in a TIFF file, 2 raw G4 */
    uint8_t RDropValue;
    uint8_t GDropValue;
    uint8_t BDropValue;
    uint8_t DropTolerance;
    /* result: size of G4 output, most significant byte first (the three "Reserved1" bytes) */
    uint8_t G4SizeHighByte;
    uint8_t G4SizeMedianByte;
    uint8_t G4SizeLowByte;
} NIBWSETTING;

typedef struct {
    uint8_t Mode;
    uint8_t AdvDrop;
    uint8_t ColorFilter;
    uint8_t DropThreshold;
    uint8_t BackgroundLevel;
    uint8_t BackgroundColor;
    uint8_t Compression; /* 2 = JPEG */
    uint8_t BitsGTable;
    uint8_t* TableM;
    uint8_t JPEGQuality;
    uint8_t RDropValue;
    uint8_t GDropValue;
    uint8_t BDropValue;
    uint8_t DropTolerance;
    uint8_t Reserved1[11];
} NIGRAYSETTING;

typedef struct {
    uint8_t Mode;
    uint8_t IccProfile;
    uint8_t BackgroundColorR;
    uint8_t BackgroundColorG;
    uint8_t BackgroundColorB;
    uint8_t Reserved[2];
    uint8_t BitsGTable;
    uint8_t* TableM;
    uint8_t* TableR;
    uint8_t* TableG;
    uint8_t* TableB;
    uint8_t Compression; /* 2 = JPEG */
    uint8_t JPEGQuality;
    uint8_t Reserved1[2];
} NICOLORSETTING;

typedef struct {
    uint16_t Left;
    uint16_t Top;
    uint16_t Right;
    uint16_t Bottom;
} NIEDGE;

typedef struct {
    int16_t Left;
    int16_t Top;
    int16_t Right;
    int16_t Bottom;
} NIADJCROP;

typedef struct {
    int8_t isZeroBlack; /* non-zero: bit value 0 is black */
    uint8_t ratio;
    uint8_t dotsNumber;
} NINOISE;

typedef struct {
    uint8_t AOMode;
    uint16_t AreaLeft;
    uint16_t AreaTop;
    uint16_t AreaRight;
    uint16_t AreaBottom;
} NIAO;

typedef struct {
    uint16_t JPEGDecodePosY;
    uint16_t JPEGDecodeLines;
} NIJPEG;

typedef struct {
    uint8_t byteLineTypeBeRemoved; /* 1 form lines, 2 horizontal, 3 vertical */
    int16_t sLinePixelLengthIn300Dpi;
} NIFORMLINEREMOVAL;

/* One byte, named after the operation that reads it. */
typedef union {
    uint8_t BackgroundSensitivity;
    uint8_t UnsharpMskSensitivity;
    uint8_t FilterMaskSize;
} NIMASK;

typedef struct {
    uint16_t OutMode; /* colour mode in the low 7 bits (0 = the input's), bit 7 JPEG data, high bits flags */
    uint8_t ACThreshold;
    uint16_t Option;
    NIBWSETTING BW;
    NIGRAYSETTING Gray;
    NICOLORSETTING Color;
    uint8_t Merge2Side;
    uint8_t Despeckle;
    uint8_t AutoCrop;
    uint8_t Rotate;
    uint32_t ImageWidth;  /* result */
    uint32_t ImageHeight; /* result */
    uint32_t RefBlankSize;
    uint8_t BlankPageDetect;
    uint8_t BlankThreshold;
    uint8_t HoleRemoval;
    uint8_t InternalUse; /* stream byte or crop id between the calls of one page */
    uint8_t BackgroundSmooth;
    uint8_t Filter;
    NIMASK Mask;
    uint8_t EdgeCleanup;
    NIEDGE Edge;
    NIADJCROP AdjCrop;
    NINOISE Noise;
    NIAO AO;
    NIJPEG Jpeg;
    NIFORMLINEREMOVAL FormLineRemoval;
    uint8_t Reserved[29];
} NIOUTIMAGE;

/* The argument block of every image entry point. */
typedef struct {
    uint32_t Size;  /* reserved: callers set 0 */
    char Model[24]; /* "PIDVID": 4 hex digits of the product id, 4 of the vendor id */
    NIINIMAGE InImage;
    NIOUTIMAGE OutImage;
} NIDATA, *pLNIDATA;

/* Skew angle and bad-pixel count of the crop entry points (their fourth argument). */
typedef struct {
    float SkewAngle;
    uint16_t BadPixelCount;
} DeskewCropDocInfo;

/* One document of DeskewCropOnlyDetectAngle. On input a DocIndex of 1 in the caller's first record marks an
   ID card (flatbed road). */
typedef struct {
    int64_t DocIndex;
    int64_t Width;
    int64_t Height;
    int64_t StartX;
    int64_t StartY;
    int64_t Angle; /* 1/128 degree */
} DetectAngleResult;

/* The EXIF texts of JpegDecoderEXIF and JpegEncoderEXIF: zero-padded, a text of 256 characters fills its
   field without a terminating zero. */
typedef struct EXIFImageInfo {
    char Software[256]; /* EXIF tag 0x0131 */
    char Artist[256];   /* EXIF tag 0x013B */
} EXIFImageInfo;

/* A punch hole found by PunchHoleDetection: inclusive box in full-resolution pixels, already grown. */
typedef struct {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} HoleBox;

/* The two grown boxes of one double punch. */
typedef struct {
    int32_t left1;
    int32_t top1;
    int32_t right1;
    int32_t bottom1;
    int32_t left2;
    int32_t top2;
    int32_t right2;
    int32_t bottom2;
} DoubleHoleBox;

/* The sixth argument of PunchHoleDetection (filled: four arrays of 128 entries from the library allocator)
   and PunchHoleRepair (which releases the arrays on success). Arrays left in a record are the caller's to
   release with FreeMemory. */
typedef struct {
    HoleBox* pSquareHole;
    HoleBox* pCircleHole;
    HoleBox* pEllipseHole;
    DoubleHoleBox* pDoublePunchHole;
    int32_t nSquareHole;
    int32_t nCircleHole;
    int32_t nEllipseHole;
    int32_t nDoublePunchHole;
} PunchHoleList;

#pragma pack(pop)

/* Releases a block that the library handed to the caller; null is allowed. Always returns 0. */
LUMETRA_API long FreeMemory(void* block);

/* Start-up, shut-down, debug mode and version. The drivers' JPEG-only edition, built from these sources,
   declares its own start-up interface. */
#ifndef ORLIX_JPEG_EDITION
/* Starts the library or counts one more user; the text is not interpreted (null allowed). Returns 0. */
LUMETRA_API long InitializeLib(const char* text);
/* InitializeLib with the same text; the second argument is not used. */
LUMETRA_API long InitializeLibEx(const char* text, void* unused);
/* Counts one user less and releases shared state. Returns 0. */
LUMETRA_API long TerminateLib(void);
/* Sets the debug word and, when `path` is given, the debug folder (created 0700). Returns 0. */
LUMETRA_API long SetDebugMode(unsigned int level, const char* path);
/* Copies the version text into `buffer` (no terminating zero when it does not fit); the characters
   written, or -4003 for a null buffer or a length of 0 or below. */
LUMETRA_API long GetLumetraVersion(long len, char* buffer);
/* Restores the product settings to their defaults and writes 0 to *plStatus. Returns 0. */
LUMETRA_API long IdentifyProductSetting(const char* id, void* dataFile, long* plStatus);
/* Does nothing. Returns 0. */
LUMETRA_API long MachineReadableDetection(void);
#endif

/* JPEG decoding and encoding. */
/* Decodes the JFIF stream pSrc of *pulJpegSize bytes: with pDes null only its header; otherwise the band of
   OutImage.Jpeg.JPEGDecodeLines lines (0 = the whole image, else a multiple of 16) from JPEGDecodePosY into
   *pDes, allocated when null. The stream stays open in OutImage.InternalUse between the bands of a page.
   pSrc and pDes both null release it. The image is described in InImage afterwards. */
/* Hands the page to an attached barcode engine; pDes receives the result array, pRequest is the
   request (search area, type, parameter). Without an engine: 0 and no results. */
LUMETRA_API long BarcodeDetection(void* pSrc, void** pDes, NIDATA* pNi, void* pRequest, long* plStatus);

LUMETRA_API long JpegDecoder(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulJpegSize,
                             long* plStatus);
/* JpegDecoder, then the Software and Artist texts of the stream's EXIF segment into *pInfo. */
LUMETRA_API long JpegDecoderEXIF(void* pSrc, void** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                 unsigned long* pulJpegSize, long* plStatus);
/* Encodes the raw image described by InImage into a JFIF stream in *pDes (allocated when null, with room for
   an EXIF segment) at the quality byte of OutImage.Gray or OutImage.Color; its length goes to
   *pulJFIFSize. */
LUMETRA_API long JpegEncoder(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulJFIFSize,
                             long* plStatus);
/* JpegEncoder, then an EXIF segment with the texts of *pInfo written into the stream in place. */
LUMETRA_API long JpegEncoderEXIF(void* pSrc, void** pDes, NIDATA* pNi, EXIFImageInfo* pInfo,
                                 unsigned long* pulJFIFSize, long* plStatus);

/* JPEG crop: a JFIF or raw page (InImage.ScanMode bit 7: JFIF) whole in one call (pSrc and pDes), or strip
   by strip with pDes null and pDes given at the end; the output, JFIF or raw as OutImage asks, comes in
   one piece or one strip per call while the status is -1036. The crop id stays in OutImage.InternalUse
   between the calls of a page; pSrc and pDes both null release it, a null pNi releases every id. */
LUMETRA_API long JpegCropEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                            unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                            long* plDesStripHeight);
LUMETRA_API long JpegCrop(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize, long* plStatus,
                          unsigned long ulJFIFSize, long* plDesStripHeight);
/* JpegCropEx while scanning continuously, with the start of the next input as the request strip. */
LUMETRA_API long JpegCropContEx(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                unsigned long* pulDesJFIFSize, long* plStatus, unsigned long ulJFIFSize,
                                void* pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                long* plDesStripHeight);
LUMETRA_API long JpegCropCont(void* pSrc, void** pDes, NIDATA* pNi, unsigned long* pulDesJFIFSize,
                              long* plStatus, unsigned long ulJFIFSize, void* pSrcRequest,
                              unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                              long* plDesStripHeight);

/* Processing. */
/* Blank-page decision on the page described by InImage at the sensitivity OutImage.BlankThreshold; with
   OutImage.RefBlankSize set, by the page's estimated G4 size against it. Status -1003 for a blank page.
   pDes is not used. */
LUMETRA_API long BlankPageDetection(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Removes isolated black dots from a 1-bit page: a black pixel turns white when the window of reach
   OutImage.Noise.ratio around it holds at most Noise.dotsNumber black pixels. Noise.isZeroBlack: a 0 bit of
   the source is black; the result has 0 = black. *pDes may be pSrc (in place), null (a new block) or a block
   of the library. */
LUMETRA_API long DoDespeckle(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Punch holes (round, square, slot, double punch) near the page's edges filled from the paper around them:
   gray (8 bits) or RGB (24 bits) pages with packed rows; InImage.BackgroundColor, the backing's gray, steers
   the detection. *pDes: the source (written over), null (a new block) or a buffer of the page's size. */
LUMETRA_API long PunchHoleRemoval(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* pStatus);
/* A scanned optical-mark sheet (8 or 24 bits, InImage.XRes; searched at half size above 200 dpi) straightened
   onto the OMR template file named by pTemplate (a path, read only): *pDes receives a new block of the
   template's full size (OutImage.ImageWidth x ImageHeight, rows packed), released with FreeMemory; OutMode 2
   or 4. -4008/-1040 for a template that cannot be read, -4005/-1009 when fewer than four marks match. */
LUMETRA_API long OMRCorrection(void* pSrc, void** pDes, NIDATA* pNi, void* pTemplate, long* plStatus);
/* The holes of the page into *pList (its four arrays allocated anew, at most 128 boxes of each kind);
   pDes must not be null and is not used. */
LUMETRA_API long PunchHoleDetection(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* pStatus,
                                    PunchHoleList* pList);
/* The source with the boxes of *pList filled into *pDes as PunchHoleRemoval does; on success the list's
   arrays are released and the record cleared. */
LUMETRA_API long PunchHoleRepair(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* pStatus,
                                 PunchHoleList* pList);
/* Turns the ruled lines of a 1-bit page white: OutImage.FormLineRemoval.byteLineTypeBeRemoved 1 all form
   lines, 2 horizontal, 3 vertical; sLinePixelLengthIn300Dpi the shortest line in 300 dpi pixels (0 or -1: the
   default). Marks touching or crossing the lines stay. *pDes null: a new block; OutImage.BW.BytesPerLine
   receives the row length. */
LUMETRA_API long FormLinesRemoval(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Turns the page upright by the orientation hook's quarter turn; status -1019 (upright), -1022, -1021 or
   -1020 (turned 90, 180 or 270 degrees counter-clockwise to right it) or -1024 (undecided, copied unturned).
   OutImage.Rotate 6 only detects. */
LUMETRA_API long AutoOrientation(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Resamples a 300 dpi gray or colour page to 200 dpi when it is at least 157 mm long (else keeps 300) into
   OutImage.OutMode (1 black and white, 2 gray, 4 colour); the status receives the chosen resolution. */
LUMETRA_API long AutoResolution(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Dynamic threshold of an 8-bit gray or 24-bit colour page into the 1-bit page *pDes (a caller buffer of
   OutImage.BW.BytesPerLine x Line bytes) at the sensitivity OutImage.BW.DyThreshold (0: 20); with
   BW.Compression 1 or 2, the page in *pDes is then released and *pDes replaced by a G4 TIFF file or a bare
   G4 stream (a block to release with FreeMemory). */
LUMETRA_API long lThreshold(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Background smoothing (OutImage.BackgroundSmooth) or removal of an 8-bit gray or 24/32-bit colour page into
   *pDes (null: a new block of Line x BytesPerLine bytes, released with FreeMemory; equal to pSrc: in place);
   content pixels keep their values, a page under one inch comes back unchanged with status -1024. */
LUMETRA_API long BackgroundProcess(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Gray output of an 8-bit gray or 24-bit colour page into the W x H gray bytes of *pDes: OutImage.Gray.Mode 0
   renders a document (shadow-to-highlight stretch, paper white), 1 a photograph (tone optimisation), other
   values convert to gray only. */
LUMETRA_API long GrayQuality(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Blur (OutImage.Filter 1), sharpen (2) or unsharp mask (3) of an 8-, 24- or 32-bit page at the level
   OutImage.Mask (at most 15) into *pDes (null: a new block of Line x BytesPerLine bytes); other Filter values
   do nothing. */
LUMETRA_API long DoFilter(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Colour decision on a 24-bit page: status -1002 (colour; *pDes, when given, receives a copy of the page) or
   -1001 (not colour; *pDes, when given, receives the gray or black-and-white page OutImage.OutMode asks for).
   OutImage.ACThreshold 1..99 is the sensitivity, other values the product setting (37). */
LUMETRA_API long AutoColorDetection(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Keeps only the colour OutImage.BW or Gray (ColorFilter 1 red, 2 green, 3 blue, 4 the drop values) and the
   dark writing of a 24-bit page; gray (OutMode 2) or black and white (OutMode 1) into the buffer *pDes. */
LUMETRA_API long AdvColorKeep(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* Drops the colour named by OutImage.BW or Gray from a 24-bit page into the buffer *pDes; with
   BW.Compression 1 or 2 *pDes is then replaced by G4 data (a block to release with FreeMemory). */
LUMETRA_API long AdvColorDrop(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* AdvDrop 1 or ColorFilter 0 of OutImage.BW (OutMode 1) or Gray (2): as AdvColorDrop. AdvDrop bits 0x41: the
   automatic drop-out's fast road, bits 0x81 its quality road (ColorFilter 1 red, 2 green, 3 blue, 4 the
   (R, G, B) triples at `extra` ending with (255, 255, 255), 5 automatic) from a 24- or 32-bit page into *pDes
   (null: a new block to release with FreeMemory); 1-bit pages become G4 data as in AdvColorDrop. */
LUMETRA_API long AdvColorDrop2(void* pSrc, void** pDes, NIDATA* pNi, void* extra, long* plStatus);
/* Gray (OutMode bit 1) and black-and-white (bit 0) copies of an 8- or 24-bit page, held for
   GetMultipleImage; the status is the number of copies. pDes is not used. */
LUMETRA_API long MultiStream(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* The scan of an open book (ScanMode 2 with 8 bits, 4 with 24) with the darkening along the binding and the
   page edges evened out, at its own size and layout, into *pDes (null: a new block to release with
   FreeMemory). Rows longer than the packed row are read as BytesPerLine says; the output rows are packed.
   A failure of the correction is returned with the status -1015. */
LUMETRA_API long BookScanCorrection(void* pSrc, void** pDes, NIDATA* pNi, void* unused, long* plStatus);
/* The next copy held by MultiStream whose type shares a bit with OutImage.OutMode (0: the first, and OutMode
   becomes its type) into *pDes (reallocated); the status is the number of copies left. */
LUMETRA_API long GetMultipleImage(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                  long* plStatus);

/* Crop and deskew. */
/* The page described by InImage cut to its document and straightened (OutImage.AutoCrop bit 0 crops,
   Rotate 1 deskews, 3/4/5 also turn by 90/270/180) into *pDes (a new block when null); *pDocInfo receives the
   negated skew angle and the bad-pixel count. */
LUMETRA_API long DeskewCrop(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                            long* plStatus);
/* One strip of a page being scanned (or the whole page): *plSrcRequestLines are the lines the output still
   needs; OutImage.ImageWidth and ImageHeight the size to come. */
LUMETRA_API long DeskewCropCont(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                long* plStatus, long* plSrcRequestLines);
/* The document of the last DeskewCropCont into *pDes, with the requested lines of the next strip. */
LUMETRA_API long GetDeskewCropContImage(void* pSrc, void** pDes, NIDATA* pNi, void* pSrcRequest,
                                        long* plStatus, long lSrcRequestLines);
/* Paints the margins OutImage.Edge (pixels) of a cropped page with the background colour (EdgeCleanup 0x01)
   into the caller's block *pDes, which may be pSrc. */
LUMETRA_API long EdgeCleanup(void* pSrc, void** pDes, NIDATA* pNi, void* pUnused, long* plStatus);
/* DeskewCrop that also gives the fill colour to the scanner background around the document. */
LUMETRA_API long SwitchBackground(void* pSrc, void** pDes, NIDATA* pNi, DeskewCropDocInfo* pDocInfo,
                                  long* plStatus);
/* Measures the document of a sheet-fed page without cropping: the caller's first record (*pDes) receives its
   index 0, output size, start point and the skew angle x -128; the status is 1. */
LUMETRA_API long DeskewCropOnlyDetectAngle(void* pSrc, void** pDes, NIDATA* pNi, long* plMaxPagesBufferIn,
                                           long* plStatus);
/* Both sides of an ID card; an output this call allocated is released again on failure. */
LUMETRA_API long TaiwanIDCard(void* pSrc1, void* pSrc2, void** pDes1, void** pDes2, NIDATA* pNi,
                              void* pUnused, long* plStatus);

/* Two-side merge, continuous form and patch code. */
/* The front pSrc and rear pSrc2 (same size, InImage.ScanType 2) of a folded document in a carrier sheet
   merged into one image in *pDes (null: a new block to release with FreeMemory); OutImage.Merge2Side bit 0
   must be set. On failure the crop engine and the merge state are reset. */
LUMETRA_API long Merge2Side(void* pSrc, void** pDes, NIDATA* pNi, void* pSrc2, long* plStatus);
/* One strip of a continuous form (InImage: the strip; the side from ScanType and CurPages) into the side's
   run; a page cut from it (fPaperLength inches with lHolesNum feed holes along each edge, fOverlappedT and
   fOverlappedB inches above and below, at most 1 each) comes back in *pDes (null: a new block to release
   with FreeMemory) with *plDoGetImage set to (void*)1 and OutImage.ImageWidth and ImageHeight; its rows
   are packed. lFinished: the form has ended; call again without rows until no page comes back. pNi null
   resets both sides; pSrc and pDes null reset the side. */
LUMETRA_API long ContFormPaper(void* pSrc, void** pDes, NIDATA* pNi, void** plDoGetImage, long* plStatus,
                               long lFinished, float fPaperLength, long lHolesNum, float fOverlappedT,
                               float fOverlappedB);
/* With *plCreateType a PatchCodeType: draws that patch-code sheet of InImage.Pixel x Line pixels at XRes x
   YRes and BitsPerPixel (1, 8, 24, 32) into *pDes (null: a new block to release with FreeMemory); status 0,
   or -1024 for a sheet under 3.45 in (a new block is then white). Otherwise reads the region of pSrc that
   InImage describes: the status is the PatchCodeType found, 0 for none, -1024 for a page under one inch. The
   reader takes narrow bars of about 1/16 in (10 to 15 samples at 200 per inch); wider bars read as none. */
LUMETRA_API long PatchCode(void* pSrc, void** pDes, NIDATA* pNi, long* plCreateType, long* plStatus);

#ifdef __cplusplus
}
#endif

/* The layout is shared by every program that uses the block. */
#ifdef __cplusplus
#define LUMETRA_ASSERT_LAYOUT(cond, what) static_assert(cond, what)
#else
#define LUMETRA_ASSERT_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
#define LUMETRA_ASSERT_OFFSET(type, member, offset) \
    LUMETRA_ASSERT_LAYOUT(offsetof(type, member) == (offset), #type "." #member)

LUMETRA_ASSERT_LAYOUT(sizeof(void*) == 8, "NIDATA holds 64-bit pointers");
LUMETRA_ASSERT_LAYOUT(sizeof(NIINIMAGE) == 36, "NIINIMAGE size");
LUMETRA_ASSERT_LAYOUT(sizeof(NIBWSETTING) == 36, "NIBWSETTING size");
LUMETRA_ASSERT_LAYOUT(sizeof(NIGRAYSETTING) == 32, "NIGRAYSETTING size");
LUMETRA_ASSERT_LAYOUT(sizeof(NICOLORSETTING) == 44, "NICOLORSETTING size");
LUMETRA_ASSERT_LAYOUT(sizeof(NIOUTIMAGE) == 205, "NIOUTIMAGE size");
LUMETRA_ASSERT_LAYOUT(sizeof(NIDATA) == 269, "NIDATA size");
LUMETRA_ASSERT_LAYOUT(sizeof(DeskewCropDocInfo) == 6, "DeskewCropDocInfo size");
LUMETRA_ASSERT_LAYOUT(sizeof(DetectAngleResult) == 48, "DetectAngleResult size");
LUMETRA_ASSERT_LAYOUT(sizeof(EXIFImageInfo) == 512, "EXIFImageInfo size");
LUMETRA_ASSERT_OFFSET(EXIFImageInfo, Software, 0);
LUMETRA_ASSERT_OFFSET(EXIFImageInfo, Artist, 256);
LUMETRA_ASSERT_LAYOUT(sizeof(HoleBox) == 16, "HoleBox size");
LUMETRA_ASSERT_OFFSET(HoleBox, bottom, 12);
LUMETRA_ASSERT_LAYOUT(sizeof(DoubleHoleBox) == 32, "DoubleHoleBox size");
LUMETRA_ASSERT_OFFSET(DoubleHoleBox, left2, 16);
LUMETRA_ASSERT_OFFSET(DoubleHoleBox, bottom2, 28);
LUMETRA_ASSERT_LAYOUT(sizeof(PunchHoleList) == 48, "PunchHoleList size");
LUMETRA_ASSERT_OFFSET(PunchHoleList, pCircleHole, 8);
LUMETRA_ASSERT_OFFSET(PunchHoleList, pEllipseHole, 16);
LUMETRA_ASSERT_OFFSET(PunchHoleList, pDoublePunchHole, 24);
LUMETRA_ASSERT_OFFSET(PunchHoleList, nSquareHole, 32);
LUMETRA_ASSERT_OFFSET(PunchHoleList, nCircleHole, 36);
LUMETRA_ASSERT_OFFSET(PunchHoleList, nEllipseHole, 40);
LUMETRA_ASSERT_OFFSET(PunchHoleList, nDoublePunchHole, 44);

LUMETRA_ASSERT_OFFSET(NIDATA, Size, 0);
LUMETRA_ASSERT_OFFSET(NIDATA, Model, 4);
LUMETRA_ASSERT_OFFSET(NIDATA, InImage, 28);
LUMETRA_ASSERT_OFFSET(NIDATA, OutImage, 64);

LUMETRA_ASSERT_OFFSET(NIINIMAGE, ScanType, 0);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, ScanMode, 1);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, BitsPerPixel, 2);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, SamplePerPixel, 3);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, x, 4);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, y, 6);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, Pixel, 8);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, Line, 12);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, CurPages, 16);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, ScanTypeMaxWidth, 18);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, XRes, 20);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, YRes, 22);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, BytesPerLine, 24);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, ColorFilter, 28);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, BackgroundColor, 29);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, EOPGap, 30);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, RefSkewAngle, 32);
LUMETRA_ASSERT_OFFSET(NIINIMAGE, Reserved1, 34);

LUMETRA_ASSERT_OFFSET(NIBWSETTING, Mode, 0);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, AdvDrop, 1);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, ColorFilter, 2);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, DropThreshold, 3);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, BytesPerLine, 4);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, BackgroundColor, 6);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, BWThreshold, 7);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, DyThreshold, 8);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, HalftoneSize, 9);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, BitsGTable, 11);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, HalftoneTable, 12);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, TableM, 20);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, Compression, 28);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, RDropValue, 29);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, GDropValue, 30);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, BDropValue, 31);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, DropTolerance, 32);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, G4SizeHighByte, 33);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, G4SizeMedianByte, 34);
LUMETRA_ASSERT_OFFSET(NIBWSETTING, G4SizeLowByte, 35);

LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, Mode, 0);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, AdvDrop, 1);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, ColorFilter, 2);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, DropThreshold, 3);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, BackgroundLevel, 4);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, BackgroundColor, 5);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, Compression, 6);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, BitsGTable, 7);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, TableM, 8);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, JPEGQuality, 16);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, RDropValue, 17);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, GDropValue, 18);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, BDropValue, 19);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, DropTolerance, 20);
LUMETRA_ASSERT_OFFSET(NIGRAYSETTING, Reserved1, 21);

LUMETRA_ASSERT_OFFSET(NICOLORSETTING, Mode, 0);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, IccProfile, 1);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, BackgroundColorR, 2);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, BackgroundColorG, 3);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, BackgroundColorB, 4);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, Reserved, 5);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, BitsGTable, 7);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, TableM, 8);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, TableR, 16);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, TableG, 24);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, TableB, 32);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, Compression, 40);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, JPEGQuality, 41);
LUMETRA_ASSERT_OFFSET(NICOLORSETTING, Reserved1, 42);

LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, OutMode, 0);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, ACThreshold, 2);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Option, 3);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, BW, 5);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Gray, 41);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Color, 73);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Merge2Side, 117);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Despeckle, 118);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, AutoCrop, 119);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Rotate, 120);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, ImageWidth, 121);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, ImageHeight, 125);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, RefBlankSize, 129);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, BlankPageDetect, 133);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, BlankThreshold, 134);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, HoleRemoval, 135);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, InternalUse, 136);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, BackgroundSmooth, 137);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Filter, 138);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Mask, 139);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, EdgeCleanup, 140);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Edge, 141);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, AdjCrop, 149);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Noise, 157);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, AO, 160);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Jpeg, 169);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, FormLineRemoval, 173);
LUMETRA_ASSERT_OFFSET(NIOUTIMAGE, Reserved, 176);

LUMETRA_ASSERT_OFFSET(NIEDGE, Top, 2);
LUMETRA_ASSERT_OFFSET(NIEDGE, Right, 4);
LUMETRA_ASSERT_OFFSET(NIEDGE, Bottom, 6);
LUMETRA_ASSERT_OFFSET(NIADJCROP, Top, 2);
LUMETRA_ASSERT_OFFSET(NIADJCROP, Right, 4);
LUMETRA_ASSERT_OFFSET(NIADJCROP, Bottom, 6);
LUMETRA_ASSERT_OFFSET(NINOISE, ratio, 1);
LUMETRA_ASSERT_OFFSET(NINOISE, dotsNumber, 2);
LUMETRA_ASSERT_OFFSET(NIAO, AreaLeft, 1);
LUMETRA_ASSERT_OFFSET(NIAO, AreaTop, 3);
LUMETRA_ASSERT_OFFSET(NIAO, AreaRight, 5);
LUMETRA_ASSERT_OFFSET(NIAO, AreaBottom, 7);
LUMETRA_ASSERT_OFFSET(NIJPEG, JPEGDecodeLines, 2);
LUMETRA_ASSERT_OFFSET(NIFORMLINEREMOVAL, sLinePixelLengthIn300Dpi, 1);
LUMETRA_ASSERT_OFFSET(DeskewCropDocInfo, BadPixelCount, 4);
LUMETRA_ASSERT_OFFSET(DetectAngleResult, Width, 8);
LUMETRA_ASSERT_OFFSET(DetectAngleResult, Height, 16);
LUMETRA_ASSERT_OFFSET(DetectAngleResult, StartX, 24);
LUMETRA_ASSERT_OFFSET(DetectAngleResult, StartY, 32);
LUMETRA_ASSERT_OFFSET(DetectAngleResult, Angle, 40);

#endif
