// The scan settings dialog offscreen: its form, the rules between its controls, and the dialog on a
// scripted scanner (reading its options, the per-model file, templates, pushing, preview, log export).
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>

#include "AddTemplate.h"
#include "AppTestSupport.h"
#include "DialogSane.h"
#include "Globals.h"
#include "PreviewWidgets.h"
#include "ScanTestSupport.h"
#include "SettingsFile.h"
#include "SystemInfo.h"
#include "setparam.h"
#include "ui_setparam.h"

namespace {

// Marks a table cell that the check skips. It lies outside every range in the form table, whose
// lowest real bound is -100, and it can't be -1, because -1 is a real position: that of an empty
// combo box.
constexpr int kAny = -9999;

// Equal texts, or numbers within one step of SANE's fixed point.
bool sameValue(const std::string& got, const std::string& want) {
    bool a = false, b = false;
    const double g = QString::fromStdString(got).toDouble(&a), w = QString::fromStdString(want).toDouble(&b);
    return got == want || (a && b && std::abs(g - w) <= 1.0 / 65536);
}

// Collects the item texts in box order, so one comparison checks both content and order. An empty
// box gives an empty list, which is what a `{}` cell in the form table stands for.
QStringList itemsOf(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A dialog whose slots named after the form's objects count their calls.
class ProbeDialog : public QDialog {
    Q_OBJECT
  public:
    // One counter shared by all the slots: the test compares the total with the number of changes
    // it makes itself.
    int calls = 0;
  public slots:
    // Qt binds slots of the pattern on_<object name>_<signal> by name at run time. Renaming a form
    // object or one of these slots still compiles, and the lost connection shows up as a missing
    // call.
    void on_mode_currentIndexChanged(int) { ++calls; }
    void on_image_num_length_currentIndexChanged(int) { ++calls; }
    void on_tabWidget_currentChanged(int) { ++calls; }
    void on_pagesize_currentIndexChanged(int) { ++calls; }
    void on_binarization_currentIndexChanged(int) { ++calls; }
    void on_usertemplate_currentIndexChanged(int) { ++calls; }
    void on_filetype_currentIndexChanged(int) { ++calls; }
    void on_name_before_textChanged(const QString&) { ++calls; }
};

TEST(SetParamForm, EveryObjectWithItsKindItemsRangeAndDefault) {
    // A plain QDialog shows the form as it comes out of setupUi(), before SetParam's constructor
    // changes it. That is why the current tab is 2 and "filetype" has two entries here, while
    // ConstructionState finds tab 0 and four entries.
    QDialog dialog;
    Ui_SetParam ui;
    ui.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("SetParam"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("首选项"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);

    const QStringList tabs = {"tab", "tab_8", "tab_2", "tab_7", "tab_6", "tab_3", "tab_4"};
    const QStringList titles = {"基础设置", "纸张设置", "图像增强", "存储设置", "预览", "系统", "信息"};
    // Stops the test on a wrong count, because the loop below indexes both lists and the tab
    // widget up to 6.
    ASSERT_EQ(ui.tabWidget->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ui.tabWidget->widget(i)->objectName(), tabs.at(i));
        EXPECT_EQ(ui.tabWidget->tabText(i), titles.at(i));
    }
    EXPECT_EQ(ui.tabWidget->currentIndex(), 2);
    EXPECT_TRUE(ui.tabWidget->documentMode());

    struct Case {
        const char* name;
        const char* kind;
        QStringList items;  // combo boxes: every item; other kinds: their text
        // Held as doubles so that one table serves integer and decimal spin boxes alike. For a
        // combo box `value` is the current position, so a row ending in -1 says that the box
        // starts empty.
        double min = kAny, max = kAny, value = kAny;
        int checked = -1;  // -1: not a switch
        // Checked for every row. isEnabled() also turns false when a parent widget is disabled, so
        // a false here can come from the widget itself or from a container around it.
        bool enabled = true;
    } cases[] = {
        {"mode", "QComboBox", {}, kAny, kAny, -1},
        {"source", "QComboBox", {}, kAny, kAny, -1},
        {"page_to_scan", "QSpinBox", {}, 0, 10000, 0},
        {"multistream", "QCheckBox", {"多流输出"}, kAny, kAny, kAny, 0},
        {"invert", "QCheckBox", {"黑白反向"}, kAny, kAny, kAny, 0},
        {"ultrasonic", "QCheckBox", {"重张检测"}, kAny, kAny, kAny, 0},
        {"imprevention", "QCheckBox", {"防渗透"}, kAny, kAny, kAny, 0},
        {"resolution", "QSlider", {}, 0, 99},
        {"resolution_box", "QSpinBox", {}, 0, 99},
        {"resolution_gengel", "QCheckBox", {"常用设置    "}, kAny, kAny, kAny, 0},
        {"resolution_gengel_slide", "QComboBox", {"75", "150", "200", "300", "600"}, kAny, kAny, 0},
        {"autormgray", "QCheckBox", {"自动去底灰"}, kAny, kAny, kAny, 1, false},
        {"binarization", "QComboBox", {"动态阈值", "固定处理", "扩散"}, kAny, kAny, 0},
        {"binarization_value", "QScrollBar", {}, 1, 30, 1},
        {"spinBox_9", "QSpinBox", {}, 1, 30, 1},
        {"color_correction", "QComboBox", {"无", "文本", "图片"}, kAny, kAny, 0},
        {"color_register", "QCheckBox", {"公文模式"}, kAny, kAny, kAny, 0},
        {"cropdeskewonoff", "QComboBox", {"固定大小", "原稿尺寸"}, kAny, kAny, 0},
        {"br_x", "QSlider", {}, 0, 99},
        {"br_y_box", "QSpinBox", {}, 0, 99},
        {"pagesize",
         "QComboBox",
         {"无", "A3 - 29.7 x 42.0 厘米", "A4 - 21.0 x 29.7 厘米", "A5 - 14.8 x 21.0 厘米",
          "A6 - 10.5 x 14.8 厘米", "card - 5.5 x 8.6 厘米"},
         kAny,
         kAny,
         0},
        {"image_horizontal", "QCheckBox", {"横式"}, kAny, kAny, kAny, 0},
        {"autoLengthDetection", "QCheckBox", {"多余长度侦测"}, kAny, kAny, kAny, 0},
        {"autoLengthDetection_value", "QDoubleSpinBox", {}, 0, 100, 0, -1, false},
        {"auto_rotate", "QComboBox", {}, kAny, kAny, -1},
        {"rotate_mode", "QComboBox", {}, kAny, kAny, -1},
        {"toolButton", "QToolButton", {""}},
        {"white_border", "QRadioButton", {"白色"}, kAny, kAny, kAny, 1},
        {"black_border", "QRadioButton", {"黑色"}, kAny, kAny, kAny, 0},
        {"bwboder_width", "QSpinBox", {}, 0, 30, 0},
        {"prefeed", "QCheckBox", {"预先进纸"}, kAny, kAny, kAny, 0},
        {"prefeed_time", "QDoubleSpinBox", {}, 0, 100, 0, -1, false},
        {"brightness_slider", "QSlider", {}, -100, 100, 0},
        {"brightness_slider_value", "QSpinBox", {}, -100, 100, 0},
        {"contrast_slider", "QSlider", {}, -100, 100, 0},
        {"contrast_slider_value", "QSpinBox", {}, -100, 100, 0},
        {"gamma_slider", "QSlider", {}, 30, 300, 100},
        {"gamma_slider_value", "QDoubleSpinBox", {}, 0.3, 3.0, 1.0},
        {"remove_blankpage", "QCheckBox", {"去除白页"}, kAny, kAny, kAny, 0},
        {"blankpage_threshold", "QSlider", {}, 0, 100, 50, -1, false},
        {"spinBox", "QSpinBox", {}, 0, 100, 50},
        {"background_processing", "QComboBox", {"无", "平滑", "移除"}, kAny, kAny, 0},
        {"background_processing_sensitivity", "QScrollBar", {}, 0, 99, 0},
        {"label_background", "QLabel", {"0"}},
        {"background_processing_setting", "QComboBox", {}, kAny, kAny, -1},
        {"despeckle", "QCheckBox", {"去噪点"}, kAny, kAny, kAny, 0},
        {"despeckle_widget", "QWidget", {}, kAny, kAny, kAny, -1, false},
        {"despeckle_dotsnumber", "QSpinBox", {}, 0, 255, 0, -1, false},
        {"despeckle_ratios", "QSpinBox", {}, 1, 30, 1, -1, false},
        {"name_before", "QLineEdit", {"IMAGE"}},
        {"image_date", "QCheckBox", {"日期"}, kAny, kAny, kAny, 1},
        {"dateformat", "QComboBox", {"yyyyMMdd", "yyyy-MM-dd", "MMddyyyy", "MM-dd-yyyy"}, kAny, kAny, 0},
        {"image_time", "QCheckBox", {"时间"}, kAny, kAny, kAny, 0},
        {"image_number", "QCheckBox", {"流水号"}, kAny, kAny, kAny, 1},
        {"image_number_2", "QCheckBox", {"随机数"}, kAny, kAny, kAny, 0},
        {"image_num_length", "QComboBox", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, kAny, kAny, 3},
        {"image_cover", "QCheckBox", {"允许同名覆盖"}, kAny, kAny, kAny, 0},
        {"pwd_edit", "QLineEdit", {""}},
        {"m_selectpath", "QPushButton", {"..."}},
        {"filetype", "QComboBox", {"jpg", "tiff"}, kAny, kAny, 0},
        {"image_quality_set", "QSlider", {}, 0, 4, 3},
        {"widget", "MyWidget", {}},
        {"widget_2", "PreView", {}},
        {"widget_preview_box", "PreviewBox", {}},
        {"usertemplate", "QComboBox", {"默认设置"}, kAny, kAny, 0},
        {"template_add", "QPushButton", {"添加"}},
        {"template_remove", "QPushButton", {"删除"}},
        {"template_rename", "QPushButton", {"修改名称"}},
        {"template_reset", "QPushButton", {"重设"}},
        {"powersaving", "QCheckBox", {"启用节电模式"}, kAny, kAny, kAny, 1},
        {"powersaving_time", "QScrollBar", {}, 0, 99, 15},
        {"powersaving_value", "QLabel", {"15"}},
        {"poweroff", "QCheckBox", {"关机时间"}, kAny, kAny, kAny, 1},
        {"poweroff_time", "QScrollBar", {}, 0, 480, 240},
        {"poweroff_value", "QLabel", {"240"}},
        {"show_scanprogress", "QCheckBox", {"显示扫描进度"}, kAny, kAny, kAny, 1},
        {"scanner_info", "QTextEdit", {}},
        {"pushButton", "QPushButton", {"日志"}},
        {"sure", "QPushButton", {"确定"}},
        {"cancel", "QPushButton", {"取消"}},
        {"pushButton_2", "QPushButton", {"恢复默认"}},
        {"pushButton_preview", "QPushButton", {"预览"}},
        {"label_mode_child", "QLabel", {"扫描模式："}},
        {"width", "QLabel", {"纸张宽    ："}},
        {"page_setting", "QLabel", {"页数设置 ："}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up by object name and not through the `ui` members, because the on_... slots
        // depend on those names. The search covers all nested children.
        QWidget* w = dialog.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_TRUE(w);
        // className() gives the exact class, so a subclass in place of the expected one fails too.
        // The three preview widgets have to carry their own meta-object for this to hold.
        EXPECT_STREQ(w->metaObject()->className(), c.kind);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(itemsOf(box), c.items);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Covers check boxes, radio buttons, push buttons and tool buttons through their
            // common base. value(0) yields an empty string when the row lists no text, so such a
            // row demands an empty caption.
            EXPECT_EQ(button->text(), c.items.value(0));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), c.items.value(0));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(edit->text(), c.items.value(0));
        }
        if (c.min != kAny) {
            // Read through the property system, which lets sliders, scroll bars and both kinds of
            // spin box share the check without a cast for each class.
            EXPECT_DOUBLE_EQ(w->property("minimum").toDouble(), c.min);
        }
        if (c.max != kAny) {
            EXPECT_DOUBLE_EQ(w->property("maximum").toDouble(), c.max);
        }
        if (c.value != kAny) {
            // A combo box has no "value" property; its position is "currentIndex".
            EXPECT_DOUBLE_EQ(w->property(qobject_cast<QComboBox*>(w) ? "currentIndex" : "value").toDouble(),
                             c.value);
        }
        if (c.checked >= 0) {
            EXPECT_EQ(w->property("checked").toBool(), c.checked == 1);
        }
        if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
            // The QAbstractSlider cast catches the scroll bars as well as the sliders, for example
            // "powersaving_time".
            EXPECT_EQ(s->orientation(), Qt::Horizontal);
        }
    }
    // Read-only stops typing but not setValue() from code, so these boxes can still mirror a
    // slider: ControlsTiedByTheForm moves "blankpage_threshold" to 80 and reads 80 from "spinBox".
    EXPECT_TRUE(ui.spinBox->isReadOnly());
    EXPECT_TRUE(ui.spinBox_9->isReadOnly());
    EXPECT_TRUE(ui.pwd_edit->isReadOnly());
    EXPECT_TRUE(ui.scanner_info->isReadOnly());
    EXPECT_EQ(ui.name_before->maxLength(), 30);
    EXPECT_EQ(ui.autoLengthDetection_value->decimals(), 1);
    EXPECT_EQ(ui.prefeed_time->decimals(), 1);
    // The preview widgets nest at their fixed places.
    EXPECT_EQ(ui.widget->parentWidget(), ui.tab_6);
    // Each geometry is relative to the parent widget. The offsets add up: the preview box starts
    // at x 20 + 10 + 36 = 66 and y 10 + 10 + 32 = 52 on its tab page.
    EXPECT_EQ(ui.widget->geometry(), QRect(20, 10, 441, 591));
    EXPECT_EQ(ui.widget_2->parentWidget(), ui.widget);
    EXPECT_EQ(ui.widget_2->geometry(), QRect(10, 10, 421, 571));
    EXPECT_EQ(ui.widget_preview_box->parentWidget(), ui.widget_2);
    EXPECT_EQ(ui.widget_preview_box->geometry(), QRect(36, 32, 371, 531));
    // buttons() keeps the order in which the buttons joined the group. ConstructionState relies on
    // the same order for the ids, white 0 and black 1.
    EXPECT_EQ(ui.add_bw_border->buttons(), (QList<QAbstractButton*>{ui.white_border, ui.black_border}));
    EXPECT_EQ(ui.buttonGroup->buttons(), (QList<QAbstractButton*>{ui.image_number, ui.image_number_2}));
    // With the dialog as parent, the group is destroyed along with it.
    EXPECT_EQ(ui.add_bw_border->parent(), &dialog);
}

