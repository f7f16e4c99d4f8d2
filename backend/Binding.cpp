/*
 * Loads the scanner driver library and the image library at run time and binds their entry points
 * into the tables g_Lld and g_Lm. LoadLLD decides which of the two driver interfaces the library
 * offers and records it in g_bNewHvApi, which Driver() then reads, so LoadLLD has to come before
 * any driver operation. The LM_ functions wrap table entries that may be null. CloseDriver undoes
 * the start steps in reverse, guided by the success flags in g_pInitStatus.
 */
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Backend.h"
#include "DriverOps.h"

namespace {

// Every entry point that a header declares is bound with the type of that declaration.
#define ORLIX_CHECK_TYPE(list, name) \
    static_assert(std::is_same_v<decltype(list::name), decltype(&::name)>, #name " has its declared type");
#define ORLIX_CHECK_LLD(name) ORLIX_CHECK_TYPE(LldEntryPoints, name)
#define ORLIX_CHECK_LUMETRA(name) ORLIX_CHECK_TYPE(LumetraEntryPoints, name)
// Expands to nothing: these entry points have no declaration to compare with, so the type in
// LumetraEntryPoints is the only statement of their signature.
#define ORLIX_UNDECLARED(name)
HV_ENTRY_POINTS(ORLIX_CHECK_LLD)
CLASSIC_ENTRY_POINTS(ORLIX_CHECK_LLD)
LUMETRA_ENTRY_POINTS(ORLIX_CHECK_LUMETRA, ORLIX_UNDECLARED)
#undef ORLIX_UNDECLARED
#undef ORLIX_CHECK_LUMETRA
#undef ORLIX_CHECK_LLD
#undef ORLIX_CHECK_TYPE

constexpr const char* kDriverInfoFile = "DriverInfo_halvyne.conf";

// Tries `stem` followed by each suffix in every library folder, suffixes outermost; the handle or null.
void* OpenFirstLibrary(const char* stem, const char* const* suffixes, size_t suffixCount,
                       const char* pathLabel) {
    char path[4096] = {};
    for (size_t p = 0; p < suffixCount; ++p) {
        // With two folders A and B, the order is A and B with the first suffix, then A and B with
        // the second. No separator is inserted, so each folder string has to bring its own
        // trailing slash.
        for (const char* const* dir = GetBackendPaths().libraryDirs; *dir != nullptr; ++dir) {
            std::snprintf(path, sizeof path, "%s%s%s", *dir, stem, suffixes[p]);
            // Each library keeps its own symbol scope: a driver's image-library names stay its own.
            void* handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
            if (handle != nullptr) {
                DBG(2, "%s = %s\n", pathLabel, path);
                return handle;
            }
        }
    }
    // After a full miss, `path` holds the last candidate tried, and that is the one logged.
    DBG(2, "%s = %s\n", pathLabel, path);
    return nullptr;
}

// T is deduced from the table field, so the cast follows the type the static_asserts above compare
// with the header. A symbol the library lacks leaves the pointer null, and loading goes on;
// callers test the pointer before the call.
template <typename T>
void Bind(void* library, T& pointer, const char* name) {
    pointer = reinterpret_cast<T>(dlsym(library, name));
}

// Takes the handle by reference and clears it only when dlclose succeeds. A null handle is
// ignored, so a second call after a successful close does nothing.
void CloseLibrary(void*& handle, const char* label) {
    if (handle == nullptr) return;
    const bool ok = dlclose(handle) == 0;
    DBG(2, "dlclose(%s<%p>), status = %s\n", label, handle,
        get_error_string(ok ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR));
    if (ok) handle = nullptr;
}

}  // namespace

// The choice is made anew on each call, so a reference obtained before LoadLLD may belong to the
// other interface.
const DriverOperations& Driver() {
    return g_bNewHvApi ? HvDriver() : ClassicDriver();
}

// The name becomes part of a library path, so it has to stay a single file name. "M100" passes;
// "a/b" is refused, and so is "a..b", because two dots are refused anywhere. The null test comes
// first since strchr and strstr need a real string.
bool IsSafeModelName(const char* model) {
    return model != nullptr && model[0] != '\0' && std::strchr(model, '/') == nullptr &&
           std::strstr(model, "..") == nullptr;
}

int LoadLLD(const char* modelName) {
    DBG(2, "=>LoadLLD(), modelName = %s\n", modelName != nullptr ? modelName : "(null)");
    if (!IsSafeModelName(modelName)) {
        DBG(1, "LoadLLD: model name is not a file name\n");
        return 0;
    }
    static const char* const kSuffixes[] = {"_x64.so.1.0", "_x64.so"};
    g_hDLL = OpenFirstLibrary(modelName, kSuffixes, 2, "LLD Path");
    DBG(2, "dlopen(g_hDLL<%p>)\n", g_hDLL);
    if (g_hDLL == nullptr) return 0;
// The field name doubles as the exported symbol name through #name, so renaming a table field
// changes the symbol looked up.
#define ORLIX_BIND(name) Bind(g_hDLL, g_Lld.name, #name);
    // The HV interface is chosen by its start entry alone.
    if (dlsym(g_hDLL, "HVInitializeDriver") != nullptr) {
        g_bNewHvApi = 1;
        HV_ENTRY_POINTS(ORLIX_BIND)
    } else {
        // Only the table entries of the chosen interface are written here; those of the other one
        // keep what they held.
        g_bNewHvApi = 0;
        CLASSIC_ENTRY_POINTS(ORLIX_BIND)
    }
#undef ORLIX_BIND
    DBG(2, "<=LoadLLD()\n");
    return 1;
}

void FreeLLD() {
    CloseLibrary(g_hDLL, "g_hDLL");
}

int LoadLumetra() {
    // g_bUSB_VER_1_0 picks the library build, so it has to be set before this call.
    const char* const file = g_bUSB_VER_1_0 ? "libLumetra.so_x64_1.0_orlix" : "libLumetra.so_x64_orlix";
    const char* const noSuffix[] = {""};
    g_hLumetraLib = OpenFirstLibrary(file, noSuffix, 1, "Lumetra Path");
    DBG(2, "dlopen(g_hLumetraLib<%p>)\n", g_hLumetraLib);
    if (g_hLumetraLib == nullptr) return 0;
#define ORLIX_BIND(name) Bind(g_hLumetraLib, g_Lm.name, #name);
    // Both lists are bound the same way here; the split into declared and undeclared names matters
    // only for the type checks at the top.
    LUMETRA_ENTRY_POINTS(ORLIX_BIND, ORLIX_BIND)
#undef ORLIX_BIND
    return 1;
}

void FreeLumetra() {
    CloseLibrary(g_hLumetraLib, "g_hLumetraLib");
}

// Copies the first line of the driver information file, without its line feed and cut to size - 1
// characters. Returns 1 on success; on 0 the buffer is left untouched.
int GetDriverVersion(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    FILE* file = OpenConfigFile(kDriverInfoFile);
    if (file == nullptr) return 0;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) return 0;
    // strcspn gives the length when there is no line feed, so the write then lands on the existing
    // terminator.
    line[std::strcspn(line, "\n")] = '\0';
    std::snprintf(buffer, size, "%s", line);
    return 1;
}

