// The per-model settings file: the model's defaults, template 0 ("Default setting", split over the
// model group and "ImageNameFormat"), one group per user template, and the template list.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>

#include "ScanRecord.h"

class SettingsFile {
  public:
    static const QString& defaultTemplateName();  // "Default setting"
    // The file of a model in the configuration folder; empty when the model can't name a file.
    static QString pathFor(const QString& model);
    // The first forbidden character of a template name in the order they are tried, or a null QChar.
    static QChar forbiddenCharacter(const QString& name);

    SettingsFile(const QString& path, const QString& model);

    const QString& model() const { return m_model; }
    QString defaultGroup() const { return m_model + QStringLiteral("default"); }
    QSettings& settings() { return *m_settings; }

    QString readConfig(const QString& group, const QString& key);
    void writeConfig(const QString& group, const QString& key, const QString& value);

    // First open: writes the defaults, template 0 and the list unless "loadfist" is "1" already.
    // True when it wrote.
    bool writeDefaultConfig(const ScanRecord& snapshot);
    // All 54 keys into a group.
    void writeTemplate(const QString& group, const ScanRecord& record);
    // Saves the record as the template at a list position (0: the model group and "ImageNameFormat").
    void saveCurrent(int position, const ScanRecord& record);
    // The non-empty values of a group; the naming keys of template 0 come from "ImageNameFormat".
    ScanRecord loadConfig(const QString& group, bool templateZeroCurrent);

    // The template list, "Default setting" first.
    QStringList templates();
    // Stored index: positions outside the list or naming an empty entry give 0.
    int templateIndex();
    void setTemplateIndex(int position);
    // The group of the template at a position.
    QString groupAt(int position);

    // 0 when added, else the 1-based position of the clash (reserved names clash with position 1).
    int addTemplate(const QString& name, const ScanRecord& record);
    // Removes the template at position p >= 1; the list's index becomes 0. False when nothing changed.
    bool removeTemplate(int position);
    // Renames the template at position p >= 1 to name, storing record under the new name; 0 when done,
    // -1 when p can't be renamed, else the clash position.
    int renameTemplate(int position, const QString& name, const ScanRecord& record);
    // Removes every user template; the list is "Default setting" again with index 0.
    void resetTemplates();

  private:
    int clashPosition(const QString& name, const QStringList& list) const;
    void storeList(const QStringList& list, int index);

    QString m_model;
    std::unique_ptr<QSettings> m_settings;
};
