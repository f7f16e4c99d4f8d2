// The default scenario under vscan-run: a sheet scanned through libusb as the driver scans it,
// compared with what vscan-page says the device sends; an unplug in mid-page.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "PageImage.h"
#include "SheetFeeder.h"
#include "TempDir.h"
#include "UsbClient.h"

using namespace vscan;
using namespace vscan::test;

namespace {

// The status block carries the control id, high byte first, and then the status code, so with an
// id of 0x1234 a good answer is 12 34 00. Comparing all three bytes checks the echoed id together
// with the outcome.
const Bytes kGood = {kCtrlId >> 8, kCtrlId & 0xFF, hv::kStatusGood};
const Bytes kCheck = {kCtrlId >> 8, kCtrlId & 0xFF, hv::kStatusCheckCondition};

// Output of a command run without the test's preloads.
std::string Output(const std::string& command) {
    // Stays empty if the command can't be started; the caller then fails on its comparison with
    // the expected page.
    std::string out;
    FILE* p = popen(("env -u LD_PRELOAD " + command).c_str(), "r");
    if (!p) return out;
    char buf[65536];
    // Appending by count keeps zero bytes, which raw page data may well contain.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives the command's wait status, so a failing tool is reported here with its command
    // line instead of only as differing bytes further on.
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

std::string VscanPage(const std::string& args) {
    return Output(std::string(VSCAN_PAGE) + " " + args);
}

class FeederUsb : public Usb {
  protected:
    void Setup(uint32_t pixels, uint32_t lines, uint32_t type) {
        Setup("VS0001", Window(pixels, lines, type));
    }

    // The window goes first because it describes the page that the reserve then starts; the second
    // sheet below follows the same order. Each step needs the one before it to have succeeded.
    void Setup(const std::string& serial, const Bytes& window) {
        h_ = Open(serial);
        ASSERT_NE(h_, nullptr);
        ASSERT_EQ(Transact(h_, WindowCommand(), 0, window).status, kGood);
        ASSERT_EQ(Transact(h_, UnitCommand(hv::kReserveUnit, 0), 0).status, kGood);
    }

    // Image reads of `block` bytes until the page ends; the valid bytes.
    Bytes ReadPage(uint32_t block) {
        Bytes page;
        // The bound ends the loop if the device never reports the end of the page, so a page must
        // fit in 1000 blocks.
        for (int i = 0; i < 1000; ++i) {
            Exchange x = Transact(h_, ReadCommand(0, block), block);
            EXPECT_EQ(x.error, 0) << libusb_error_name(x.error);
            if (x.error) break;
            // A good status means the whole block is image. The last block comes with a check
            // condition instead: a page of 64000 bytes in blocks of 16384 gives three full blocks
            // (49152 bytes) and a fourth with 14848 valid ones.
            if (x.status == kGood) {
                page.insert(page.end(), x.data.begin(), x.data.end());
                continue;
            }
            EXPECT_EQ(x.status, kCheck);
            // The reason for a check condition has to be fetched by a request sense; bytes 7 and 8
            // hold the code pair and bytes 9 to 12 the number of valid bytes in the block just
            // read.
            Exchange s = Transact(h_, SenseCommand(), hv::kSenseLength);
            EXPECT_EQ(GetBE(&s.data[7], 2), 0x8004u);  // end of page
            const uint32_t valid = GetBE(&s.data[9], 4);
            EXPECT_LE(valid, block);
            // EXPECT_LE does not stop the function, so the minimum keeps the copy inside the block
            // when the count is too large.
            page.insert(page.end(), x.data.begin(), x.data.begin() + std::min(valid, block));
            break;
        }
        return page;
    }

    // Null until Setup has opened a device, so Setup must run before ReadPage.
    libusb_device_handle* h_ = nullptr;
};

}  // namespace

TEST_F(FeederUsb, SheetsScannedThroughLibusbAreWhatVscanPageWrites) {
    Setup(320, 200, 0x10);
    const Bytes first = ReadPage(16384);
    // The arguments after the scenario are sheet, pixels, lines and bits per pixel; they have to
    // agree with the window given to Setup, here one byte per pixel.
    const std::string expected = VscanPage(std::string(VSCAN_DEFAULT_SCENARIO) + " 1 320 200 8");
    ASSERT_EQ(first.size(), 320u * 200u);
    EXPECT_TRUE(first == Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(Transact(h_, UnitCommand(hv::kReleaseUnit, 0), 0).status, kGood);
    Exchange media = Transact(h_, MediaCheckCommand(), 5);
    EXPECT_EQ(media.data.at(4) & 1, 1);

    // The next sheet in colour, in blocks that do not divide the page.
    ASSERT_EQ(Transact(h_, WindowCommand(), 0, Window(100, 30, 0x80)).status, kGood);
    ASSERT_EQ(Transact(h_, UnitCommand(hv::kReserveUnit, 0), 0).status, kGood);
    // The page is 100 * 30 * 3 = 9000 bytes: one full block of 7000, which ends within a row of
    // 300, and a last one with 2000 valid bytes.
    const Bytes second = ReadPage(7000);
    const std::string colour = VscanPage(std::string(VSCAN_DEFAULT_SCENARIO) + " 2 100 30 24");
    EXPECT_TRUE(second == Bytes(colour.begin(), colour.end()));
    EXPECT_NE(first, second);

    // The journal's page notes carry the pages' hashes.
    const std::vector<std::string> notes = Journal::ReadNotes(Env("VSCAN_JOURNAL_DIR") + "/scanner.journal");
    // Must stop the test when notes are missing, since the next check indexes the list.
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[1], "page-end sheet=1 side=front bytes=64000 hash=" + PageHash::Of(first) + " mark=eop");
}

// The same generated page on three sheets, read in blocks of other sizes: the same bytes and hash,
// those of vscan-page at the window's resolution.
TEST_F(FeederUsb, GeneratedPagesDoNotDependOnTheReadBlocks) {
    Bytes window = Window(240, 160, 0x80);
    // The window's two resolution fields, 16 bits each, have to match the --dpi argument below, or
    // the generated pages would not be comparable.
    PutBE(&window[23], 2, 80);
    PutBE(&window[25], 2, 80);
    const std::string sent = VscanPage("--dpi 80 " + std::string(VSCAN_SYNTH_SCENARIO) + " 1 240 160 24");
    ASSERT_EQ(sent.size(), 240u * 160u * 3u);
    Setup("VS0007", window);
    // 115200 bytes are cut in three ways: 65536 needs two reads, 4099 ends within rows, and 240 *
    // 3 * 7 = 5040 is seven whole rows, leaving six rows (4320 bytes) for the last block.
    const uint32_t blocks[] = {65536, 4099, 240 * 3 * 7};
    for (uint32_t block : blocks) {
        // Setup has already reserved the unit for the first page; only the later ones need their
        // own reserve.
        if (block != blocks[0]) {
            ASSERT_EQ(Transact(h_, UnitCommand(hv::kReserveUnit, 0), 0).status, kGood);
        }
        EXPECT_TRUE(ReadPage(block) == Bytes(sent.begin(), sent.end())) << "blocks of " << block;
        EXPECT_EQ(Transact(h_, UnitCommand(hv::kReleaseUnit, 0), 0).status, kGood);
    }
    // Keeps just the tail of each page-end note from " bytes=" on. The sheet number before it
    // differs, so dropping it lets three sheets be compared with one string.
    std::vector<std::string> ends;
    for (const std::string& note : Journal::ReadNotes(Env("VSCAN_JOURNAL_DIR") + "/synth.journal"))
        if (note.rfind("page-end ", 0) == 0) ends.push_back(note.substr(note.find(" bytes=")));
    const std::string end =
        " bytes=115200 hash=" + PageHash::Of(Bytes(sent.begin(), sent.end())) + " mark=eop";
    EXPECT_EQ(ends, (std::vector<std::string>{end, end, end}));
}

TEST_F(FeederUsb, VscanPageWritesPnmFiles) {
    TempDir dir;
    struct Case {
        const char* args;
        const char* info;
    } cases[] = {
        {" 3 120 40 8", "PGM raw, 120 by 40  maxval 255"},
        {" 4 120 40 24", "PPM raw, 120 by 40  maxval 255"},
        {" 5 121 40 1", "PBM raw, 121 by 40"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("page.pnm");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before pnmfile opens it.
        std::ofstream(path, std::ios::binary)
            << VscanPage(std::string("--pnm ") + VSCAN_DEFAULT_SCENARIO + c.args);
        const std::string info = Output("pnmfile " + path);
        EXPECT_NE(info.find(c.info), std::string::npos) << info;
    }
    // Front and rear of the same sheet must differ, or a mix-up of sides would go unnoticed.
    EXPECT_NE(VscanPage(std::string(VSCAN_DEFAULT_SCENARIO) + " 1 120 40 8"),
              VscanPage(std::string("--rear ") + VSCAN_DEFAULT_SCENARIO + " 1 120 40 8"));
}

TEST_F(FeederUsb, UnplugInMidPageEndsTheRead) {
    Setup(1000, 100, 0x10);
    // The rule picks the second image read from now on and cuts it after 1000 bytes. The page has
    // 100000 bytes, so both reads of 8192 lie well within it.
    ASSERT_EQ(Control("rule scanner unplug op=0xA8 type=0 nth=2 after=1000"), "ok");
    EXPECT_EQ(Transact(h_, ReadCommand(0, 8192), 8192).status, kGood);
    Exchange cut = Transact(h_, ReadCommand(0, 8192), 8192);
    EXPECT_EQ(cut.error, LIBUSB_ERROR_NO_DEVICE) << libusb_error_name(cut.error);
    // The device stays gone: a later command fails with the same error as the read that was cut.
    EXPECT_EQ(Transact(h_, MediaCheckCommand(), 5).error, LIBUSB_ERROR_NO_DEVICE);
}
