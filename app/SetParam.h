// The scan settings: per-model settings file, image and naming settings, and the SANE options
// pushed to the open scanner.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class SetParam : public QDialog {
    Q_OBJECT
  public:
    explicit SetParam(QWidget* parent = nullptr);

    void getImageConfig(bool& autormgray, int& fileType, int& gammaMode, bool& blackBorder, int& borderWidth,
                        int& quality, bool& brighten, int& resolution) const;
    void getNameFormat(QString& prefix, QString& dateFormat, bool& dateOn, bool& timeOn, int& digits,
                       bool& overwrite) const;
    // Reads the per-model settings file into the dialog (missing keys keep their defaults).
    void loadSettings(const QString& model);
    // Pushes the SANE options of the settings to the open scanner; the number that took.
    int writeOptions();
    void setScannerInfo();

  public slots:
    void opendevice(const char* name, QString model);
    void reopendevice(const char* name, QString model);
    void accept() override;

  signals:
    void setparam_triggle_scan();

  private:
    QString m_deviceName;
    QString m_model;
    bool m_reopened = false;
    bool m_autormgray = false;
    int m_fileType = 0;
    int m_gammaMode = 0;
    bool m_blackBorder = false;
    int m_borderWidth = 0;
    int m_quality = 3;
    bool m_brighten = false;
    int m_resolution = 300;
    QString m_prefix;
    QString m_dateFormat = QStringLiteral("yyyyMMdd");
    bool m_dateOn = false;
    bool m_timeOn = false;
    int m_digits = 0;
    bool m_overwrite = false;
    QList<QPair<QString, QString>> m_options;  // SANE option name, value
};

// Sets one SANE option by name from its text form; false when the option is missing, inactive,
// not settable or the value doesn't parse.
bool setSaneOption(void* handle, const QString& name, const QString& value);
// The index of an option by name, 0 when there is none.
int saneOptionIndex(void* handle, const QString& name);
