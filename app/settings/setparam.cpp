/*
 * Runs the scan settings dialog and keeps three things in step: the controls, the model's settings
 * file and the scanner's options. opendevice() opens the file and reads the scanner, which fills
 * the lists and ranges, writes defaults on the first open and restores the last template. A
 * ScanRecord carries values between the sides: currentRecord() collects the controls,
 * applyRecord() sets them, setAllParam() sends them. The template box and the file's list share
 * positions, so both are edited together, and m_curTemplate names the group that is reloaded when
 * the dialog is cancelled.
 */
#include "setparam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "AddTemplate.h"
#include "AppPaths.h"
#include "DeviceRead.h"
#include "Globals.h"
#include "PreviewScan.h"
#include "PreviewWidgets.h"
#include "SettingsFile.h"
#include "SystemInfo.h"
#include "ui_setparam.h"

namespace {

using Labels = std::initializer_list<std::pair<const char*, const char*>>;

// Pairs of device value and shown label. on_mode_currentIndexChanged() compares the label texts,
// so a label changed here has to change there too.
const Labels kModeLabels = {
    {"Color", "彩色"}, {"Gray", "灰度"}, {"Lineart", "黑白"}, {"Auto Detection", "自动识别"}};
// Used in both directions: labels fill the source box, and valueOf() turns the chosen label back
// into the device value. A source missing here is still shown but is not sent.
const Labels kSourceLabels = {{"Automatic", "自动检测进纸器"},
                              {"Flatbed", "平板"},
                              {"ADF Front", "ADF正面"},
                              {"ADF Back", "ADF反面"},
                              {"ADF Duplex", "ADF双面"}};
// on_auto_rotate_currentIndexChanged() looks for the label of "Auto Orientation" to open the
// orientation mode box.
const Labels kRotateLabels = {
    {"None", "无"}, {"90", "90度"}, {"180", "180度"}, {"270", "270度"}, {"Auto Orientation", "自动旋转"}};
const Labels kOrientationLabels = {{"Quick", "快速"}, {"Full text", "全文本"}, {"Complexity", "复杂模式"}};
const Labels kBackgroundLabels = {{"None", "无"}, {"Smooth", "平滑"}, {"Removal", "移除"}};
const Labels kBackgroundSettingLabels = {{"Auto", "自动"}, {"Moire", "网纹"}};

// The label of a device value; empty for a value without one.
QString labelOf(const QString& value, const Labels& labels) {
    // Case is ignored, so "color" and "Color" get the same label.
    for (const auto& [device, label] : labels)
        if (value.compare(QLatin1String(device), Qt::CaseInsensitive) == 0) return QString::fromUtf8(label);
    return {};
}

// The device value of a label; empty for an unknown label.
QByteArray valueOf(const QString& label, const Labels& labels) {
    for (const auto& [device, text] : labels)
        if (label == QString::fromUtf8(text)) return device;
    return {};
}

void fillLabelled(QComboBox* box, const QStringList& values, const Labels& labels) {
    // Filling runs the box's change handlers: clear() moves to index -1 and the first item added
    // moves to 0. Values stay in the scanner's order, one item per value, so a position in the box
    // is also the position in the device list.
    box->clear();
    for (const QString& v : values) {
        // A value without a label of ours shows as the scanner names it, never as an empty entry.
        const QString label = labelOf(v, labels);
        box->addItem(label.isEmpty() ? v : label);
    }
}

// The first character of the prefix that a file name can't hold, in the order they are tried.
QChar forbiddenInPrefix(const QString& prefix) {
    // Parentheses are allowed in a prefix, unlike in a template name.
    static const QString forbidden = QStringLiteral("~`!@#$%^&*\\{}[]|:;\"'/?.><,");
    for (const QChar c : forbidden)
        if (prefix.contains(c)) return c;
    return {};
}

// The despeckle ratio r needed for a dot count d: (2r + 1)^2 - 1 >= d.
int ratioFor(int dots) {
    // The limits are (2r + 1)^2 - 1 for r = 1 to 7. For 50 dots the limits 8, 24 and 48 are
    // exceeded, so r becomes 4, whose 80 is enough; 48 dots still give 3. Above 224 the result
    // stays at 8.
    static const int limits[] = {8, 24, 48, 80, 120, 168, 224};
    int r = 1;
    for (int limit : limits)
        if (dots > limit) ++r;
    return r;
}

// Keys in the order a template is loaded into the controls: the stored order, with the binarization
// pair after the resolution keys and brightness, contrast and gamma after "color_register".
const QStringList& loadOrder() {
    static const QStringList keys = [] {
        QStringList k = ScanRecord::keys();
        auto moveAfter = [&k](const QStringList& moved, const QString& after) {
            // The moved keys are taken out before the anchor is looked up, because removing them
            // can shift its position. The running index then keeps them in the order given.
            for (const QString& m : moved) k.removeOne(m);
            int at = static_cast<int>(k.indexOf(after)) + 1;
            for (const QString& m : moved) k.insert(at++, m);
        };
        // The pair has to stay in this order: choosing a binarization mode resets the value to 20
        // or 128, so the stored value must be applied afterwards to win.
        moveAfter({QStringLiteral("binarization"), QStringLiteral("binarization_value")},
                  QStringLiteral("resolution"));
        moveAfter({QStringLiteral("brightness"), QStringLiteral("contrast"), QStringLiteral("gamma")},
                  QStringLiteral("color_register"));
        return k;
    }();
    return keys;
}

// The control of a key whose value is the control's own (position, value, check state).
QWidget* controlOf(const Ui_SetParam* ui, const QString& key) {
    // Several keys differ from the names of their controls, such as "paper_type" for
    // color_correction and "image_gengel" for image_horizontal. Three keys have no row and give
    // null: "white_black_border", "name_before" and "imagepath", which currentRecord() and
    // applyRecord() treat by hand.
    const std::pair<const char*, QWidget*> controls[] = {
        {"mode", ui->mode},
        {"source", ui->source},
        {"binarization", ui->binarization},
        {"binarization_value", ui->binarization_value},
        {"resolution_gengel", ui->resolution_gengel},
        {"resolution_gengel_slide", ui->resolution_gengel_slide},
        {"resolution", ui->resolution},
        {"autocropdeskew", ui->cropdeskewonoff},
        {"image_gengel", ui->image_horizontal},
        {"pagesize", ui->pagesize},
        {"br_x", ui->br_x},
        {"br_y", ui->br_y},
        {"auto_length_detection", ui->autoLengthDetection},
        {"auto_length_detection_value", ui->autoLengthDetection_value},
        {"brightness", ui->brightness_slider},
        {"contrast", ui->contrast_slider},
        {"gamma", ui->gamma_slider},
        {"pagenum", ui->page_to_scan},
        {"multistream", ui->multistream},
        {"invert", ui->invert},
        {"ultrasonic", ui->ultrasonic},
        {"imprevention", ui->imprevention},
        {"show_scanprogress", ui->show_scanprogress},
        {"despeckle", ui->despeckle},
        {"despeckle_ratios", ui->despeckle_ratios},
        {"despeckle_dotsnumber", ui->despeckle_dotsnumber},
        {"background_processing", ui->background_processing},
        {"background_processing_sensitivity", ui->background_processing_sensitivity},
        {"background_processing_setting", ui->background_processing_setting},
        {"powersaving", ui->powersaving},
        {"powersaving_time", ui->powersaving_time},
        {"poweroff", ui->poweroff},
        {"poweroff_time", ui->poweroff_time},
        {"prefeed", ui->prefeed},
        {"prefeed_time", ui->prefeed_time},
        {"filetype", ui->filetype},
        {"paper_type", ui->color_correction},
        {"color_register", ui->color_register},
        {"auto_rotate", ui->auto_rotate},
        {"rotate_mode", ui->rotate_mode},
        {"remove_blankpage", ui->remove_blankpage},
        {"blankpage_threshold", ui->blankpage_threshold},
        {"bwboder_width", ui->bwboder_width},
        {"image_date", ui->image_date},
        {"dateformat", ui->dateformat},
        {"image_time", ui->image_time},
        {"image_number", ui->image_number},
        {"image_number_2", ui->image_number_2},
        {"image_num_length", ui->image_num_length},
        {"image_cover", ui->image_cover},
        {"imagequality", ui->image_quality_set},
    };
    for (const auto& [name, widget] : controls)
        if (key == QLatin1String(name)) return widget;
    return nullptr;
}

}  // namespace

