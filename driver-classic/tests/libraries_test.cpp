// The classic driver libraries as the backend loads them: beside the image library and an HV driver in
// one process, each answers from its own state, and only the JPEG build carries the edition's names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

typedef uint8_t (*EntryFn)(void);
typedef uint8_t (*StatusExFn)(uint8_t*, uint8_t*, uint8_t*, uint64_t*);
typedef uint8_t (*StatusFn)(uint8_t*, uint8_t*, uint8_t*, uint8_t*);
typedef long (*LibraryInitializeFn)(const char*);
typedef long (*TerminateFn)(void);

template <typename F>
F Bind(void* library, const char* name) {
    void* f = dlsym(library, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(f);
}

uint64_t LongStatus(void* library) {
    uint64_t code = ~uint64_t{0};
    EXPECT_EQ(Bind<StatusExFn>(library, "GetScannerStatusEx")(nullptr, nullptr, nullptr, &code), 1);
    return code;
}

uint8_t ShortStatus(void* library) {
    uint8_t code = 0xEE;
    EXPECT_EQ(Bind<StatusFn>(library, "GetScannerStatus")(nullptr, nullptr, nullptr, &code), 1);
    return code;
}

class ClassicLibraries : public ::testing::Test {
  protected:
    void SetUp() override {
        lumetra_ = dlopen(LUMETRA_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(lumetra_, nullptr) << dlerror();
        ASSERT_EQ(Bind<LibraryInitializeFn>(lumetra_, "InitializeLib")(nullptr), 0);
        hv_ = dlopen(HV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(hv_, nullptr) << dlerror();
        jpeg_ = dlopen(CLASSIC_JPEG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(jpeg_, nullptr) << dlerror();
        plain_ = dlopen(CLASSIC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plain_, nullptr) << dlerror();
    }
    void TearDown() override {
        for (void* library : {plain_, jpeg_, hv_}) {
            if (library != nullptr) dlclose(library);
        }
        if (lumetra_ != nullptr) {
            EXPECT_EQ(Bind<TerminateFn>(lumetra_, "TerminateLib")(), 0);
            dlclose(lumetra_);
        }
    }
    void* lumetra_ = nullptr;
    void* hv_ = nullptr;
    void* jpeg_ = nullptr;
    void* plain_ = nullptr;
};

}  // namespace

// Started and stopped twice (the sanitizer's leak check runs at exit); no scanner in either library.
TEST_F(ClassicLibraries, StartStopTwiceAndReportNoScanner) {
    for (void* library : {jpeg_, plain_}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(Bind<EntryFn>(library, "InitializeDriver")(), 1);
            EXPECT_EQ(LongStatus(library), 0u);
            EXPECT_EQ(Bind<EntryFn>(library, "InitializeScanner")(), 0);
            EXPECT_EQ(LongStatus(library), 2019u);
            EXPECT_EQ(ShortStatus(library), 129);
            EXPECT_EQ(Bind<EntryFn>(library, "TerminateDriver")(), 1);
        }
    }
}

// The status words of one library are not the other's.
TEST_F(ClassicLibraries, KeepTheirOwnStatusWords) {
    ASSERT_EQ(Bind<EntryFn>(jpeg_, "InitializeDriver")(), 1);
    ASSERT_EQ(Bind<EntryFn>(plain_, "InitializeDriver")(), 1);
    EXPECT_EQ(Bind<EntryFn>(jpeg_, "InitializeScanner")(), 0);
    EXPECT_EQ(LongStatus(jpeg_), 2019u);
    EXPECT_EQ(LongStatus(plain_), 0u);
    EXPECT_EQ(Bind<EntryFn>(jpeg_, "TerminateDriver")(), 1);
    EXPECT_EQ(Bind<EntryFn>(plain_, "TerminateDriver")(), 1);
}

TEST_F(ClassicLibraries, OnlyTheJpegBuildCarriesTheEdition) {
    for (const char* name : {"InitializeLib", "TerminateLib", "SetDebugMode", "JpegDecoder"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(dlsym(jpeg_, name), nullptr);
        EXPECT_NE(dlsym(jpeg_, name), dlsym(lumetra_, name));
        EXPECT_EQ(dlsym(plain_, name), nullptr);
    }
    // No HV entry and no classic one crosses over.
    EXPECT_EQ(dlsym(jpeg_, "HVInitializeDriver"), nullptr);
    EXPECT_EQ(dlsym(hv_, "InitializeDriver"), nullptr);
}
