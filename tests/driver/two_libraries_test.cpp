// The backend's process holds the image library and a driver library, both exporting the image
// library's start-up names: each library's calls must reach its own code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TempDir.h"

namespace {

typedef long (*LibraryInitializeFn)(const char*);
typedef long (*EditionInitializeFn)(void);
typedef long (*TerminateFn)(void);
typedef long (*SetDebugModeFn)(unsigned int, char*);
typedef long (*VersionFn)(long, char*);
typedef long (*DriverFn)(uint32_t);

template <typename F>
F Bind(void* library, const char* name) {
    void* f = dlsym(library, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(f);
}

std::string Version(void* library) {
    char text[16] = {};
    Bind<VersionFn>(library, "GetLumetraVersion")(sizeof text - 1, text);
    return text;
}

}  // namespace

TEST(DriverAndImageLibrary, EachLibraryReachesItsOwnStartUp) {
    // The image library goes first and global, the way that would let a careless driver bind to it.
    void* lumetra = dlopen(LUMETRA_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(lumetra, nullptr) << dlerror();
    void* driver = dlopen(HV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << dlerror();

    EXPECT_EQ(Version(lumetra), "1.2.63.0");
    EXPECT_EQ(Version(driver), "1.2.17.0");

    TempDir libraryLog, editionLog;
    std::string libraryFolder = libraryLog.path().string();
    std::string editionFolder = editionLog.path().string();
    ASSERT_EQ(Bind<SetDebugModeFn>(lumetra, "SetDebugMode")(1, libraryFolder.data()), 0);
    ASSERT_EQ(Bind<LibraryInitializeFn>(lumetra, "InitializeLib")(nullptr), 0);
    // The edition logs its start-up where the driver's own SetDebugMode sent it.
    ASSERT_EQ(Bind<SetDebugModeFn>(driver, "SetDebugMode")(1, editionFolder.data()), 0);
    ASSERT_EQ(Bind<DriverFn>(driver, "HVInitializeDriver")(1), 0);

    const std::string editionText = ReadFile(editionLog.file("LMJPGDebugLog.Log"));
    EXPECT_NE(editionText.find("InitializeLib Reset the algorithms (JPG) state. nLMInitializeCount = 1"),
              std::string::npos)
        << editionText;
    const std::string libraryText = ReadFile(libraryLog.file("DebugLog.Log"));
    EXPECT_NE(
        libraryText.find("Reset the algorithms (BGP, CDC, M2S, JPG, PCR) state. nLMInitializeCount = 1"),
        std::string::npos)
        << libraryText;
    EXPECT_EQ(libraryText.find("LMInitializeCount = 2"), std::string::npos) << libraryText;
    EXPECT_EQ(ReadFile(libraryLog.file("LMJPGDebugLog.Log")), "");
    EXPECT_EQ(ReadFile(editionLog.file("DebugLog.Log")), "");

    EXPECT_EQ(Bind<DriverFn>(driver, "HVTerminateDriver")(1), 0);
    EXPECT_EQ(Bind<TerminateFn>(lumetra, "TerminateLib")(), 0);
    dlclose(driver);
    dlclose(lumetra);
}