SetParam::SetParam(QWidget* parent) : QDialog(parent), ui(new Ui_SetParam) {
    // Gamma is counted in hundredths, so 100 stands for 1.0, as on the gamma slider.
    m_gammaTable = OptionPush::gammaTable(100);
    // setupUi() also connects the on_<control>_<signal> handlers by name. Renaming a control or a
    // handler breaks that link without a compile error.
    ui->setupUi(this);

    // Hidden controls keep working: getImageConfig() still reads autormgray, and page_to_scan is
    // still part of the record.
    for (QWidget* w : {static_cast<QWidget*>(ui->pushButton_preview), static_cast<QWidget*>(ui->page_to_scan),
                       static_cast<QWidget*>(ui->page_setting), static_cast<QWidget*>(ui->autormgray)})
        w->hide();
    ui->color_correction->setCurrentIndex(1);
    // Enter confirms the dialog, whichever button was last pressed.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    ui->sure->setDefault(true);
    // Wide enough that every tab title shows without scrolling.
    ui->tabWidget->setMinimumWidth(ui->tabWidget->tabBar()->sizeHint().width() + 8);
    // The size is computed after the tab width is set and then frozen, so a later change to the
    // minimum width would have no effect on it.
    adjustSize();
    setFixedSize(size());
    ui->tabWidget->setCurrentIndex(0);
    ui->gamma_label->hide();
    ui->gamma_slider->hide();
    ui->gamma_slider_value->hide();
    ui->autormgray->setChecked(true);
    ui->filetype->addItems({QStringLiteral("pdf"), QStringLiteral("ofd")});
    // The ids are the values stored under "white_black_border" and sent with set_bwboder: 0 for
    // white, 1 for black.
    ui->add_bw_border->setId(ui->white_border, 0);
    ui->add_bw_border->setId(ui->black_border, 1);
    // Read once here; showInfo() reuses the text whenever the scanner's part changes.
    m_sysInfo = SystemInfo::text();

    // idClicked fires for clicks, not for setChecked(), which is why applyRecord() emits
    // set_bwboder itself.
    connect(ui->add_bw_border, &QButtonGroup::idClicked, this, &SetParam::getborderset);
    // Slider and box set each other. The loop ends because setting a value that is already there
    // emits nothing.
    connect(ui->resolution, &QSlider::valueChanged, ui->resolution_box, &QSpinBox::setValue);
    connect(ui->resolution_box, qOverload<int>(&QSpinBox::valueChanged), ui->resolution, &QSlider::setValue);
    connect(ui->resolution, &QSlider::valueChanged, this, &SetParam::setsolution);
    connect(ui->br_x, &QSlider::valueChanged, ui->br_x_box, &QSpinBox::setValue);
    connect(ui->br_x_box, qOverload<int>(&QSpinBox::valueChanged), ui->br_x, &QSlider::setValue);
    connect(ui->br_x, &QSlider::valueChanged, this, &SetParam::setwidth);
    connect(ui->br_y, &QSlider::valueChanged, ui->br_y_box, &QSpinBox::setValue);
    connect(ui->br_y_box, qOverload<int>(&QSpinBox::valueChanged), ui->br_y, &QSlider::setValue);
    connect(ui->br_y, &QSlider::valueChanged, this, &SetParam::setheight);
    // Passes the text rather than the index, since set_pagesize() recognizes sizes by name. While
    // the list is being cleared the text is empty and the call returns at once.
    connect(ui->pagesize, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { set_pagesize(ui->pagesize->itemText(index)); });

    m_fileDialog = new QFileDialog(this);
    connect(m_fileDialog, &QFileDialog::fileSelected, this, &SetParam::solt_pwd_text);
    setScanFolder(qEnvironmentVariable("HOME") + QStringLiteral("/scan-image/"));
    ui->pwd_edit->setText(scanFolder());
    ui->pwd_edit->setToolTip(scanFolder());
    m_addTemplate = new AddTemplate(this);
}

