// A scanner for the settings dialog tests: options with the backend's names, types, lists and ranges,
// current values that sets change, a log of every set decoded as text, and a scripted preview page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "SaneApi.h"

// Stands in for the SANE layer with a fixed table of options kept in memory and one small
// synthetic page, so a dialog can be tested without a device. The constructor fills the table,
// then writes its size into option 0 and calls settle() to fix the string list pointers. From then
// on optionDescriptor() and controlOption() address options by index, while the test's own queries
// look them up by name. Sets pass through controlOption() into both the log and the stored value.
// The page is independent of the options: start() rewinds it and read() hands it out in small
// pieces.
class DialogSane final : public SaneApi {
  public:
    struct Set {
        std::string name;
        std::string value;  // strings as text, numbers in decimal (fixed point as a fraction)
    };
    std::vector<Set> sets;
    // Each start() takes one from the front, so {SANE_STATUS_NO_DOCS} makes the first start fail
    // and the second succeed.
    std::deque<int> starts;  // statuses of the coming sane_start calls; empty: GOOD
    // 6 pixels of 3 bytes give 18 bytes a line, and 4 lines make a page of 72 bytes. read() takes
    // its total from here, so a test that changes the frame changes the page length too.
    SANE_Parameters frame{SANE_FRAME_RGB, SANE_TRUE, 3 * 6, 6, 4, 8};
    int cancels = 0;
    // Affects reads only: a set of the same option still goes through. An entry of GOOD acts like
    // no entry.
    std::map<std::string, SANE_Status> readStatus;  // a read of this option answers so

    DialogSane() {
        addWord("", SANE_TYPE_INT, 0);
        addList("mode", {"Lineart", "Gray", "Color"}, "Color");
        addList("gray-doc-type", {"Document", "Photo", "Normal"}, "Document");
        addList("source", {"ADF Front", "ADF Back", "ADF Duplex"}, "ADF Front");
        addRange("resolution", SANE_TYPE_INT, 75, 600, 1, 300);
        addList("binarization", {"Dynamic Threshold", "Fixed Processing", "Diffusion"}, "Fixed Processing");
        addRange("binarization-value", SANE_TYPE_INT, 1, 30, 1, 20);
        addWord("invert", SANE_TYPE_BOOL, 0);
        addList("ultrasonic", {"Disable", "Enable"}, "Disable");
        addWord("autocropdeskew", SANE_TYPE_BOOL, 1);
        for (const char* side :
             {"crop-adjust-top", "crop-adjust-bottom", "crop-adjust-left", "crop-adjust-right"})
            addRange(side, SANE_TYPE_FIXED, SANE_FIX(-25.4), SANE_FIX(25.4), 655, 0);
        // The last argument is the starting value: br-x begins at its maximum, br-y at 297, below
        // its limit of 355.6.
        addRange("br-x", SANE_TYPE_FIXED, 0, SANE_FIX(216), 655, SANE_FIX(216));
        addRange("br-y", SANE_TYPE_FIXED, 0, SANE_FIX(355.6), 655, SANE_FIX(297));
        addList("additional-length-detection", {"Disable", "Enable"}, "Disable");
        addRange("additional-length-detection-length", SANE_TYPE_FIXED, 0, SANE_FIX(10), 655, 0);
        addRange("brightness", SANE_TYPE_FIXED, SANE_FIX(-100), SANE_FIX(100), SANE_FIX(1), 0);
        addRange("contrast", SANE_TYPE_FIXED, SANE_FIX(-100), SANE_FIX(100), SANE_FIX(1), 0);
        addGamma();
        addWord("blank-page-removal", SANE_TYPE_BOOL, 0);
        addRange("blank-page-threshold", SANE_TYPE_INT, 0, 100, 1, 50);
        addWord("despeckle", SANE_TYPE_BOOL, 0);
        addRange("despeckle-ratio", SANE_TYPE_INT, 1, 30, 1, 1);
        addRange("despeckle-dotsnumber", SANE_TYPE_INT, 0, 8, 1, 0);
        addList("rotate", {"None", "90", "180", "270", "Auto Orientation"}, "None");
        addList("auto-orientation-mode", {"Quick", "Full text", "Complexity"}, "Quick");
        addList("background-processing", {"None", "Smooth", "Removal"}, "None");
        addRange("background-processing-sensitivity", SANE_TYPE_INT, 0, 4, 1, 0);
        addList("background-processing-setting", {"Auto", "Moire"}, "Auto");
        addList("powersaving", {"Disable", "Enable"}, "Enable");
        addRange("powersaving-time", SANE_TYPE_INT, 1, 240, 1, 20);
        addList("poweroff", {"Disable", "Enable"}, "Disable");
        addRange("poweroff-time", SANE_TYPE_INT, 20, 480, 1, 240);
        addWord("prefeed", SANE_TYPE_BOOL, 1);
        // The steps are raw 16.16 fixed point: 6553 / 65536 is just under 0.1, as 655 / 65536
        // above is just under 0.01.
        addRange("prefeed-time", SANE_TYPE_FIXED, SANE_FIX(0.5), SANE_FIX(5.0), 6553, SANE_FIX(1.5));
        addList("cachemode", {"None", "Page Number", "Memory Size"}, "Memory Size");
        addList("multistream-list", {"No Multi-Stream", "Color + Gray", "Color + BW", "Color + Gray + BW"},
                "No Multi-Stream");
        // Without SANE_CAP_SOFT_SELECT the option can be read but every set is refused.
        addText("serial-number", "SN-4711", SANE_CAP_SOFT_DETECT);
        addWord("padscan-count", SANE_TYPE_INT, 12, SANE_CAP_SOFT_DETECT);
        addWord("roller-count", SANE_TYPE_INT, 345, SANE_CAP_SOFT_DETECT);
        // In SANE, option 0 holds the number of options, itself included. It can be written only
        // after the last add; the table above gives 42, so valid indexes run from 0 to 41.
        options[0].value = word(static_cast<SANE_Word>(options.size()));
        settle();
    }

