/*
 * Lets the user choose how exported documents are named, where they go and how pages are laid out,
 * and keeps these choices between runs. The constructor fills the widgets with defaults and then
 * lays the stored values over them. The widgets hold the only working copy: getExportFormat()
 * reads them directly and saveConfig() writes them out. Confirming checks the folder first,
 * creating it if needed, then emits export_image() and closes; closing is what saves.
 */
#include "ExportSetting.h"

#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "AppPaths.h"

namespace {

// Creating a file in a folder takes both write and search permission on it, so W_OK alone would
// not be enough.
bool writable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

ExportSetting::ExportSetting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportSetting"));
    setWindowTitle(tr("OFD导出设置"));
    setWindowModality(Qt::ApplicationModal);
    m_before = named(new QLineEdit(QStringLiteral("OFD"), this), "saveas_name_before");
    m_before->setMaxLength(30);
    m_number = named(new QCheckBox(tr("流水号"), this), "saveas_number");
    m_number->setChecked(true);
    // The user cannot change the box, but loadConfig() can still clear it from a stored value
    // other than 1, and getExportFormat() then reports length 0.
    m_number->setEnabled(false);
    m_length = named(new QComboBox(this), "saveas_num_length");
    for (int i = 1; i <= 10; ++i) m_length->addItem(QString::number(i));
    // Index 3 is the entry "4", so numbers have four digits by default.
    m_length->setCurrentIndex(3);
    m_after = named(new QLineEdit(this), "saveas_name_after");
    m_after->setMaxLength(30);
    m_folder = named(new QLineEdit(this), "saveas_filepath");
    m_folder->setReadOnly(true);
    auto* browse = named(new QPushButton(QStringLiteral("..."), this), "saveas_select_path");
    m_style1 = named(new QRadioButton(tr("同大小显示"), this), "saveas_style_1");
    m_style2 = named(new QRadioButton(tr("同比显示"), this), "saveas_style_2");
    // Pages at their real size unless the user asks for A4.
    m_style2->setChecked(true);
    m_double = named(new QCheckBox(tr("双层ofd"), this), "checkBox_doubleofd");
    auto* ok = named(new QPushButton(tr("确定"), this), "pushButton_2");
    auto* cancel = named(new QPushButton(tr("取消"), this), "pushButton_3");

    auto* grid = new QGridLayout(this);
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel(tr("前缀"), this));
    name->addWidget(m_before);
    name->addWidget(new QLabel(QStringLiteral("+"), this));
    name->addWidget(m_number);
    name->addWidget(new QLabel(QStringLiteral("+"), this));
    name->addWidget(new QLabel(tr("后缀"), this));
    name->addWidget(m_after);
    grid->addLayout(name, 0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("流水号长度"), this), 1, 0);
    grid->addWidget(m_length, 1, 1);
    grid->addWidget(new QLabel(tr("保存路径"), this), 2, 0);
    grid->addWidget(m_folder, 2, 1);
    grid->addWidget(browse, 2, 2);
    grid->addWidget(new QLabel(tr("版式设置: "), this), 3, 0);
    grid->addWidget(m_style1, 3, 1);
    grid->addWidget(m_style2, 3, 2);
    grid->addWidget(new QLabel(tr("双层ofd设置"), this), 4, 0);
    grid->addWidget(m_double, 4, 1);
    grid->addWidget(ok, 5, 1);
    grid->addWidget(cancel, 5, 2);
    adjustSize();
    setFixedSize(sizeHint());

    m_browser = new QFileDialog(this);
    m_settings =
        new QSettings(AppPaths::configDir() + QStringLiteral("/orlix.ini"), QSettings::IniFormat, this);
    // Connects the on_<object name>_<signal> slots, so the widgets must already exist and carry
    // their object names; renaming one silently cuts its slot off. It comes before loadConfig() so
    // that a folder read from the file also reaches the tool tip through textChanged.
    QMetaObject::connectSlotsByName(this);
    loadConfig(tr("ExportSetting"));
}

ExportSetting::~ExportSetting() = default;

// Each value is applied only if it is present and not empty; otherwise the widget keeps what it
// shows. A prefix saved as empty therefore comes back as the default "OFD" when the dialog is next
// constructed.
void ExportSetting::loadConfig(const QString& group) {
    m_settings->beginGroup(group);
    auto value = [&](const char* key) { return m_settings->value(QLatin1String(key)).toString(); };
    QString v;
    if (!(v = value("saveas_name_before")).isEmpty()) m_before->setText(v);
    if (!(v = value("saveas_number")).isEmpty()) m_number->setChecked(v.toInt() == 1);
    if (!(v = value("saveas_num_length")).isEmpty()) {
        // An index outside the list keeps the current length.
        const int i = v.toInt();
        if (i >= 0 && i < m_length->count()) m_length->setCurrentIndex(i);
    }
    if (!(v = value("saveas_name_after")).isEmpty()) m_after->setText(v);
    if (!(v = value("saveas_filepath")).isEmpty()) m_folder->setText(v);
    if (!(v = value("checkBox_doubleofd")).isEmpty()) m_double->setChecked(v.toInt() == 1);
    // The two radio buttons share a parent and exclude each other, so checking one is enough to
    // clear the other.
    if (!(v = value("saveas_style")).isEmpty()) (v.toInt() != 0 ? m_style1 : m_style2)->setChecked(true);
    m_settings->endGroup();
}