SetParam::~SetParam() {
    // This frees the struct of pointers; the controls themselves are children of the dialog and go
    // with it.
    delete ui;
}

// ---- Handing the settings to the scan start -------------------------------------------------

void SetParam::getImageConfig(bool& autormgray, int& fileType, int& colorCorrection, bool& blackBorder,
                              int& borderWidth, int& quality, bool& imprevention, int& resolution) const {
    // These values come straight from the controls, saved or not. File type and colour correction
    // are list positions, not texts.
    autormgray = ui->autormgray->isChecked();
    fileType = ui->filetype->currentIndex();
    colorCorrection = ui->color_correction->currentIndex();
    blackBorder = ui->black_border->isChecked();
    borderWidth = ui->bwboder_width->value();
    quality = ui->image_quality_set->value();
    imprevention = ui->imprevention->isChecked();
    resolution = ui->resolution->value();
}

void SetParam::getNameFormat(QString& prefix, QString& dateFormat, bool& dateOn, bool& timeOn, int& digits,
                             bool& overwrite) const {
    prefix = ui->name_before->text();
    dateFormat = ui->dateformat->currentText();
    dateOn = ui->image_date->isChecked();
    timeOn = ui->image_time->isChecked();
    // 0 digits tells the caller that numbering is off.
    digits = ui->image_number->isChecked() ? ui->image_num_length->currentText().toInt() : 0;
    overwrite = ui->image_cover->isChecked();
}

// ---- The controls as a template record ------------------------------------------------------

ScanRecord SetParam::currentRecord() const {
    // Combo boxes are recorded by position, so a stored number has meaning only together with the
    // list the scanner supplied. Fractions go through setDecimal(), the other controls are whole
    // numbers or switches.
    ScanRecord r;
    for (const QString& key : ScanRecord::keys()) {
        QWidget* w = controlOf(ui, key);
        if (auto* box = qobject_cast<QComboBox*>(w))
            r.setNumber(key, box->currentIndex());
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            r.setNumber(key, slider->value());
        else if (auto* spin = qobject_cast<QSpinBox*>(w))
            r.setNumber(key, spin->value());
        else if (auto* fraction = qobject_cast<QDoubleSpinBox*>(w))
            r.setDecimal(key, fraction->value());
        else if (auto* check = qobject_cast<QAbstractButton*>(w))
            r.setFlag(key, check->isChecked());
    }
    // The keys without a control in the table match no cast in the loop and are filled in here.
    r.setFlag(QStringLiteral("white_black_border"), ui->black_border->isChecked());
    r.set(QStringLiteral("name_before"), ui->name_before->text());
    r.set(QStringLiteral("imagepath"), ui->pwd_edit->text());
    return r;
}

// Setting a control runs its change handler just as user input would, so dependent controls are
// adjusted along the way and the key order matters. An empty text leaves the control as it is,
// which is how a group with missing keys loads.
void SetParam::applyRecord(const ScanRecord& r) {
    for (const QString& key : loadOrder()) {
        if (r.text(key).isEmpty()) continue;
        const int n = r.number(key);
        if (key == QLatin1String("white_black_border")) {
            (n != 0 ? ui->black_border : ui->white_border)->setChecked(true);
            // Sent even when the radio button was already checked, so the receiver learns the
            // value after each load that carries this key.
            emit set_bwboder(n);
        } else if (key == QLatin1String("name_before")) {
            ui->name_before->setText(r.text(key));
        } else if (key == QLatin1String("imagepath")) {
            // Records from SettingsFile::loadConfig() arrive expanded; those built from the
            // controls are expanded here.
            const QString path = ScanRecord::expandImagePath(r.text(key));
            ui->pwd_edit->setText(path);
            ui->pwd_edit->setToolTip(path);
            setScanFolder(path + QLatin1Char('/'));
        } else {
            // Sliders and spin boxes clamp to their present range, and a combo box given a
            // position beyond its list ends with nothing selected. Ranges and lists must therefore
            // be in place before a record is applied.
            QWidget* w = controlOf(ui, key);
            if (auto* box = qobject_cast<QComboBox*>(w))
                box->setCurrentIndex(n);
            else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
                slider->setValue(n);
            else if (auto* spin = qobject_cast<QSpinBox*>(w))
                spin->setValue(n);
            else if (auto* fraction = qobject_cast<QDoubleSpinBox*>(w))
                fraction->setValue(r.decimal(key));
            else if (auto* check = qobject_cast<QAbstractButton*>(w))
                check->setChecked(n == 1);
        }
    }
}

// ---- Settings file ---------------------------------------------------------------------------

void SetParam::writeConfig(const QString& group, const QString& key, const QString& value) {
    // m_file is null when the model can't name a file. The dialog then works without storing
    // anything.
    if (m_file) m_file->writeConfig(group, key, value);
}

QString SetParam::readConfig(const QString& group, const QString& key) {
    return m_file ? m_file->readConfig(group, key) : QString();
}

