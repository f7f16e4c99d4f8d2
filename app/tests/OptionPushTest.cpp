/*
 * Checks how a scan record becomes SANE option sets: first the rows of option and value built from
 * the record, then the conversion of one text value by the option's type and size, last the whole
 * push in its order. The sets go to a fake SANE layer with a fixed option list that copies the
 * bytes it is handed, so names, order and content can be compared. A fixture installs that fake
 * before each test that pushes and withdraws it afterwards. Rows, paper sizes and the gamma table
 * are checked as plain values.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceRead.h"
#include "OptionPush.h"
#include "SaneApi.h"
#include "ScanRecord.h"

namespace {

using OptionPush::Row;

// A SANE layer with a fixed option list that records every set it receives, decoded as text.
class RecordingSane final : public SaneApi {
  public:
    struct Set {
        std::string name;
        std::vector<unsigned char> bytes;  // the whole buffer as the backend would read it
    };

    // The order of the calls gives the option numbers, so the count has to come first:
    // controlOption answers for number 0. Some entries are there for their shape: "Mode" has a
    // capital to test the lookup, "long-text" has more room than a text may fill, "pair" holds two
    // words, and "group" has no value.
    RecordingSane() {
        add("", SANE_TYPE_INT, sizeof(SANE_Word));  // option 0: the count
        add("Mode", SANE_TYPE_STRING, 16);
        add("resolution", SANE_TYPE_INT, sizeof(SANE_Word));
        add("br-x", SANE_TYPE_FIXED, sizeof(SANE_Word));
        add("invert", SANE_TYPE_BOOL, sizeof(SANE_Word));
        add("long-text", SANE_TYPE_STRING, 100);
        add("pair", SANE_TYPE_INT, 2 * sizeof(SANE_Word));
        add("gamma-table", SANE_TYPE_INT, 256 * sizeof(SANE_Word));
        add("brightness", SANE_TYPE_FIXED, sizeof(SANE_Word));
        add("contrast", SANE_TYPE_FIXED, sizeof(SANE_Word));
        add("blank-page-removal", SANE_TYPE_BOOL, sizeof(SANE_Word));
        add("group", SANE_TYPE_GROUP, 0);
    }
    // Appends to both vectors, so that one index fits both. The descriptor's name stays null here:
    // a later push_back may move the strings and leave a stored pointer dangling, so
    // optionDescriptor fills it in on each call.
    void add(const char* name, SANE_Value_Type type, SANE_Int size) {
        names.push_back(name);
        SANE_Option_Descriptor d{};
        d.type = type;
        d.size = size;
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        descriptors.push_back(d);
    }
    int wordAt(size_t set, size_t word = 0) const {
        SANE_Word w = 0;
        std::memcpy(&w, sets.at(set).bytes.data() + word * sizeof w, sizeof w);
        return w;
    }

    std::vector<std::string> names;
    std::vector<SANE_Option_Descriptor> descriptors;
    std::vector<Set> sets;

    SANE_Status init(SANE_Int*) override { return SANE_STATUS_GOOD; }
    void exit() override {}
    SANE_Status getDevices(const SANE_Device***, SANE_Bool) override { return SANE_STATUS_INVAL; }
    SANE_Status open(const char*, SANE_Handle*) override { return SANE_STATUS_INVAL; }
    SANE_Status start(SANE_Handle) override { return SANE_STATUS_NO_DOCS; }
    SANE_Status getParameters(SANE_Handle, SANE_Parameters*) override { return SANE_STATUS_INVAL; }
    SANE_Status read(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) override { return SANE_STATUS_EOF; }
    void cancel(SANE_Handle) override {}
    bool noCount = false;  // option 0 has no descriptor
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle, SANE_Int i) override {
        if (i == 0 && noCount) return nullptr;
        if (i < 0 || static_cast<size_t>(i) >= descriptors.size()) return nullptr;
        descriptors[static_cast<size_t>(i)].name = names[static_cast<size_t>(i)].c_str();
        return &descriptors[static_cast<size_t>(i)];
    }
    SANE_Status controlOption(SANE_Handle, SANE_Int i, SANE_Action a, void* v, SANE_Int*) override {
        // The count includes option 0 itself, so it is 12 for the list above.
        if (i == 0 && a == SANE_ACTION_GET_VALUE) {
            *static_cast<SANE_Int*>(v) = static_cast<SANE_Int>(descriptors.size());
            return SANE_STATUS_GOOD;
        }
        if (a != SANE_ACTION_SET_VALUE) return SANE_STATUS_UNSUPPORTED;
        const auto* p = static_cast<const unsigned char*>(v);
        // Reads as many bytes as the descriptor declares, however short the value is. A caller
        // therefore has to hand over a buffer of the full option size, also for a short text. The
        // copy outlives the caller's buffer.
        sets.push_back({names[static_cast<size_t>(i)],
                        std::vector<unsigned char>(p, p + descriptors[static_cast<size_t>(i)].size)});
        return SANE_STATUS_GOOD;
    }
    const char* strstatus(SANE_Status) override { return "recording"; }
};

class OptionPushSane : public ::testing::Test {
  protected:
    void SetUp() override { setSaneApiForTest(&fake); }
    void TearDown() override { setSaneApiForTest(nullptr); }
    RecordingSane fake;
    // Any non-null pointer would do, as the fake ignores the handle; a null one stands for no
    // device.
    SANE_Handle handle = &fake;
};

QStringList names(const QVector<Row>& rows) {
    QStringList n;
    for (const Row& r : rows) n << QString::fromLatin1(r.first);
    return n;
}
QByteArray valueOf(const QVector<Row>& rows, const char* name) {
    for (const Row& r : rows)
        if (r.first == name) return r.second;
    return "<none>";
}

// The record stores list positions, which these lists turn into the texts sent: mode 1 is "Gray"
// and source 2 is "ADF Duplex". Having three sources also brings in the crop-adjust rows.
const OptionPush::DeviceLists kLists{{"Lineart", "Gray", "Color"}, {"ADF Front", "ADF Back", "ADF Duplex"}};

// Changes a few keys of the default record per case and compares only the options the case names.
// A position outside its list gives no row: mode 7 of three entries sends no mode. A dependent
// option is left out when its master does not call for it, as binarization-value is with
// Diffusion. Numbers lose trailing zeros, so a prefeed time of 2.0 is sent as 2.
TEST(OptionRows, ControlStates) {
    struct Case {
        const char* what;
        QVector<QPair<const char*, const char*>> set;   // record keys changed from the defaults
        QVector<QPair<const char*, const char*>> sent;  // option -> value, "<none>" when not sent
    } cases[] = {
        {"gray", {{"mode", "1"}}, {{"mode", "Gray"}, {"gray-doc-type", "Normal"}}},
        {"color", {{"mode", "2"}}, {{"mode", "Color"}, {"gray-doc-type", "<none>"}}},
        {"lineart",
         {{"mode", "0"}, {"multistream", "1"}},
         {{"mode", "Lineart"}, {"multistream-mode", "<none>"}}},
        {"multistream gray", {{"mode", "1"}, {"multistream", "1"}}, {{"multistream-mode", "Gray + BW"}}},
        {"multistream color",
         {{"mode", "2"}, {"multistream", "1"}},
         {{"multistream-mode", "Color + Gray + BW"}}},
        {"mode outside", {{"mode", "7"}}, {{"mode", "<none>"}}},
        {"source", {{"source", "2"}}, {{"source", "ADF Duplex"}}},
        {"no source", {{"source", "-1"}}, {{"source", "<none>"}}},
        {"diffusion",
         {{"binarization", "2"}},
         {{"binarization", "Diffusion"}, {"binarization-value", "<none>"}}},
        {"fixed",
         {{"binarization", "1"}, {"binarization_value", "128"}},
         {{"binarization", "Fixed Processing"}, {"binarization-value", "128"}}},
        {"crop three sources",
         {{"autocropdeskew", "1"}},
         {{"autocropdeskew", "1"},
          {"crop-adjust-top", "-1"},
          {"crop-adjust-bottom", "-1"},
          {"crop-adjust-left", "-2"},
          {"crop-adjust-right", "0"},
          {"br-x", "<none>"},
          {"br-y", "<none>"}}},
        {"fixed size",
         {{"autocropdeskew", "0"}, {"br_x", "86"}, {"br_y", "55"}},
         {{"autocropdeskew", "0"},
          {"br-x", "86"},
          {"br-y", "55"},
          {"crop-adjust-top", "<none>"},
          {"additional-length-detection", "Disable"},
          {"additional-length-detection-length", "<none>"}}},
        {"length 100",
         {{"autocropdeskew", "0"}, {"auto_length_detection", "1"}, {"auto_length_detection_value", "100"}},
         {{"additional-length-detection", "Enable"}, {"additional-length-detection-length", "3.94488"}}},
        {"switches",
         {{"ultrasonic", "1"}, {"powersaving", "0"}, {"invert", "2"}},
         {{"ultrasonic", "Enable"}, {"powersaving", "Disable"}, {"invert", "0"}}},
        {"prefeed 1.5", {{"prefeed_time", "1.5"}}, {{"prefeed-time", "1.5"}}},
        {"prefeed 2.0", {{"prefeed_time", "2.0"}}, {{"prefeed-time", "2"}}},
        {"smooth",
         {{"background_processing", "1"}, {"background_processing_setting", "1"}},
         {{"background-processing", "Smooth"},
          {"background-processing-sensitivity", "0"},
          {"background-processing-setting", "Moire"}}},
        {"removal",
         {{"background_processing", "2"}, {"background_processing_setting", "0"}},
         {{"background-processing", "Removal"}, {"background-processing-setting", "White"}}},
        {"background none",
         {{"background_processing", "0"}},
         {{"background-processing-sensitivity", "<none>"}, {"background-processing-setting", "<none>"}}},
        {"rotate",
         {{"auto_rotate", "4"}, {"rotate_mode", "1"}},
         {{"rotate", "Auto Orientation"}, {"auto-orientation-mode", "Full text"}}},
        {"rotate outside", {{"auto_rotate", "-1"}}, {{"rotate", "<none>"}}},
        {"brightness",
         {{"brightness", "50"}, {"resolution", "300"}},
         {{"brightness", "50"}, {"resolution", "300"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanRecord r = ScanRecord::formDefaults();
        for (const auto& kv : c.set) r.set(QLatin1String(kv.first), QLatin1String(kv.second));
        const QVector<Row> rows = OptionPush::rows(r, kLists);
        for (const auto& kv : c.sent) EXPECT_EQ(valueOf(rows, kv.first), QByteArray(kv.second)) << kv.first;
        // Every option is sent at most once.
        EXPECT_EQ(names(rows).removeDuplicates(), 0);
    }
    // The order of the rows is part of the result. Gray is chosen because gray-doc-type is sent in
    // that mode but not in colour, and it has to stand right behind the mode.
    ScanRecord gray = ScanRecord::formDefaults();
    gray.setNumber(QStringLiteral("mode"), 1);
    gray.setNumber(QStringLiteral("source"), 0);
    const QStringList order = names(OptionPush::rows(gray, kLists));
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.mid(0, 3), (QStringList{QStringLiteral("mode"), QStringLiteral("gray-doc-type"),
                                            QStringLiteral("source")}));
    EXPECT_EQ(order.last(), QStringLiteral("prefeed-time"));
}

// With two sources the crop adjustment drops out. The second check shows that this comes from the
// number of sources and not from automatic cropping being off.
TEST(OptionRows, CropAdjustOnlyWithThreeSources) {
    const OptionPush::DeviceLists two{{"Color"}, {"ADF Front", "ADF Back"}};
    EXPECT_EQ(valueOf(OptionPush::rows(ScanRecord::formDefaults(), two), "crop-adjust-top"),
              QByteArray("<none>"));
    EXPECT_EQ(valueOf(OptionPush::rows(ScanRecord::formDefaults(), two), "autocropdeskew"), QByteArray("1"));
}

// The limit lies above 297: exactly that width still gives the short list, 297.5 the long one. The
// long list has two more entries behind the first, both with the same A3 text, so narrow entries 1
// to 4 are wide entries 3 to 6.
TEST(DeviceRead, PaperSizesByWidth) {
    const QStringList narrow = DeviceRead::pageSizes(297);
    const QStringList wide = DeviceRead::pageSizes(297.5);
    ASSERT_EQ(narrow.size(), 5);
    ASSERT_EQ(wide.size(), 7);
    EXPECT_EQ(narrow.at(1), QStringLiteral("A4 - 21.0 x 29.7 厘米"));
    EXPECT_EQ(wide.at(1), QStringLiteral("A3 - 29.7 x 42.0 厘米"));
    EXPECT_EQ(wide.at(2), wide.at(1));
    EXPECT_EQ(wide.mid(3), narrow.mid(1));
    EXPECT_EQ(narrow.last(), QStringLiteral("卡片 - 5.5 x 8.6 厘米"));
    // No device: nothing is read and the record stays as it was.
    DeviceState state;
    const ScanRecord before = ScanRecord::formDefaults();
    EXPECT_EQ(DeviceRead::apply(nullptr, before, state), before);
    EXPECT_FALSE(state.read);
}

// The values follow a straight line through 128 with slope 1.5, cut to 0..255 and rounded down.
// Entry 44 is 128 - 84 * 1.5 = 2 and entry 43 is 0.5, so 0; entry 212 is 128 + 84 * 1.5 = 254 and
// entry 213 is 255.5, so 255. At 100 the slope is 1 and each entry equals its index.
TEST(GammaTable, Entries) {
    const OptionPush::GammaTable t = OptionPush::gammaTable(150);
    for (int k = 0; k <= 43; ++k) EXPECT_EQ(t[static_cast<size_t>(k)], 0) << k;
    EXPECT_EQ(t[44], 2);
    EXPECT_EQ(t[128], 128);
    for (int k = 213; k < 256; ++k) EXPECT_EQ(t[static_cast<size_t>(k)], 255) << k;
    EXPECT_EQ(t[212], 254);
    const OptionPush::GammaTable same = OptionPush::gammaTable(100);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(same[static_cast<size_t>(k)], k);
}

// Names are found whatever their case, and a text that is no number is sent as 0 rather than
// refused. A fixed value is multiplied by 65536 and loses its fraction: 3.94488 gives 258531. The
// two-word option and an unknown name are answered INVAL, a group GOOD, and none of the three
// receives a set.
TEST_F(OptionPushSane, SetOptionConvertsByTypeAndSize) {
    struct Case {
        const char* name;
        const char* value;
        SANE_Status status;
        const char* reached;  // the option that received the set, "" when none
        int word;             // first word received, for scalars
    } cases[] = {
        {"mode", "Gray", SANE_STATUS_GOOD, "Mode", 0},
        {"RESOLUTION", "300", SANE_STATUS_GOOD, "resolution", 300},
        {"resolution", "abc", SANE_STATUS_GOOD, "resolution", 0},
        {"br-x", "3.94488", SANE_STATUS_GOOD, "br-x", static_cast<int>(3.94488 * 65536)},
        {"br-x", "-2", SANE_STATUS_GOOD, "br-x", -2 * 65536},
        {"invert", "1", SANE_STATUS_GOOD, "invert", 1},
        {"pair", "5", SANE_STATUS_INVAL, "", 0},
        {"group", "x", SANE_STATUS_GOOD, "", 0},
        {"missing", "1", SANE_STATUS_INVAL, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        fake.sets.clear();
        EXPECT_EQ(OptionPush::setOption(handle, c.name, c.value), c.status);
        if (!*c.reached) {
            EXPECT_TRUE(fake.sets.empty());
            continue;
        }
        ASSERT_EQ(fake.sets.size(), 1u);
        EXPECT_EQ(fake.sets[0].name, c.reached);
        // The buffer spans the whole option, 16 bytes, and is zero behind the text, so that a
        // backend reading all of it meets no stray bytes.
        if (std::string(c.reached) == "Mode") {
            EXPECT_EQ(fake.sets[0].bytes.size(), 16u);
            EXPECT_STREQ(reinterpret_cast<const char*>(fake.sets[0].bytes.data()), "Gray");
            for (size_t i = 4; i < 16; ++i) EXPECT_EQ(fake.sets[0].bytes[i], 0) << i;
        } else {
            EXPECT_EQ(fake.wordAt(0), c.word);
        }
    }
    // Texts are cut at 63 characters even for a larger option, and at the option's size for a smaller one.
    fake.sets.clear();
    // 80 characters exceed both limits: the 100-byte option gets 63 of them, the 16-byte one 15,
    // which leaves room for the closing zero.
    const std::string longText(80, 'x');
    OptionPush::setOption(handle, "long-text", longText.c_str());
    OptionPush::setOption(handle, "mode", longText.c_str());
    ASSERT_EQ(fake.sets.size(), 2u);
    EXPECT_EQ(fake.sets[0].bytes.size(), 100u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(fake.sets[0].bytes.data())), 63u);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(fake.sets[1].bytes.data())), 15u);
    EXPECT_EQ(OptionPush::setOption(nullptr, "mode", "Gray"), SANE_STATUS_GOOD);

    // Without an option 0 the device tells no options: the set is answered GOOD and nothing is sent.
    fake.sets.clear();
    fake.noCount = true;
    EXPECT_EQ(OptionPush::setOption(handle, "mode", "Gray"), SANE_STATUS_GOOD);
    EXPECT_TRUE(fake.sets.empty());
}

// Compares the sets in the order of their arrival. The record yields more rows than the fake has
// options; those it does not know, such as gray-doc-type, are passed over and the push goes on.
// With gamma at its default no table is sent.
TEST_F(OptionPushSane, PushAllSendsTheTableOnlyOffHundred) {
    ScanRecord r = ScanRecord::formDefaults();
    r.setNumber(QStringLiteral("mode"), 1);
    r.setNumber(QStringLiteral("resolution"), 300);
    r.setNumber(QStringLiteral("brightness"), 50);
    OptionPush::pushAll(handle, r, kLists, 0);
    std::vector<std::string> got;
    for (const auto& s : fake.sets) got.push_back(s.name);
    EXPECT_EQ(got, (std::vector<std::string>{"Mode", "resolution", "invert", "brightness", "contrast",
                                             "blank-page-removal"}));
    // Set 3 is the brightness, a fixed value: 50 * 65536 = 3276800.
    EXPECT_EQ(fake.wordAt(3), 50 * 65536);

    fake.sets.clear();
    // Off 100 the table goes out as a single set of 256 words between contrast and
    // blank-page-removal, which makes it set 5.
    r.setNumber(QStringLiteral("gamma"), 150);
    OptionPush::pushAll(handle, r, kLists, 0);
    got.clear();
    for (const auto& s : fake.sets) got.push_back(s.name);
    ASSERT_EQ(got, (std::vector<std::string>{"Mode", "resolution", "invert", "brightness", "contrast",
                                             "gamma-table", "blank-page-removal"}));
    EXPECT_EQ(fake.wordAt(5, 43), 0);
    EXPECT_EQ(fake.wordAt(5, 44), 2);
    EXPECT_EQ(fake.wordAt(5, 128), 128);
    EXPECT_EQ(fake.wordAt(5, 213), 255);
}

}  // namespace
