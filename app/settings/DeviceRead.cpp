/*
 * Reads a SANE device's options into a scan record and a device state, and later re-reads its
 * roller and pad counters. apply() walks the option list once, matches options by name, and puts
 * choices and ranges into the state and start values into the record. On the way it stores the
 * option indices of the two counters in globals, which counterInfo() uses, so apply() has to have
 * met those options before the counters can be read.
 */
#include "DeviceRead.h"

#include <QtGlobal>
#include <algorithm>
#include <vector>

#include "Globals.h"
#include "SaneApi.h"

namespace DeviceRead {

namespace {

// Gives an empty list for an option that isn't constrained to strings; the device's array ends
// with a null pointer.
QStringList stringList(const SANE_Option_Descriptor* d) {
    QStringList out;
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list)
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) out << QString::fromUtf8(*s);
    return out;
}

// Index of the first entry equal to the value, ignoring case, or -1. Callers that need a valid
// choice wrap it in std::max(..., 0), which falls back to the first entry.
int positionOf(const QStringList& list, const char* value) {
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).compare(QLatin1String(value), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

struct Range {
    double min = 0, max = 0;
    bool known = false;
};

// Fixed-point bounds are converted to plain numbers: a raw 13762560 becomes 210.0. Without a range
// constraint the result stays unknown, and held() then leaves values alone.
Range rangeOf(const SANE_Option_Descriptor* d) {
    Range r;
    if (d->constraint_type != SANE_CONSTRAINT_RANGE || !d->constraint.range) return r;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    r.min = fixed ? SANE_UNFIX(d->constraint.range->min) : d->constraint.range->min;
    r.max = fixed ? SANE_UNFIX(d->constraint.range->max) : d->constraint.range->max;
    r.known = true;
    return r;
}

// Clamps to the range with its bounds cut to whole numbers: 200 in a range of 300 to 600 gives
// 300, and a maximum of 215.9 counts as 215. An unknown range lets the value through.
int held(int v, const Range& r) {
    return r.known ? std::clamp(v, static_cast<int>(r.min), static_cast<int>(r.max)) : v;
}

}  // namespace

// The list has 7 entries when the width exceeds 297 and 5 otherwise; exactly 297 gets the short
// list. apply() tells a wide device by the 7, so a change in the number of entries must be matched
// there.
QStringList pageSizes(double maxWidth) {
    QStringList s{QStringLiteral("无")};
    if (maxWidth > 297)
        s << QStringLiteral("A3 - 29.7 x 42.0 厘米") << QStringLiteral("A3 - 29.7 x 42.0 厘米");
    s << QStringLiteral("A4 - 21.0 x 29.7 厘米") << QStringLiteral("A5 - 14.8 x 21.0 厘米")
      << QStringLiteral("A6 - 10.5 x 14.8 厘米") << QStringLiteral("卡片 - 5.5 x 8.6 厘米");
    return s;
}

