// Open and close through the backend's entry points against virtual scanners and the real HV driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Backend.h"
#include "ControlServer.h"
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
        // For example "first=001:004,second=001:005" maps first to "libusb:001:004". An item
        // without "=" is skipped.
        if (eq != std::string::npos) devices[item.substr(0, eq)] = "libusb:" + item.substr(eq + 1);
        start = end + 1;
    }
    return devices;
}

std::string Journal(const std::string& name) {
    const char* dir = std::getenv("VSCAN_JOURNAL_DIR");
    // Without the journal folder the answer is empty, so comparing two journals proves something
    // only if one is also known to have content.
    return dir != nullptr ? ReadFile(std::string(dir) + "/" + name + ".journal") : "";
}

// A device event for vscan-run ("unplug first", "plug first"); "ok" when it was done.
std::string Control(const std::string& request) {
    const char* path = std::getenv("VSCAN_CONTROL");
    // The fallback is a text other than "ok", so a test run on its own fails with the reason in
    // its message.
    return path != nullptr ? vscan::ControlServer::Request(path, request) : "not under vscan-run";
}

std::string StringOption(SANE_Handle h, int option) {
    char text[64] = {};
    // A failed read is recorded but does not stop the test; the caller then gets whatever text the
    // buffer holds, empty if nothing was written.
    EXPECT_EQ(OrlixAdvControlOption(h, option, SANE_ACTION_GET_VALUE, text, nullptr), SANE_STATUS_GOOD);
    return text;
}

// Gives each test its own home and folders. Init is left to the test, so that UseModel or an
// environment variable can come first. The temporary folders are members and so outlive the
// OrlixAdvExit in TearDown.
class BackendOpen : public testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        SetBackendTestPaths({SANE_TEST_DIR "/etc1"}, {SANE_TEST_DIR "/lib1"});
    }
    void TearDown() override { OrlixAdvExit(); }
    // A failed assertion here leaves only this helper; the test itself goes on, though it is
    // marked as failed.
    void Init() { ASSERT_EQ(OrlixAdvInit(nullptr), SANE_STATUS_GOOD); }
    // A configuration folder whose device list names the virtual scanners' model `model`.
    void UseModel(const std::string& model) {
        std::ofstream(config_.file("DeviceList_orlix.conf")) << model << " 3F4A 0201\n";
        SetBackendTestPaths({config_.path().string()}, {libraries_.path().string()});
        // Only the image library is linked. A test that needs a driver library adds it itself, and
        // ModelWithoutDriverLibraryIsInvalid relies on there being none.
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
    // Both are opened in turn, so an open that ignored the name would give the wrong serial number
    // in one of the rounds.
    for (const auto& scanner : scanners) {
        // Taken anew in each round, because by the second one the other scanner's journal holds
        // its own open and close.
        const std::string before = Journal(scanner.other);
        SANE_Handle h = nullptr;
        ASSERT_EQ(OrlixAdvOpen(VirtualDevices()[scanner.name].c_str(), &h), SANE_STATUS_GOOD);
        EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), scanner.serial);
        OrlixAdvClose(h);
        // Shows that journals are being written at all; otherwise two empty texts would pass the
        // comparison below.
        EXPECT_NE(Journal(scanner.name).find("seq="), std::string::npos);
        EXPECT_EQ(Journal(scanner.other), before) << "the other scanner was spoken to";
    }
}