TEST(SetParamForm, NoDialogSlotRunsWhileTheFormFillsItself) {
    ProbeDialog dialog;
    Ui_SetParam ui;
    ui.setupUi(&dialog);
    // Filling the combo boxes and setting the defaults changes many values, yet no slot may run
    // then: in a real dialog it would act on a form that is only half built.
    EXPECT_EQ(dialog.calls, 0);
    // Bound by name: a change afterwards reaches each of them.
    ui.mode->addItem(QStringLiteral("彩色"));
    // Each new value differs from the form's default, here position 3 to 5, since an unchanged
    // value emits no signal. The item added to "mode" above counts as well: the first item in an
    // empty box moves the position from -1 to 0.
    ui.image_num_length->setCurrentIndex(5);
    ui.tabWidget->setCurrentIndex(0);
    ui.pagesize->setCurrentIndex(2);
    ui.binarization->setCurrentIndex(1);
    // The box already holds one item, so this addition leaves position 0 alone and adds no call.
    // The selection after it makes the one call for this box.
    ui.usertemplate->addItem(QStringLiteral("x"));
    ui.usertemplate->setCurrentIndex(1);
    ui.filetype->setCurrentIndex(1);
    ui.name_before->setText(QStringLiteral("X"));
    // Eight slots and eight changes: a binding that is missing, or a change that is reported
    // twice, shifts the total.
    EXPECT_EQ(dialog.calls, 8);
}

TEST(SetParamForm, ControlsTiedByTheForm) {
    QDialog dialog;
    Ui_SetParam ui;
    ui.setupUi(&dialog);
    struct Tie {
        // The switch whose checked state must equal the enabled state of `governed`.
        QAbstractButton* governing;
        QWidget* governed;
    } ties[] = {{ui.remove_blankpage, ui.blankpage_threshold},
                {ui.despeckle, ui.despeckle_widget},
                {ui.despeckle, ui.despeckle_ratios},
                {ui.autoLengthDetection, ui.autoLengthDetection_value},
                {ui.image_date, ui.dateformat},
                {ui.powersaving, ui.powersaving_time},
                {ui.poweroff, ui.poweroff_time}};
    for (const Tie& t : ties) {
        SCOPED_TRACE(t.governed->objectName().toStdString());
        EXPECT_EQ(t.governed->isEnabled(), t.governing->isChecked());
        // Each switch is flipped and then put back, so the check works from either starting state:
        // "despeckle" starts off, "powersaving" starts on. Restoring it also hands the rest of the
        // test the form's defaults.
        const bool was = t.governing->isChecked();
        t.governing->setChecked(!was);
        EXPECT_EQ(t.governed->isEnabled(), !was);
        t.governing->setChecked(was);
        EXPECT_EQ(t.governed->isEnabled(), was);
    }
    // Exclusive pairs: the checked one stays checked when clicked again.
    ui.image_number_2->click();
    // One click has two effects: the group unchecks "image_number", and through that the digit
    // count, which matters to serial numbers alone, is disabled.
    EXPECT_FALSE(ui.image_number->isChecked());
    EXPECT_FALSE(ui.image_num_length->isEnabled());
    ui.image_number_2->click();
    EXPECT_TRUE(ui.image_number_2->isChecked());
    ui.black_border->click();
    EXPECT_FALSE(ui.white_border->isChecked());

    // The brightness pair is driven from the box and the contrast pair from the slider, so both
    // directions of such a tie get exercised.
    ui.brightness_slider_value->setValue(37);
    EXPECT_EQ(ui.brightness_slider->value(), 37);
    ui.contrast_slider->setValue(-12);
    EXPECT_EQ(ui.contrast_slider_value->value(), -12);
    // "remove_blankpage" is off at this point and the slider disabled. A disabled widget still
    // takes setValue() and still passes the change on.
    ui.blankpage_threshold->setValue(80);
    EXPECT_EQ(ui.spinBox->value(), 80);
    ui.binarization_value->setValue(7);
    EXPECT_EQ(ui.spinBox_9->value(), 7);
    // Input is held to the ranges.
    ui.page_to_scan->setValue(20000);
    // setValue() moves an outside number to the nearest end and does not refuse it: 20000 becomes
    // 10000, 31 becomes 30, 300 becomes 255, 0 becomes 1 and 3.5 becomes 3.0.
    ui.bwboder_width->setValue(31);
    ui.despeckle_dotsnumber->setValue(300);
    ui.despeckle_ratios->setValue(0);
    ui.gamma_slider_value->setValue(3.5);
    EXPECT_EQ(ui.page_to_scan->value(), 10000);
    EXPECT_EQ(ui.bwboder_width->value(), 30);
    EXPECT_EQ(ui.despeckle_dotsnumber->value(), 255);
    EXPECT_EQ(ui.despeckle_ratios->value(), 1);
    EXPECT_DOUBLE_EQ(ui.gamma_slider_value->value(), 3.0);
    // Emptied first, because the default "IMAGE" would already use up five of the thirty
    // characters. Of the 31 typed letters the last one is dropped.
    ui.name_before->clear();
    QTest::keyClicks(ui.name_before, QString(31, QLatin1Char('a')));
    EXPECT_EQ(ui.name_before->text().size(), 30);
}

class SetParamDialog : public ::testing::Test {
  protected:
    // `device`, `test` and `ofdpath` are shared by the whole process, so they are reset before the
    // dialog is built. The constructor then sees no scanner and no embedded mode, whatever an
    // earlier test left there.
    void SetUp() override {
        device = nullptr;
        test.clear();
        ofdpath.clear();
        dialog = std::make_unique<SetParam>();
        // Points at the form of this one dialog, so it has to be fetched again whenever `dialog`
        // is replaced.
        ui = dialog->form();
    }
    // A test may leave embedded mode switched on, also when an ASSERT ends it early. Clearing the
    // two strings here keeps that from the tests that follow.
    void TearDown() override {
        test.clear();
        ofdpath.clear();
    }
    // Declared before the dialog on purpose: members are destroyed in reverse order, so the dialog
    // goes while its home and configuration folders still exist.
    AppEnvironment env;
    std::unique_ptr<SetParam> dialog;
    Ui_SetParam* ui = nullptr;
};

