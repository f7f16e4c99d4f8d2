/*
 * Turns a settings record into named SANE options and sends them to the scanner. rows() only
 * builds an ordered list of name and value texts; pushAll() walks that list and gives each row to
 * setOption(), which finds the option, converts the text to the option's type and sets it. The
 * gamma curve is an array of words, so it takes its own way through gammaTable() and
 * setGammaTable(). The index is looked up again by name for each set, so no index is carried over
 * from one set to the next.
 */
#include "OptionPush.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SaneApi.h"

namespace OptionPush {

namespace {

// The record stores a position in these tables, so their order is part of the saved settings:
// auto_rotate 3 means "270". Moving an entry changes what existing records mean.
const char* const kBinarization[] = {"Dynamic Threshold", "Fixed Processing", "Diffusion"};
const char* const kRotate[] = {"None", "90", "180", "270", "Auto Orientation"};
const char* const kOrientation[] = {"Quick", "Full text", "Complexity"};
const char* const kBackground[] = {"None", "Smooth", "Removal"};
const char* const kBackgroundSmooth[] = {"Auto", "Moire"};
const char* const kBackgroundRemoval[] = {"White", "Auto"};

// On a bad index out keeps its old text, so callers must test the result before using it; rows()
// reuses one variable for all its picks.
template <size_t N>
bool pick(const char* const (&table)[N], int index, QByteArray& out) {
    if (index < 0 || static_cast<size_t>(index) >= N) return false;
    out = table[index];
    return true;
}

QByteArray decimal(int v) {
    return QByteArray::number(v);
}
QByteArray flag(bool on) {
    return on ? "1" : "0";
}
QByteArray onOff(bool on) {
    return on ? "Enable" : "Disable";
}
QByteArray general6(double v) {
    return QByteArray::number(v, 'g', 6);
}

}  // namespace

// Letter case doesn't matter for the mode. Anything but Gray or Color, an empty mode included,
// gives the off value even when the switch is checked.
QByteArray multistreamFor(const QString& mode, bool checked) {
    if (checked && mode.compare(QLatin1String("Gray"), Qt::CaseInsensitive) == 0) return "Gray + BW";
    if (checked && mode.compare(QLatin1String("Color"), Qt::CaseInsensitive) == 0) return "Color + Gray + BW";
    return "No Multi-Stream";
}

QVector<Row> rows(const ScanRecord& r, const DeviceLists& lists) {
    QVector<Row> out;
    auto add = [&out](const char* name, const QByteArray& value) { out.append({QByteArray(name), value}); };
    QByteArray v;

    // A stored value that is no integer reads as 0 and so picks the first listed mode. An index
    // outside the list leaves mode empty, and then no mode row is sent.
    const int modeIndex = r.number(QStringLiteral("mode"));
    const QString mode =
        modeIndex >= 0 && modeIndex < lists.modes.size() ? lists.modes.at(modeIndex) : QString();
    if (!mode.isEmpty()) add("mode", mode.toUtf8());
    if (mode == QLatin1String("Gray")) add("gray-doc-type", "Normal");
    const int sourceIndex = r.number(QStringLiteral("source"));
    if (sourceIndex >= 0 && sourceIndex < lists.sources.size() && !lists.sources.at(sourceIndex).isEmpty())
        add("source", lists.sources.at(sourceIndex).toUtf8());
    add("resolution", decimal(r.number(QStringLiteral("resolution"))));
    const int binarization = r.number(QStringLiteral("binarization"));
    if (pick(kBinarization, binarization, v)) add("binarization", v);
    // Diffusion (2) takes no threshold. For any other number the threshold is sent, even when the
    // table above had no entry for it.
    if (binarization != 2) add("binarization-value", decimal(r.number(QStringLiteral("binarization_value"))));
    // The multistream switch can't stay on in black and white.
    const QByteArray multistream = multistreamFor(mode, r.flag(QStringLiteral("multistream")));
    if (multistream != "No Multi-Stream") add("multistream-mode", multistream);
    add("invert", flag(r.flag(QStringLiteral("invert"))));
    add("ultrasonic", onOff(r.flag(QStringLiteral("ultrasonic"))));
    // Automatic cropping and a fixed page size exclude each other: br-x, br-y and the length
    // detection rows are sent only when cropping is off.
    if (r.number(QStringLiteral("autocropdeskew")) != 0) {
        add("autocropdeskew", "1");
        // The crop margins go only to a scanner that lists exactly three sources.
        if (lists.sources.size() == 3) {
            add("crop-adjust-top", "-1");
            add("crop-adjust-bottom", "-1");
            add("crop-adjust-left", "-2");
            add("crop-adjust-right", "0");
        }
    } else {
        add("autocropdeskew", "0");
        add("br-x", decimal(r.number(QStringLiteral("br_x"))));
        add("br-y", decimal(r.number(QStringLiteral("br_y"))));
        const bool length = r.flag(QStringLiteral("auto_length_detection"));
        add("additional-length-detection", onOff(length));
        // The record holds millimetres and the option gets inches, with 0.2 mm added first: 355.6
        // becomes 355.8 / 25.4, sent as "14.0079".
        if (length)
            add("additional-length-detection-length",
                general6((r.decimal(QStringLiteral("auto_length_detection_value")) + 0.2) / 25.4));
    }
    add("color-register", flag(r.flag(QStringLiteral("color_register"))));
    add("brightness", decimal(r.number(QStringLiteral("brightness"))));
    add("contrast", decimal(r.number(QStringLiteral("contrast"))));
    add("blank-page-removal", flag(r.flag(QStringLiteral("remove_blankpage"))));
    add("blank-page-threshold", decimal(r.number(QStringLiteral("blankpage_threshold"))));
    add("despeckle", flag(r.flag(QStringLiteral("despeckle"))));
    add("despeckle-ratio", decimal(r.number(QStringLiteral("despeckle_ratios"))));
    add("despeckle-dotsnumber", decimal(r.number(QStringLiteral("despeckle_dotsnumber"))));
    if (pick(kOrientation, r.number(QStringLiteral("rotate_mode")), v)) add("auto-orientation-mode", v);
    if (pick(kRotate, r.number(QStringLiteral("auto_rotate")), v)) add("rotate", v);
    const int background = r.number(QStringLiteral("background_processing"));
    if (pick(kBackground, background, v)) add("background-processing", v);
    if (background == 1 || background == 2)
        add("background-processing-sensitivity",
            decimal(r.number(QStringLiteral("background_processing_sensitivity"))));
    // The same number means different things by background mode: 0 is "Auto" when smoothing (1)
    // but "White" when removing (2). Other modes send no setting.
    const int setting = r.number(QStringLiteral("background_processing_setting"));
    if (background == 1 && pick(kBackgroundSmooth, setting, v)) add("background-processing-setting", v);
    if (background == 2 && pick(kBackgroundRemoval, setting, v)) add("background-processing-setting", v);
    add("powersaving", onOff(r.flag(QStringLiteral("powersaving"))));
    add("powersaving-time", decimal(r.number(QStringLiteral("powersaving_time"))));
    add("poweroff", onOff(r.flag(QStringLiteral("poweroff"))));
    add("poweroff-time", decimal(r.number(QStringLiteral("poweroff_time"))));
    add("prefeed", flag(r.flag(QStringLiteral("prefeed"))));
    add("prefeed-time", general6(r.decimal(QStringLiteral("prefeed_time"))));
    return out;
}

// A straight line turned around 128, not a power curve. With gamma 150, entry 200 is 72 * 1.5 +
// 128 = 236, entry 0 would be -64 and is held at 0, and entry 255 would be 318 and is held at 255.
// Gamma 100 gives every entry its own index, which is why pushAll() sends no table for it.
GammaTable gammaTable(int gamma) {
    GammaTable t{};
    for (int k = 0; k < 256; ++k) {
        const double v = std::trunc((k - 128) * (gamma / 100.0) + 128);
        t[static_cast<size_t>(k)] = static_cast<SANE_Word>(std::clamp(v, 0.0, 255.0));
    }
    return t;
}

int findOption(SANE_Handle handle, const char* name, SANE_Status* countStatus, SANE_Int* count) {
    SANE_Int n = 0;
    SANE_Status s = SANE_STATUS_GOOD;
    // Option 0 holds the number of options in SANE. Without its descriptor the status stays GOOD
    // and the count 0, which setOption() passes on as GOOD.
    if (sane().optionDescriptor(handle, 0))
        s = sane().controlOption(handle, 0, SANE_ACTION_GET_VALUE, &n, nullptr);
    if (countStatus) *countStatus = s;
    if (s != SANE_STATUS_GOOD) n = 0;
    if (count) *count = n;
    // The search starts after the count option, which leaves 0 free to mean "not found". Entries
    // without a descriptor or a name are skipped.
    for (SANE_Int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = sane().optionDescriptor(handle, i);
        if (d && d->name && qstricmp(d->name, name) == 0) return i;
    }
    return 0;
}

SANE_Status setOption(SANE_Handle handle, const char* name, const char* value) {
    if (!handle) return SANE_STATUS_GOOD;
    SANE_Status countStatus = SANE_STATUS_GOOD;
    SANE_Int count = 0;
    const int index = findOption(handle, name, &countStatus, &count);
    // A device that tells no options answers with the status of the count.
    if (count <= 0) return countStatus;
    if (index == 0) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor* d = sane().optionDescriptor(handle, index);
    if (!d) return SANE_STATUS_INVAL;
    // The buffer has the option's own size, so the backend never reads past it.
    std::vector<unsigned char> buf(static_cast<size_t>(std::max(d->size, SANE_Int{0})), 0);
    switch (d->type) {
        case SANE_TYPE_BOOL:
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            // Only one word is built below, so options that hold an array of words are refused
            // here; the gamma table has its own function.
            if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) return SANE_STATUS_INVAL;
            // SANE fixed-point numbers have 16 fraction bits, so "1.5" becomes 98304. Text that
            // doesn't start with a number becomes 0.
            const SANE_Word w = d->type == SANE_TYPE_FIXED
                                    ? static_cast<SANE_Word>(std::strtod(value, nullptr) * 65536.0)
                                    : static_cast<SANE_Word>(std::strtol(value, nullptr, 10));
            std::memcpy(buf.data(), &w, sizeof w);
            break;
        }
        case SANE_TYPE_STRING: {
            if (buf.empty()) return SANE_STATUS_INVAL;
            // At most 63 bytes are copied, and always one less than the option's size, so the
            // zero-filled buffer keeps its end mark. Longer text is cut without an error.
            const size_t n = std::min({std::strlen(value), size_t{63}, buf.size() - 1});
            std::memcpy(buf.data(), value, n);
            break;
        }
        // Other option types, such as buttons and groups, are not set. The status is GOOD at this
        // point, because a failed count read has already returned above.
        default:
            return countStatus;
    }
    return sane().controlOption(handle, index, SANE_ACTION_SET_VALUE, buf.data(), nullptr);
}