void CloseDriver() {
    if (g_pInitStatus == nullptr) return;
    InitStatusStuff& st = *g_pInitStatus;
    // The terminate calls go through pointers into the loaded libraries, so they have to run
    // before FreeLumetra and FreeLLD. Each cleared flag makes a repeated CloseDriver skip that
    // step.
    if (st.init_LM_success) {
        DBG(3, "=>LM_TerminateLib()\n");
        const long ret = LM_TerminateLib();
        DBG(3, "<=LM_TerminateLib(), status = %ld\n", ret);
        st.init_LM_success = SANE_FALSE;
    }
    // The flag is cleared only when the operation reports that the step ran.
    if (st.init_device_success && Driver().TerminateDevice()) st.init_device_success = SANE_FALSE;
    if (st.init_driver_success && Driver().TerminateDriver()) st.init_driver_success = SANE_FALSE;
    if (st.loadLM_success) {
        FreeLumetra();
        st.loadLM_success = SANE_FALSE;
    }
    if (st.loadLLD_success) {
        FreeLLD();
        st.loadLLD_success = SANE_FALSE;
    }
}

// An unbound entry point yields ERR_ILLEGALDATA rather than a call through null; the two wrappers
// below follow the same rule.
long LM_InitializeLib() {
    return g_Lm.InitializeLib != nullptr ? g_Lm.InitializeLib(nullptr) : static_cast<long>(ERR_ILLEGALDATA);
}

long LM_TerminateLib() {
    return g_Lm.TerminateLib != nullptr ? g_Lm.TerminateLib() : static_cast<long>(ERR_ILLEGALDATA);
}

long LM_SetDebugMode(unsigned int word, const char* path) {
    return g_Lm.SetDebugMode != nullptr ? g_Lm.SetDebugMode(word, path) : static_cast<long>(ERR_ILLEGALDATA);
}

// Combines the two results of an image library call. A nonzero status decides first, whatever the
// result is; with status 0, a result of 0 or 5 is GOOD and a negative one is an error, with low
// memory kept apart.
StatusCode LumetraCallStatus(long result, long status) {
    if (status != 0) return GetSaneStatus(ERR_TYPE_LUMETRA, &status);
    if (result >= 0) return SANE_STATUS_GOOD;
    return result == ERR_LOWMEMORY ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
}