// The group name is set even when nothing is written, because the button that restores the
// defaults needs it. The snapshot is what the controls show, so the scanner's values have to be
// applied before this call. The scanner is sent the values here just when the defaults were
// written.
void SetParam::wirteDefaultConfig(const QString& model) {
    m_defaultGroup = model + QStringLiteral("default");
    if (m_file && m_file->writeDefaultConfig(currentRecord())) setAllParam();
}

void SetParam::wirteUserTemplateConfig(const QString& group) {
    if (m_file) m_file->writeTemplate(group, currentRecord());
}

// Whether the naming keys come from "ImageNameFormat" is decided by the box's current index, so
// the index has to be moved to the template before this is called. An empty group is skipped
// because it would mean the top level of the file.
void SetParam::loadConfig(const QString& group) {
    if (!m_file || group.isEmpty()) return;
    applyRecord(m_file->loadConfig(group, ui->usertemplate->currentIndex() == 0));
}

// ---- Scanner ---------------------------------------------------------------------------------

SANE_Status SetParam::dsk_SetParam(char* name, const char* value) {
    return OptionPush::setOption(device, name, value);
}

void SetParam::setAllParam() {
    SANE_Handle h = device;
    if (!h) return;
    // A source without a label is never chosen by the user, so it is not sent.
    OptionPush::DeviceLists lists = m_lists;
    // Worked on a copy, and entries are cleared rather than removed: "source" is stored as a
    // position, so the entries behind must keep theirs.
    for (QString& s : lists.sources)
        if (labelOf(s, kSourceLabels).isEmpty()) s.clear();
    OptionPush::pushAll(h, currentRecord(), lists, 100);
}

// The order of the steps matters: lists, then ranges, then the record, then the defaults, then the
// templates. Both outcomes return 0; when the scanner could not be read, the controls and lists
// stay as they were and no template is restored.
long SetParam::GetDeviceParamValue(const QString& model) {
    DeviceState st;
    // The record is taken before the boxes are refilled, since clearing a box loses its position.
    const ScanRecord r = DeviceRead::apply(device, currentRecord(), st);
    if (!st.read) return 0;
    // Kept for setAllParam() and replaced together with the boxes, so that positions in both
    // agree.
    m_lists = st.lists;
    fillLabelled(ui->mode, st.lists.modes, kModeLabels);
    fillLabelled(ui->source, st.lists.sources, kSourceLabels);
    fillLabelled(ui->auto_rotate, st.rotations, kRotateLabels);
    fillLabelled(ui->rotate_mode, st.orientations, kOrientationLabels);
    fillLabelled(ui->background_processing, st.backgrounds, kBackgroundLabels);
    fillLabelled(ui->background_processing_setting, st.backgroundSettings, kBackgroundSettingLabels);
    ui->pagesize->clear();
    ui->pagesize->addItems(st.pageSizes);

    // Gives controls the scanner's limits for an option; an option the scanner doesn't report
    // leaves them unchanged. "from" replaces the lower limit of whole-number controls, with NAN
    // meaning the scanner's own. Limits are cut to integers, and a step such as 0.5 would become
    // 0, so at least 1 is used.
    auto ranged = [&](const char* option, std::initializer_list<QWidget*> controls, double from = NAN) {
        const auto it = st.ranges.constFind(QLatin1String(option));
        if (it == st.ranges.constEnd()) return;
        const int min = std::isnan(from) ? static_cast<int>(it->min) : static_cast<int>(from);
        for (QWidget* w : controls) {
            if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
                slider->setRange(min, static_cast<int>(it->max));
                slider->setSingleStep(std::max(1, static_cast<int>(it->quant)));
            } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
                spin->setRange(min, static_cast<int>(it->max));
            } else if (auto* fraction = qobject_cast<QDoubleSpinBox*>(w)) {
                fraction->setRange(it->min, it->max);
                fraction->setSingleStep(0.1);
            }
        }
    };
    // A slider and its box get the same range, otherwise one would clamp what the other passes on.
    ranged("resolution", {ui->resolution, ui->resolution_box});
    ranged("background-processing-sensitivity", {ui->background_processing_sensitivity});
    ranged("br-x", {ui->br_x, ui->br_x_box});
    ranged("br-y", {ui->br_y, ui->br_y_box});
    ranged("blank-page-threshold", {ui->blankpage_threshold, ui->spinBox});
    ranged("brightness", {ui->brightness_slider, ui->brightness_slider_value});
    ranged("contrast", {ui->contrast_slider, ui->contrast_slider_value});
    ranged("prefeed-time", {ui->prefeed_time});
    ranged("powersaving-time", {ui->powersaving_time});
    // The lower end is 1 here, whatever minimum the scanner reports.
    ranged("poweroff-time", {ui->poweroff_time}, 1);
    // These sliders move by 1 instead of the scanner's step. The resolution slider is not among
    // them and keeps the step set above.
    for (QAbstractSlider* s :
         {static_cast<QAbstractSlider*>(ui->background_processing_sensitivity),
          static_cast<QAbstractSlider*>(ui->br_x), static_cast<QAbstractSlider*>(ui->br_y),
          static_cast<QAbstractSlider*>(ui->blankpage_threshold),
          static_cast<QAbstractSlider*>(ui->brightness_slider),
          static_cast<QAbstractSlider*>(ui->contrast_slider),
          static_cast<QAbstractSlider*>(ui->powersaving_time),
          static_cast<QAbstractSlider*>(ui->poweroff_time)})
        s->setSingleStep(1);
    // Set before the record is applied, because the handler of br_y computes the limit of the
    // length detection value from it.
    m_maxLength = st.maxLength;

    applyRecord(r);
    if (embeddedMode()) ui->filetype->setEnabled(false);
    m_serialInfo = st.serialInfo;
    m_counterInfo += st.counterInfo;
    showInfo();
    // Has to come before restoreTemplates(), which on a first open reads the groups written here.
    wirteDefaultConfig(model);
    restoreTemplates();
    return 0;
}

