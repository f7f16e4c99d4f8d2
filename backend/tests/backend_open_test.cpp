// Open and close through the backend's entry points against virtual scanners and the real HV driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Backend.h"
#include "EntryPoints.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;

// NAME -> "libusb:BBB:DDD" of the virtual scanners.
std::map<std::string, std::string> VirtualDevices() {
    std::map<std::string, std::string> devices;
    const char* list = std::getenv("VSCAN_DEVICES");
    std::string text = list != nullptr ? list : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) devices[item.substr(0, eq)] = "libusb:" + item.substr(eq + 1);
        start = end + 1;
    }
    return devices;
}

std::string Journal(const std::string& name) {
    const char* dir = std::getenv("VSCAN_JOURNAL_DIR");
    return dir != nullptr ? ReadFile(std::string(dir) + "/" + name + ".journal") : "";
}

std::string StringOption(SANE_Handle h, int option) {
    char text[64] = {};
    EXPECT_EQ(OrlixAdvControlOption(h, option, SANE_ACTION_GET_VALUE, text, nullptr), SANE_STATUS_GOOD);
    return text;
}

class BackendOpen : public testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        SetBackendTestPaths({SANE_TEST_DIR "/etc1"}, {SANE_TEST_DIR "/lib1"});
    }
    void TearDown() override { OrlixAdvExit(); }
    void Init() { ASSERT_EQ(OrlixAdvInit(nullptr), SANE_STATUS_GOOD); }
    // A configuration folder whose device list names the virtual scanners' model `model`.
    void UseModel(const std::string& model) {
        std::ofstream(config_.file("DeviceList_orlix.conf")) << model << " 3F4A 0201\n";
        SetBackendTestPaths({config_.path().string()}, {libraries_.path().string()});
        fs::create_symlink(LUMETRA_LIBRARY, libraries_.file("libLumetra.so_x64_1.0_orlix"));
    }
    TempDir home_;
    TempDir config_;
    TempDir libraries_;
};

TEST_F(BackendOpen, EachOfTwoScannersOfOneModelOpensItself) {
    Init();
    const SANE_Device** list = nullptr;
    ASSERT_EQ(OrlixAdvGetDevices(&list), SANE_STATUS_GOOD);
    int count = 0;
    while (list[count] != nullptr) ++count;
    ASSERT_EQ(count, 2);
    const struct {
        const char *name, *serial, *other;
    } scanners[] = {{"second", "BK0002", "first"}, {"first", "BK0001", "second"}};
    for (const auto& scanner : scanners) {
        const std::string before = Journal(scanner.other);
        SANE_Handle h = nullptr;
        ASSERT_EQ(OrlixAdvOpen(VirtualDevices()[scanner.name].c_str(), &h), SANE_STATUS_GOOD);
        EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), scanner.serial);
        OrlixAdvClose(h);
        EXPECT_NE(Journal(scanner.name).find("seq="), std::string::npos);
        EXPECT_EQ(Journal(scanner.other), before) << "the other scanner was spoken to";
    }
}

TEST_F(BackendOpen, OpenCloseAndOpenAgainBuildsTheTableEachTime) {
    Init();
    for (int round = 0; round < 2; ++round) {
        SANE_Handle h = nullptr;
        ASSERT_EQ(OrlixAdvOpen(VirtualDevices()["first"].c_str(), &h), SANE_STATUS_GOOD);
        SANE_Word count = 0;
        EXPECT_EQ(OrlixAdvControlOption(h, OPT_NUM_OPTS, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(count, NUM_OPTIONS);
        EXPECT_EQ(OrlixAdvGetOptionDescriptor(h, NUM_OPTIONS), nullptr);
        EXPECT_EQ(OrlixAdvGetOptionDescriptor(h, -1), nullptr);
        for (int option = OPT_GAMMA_VECTOR; option <= OPT_GAMMA_VECTOR_B; ++option) {
            SANE_Word table[256] = {};
            ASSERT_EQ(OrlixAdvControlOption(h, option, SANE_ACTION_GET_VALUE, table, nullptr), SANE_STATUS_GOOD);
            for (int k = 0; k < 256; ++k) ASSERT_EQ(table[k], k) << "option " << option;
        }
        EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), "BK0001");
        OrlixAdvClose(h);
        EXPECT_EQ(g_hDLL, nullptr);
        EXPECT_EQ(g_hLumetraLib, nullptr);
    }
}

