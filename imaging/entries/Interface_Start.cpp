// Start-up, shut-down, debug mode, version and product-setting reset.
#include "entries/Interface_Start.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "carriersheet/CDCSMergeTwoSides.h"
#include "colour/bgpState.h"
#include "contform/CFPContFormPaper.h"
#include "core/Config.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "crop/CDCCropDeskewCont.h"
#include "entries/Interface_MultiCrop.h"
#include "framework/gxPools.h"
#include "include/Lumetra.h"
#include "jpeg/JPGJpeg.h"
#include "jpeg/JPGJpegLib.h"
#include "jpeg/JPGLMJpegCrop.h"
#include "orientation/AOContourPositionRecognition.h"
#include "orientation/AOMain.h"
#include "patchcode/PCRPatchCode.h"
#include "threshold/MultiStreamList.h"

namespace {

// Entry and exit lines of the exported functions name this source.
#define LM_IF "Interface", __LINE__, __func__

// Counts the users of the library and does the shared set-up and clean-up at the edges of that
// count. The first InitializeLib sets the debug output, installs the orientation hooks and resets
// the engines; the TerminateLib that finds no user left frees the pools and resets them again.
// Debug level and folder come from defaults, then the settings file, or from SetDebugMode, which
// may be called before the first start. The count is plain shared state without a lock here, so
// starts and stops must not overlap.
int nLMInitializeCount = 0;
// Becomes 1 with the defaults or with SetDebugMode and never goes back, so a later first start
// does not put the defaults over chosen values.
int nLMSetDebugMode = 0;

// Appends "/" to a non-empty text unless it already ends in one of `keep`, when there is room.
void AppendSlash(char* path, size_t size, const char* keep) {
    const size_t length = strlen(path);
    if (length == 0 || strchr(keep, path[length - 1]) != nullptr) return;
    // Room is needed for the slash and the terminator: "/tmp" has length 4 and needs a size of at
    // least 6. With less room the text stays as it is.
    if (length + 1 < size) {
        path[length] = '/';
        path[length + 1] = '\0';
    }
}

// The debug folder is private to the user; only its last level is created.
void CreateDebugFolder(const char* folder) {
    if (!MakeDebugFolder(folder)) {
        MDBG(1, "", "", "[%s:%d] %s Create folder failed: %s\n", LM_HERE, folder);
    }
}

// Runs at the first start and at the last stop. It also drops the patch-code busy flag, so it must
// not run while a PatchCode call is under way.
void ResetAlgorithms() {
    MDBG(1, "", "",
         "[%s:%d] %s Reset the algorithms (BGP, CDC, M2S, JPG, PCR) state. nLMInitializeCount = %d\n", LM_IF,
         nLMInitializeCount);
    bgpResetBGP();
    cdcResetCDC();
    m2sResetM2S();
    cdcEndRun();
    jpgEncoderStop();
    jpgDecoderStop();
    pcrClearBusyFlag();
    jpgReset(nullptr, 1);
    jpgLMReset(nullptr, 1);
    // Every JPEG crop image is released here once that layer exists.
    cfpReset(0, nullptr);
    cfpReset(1, nullptr);
}

// Debug settings of the first start-up: defaults, then the "Lumetra" section of the file.
void EstablishDebugSettings() {
    if (nLMSetDebugMode == 0) {
        DebugVarInitilize(0, "/tmp/");
        nLMSetDebugMode = 1;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s In...Set debug info.\n", LM_IF);
        GetHomeDirectory(DebugPath);
    }

    uint64_t level = 0;
    int length = 8;
    // A missing entry leaves nDebugLevel as it was. The value is read as 8 bytes, and its lower 32
    // bits are kept.
    if (ReadIniFile(kIniFileName, kIniGlobalSection, "DEBUGLEVEL", &level, &length, 'x') == 0) {
        nDebugLevel = static_cast<uint32_t>(level);
        int32_t image = 0;
        length = 4;
        // Image dumps only add a bit to a level that is already on; DEBUGIMAGE alone switches
        // nothing on.
        if (nDebugLevel != 0 &&
            ReadIniFile(kIniFileName, kIniGlobalSection, "DEBUGIMAGE", &image, &length, 'i') == 0 &&
            image == 1) {
            nDebugLevel |= kDebugImageDump;
        }
    }

    char path[kDebugPathSize] = {};
    length = kIniPathSize;
    if (ReadIniFile(kIniFileName, kIniGlobalSection, "DEBUGPATH", path, &length, 's') == 0) {
        AppendSlash(path, kIniPathSize + 1, "/\\");
        // Copies the full array, terminator included, so `path` must never be smaller than
        // DebugPath.
        memcpy(DebugPath, path, sizeof DebugPath);
        if (nDebugLevel != 0) CreateDebugFolder(DebugPath);
    }

    if (nDebugLevel != 0) {
        char folder[kDebugPathSize];
        memcpy(folder, DebugPath, sizeof folder);
        DebugVarInitilize(nDebugLevel, folder);
        char library[kIniPathSize] = {};
        GetLibraryPath(kIniPathSize, library);
        MDBG(1, "", "", "***** Location of Lumetra : %s\n", library);
    }
    char version[32] = {};
    GetVersionText(sizeof version - 1, version);
    MDBG(1, "", "", "***** Lumetra version : %s\n", version);
}

}  // namespace