void SetParam::restoreTemplates() {
    {
        // A second scanner starts from template 0 alone; nothing is loaded for the one left.
        const QSignalBlocker quiet(ui->usertemplate);
        // The signals are blocked just for this inner block; the selection made further down is
        // meant to run the handler.
        ui->usertemplate->setCurrentIndex(0);
        while (ui->usertemplate->count() > 1) ui->usertemplate->removeItem(ui->usertemplate->count() - 1);
    }
    // Entry 0 is already in the box, so the file's list is added from entry 1 on.
    if (m_file &&
        !m_file->readConfig(QStringLiteral("UserTemplates"), QStringLiteral("usertemplate_index")).isEmpty())
        ui->usertemplate->addItems(m_file->templates().mid(1));
    const int index = m_file ? m_file->templateIndex() : 0;
    // For index 0 the box doesn't change and its handler stays silent, so the explicit load and
    // send at the end are what bring template 0 in.
    if (index != 0) {
        ui->usertemplate->setCurrentIndex(index);
        m_curTemplate = ui->usertemplate->currentText();
    } else {
        // Template 0 is stored under the model's name, not under the text the box shows.
        m_curTemplate = m_model;
    }
    loadConfig(m_curTemplate);
    setAllParam();
}

void SetParam::showInfo() {
    ui->scanner_info->clear();
    ui->scanner_info->setPlainText(m_sysInfo + m_serialInfo + m_counterInfo);
}

// Needs the scanner to be open already: only its name arrives here, while the options are read
// through "device".
void SetParam::opendevice(const char* name, QString model) {
    m_deviceName = QString::fromUtf8(name ? name : "");
    m_model = model;
    m_curTemplate = model;
    setWindowTitle(model);
    const QString path = SettingsFile::pathFor(model);
    // Replacing the object closes the previous model's file; QSettings writes pending changes when
    // it is destroyed.
    m_file.reset(path.isEmpty() ? nullptr : new SettingsFile(path, model));
    GetDeviceParamValue(model);
}

void SetParam::reopendevice(const char*, QString) {
    // The lists and ranges from the first opening still apply, so the current controls are sent
    // without reading the scanner again.
    if (device) setAllParam();
}

void SetParam::setScannerInfo() {
    bool ioError = false;
    const QString counters = DeviceRead::counterInfo(device, &ioError);
    // On an I/O error the counters read earlier stay on the information tab.
    if (ioError) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("无可用的扫描仪"));
        return;
    }
    m_counterInfo = counters;
    showInfo();
}

// ---- Controls that follow each other --------------------------------------------------------

void SetParam::getborderset(int id) {
    emit set_bwboder(id);
}

void SetParam::setsolution(int value) {
    resolution_cur = value;
    m_resolution = QByteArray::number(value);
}

void SetParam::setwidth(int) {}
void SetParam::setheight(int) {}

// Decides by label, because the position of a mode depends on the scanner's list. A mode without a
// known label, or the empty text during a refill, leaves m_mode and the enabled groups unchanged.
void SetParam::on_mode_currentIndexChanged(int index) {
    const QString label = ui->mode->itemText(index);
    const bool colour = label == QStringLiteral("彩色"), gray = label == QStringLiteral("灰度");
    // Black-and-white settings, colour settings, multistream open for the mode.
    const auto open = [this](bool bw, bool colours, bool streams) {
        ui->groupBox_binarization->setEnabled(bw);
        ui->groupBox_despeckle->setEnabled(bw);
        ui->widget_color_correction->setEnabled(colours);
        // Unchecked before it is disabled, so that a mode without streams can't keep a checked box
        // the user is unable to clear.
        if (!streams) ui->multistream->setChecked(false);
        ui->multistream->setEnabled(streams);
    };
    if (colour || gray) {
        m_mode = colour ? "Color" : "Gray";
        open(false, true, true);
        // Switching between colour and grey leaves the box checked and emits no toggle, so the
        // stream combination has to be updated here.
        if (ui->multistream->isChecked()) m_multistream = colour ? "Color + Gray + BW" : "Gray + BW";
    } else if (label == QStringLiteral("黑白")) {
        m_mode = "Lineart";
        open(true, false, false);
    } else if (label == QStringLiteral("自动识别")) {
        // The scanner decides per page: the settings of every kind stay open, the streams are its own.
        m_mode = "Auto Detection";
        open(true, true, false);
    }
    if (!ui->multistream->isChecked()) m_multistream = "No Multi-Stream";
}

void SetParam::on_multistream_toggled(bool on) {
    if (on) {
        const int index = ui->mode->currentIndex();
        // Position 0 does not combine with streams: unchecking runs this handler again with "on"
        // false, which sets "No Multi-Stream".
        if (index == 0) ui->multistream->setChecked(false);
        if (index == 1) m_multistream = "Gray + BW";
        if (index == 2) m_multistream = "Color + Gray + BW";
    }
    // Tests the box and not "on", since the box may have been unchecked a few lines above.
    if (!ui->multistream->isChecked()) m_multistream = "No Multi-Stream";
}

// A label that valueOf() doesn't know, including the empty one during a refill, keeps the previous
// source.
void SetParam::on_source_currentIndexChanged(int index) {
    const QByteArray v = valueOf(ui->source->itemText(index), kSourceLabels);
    if (!v.isEmpty()) m_source = v;
}

