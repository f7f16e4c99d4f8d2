/*
 * Keeps the scan settings as texts under fixed keys and reads them back as numbers. The key list
 * and the table of defaults belong together by position only. Text that can't be read as a number
 * becomes 0 instead of an error, so callers can't tell the two apart. Records are combined with
 * merge(), where empty values count as not given.
 */
#include "ScanRecord.h"

#include <QtGlobal>

#include "AppPaths.h"

// Built on the first call and shared afterwards. formDefaults() pairs its values with this order,
// so a new key needs its default at the same place in that table.
const QStringList& ScanRecord::keys() {
    static const QStringList k = {
        QStringLiteral("mode"),
        QStringLiteral("source"),
        QStringLiteral("binarization"),
        QStringLiteral("binarization_value"),
        QStringLiteral("resolution_gengel"),
        QStringLiteral("resolution_gengel_slide"),
        QStringLiteral("resolution"),
        QStringLiteral("autocropdeskew"),
        QStringLiteral("image_gengel"),
        QStringLiteral("pagesize"),
        QStringLiteral("br_x"),
        QStringLiteral("br_y"),
        QStringLiteral("auto_length_detection"),
        QStringLiteral("auto_length_detection_value"),
        QStringLiteral("brightness"),
        QStringLiteral("contrast"),
        QStringLiteral("gamma"),
        QStringLiteral("pagenum"),
        QStringLiteral("multistream"),
        QStringLiteral("invert"),
        QStringLiteral("ultrasonic"),
        QStringLiteral("imprevention"),
        QStringLiteral("show_scanprogress"),
        QStringLiteral("despeckle"),
        QStringLiteral("despeckle_ratios"),
        QStringLiteral("despeckle_dotsnumber"),
        QStringLiteral("background_processing"),
        QStringLiteral("background_processing_sensitivity"),
        QStringLiteral("background_processing_setting"),
        QStringLiteral("powersaving"),
        QStringLiteral("powersaving_time"),
        QStringLiteral("poweroff"),
        QStringLiteral("poweroff_time"),
        QStringLiteral("prefeed"),
        QStringLiteral("prefeed_time"),
        QStringLiteral("filetype"),
        QStringLiteral("paper_type"),
        QStringLiteral("color_register"),
        QStringLiteral("auto_rotate"),
        QStringLiteral("rotate_mode"),
        QStringLiteral("remove_blankpage"),
        QStringLiteral("blankpage_threshold"),
        QStringLiteral("white_black_border"),
        QStringLiteral("bwboder_width"),
        QStringLiteral("name_before"),
        QStringLiteral("image_date"),
        QStringLiteral("dateformat"),
        QStringLiteral("image_time"),
        QStringLiteral("image_number"),
        QStringLiteral("image_number_2"),
        QStringLiteral("image_num_length"),
        QStringLiteral("image_cover"),
        QStringLiteral("imagepath"),
        QStringLiteral("imagequality"),
    };
    return k;
}

ScanRecord ScanRecord::formDefaults() {
    static const char* const values[] = {"0",     "-1", "0", "20", "1", "2",   "200", "1", "0",  "1", "210",
                                         "297",   "0",  "0", "0",  "0", "100", "0",   "0", "0",  "0", "0",
                                         "1",     "0",  "1", "0",  "0", "0",   "0",   "1", "15", "1", "240",
                                         "0",     "0",  "0", "1",  "0", "0",   "0",   "0", "50", "0", "0",
                                         "IMAGE", "1",  "0", "0",  "1", "0",   "3",   "0", "",   "3"};
    // The table is checked against the written 54, while the loop below runs over keys(). The key
    // list, the table and this number must change together.
    static_assert(sizeof values / sizeof values[0] == 54, "one default per key");
    ScanRecord r;
    for (int i = 0; i < keys().size(); ++i) r.set(keys().at(i), QString::fromUtf8(values[i]));
    // The table leaves this entry empty because the folder depends on HOME when the program runs.
    r.set(QStringLiteral("imagepath"), qEnvironmentVariable("HOME") + QStringLiteral("/scan-image/"));
    return r;
}

// The whole text must be an integer apart from spaces around it: " 200 " gives 200, but "200.5"
// gives 0. Use decimal() for values with a fraction.
int ScanRecord::number(const QString& key) const {
    bool ok = false;
    const int v = text(key).trimmed().toInt(&ok);
    return ok ? v : 0;
}

double ScanRecord::decimal(const QString& key) const {
    bool ok = false;
    const double v = text(key).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// Keys found only in other are added, and filled values replace the ones here. An empty value
// never wipes out a setting, so merging can't be used to clear one.
void ScanRecord::merge(const ScanRecord& other) {
    for (auto it = other.m_values.cbegin(); it != other.m_values.cend(); ++it)
        if (!it.value().isEmpty()) m_values.insert(it.key(), it.value());
}

// Six significant digits without trailing zeros: 215.9 stays "215.9", while 1234567 turns into
// "1.23457e+06".
QString ScanRecord::shortDecimal(double value) {
    return QString::number(value, 'g', 6);
}

QString ScanRecord::expandImagePath(const QString& stored) {
    // The four letters are replaced by the variable's value, so with HOME set to /home/user,
    // "HOME/scans/" becomes "/home/user/scans/".
    if (stored.startsWith(QLatin1String("HOME"))) return qEnvironmentVariable("HOME") + stored.mid(4);
    return AppPaths::resolveDataPath(stored);
}
