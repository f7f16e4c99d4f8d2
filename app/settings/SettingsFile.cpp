/*
 * Stores one scanner model's settings in an INI file through QSettings, with one group per user
 * template. A template's group carries its name, and its place in the semicolon-joined list is the
 * position callers pass in, so list, groups and stored index have to change together. Methods
 * close the group they opened before calling another that opens its own, because nested groups
 * would prefix the keys. Absent keys read as empty text, which callers treat as not set.
 */
#include "SettingsFile.h"

#include "AppPaths.h"
#include "PageNaming.h"

namespace {

const QString kUserTemplates = QStringLiteral("UserTemplates");
const QString kImageNameFormat = QStringLiteral("ImageNameFormat");
// Entries are joined with ';', one of the characters forbiddenCharacter() reports, so a name that
// passes it stays one entry.
const QString kList = QStringLiteral("usertemplate");
const QString kIndex = QStringLiteral("usertemplate_index");

}  // namespace

const QString& SettingsFile::defaultTemplateName() {
    static const QString name = QStringLiteral("Default setting");
    return name;
}

QString SettingsFile::pathFor(const QString& model) {
    // An empty model would name the top level of the file as its group.
    if (model.isEmpty() || !PageNaming::isSafeNamePart(model)) return {};
    return AppPaths::configDir() + QStringLiteral("/%1.ini").arg(model);
}

QChar SettingsFile::forbiddenCharacter(const QString& name) {
    static const QString forbidden = QStringLiteral("~`!@#$%^&*\\(){}[]|:;\"'/?.><,");
    // Walks the forbidden set, not the name: "a?b*" gives '*', which stands earlier in the set.
    for (const QChar c : forbidden)
        if (name.contains(c)) return c;
    return {};
}

SettingsFile::SettingsFile(const QString& path, const QString& model)
    : m_model(model), m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

QString SettingsFile::readConfig(const QString& group, const QString& key) {
    m_settings->beginGroup(group);
    const QString v = m_settings->value(key).toString();
    m_settings->endGroup();
    return v;
}

void SettingsFile::writeConfig(const QString& group, const QString& key, const QString& value) {
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
}

bool SettingsFile::writeDefaultConfig(const ScanRecord& snapshot) {
    // The marker sits in the defaults group, which saveCurrent() doesn't write, so later saves
    // leave both the marker and the defaults alone.
    if (readConfig(defaultGroup(), QStringLiteral("loadfist")) == QLatin1String("1")) return false;
    writeConfig(defaultGroup(), QStringLiteral("loadfist"), QStringLiteral("1"));
    writeTemplate(defaultGroup(), snapshot);
    m_settings->beginGroup(kImageNameFormat);
    for (const QString& key : ScanRecord::namingKeys()) m_settings->setValue(key, snapshot.text(key));
    m_settings->endGroup();
    m_settings->beginGroup(m_model);
    for (const QString& key : ScanRecord::scanKeys()) m_settings->setValue(key, snapshot.text(key));
    m_settings->endGroup();
    if (readConfig(kUserTemplates, kList).isEmpty()) storeList({defaultTemplateName()}, 0);
    return true;
}

void SettingsFile::writeTemplate(const QString& group, const ScanRecord& record) {
    m_settings->beginGroup(group);
    for (const QString& key : ScanRecord::keys()) m_settings->setValue(key, record.text(key));
    m_settings->endGroup();
}

void SettingsFile::saveCurrent(int position, const ScanRecord& record) {
    if (position > 0) {
        writeTemplate(groupAt(position), record);
        return;
    }
    // The whole record goes to the model group, but loadConfig() takes template 0's naming keys
    // from "ImageNameFormat", hence the second write.
    writeTemplate(m_model, record);
    m_settings->beginGroup(kImageNameFormat);
    for (const QString& key : ScanRecord::namingKeys()) m_settings->setValue(key, record.text(key));
    m_settings->endGroup();
}