TEST_F(SetParamDialog, ConstructionState) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("首选项"));
    EXPECT_EQ(ui->tabWidget->currentIndex(), 0);
    // The dialog isn't shown in this test, so isVisible() would be false for every widget.
    // isHidden() tells whether a widget was hidden explicitly.
    for (QWidget* w : {static_cast<QWidget*>(ui->pushButton_preview), static_cast<QWidget*>(ui->page_to_scan),
                       static_cast<QWidget*>(ui->page_setting), static_cast<QWidget*>(ui->autormgray),
                       static_cast<QWidget*>(ui->gamma_label), static_cast<QWidget*>(ui->gamma_slider),
                       static_cast<QWidget*>(ui->gamma_slider_value)})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_EQ(ui->color_correction->currentIndex(), 1);
    // The form brings the first two formats and the constructor adds the others. The positions
    // matter elsewhere: 2 is pdf, and 3 is ofd, the one that embedded mode insists on.
    EXPECT_EQ(itemsOf(ui->filetype), (QStringList{"jpg", "tiff", "pdf", "ofd"}));
    EXPECT_EQ(ui->add_bw_border->id(ui->white_border), 0);
    EXPECT_EQ(ui->add_bw_border->id(ui->black_border), 1);
    EXPECT_TRUE(ui->autormgray->isChecked());
    const QString folder = env.home.path() + "/scan-image/";
    EXPECT_EQ(scanFolder(), folder);
    EXPECT_EQ(ui->pwd_edit->text(), folder);
    EXPECT_EQ(ui->pwd_edit->toolTip(), folder);
    // Equal minimum and maximum sizes mean the user can't resize the window.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(ui->scanner_info->toPlainText().isEmpty());
    EXPECT_TRUE(dialog->systemInfo().startsWith(SystemInfo::osInfo()));

    // Page 4 is the preview page. The button belongs to that page alone, so leaving for page 5
    // hides it again.
    ui->tabWidget->setCurrentIndex(4);
    EXPECT_FALSE(ui->pushButton_preview->isHidden());
    ui->tabWidget->setCurrentIndex(5);
    EXPECT_TRUE(ui->pushButton_preview->isHidden());

    // The scan start reads what the controls hold.
    ui->name_before->setText(QStringLiteral("CARD"));
    // Each control is moved off its default first, so the values read back can't be mere defaults:
    // format 1 instead of 0, time on instead of off.
    ui->dateformat->setCurrentIndex(1);
    ui->image_time->setChecked(true);
    ui->image_num_length->setCurrentIndex(5);
    QString prefix, format;
    // Every output starts with a value other than the expected one, `overwrite` at true and the
    // others at false or 0, so an output that isn't written fails its check.
    bool date = false, time = false, overwrite = true;
    int digits = 0;
    dialog->getNameFormat(prefix, format, date, time, digits, overwrite);
    EXPECT_EQ(prefix, QStringLiteral("CARD"));
    EXPECT_EQ(format, QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(date && time);
    EXPECT_FALSE(overwrite);
    // Position 5 of the digit list is the entry "6". The result is the number of digits and not
    // the position.
    EXPECT_EQ(digits, 6);
    // Choosing the random number unchecks the serial number, and a digit count of 0 is how the
    // caller learns that no serial number is wanted.
    ui->image_number_2->click();
    dialog->getNameFormat(prefix, format, date, time, digits, overwrite);
    EXPECT_EQ(digits, 0);
    ui->filetype->setCurrentIndex(2);
    ui->black_border->click();
    ui->bwboder_width->setValue(4);
    ui->imprevention->setChecked(true);
    bool grayOff = false, black = false, imprevention = false;
    int type = 0, correction = 0, width = 0, quality = 0, resolution = 0;
    dialog->getImageConfig(grayOff, type, correction, black, width, quality, imprevention, resolution);
    // `grayOff` comes out true although "autormgray" is hidden and disabled, because its checked
    // state is what is read.
    EXPECT_TRUE(grayOff && black && imprevention);
    // Type and correction are combo positions: 2 is pdf, and 1 is the correction that the
    // constructor selected. The quality below is likewise the raw slider position, still at the
    // form's 3.
    EXPECT_EQ(type, 2);
    EXPECT_EQ(correction, 1);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(quality, 3);
}

TEST_F(SetParamDialog, PageSizesSetWidthAndLength) {
    // The form's own ranges end at 99 and there is no scanner here to set others, so without wider
    // ranges a length of 297 would be cut to 99.
    ui->br_y->setRange(0, 500);
    ui->br_y_box->setRange(0, 500);
    ui->br_x_box->setRange(0, 500);
    struct Case {
        // The widest paper the scanner takes. Landscape is on offer when the long side fits: A4
        // needs 297, so it is refused at 216 and accepted at 300, while A3 with 420 is refused
        // even at 300. When it is refused, the check mark is removed as well.
        int maxWidth;
        const char* item;
        bool landscapeBefore;
        int w, h;
        // `sizeEnabled` is true just for "无", which leaves 123 x 234 as it was and hands width and
        // length back to the user. A named size fixes them and locks the controls.
        bool landscapeAfter, landscapeEnabled, sizeEnabled;
    } cases[] = {
        {216, "A4 - 21.0 x 29.7 厘米", true, 210, 297, false, false, false},
        {300, "A4 - 21.0 x 29.7 厘米", true, 297, 210, true, true, false},
        {300, "A4 - 21.0 x 29.7 厘米", false, 210, 297, false, true, false},
        {216, "A5 - 14.8 x 21.0 厘米", true, 210, 148, true, true, false},
        {216, "A6 - 10.5 x 14.8 厘米", false, 105, 148, false, true, false},
        {300, "A3 - 29.7 x 42.0 厘米", true, 297, 420, false, false, false},
        {216, "卡片 - 5.5 x 8.6 厘米", false, 55, 86, false, true, false},
        {216, "卡片 - 5.5 x 8.6 厘米", true, 86, 55, true, true, false},
        {216, "无", false, 123, 234, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + (c.landscapeBefore ? " landscape" : ""));
        // Set before the size is chosen, because the landscape rule compares the long side with
        // this maximum.
        ui->br_x->setRange(0, c.maxWidth);
        // The box is rebuilt for each case, with "x" as its first item. The item under test is
        // then a real change of position; choosing the current item again would emit nothing and
        // the rule would not run.
        ui->pagesize->clear();
        ui->pagesize->addItems({"x", "无", "A3 - 29.7 x 42.0 厘米", "A4 - 21.0 x 29.7 厘米",
                                "A5 - 14.8 x 21.0 厘米", "A6 - 10.5 x 14.8 厘米", "卡片 - 5.5 x 8.6 厘米"});
        // Set after the box is filled, since filling it moves the position to "x" and already
        // counts as a change of page size.
        ui->br_x->setValue(123);
        ui->br_y->setValue(234);
        // An earlier case can leave the switch disabled, as A3 does. Enabling it again makes sure
        // that a disabled state seen afterwards comes from this case.
        ui->image_horizontal->setEnabled(true);
        ui->image_horizontal->setChecked(c.landscapeBefore);
        ui->pagesize->setCurrentText(QString::fromUtf8(c.item));
        EXPECT_EQ(ui->br_x->value(), c.w);
        EXPECT_EQ(ui->br_y->value(), c.h);
        // The spin boxes must show the same numbers as the sliders after the rule has moved them.
        EXPECT_EQ(ui->br_x_box->value(), c.w);
        EXPECT_EQ(ui->br_y_box->value(), c.h);
        EXPECT_EQ(ui->image_horizontal->isChecked(), c.landscapeAfter);
        EXPECT_EQ(ui->image_horizontal->isEnabled(), c.landscapeEnabled);
        EXPECT_EQ(ui->br_x->isEnabled(), c.sizeEnabled);
        EXPECT_EQ(ui->br_y_box->isEnabled(), c.sizeEnabled);
    }
    // Clicking "横式" swaps the card's sides.
    ui->pagesize->setCurrentText(QStringLiteral("卡片 - 5.5 x 8.6 厘米"));
    // The card has to be chosen before the click: "无" left the switch disabled, and click() on a
    // disabled button does nothing. The card fits both ways, so the click turns 55 x 86 into 86 x
    // 55.
    ui->image_horizontal->setChecked(false);
    ui->image_horizontal->click();
    EXPECT_EQ(ui->br_x->value(), 86);
    EXPECT_EQ(ui->br_y->value(), 55);
    ui->br_y_box->setValue(77);
    EXPECT_EQ(ui->br_y->value(), 77);
    // Position 1 follows the size of the original, so a paper size entered by hand has no meaning
    // and its whole group is disabled.
    ui->cropdeskewonoff->setCurrentIndex(1);
    EXPECT_FALSE(ui->image_set_widget->isEnabled());
    ui->cropdeskewonoff->setCurrentIndex(0);
    EXPECT_TRUE(ui->image_set_widget->isEnabled());
}

