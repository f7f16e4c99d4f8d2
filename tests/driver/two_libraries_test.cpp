// The backend's process holds the image library and a driver library, both exporting the image
// library's start-up and JPEG names: each library's calls must reach its own code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lumetra.h"
#include "TempDir.h"

namespace {

typedef long (*LibraryInitializeFn)(const char*);
typedef long (*EditionInitializeFn)(void);
typedef long (*TerminateFn)(void);
typedef long (*SetDebugModeFn)(unsigned int, char*);
typedef long (*VersionFn)(long, char*);
typedef long (*DriverFn)(uint32_t);
typedef long (*FreeFn)(void*);
typedef long (*DecoderFn)(void*, void**, NIDATA*, unsigned long*, long*);
typedef long (*CropFn)(void*, void**, NIDATA*, unsigned long*, long*, unsigned long, long*);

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

// The image library goes first and global, the way that would let a careless driver bind to it; each
// library logs into a folder of its own.
class DriverAndImageLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        lumetra_ = dlopen(LUMETRA_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(lumetra_, nullptr) << dlerror();
        driver_ = dlopen(HV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(driver_, nullptr) << dlerror();
        std::string libraryFolder = libraryLog_.path().string();
        std::string editionFolder = editionLog_.path().string();
        ASSERT_EQ(Bind<SetDebugModeFn>(lumetra_, "SetDebugMode")(1, libraryFolder.data()), 0);
        ASSERT_EQ(Bind<LibraryInitializeFn>(lumetra_, "InitializeLib")(nullptr), 0);
        // The edition logs where the driver's own SetDebugMode sent it.
        ASSERT_EQ(Bind<SetDebugModeFn>(driver_, "SetDebugMode")(1, editionFolder.data()), 0);
        ASSERT_EQ(Bind<DriverFn>(driver_, "HVInitializeDriver")(1), 0);
    }
    void TearDown() override {
        if (driver_ != nullptr) {
            EXPECT_EQ(Bind<DriverFn>(driver_, "HVTerminateDriver")(1), 0);
            dlclose(driver_);
        }
        if (lumetra_ != nullptr) {
            EXPECT_EQ(Bind<TerminateFn>(lumetra_, "TerminateLib")(), 0);
            dlclose(lumetra_);
        }
    }
    std::string LibraryLog() const { return ReadFile(libraryLog_.file("DebugLog.Log")); }
    std::string EditionLog() const { return ReadFile(editionLog_.file("LMJPGDebugLog.Log")); }

    void* lumetra_ = nullptr;
    void* driver_ = nullptr;
    TempDir libraryLog_, editionLog_;
};

// A gray page encoded in one strip through `library`'s JpegCrop.
std::vector<uint8_t> Encode(void* library, std::vector<uint8_t> page, uint32_t width) {
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = width;
    ni.InImage.Line = static_cast<uint32_t>(page.size() / width);
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.BytesPerLine = width;
    ni.OutImage.OutMode = 0x2002;  // gray, JPEG out
    ni.OutImage.Gray.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = 10;
    const CropFn crop = Bind<CropFn>(library, "JpegCrop");
    long status = 0;
    EXPECT_EQ(crop(page.data(), nullptr, &ni, nullptr, &status, 0, nullptr), 0);
    void* stream = nullptr;
    unsigned long size = 0;
    long height = 0;
    EXPECT_EQ(crop(nullptr, &stream, &ni, &size, &status, 0, &height), 0);
    std::vector<uint8_t> out;
    if (stream != nullptr) out.assign(static_cast<uint8_t*>(stream), static_cast<uint8_t*>(stream) + size);
    Bind<FreeFn>(library, "FreeMemory")(stream);
    crop(nullptr, nullptr, &ni, nullptr, &status, 0, nullptr);
    return out;
}

// Pixels and lines of `stream` decoded whole through `library`'s JpegDecoder.
std::pair<uint32_t, uint32_t> Decode(void* library, std::vector<uint8_t> stream) {
    const DecoderFn decoder = Bind<DecoderFn>(library, "JpegDecoder");
    NIDATA ni{};
    void* out = nullptr;
    unsigned long size = stream.size();
    long status = 0;
    EXPECT_EQ(decoder(stream.data(), &out, &ni, &size, &status), 0);
    Bind<FreeFn>(library, "FreeMemory")(out);
    decoder(nullptr, nullptr, &ni, nullptr, &status);
    return {ni.InImage.Pixel, ni.InImage.Line};
}

}  // namespace

TEST_F(DriverAndImageLibrary, EachLibraryReachesItsOwnStartUp) {
    EXPECT_EQ(Version(lumetra_), "1.2.63.0");
    EXPECT_EQ(Version(driver_), "1.2.17.0");
    const std::string editionText = EditionLog();
    EXPECT_NE(editionText.find("InitializeLib Reset the algorithms (JPG) state. nLMInitializeCount = 1"),
              std::string::npos)
        << editionText;
    const std::string libraryText = LibraryLog();
    EXPECT_NE(
        libraryText.find("Reset the algorithms (BGP, CDC, M2S, JPG, PCR) state. nLMInitializeCount = 1"),
        std::string::npos)
        << libraryText;
    EXPECT_EQ(libraryText.find("LMInitializeCount = 2"), std::string::npos) << libraryText;
    EXPECT_EQ(ReadFile(libraryLog_.file("LMJPGDebugLog.Log")), "");
    EXPECT_EQ(ReadFile(editionLog_.file("DebugLog.Log")), "");
}

// The driver's JpegCrop encodes in the edition; both decoders read its stream, each in its own library.
TEST_F(DriverAndImageLibrary, EachLibraryReachesItsOwnJpegCodec) {
    constexpr uint32_t kWidth = 64, kLines = 40;
    // The driver's start left the edition's log off (its own debug level is 0).
    std::string editionFolder = editionLog_.path().string();
    ASSERT_EQ(Bind<SetDebugModeFn>(driver_, "SetDebugMode")(1, editionFolder.data()), 0);
    std::vector<uint8_t> page(kWidth * kLines);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i % kWidth * 3 + i / kWidth);
    const std::vector<uint8_t> stream = Encode(driver_, page, kWidth);
    ASSERT_GT(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    const auto size = std::make_pair(kWidth, kLines);
    EXPECT_EQ(Decode(driver_, stream), size);
    EXPECT_EQ(Decode(lumetra_, stream), size);
    const std::string edition = EditionLog(), library = LibraryLog();
    EXPECT_NE(edition.find("JpegCrop"), std::string::npos) << edition;
    EXPECT_NE(edition.find("JpegDecoder"), std::string::npos) << edition;
    EXPECT_NE(library.find("JpegDecoder"), std::string::npos) << library;
    EXPECT_EQ(library.find("JpegCrop"), std::string::npos) << library;
}