ScanRecord SettingsFile::loadConfig(const QString& group, bool templateZeroCurrent) {
    ScanRecord r;
    m_settings->beginGroup(group);
    for (const QString& key : ScanRecord::scanKeys()) r.set(key, m_settings->value(key).toString());
    // The defaults group holds its own naming keys and is read whole, even while template 0 is
    // selected.
    if (templateZeroCurrent && group != defaultGroup()) {
        m_settings->endGroup();
        m_settings->beginGroup(kImageNameFormat);
    }
    for (const QString& key : ScanRecord::namingKeys()) r.set(key, m_settings->value(key).toString());
    m_settings->endGroup();
    if (!r.text(QStringLiteral("imagepath")).isEmpty())
        r.set(QStringLiteral("imagepath"), ScanRecord::expandImagePath(r.text(QStringLiteral("imagepath"))));
    return r;
}

QStringList SettingsFile::templates() {
    // Splitting empty text still gives one entry, so list[0] exists for a new file too.
    QStringList list = readConfig(kUserTemplates, kList).split(QLatin1Char(';'));
    // The first entry always stands for template 0, whatever the file holds there.
    list[0] = defaultTemplateName();
    return list;
}

int SettingsFile::templateIndex() {
    const QString text = readConfig(kUserTemplates, kIndex);
    if (text.isEmpty()) return 0;
    bool ok = false;
    const int i = text.toInt(&ok);
    const QStringList list = templates();
    // With three entries, positions 0 to 2 pass; "3", "-1" or "x" fall back to template 0.
    if (!ok || i < 0 || i >= list.size() || list.at(i).isEmpty()) return 0;
    return i;
}

void SettingsFile::setTemplateIndex(int position) {
    writeConfig(kUserTemplates, kIndex, QString::number(position));
}

QString SettingsFile::groupAt(int position) {
    if (position <= 0) return m_model;
    const QStringList list = templates();
    return position < list.size() ? list.at(position) : QString();
}

int SettingsFile::clashPosition(const QString& name, const QStringList& list) const {
    // 0 has to mean "free", so a match at index 2 is returned as 3.
    const int i = list.indexOf(name);
    if (i >= 0) return i + 1;
    // Groups the file keeps for itself are refused like a clash with template 1.
    if (name == kUserTemplates || name == kImageNameFormat || name == m_model || name == defaultGroup())
        return 1;
    return 0;
}

void SettingsFile::storeList(const QStringList& list, int index) {
    writeConfig(kUserTemplates, kList, list.join(QLatin1Char(';')));
    setTemplateIndex(index);
}

int SettingsFile::addTemplate(const QString& name, const ScanRecord& record) {
    const int clash = clashPosition(name, templates());
    if (clash) return clash;
    writeTemplate(name, record);
    // Appends to the raw text: an empty list becomes ";A", which templates() reads as "Default
    // setting" and "A". The stored index is left to setTemplateIndex().
    writeConfig(kUserTemplates, kList, readConfig(kUserTemplates, kList) + QLatin1Char(';') + name);
    return 0;
}

bool SettingsFile::removeTemplate(int position) {
    QStringList list = templates();
    if (position < 1 || position >= list.size()) return false;
    // An empty entry of a damaged list names no group; removing "" would empty the file.
    if (!list.at(position).isEmpty()) m_settings->remove(list.at(position));
    list.removeAt(position);
    // Later entries have moved down by one, so the old index could name another template.
    storeList(list, 0);
    return true;
}

int SettingsFile::renameTemplate(int position, const QString& name, const ScanRecord& record) {
    QStringList list = templates();
    if (position < 1 || position >= list.size()) return -1;
    // The list still holds the old name, so renaming a template to itself is a clash. Past this
    // check the two names differ, and removing the old group can't delete the one just written.
    const int clash = clashPosition(name, list);
    if (clash) return clash;
    const QString old = list.at(position);
    list[position] = name;
    writeTemplate(name, record);
    if (!old.isEmpty()) m_settings->remove(old);
    storeList(list, position);
    return 0;
}

void SettingsFile::resetTemplates() {
    const QStringList list = templates();
    // Template 0 is outside this loop, so its values survive a reset.
    for (int i = list.size() - 1; i >= 1; --i)
        if (!list.at(i).isEmpty()) m_settings->remove(list.at(i));
    storeList({defaultTemplateName()}, 0);
}