TEST_F(SetParamDialog, RulesBetweenControls) {
    struct Despeckle {
        // The rows fit one rule: the ratio r is raised until (2r + 1)² exceeds the dot count, and
        // a larger ratio is left alone. For 49 dots r = 3 gives 49, which is not enough, so it
        // becomes 4 with 81; for 24 dots a ratio of 5 stays 5.
        int dots, ratioBefore, ratioSet, ratioAfter;  // ratioSet 0: only the dot count changes
    } despeckles[] = {{49, 3, 0, 4},  {100, 1, 2, 5}, {8, 1, 0, 1}, {9, 1, 0, 2},
                      {225, 1, 0, 8}, {24, 5, 0, 5},  {0, 4, 1, 1}, {81, 1, 0, 5}};
    for (const Despeckle& c : despeckles) {
        SCOPED_TRACE(c.dots);
        // Dots go back to 0 first, as the count from the previous row would raise the new starting
        // ratio: after 225 dots a ratio of 5 would jump to 8.
        ui->despeckle_dotsnumber->setValue(0);
        ui->despeckle_ratios->setValue(c.ratioBefore);
        ui->despeckle_dotsnumber->setValue(c.dots);
        // Covers lowering the ratio afterwards. With 100 dots a 2 springs back to 5, while with 0
        // dots a 1 is accepted.
        if (c.ratioSet) ui->despeckle_ratios->setValue(c.ratioSet);
        EXPECT_EQ(ui->despeckle_ratios->value(), c.ratioAfter);
    }

    // The form's own sleep range ends at 99, which would cut the value 100 used below.
    ui->powersaving_time->setRange(1, 240);
    ui->poweroff_time->setRange(1, 480);
    struct Power {
        // Power off may not come before sleep. Raising sleep to 60 drags a power off time of 30 up
        // to 60, but lowering power off to 10 with sleep at 15 stops at 15: sleep pushes the other
        // value and power off does not.
        int saving, off, setSaving, setOff, savingAfter, offAfter;  // set 0: left
    } powers[] = {{15, 30, 60, 0, 60, 60},
                  {15, 240, 0, 10, 15, 15},
                  {15, 240, 100, 0, 100, 240},
                  {30, 30, 0, 45, 30, 45}};
    for (const Power& c : powers) {
        // Sleep is set before power off. The other way round, a row would be caught by the rule
        // itself: after 100/240, a power off time of 30 would be held at 100.
        ui->powersaving_time->setValue(c.saving);
        ui->poweroff_time->setValue(c.off);
        if (c.setSaving) ui->powersaving_time->setValue(c.setSaving);
        if (c.setOff) ui->poweroff_time->setValue(c.setOff);
        EXPECT_EQ(ui->powersaving_time->value(), c.savingAfter);
        EXPECT_EQ(ui->poweroff_time->value(), c.offAfter);
        EXPECT_EQ(ui->powersaving_value->text(), QString::number(c.savingAfter));
        EXPECT_EQ(ui->poweroff_value->text(), QString::number(c.offAfter));
    }

    struct Gamma {
        // The slider holds hundredths, and the product is cut and not rounded: 2.3 * 100 is just
        // below 230 in a double, so the slider lands on 229. Rounding would break this row.
        double box;
        int slider;
    } gammas[] = {{1.5, 150}, {2.3, 229}, {0.3, 30}, {3.0, 300}, {1.0, 100}};
    for (const Gamma& c : gammas) {
        ui->gamma_slider_value->setValue(c.box);
        EXPECT_EQ(ui->gamma_slider->value(), c.slider) << c.box;
    }

    ui->mode->addItems({"黑白", "灰度", "彩色"});
    struct Mode {
        // The label shown to the user; `mode` and `multistream` are the English values that the
        // dialog hands to the scanner for it. The multi-stream text names the chosen mode plus
        // every simpler one.
        const char* label;
        bool check;
        const char* mode;
        const char* multistream;
        bool multistreamEnabled, bwGroups;
    } modes[] = {{"灰度", true, "Gray", "Gray + BW", true, false},
                 {"彩色", true, "Color", "Color + Gray + BW", true, false},
                 {"彩色", false, "Color", "No Multi-Stream", true, false},
                 {"黑白", true, "Lineart", "No Multi-Stream", false, true}};
    for (const Mode& c : modes) {
        SCOPED_TRACE(c.label);
        // The mode goes first because it decides what the check mark may do: in black and white
        // the box is disabled and the check mark does not hold, so the last row yields "No
        // Multi-Stream" despite `check`.
        ui->mode->setCurrentText(QString::fromUtf8(c.label));
        ui->multistream->setChecked(c.check);
        EXPECT_EQ(dialog->modeValue(), QByteArray(c.mode));
        EXPECT_EQ(dialog->multistreamValue(), QByteArray(c.multistream));
        EXPECT_EQ(ui->multistream->isEnabled(), c.multistreamEnabled);
        EXPECT_EQ(ui->groupBox_binarization->isEnabled(), c.bwGroups);
        EXPECT_EQ(ui->groupBox_despeckle->isEnabled(), c.bwGroups);
        // Colour correction is the counterpart of the two black and white groups: exactly one side
        // is enabled in every row.
        EXPECT_EQ(ui->widget_color_correction->isEnabled(), !c.bwGroups);
    }
    // Enabled by force so that the rule itself is tested and not just the disabled state of the
    // box.
    ui->multistream->setEnabled(true);
    ui->multistream->setChecked(true);  // in black and white it springs back
    EXPECT_FALSE(ui->multistream->isChecked());

    struct Binarization {
        // The methods run in the order 1, 0, 2 because the box starts at 0, and selecting 0 first
        // would be no change. Each change of method replaces the range and then the value: 128 in
        // 0 to 255, otherwise 20 in 1 to 30.
        int index, min, max, value;
        bool enabled;
    } methods[] = {{1, 0, 255, 128, true}, {0, 1, 30, 20, true}, {2, 1, 30, 20, false}};
    for (const Binarization& c : methods) {
        ui->binarization->setCurrentIndex(c.index);
        EXPECT_EQ(ui->binarization_value->minimum(), c.min);
        EXPECT_EQ(ui->binarization_value->maximum(), c.max);
        EXPECT_EQ(ui->spinBox_9->maximum(), c.max);
        EXPECT_EQ(ui->binarization_value->value(), c.value);
        EXPECT_EQ(ui->binarization_value_widget->isEnabled(), c.enabled);
    }

    // The choices depend on the method, so the second list is refilled: position 1 offers a
    // different pair from position 2. Position 0 keeps the list of the method before it and
    // disables the group.
    ui->background_processing->setCurrentIndex(1);
    EXPECT_EQ(itemsOf(ui->background_processing_setting), (QStringList{"自动", "网纹"}));
    EXPECT_TRUE(ui->background_widget->isEnabled());
    ui->background_processing->setCurrentIndex(2);
    EXPECT_EQ(itemsOf(ui->background_processing_setting), (QStringList{"白色", "自动"}));
    ui->background_processing->setCurrentIndex(0);
    EXPECT_EQ(itemsOf(ui->background_processing_setting), (QStringList{"白色", "自动"}));
    EXPECT_FALSE(ui->background_widget->isEnabled());
    ui->background_processing_sensitivity->setValue(3);
    EXPECT_EQ(ui->label_background->text(), QStringLiteral("3"));

    // The form leaves this box empty; its entries normally come from the scanner. The detection
    // mode is of use just with automatic rotation, so it follows that choice.
    ui->auto_rotate->addItems({"无", "自动旋转"});
    ui->auto_rotate->setCurrentIndex(1);
    EXPECT_TRUE(ui->rotate_mode->isEnabled());
    ui->auto_rotate->setCurrentIndex(0);
    EXPECT_FALSE(ui->rotate_mode->isEnabled());

    ui->prefeed->setChecked(true);
    EXPECT_TRUE(ui->prefeed_time->isEnabled());
    // Widened because the form's 0 to 99 would cut both 300 and 450.
    ui->resolution->setRange(75, 600);
    ui->resolution_box->setRange(75, 600);
    // While this switch is on, the preset steers the resolution and the slider is locked. Position
    // 3 is "300".
    ui->resolution_gengel->setChecked(true);
    ui->resolution_gengel_slide->setCurrentIndex(3);
    EXPECT_EQ(ui->resolution->value(), 300);
    // The chosen resolution is also published in a process-wide atomic, so other code can read it
    // without the dialog.
    EXPECT_EQ(resolution_cur.load(), 300);
    EXPECT_FALSE(ui->resolution->isEnabled());
    ui->resolution_gengel->setChecked(false);
    // With the switch off a preset has no effect: "150" is chosen, and the slider stays at 300.
    ui->resolution_gengel_slide->setCurrentIndex(1);
    EXPECT_EQ(ui->resolution->value(), 300);
    ui->resolution_box->setValue(450);
    EXPECT_EQ(ui->resolution->value(), 450);
    ui->show_scanprogress->setChecked(false);
    EXPECT_FALSE(show_progressui.load());
    // Switched on again, which checks the other direction and leaves the shared flag on for later
    // tests.
    ui->show_scanprogress->setChecked(true);
    EXPECT_TRUE(show_progressui.load());
}

TEST_F(SetParamDialog, PrefixCheckOnConfirm) {
    struct Case {
        // "a/b~" shows that a slash isn't what gets refused: the message names the tilde.
        // Parentheses pass.
        const char* prefix;
        const char* refusal;  // nullptr: accepted
    } cases[] = {{"IMG#1", "文件名字不能含有\"#\""},
                 {"a/b~", "文件名字不能含有\"~\""},
                 {"x.y", "文件名字不能含有\".\""},
                 {"scan(1)", nullptr},
                 {"CARD", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Shown again for every case because an accepted prefix closes the dialog.
        dialog->show();
        // Starts away from the storage page so that the jump to page 3, where the name is edited,
        // is seen to come from the refusal.
        ui->tabWidget->setCurrentIndex(0);
        ui->name_before->setText(QString::fromUtf8(c.prefix));
        // Has to exist before the click: a message box is modal and keeps click() from returning
        // until something answers it.
        MessageBoxCatcher boxes;
        ui->sure->click();
        if (c.refusal) {
            EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(c.refusal)});
            EXPECT_EQ(boxes.titles, QStringList{"提示"});
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(ui->tabWidget->currentIndex(), 3);
        } else {
            EXPECT_TRUE(boxes.texts.isEmpty());
            EXPECT_FALSE(dialog->isVisible());
        }
    }
}

TEST_F(SetParamDialog, EmbeddedModeKeepsOfdAndScansOnConfirm) {
    // Set after the dialog was built, so the rules must look at these two strings when a control
    // changes and not just at construction.
    test = QStringLiteral("embedded");
    ofdpath = env.home.path() + "/out.ofd";
    int scans = 0;
    QObject::connect(dialog.get(), &SetParam::setparam_triggle_scan, [&scans] { ++scans; });
    for (int index : {0, 1, 2}) {
        // Back to ofd before the catcher exists, so each round starts from the permitted format.
        ui->filetype->setCurrentIndex(3);
        MessageBoxCatcher boxes;
        ui->filetype->setCurrentIndex(index);
        // Exactly one message: the jump back to position 3 is itself a change of the box and must
        // not raise another.
        EXPECT_EQ(boxes.texts, QStringList{"当前模式仅支持ofd格式"});
        EXPECT_EQ(ui->filetype->currentIndex(), 3);
    }
    dialog->show();
    ui->name_before->setText(QStringLiteral("IMG#1"));
    {
        // Swallows the message about the "#", which would otherwise block the click.
        MessageBoxCatcher boxes;
        ui->sure->click();
    }
    EXPECT_EQ(scans, 1);  // even though the prefix is refused
    test.clear();
    ofdpath.clear();
    // With both strings empty again, confirming stores the settings but must not ask for a scan.
    scans = 0;
    ui->name_before->setText(QStringLiteral("OK"));
    ui->sure->click();
    EXPECT_EQ(scans, 0);
}