// Merge2Side uses this count: at 0 it treats the page as the first of a run.
int GetInitializeStatus() {
    return nLMInitializeCount;
}

extern "C" {

LUMETRA_API long InitializeLib(const char* /*unused*/) {
    // Before the very first start neither level nor folder is set up, so the entry line is left
    // out.
    if (nLMSetDebugMode != 0) MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_IF);
    // A negative count starts again at 1, so -1 and 0 both give 1, while 2 gives 3.
    nLMInitializeCount = nLMInitializeCount < 0 ? 1 : nLMInitializeCount + 1;
    if (nLMInitializeCount <= 1) {
        EstablishDebugSettings();
        // Fills the hook that Merge2Side calls for orientation; without it, Rotate 2 and 6 find no
        // angle.
        AOInstallHooks();
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Set to use Halvyne AO.\n", LM_IF);
        long status = 0;
        IdentifyProductSetting(nullptr, nullptr, &status);
        ResetAlgorithms();
    }
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Success, LMInitializeCount = %d, DebugLevel = 0x%X\n", LM_IF,
         nLMInitializeCount, nDebugLevel);
    return 0;
}

LUMETRA_API long InitializeLibEx(const char* text, void* /*unused*/) {
    return InitializeLib(text);
}

// Releases one user. An extra call at count 0 stays at 0 and goes through the full clean-up again.
LUMETRA_API long TerminateLib(void) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: TerminateLib\n", LM_IF);
    if (nLMInitializeCount > 0) --nLMInitializeCount;
    AOContourTemplateTable(1);
    // Only the last user frees the pools: another user's image call may still hold its blocks.
    if (nLMInitializeCount <= 0) gx_FreeAllPools();
    // This list and the images held by the next call are released at each stop, even while other
    // users remain.
    msFreeMultiStreamList();
    MCDReleaseHeld();
    if (nLMInitializeCount <= 0) ResetAlgorithms();
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: TerminateLib, nLMInitializeCount = %d\n", LM_IF,
         nLMInitializeCount);
    if (nLMInitializeCount > 0) return 0;
    // The figures are logged before MemoryUsage_Reset, which comes last for that reason.
    if (nDebugLevel & kDebugMemoryAccounting) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Current memory usage: %u\n", LM_IF, MemoryUsage_Current());
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Maximum memory usage: %u\n", LM_IF, MemoryUsage_Max());
    }
    MemoryUsage_Reset();
    return 0;
}

// A null path keeps the current folder; a longer one is cut to the array. If the folder ends up
// empty, the library's own path takes its place and no folder is created.
LUMETRA_API long SetDebugMode(unsigned int level, const char* path) {
    const uint32_t old = nDebugLevel;
    nDebugLevel = level;
    if (path != nullptr) snprintf(DebugPath, sizeof DebugPath, "%s", path);
    AppendSlash(DebugPath, sizeof DebugPath, "/");
    char library[kDebugPathSize] = {};
    GetLibraryPath(sizeof library, library);
    if (DebugPath[0] == '\0') {
        memcpy(DebugPath, library, sizeof DebugPath);
    } else if (nDebugLevel != 0) {
        CreateDebugFolder(DebugPath);
    }
    nLMSetDebugMode = 1;
    // The banner is written only when the old level was 0, so changing an active level does not
    // repeat it.
    if (old == 0) {
        char version[32] = {};
        GetVersionText(sizeof version - 1, version);
        MDBG(1, "", "", "***** Current Path : %s\n", library);
        MDBG(1, "", "", "***** Lumetra version : %s\n", version);
    }
    return 0;
}

LUMETRA_API long GetLumetraVersion(long len, char* buffer) {
    if (buffer == nullptr || len <= 0) return ERR_BADVALUE;
    // The length is capped before the cast, since a larger long would not fit an int.
    return GetVersionText(len > INT_MAX ? INT_MAX : static_cast<int>(len), buffer);
}

// Both texts are only logged, so `dataFile` must be null or a terminated string. Neither reaches
// GetProductSetting, which gets nulls, and the result is 0 in all cases.
LUMETRA_API long IdentifyProductSetting(const char* id, void* dataFile, long* plStatus) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: ID=0x%s, DataFile=%s\n", LM_IF, id != nullptr ? id : "",
         dataFile != nullptr ? static_cast<const char*>(dataFile) : "");
    GetProductSetting(nullptr, nullptr, 0, nullptr);
    if (plStatus != nullptr) *plStatus = 0;
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Success\n", LM_IF);
    return 0;
}

LUMETRA_API long MachineReadableDetection(void) {
    return 0;
}

}  // extern "C"