void SetParam::on_resolution_gengel_toggled(bool on) {
    ui->resolution->setEnabled(!on);
    ui->resolution_box->setEnabled(!on);
    ui->resolution_gengel_slide->setEnabled(on);
    // Dropping the old connection first stops the preset list from driving the slider once presets
    // are off, and keeps a second one from piling up when they are switched on again.
    disconnect(m_presetResolution);
    if (on) {
        m_presetResolution =
            connect(ui->resolution_gengel_slide, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    [this](int index) { set_resolution(ui->resolution_gengel_slide->itemText(index)); });
        // Applies the preset already selected, which would otherwise wait for the next change.
        // Switching presets off leaves the slider at the last value.
        set_resolution(ui->resolution_gengel_slide->currentText());
    }
}

void SetParam::set_resolution(const QString& text) {
    // Text that is not a number reads as 0, which the slider raises to its minimum if that is
    // higher. The slider's signal then updates the box and m_resolution.
    ui->resolution->setValue(text.toInt());
}

void SetParam::on_cropdeskewonoff_currentIndexChanged(int index) {
    ui->image_set_widget->setEnabled(index == 0);
}

// Turns the name of a paper size into width and height on br_x and br_y. The entry "无" opens both
// for free input and leaves their values alone; the other names close them to editing. A name that
// matches no known size changes no value.
void SetParam::set_pagesize(const QString& text) {
    if (text.isEmpty()) return;
    const bool free = text == QStringLiteral("无");
    for (QWidget* w : {static_cast<QWidget*>(ui->br_x), static_cast<QWidget*>(ui->br_x_box),
                       static_cast<QWidget*>(ui->br_y), static_cast<QWidget*>(ui->br_y_box)})
        w->setEnabled(free);
    if (free) {
        ui->image_horizontal->setEnabled(false);
        return;
    }
    struct Size {
        const char* start;
        int w, h;
    };
    // Portrait sizes in millimetres, matched on the first two characters without regard to case,
    // so a longer name that begins with "A4" is found too.
    static const Size sizes[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"A6", 105, 148}, {"A3", 297, 420}};
    int w = 0, h = 0;
    QString kind;
    for (const Size& s : sizes)
        if (kind.isEmpty() && text.left(2).compare(QLatin1String(s.start), Qt::CaseInsensitive) == 0) {
            kind = QLatin1String(s.start);
            w = s.w;
            h = s.h;
        }
    if (kind.isEmpty() && text.contains(QStringLiteral("卡片"))) {
        kind = QStringLiteral("card");
        w = 55;
        h = 86;
    }
    if (kind.isEmpty()) return;
    // A3 is kept upright, and so is A4 when the width can't reach its long side: with a maximum of
    // 216 the needed 297 doesn't fit, with 297 or more landscape is offered.
    const bool fixedPortrait =
        kind == QLatin1String("A3") || (kind == QLatin1String("A4") && ui->br_x->maximum() <= 296);
    if (fixedPortrait) {
        ui->image_horizontal->setChecked(false);
        ui->image_horizontal->setEnabled(false);
    } else {
        ui->image_horizontal->setEnabled(true);
    }
    // Read after the box may have been unchecked above. For A5 the result is 148 by 210 upright
    // and 210 by 148 in landscape; the sliders clamp both to their ranges.
    const bool landscape = ui->image_horizontal->isChecked();
    ui->br_x->setValue(landscape ? h : w);
    ui->br_y->setValue(landscape ? w : h);
}

void SetParam::on_image_horizontal_clicked() {
    // Applying the same size again is enough to swap the sides. setChecked() emits no click, so
    // set_pagesize() doesn't call itself through this handler.
    set_pagesize(ui->pagesize->currentText());
}

void SetParam::on_br_y_valueChanged(int value) {
    // The extra length can use what the page leaves of the maximum: 400 with a page of 297 leaves
    // 103. When nothing is left, the previous limit stays.
    if (m_maxLength - value > 0) ui->autoLengthDetection_value->setMaximum(m_maxLength - value);
}

void SetParam::on_binarization_currentIndexChanged(int index) {
    // Position 0 takes values from 1 to 30 and starts at 20, position 1 takes 0 to 255 and starts
    // at 128. The range is set before the value, as 128 would otherwise be cut to 30. Position 2
    // has no value to set.
    if (index == 0 || index == 1) {
        ui->binarization_value_widget->setEnabled(true);
        const int max = index == 0 ? 30 : 255;
        ui->binarization_value->setRange(index == 0 ? 1 : 0, max);
        ui->spinBox_9->setRange(index == 0 ? 1 : 0, max);
        ui->binarization_value->setValue(index == 0 ? 20 : 128);
    } else if (index == 2) {
        ui->binarization_value_widget->setEnabled(false);
    }
}

void SetParam::on_auto_rotate_currentIndexChanged(int index) {
    // Compared by text because the scanner's list decides the position.
    ui->rotate_mode->setEnabled(ui->auto_rotate->itemText(index) == QStringLiteral("自动旋转"));
}

void SetParam::on_background_processing_currentIndexChanged(int index) {
    ui->background_widget->setEnabled(index != 0);
    const int now = ui->background_processing->currentIndex();
    // The settings list depends on the processing chosen: position 0 is "自动" for 1 and "白色" for 2.
    // Refilling it selects position 0, so a stored setting has to be applied after the processing
    // itself.
    if (now == 1 || now == 2) {
        ui->background_processing_setting->clear();
        ui->background_processing_setting->addItems(now == 1 ? QStringList{tr("自动"), tr("网纹")}
                                                             : QStringList{tr("白色"), tr("自动")});
    }
}

void SetParam::on_background_processing_sensitivity_valueChanged(int value) {
    ui->label_background->setText(QString::number(value));
}

void SetParam::on_despeckle_ratios_valueChanged(int value) {
    // Holds the ratio at or above what the dot count needs: with 50 dots a ratio of 2 goes back to
    // 4. The nested call finds the value right and stops.
    const int want = std::max(value, ratioFor(ui->despeckle_dotsnumber->value()));
    if (want != value) ui->despeckle_ratios->setValue(want);
}