TEST_F(BackendOpen, OpenCloseAndOpenAgainBuildsTheTableEachTime) {
    Init();
    // The second round fails if the first close left something behind that a new open trips over.
    for (int round = 0; round < 2; ++round) {
        SANE_Handle h = nullptr;
        ASSERT_EQ(OrlixAdvOpen(VirtualDevices()["first"].c_str(), &h), SANE_STATUS_GOOD);
        SANE_Word count = 0;
        EXPECT_EQ(OrlixAdvControlOption(h, OPT_NUM_OPTS, SANE_ACTION_GET_VALUE, &count, nullptr),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(count, NUM_OPTIONS);
        // Valid indexes end at NUM_OPTIONS - 1, so this and -1 are the nearest ones outside the
        // table.
        EXPECT_EQ(OrlixAdvGetOptionDescriptor(h, NUM_OPTIONS), nullptr);
        EXPECT_EQ(OrlixAdvGetOptionDescriptor(h, -1), nullptr);
        for (int option = OPT_GAMMA_VECTOR; option <= OPT_GAMMA_VECTOR_B; ++option) {
            SANE_Word table[256] = {};
            ASSERT_EQ(OrlixAdvControlOption(h, option, SANE_ACTION_GET_VALUE, table, nullptr),
                      SANE_STATUS_GOOD);
            // A fresh table maps each value to itself. The assertion stops at the first wrong
            // entry instead of reporting up to 256.
            for (int k = 0; k < 256; ++k) ASSERT_EQ(table[k], k) << "option " << option;
        }
        EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), "BK0001");
        OrlixAdvClose(h);
        EXPECT_EQ(g_hDLL, nullptr);
        EXPECT_EQ(g_hLumetraLib, nullptr);
    }
}

TEST_F(BackendOpen, ASecondOpenWhileAScannerIsOpenIsBusyAndChangesNothing) {
    Init();
    SANE_Handle first = nullptr;
    ASSERT_EQ(OrlixAdvOpen(VirtualDevices()["first"].c_str(), &first), SANE_STATUS_GOOD);
    void* const driver = g_hDLL;
    Halvyne_Device* const record = g_pCurrentDev;
    const std::string firstJournal = Journal("first");
    const std::string secondJournal = Journal("second");
    // Tries the scanner already open and the free one: one open handle blocks both.
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        // Its own address is a marker no open would hand out, so a handle set to null is noticed
        // as well as one set to a scanner.
        SANE_Handle other = &other;
        EXPECT_EQ(OrlixAdvOpen(VirtualDevices()[name].c_str(), &other), SANE_STATUS_DEVICE_BUSY);
        EXPECT_EQ(other, &other) << "the handle was written";
        EXPECT_EQ(g_pCurrentScanner, first);
        EXPECT_EQ(g_pCurrentDev, record);
        EXPECT_EQ(g_hDLL, driver);
    }
    // Both journals were read after the first open, so any traffic from the refused opens would
    // show as a difference.
    EXPECT_EQ(Journal("first"), firstJournal) << "the open scanner was spoken to";
    EXPECT_EQ(Journal("second"), secondJournal) << "the other scanner was spoken to";
    // The open handle still has its scanner; once it is closed the other scanner opens.
    EXPECT_EQ(StringOption(first, OPT_SCANNER_SN), "BK0001");
    OrlixAdvClose(first);
    SANE_Handle second = nullptr;
    ASSERT_EQ(OrlixAdvOpen(VirtualDevices()["second"].c_str(), &second), SANE_STATUS_GOOD);
    EXPECT_EQ(StringOption(second, OPT_SCANNER_SN), "BK0002");
    OrlixAdvClose(second);
}

TEST_F(BackendOpen, AScannerPluggedInAgainOpensAndTheGoneHandleHasNoDriver) {
    Init();
    SANE_Handle gone = nullptr;
    // The environment of this process does not change, so VirtualDevices keeps giving this address
    // even after the scanner has moved to another.
    const std::string before = VirtualDevices()["first"];
    ASSERT_EQ(OrlixAdvOpen(before.c_str(), &gone), SANE_STATUS_GOOD);
    ASSERT_EQ(Control("unplug first"), "ok");
    ASSERT_EQ(Control("plug first"), "ok");
    // Plugged in again the scanner has a new address.
    const SANE_Device** list = nullptr;
    ASSERT_EQ(OrlixAdvGetDevices(&list), SANE_STATUS_GOOD);
    std::string again;
    for (int i = 0; list[i] != nullptr; ++i) {
        // The new address is found by elimination: it is neither the old one nor that of the
        // second scanner.
        if (list[i]->name != before && list[i]->name != VirtualDevices()["second"]) again = list[i]->name;
    }
    ASSERT_FALSE(again.empty());
    SANE_Handle h = nullptr;
    // Here an open succeeds although the earlier handle was not closed, unlike the busy case,
    // because that handle's scanner is gone.
    ASSERT_EQ(OrlixAdvOpen(again.c_str(), &h), SANE_STATUS_GOOD);
    EXPECT_NE(h, gone);
    // The gone handle neither scans on the new one's driver nor takes it down when closed.
    const std::string journal = Journal("first");
    EXPECT_EQ(OrlixAdvStart(gone), SANE_STATUS_IO_ERROR);
    OrlixAdvClose(gone);
    // One comparison covers both the refused start and the close of the gone handle.
    EXPECT_EQ(Journal("first"), journal);
    EXPECT_NE(g_hDLL, nullptr);
    EXPECT_EQ(g_pCurrentScanner, h);
    EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), "BK0001");
    OrlixAdvClose(h);
    EXPECT_EQ(g_hDLL, nullptr);
}

