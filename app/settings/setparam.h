// The scan settings dialog: the form filled from the open scanner, the per-model settings file with
// its templates, every setting pushed to the scanner as SANE options, the preview scan, the system
// information and the user log export.
#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <memory>

#include "OptionPush.h"
#include "ScanRecord.h"

class AddTemplate;
class QFileDialog;
class SettingsFile;
class Ui_SetParam;

class SetParam : public QDialog {
    Q_OBJECT
  public:
    explicit SetParam(QWidget* parent = nullptr);
    ~SetParam() override;

    void getImageConfig(bool& autormgray, int& fileType, int& colorCorrection, bool& blackBorder,
                        int& borderWidth, int& quality, bool& imprevention, int& resolution) const;
    void getNameFormat(QString& prefix, QString& dateFormat, bool& dateOn, bool& timeOn, int& digits,
                       bool& overwrite) const;
    QString getDevName() const { return m_deviceName; }
    void setScannerInfo();

    // Pushes every setting to the open scanner.
    void setAllParam();
    // Reads the open scanner into the controls and applies the stored template; 0.
    long GetDeviceParamValue(const QString& model);
    void wirteDefaultConfig(const QString& model);
    void wirteUserTemplateConfig(const QString& group);
    void loadConfig(const QString& group);
    void writeConfig(const QString& group, const QString& key, const QString& value);
    QString readConfig(const QString& group, const QString& key);

    // The controls as the 54 keys of a template, and the other way round (empty values are skipped).
    ScanRecord currentRecord() const;
    void applyRecord(const ScanRecord& record);

    Ui_SetParam* form() const { return ui; }
    const QString& currentTemplate() const { return m_curTemplate; }
    const QByteArray& modeValue() const { return m_mode; }
    const QByteArray& multistreamValue() const { return m_multistream; }
    const QByteArray& sourceValue() const { return m_source; }
    const QString& systemInfo() const { return m_sysInfo; }
    // The file of the open model; null when the model can't name one.
    SettingsFile* settingsFile() const { return m_file.get(); }

  public slots:
    void opendevice(const char* name, QString model);
    void reopendevice(const char* name, QString model);
    SANE_Status dsk_SetParam(char* name, const char* value);
    void reject() override;

  signals:
    void setparam_triggle_scan();
    void set_bwboder(int id);
    void set_imprevention(bool on);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private slots:
    void getborderset(int id);
    void setsolution(int value);
    void setwidth(int value);
    void setheight(int value);
    void set_pagesize(const QString& text);
    void set_resolution(const QString& text);
    void solt_pwd_text(const QString& folder);

    void on_mode_currentIndexChanged(int index);
    void on_multistream_toggled(bool on);
    void on_source_currentIndexChanged(int index);
    void on_resolution_gengel_toggled(bool on);
    void on_cropdeskewonoff_currentIndexChanged(int index);
    void on_image_horizontal_clicked();
    void on_br_y_valueChanged(int value);
    void on_binarization_currentIndexChanged(int index);
    void on_auto_rotate_currentIndexChanged(int index);
    void on_background_processing_currentIndexChanged(int index);
    void on_background_processing_sensitivity_valueChanged(int value);
    void on_despeckle_ratios_valueChanged(int value);
    void on_despeckle_dotsnumber_valueChanged(int value);
    void on_gamma_slider_valueChanged(int value);
    void on_gamma_slider_value_valueChanged(double value);
    void on_prefeed_toggled(bool on);
    void on_imprevention_toggled(bool on);
    void on_powersaving_time_valueChanged(int value);
    void on_poweroff_time_valueChanged(int value);
    void on_show_scanprogress_toggled(bool on);
    void on_page_to_scan_valueChanged(int value);
    void on_filetype_currentIndexChanged(int index);
    void on_m_selectpath_clicked();
    void on_tabWidget_currentChanged(int index);
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void on_sure_clicked();
    void on_cancel_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void on_pushButton_preview_clicked();
    void on_template_add_clicked();
    void on_template_remove_clicked();
    void on_template_rename_clicked();
    void on_template_reset_clicked();
    void on_usertemplate_currentIndexChanged(int index);

  private:
    void restoreTemplates();
    void showInfo();
    // The template name dialog's answer; empty when none was confirmed.
    QString askTemplateName(const QString& current);
    bool refuseTemplateName(const QString& name);

    Ui_SetParam* ui;
    QByteArray m_mode;
    QByteArray m_multistream = "No Multi-Stream";
    QByteArray m_source;
    QByteArray m_resolution;
    OptionPush::GammaTable m_gammaTable;
    double m_maxLength = 0;
    QString m_deviceName;
    QString m_model;
    QString m_curTemplate;
    QString m_defaultGroup;
    std::unique_ptr<SettingsFile> m_file;
    OptionPush::DeviceLists m_lists;
    QString m_sysInfo;
    QString m_serialInfo;
    QString m_counterInfo;
    QFileDialog* m_fileDialog;
    AddTemplate* m_addTemplate;
    QMetaObject::Connection m_presetResolution;
};