// The dialog on the scripted scanner, with its settings file in the test's configuration folder.
class SetParamOnScanner : public ::testing::Test {
  protected:
    // The model name also names the settings file and two groups in it: "ModelDA" for template 0
    // and "ModelDAdefault" for the factory defaults.
    static constexpr const char* kModel = "ModelDA";
    // The scripted SANE functions go in before the dialog is built, so nothing reaches a real
    // scanner. The two counter options are shared by the process and are zeroed, since a number
    // found on another device would not fit this one.
    void SetUp() override {
        setSaneApiForTest(&fake);
        device = &fake;
        roller_count_option = padscan_count_option = 0;
        dialog = std::make_unique<SetParam>();
        ui = dialog->form();
    }
    // The dialog goes first, while the scripted scanner still answers; after that the handle and
    // the scripted functions are withdrawn.
    void TearDown() override {
        dialog.reset();
        device = nullptr;
        setSaneApiForTest(nullptr);
    }
    void open() { dialog->opendevice("dialog:0", QString::fromLatin1(kModel)); }
    // A new dialog opens the scanner again, as after a restart.
    void restart() {
        // If a dialog is still there, the new one is built before the assignment destroys the old
        // one. `ui` must be fetched again, as the old form is gone with its dialog.
        dialog = std::make_unique<SetParam>();
        ui = dialog->form();
        open();
    }
    QString file() const { return env.configDir() + "/" + kModel + ".ini"; }
    // Reads the file through a QSettings object of its own, so call sync() first to get the
    // dialog's pending writes out. A missing key reads as an empty string.
    QString stored(const QString& group, const QString& key) const {
        QSettings s(file(), QSettings::IniFormat);
        return s.value(group + "/" + key).toString();
    }
    // Lists the keys directly under the group. An empty result is how the tests recognise a
    // removed group.
    QStringList keysOf(const QString& group) const {
        QSettings s(file(), QSettings::IniFormat);
        s.beginGroup(group);
        return s.childKeys();
    }
    void sync() {
        // The dialog has no settings file when the model name can't name one, so the pointer needs
        // this check.
        if (dialog->settingsFile()) dialog->settingsFile()->settings().sync();
    }

    AppEnvironment env;
    // Declared before the dialog, so it would also outlive it without the explicit reset in
    // TearDown().
    DialogSane fake;
    std::unique_ptr<SetParam> dialog;
    Ui_SetParam* ui = nullptr;
};

TEST_F(SetParamOnScanner, OpenFillsTheTabsAndWritesTheFirstOpenFile) {
    open();
    EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(kModel));
    EXPECT_EQ(dialog->getDevName(), QStringLiteral("dialog:0"));
    // The entries are translations of what the scanner reports; the push further down sends the
    // original English words, such as "Color".
    EXPECT_EQ(itemsOf(ui->mode), (QStringList{"黑白", "灰度", "彩色"}));
    EXPECT_EQ(ui->mode->currentText(), QStringLiteral("彩色"));
    EXPECT_EQ(itemsOf(ui->source), (QStringList{"ADF正面", "ADF反面", "ADF双面"}));
    EXPECT_EQ(ui->source->currentText(), QStringLiteral("ADF正面"));
    EXPECT_EQ(itemsOf(ui->auto_rotate), (QStringList{"无", "90度", "180度", "270度", "自动旋转"}));
    EXPECT_EQ(itemsOf(ui->rotate_mode), (QStringList{"快速", "全文本", "复杂模式"}));
    EXPECT_EQ(itemsOf(ui->background_processing), (QStringList{"无", "平滑", "移除"}));
    // One fewer than in the form: A4 stands at position 1, where the form has A3, whose 420 mm do
    // not fit a maximum length of 355.
    EXPECT_EQ(itemsOf(ui->pagesize).size(), 5);
    EXPECT_EQ(ui->pagesize->currentText(), QStringLiteral("A4 - 21.0 x 29.7 厘米"));
    // These limits come from the scanner and replace the form's 0 to 99. They have to be in place
    // before 210 and 297 are set, or both would be cut.
    EXPECT_EQ(ui->br_x->maximum(), 216);
    EXPECT_EQ(ui->br_y->maximum(), 355);
    EXPECT_EQ(ui->br_x->value(), 210);
    EXPECT_EQ(ui->br_y->value(), 297);
    EXPECT_EQ(ui->resolution->minimum(), 75);
    EXPECT_EQ(ui->resolution->maximum(), 600);
    EXPECT_EQ(ui->resolution->value(), 200);
    // 200 is one of the preset values, so the preset switch comes on and the list shows the
    // matching entry.
    EXPECT_TRUE(ui->resolution_gengel->isChecked());
    EXPECT_EQ(ui->resolution_gengel_slide->currentText(), QStringLiteral("200"));
    EXPECT_EQ(ui->cropdeskewonoff->currentIndex(), 1);
    EXPECT_EQ(ui->binarization->currentIndex(), 1);
    EXPECT_EQ(ui->background_processing_sensitivity->maximum(), 4);
    EXPECT_EQ(ui->poweroff_time->minimum(), 1);
    EXPECT_EQ(ui->powersaving_time->value(), 20);
    EXPECT_TRUE(ui->powersaving->isChecked());
    EXPECT_FALSE(ui->poweroff->isChecked());
    EXPECT_TRUE(ui->prefeed->isChecked());
    EXPECT_DOUBLE_EQ(ui->prefeed_time->value(), 1.5);
    EXPECT_DOUBLE_EQ(ui->prefeed_time->minimum(), 0.5);
    EXPECT_EQ(dialog->sourceValue(), QByteArray("ADF Front"));
    const QString info = ui->scanner_info->toPlainText();
    EXPECT_TRUE(info.startsWith(dialog->systemInfo().trimmed().left(20)));
    EXPECT_TRUE(info.contains(QStringLiteral("序列号：SN-4711\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("自动分纸滚轮/垫片次数：12\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("自动进纸滚轮次数：345\n")));
    // The settings were pushed: the device now holds the dialog's choices.
    EXPECT_EQ(fake.current("mode"), "Color");
    EXPECT_EQ(fake.current("resolution"), "200");
    EXPECT_EQ(fake.current("autocropdeskew"), "1");

    sync();
    // The counts fix the layout of the file: a setting that is added to or dropped from the stored
    // ones changes them, and they have to be updated along with it.
    EXPECT_EQ(keysOf(QStringLiteral("ModelDAdefault")).size(), 55);
    EXPECT_EQ(keysOf(QStringLiteral("ImageNameFormat")).size(), 10);
    EXPECT_EQ(keysOf(QStringLiteral("ModelDA")).size(), 44);
    EXPECT_EQ(keysOf(QStringLiteral("UserTemplates")).size(), 2);
    // On the first open both groups are written from the same state, so the defaults and template
    // 0 agree.
    for (const char* group : {"ModelDA", "ModelDAdefault"}) {
        EXPECT_EQ(stored(group, "pagesize"), QStringLiteral("1"));
        EXPECT_EQ(stored(group, "br_x"), QStringLiteral("210"));
        EXPECT_EQ(stored(group, "br_y"), QStringLiteral("297"));
        EXPECT_EQ(stored(group, "source"), QStringLiteral("0"));
        EXPECT_EQ(stored(group, "powersaving_time"), QStringLiteral("20"));
        EXPECT_EQ(stored(group, "paper_type"), QStringLiteral("1"));
    }
    // The dialog is destroyed before the file is read, so no late write can slip in between the
    // two readings.
    dialog.reset();
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Cleared so that any set found after the restart belongs to the second open.
    fake.sets.clear();
    restart();
    sync();
    dialog.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: loading the settings and storing them again must not alter, reorder
    // or add anything.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(fake.sets.empty());  // a second open still pushes
}

