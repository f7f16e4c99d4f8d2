// The scan settings of one template as stored in the per-model settings file: 54 keys, each a text
// (positions and integers in decimal, switches "0"/"1", fractions in shortest form).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class ScanRecord {
  public:
    // The keys in the order they are written; the first kScanKeys are the scan keys, the rest naming.
    static const QStringList& keys();
    static constexpr int kScanKeys = 44;
    static QStringList scanKeys() { return keys().mid(0, kScanKeys); }
    static QStringList namingKeys() { return keys().mid(kScanKeys); }
    // What the dialog shows before a scanner's options are read.
    static ScanRecord formDefaults();

    bool has(const QString& key) const { return m_values.contains(key); }
    QString text(const QString& key) const { return m_values.value(key); }
    // A text that is not a number reads as 0; a switch is on only at exactly 1.
    int number(const QString& key) const;
    bool flag(const QString& key) const { return number(key) == 1; }
    double decimal(const QString& key) const;

    void set(const QString& key, const QString& value) { m_values.insert(key, value); }
    void setNumber(const QString& key, int value) { set(key, QString::number(value)); }
    void setFlag(const QString& key, bool on) { set(key, on ? QStringLiteral("1") : QStringLiteral("0")); }
    void setDecimal(const QString& key, double value) { set(key, shortDecimal(value)); }
    // Takes every non-empty value of other; empty and absent ones leave this record's value.
    void merge(const ScanRecord& other);

    bool operator==(const ScanRecord& o) const { return m_values == o.m_values; }

    // Shortest decimal form with at most six significant digits ("0", "0.5", "12.5").
    static QString shortDecimal(double value);
    // A stored folder beginning with "HOME" stands for the home directory followed by the rest; a
    // relative one lies below the data folder.
    static QString expandImagePath(const QString& stored);

  private:
    QMap<QString, QString> m_values;
};
