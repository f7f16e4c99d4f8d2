/*
 * Holds the scan settings of a scanner model and sends its SANE options to the open device.
 * opendevice runs the main path: loadSettings reads the model's ini file into the members,
 * setScannerInfo looks up two option indexes, and writeOptions passes each stored name and value
 * to setSaneOption. accept and reopendevice send the same list again. The handle in `device` is
 * not a member and must be set beforehand, or no option is written.
 */
#include "SetParam.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QSettings>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "AppPaths.h"
#include "Globals.h"
#include "PageNaming.h"
#include "SaneApi.h"

SetParam::SetParam(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetParam"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SetParam::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SetParam::reject);
    // Ends with a slash, as does the path that loadSettings stores.
    m_file_path = qEnvironmentVariable("HOME") + QStringLiteral("/scan-image/");
}

void SetParam::getImageConfig(bool& autormgray, int& fileType, int& gammaMode, bool& blackBorder,
                              int& borderWidth, int& quality, bool& brighten, int& resolution) const {
    autormgray = m_autormgray;
    fileType = m_fileType;
    gammaMode = m_gammaMode;
    blackBorder = m_blackBorder;
    borderWidth = m_borderWidth;
    quality = m_quality;
    brighten = m_brighten;
    resolution = m_resolution;
}

void SetParam::getNameFormat(QString& prefix, QString& dateFormat, bool& dateOn, bool& timeOn, int& digits,
                             bool& overwrite) const {
    prefix = m_prefix;
    dateFormat = m_dateFormat;
    dateOn = m_dateOn;
    timeOn = m_timeOn;
    digits = m_digits;
    overwrite = m_overwrite;
}

void SetParam::loadSettings(const QString& model) {
    const QString file = AppPaths::configDir() + QStringLiteral("/%1.ini").arg(model);
    // The model becomes part of a path, so one that is no safe name part is turned away before any
    // file is opened. Without a file the members keep what they held.
    if (!PageNaming::isSafeNamePart(model) || !QFile::exists(file)) return;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("image"));
    // The fallback for a missing key is the member's present value, here and for the keys below,
    // so a sparse file changes only what it names.
    m_autormgray = ini.value(QStringLiteral("autormgray"), m_autormgray).toBool();
    m_fileType = ini.value(QStringLiteral("filetype"), m_fileType).toInt();
    m_gammaMode = ini.value(QStringLiteral("color_correction"), m_gammaMode).toInt();
    m_blackBorder = ini.value(QStringLiteral("black_border"), m_blackBorder).toBool();
    m_borderWidth = ini.value(QStringLiteral("bwboder_width"), m_borderWidth).toInt();
    m_quality = ini.value(QStringLiteral("image_quality_set"), m_quality).toInt();
    m_brighten = ini.value(QStringLiteral("imprevention"), m_brighten).toBool();
    m_resolution = ini.value(QStringLiteral("resolution"), m_resolution).toInt();
    ini.endGroup();

    ini.beginGroup(QStringLiteral("name"));
    const QString prefix = ini.value(QStringLiteral("prefix"), m_prefix).toString();
    const QString dateFormat = ini.value(QStringLiteral("dateformat"), m_dateFormat).toString();
    // A prefix or date format that could leave the page folder or begin a name with "-" is refused.
    if (PageNaming::isSafeNamePart(prefix)) m_prefix = prefix;
    if (PageNaming::isSafeNamePart(dateFormat)) m_dateFormat = dateFormat;
    m_dateOn = ini.value(QStringLiteral("date"), m_dateOn).toBool();
    m_timeOn = ini.value(QStringLiteral("time"), m_timeOn).toBool();
    // `digits` counts only while `counter` is on: counter=true without digits gives 4, and
    // counter=false gives 0 even beside digits=6.
    m_digits = ini.value(QStringLiteral("counter"), false).toBool()
                   ? ini.value(QStringLiteral("digits"), 4).toInt()
                   : 0;
    m_overwrite = ini.value(QStringLiteral("overwrite"), m_overwrite).toBool();
    ini.endGroup();

    ini.beginGroup(QStringLiteral("scan"));
    const QString folder = ini.value(QStringLiteral("path")).toString();
    // cleanPath drops a trailing slash, so "/data/scan" and "/data/scan/" both end as
    // "/data/scan/". An empty path keeps the folder set before.
    if (!folder.isEmpty()) m_file_path = QDir::cleanPath(folder) + QLatin1Char('/');
    page_to_scan = ini.value(QStringLiteral("page_to_scan"), page_to_scan.load()).toInt();
    show_progressui = ini.value(QStringLiteral("show_progressui"), show_progressui.load()).toBool();
    ini.endGroup();

    ini.beginGroup(QStringLiteral("options"));
    // Emptied first, so that options read for another model are not sent along with this one's.
    m_options.clear();
    for (const QString& key : ini.childKeys()) m_options.append({key, ini.value(key).toString()});
    ini.endGroup();
    resolution_cur = m_resolution;
}