TEST_F(BackendOpen, EmptyNameOpensTheFirstListedDeviceAndAnUnlistedNameLoadsNothing) {
    Init();
    SANE_Handle h = nullptr;
    EXPECT_EQ(OrlixAdvOpen("libusb:999:999", &h), SANE_STATUS_INVAL);
    EXPECT_EQ(g_hDLL, nullptr);
    ASSERT_EQ(OrlixAdvOpen("", &h), SANE_STATUS_GOOD);
    EXPECT_STREQ(g_pCurrentDev->sane.name, g_pDeviceList[0]->name);
    OrlixAdvClose(h);
}

TEST_F(BackendOpen, ModelWithoutDriverLibraryIsInvalid) {
    UseModel("ModelNone");
    Init();
    SANE_Handle h = nullptr;
    EXPECT_EQ(OrlixAdvOpen(nullptr, &h), SANE_STATUS_INVAL);
    EXPECT_FALSE(g_pInitStatus->loadLLD_success);
}

TEST_F(BackendOpen, ClassicDriverOpensThroughTheClassicInterface) {
    UseModel("ClassicQ");
    fs::create_symlink(CLASSIC_DOUBLE, libraries_.file("ClassicQ_x64.so.1.0"));
    Init();
    SANE_Handle h = nullptr;
    ASSERT_EQ(OrlixAdvOpen(nullptr, &h), SANE_STATUS_GOOD);
    EXPECT_EQ(g_bNewHvApi, 0);
    auto* s = static_cast<Halvyne_Scanner*>(h);
    // Feeder only through scan-method bit 0x04: duplex, front and back.
    const SANE_String_Const* sources = s->opt[OPT_SOURCE].constraint.string_list;
    ASSERT_NE(sources, nullptr);
    EXPECT_STREQ(sources[0], "ADF Duplex");
    EXPECT_STREQ(sources[1], "ADF Front");
    EXPECT_STREQ(sources[2], "ADF Back");
    EXPECT_EQ(sources[3], nullptr);
    const SANE_String_Const* binarization = s->opt[OPT_BINARIZATION].constraint.string_list;
    const char* const expected[] = {"Dynamic Threshold", "Fixed Processing", "Halftone 1", "Halftone 2",
                                    "Halftone 3", "Diffusion"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(binarization[i], expected[i]);
    EXPECT_EQ(binarization[6], nullptr);
    EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), "CLASSIC-0001");
    EXPECT_EQ(s->val[OPT_PADSCAN_COUNT].w, 77);
    EXPECT_EQ(s->opt[OPT_PADSCAN_COUNT].cap, SANE_CAP_SOFT_DETECT);
    EXPECT_TRUE(s->opt[OPT_REVERSE_ROLLER_COUNT].cap & SANE_CAP_INACTIVE);
    const HW_Ability none{};
    EXPECT_EQ(std::memcmp(&s->hw_ability, &none, sizeof none), 0);
    OrlixAdvClose(h);
}

TEST_F(BackendOpen, EachLibraryReachesItsOwnStartUp) {
    // The backend's debug level switches the image library's log on.
    setenv("SANE_DEBUG_ORLIX_ADV", "1", 1);
    Init();
    unsetenv("SANE_DEBUG_ORLIX_ADV");
    SANE_Handle h = nullptr;
    ASSERT_EQ(OrlixAdvOpen(VirtualDevices()["first"].c_str(), &h), SANE_STATUS_GOOD);
    OrlixAdvClose(h);
    // The driver starts and stops its own JPEG edition; had its calls reached the image library, the
    // backend's TerminateLib would leave a count above 0 there.
    const std::string log = ReadFile(home_.file("LM_LOG/DebugLog.Log"));
    EXPECT_NE(log.find("Out: TerminateLib, nLMInitializeCount = 0"), std::string::npos) << log;
}

}  // namespace
