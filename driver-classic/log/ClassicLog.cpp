/*
 * Connects the classic library to the shared debug log and writes a header about the process, the
 * system and the library file. InitializeDbg hands the header function to InitializeDbgWith as a
 * callback instead of calling it directly.
 */
#include "driver-classic/log/ClassicLog.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <ctime>

#include "driver/log/dbg.h"
#include "driver/os/hvos.h"

namespace classic {

void InitializeDbg() {
    InitializeDbgWith(ApplyUsbResetConfiguration, DumpSystemEnvironmentToLog);
}

// The leading :: in the body is essential: without it the name would resolve to this function,
// which would then call itself endlessly.
void TerminateDbg() {
    ::TerminateDbg();
}

void DumpSystemEnvironmentToLog() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    DbgPrintf(1, "============Debug Start==========");
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    DbgPrintf(1, "Date: %d/%d/%d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec);
    DbgPrintf(1, "Process ID: %x", static_cast<unsigned>(GetCurrentHvProcessId()));
    struct utsname system;
    if (uname(&system) != 0) {
        DbgPrintf(1, "Get Linux kernel information fail");
    } else {
        DbgPrintf(1, "OS name: %s ", system.sysname);
        DbgPrintf(1, "communications network name: %s ", system.nodename);
        DbgPrintf(1, "implementation release level: %s ", system.release);
        DbgPrintf(1, "release version level: %s ", system.version);
        DbgPrintf(1, "hardware type: %s ", system.machine);
    }
    Dl_info library;
    const char* path = "";
    char changed[64] = "";
    // Looking up this function's own address yields the file it was loaded from.
    if (dladdr(reinterpret_cast<void*>(&DumpSystemEnvironmentToLog), &library) != 0 &&
        library.dli_fname != nullptr) {
        path = library.dli_fname;
        struct stat st;
        struct tm when;
        if (stat(path, &st) == 0 && localtime_r(&st.st_mtime, &when) != nullptr) {
            strftime(changed, sizeof changed, "%a %b %e %H:%M:%S %Y", &when);
        }
    }
    // The version shown is the file's modification time; it stays empty when the lookup or stat
    // fails.
    DbgPrintf(1, "Driver dll (%s) version = %s ", path, changed);
}

}  // namespace classic
