// The settings of the export of all pages: name prefix, running number length, suffix, folder,
// layout and text layer; kept in the group "ExportSetting" of orlix.ini in the configuration folder.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;

class ExportSetting : public QDialog {
    Q_OBJECT
  public:
    explicit ExportSetting(QWidget* parent = nullptr);
    ~ExportSetting() override;

    void loadConfig(const QString& group);
    void getExportFormat(QString& prefix, int& numberLength, QString& suffix, QString& folder, int& style,
                         bool& doubleLayer) const;
    // Creates the missing folders of the path; the path itself when they exist afterwards.
    static QString mkMutiDir_1(const QString& path);
    QFileDialog* folderBrowser() const { return m_browser; }

  signals:
    void export_image();

  public slots:
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_saveas_select_path_clicked();
    void on_saveas_filepath_textChanged(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void saveConfig();
    void refuse(const QString& text);

    QLineEdit* m_before;
    QCheckBox* m_number;
    QComboBox* m_length;
    QLineEdit* m_after;
    QLineEdit* m_folder;
    QRadioButton* m_style1;
    QRadioButton* m_style2;
    QCheckBox* m_double;
    QFileDialog* m_browser;
    QSettings* m_settings;
    QString m_lastFolder;
};