// Starts from a copy of the base record, so whatever the device doesn't offer or fails to read
// keeps its base value, apart from the fixed choices set at the end. If the option count can't be
// had, the base comes back unchanged and state.read stays false.
ScanRecord apply(SANE_Handle handle, const ScanRecord& base, DeviceState& state) {
    ScanRecord r = base;
    state = DeviceState{};
    state.pageSizes = pageSizes(420);  // a scanner without a width option keeps the form's list
    SANE_Int n = 0;
    if (!handle || !sane().optionDescriptor(handle, 0) ||
        sane().controlOption(handle, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD || n <= 0)
        return r;
    state.read = true;
    Range width, length;
    bool haveWidth = false;
    // Option 0 holds the number of options, itself included, so the real ones run from 1 to n - 1.
    for (SANE_Int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = sane().optionDescriptor(handle, i);
        if (!d || !d->name) continue;
        const QString name = QString::fromUtf8(d->name).toLower();
        // At least 4 bytes, so that word() can read a whole SANE_Word even from an option that
        // reports a smaller size.
        std::vector<unsigned char> buf(static_cast<size_t>(std::max(d->size, SANE_Int{4})), 0);
        // Fills buf from the device; word() and text() only mean something after it has succeeded.
        // In the chain below it stands last in the conditions, so the device is queried only for
        // the option whose name matched.
        auto read = [&]() {
            return sane().controlOption(handle, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) ==
                   SANE_STATUS_GOOD;
        };
        auto word = [&]() { return *reinterpret_cast<const SANE_Word*>(buf.data()); };
        auto text = [&]() { return QString::fromUtf8(reinterpret_cast<const char*>(buf.data())); };
        const Range range = rangeOf(d);
        if (range.known) {
            const double q = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(d->constraint.range->quant)
                                                        : d->constraint.range->quant;
            // Keyed by the lower-case SANE option name, not by the record's key, which may be
            // spelled with underscores.
            state.ranges.insert(name, OptionRange{range.min, range.max, q});
        }
        if (name == QLatin1String("mode")) {
            state.lists.modes = stringList(d);
            // Colour is preferred; a device without it gets its first mode.
            r.setNumber(QStringLiteral("mode"), std::max(positionOf(state.lists.modes, "Color"), 0));
        } else if (name == QLatin1String("resolution")) {
            // Starts from 200 whatever the base record holds, moved to the nearest bound if the
            // range excludes it.
            r.setNumber(QStringLiteral("resolution"), held(200, range));
        } else if (name == QLatin1String("source")) {
            state.lists.sources = stringList(d);
            // "Automatic" wins over "ADF Front"; with neither in the list the number is -1.
            int p = positionOf(state.lists.sources, "Automatic");
            if (p < 0) p = positionOf(state.lists.sources, "ADF Front");
            r.setNumber(QStringLiteral("source"), p);
        } else if (name == QLatin1String("binarization") && read()) {
            static const char* const methods[] = {"Dynamic Threshold", "Fixed Processing", "Diffusion"};
            // The position in methods is what gets stored; a text that matches none of them counts
            // as 0.
            int p = 0;
            for (int m = 0; m < 3; ++m)
                if (text().compare(QLatin1String(methods[m]), Qt::CaseInsensitive) == 0) p = m;
            r.setNumber(QStringLiteral("binarization"), p);
        } else if (name == QLatin1String("binarization-value") && d->size <= 4 && read()) {
            r.setNumber(QStringLiteral("binarization_value"), word());
        } else if (name == QLatin1String("rotate")) {
            state.rotations = stringList(d);
            r.setNumber(QStringLiteral("auto_rotate"), positionOf(state.rotations, "None"));
        } else if (name == QLatin1String("auto-orientation-mode")) {
            state.orientations = stringList(d);
            r.setNumber(QStringLiteral("rotate_mode"), std::max(positionOf(state.orientations, "Quick"), 0));
        } else if (name == QLatin1String("background-processing")) {
            state.backgrounds = stringList(d);
            r.setNumber(QStringLiteral("background_processing"),
                        std::max(positionOf(state.backgrounds, "None"), 0));
        } else if (name == QLatin1String("background-processing-sensitivity")) {
            // Unlike the resolution, this keeps the base record's value and only brings it into
            // the device's range.
            r.setNumber(QStringLiteral("background_processing_sensitivity"),
                        held(r.number(QStringLiteral("background_processing_sensitivity")), range));
        } else if (name == QLatin1String("background-processing-setting")) {
            state.backgroundSettings = stringList(d);
            r.setNumber(QStringLiteral("background_processing_setting"),
                        std::max(positionOf(state.backgroundSettings, "Auto"), 0));
        } else if (name == QLatin1String("br-x")) {
            width = range;
            // An option without a range doesn't count as a width, so the preset page list stays in
            // place.
            haveWidth = range.known;
        } else if (name == QLatin1String("br-y")) {
            length = range;
            state.maxLength = range.max;
        } else if (name == QLatin1String("blank-page-threshold")) {
            r.setNumber(QStringLiteral("blankpage_threshold"),
                        held(r.number(QStringLiteral("blankpage_threshold")), range));
        } else if (name == QLatin1String("brightness") || name == QLatin1String("contrast")) {
            // The option name doubles as the record key for both settings.
            r.setNumber(name, held(r.number(name), range));
        } else if (name == QLatin1String("prefeed") && read()) {
            r.setFlag(QStringLiteral("prefeed"), word() != 0);
        } else if (name == QLatin1String("prefeed-time") && read()) {
            r.setDecimal(QStringLiteral("prefeed_time"), SANE_UNFIX(word()));
        } else if (name == QLatin1String("serial-number") && read()) {
            state.serialInfo = QStringLiteral("序列号：%1\n").arg(text());
        } else if (name == QLatin1String("padscan-count") && read()) {
            // Remembered so that counterInfo() can query this option directly, without another
            // walk through the list.
            padscan_count_option = i;
            state.counterInfo += QStringLiteral("自动分纸滚轮/垫片次数：%1\n").arg(word());
        } else if (name == QLatin1String("roller-count") && read()) {
            roller_count_option = i;
            state.counterInfo += QStringLiteral("自动进纸滚轮次数：%1\n").arg(word());
        } else if ((name == QLatin1String("powersaving") || name == QLatin1String("poweroff")) && read()) {
            // Only the text "Enable", in any case, switches the flag on.
            r.setFlag(name, text().compare(QLatin1String("Enable"), Qt::CaseInsensitive) == 0);
        } else if (name == QLatin1String("powersaving-time") && d->size <= 4 && read()) {
            r.setNumber(QStringLiteral("powersaving_time"), held(word(), range));
        } else if (name == QLatin1String("poweroff-time")) {
            // Raises the lower bound to 1: with a device range of 0 to 240, a stored 0 becomes 1.
            const Range from1{1, range.max, range.known};
            r.setNumber(QStringLiteral("poweroff_time"),
                        held(r.number(QStringLiteral("poweroff_time")), from1));
        }
    }
    // The fixed choices of a first open: preset 200 dpi, the second paper size, automatic cropping, jpg.
    if (haveWidth) state.pageSizes = pageSizes(width.max);
    const bool wide = state.pageSizes.size() == 7;
    r.setFlag(QStringLiteral("resolution_gengel"), true);
    r.setNumber(QStringLiteral("resolution_gengel_slide"), 2);
    r.setNumber(QStringLiteral("pagesize"), 1);
    // Matches entry 1 of the page list: A3, 297 x 420, on a wide device, A4, 210 x 297, otherwise.
    // Each side is then held to the device's limits, so a maximum length of 280 turns 297 into
    // 280.
    r.setNumber(QStringLiteral("br_x"), held(wide ? 297 : 210, width));
    r.setNumber(QStringLiteral("br_y"), held(wide ? 420 : 297, length));
    r.setNumber(QStringLiteral("autocropdeskew"), 1);
    r.setNumber(QStringLiteral("filetype"), 0);
    return r;
}

// Returns one line for each counter that could be read, the pad's first. An I/O error sets ioError
// and gives an empty text; other failures merely drop their line.
QString counterInfo(SANE_Handle handle, bool* ioError) {
    *ioError = false;
    auto count = [&](int index, SANE_Word* value) {
        // Index 0 is the option count, so it can stand for a counter the device doesn't have.
        if (!handle || index <= 0) return false;
        const SANE_Status s = sane().controlOption(handle, index, SANE_ACTION_GET_VALUE, value, nullptr);
        *ioError = *ioError || s == SANE_STATUS_IO_ERROR;
        return s == SANE_STATUS_GOOD;
    };
    SANE_Word roller = 0, pad = 0;
    const bool haveRoller = count(roller_count_option, &roller);
    // After an I/O error the second counter isn't queried.
    if (*ioError) return {};
    const bool havePad = count(padscan_count_option, &pad);
    if (*ioError) return {};
    QString out;
    if (havePad) out += QStringLiteral("自动分纸滚轮/垫片次数：%1\n").arg(pad);
    if (haveRoller) out += QStringLiteral("自动进纸滚轮次数：%1\n").arg(roller);
    return out;
}

}  // namespace DeviceRead