TEST_F(SetParamOnScanner, ConfirmPushesTheRowsOfTheControls) {
    open();
    struct Case {
        const char* what;
        // Works the controls as a user would. The cases share one dialog, so each one starts from
        // what the case before it left.
        std::function<void(Ui_SetParam*)> set;
        // Names and values that must turn up in this order. Other options may be sent in between.
        std::vector<std::pair<std::string, std::string>> sent;  // in this order among the sets
        // Options that must be missing altogether because the chosen mode has no use for them:
        // diffusion sends no threshold, and a fixed size sends no crop margins.
        std::vector<std::string> notSent;
    } cases[] = {
        {"gray card at 300",
         [](Ui_SetParam* u) {
             // The mode comes first among the controls, as it also decides which other groups are
             // enabled.
             u->mode->setCurrentText("灰度");
             u->resolution_gengel->setChecked(true);
             u->resolution_gengel_slide->setCurrentText("300");
             u->cropdeskewonoff->setCurrentText("固定大小");
             u->pagesize->setCurrentText("卡片 - 5.5 x 8.6 厘米");
             // Clicked after the card is chosen, turning 55 x 86 into 86 x 55. That is why "br-x"
             // is expected as 86 and "br-y" as 55.
             u->image_horizontal->click();
             u->brightness_slider_value->setValue(50);
         },
         {{"mode", "Gray"},
          {"gray-doc-type", "Normal"},
          {"source", "ADF Front"},
          {"resolution", "300"},
          {"autocropdeskew", "0"},
          {"br-x", "86"},
          {"br-y", "55"},
          {"additional-length-detection", "Disable"},
          {"brightness", "50"}},
         {"crop-adjust-top", "additional-length-detection-length"}},
        {"diffusion, three sources cropping",
         [](Ui_SetParam* u) {
             u->mode->setCurrentText("黑白");
             u->binarization->setCurrentIndex(2);
             u->cropdeskewonoff->setCurrentText("原稿尺寸");
         },
         {{"mode", "Lineart"},
          {"binarization", "Diffusion"},
          {"autocropdeskew", "1"},
          {"crop-adjust-top", "-1"},
          {"crop-adjust-bottom", "-1"},
          {"crop-adjust-left", "-2"},
          {"crop-adjust-right", "0"}},
         {"binarization-value", "gray-doc-type", "br-x"}},
        {"length detection and switches",
         [](Ui_SetParam* u) {
             u->mode->setCurrentText("彩色");
             u->cropdeskewonoff->setCurrentText("固定大小");
             u->pagesize->setCurrentText("无");
             u->br_y->setValue(200);
             u->autoLengthDetection->setChecked(true);
             u->autoLengthDetection_value->setValue(100.0);
             u->ultrasonic->setChecked(true);
             u->invert->setChecked(true);
             u->powersaving->setChecked(false);
             u->prefeed_time->setValue(2.0);
         },
         {{"mode", "Color"},
          {"invert", "1"},
          {"ultrasonic", "Enable"},
          {"additional-length-detection", "Enable"},
          {"additional-length-detection-length", "3.94488"},
          {"powersaving", "Disable"},
          {"prefeed-time", "2"}},
         {"gray-doc-type"}},
        {"background removal",
         [](Ui_SetParam* u) {
             u->background_processing->setCurrentIndex(2);
             u->background_processing_sensitivity->setValue(3);
             u->background_processing_setting->setCurrentIndex(0);
         },
         {{"background-processing", "Removal"},
          {"background-processing-sensitivity", "3"},
          {"background-processing-setting", "White"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(ui);
        // Cleared after the controls were changed, because some of them send at once, as the gamma
        // slider does. What remains is the push made by the confirm button.
        fake.sets.clear();
        dialog->show();
        ui->sure->click();
        EXPECT_FALSE(dialog->isVisible());
        const std::vector<std::string> names = fake.setNames();
        // The position of the last match. Each search starts there, so an option that was sent
        // just before its predecessor is not found and fails as out of order.
        size_t at = 0;
        for (const auto& [name, value] : c.sent) {
            const auto it = std::find(names.begin() + static_cast<long>(at), names.end(), name);
            ASSERT_NE(it, names.end()) << name << " not sent in order";
            at = static_cast<size_t>(it - names.begin());
            // Compared through sameValue(), since a length that passed through fixed point doesn't
            // print exactly as it was written in the table.
            EXPECT_TRUE(sameValue(fake.sets.at(at).value, value)) << name << ": " << fake.sets.at(at).value;
        }
        for (const std::string& name : c.notSent)
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    }
    // "gray-doc-type" follows "mode" directly.
    ui->mode->setCurrentText("灰度");
    fake.sets.clear();
    // Pushes directly, without confirming. The document type depends on gray mode, so the mode has
    // to reach the scanner first.
    dialog->setAllParam();
    ASSERT_GE(fake.sets.size(), 2u);
    EXPECT_EQ(fake.sets.at(0).name, "mode");
    EXPECT_EQ(fake.sets.at(1).name, "gray-doc-type");

    // The gamma slider sends the table at once.
    ui->gamma_slider->setValue(150);
    // The entries lie on a line of slope 1.5 through 128: entry 44 gives 128 - 84 * 1.5 = 2 and
    // entry 43 gives 0.5, cut to 0. At the top, entry 213 gives 255.5 and ends at 255.
    EXPECT_EQ(fake.gammaEntry(43), 0);
    EXPECT_EQ(fake.gammaEntry(44), 2);
    EXPECT_EQ(fake.gammaEntry(128), 128);
    EXPECT_EQ(fake.gammaEntry(213), 255);
}

TEST_F(SetParamOnScanner, ConfirmStoresTheTemplateAndCancelDropsChanges) {
    open();
    ui->brightness_slider->setValue(40);
    ui->name_before->setText(QStringLiteral("CARD"));
    ui->sure->click();
    sync();
    EXPECT_EQ(stored("ModelDA", "brightness"), QStringLiteral("40"));
    EXPECT_EQ(stored("ImageNameFormat", "name_before"), QStringLiteral("CARD"));
    // Confirming writes the template in use and leaves the factory defaults as the first open
    // wrote them.
    EXPECT_EQ(stored("ModelDAdefault", "brightness"), QStringLiteral("0"));

    dialog->show();
    // An image setting and the file name prefix live in different groups of the file, and
    // cancelling must bring back both.
    ui->brightness_slider->setValue(-30);
    ui->name_before->setText(QStringLiteral("LOST"));
    ui->cancel->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ui->brightness_slider->value(), 40);
    EXPECT_EQ(ui->name_before->text(), QStringLiteral("CARD"));
    dialog->show();
    ui->brightness_slider->setValue(-30);
    // Escape takes the same way out as the cancel button, so the slider returns to the stored 40.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(ui->brightness_slider->value(), 40);

    // "恢复默认" loads the factory defaults without storing them.
    ui->pushButton_2->click();
    EXPECT_EQ(ui->brightness_slider->value(), 0);
    EXPECT_EQ(ui->name_before->text(), QStringLiteral("IMAGE"));
    sync();
    // The slider shows 0, but the file keeps 40 until the user confirms.
    EXPECT_EQ(stored("ModelDA", "brightness"), QStringLiteral("40"));
}

TEST_F(SetParamOnScanner, TemplatesThroughTheNameDialog) {
    open();
    struct Case {
        const char* what;
        const char* button;
        // One name for each time the name dialog is expected to open; its size is therefore also
        // the expected number of openings. An empty name stands for a cancelled dialog.
        QStringList typed;
        QString message;     // the information box, empty when none
        QString storedList;  // "UserTemplates/usertemplate" afterwards
        int current;         // the combo box's position afterwards
        // Chosen before the button is clicked, for rows that need a certain template in use.
        int before = -1;     // the position chosen first, -1 for none
    } cases[] = {
        {"add: the new template is the one in use", "template_add", {"Invoices"}, {}, "Default setting;Invoices", 1},
        {"same name as template 1",
         "template_add",
         {"Default setting"},
         "和第1个模板重名，请重新设置",
         "Default setting;Invoices",
         1},
        {"same name as template 2",
         "template_add",
         {"Invoices"},
         "和第2个模板重名，请重新设置",
         "Default setting;Invoices",
         1},
        {"other letter case is another name",
         "template_add",
         {"invoices"},
         {},
         "Default setting;Invoices;invoices",
         2},
        {"reserved list group",
         "template_add",
         {"UserTemplates"},
         "和第1个模板重名，请重新设置",
         "Default setting;Invoices;invoices",
         2},
        {"reserved naming group",
         "template_add",
         {"ImageNameFormat"},
         "和第1个模板重名，请重新设置",
         "Default setting;Invoices;invoices",
         2},
        {"reserved model group",
         "template_add",
         {"ModelDA"},
         "和第1个模板重名，请重新设置",
         "Default setting;Invoices;invoices",
         2},
        {"reserved defaults group",
         "template_add",
         {"ModelDAdefault"},
         "和第1个模板重名，请重新设置",
         "Default setting;Invoices;invoices",
         2},
        {"cancelled name", "template_add", {""}, {}, "Default setting;Invoices;invoices", 2},
        {"chinese name", "template_add", {"发票 600"}, {}, "Default setting;Invoices;invoices;发票 600", 3},
        {"rename of template 0 does nothing",
         "template_rename",
         {},
         {},
         "Default setting;Invoices;invoices;发票 600",
         0,
         0},
    };
    // The rows build on one another: the list grows from row to row, and a refused name leaves
    // list and position as they were. Every template is a group of the settings file, so names of
    // groups already in use for other things are refused like a duplicate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before >= 0) ui->usertemplate->setCurrentIndex(c.before);
        // Set up before the click, as the name dialog is modal and the click doesn't return until
        // a name has been entered.
        NameTyper typer;
        typer.names = c.typed;
        MessageBoxCatcher boxes;
        dialog->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(typer.shown, c.typed.size());
        EXPECT_EQ(boxes.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        sync();
        EXPECT_EQ(stored("UserTemplates", "usertemplate"), c.storedList);
        EXPECT_EQ(ui->usertemplate->currentIndex(), c.current);
        // The position is stored along with the list, so a restart finds the template that was
        // last in use.
        EXPECT_EQ(stored("UserTemplates", "usertemplate_index"), QString::number(c.current));
    }
    EXPECT_EQ(stored("发票 600", "brightness"), QStringLiteral("0"));
    EXPECT_EQ(keysOf(QStringLiteral("发票 600")).size(), 54);

    // A switch loads the template and pushes it; the restart returns to it.
    ui->brightness_slider->setValue(25);
    // Switching loads template 1, so the 25 just set is gone from the slider. The values set next
    // belong to "Invoices", and confirming stores them there.
    ui->usertemplate->setCurrentIndex(1);
    ui->brightness_slider->setValue(33);
    ui->mode->setCurrentText("灰度");
    ui->sure->click();
    sync();
    EXPECT_EQ(stored("Invoices", "brightness"), QStringLiteral("33"));
    EXPECT_EQ(stored("UserTemplates", "usertemplate_index"), QStringLiteral("1"));
    fake.sets.clear();
    ui->usertemplate->setCurrentIndex(3);
    // The template at 3 still has its brightness of 0. The 33 of "Invoices" must not carry over,
    // neither to the slider nor to the scanner.
    EXPECT_EQ(ui->brightness_slider->value(), 0);
    EXPECT_EQ(fake.current("brightness"), "0");
    EXPECT_EQ(fake.current("mode"), "Color");
    ui->usertemplate->setCurrentIndex(1);
    EXPECT_EQ(fake.current("brightness"), "33");
    EXPECT_EQ(fake.current("mode"), "Gray");
    restart();
    // Template 0 is stored as "Default setting" and shown in Chinese; the other names appear as
    // the user typed them.
    EXPECT_EQ(itemsOf(ui->usertemplate), (QStringList{"默认设置", "Invoices", "invoices", "发票 600"}));
    EXPECT_EQ(ui->usertemplate->currentText(), QStringLiteral("Invoices"));
    EXPECT_EQ(dialog->currentTemplate(), QStringLiteral("Invoices"));
    EXPECT_EQ(ui->brightness_slider->value(), 33);
    EXPECT_EQ(fake.current("mode"), "Gray");

    {
        NameTyper typer;
        // A template can't be renamed to its own name: the duplicate check covers the whole list,
        // and the message counts from 1, so position 1 is the second template.
        typer.names = QStringList{"Invoices"};
        MessageBoxCatcher boxes;
        ui->template_rename->click();
        EXPECT_EQ(boxes.texts, QStringList{"和第2个模板重名，请重新设置"});
    }
    {
        NameTyper typer;
        typer.names = QStringList{"账单"};
        ui->template_rename->click();
    }
    sync();
    EXPECT_EQ(stored("UserTemplates", "usertemplate"),
              QStringLiteral("Default setting;账单;invoices;发票 600"));
    EXPECT_EQ(stored("UserTemplates", "usertemplate_index"), QStringLiteral("1"));
    // Renaming moves the group: the old one is empty, and the values, here the brightness of 33,
    // are found under the new name at the same position.
    EXPECT_TRUE(keysOf(QStringLiteral("Invoices")).isEmpty());
    EXPECT_EQ(stored("账单", "brightness"), QStringLiteral("33"));
    EXPECT_EQ(dialog->currentTemplate(), QStringLiteral("账单"));

    // The template has to be in use to be removed. Afterwards template 0 takes over, and the
    // stored position follows.
    ui->usertemplate->setCurrentIndex(2);
    ui->template_remove->click();
    sync();
    EXPECT_EQ(stored("UserTemplates", "usertemplate"), QStringLiteral("Default setting;账单;发票 600"));
    EXPECT_EQ(stored("UserTemplates", "usertemplate_index"), QStringLiteral("0"));
    EXPECT_EQ(ui->usertemplate->currentIndex(), 0);
    EXPECT_TRUE(keysOf(QStringLiteral("invoices")).isEmpty());

    // An unsaved value that serves as a marker: if the reset loaded template 0 again, the slider
    // would leave -5.
    ui->brightness_slider->setValue(-5);
    fake.sets.clear();
    ui->template_reset->click();
    sync();
    EXPECT_TRUE(fake.sets.empty());  // template 0 stayed current: nothing loaded or pushed
    EXPECT_EQ(ui->brightness_slider->value(), -5);
    EXPECT_EQ(itemsOf(ui->usertemplate), QStringList{"默认设置"});
    EXPECT_EQ(stored("UserTemplates", "usertemplate"), QStringLiteral("Default setting"));
    EXPECT_TRUE(keysOf(QStringLiteral("账单")).isEmpty());
    EXPECT_EQ(keysOf(QStringLiteral("ModelDA")).size(), 44);  // template 0's group stays
}

TEST_F(SetParamOnScanner, DamagedValuesAndASecondScanner) {
    open();
    // Destroyed before the file is edited, so the dialog can't write its own values over the
    // damaged ones.
    dialog.reset();
    {
        QSettings s(file(), QSettings::IniFormat);
        // Switches are stored as "0" or "1". A "2" leaves the switch off, while the "1" below for
        // "ultrasonic" turns it on.
        s.setValue("ModelDA/invert", "2");
        s.setValue("ModelDA/ultrasonic", "1");
        // An empty text is no valid choice, so the mode that the scanner reports stays selected.
        s.setValue("ModelDA/mode", "");
        s.setValue("ModelDA/binarization", "1");
        // Tests the order of loading. The fixed method has to be selected before its value is set:
        // under the dynamic method the range ends at 30, and 200 would be cut to that.
        s.setValue("ModelDA/binarization_value", "200");
        s.setValue("ImageNameFormat/name_before", "");
        // "HOME" at the start stands for the user's home folder and is replaced when read.
        // scanFolder() also adds the closing slash.
        s.setValue("ImageNameFormat/imagepath", "HOME/scans");
        // The empty entry in the middle keeps its place, so "B" stays at position 2 and the box
        // has three items. Position 9 lies beyond the list and falls back to template 0.
        s.setValue("UserTemplates/usertemplate", "Default setting;;B");
        s.setValue("UserTemplates/usertemplate_index", "9");
        s.setValue("B/brightness", "12");
    }
    restart();
    EXPECT_FALSE(ui->invert->isChecked());
    EXPECT_TRUE(ui->ultrasonic->isChecked());
    EXPECT_EQ(ui->mode->currentText(), QStringLiteral("彩色"));
    EXPECT_EQ(ui->binarization_value->value(), 200);
    EXPECT_EQ(ui->name_before->text(), QStringLiteral("IMAGE"));
    EXPECT_EQ(ui->pwd_edit->text(), env.home.path() + "/scans");
    EXPECT_EQ(scanFolder(), env.home.path() + "/scans/");
    EXPECT_EQ(ui->usertemplate->currentIndex(), 0);
    EXPECT_EQ(dialog->currentTemplate(), QStringLiteral("ModelDA"));
    EXPECT_EQ(ui->usertemplate->count(), 3);
    {
        // An index naming the empty entry also means template 0.
        QSettings s(file(), QSettings::IniFormat);
        s.setValue("UserTemplates/usertemplate_index", "1");
    }
    restart();
    EXPECT_EQ(ui->usertemplate->currentIndex(), 0);

    // A second scanner on the same dialog starts from template 0 alone before its own list.
    {
        QSettings s(file(), QSettings::IniFormat);
        // Position 2 is "B", the entry after the empty one.
        s.setValue("UserTemplates/usertemplate_index", "2");
    }
    restart();
    EXPECT_EQ(ui->usertemplate->currentText(), QStringLiteral("B"));
    EXPECT_EQ(ui->brightness_slider->value(), 12);
    // ModelDB has no file yet, so none of the first scanner's templates may remain in the list,
    // and the template in use is the one named after the new model.
    dialog->opendevice("dialog:1", QStringLiteral("ModelDB"));
    EXPECT_EQ(itemsOf(ui->usertemplate), QStringList{"默认设置"});
    EXPECT_EQ(dialog->currentTemplate(), QStringLiteral("ModelDB"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ModelDB"));
    sync();
    QSettings other(env.configDir() + "/ModelDB.ini", QSettings::IniFormat);
    // The first open of the second model snapshots what the dialog showed, template B's brightness too.
    EXPECT_EQ(other.value("ModelDBdefault/brightness").toString(), QStringLiteral("12"));

    // A model that can't name a file leaves the dialog working without one.
    dialog->opendevice("dialog:2", QStringLiteral("../x"));
    // "../x" would lead out of the configuration folder, so no file is opened for it. The tabs are
    // still filled from the scanner.
    EXPECT_EQ(dialog->settingsFile(), nullptr);
    EXPECT_FALSE(QFile::exists(env.configDir() + "/../x.ini"));
    EXPECT_EQ(itemsOf(ui->mode), (QStringList{"黑白", "灰度", "彩色"}));
    // Confirming without a settings file has to get by without storing anything.
    ui->sure->click();
}

// Each tab as the user sees it, kept in the build tree; every visible label fits its text.
TEST_F(SetParamOnScanner, TabsOnScreen) {
    open();
    dialog->show();
    // Sizes and positions are final once the window is on screen, and the measurements below
    // depend on them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), kHangGuardMs));
    // Every tab title shows: no scrolling of the tab bar is needed.
    const QTabBar* tabs = ui->tabWidget->tabBar();
    // If the last tab ends inside the bar, so do the ones before it.
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width());
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        SCOPED_TRACE(i);
        ui->tabWidget->setCurrentIndex(i);
        // Lets the layout and painting of the new page finish before it is grabbed and measured.
        QApplication::processEvents();
        const QString file = QStringLiteral(ORLIX_SCREENSHOT_DIR "/settings-tab%1.png").arg(i);
        // save() returns false when the image can't be written, so a missing folder fails the test
        // too.
        EXPECT_TRUE(dialog->grab().save(file));
        for (QLabel* label : ui->tabWidget->currentWidget()->findChildren<QLabel*>()) {
            // Hidden and empty labels have no width worth checking.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->objectName().toStdString();
        }
        for (QAbstractButton* b : ui->tabWidget->currentWidget()->findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            // An icon takes part of the button's width, for which 16 pixels are added to the width
            // of the text.
            EXPECT_GE(b->width(),
                      b->fontMetrics().horizontalAdvance(b->text()) + (b->icon().isNull() ? 0 : 16))
                << b->objectName().toStdString();
        }
        // Nothing sticks out of the page.
        const QRect page = ui->tabWidget->currentWidget()->rect();
        for (QWidget* w : ui->tabWidget->currentWidget()->findChildren<QWidget*>()) {
            // The search returns nested widgets too, but geometry() is relative to the direct
            // parent. Comparing it with the page makes sense just for the page's own children.
            if (!w->isVisible() || w->parentWidget() != ui->tabWidget->currentWidget()) continue;
            EXPECT_TRUE(page.contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    dialog->hide();
}

TEST_F(SetParamOnScanner, CounterRefresh) {
    open();
    // A real read error on a counter means that the scanner is gone, so the user gets a message.
    fake.readStatus["padscan-count"] = SANE_STATUS_IO_ERROR;
    {
        MessageBoxCatcher boxes;
        dialog->setScannerInfo();
        EXPECT_EQ(boxes.texts, QStringList{"无可用的扫描仪"});
    }
    // "Invalid" is the answer of a scanner without this counter. Its line is left out quietly, and
    // the other counter and the serial number stay.
    fake.readStatus["padscan-count"] = SANE_STATUS_INVAL;
    dialog->setScannerInfo();
    const QString info = ui->scanner_info->toPlainText();
    EXPECT_FALSE(info.contains(QStringLiteral("垫片")));
    EXPECT_TRUE(info.contains(QStringLiteral("自动进纸滚轮次数：345\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("序列号：SN-4711\n")));
}

TEST_F(SetParamOnScanner, PreviewOnThePaperSketch) {
    open();
    auto* box = ui->widget_preview_box;
    ui->mode->setCurrentText("黑白");
    // Cleared after the mode was chosen, so the sets that follow come from the preview.
    fake.sets.clear();
    ui->pushButton_preview->click();
    const QImage& shown = box->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // Six pixels of three bytes make a row of 18 bytes. Pixel (1, 2) therefore starts at
            // byte 2 * 18 + 3 = 39, and bytes 39, 40 and 41 are its red, green and blue.
            const int i = y * 18 + 3 * x;
            EXPECT_EQ(shown.pixel(x, y),
                      qRgb(DialogSane::byteAt(i), DialogSane::byteAt(i + 1), DialogSane::byteAt(i + 2)));
        }
    // The image is scaled to a width of 323.85, so one pixel covers 53.975. The height is 4 *
    // 53.975 = 215.9, and both sizes are cut to whole pixels: 323 wide and 215 high, ending at 322
    // and 214.
    EXPECT_DOUBLE_EQ(box->scale(), 323.85 / 6);
    EXPECT_EQ(box->imageRect(), QRect(QPoint(0, 0), QPoint(322, 214)));
    // Whatever the preview scans with, the mode sent last is the user's own, so the next scan
    // isn't changed by it.
    EXPECT_EQ(fake.lastSet("mode"), "Lineart");
    EXPECT_EQ(fake.current("cachemode"), "Memory Size");
    EXPECT_EQ(fake.cancels, 1);

    struct Case {
        int status;
        // nullptr for a status without a message: the preview then ends without a box.
        const char* message;
    } failures[] = {{SANE_STATUS_NO_DOCS, "自动进稿器无纸"}, {3101, "重张或纸张大小错误"}, {4242, nullptr}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.status);
        // Scripts the result of the next start. The checks after the click show that the user's
        // mode and the cache setting are put back after a failed start as well.
        fake.starts = {c.status};
        MessageBoxCatcher boxes;
        ui->pushButton_preview->click();
        EXPECT_EQ(boxes.texts, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_EQ(fake.current("cachemode"), "Memory Size");
        EXPECT_EQ(fake.current("mode"), "Lineart");
    }
    device = nullptr;
    // Cleared so that a set sent without a device would show up.
    fake.sets.clear();
    ui->pushButton_preview->click();
    EXPECT_TRUE(fake.sets.empty());
}

TEST(PreviewBoxSelection, DrawMoveStretchAndCancel) {
    QWidget parent;
    PreviewBox box(&parent);
    box.setGeometry(0, 0, 371, 531);
    parent.resize(400, 600);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, kHangGuardMs));
    // Without an image there is nothing to select on, so the press has to leave the state at 0.
    mouse(&box, QEvent::MouseButtonPress, {10, 10});
    EXPECT_EQ(box.selectionState(), 0);  // no image yet
    QImage image(1000, 1400, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(box.setImage(image));
    QImage none;
    // A null image is refused and the one before it stays, as the unchanged rectangle confirms:
    // 1400 * 0.32385 is 453.39, so the shown height is 453 and the last row 452.
    EXPECT_FALSE(box.setImage(none));
    EXPECT_EQ(box.imageRect(), QRect(QPoint(0, 0), QPoint(322, 452)));
    QRect reported;
    // Keeps the last rectangle reported. The checks below call repaint() first, which paints
    // before it returns, so a report made while painting has arrived by then.
    QObject::connect(&box, &PreviewBox::selected, [&reported](QRect r) { reported = r; });

    mouse(&box, QEvent::MouseButtonPress, {20, 30});
    mouse(&box, QEvent::MouseMove, {400, 120});
    box.repaint();
    EXPECT_EQ(reported, QRect(20, 30, 304, 90));  // held at the shown width, 324
    // Back inside the image the size is the plain difference of the two points: 300 - 20 = 280 and
    // 120 - 30 = 90.
    mouse(&box, QEvent::MouseMove, {300, 120});
    mouse(&box, QEvent::MouseButtonRelease, {300, 120});
    box.repaint();
    EXPECT_EQ(box.selectionState(), 2);
    EXPECT_EQ(reported, QRect(20, 30, 280, 90));
    // A left press outside it starts nothing.
    mouse(&box, QEvent::MouseButtonPress, {10, 400});
    mouse(&box, QEvent::MouseButtonRelease, {10, 400});
    box.repaint();
    EXPECT_EQ(reported, QRect(20, 30, 280, 90));
    // A move released within 5 pixels changes nothing; a longer one moves, held inside the image.
    mouse(&box, QEvent::MouseButtonPress, {100, 60});
    // Four pixels across and three down count as an unsteady click and not as a move.
    mouse(&box, QEvent::MouseButtonRelease, {104, 63});
    box.repaint();
    EXPECT_EQ(reported, QRect(20, 30, 280, 90));
    mouse(&box, QEvent::MouseButtonPress, {100, 60});
    // The selection moves by the mouse's own distance, -10 and +40, so its corner goes from (20,
    // 30) to (10, 70) and the size stays.
    mouse(&box, QEvent::MouseMove, {90, 100});
    mouse(&box, QEvent::MouseButtonRelease, {90, 100});
    box.repaint();
    EXPECT_EQ(reported, QRect(10, 70, 280, 90));
    mouse(&box, QEvent::MouseButtonPress, {100, 100});
    // Released without a move event before it, so the release has to apply the distance itself.
    // 100 to the right would put the right edge at 389; held at 322 with a width of 280, the left
    // edge is 43.
    mouse(&box, QEvent::MouseButtonRelease, {200, 100});
    box.repaint();
    EXPECT_EQ(reported, QRect(43, 70, 280, 90));  // right edge held at 322
    // Stretching the bottom edge by its handle.
    const int cx = (43 + 322) / 2;
    // The selection spans 90 rows from 70, so its last row is 159. A press there, halfway along
    // the edge, grabs the handle and does not start a move.
    mouse(&box, QEvent::MouseButtonPress, {cx, 159});
    EXPECT_EQ(box.selectionState(), 5);
    mouse(&box, QEvent::MouseMove, {cx, 300});
    mouse(&box, QEvent::MouseButtonRelease, {cx, 300});
    box.repaint();
    // The upper edge must stay put while the lower one is dragged to 300. The height is checked
    // loosely, above 200, where about 230 is expected.
    EXPECT_EQ(reported.top(), 70);
    EXPECT_GT(reported.height(), 200);
    // A new image keeps the selection; the right button clears it.
    const QRect kept = reported;
    // The rectangle was copied first because `reported` is overwritten by every signal.
    ASSERT_TRUE(box.setImage(image));
    box.repaint();
    EXPECT_EQ(reported, kept);
    // The press lands outside the selection, so clearing it doesn't depend on where the right
    // button is pressed.
    mouse(&box, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
    box.repaint();
    EXPECT_EQ(box.selectionState(), 0);
    EXPECT_TRUE(reported.isNull());
}

TEST(PreviewSketch, RulersAndFrame) {
    QWidget parent;
    PreView sketch(&parent);
    const QImage& s = sketch.sketch();
    ASSERT_EQ(s.size(), QSize(400, 600));
    EXPECT_EQ(s.pixel(200, 200), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(100, 30), qRgb(0, 0, 0));  // the top ruler line
    EXPECT_EQ(s.pixel(35, 300), qRgb(0, 0, 0));  // the left ruler line
    EXPECT_EQ(s.pixel(65, 22), qRgb(0, 0, 0));   // a long tick at 65
    // The same column is probed at two heights: white at 25 and black at 27 show a tick that
    // starts below 25, while the long tick at 65 already covers row 22.
    EXPECT_EQ(s.pixel(59, 25), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(59, 27), qRgb(0, 0, 0));  // a short tick
    EXPECT_EQ(s.pixel(5, 300), qRgb(0, 0, 0));  // the outline
}

// SANE's test backend: option names in another letter case, and the preview against scanimage.
TEST_F(SetParamDialog, OnTheSaneTestBackend) {
    // From here on the calls go to the real SANE library, which must be initialised before a
    // device is opened.
    SANE_Int version = 0;
    ASSERT_EQ(sane().init(&version), SANE_STATUS_GOOD);
    SANE_Handle h = nullptr;
    ASSERT_EQ(sane().open("test:0", &h), SANE_STATUS_GOOD);
    // The dialog works on this shared handle, so setting it is enough; opendevice() isn't needed.
    device = h;
    // Reads an option back straight from the backend, without the dialog's help, so that a set is
    // checked independently. It returns an empty text when the option doesn't exist.
    auto text = [h](const char* name) {
        const int i = OptionPush::findOption(h, name);
        const SANE_Option_Descriptor* d = sane().optionDescriptor(h, i);
        if (!d) return QString();
        // One byte more than the option's size, all zero, so the text is terminated even if the
        // backend fills the whole buffer.
        std::vector<char> v(static_cast<size_t>(d->size) + 1, 0);
        sane().controlOption(h, i, SANE_ACTION_GET_VALUE, v.data(), nullptr);
        return QString::fromUtf8(v.data());
    };
    // The spellings differ in letter case from the backend's "mode" and "test-picture", so a match
    // proves that the search ignores case. The last name exists nowhere and must be refused as
    // invalid.
    char mode[] = "MODE", picture[] = "Test-Picture", hand[] = "Hand-Scanner", none[] = "no-such-option";
    EXPECT_EQ(dialog->dsk_SetParam(mode, "Gray"), SANE_STATUS_GOOD);
    EXPECT_EQ(text("mode"), QStringLiteral("Gray"));
    EXPECT_EQ(dialog->dsk_SetParam(picture, "Color pattern"), SANE_STATUS_GOOD);
    EXPECT_EQ(text("test-picture"), QStringLiteral("Color pattern"));
    EXPECT_EQ(dialog->dsk_SetParam(none, "1"), SANE_STATUS_INVAL);
    char resolution[] = "Resolution", width[] = "BR-X", height[] = "br-Y";
    // The same resolution and area are given to scanimage below; the two pictures can't be
    // compared otherwise.
    EXPECT_EQ(dialog->dsk_SetParam(resolution, "50"), SANE_STATUS_GOOD);
    EXPECT_EQ(dialog->dsk_SetParam(width, "40"), SANE_STATUS_GOOD);
    EXPECT_EQ(dialog->dsk_SetParam(height, "30"), SANE_STATUS_GOOD);

    struct Case {
        const char* what;
        const char* handScanner;
        QStringList scanimage;
    } cases[] = {{"known length", "0", {"--hand-scanner=no"}},
                 {"hand scanner, lines -1", "1", {"--hand-scanner=yes"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As a hand scanner the backend announces -1 lines, SANE's sign for an unknown length, so
        // the preview can't allocate the picture from the announced height and has to read until
        // the data ends.
        EXPECT_EQ(dialog->dsk_SetParam(hand, c.handScanner), SANE_STATUS_GOOD);
        {
            MessageBoxCatcher boxes;
            ui->pushButton_preview->click();
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(' ').toStdString();
        }
        const QImage shown = ui->widget_preview_box->image();
        // scanimage runs as a process of its own and knows nothing of the options set above, so
        // every one of them is passed on its command line.
        const Pnm want = parsePnm(runProgram(
            "scanimage", QStringList{"-d", "test:0", "--format=pnm", "--mode", "Color", "--test-picture",
                                     "Color pattern", "--resolution", "50", "-x", "40", "-y", "30"} +
                             c.scanimage));
        // "P6" is the binary colour form of PNM. The sizes are checked with ASSERT because
        // comparing pixels makes sense for equal sizes alone.
        ASSERT_EQ(want.kind, "P6");
        ASSERT_EQ(shown.width(), want.width);
        ASSERT_EQ(shown.height(), want.height);
        EXPECT_EQ(pixelsDiffering(shown, want), 0);
    }
    // sane_exit() closes handles that are still open, so the shared pointer is cleared first and
    // the dialog's destructor can't meet a dead handle.
    device = nullptr;
    sane().exit();
}

TEST_F(SetParamDialog, LogExportNewestFirstThenDeleted) {
    const QString log = AppPaths::userLogFile();
    struct Case {
        // The second row lacks the final line break and must still give the same export as the
        // first, with every line ended. An empty log exports an empty file.
        QByteArray content, exported;
    } cases[] = {{"A\nB\nC\n", "C\nB\nA\n"}, {"A\nB\nC", "C\nB\nA\n"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        QFile f(log);
        // Written anew for each case, since the export before it deleted the log.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        const QString target = env.home.path() + "/report.txt";
        // The file dialog is modal and blocks the click below. Its event loop still runs timers,
        // so this one can find the dialog from inside and fill it in.
        QTimer chooser;
        chooser.setInterval(10);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QFileDialog*>(w);
                if (!d || !d->isVisible()) continue;
                EXPECT_EQ(d->windowTitle(), QStringLiteral("日志导出"));
                typeFileName(d, target);
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(d, "accept");
            }
        });
        chooser.start();
        MessageBoxCatcher boxes;
        // Answers the question whether the old log may be deleted, which is why the log must be
        // gone at the end of each case.
        boxes.answer = QStringLiteral("Yes");
        ui->pushButton->click();
        // The export adds ".txt" to whatever name was typed, so "report.txt" ends up as
        // "report.txt.txt".
        QFile out(target + ".txt");
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), c.exported);
        EXPECT_EQ(boxes.texts, QStringList{"导出成功，是否删除原日志"});
        EXPECT_FALSE(QFile::exists(log));
    }
    MessageBoxCatcher boxes;
    // The last case deleted the log, so this click finds none. It must say so without opening the
    // file dialog, as no timer is left to close one.
    ui->pushButton->click();
    EXPECT_EQ(boxes.texts, QStringList{"没有可导出的日志"});
}

}  // namespace

#include "SetParamTest.moc"
