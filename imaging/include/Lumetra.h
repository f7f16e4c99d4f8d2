/* libLumetra: the image library's exported interface. */
#ifndef LUMETRA_H
#define LUMETRA_H

#ifdef __cplusplus
extern "C" {
#endif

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

/* Releases a block that the library handed to the caller; null is allowed. Always returns 0. */
LUMETRA_API long FreeMemory(void* block);

/* Start-up, shut-down, debug mode and version. */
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

#ifdef __cplusplus
}
#endif

#endif