void ExportSetting::saveConfig() {
    m_settings->beginGroup(QStringLiteral("ExportSetting"));
    auto put = [&](const char* key, const QString& value) {
        m_settings->setValue(QLatin1String(key), QStringLiteral("%1").arg(value));
    };
    put("saveas_name_before", m_before->text());
    put("saveas_number", QString::number(m_number->isChecked() ? 1 : 0));
    // Stores the list index, not the length: four digits are saved as 3, which is what
    // loadConfig() expects.
    put("saveas_num_length", QString::number(m_length->currentIndex()));
    put("saveas_name_after", m_after->text());
    put("saveas_filepath", m_folder->text());
    put("checkBox_doubleofd", QString::number(m_double->isChecked() ? 1 : 0));
    put("saveas_style", QString::number(m_style1->isChecked() ? 1 : 0));
    m_settings->endGroup();
    m_settings->sync();
}

void ExportSetting::getExportFormat(QString& prefix, int& numberLength, QString& suffix, QString& folder,
                                    int& style, bool& doubleLayer) const {
    prefix = m_before->text();
    // Length 0 stands for "no running number", the case in which ExportNaming::exportAllName()
    // leaves the number out.
    numberLength = m_number->isChecked() ? m_length->currentText().toInt() : 0;
    suffix = m_after->text();
    folder = m_folder->text();
    style = m_style1->isChecked() ? 1 : 0;
    doubleLayer = m_double->isChecked();
}

void ExportSetting::refuse(const QString& text) {
    QMessageBox::critical(nullptr, tr("提示"), text, QMessageBox::Ok);
}

// Each refusal returns before close(), so the dialog stays open with its values and the user can
// pick another folder.
void ExportSetting::on_pushButton_2_clicked() {
    const QString folder = m_folder->text();
    if (folder.isEmpty()) {
        refuse(tr("路径不能为空"));
        return;
    }
    const QString bad = tr("无效路径或没有写入权限，请重新选择文件保存路径");
    if (!QFileInfo(folder).isDir()) {
        const QString made = mkMutiDir_1(folder);
        // mkMutiDir_1() returns the path without checking that mkpath() worked, so the folder is
        // looked up again here.
        if (made != folder || !QFileInfo(folder).isDir()) {
            refuse(bad);
            return;
        }
    }
    if (!writable(folder)) {
        refuse(bad);
        return;
    }
    // Emitted before close(), so a directly connected slot runs while the dialog is still open and
    // before closeEvent() stores the values.
    emit export_image();
    close();
}

void ExportSetting::on_pushButton_3_clicked() {
    close();
}

void ExportSetting::on_saveas_select_path_clicked() {
    m_browser->setWindowTitle(tr("浏览文件夹"));
    m_browser->setAcceptMode(QFileDialog::AcceptOpen);
    m_browser->setFileMode(QFileDialog::Directory);
    m_browser->setOption(QFileDialog::ShowDirsOnly, true);
    m_browser->setViewMode(QFileDialog::Detail);
    if (m_browser->exec() != QDialog::Accepted || m_browser->selectedFiles().isEmpty()) return;
    // The slash is needed because exportAllName() joins folder and prefix without a separator:
    // "/home/docs/" and "OFD" give "/home/docs/OFD0001.ofd".
    m_lastFolder = m_browser->selectedFiles().first() + QLatin1Char('/');
    m_folder->setText(m_lastFolder);
}

void ExportSetting::on_saveas_filepath_textChanged(const QString& text) {
    m_folder->setToolTip(text);
}

// Both the confirm and the cancel button end in close(), so the choices are stored either way.
void ExportSetting::closeEvent(QCloseEvent* event) {
    saveConfig();
    event->accept();
}

// Climbs to the nearest existing ancestor, then creates one level on each return. A path whose
// first level is missing gives an empty string, since the search stops at a slash in position 0 or
// at none.
QString ExportSetting::mkMutiDir_1(const QString& path) {
    if (QFileInfo(path).isDir()) return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QString();
    const QString parent = mkMutiDir_1(path.left(slash));
    if (parent.isEmpty()) return QString();
    const QString name = path.mid(slash + 1);
    // A trailing slash leaves an empty name: "/tmp/x/" first creates "/tmp/x" and then only gets
    // its slash back, so the result still equals the caller's path.
    if (!name.isEmpty()) QDir(parent).mkpath(name);
    return parent + QLatin1Char('/') + name;
}
