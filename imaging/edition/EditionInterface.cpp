// Start-up, shut-down, debug mode and version of the JPEG-only edition.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "LumetraEdition.h"
#include "core/Memory.h"
#include "core/debug.h"
#include "jpeg/JPGJpegLib.h"

namespace {

// Counts start-ups against shut-downs and clears the codec's shared state at both ends of that
// span: when the count goes from 0 to 1, and on each shut-down that leaves it at 0. Calls in
// between only move the count. Start-up and SetDebugMode share a flag, so a debug level and folder
// chosen before the first start-up survive it.
constexpr char kEditionVersion[] = "1.2.17.0";
// Leaves out the terminating zero: the array has 9 bytes, so this is 8.
constexpr long kEditionVersionLength = sizeof kEditionVersion - 1;

int nLMInitializeCount = 0;
int nLMSetDebugMode = 0;

// One lock spans both resets because EditionResetCrops expects its caller to hold it. The mutex is
// not recursive, so a thread that already holds an EditionJpegLock must not call this.
void ResetJpegState() {
    EditionJpegLock lock;
    int32_t every = -1;
    LMJPGResetJpeg(&every);
    EditionResetCrops();
}

}  // namespace

int EditionInitializeCount() {
    return nLMInitializeCount;
}

extern "C" {

LUMETRA_EDITION_API long InitializeLib(void) {
    if (nLMSetDebugMode > 0) MDBG(kLevelInOut, "", "", "[%s:%d] %s In\n", LM_HERE);
    const int before = nLMInitializeCount++;
    if (before > 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Success, LMInitializeCount = %d\n", LM_HERE,
             nLMInitializeCount);
        return 0;
    }
    // Skipped when SetDebugMode ran first; otherwise the defaults would replace its level and
    // folder.
    if (nLMSetDebugMode == 0) {
        DebugVarInitilize(0, nullptr);
        nLMSetDebugMode = 1;
        MDBG(kLevelInOut, "", "", "[%s:%d] %s In...Set debug info.\n", LM_HERE);
    }
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Reset the algorithms (JPG) state. nLMInitializeCount = %d\n",
         LM_HERE, nLMInitializeCount);
    MDBG(kLevelInOut, "", "", "[%s:%d] %s JPG Library Version: %s\n", LM_HERE, kEditionVersion);
    ResetJpegState();
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Success, LMInitializeCount = %d\n", LM_HERE,
         nLMInitializeCount);
    return 0;
}

LUMETRA_EDITION_API long TerminateLib(void) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s In: TerminateLib\n", LM_HERE);
    // An unmatched call keeps the count at 0 instead of going negative, yet still runs the reset
    // below.
    if (nLMInitializeCount > 0) --nLMInitializeCount;
    if (nLMInitializeCount == 0) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Reset the algorithms (JPG) state. nLMInitializeCount = %d\n",
             LM_HERE, nLMInitializeCount);
        ResetJpegState();
    }
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: TerminateLib, nLMInitializeCount = %d\n", LM_HERE,
         nLMInitializeCount);
    if (nLMInitializeCount > 0) return 0;
    if (nDebugLevel & kDebugMemoryAccounting) {
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Current memory usage: %u\n", LM_HERE,
             MemoryUsage_Current());
        MDBG(kLevelInOut, "", "", "[%s:%d] %s Out: Maximum memory usage: %u\n", LM_HERE, MemoryUsage_Max());
    }
    // Must follow the log lines above, which read the figures this clears.
    MemoryUsage_Reset();
    return 0;
}

LUMETRA_EDITION_API long SetDebugMode(unsigned int level, char* folder) {
    nDebugLevel = level;
    // A null folder keeps the current path; a longer one than DebugPath holds is cut.
    if (folder != nullptr) snprintf(DebugPath, sizeof DebugPath, "%s", folder);
    const size_t length = strlen(DebugPath);
    // Needs room for both the slash and the terminator: "log" becomes "log/", while "log/" stays
    // as it is.
    if (length > 0 && DebugPath[length - 1] != '/' && length + 1 < sizeof DebugPath) {
        DebugPath[length] = '/';
        DebugPath[length + 1] = '\0';
    }
    if (DebugPath[0] == '\0') {
        snprintf(DebugPath, sizeof DebugPath, "./");
    } else if (nDebugLevel != 0) {
        // Reached only with a non-zero level, so switching the log off stores the path without
        // creating the folder.
        MakeDebugFolder(DebugPath);
    }
    nLMSetDebugMode = 1;
    MDBG(kLevelInOut, "", "", "[%s:%d] %s JPG Library Version: %s\n", LM_HERE, kEditionVersion);
    return 0;
}

LUMETRA_EDITION_API long IdentifyProductSetting(char* /*id*/, void* /*dataFile*/, long* /*status*/) {
    MDBG(kLevelInOut, "", "", "[%s:%d] %s Bypass\n", LM_HERE);
    return 0;
}

LUMETRA_EDITION_API long GetLumetraVersion(long length, char* buffer) {
    if (buffer == nullptr || length < 1) return 0;
    // Zeroes the whole buffer first: length 20 gives 8 characters and 12 zeros. Length 5 gives
    // "1.2.1" with no terminator, so a terminated text needs at least 9 bytes.
    memset(buffer, 0, static_cast<size_t>(length));
    const long n = std::min(length, kEditionVersionLength);
    memcpy(buffer, kEditionVersion, static_cast<size_t>(n));
    return n;
}

}  // extern "C"
