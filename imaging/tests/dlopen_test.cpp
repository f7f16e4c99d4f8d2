// Loads the built library as a caller does and uses its release function.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(LibraryLoad, FreeMemoryIsReachableAndInternalsAreHidden) {
    void* lib = dlopen(LUMETRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using FreeMemoryProc = long (*)(void*);
    auto freeMemory = reinterpret_cast<FreeMemoryProc>(dlsym(lib, "FreeMemory"));
    ASSERT_NE(freeMemory, nullptr) << dlerror();
    EXPECT_EQ(freeMemory(nullptr), 0);
    for (const char* hidden : {"AllocateMemory", "MDBG", "SaveTiffImage", "nDebugLevel"}) {
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    }
    EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