void SetParam::on_despeckle_dotsnumber_valueChanged(int value) {
    // More dots raise the ratio; fewer dots leave it, since a larger ratio still covers them.
    const int need = ratioFor(value);
    if (ui->despeckle_ratios->value() < need) ui->despeckle_ratios->setValue(need);
}

// Unlike the other settings, which wait for setAllParam(), a new gamma table goes to the scanner
// as soon as the slider moves. Slider value 180 shows as 1.8.
void SetParam::on_gamma_slider_valueChanged(int value) {
    ui->gamma_slider_value->setValue(value / 100.0);
    m_gammaTable = OptionPush::gammaTable(value);
    OptionPush::setGammaTable(device, m_gammaTable);
}

void SetParam::on_gamma_slider_value_valueChanged(double value) {
    ui->gamma_slider->setValue(static_cast<int>(std::trunc(value * 100)));
}

void SetParam::on_prefeed_toggled(bool on) {
    ui->prefeed_time->setEnabled(on);
}

void SetParam::on_imprevention_toggled(bool on) {
    emit set_imprevention(on);
}

void SetParam::on_powersaving_time_valueChanged(int value) {
    ui->powersaving_value->setText(QString::number(value));
    // Power-off must not come before power saving, so raising this time pushes the other one up
    // with it.
    if (ui->poweroff_time->value() < value) ui->poweroff_time->setValue(value);
}

void SetParam::on_poweroff_time_valueChanged(int value) {
    ui->poweroff_value->setText(QString::number(value));
    // The same rule from the other side: with power saving at 30, choosing 20 here jumps back to
    // 30. The nested call then finds both equal and ends.
    if (value < ui->powersaving_time->value()) ui->poweroff_time->setValue(ui->powersaving_time->value());
}

void SetParam::on_show_scanprogress_toggled(bool on) {
    show_progressui = on;
}

void SetParam::on_page_to_scan_valueChanged(int value) {
    page_to_scan = value;
}

void SetParam::on_filetype_currentIndexChanged(int index) {
    // The index is -1 while the list is empty and needs no message. Choosing index 3 below runs
    // this handler again, and that call returns here.
    if (!embeddedMode() || index < 0 || index > 2) return;
    QMessageBox::critical(this, QStringLiteral("提示"), QStringLiteral("当前模式仅支持ofd格式"));
    ui->filetype->setCurrentIndex(3);
}

// The chosen folder comes back through fileSelected to solt_pwd_text(), so a cancelled dialog
// changes nothing.
void SetParam::on_m_selectpath_clicked() {
    m_fileDialog->setWindowTitle(tr("浏览文件夹"));
    m_fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_fileDialog->setFileMode(QFileDialog::Directory);
    m_fileDialog->setOption(QFileDialog::ShowDirsOnly, true);
    m_fileDialog->setViewMode(QFileDialog::Detail);
    m_fileDialog->exec();
}

void SetParam::solt_pwd_text(const QString& folder) {
    setScanFolder(folder + QLatin1Char('/'));
    ui->pwd_edit->setText(scanFolder());
    ui->pwd_edit->setToolTip(scanFolder());
}

void SetParam::on_tabWidget_currentChanged(int index) {
    // The constructor hides the button as well, because the dialog starts on tab 0.
    ui->pushButton_preview->setVisible(index == 4);
}

void SetParam::on_toolButton_clicked() {
    QMessageBox::information(
        this, QStringLiteral("提示"),
        tr("快速模式：快速的实现自动翻转\n全文本模式：以高识别率实现自动翻转，适用于页面全部为文字\n"
           "复杂模式：以高识别率实现自动翻转，适用于页面图文混杂"));
}

void SetParam::on_toolButton_2_clicked() {
    QMessageBox::information(
        this, QStringLiteral("提示"),
        tr("值越高越容易判为非白页\n例如：阈值100%适合文件中只有一点文字又想要保留此文件。"));
}

// ---- Confirming, closing, defaults ----------------------------------------------------------

void SetParam::on_sure_clicked() {
    if (embeddedMode()) emit setparam_triggle_scan();
    const QChar bad = forbiddenInPrefix(ui->name_before->text());
    if (!bad.isNull()) {
        // Tab 3 holds the prefix field; the dialog stays open and nothing is saved until the
        // prefix is acceptable.
        ui->tabWidget->setCurrentIndex(3);
        QMessageBox::information(this, QStringLiteral("提示"), tr("文件名字不能含有\"%1\"").arg(bad),
                                 QMessageBox::Ok);
        return;
    }
    accept();
    // An empty box reports -1, which is saved as template 0.
    const int position = std::max(ui->usertemplate->currentIndex(), 0);
    if (m_file) m_file->saveCurrent(position, currentRecord());
    setAllParam();
}

void SetParam::closeEvent(QCloseEvent* event) {
    // Unconfirmed edits are dropped by loading the stored template again. The cancel button comes
    // through here too, by way of close().
    loadConfig(m_curTemplate);
    event->accept();
}

void SetParam::reject() {
    // The Escape key ends in reject() rather than in closeEvent(), so the reload is needed in
    // both.
    loadConfig(m_curTemplate);
    QDialog::reject();
}

void SetParam::on_cancel_clicked() {
    close();
}

void SetParam::on_pushButton_2_clicked() {
    // Changes the controls alone; the template takes over the defaults when the dialog is
    // confirmed.
    loadConfig(m_defaultGroup);
}

// ---- Templates -------------------------------------------------------------------------------

QString SetParam::askTemplateName(const QString& current) {
    if (current.isEmpty())
        m_addTemplate->clearLineEdit();
    else
        m_addTemplate->setLineEdit(current);
    // The name is fetched after the dialog has closed. Callers take an empty one as a request to
    // change nothing.
    m_addTemplate->exec();
    return m_addTemplate->getTemplateName();
}

