/*
 * Hands out the build-time directory lists as null-terminated arrays in static storage, so the
 * returned reference and pointers stay valid.
 */
#include "HalvyneRecords.h"

// ORLIX_BACKEND_CONFIG_DIRS and ORLIX_BACKEND_LIBRARY_DIRS are comma-separated string literals.
const BackendPaths& GetBackendPaths() {
    static const char* const kConfigDirs[] = {ORLIX_BACKEND_CONFIG_DIRS, nullptr};
    static const char* const kLibraryDirs[] = {ORLIX_BACKEND_LIBRARY_DIRS, nullptr};
    static const BackendPaths kPaths = {kConfigDirs, kLibraryDirs};
    return kPaths;
}
