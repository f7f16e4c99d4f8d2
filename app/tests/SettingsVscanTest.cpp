// The settings pushed to the virtual scanner through our backend: what the backend took is read
// back through the same SANE handle and seen in the next page's parameters.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceRead.h"
#include "Globals.h"
#include "OptionPush.h"
#include "PreviewScan.h"
#include "SaneApi.h"
#include "ScanRecord.h"
#include "SettingsFile.h"

namespace {

// Each test gets its own open handle to the first listed device. The readers value(), text() and
// word() look an option up by name and ask the backend for it, so expectations compare what the
// scanner holds, not what was pushed. A fatal assertion in SetUp skips the test body, but TearDown
// still runs.
class SettingsOnTheVirtualScanner : public ::testing::Test {
  protected:
    void SetUp() override {
        SANE_Int version = 0;
        ASSERT_EQ(sane().init(&version), SANE_STATUS_GOOD);
        // SANE returns an array of pointers closed by a null one, so a null list[0] means that no
        // device was found.
        const SANE_Device** list = nullptr;
        ASSERT_EQ(sane().getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
        ASSERT_TRUE(list && list[0]) << "the virtual scanner is not listed";
        ASSERT_EQ(sane().open(list[0]->name, &handle), SANE_STATUS_GOOD);
        device = handle;
        // Read straight after the open, because the tests turn names such as "Gray" into positions
        // in these lists.
        lists.modes = stringList("mode");
        lists.sources = stringList("source");
    }
    void TearDown() override {
        // Cleared first, since sane_exit closes the handles still open and device would be left
        // pointing at a dead one.
        device = nullptr;
        sane().exit();
    }
    // Gives the strings the backend allows for an option, in its own order. An option without a
    // descriptor or with another kind of constraint gives an empty list, so a later contains()
    // fails instead of reading the wrong union member.
    QStringList stringList(const char* name) {
        QStringList out;
        const SANE_Option_Descriptor* d =
            sane().optionDescriptor(handle, OptionPush::findOption(handle, name));
        if (d && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                out << QString::fromUtf8(*s);
        return out;
    }
    // The raw bytes of an option, as many as its descriptor's size says, so one call serves
    // strings, single words and word arrays. Empty when there is no descriptor or the read fails.
    std::vector<unsigned char> value(const char* name) {
        const int i = OptionPush::findOption(handle, name);
        const SANE_Option_Descriptor* d = sane().optionDescriptor(handle, i);
        if (!d) return {};
        std::vector<unsigned char> buf(static_cast<size_t>(d->size), 0);
        if (sane().controlOption(handle, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
            return {};
        return buf;
    }
    // The marker keeps a failed read apart from an option that holds an empty string.
    std::string text(const char* name) {
        const std::vector<unsigned char> v = value(name);
        return v.empty() ? std::string("<unread>") : std::string(reinterpret_cast<const char*>(v.data()));
    }
    // `at` counts words, not bytes: with four-byte words, entry 44 needs a value of at least 45 *
    // 4 = 180 bytes. A value too short or unread leaves -12345, which no expectation here uses.
    // The copy avoids reading a byte buffer through a word pointer.
    SANE_Word word(const char* name, size_t at = 0) {
        const std::vector<unsigned char> v = value(name);
        SANE_Word w = -12345;
        if (v.size() >= (at + 1) * sizeof w) std::memcpy(&w, v.data() + at * sizeof w, sizeof w);
        return w;
    }

    SANE_Handle handle = nullptr;
    OptionPush::DeviceLists lists;
};

TEST_F(SettingsOnTheVirtualScanner, CardInGrayAt300) {
    ASSERT_TRUE(lists.modes.contains(QStringLiteral("Gray")));
    ASSERT_TRUE(lists.sources.contains(QStringLiteral("ADF Front")));
    ScanRecord r = ScanRecord::formDefaults();
    // The record stores a choice as its position in the device's list, not as its name. The
    // assertions above make sure that indexOf does not give -1 here.
    r.setNumber(QStringLiteral("mode"), static_cast<int>(lists.modes.indexOf(QStringLiteral("Gray"))));
    r.setNumber(QStringLiteral("source"),
                static_cast<int>(lists.sources.indexOf(QStringLiteral("ADF Front"))));
    r.setNumber(QStringLiteral("resolution"), 300);
    r.setNumber(QStringLiteral("autocropdeskew"), 0);
    r.setNumber(QStringLiteral("br_x"), 86);
    r.setNumber(QStringLiteral("br_y"), 55);
    r.setNumber(QStringLiteral("brightness"), 50);
    r.setNumber(QStringLiteral("gamma"), 150);
    // pushAll gets the same lists the positions were taken from; with other lists a position could
    // stand for another name.
    OptionPush::pushAll(handle, r, lists, 0);

    EXPECT_EQ(text("mode"), "Gray");
    EXPECT_EQ(text("source"), "ADF Front");
    EXPECT_EQ(word("resolution"), 300);
    // SANE fixed-point numbers have 16 fraction bits, so 50 is held as 50 << 16 = 3276800.
    // Resolution is a plain integer and is compared unshifted.
    EXPECT_EQ(word("brightness"), 50 << 16);
    EXPECT_EQ(word("br-x"), 86 << 16);
    EXPECT_EQ(word("br-y"), 55 << 16);
    // The gamma table is one option holding an array of words, so single entries are picked by
    // index: a dark one, and a bright one that has already reached 255.
    EXPECT_EQ(word("gamma-table", 44), 2);
    EXPECT_EQ(word("gamma-table", 213), 255);

    SANE_Parameters p{};
    ASSERT_EQ(sane().getParameters(handle, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(p.format, SANE_FRAME_GRAY);
    EXPECT_EQ(p.depth, 8);
    // The page size in pixels is cut, not rounded: 86 mm / 25.4 * 300 = 1015.7 gives 1015, and 55
    // mm / 25.4 * 300 = 649.6 gives 649.
    EXPECT_EQ(p.pixels_per_line, 1015);
    EXPECT_EQ(p.lines, 649);
}

TEST_F(SettingsOnTheVirtualScanner, NamesInOtherCaseAndRefusedValues) {
    // Values go in as text and are converted to the option's type: "150" is read back as the word
    // 150.
    EXPECT_EQ(OptionPush::setOption(handle, "RESOLUTION", "150"), SANE_STATUS_GOOD);
    EXPECT_EQ(word("resolution"), 150);
    EXPECT_EQ(OptionPush::setOption(handle, "Mode", "Lineart"), SANE_STATUS_GOOD);
    EXPECT_EQ(text("mode"), "Lineart");
    // A value outside the list and an option the backend lacks change nothing.
    EXPECT_NE(OptionPush::setOption(handle, "mode", "Transparence"), SANE_STATUS_GOOD);
    EXPECT_EQ(text("mode"), "Lineart");
    // A missing option must give exactly SANE_STATUS_INVAL, while the refused value above may give
    // any status but good.
    EXPECT_EQ(OptionPush::setOption(handle, "multistream-mode", "Gray + BW"), SANE_STATUS_INVAL);
    EXPECT_EQ(OptionPush::setOption(handle, "color-register", "1"), SANE_STATUS_INVAL);
}

TEST_F(SettingsOnTheVirtualScanner, FirstOpenWritesThisScannersDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ModelDA.ini"));
    // These are globals that outlive a test. Zeroing them first means that the positive values
    // expected below were found by this apply().
    roller_count_option = padscan_count_option = 0;
    DeviceState state;
    const ScanRecord snapshot = DeviceRead::apply(handle, ScanRecord::formDefaults(), state);
    ASSERT_TRUE(state.read);
    EXPECT_EQ(state.pageSizes.size(), 5);
    EXPECT_EQ(state.lists.sources, lists.sources);
    EXPECT_EQ(state.serialInfo, QStringLiteral("序列号：BK0001\n"));
    EXPECT_TRUE(state.counterInfo.contains(QStringLiteral("自动进纸滚轮次数：4567\n")));
    EXPECT_TRUE(state.counterInfo.contains(QStringLiteral("自动分纸滚轮/垫片次数：321\n")));
    EXPECT_GT(roller_count_option, 0);
    EXPECT_GT(padscan_count_option, 0);
    // Starts as true so that the check below proves the call clears it.
    bool ioError = true;
    EXPECT_EQ(DeviceRead::counterInfo(handle, &ioError),
              QStringLiteral("自动分纸滚轮/垫片次数：321\n自动进纸滚轮次数：4567\n"));
    EXPECT_FALSE(ioError);
    const int roller = roller_count_option;
    // An index of 0 stands for a counter the scanner lacks: its line is left out and the other
    // stays. The found index is put back afterwards.
    roller_count_option = 0;
    EXPECT_EQ(DeviceRead::counterInfo(handle, &ioError), QStringLiteral("自动分纸滚轮/垫片次数：321\n"));
    roller_count_option = roller;
    {
        // The block ends this object's life before QSettings opens the same path.
        SettingsFile f(path, QStringLiteral("ModelDA"));
        ASSERT_TRUE(f.writeDefaultConfig(snapshot));
    }
    QSettings ini(path, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/pagesize")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/br_x")).toString(), QStringLiteral("210"));
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/br_y")).toString(), QStringLiteral("297"));
    // Source and mode are stored as list positions, so the expected number comes from the lists
    // this device reported.
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/source")).toInt(),
              lists.sources.indexOf(QStringLiteral("ADF Front")));
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/resolution")).toString(), QStringLiteral("200"));
    EXPECT_EQ(ini.value(QStringLiteral("ModelDA/mode")).toInt(),
              lists.modes.indexOf(QStringLiteral("Color")));

    // Kept for the check with another INI reader.
    const QByteArray keep = qgetenv("ORLIX_KEEP_SETTINGS");
    if (!keep.isEmpty()) {
        // QFile::copy does not overwrite, so a copy kept by an earlier run has to go first.
        QFile::remove(QString::fromLocal8Bit(keep));
        EXPECT_TRUE(QFile::copy(path, QString::fromLocal8Bit(keep)));
    }

    // The defaults pushed back: the scanner scans at 200 dpi in colour from the front feeder.
    OptionPush::pushAll(handle, snapshot, state.lists, 0);
    EXPECT_EQ(word("resolution"), 200);
    EXPECT_EQ(text("mode"), "Color");
    EXPECT_EQ(text("source"), "ADF Front");
}

// Under the scenario with sheets in the feeder.
TEST_F(SettingsOnTheVirtualScanner, PreviewInColourPutsTheOptionsBack) {
    DeviceState state;
    ScanRecord r = DeviceRead::apply(handle, ScanRecord::formDefaults(), state);
    r.setNumber(QStringLiteral("mode"), static_cast<int>(lists.modes.indexOf(QStringLiteral("Gray"))));
    r.setNumber(QStringLiteral("autocropdeskew"), 0);
    r.setNumber(QStringLiteral("br_x"), 86);
    r.setNumber(QStringLiteral("br_y"), 55);
    OptionPush::pushAll(handle, r, state.lists, 0);
    // Without Gray in place before the preview, finding Gray after it would not show that the mode
    // was put back.
    ASSERT_EQ(text("mode"), "Gray");
    const PreviewScan::Result shown = PreviewScan::run(handle, "Gray", "No Multi-Stream", false);
    EXPECT_EQ(shown.status, SANE_STATUS_GOOD);
    EXPECT_TRUE(shown.message.isEmpty());
    ASSERT_FALSE(shown.image.isNull());
    EXPECT_EQ(shown.image.size(), QSize(677, 433));  // 86 x 55 mm at 200 dpi
    bool coloured = false;
    // One pixel with unequal channels is enough, as a gray image has red, green and blue equal
    // everywhere. Every seventh pixel both ways is looked at, at most 97 * 62 = 6014 of them, and
    // both loops stop at the first hit.
    for (int y = 0; y < shown.image.height() && !coloured; y += 7)
        for (int x = 0; x < shown.image.width() && !coloured; x += 7) {
            const QRgb p = shown.image.pixel(x, y);
            coloured = qRed(p) != qGreen(p) || qGreen(p) != qBlue(p);
        }
    EXPECT_TRUE(coloured) << "the preview is scanned in colour";
    EXPECT_EQ(text("mode"), "Gray");
    EXPECT_EQ(text("cachemode"), "Memory Size");
}

}  // namespace