    std::vector<std::string> setNames() const {
        std::vector<std::string> out;
        for (const Set& s : sets) out.push_back(s.name);
        return out;
    }
    // The value of the last set of an option; "<none>" when it was not set.
    std::string lastSet(const std::string& name) const {
        // Searched from the newest entry back, so an option set twice answers with its second
        // value, even if that set was refused.
        for (auto it = sets.rbegin(); it != sets.rend(); ++it)
            if (it->name == name) return it->value;
        return "<none>";
    }
    std::string current(const std::string& name) const { return decode(find(name)); }
    // k counts 4-byte words, so it must lie in 0 to 255 for the 1024-byte table; it is not
    // checked.
    SANE_Word gammaEntry(int k) const {
        SANE_Word w = 0;
        std::memcpy(&w, find("gamma-table").value.data() + k * 4, 4);
        return w;
    }

    SANE_Status init(SANE_Int*) override { return SANE_STATUS_GOOD; }
    void exit() override {}
    SANE_Status getDevices(const SANE_Device***, SANE_Bool) override { return SANE_STATUS_INVAL; }
    // No handle comes from here, and the other calls ignore the one they are given.
    SANE_Status open(const char*, SANE_Handle*) override { return SANE_STATUS_INVAL; }
    SANE_Status start(SANE_Handle) override {
        // Rewinds the page even when the scripted status below reports a failure.
        m_served = 0;
        if (starts.empty()) return SANE_STATUS_GOOD;
        const int s = starts.front();
        starts.pop_front();
        return static_cast<SANE_Status>(s);
    }
    SANE_Status getParameters(SANE_Handle, SANE_Parameters* p) override {
        *p = frame;
        return SANE_STATUS_GOOD;
    }
    // Byte 0 is 7, byte 1 is 38, and byte 9 wraps to 30. As 31 is odd, values repeat only after
    // 256 bytes, so within the 72-byte page a lost, doubled or shifted byte shows up. Public, so a
    // test can compute what it expects.
    static unsigned char byteAt(int i) { return static_cast<unsigned char>((i * 31 + 7) & 0xFF); }
    SANE_Status read(SANE_Handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) override {
        const int total = frame.bytes_per_line * frame.lines;
        *len = std::min({maxLen, 5, total - m_served});
        if (*len <= 0) {
            *len = 0;
            return SANE_STATUS_EOF;
        }
        for (int i = 0; i < *len; ++i) buf[i] = byteAt(m_served + i);
        m_served += *len;
        return SANE_STATUS_GOOD;
    }
    // Only counted; the read position stays where it is until the next start().
    void cancel(SANE_Handle) override { ++cancels; }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle, SANE_Int i) override {
        if (i < 0 || static_cast<size_t>(i) >= options.size()) return nullptr;
        Option& o = options[static_cast<size_t>(i)];
        o.d.name = o.name.c_str();
        // The constraint is a union, so this must come before the range: written afterwards, the
        // null would wipe the range pointer. Both are set on each call because the option may have
        // moved since it was added.
        o.d.constraint.string_list = o.list.empty() ? nullptr : o.listPointers.data();
        if (o.d.constraint_type == SANE_CONSTRAINT_RANGE) o.d.constraint.range = &o.range;
        return &o.d;
    }
    SANE_Status controlOption(SANE_Handle, SANE_Int i, SANE_Action a, void* v, SANE_Int*) override {
        if (i < 0 || static_cast<size_t>(i) >= options.size()) return SANE_STATUS_INVAL;
        Option& o = options[static_cast<size_t>(i)];
        if (a == SANE_ACTION_GET_VALUE) {
            const auto it = readStatus.find(o.name);
            if (it != readStatus.end() && it->second != SANE_STATUS_GOOD) return it->second;
            // Copies the option's full size, so the caller's buffer must hold 4 bytes for a
            // number, 32 for a list string and 1024 for the gamma table.
            std::memcpy(v, o.value.data(), o.value.size());
            return SANE_STATUS_GOOD;
        }
        // Read-only options and other actions end here, before the log, and so leave no entry in
        // it.
        if (a != SANE_ACTION_SET_VALUE || !(o.d.cap & SANE_CAP_SOFT_SELECT)) return SANE_STATUS_INVAL;
        std::vector<unsigned char> in(static_cast<const unsigned char*>(v),
                                      static_cast<const unsigned char*>(v) + o.value.size());
        // Every set is logged, refused ones too; fixed point as the text the frontend converted.
        sets.push_back({o.name, decode(o.d.type, in)});
        if (o.d.type == SANE_TYPE_STRING) {
            const QString want = QString::fromUtf8(reinterpret_cast<const char*>(in.data()));
            const auto hit = std::find_if(o.list.begin(), o.list.end(), [&](const std::string& e) {
                return want.compare(QString::fromStdString(e), Qt::CaseInsensitive) == 0;
            });
            // Matching ignores case but the list's spelling is stored: a set of "color" is logged
            // as "color", while current() then gives "Color".
            if (hit == o.list.end()) return SANE_STATUS_INVAL;
            // Clears the caller's text first, so that no tail of it remains behind the name copied
            // in.
            std::fill(in.begin(), in.end(), 0);
            std::memcpy(in.data(), hit->c_str(), hit->size());
        }
        // Numbers are stored as they came, without a check against the option's range. The size
        // never changes, since the input was cut to the old value's length.
        o.value = in;
        return SANE_STATUS_GOOD;
    }
    const char* strstatus(SANE_Status) override { return "dialog"; }

  private:
    struct Option {
        std::string name;
        SANE_Option_Descriptor d{};
        std::vector<std::string> list;
        std::vector<SANE_String_Const> listPointers;
        SANE_Range range{};
        std::vector<unsigned char> value;
    };
    static std::vector<unsigned char> word(SANE_Word w) {
        std::vector<unsigned char> v(4);
        std::memcpy(v.data(), &w, 4);
        return v;
    }
    // The reference holds only until the next add, which may move the whole table; callers finish
    // with it before adding another.
    Option& add(const char* name, SANE_Value_Type type, SANE_Int size, SANE_Int cap) {
        Option o;
        o.name = name;
        o.d.type = type;
        o.d.size = size;
        o.d.cap = cap;
        options.push_back(o);
        return options.back();
    }
    void addWord(const char* name, SANE_Value_Type type, SANE_Word value,
                 SANE_Int cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT) {
        add(name, type, 4, cap).value = word(value);
    }
    void addRange(const char* name, SANE_Value_Type type, SANE_Word min, SANE_Word max, SANE_Word quant,
                  SANE_Word value) {
        Option& o = add(name, type, 4, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
        o.d.constraint_type = SANE_CONSTRAINT_RANGE;
        o.range = {min, max, quant};
        o.value = word(value);
    }
    void addList(const char* name, const std::vector<std::string>& list, const char* value) {
        Option& o = add(name, SANE_TYPE_STRING, 32, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
        o.d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        o.list = list;
        for (const std::string& s : o.list) o.listPointers.push_back(s.c_str());
        o.listPointers.push_back(nullptr);
        // Zero filling ends the text, so names in the list must stay shorter than 32 bytes.
        o.value.assign(32, 0);
        std::memcpy(o.value.data(), value, std::strlen(value));
    }
    void addText(const char* name, const char* value, SANE_Int cap) {
        Option& o = add(name, SANE_TYPE_STRING, 24, cap);
        o.value.assign(24, 0);
        std::memcpy(o.value.data(), value, std::strlen(value));
    }
    void addGamma() {
        Option& o = add("gamma-table", SANE_TYPE_INT, 1024, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
        o.value.assign(1024, 0);
    }
    // An unknown name falls back to option 0, so current() of a misspelt option yields the option
    // count instead of failing.
    const Option& find(const std::string& name) const {
        for (const Option& o : options)
            if (o.name == name) return o;
        return options.front();
    }
    static std::string decode(const Option& o) { return decode(o.d.type, o.value); }
    static std::string decode(SANE_Value_Type type, const std::vector<unsigned char>& value) {
        if (type == SANE_TYPE_STRING)
            return std::string(reinterpret_cast<const char*>(value.data()),
                               strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
        // Among numeric options only the gamma table is not 4 bytes long; its sets are logged as
        // this word and its contents are read through gammaEntry().
        if (value.size() != 4) return "table";
        SANE_Word w = 0;
        std::memcpy(&w, value.data(), 4);
        // Six significant digits hide the fixed point rounding: 50.8 is held as 3329228 / 65536 =
        // 50.79999 and comes out as "50.8".
        if (type == SANE_TYPE_FIXED) return QByteArray::number(SANE_UNFIX(w), 'g', 6).toStdString();
        return std::to_string(w);
    }

    std::vector<Option> options;
    int m_served = 0;

  public:
    // Rebuilt pointers: options may move while the table grows.
    void settle() {
        // The pointers lead into each option's own strings, so this must run again after any later
        // add, and on a copy of the whole object, whose pointers would still lead to the original.
        for (Option& o : options) {
            o.listPointers.clear();
            for (const std::string& s : o.list) o.listPointers.push_back(s.c_str());
            if (!o.list.empty()) o.listPointers.push_back(nullptr);
        }
    }
};