// Checks the box rather than the file, so it also works when there is no file. The number in the
// message counts from 1: a match at index 2 is reported as template 3.
bool SetParam::refuseTemplateName(const QString& name) {
    int clash = 0;
    for (int i = 0; i < ui->usertemplate->count() && clash == 0; ++i)
        if (ui->usertemplate->itemText(i) == name) clash = i + 1;
    // The file's own groups are refused like a clash with the first template.
    if (clash == 0 &&
        (name == QLatin1String("UserTemplates") || name == SettingsFile::defaultTemplateName() ||
         name == QLatin1String("ImageNameFormat") || name == m_model ||
         name == m_model + QStringLiteral("default")))
        clash = 1;
    if (clash == 0) return false;
    QMessageBox::information(nullptr, QStringLiteral("提示"), tr("和第%1个模板重名，请重新设置").arg(clash),
                             QMessageBox::Ok);
    return true;
}

void SetParam::on_template_add_clicked() {
    const QString name = askTemplateName(QString());
    if (name.isEmpty() || refuseTemplateName(name)) return;
    ui->usertemplate->addItem(name);
    // Must be stored before the selection below, whose handler loads the group from the file.
    if (m_file) m_file->addTemplate(name, currentRecord());
    if (ui->usertemplate->count() > 1) {
        ui->template_remove->setEnabled(true);
        ui->template_rename->setEnabled(true);
    }
    // The new template becomes the one in use (it holds what the controls show).
    ui->usertemplate->setCurrentIndex(ui->usertemplate->count() - 1);
}

void SetParam::on_template_remove_clicked() {
    const int p = ui->usertemplate->currentIndex();
    if (p < 1) return;
    // Template 0 is selected first, so its values are loaded and sent while the box is still
    // complete. Removing entry p afterwards doesn't touch the current one, and p keeps its meaning
    // for the file's list.
    ui->usertemplate->setCurrentIndex(0);
    ui->usertemplate->removeItem(p);
    if (m_file) m_file->removeTemplate(p);
}

void SetParam::on_template_rename_clicked() {
    const int p = ui->usertemplate->currentIndex();
    if (p < 1) return;
    const QString name = askTemplateName(ui->usertemplate->currentText());
    // The template's present name counts as taken, so confirming it unchanged shows the clash
    // message.
    if (name.isEmpty() || refuseTemplateName(name)) return;
    ui->usertemplate->setItemText(p, name);
    // The controls are stored under the new name, including edits not yet confirmed.
    if (m_file) m_file->renameTemplate(p, name, currentRecord());
    // Changing an item's text doesn't run the selection handler, so the name is updated here;
    // otherwise a cancel would load the group just removed.
    m_curTemplate = name;
}

void SetParam::on_template_reset_clicked() {
    const int n = ui->usertemplate->count();
    if (n == 1) return;
    // Selecting template 0 first runs the handler once, instead of for one entry after another as
    // they disappear.
    ui->usertemplate->setCurrentIndex(0);
    // Going from the end keeps the remaining positions valid.
    for (int i = n - 1; i >= 1; --i) ui->usertemplate->removeItem(i);
    if (m_file) m_file->resetTemplates();
}

// Switching loads the stored template, remembers the position for the next start and sends the
// values. Edits not confirmed in the template left behind are lost. An index of -1 means the box
// is empty.
void SetParam::on_usertemplate_currentIndexChanged(int index) {
    if (index < 0) return;
    const QString text = ui->usertemplate->itemText(index);
    m_curTemplate = index != 0 ? text : m_model;
    loadConfig(m_curTemplate);
    if (m_file) m_file->setTemplateIndex(index);
    setAllParam();
}

// ---- Information tab and preview ------------------------------------------------------------

void SetParam::on_pushButton_clicked() {
    const QString log = AppPaths::userLogFile();
    if (!QFile::exists(log)) {
        QMessageBox::critical(nullptr, QStringLiteral("提示"), QStringLiteral("没有可导出的日志"));
        return;
    }
    const QString suggested = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QFileDialog chooser(nullptr, QString(), QString(), QStringLiteral("txt"));
    chooser.setObjectName(QStringLiteral("logExportDialog"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setWindowTitle(QCoreApplication::translate("QDialog", "日志导出"));
    chooser.selectFile(suggested);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    // Checked again because the log may have disappeared while the file dialog was open.
    if (!QFile::exists(log)) return;
    const QString target = chooser.selectedFiles().constFirst() + QStringLiteral(".txt");
    // The count is in bytes of the log and goes to dropExportedUserLog() below, so lines logged
    // while the question is on screen are kept. An empty log gives 0, which is a success; failure
    // is negative.
    const qint64 copied = SystemInfo::exportUserLog(target);
    if (copied < 0) {
        QMessageBox::warning(nullptr, QStringLiteral("错误"),
                             QStringLiteral("文件保存失败，请检查文件夹的读写权限"), QMessageBox::Ok);
        return;
    }
    if (QMessageBox::question(nullptr, QCoreApplication::translate("QDialog", "删除提示"),
                              QCoreApplication::translate("QDialog", "导出成功，是否删除原日志"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
        SystemInfo::dropExportedUserLog(copied);
}

void SetParam::on_pushButton_preview_clicked() {
    SANE_Handle h = device;
    if (!h) return;
    // Uses the mode and stream texts kept by the handlers, so a preview follows the current choice
    // before it is confirmed.
    PreviewScan::Result r = PreviewScan::run(h, m_mode, m_multistream, ui->mode->currentIndex() == 2);
    // Message and image are looked at separately, so both can be shown. Without an image the
    // previous preview stays.
    if (!r.message.isEmpty()) QMessageBox::critical(this, QStringLiteral("提示"), r.message);
    if (!r.image.isNull()) ui->widget_preview_box->setImage(r.image);
}