TEST_F(BackendOpen, EmptyNameOpensTheFirstListedDeviceAndAnUnlistedNameLoadsNothing) {
    Init();
    SANE_Handle h = nullptr;
    // The name is refused before any driver is loaded, which the null g_hDLL shows.
    EXPECT_EQ(OrlixAdvOpen("libusb:999:999", &h), SANE_STATUS_INVAL);
    EXPECT_EQ(g_hDLL, nullptr);
    // No device listing was asked for before this, so the open has to find the first device by
    // itself.
    ASSERT_EQ(OrlixAdvOpen("", &h), SANE_STATUS_GOOD);
    EXPECT_STREQ(g_pCurrentDev->sane.name, g_pDeviceList[0]->name);
    OrlixAdvClose(h);
}

TEST_F(BackendOpen, ModelWithoutDriverLibraryIsInvalid) {
    UseModel("ModelNone");
    Init();
    SANE_Handle h = nullptr;
    // A null name, like an empty one, leaves the choice to the backend; the configuration names
    // only the model without a driver.
    EXPECT_EQ(OrlixAdvOpen(nullptr, &h), SANE_STATUS_INVAL);
    EXPECT_FALSE(g_pInitStatus->loadLLD_success);
}

TEST_F(BackendOpen, ClassicDriverOpensThroughTheClassicInterface) {
    UseModel("ClassicQ");
    // The link's name begins with the model name given to UseModel, and it leads to the test
    // double in place of a real driver.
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
    // The three halftone entries follow from the double's HalftoneNum of 3; the null after the
    // sixth entry shows that nothing else was added.
    const char* const expected[] = {"Dynamic Threshold", "Fixed Processing", "Halftone 1",
                                    "Halftone 2",        "Halftone 3",       "Diffusion"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(binarization[i], expected[i]);
    EXPECT_EQ(binarization[6], nullptr);
    EXPECT_EQ(StringOption(h, OPT_SCANNER_SN), "CLASSIC-0001");
    // The 77 is the PadScanCount the double puts in its NVM data, as the serial number above is
    // its SN.
    EXPECT_EQ(s->val[OPT_PADSCAN_COUNT].w, 77);
    // Compared as a whole, not bit by bit: the count can be read, but is neither settable nor
    // inactive.
    EXPECT_EQ(s->opt[OPT_PADSCAN_COUNT].cap, SANE_CAP_SOFT_DETECT);
    EXPECT_TRUE(s->opt[OPT_REVERSE_ROLLER_COUNT].cap & SANE_CAP_INACTIVE);
    const HW_Ability none{};
    // After a classic open this record must still be all zero bytes.
    EXPECT_EQ(std::memcmp(&s->hw_ability, &none, sizeof none), 0);
    OrlixAdvClose(h);
}

TEST_F(BackendOpen, EachLibraryReachesItsOwnStartUp) {
    // The backend's debug level switches the image library's log on.
    setenv("SANE_DEBUG_ORLIX_ADV", "1", 1);
    Init();
    // Cleared right after Init, so that later tests in the same process do not inherit the level.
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