int saneOptionIndex(void* handle, const QString& name) {
    const SANE_Option_Descriptor* count = sane().optionDescriptor(handle, 0);
    // The value of option 0 is the number of options with itself included, hence the loop from 1
    // to below n.
    SANE_Int n = 0;
    if (!count || sane().controlOption(handle, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD)
        return 0;
    // Compared as UTF-8 bytes, so the match is exact and case-sensitive.
    const QByteArray want = name.toUtf8();
    for (SANE_Int i = 1; i < n; ++i) {
        const SANE_Option_Descriptor* d = sane().optionDescriptor(handle, i);
        if (d && d->name && want == d->name) return i;
    }
    return 0;
}

bool setSaneOption(void* handle, const QString& name, const QString& value) {
    const int index = saneOptionIndex(handle, name);
    // Index 0 means "not found", so the count option can't be set from here.
    const SANE_Option_Descriptor* d = index > 0 ? sane().optionDescriptor(handle, index) : nullptr;
    if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->size <= 0)
        return false;
    std::vector<unsigned char> buf(static_cast<size_t>(d->size) + 1, 0);
    bool ok = true;
    switch (d->type) {
        case SANE_TYPE_BOOL: {
            // Only "true" and "1" switch the option on. Other text, "yes" included, means off and
            // is not refused.
            const SANE_Bool b =
                (value == QLatin1String("true") || value == QLatin1String("1")) ? SANE_TRUE : SANE_FALSE;
            std::memcpy(buf.data(), &b, sizeof b);
            break;
        }
        case SANE_TYPE_INT: {
            // Text that is no number clears `ok`, here and for SANE_TYPE_FIXED, and the test after
            // the switch refuses it before the device is touched.
            const SANE_Int v = value.toInt(&ok);
            std::memcpy(buf.data(), &v, sizeof v);
            break;
        }
        case SANE_TYPE_FIXED: {
            // SANE_Fixed has 16 fraction bits: "1.5" becomes 1.5 * 65536 = 98304.
            const SANE_Fixed v = SANE_FIX(value.toDouble(&ok));
            std::memcpy(buf.data(), &v, sizeof v);
            break;
        }
        case SANE_TYPE_STRING: {
            const QByteArray s = value.toUtf8();
            // SANE counts the closing NUL in the size, so an option of size 8 takes 7 bytes at
            // most. The zero-filled buffer supplies the NUL.
            if (s.size() >= d->size) return false;
            std::memcpy(buf.data(), s.constData(), static_cast<size_t>(s.size()));
            break;
        }
        default:
            return false;
    }
    if (!ok || (d->type != SANE_TYPE_STRING && static_cast<size_t>(d->size) < sizeof(SANE_Word)))
        return false;
    // The backend's flags are received but not evaluated: a value it rounded to the nearest
    // possible one still counts as set.
    SANE_Int info = 0;
    return sane().controlOption(handle, index, SANE_ACTION_SET_VALUE, buf.data(), &info) == SANE_STATUS_GOOD;
}

int SetParam::writeOptions() {
    SANE_Handle h = device;
    if (!h) return 0;
    int done = 0;
    // A refused option doesn't stop the rest. setSaneOption fetches the descriptor anew for each
    // entry, so it sees which options the earlier ones made active or inactive.
    for (const auto& option : m_options) done += setSaneOption(h, option.first, option.second) ? 1 : 0;
    return done;
}

void SetParam::setScannerInfo() {
    SANE_Handle h = device;
    if (!h) return;
    // 0 records that the device has no such option. Without an open device both indexes stay as
    // they were.
    roller_count_option = saneOptionIndex(h, QStringLiteral("roller-count"));
    padscan_count_option = saneOptionIndex(h, QStringLiteral("padscan-count"));
}

void SetParam::opendevice(const char* name, QString model) {
    m_deviceName = QString::fromUtf8(name ? name : "");
    m_model = model;
    setWindowTitle(model);
    // Must come before writeOptions, which sends the m_options filled here; the other way round
    // the scanner would get the list held before.
    loadSettings(model);
    setScannerInfo();
    writeOptions();
}

// Ignores both arguments: the options in memory go to the handle now in `device`, without reading
// the settings file again.
void SetParam::reopendevice(const char*, QString) {
    if (device) writeOptions();
    m_reopened = true;
}

void SetParam::accept() {
    // Written before the signal goes out, so a directly connected slot finds the scanner already
    // set.
    writeOptions();
    QDialog::accept();
    emit setparam_triggle_scan();
}