SANE_Status setGammaTable(SANE_Handle handle, const GammaTable& table) {
    if (!handle) return SANE_STATUS_GOOD;
    const int index = findOption(handle, "gamma-table");
    const SANE_Option_Descriptor* d = index > 0 ? sane().optionDescriptor(handle, index) : nullptr;
    if (!d || d->size != static_cast<SANE_Int>(sizeof table)) return SANE_STATUS_INVAL;
    // The control call takes a writable buffer, so it gets a copy and the caller's table stays as
    // it is.
    GammaTable copy = table;
    return sane().controlOption(handle, index, SANE_ACTION_SET_VALUE, copy.data(), nullptr);
}

// Blocks the calling thread for the pause and for every set. A row the device refuses doesn't stop
// the rows after it.
void pushAll(SANE_Handle handle, const ScanRecord& record, const DeviceLists& lists, int pauseMs) {
    if (!handle) return;
    if (pauseMs > 0) QThread::msleep(static_cast<unsigned long>(pauseMs));
    const QVector<Row> list = rows(record, lists);
    // Rows 1-19 first, then the table, then the rest, as the settings are ordered.
    const int afterContrast =
        static_cast<int>(
            std::find_if(list.cbegin(), list.cend(), [](const Row& r) { return r.first == "contrast"; }) -
            list.cbegin()) +
        1;
    // rows() adds "contrast" for every record, so the search above finds it. The place is looked
    // up by name because the number of rows before it changes with the settings.
    for (int i = 0; i < list.size(); ++i) {
        setOption(handle, list.at(i).first.constData(), list.at(i).second.constData());
        // The record needs a readable gamma: unreadable text counts as 0, which differs from 100
        // and would send a flat table of 128s.
        const int gamma = record.number(QStringLiteral("gamma"));
        if (i + 1 == afterContrast && gamma != 100) setGammaTable(handle, gammaTable(gamma));
    }
}

}  // namespace OptionPush
