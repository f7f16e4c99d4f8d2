// The per-model settings file of a scan batch as the settings dialog leaves it initialised: template 0
// with the tests' page naming ("scan-NNN" into `pages`), the file type, resolution and pages per batch,
// a fixed scan area and no progress window.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <utility>

inline void writeBatchSettings(const QString& iniFile, const QString& model, int fileType, int resolution,
                               int pagesPerBatch, const QString& pages) {
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.setValue(model + "default/loadfist", "1");
    const std::pair<const char*, QVariant> scan[] = {
        {"filetype", fileType}, {"resolution_gengel", 0},   {"resolution", resolution}, {"autocropdeskew", 0},
        {"pagesize", 0},        {"pagenum", pagesPerBatch}, {"show_scanprogress", 0},   {"paper_type", 0}};
    for (const auto& [key, value] : scan) ini.setValue(model + "/" + key, value);
    const std::pair<const char*, QVariant> naming[] = {
        {"name_before", "scan"}, {"image_date", 0},     {"image_time", 0},
        {"image_number", 1},     {"image_number_2", 0}, {"image_num_length", 3},
        {"image_cover", 0},      {"imagepath", pages},  {"imagequality", 4}};
    for (const auto& [key, value] : naming) ini.setValue(QString("ImageNameFormat/") + key, value);
    ini.setValue("UserTemplates/usertemplate", "Default setting");
    ini.setValue("UserTemplates/usertemplate_index", "0");
    ini.sync();
}
