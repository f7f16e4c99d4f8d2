/*
 * Builds the widget tree of the scan settings dialog in code: seven tab pages, a bottom button
 * row, the starting values and the signal wiring that needs no scanner. setupUi() creates and lays
 * out the widgets, then calls retranslateUi() for texts and fixed combo box lists, then connects
 * widgets to each other, and last binds the dialog's on_<name>_<signal> slots by object name. That
 * order matters, because until the last step no such slot runs, so filling lists and setting
 * defaults stays silent. The object name strings are therefore part of the contract with SetParam,
 * and the order of the pages and of the list items fixes the indexes its slots receive.
 */
#include "ui_setparam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "PreviewWidgets.h"

namespace {

// The name is what connectSlotsByName() later searches for, so it must equal the middle part of
// the slot name: "mode" pairs with on_mode_currentIndexChanged. A renamed string still compiles,
// but its slot is no longer called.
template <typename W>
W* make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// QSlider and QScrollBar are vertical when built from a parent alone, so the orientation has to be
// set afterwards. W must be a type that has setOrientation().
template <typename W>
W* horizontal(QWidget* parent, const char* name) {
    W* w = make<W>(parent, name);
    w->setOrientation(Qt::Horizontal);
    return w;
}

QSpinBox* spin(QWidget* parent, const char* name, int min, int max, int value) {
    auto* s = make<QSpinBox>(parent, name);
    // The range goes in before the value, because a new QSpinBox accepts 0 to 99 and clamps
    // anything else: 240 set first would be stored as 99, and -100 as 0.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

// A grid on the widget, with the usual margins.
QGridLayout* grid(QWidget* on) {
    // Passing the widget to the constructor installs the layout on it at once. A widget can hold
    // one layout, so call this once for each widget and only while it has none.
    auto* g = new QGridLayout(on);
    g->setHorizontalSpacing(8);
    return g;
}

// Puts a horizontal strip into one grid row, spanning the given number of columns. It is for rows
// whose widgets should not line up with the grid's columns.
QHBoxLayout* row(QGridLayout* g, int r, int c, int span = 1) {
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    // The strip is built without a parent and addLayout() makes the grid its owner. As the grid
    // already sits on its widget, whatever is added to the strip afterwards lands on that same
    // widget.
    g->addLayout(h, r, c, 1, span);
    return h;
}

// Looks texts up under the "SetParam" context, which the translation catalogue must use as well.
// When no translation is found, the source text itself is returned, so the Chinese strings double
// as the fallback.
QString tr(const char* text) {
    return QCoreApplication::translate("SetParam", text);
}

// Replaces the list instead of extending it, so a repeated call gives no duplicates. It also drops
// the selection: clear() moves the index to -1 and the first item added moves it to 0, and both
// moves emit currentIndexChanged to whatever is connected by then.
void fill(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
}

}  // namespace

// Meant to run once on a dialog that has no layout yet. A second run would create a second set of
// widgets under the same names.
void Ui_SetParam::setupUi(QDialog* dialog) {
    // A name given by the caller is kept.
    if (dialog->objectName().isEmpty()) dialog->setObjectName(QStringLiteral("SetParam"));
    dialog->setWindowModality(Qt::ApplicationModal);

    // Created before the tabs, which puts it ahead of their controls in the focus order, although
    // it is placed in the bottom row at the end.
    sure = make<QPushButton>(dialog, "sure");
    tabWidget = make<QTabWidget>(dialog, "tabWidget");
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setDocumentMode(true);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setTabsClosable(false);

    // Tab 0: basic settings.
    tab = make<QWidget>(nullptr, "tab");
    // Each page is created without a parent and belongs to nobody until addTab() hands it to
    // tabWidget. An early return in between would leak it, and its children would be out of reach
    // for connectSlotsByName().
    auto* tabLayout = new QVBoxLayout(tab);
    groupBox = make<QGroupBox>(tab, "groupBox");
    {
        QGridLayout* g = grid(groupBox);
        label_mode_child = make<QLabel>(groupBox, "label_mode_child");
        // mode, source, auto_rotate, rotate_mode and background_processing_setting get no items
        // during setup, unlike the other combo boxes. Their current index is -1 until something
        // fills them, so code reading them early gets an empty text.
        mode = make<QComboBox>(groupBox, "mode");
        label_source_child = make<QLabel>(groupBox, "label_source_child");
        source = make<QComboBox>(groupBox, "source");
        page_setting = make<QLabel>(groupBox, "page_setting");
        page_to_scan = spin(groupBox, "page_to_scan", 0, 10000, 0);
        g->addWidget(label_mode_child, 0, 0);
        g->addWidget(mode, 0, 1);
        g->addWidget(label_source_child, 1, 0);
        g->addWidget(source, 1, 1);
        g->addWidget(page_setting, 2, 0);
        g->addWidget(page_to_scan, 2, 1);
        multistream = make<QCheckBox>(groupBox, "multistream");
        invert = make<QCheckBox>(groupBox, "invert");
        ultrasonic = make<QCheckBox>(groupBox, "ultrasonic");
        imprevention = make<QCheckBox>(groupBox, "imprevention");
        g->addWidget(multistream, 3, 0);
        g->addWidget(invert, 3, 1);
        g->addWidget(ultrasonic, 4, 0);
        g->addWidget(imprevention, 4, 1);
        g->setColumnStretch(1, 1);
    }
    tabLayout->addWidget(groupBox);

    groupBox_2 = make<QGroupBox>(tab, "groupBox_2");
    {
        auto* v = new QVBoxLayout(groupBox_2);
        // A bare wrapper around the resolution controls, so that one show, hide or enable call
        // covers the whole block. Its layout margins are zero because the group box around it
        // already adds its own.
        gridWidget_4 = make<QWidget>(groupBox_2, "gridWidget_4");
        resolution_set = new QGridLayout(gridWidget_4);
        resolution_set->setObjectName(QStringLiteral("resolution_set"));
        resolution_set->setContentsMargins(0, 0, 0, 0);
        label_resolution = make<QLabel>(gridWidget_4, "label_resolution");
        // Neither the slider nor resolution_box gets a range here, so both keep Qt's 0 to 99. The
        // real limits must be set before a value: 300 written too early would end up as 99. Nor
        // are the two tied together by the connections below.
        resolution = horizontal<QSlider>(gridWidget_4, "resolution");
        resolution_box = make<QSpinBox>(gridWidget_4, "resolution_box");
        resolution_gengel = make<QCheckBox>(gridWidget_4, "resolution_gengel");
        resolution_gengel_slide = make<QComboBox>(gridWidget_4, "resolution_gengel_slide");
        // The grid starts at row 2. Rows 0 and 1 hold nothing and take no height.
        resolution_set->addWidget(label_resolution, 2, 0);
        resolution_set->addWidget(resolution, 2, 1);
        resolution_set->addWidget(resolution_box, 2, 2);
        resolution_set->addWidget(resolution_gengel, 3, 0);
        resolution_set->addWidget(resolution_gengel_slide, 3, 1);
        resolution_set->setColumnStretch(1, 1);
        v->addWidget(gridWidget_4);
    }
    tabLayout->addWidget(groupBox_2);

    autormgray = make<QCheckBox>(tab, "autormgray");
    autormgray->setChecked(true);
    // Checked but disabled, so the user sees it as on and can't change it. Code can still read or
    // set it.
    autormgray->setEnabled(false);
    tabLayout->addWidget(autormgray);

    groupBox_binarization = make<QGroupBox>(tab, "groupBox_binarization");
    {
        auto* v = new QVBoxLayout(groupBox_binarization);
        // Two nested wrappers: the outer one covers all binarization controls, while
        // binarization_value_widget covers just the sensitivity row, which can thus be switched
        // off while the method list stays usable.
        binarization_widget = make<QWidget>(groupBox_binarization, "binarization_widget");
        v->addWidget(binarization_widget);
        auto* bv = new QVBoxLayout(binarization_widget);
        bv->setContentsMargins(0, 0, 0, 0);
        auto* r1 = new QHBoxLayout;
        label_57 = make<QLabel>(binarization_widget, "label_57");
        binarization = make<QComboBox>(binarization_widget, "binarization");
        r1->addWidget(label_57);
        r1->addWidget(binarization, 1);
        bv->addLayout(r1);
        binarization_value_widget = make<QWidget>(binarization_widget, "binarization_value_widget");
        auto* r2 = new QHBoxLayout(binarization_value_widget);
        r2->setContentsMargins(0, 0, 0, 0);
        label_67 = make<QLabel>(binarization_value_widget, "label_67");
        binarization_value = horizontal<QScrollBar>(binarization_value_widget, "binarization_value");
        binarization_value->setRange(1, 30);
        binarization_value->setValue(1);
        spinBox_9 = spin(binarization_value_widget, "spinBox_9", 1, 30, 1);
        // The box only displays the scroll bar's value. Its connection runs one way, from the bar
        // to the box, so code must set binarization_value; a value written to spinBox_9 would not
        // reach the bar.
        spinBox_9->setReadOnly(true);
        spinBox_9->setButtonSymbols(QAbstractSpinBox::NoButtons);
        r2->addWidget(label_67);
        r2->addWidget(binarization_value, 1);
        r2->addWidget(spinBox_9);
        bv->addWidget(binarization_value_widget);
    }
    tabLayout->addWidget(groupBox_binarization);

    widget_color_correction = make<QWidget>(tab, "widget_color_correction");
    {
        auto* h = new QHBoxLayout(widget_color_correction);
        label_9 = make<QLabel>(widget_color_correction, "label_9");
        color_correction = make<QComboBox>(widget_color_correction, "color_correction");
        color_register = make<QCheckBox>(widget_color_correction, "color_register");
        h->addWidget(label_9);
        h->addWidget(color_correction, 1);
        h->addWidget(color_register);
    }
    tabLayout->addWidget(widget_color_correction);
    // The stretch takes up spare height, so the groups stay packed at the top of the page when the
    // dialog grows.
    tabLayout->addStretch(1);
    // The title stays empty until retranslateUi() sets it. The order of the addTab() calls decides
    // the index that on_tabWidget_currentChanged receives, so a page inserted in the middle shifts
    // all later ones.
    tabWidget->addTab(tab, QString());

    // Tab 1: paper.
    tab_8 = make<QWidget>(nullptr, "tab_8");
    auto* paperLayout = new QVBoxLayout(tab_8);
    groupBox_16 = make<QGroupBox>(tab_8, "groupBox_16");
    {
        auto* v = new QVBoxLayout(groupBox_16);
        auto* top = new QHBoxLayout;
        label = make<QLabel>(groupBox_16, "label");
        cropdeskewonoff = make<QComboBox>(groupBox_16, "cropdeskewonoff");
        top->addWidget(label);
        top->addWidget(cropdeskewonoff, 1);
        v->addLayout(top);
        image_set_widget = make<QWidget>(groupBox_16, "image_set_widget");
        v->addWidget(image_set_widget);
        auto* iv = new QVBoxLayout(image_set_widget);
        iv->setContentsMargins(0, 0, 0, 0);
        gridWidget_3 = make<QWidget>(image_set_widget, "gridWidget_3");
        image_set = new QGridLayout(gridWidget_3);
        image_set->setObjectName(QStringLiteral("image_set"));
        image_set->setContentsMargins(0, 0, 0, 0);
        width = make<QLabel>(gridWidget_3, "width");
        // As with the resolution, br_x and br_y and their boxes keep Qt's default 0 to 99 until
        // real paper limits are set, and nothing in this function links a slider to its box.
        br_x = horizontal<QSlider>(gridWidget_3, "br_x");
        br_x_box = make<QSpinBox>(gridWidget_3, "br_x_box");
        height = make<QLabel>(gridWidget_3, "height");
        br_y = horizontal<QSlider>(gridWidget_3, "br_y");
        br_y_box = make<QSpinBox>(gridWidget_3, "br_y_box");
        label_17 = make<QLabel>(gridWidget_3, "label_17");
        pagesize = make<QComboBox>(gridWidget_3, "pagesize");
        image_horizontal = make<QCheckBox>(gridWidget_3, "image_horizontal");
        image_set->addWidget(width, 0, 0);
        image_set->addWidget(br_x, 0, 1);
        image_set->addWidget(br_x_box, 0, 2);
        image_set->addWidget(height, 1, 0);
        image_set->addWidget(br_y, 1, 1);
        image_set->addWidget(br_y_box, 1, 2);
        image_set->addWidget(label_17, 2, 0);
        image_set->addWidget(pagesize, 2, 1);
        image_set->addWidget(image_horizontal, 2, 2);
        image_set->setColumnStretch(1, 1);
        iv->addWidget(gridWidget_3);
        auto* length = new QHBoxLayout;
        autoLengthDetection = make<QCheckBox>(image_set_widget, "autoLengthDetection");
        autoLengthDetection_value = make<QDoubleSpinBox>(image_set_widget, "autoLengthDetection_value");
        // Decimals come first because setDecimals() rounds the range and value already stored. No
        // maximum is given, so Qt's default of about 100 applies.
        autoLengthDetection_value->setDecimals(1);
        autoLengthDetection_value->setMinimum(0.0);
        autoLengthDetection_value->setSingleStep(0.1);
        autoLengthDetection_value->setValue(0.0);
        // The starting state has to be set by hand: toggled is emitted only on a change, so the
        // connection made later says nothing about a check box that begins unchecked. The blank
        // page threshold and the despeckle block follow the same rule.
        autoLengthDetection_value->setEnabled(false);
        width_2 = make<QLabel>(image_set_widget, "width_2");
        length->addWidget(autoLengthDetection);
        length->addWidget(autoLengthDetection_value);
        length->addWidget(width_2);
        length->addStretch(1);
        iv->addLayout(length);
    }
    paperLayout->addWidget(groupBox_16);

    groupBox_4 = make<QGroupBox>(tab_8, "groupBox_4");
    {
        QGridLayout* g = grid(groupBox_4);
        label_rotate = make<QLabel>(groupBox_4, "label_rotate");
        auto_rotate = make<QComboBox>(groupBox_4, "auto_rotate");
        label_rotate_mode = make<QLabel>(groupBox_4, "label_rotate_mode");
        rotate_mode = make<QComboBox>(groupBox_4, "rotate_mode");
        toolButton = make<QToolButton>(groupBox_4, "toolButton");
        toolButton->setIcon(QIcon(QStringLiteral(":/new/prefix1/picture/tip.png")));
        g->addWidget(label_rotate, 0, 0);
        g->addWidget(auto_rotate, 0, 1);
        g->addWidget(label_rotate_mode, 1, 0);
        g->addWidget(rotate_mode, 1, 1);
        g->addWidget(toolButton, 1, 2);
        g->setColumnStretch(1, 1);
    }
    paperLayout->addWidget(groupBox_4);

    groupBox_12 = make<QGroupBox>(tab_8, "groupBox_12");
    {
        QGridLayout* g = grid(groupBox_12);
        white_border = make<QRadioButton>(groupBox_12, "white_border");
        white_border->setChecked(true);
        black_border = make<QRadioButton>(groupBox_12, "black_border");
        bwboder_width = spin(groupBox_12, "bwboder_width", 0, 30, 0);
        label_49 = make<QLabel>(groupBox_12, "label_49");
        g->addWidget(white_border, 0, 0);
        g->addWidget(black_border, 1, 0);
        g->addWidget(bwboder_width, 1, 1);
        g->addWidget(label_49, 1, 2);
        g->setColumnStretch(3, 1);
    }
    // No ids are passed, so Qt numbers the buttons itself, going down from -2: white_border
    // becomes -2 and black_border -3. A handler working with button ids sees these numbers, and
    // swapping the two addButton() calls would swap their meaning.
    add_bw_border = new QButtonGroup(dialog);
    add_bw_border->setObjectName(QStringLiteral("add_bw_border"));
    add_bw_border->addButton(white_border);
    add_bw_border->addButton(black_border);
    paperLayout->addWidget(groupBox_12);

    groupBox_6 = make<QGroupBox>(tab_8, "groupBox_6");
    {
        auto* h = new QHBoxLayout(groupBox_6);
        prefeed = make<QCheckBox>(groupBox_6, "prefeed");
        prefeed_time = make<QDoubleSpinBox>(groupBox_6, "prefeed_time");
        prefeed_time->setDecimals(1);
        prefeed_time->setValue(0.0);
        // Unlike the length field, no connection below enables this one when prefeed is ticked.
        // That toggle goes to the dialog's own slot on_prefeed_toggled.
        prefeed_time->setEnabled(false);
        label_16 = make<QLabel>(groupBox_6, "label_16");
        h->addWidget(prefeed);
        h->addWidget(prefeed_time);
        h->addWidget(label_16);
        h->addStretch(1);
    }
    paperLayout->addWidget(groupBox_6);
    paperLayout->addStretch(1);
    tabWidget->addTab(tab_8, QString());

    // Tab 2: image enhancement.
    tab_2 = make<QWidget>(nullptr, "tab_2");
    auto* enhanceLayout = new QVBoxLayout(tab_2);
    groupBox_8 = make<QGroupBox>(tab_2, "groupBox_8");
    {
        gridLayout = new QGridLayout(groupBox_8);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        brightness_label = make<QLabel>(groupBox_8, "brightness_label");
        brightness_slider = horizontal<QSlider>(groupBox_8, "brightness_slider");
        // The range is needed for negative values, since a new slider stops at 0. Slider and spin
        // box must have equal limits, or the connections that mirror them would clamp one side and
        // pull the other back.
        brightness_slider->setRange(-100, 100);
        brightness_slider->setValue(0);
        brightness_slider_value = spin(groupBox_8, "brightness_slider_value", -100, 100, 0);
        contrast_label = make<QLabel>(groupBox_8, "contrast_label");
        contrast_slider = horizontal<QSlider>(groupBox_8, "contrast_slider");
        contrast_slider->setRange(-100, 100);
        contrast_slider->setValue(0);
        contrast_slider_value = spin(groupBox_8, "contrast_slider_value", -100, 100, 0);
        gamma_label = make<QLabel>(groupBox_8, "gamma_label");
        gamma_slider = horizontal<QSlider>(groupBox_8, "gamma_slider");
        // A slider holds whole numbers, so it carries gamma times 100: 30 is 0.3, 100 is 1.0 and
        // 300 is 3.0. One 0.1 step of the spin box equals ten slider steps. Because of this factor
        // the pair can't be joined by a plain connection as brightness is, and each side has a
        // slot in SetParam instead.
        gamma_slider->setRange(30, 300);
        gamma_slider->setValue(100);
        gamma_slider_value = make<QDoubleSpinBox>(groupBox_8, "gamma_slider_value");
        // With one decimal the box rounds what it is given, so a slider position such as 123,
        // which is 1.23, can only be shown as 1.2.
        gamma_slider_value->setDecimals(1);
        gamma_slider_value->setRange(0.3, 3.0);
        gamma_slider_value->setSingleStep(0.1);
        gamma_slider_value->setValue(1.0);
        gridLayout->addWidget(brightness_label, 0, 0);
        gridLayout->addWidget(brightness_slider, 0, 1);
        gridLayout->addWidget(brightness_slider_value, 0, 2);
        gridLayout->addWidget(contrast_label, 1, 0);
        gridLayout->addWidget(contrast_slider, 1, 1);
        gridLayout->addWidget(contrast_slider_value, 1, 2);
        gridLayout->addWidget(gamma_label, 2, 0);
        gridLayout->addWidget(gamma_slider, 2, 1);
        gridLayout->addWidget(gamma_slider_value, 2, 2);
        gridLayout->setColumnStretch(1, 1);
    }
    enhanceLayout->addWidget(groupBox_8);

    groupBox_7 = make<QGroupBox>(tab_2, "groupBox_7");
    {
        QGridLayout* g = grid(groupBox_7);
        remove_blankpage = make<QCheckBox>(groupBox_7, "remove_blankpage");
        g->addWidget(remove_blankpage, 0, 0, 1, 2);
        label_8 = make<QLabel>(groupBox_7, "label_8");
        blankpage_threshold = horizontal<QSlider>(groupBox_7, "blankpage_threshold");
        blankpage_threshold->setRange(0, 100);
        // Slider and box each get 50 by hand, because they are connected only later and this call
        // can't reach the box.
        blankpage_threshold->setValue(50);
        blankpage_threshold->setEnabled(false);
        label_43 = make<QLabel>(groupBox_7, "label_43");
        spinBox = spin(groupBox_7, "spinBox", 0, 100, 50);
        spinBox->setReadOnly(true);
        spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
        toolButton_2 = make<QToolButton>(groupBox_7, "toolButton_2");
        toolButton_2->setIcon(QIcon(QStringLiteral(":/new/prefix1/picture/tip.png")));
        // The strip spans both grid columns, so the threshold controls don't have to line up with
        // the check box above.
        QHBoxLayout* h = row(g, 1, 0, 2);
        h->addWidget(label_8);
        h->addWidget(blankpage_threshold, 1);
        h->addWidget(label_43);
        h->addWidget(spinBox);
        h->addWidget(toolButton_2);
    }
    enhanceLayout->addWidget(groupBox_7);

    groupBox_11 = make<QGroupBox>(tab_2, "groupBox_11");
    {
        auto* v = new QVBoxLayout(groupBox_11);
        auto* top = new QHBoxLayout;
        label_46 = make<QLabel>(groupBox_11, "label_46");
        background_processing = make<QComboBox>(groupBox_11, "background_processing");
        top->addWidget(label_46);
        top->addWidget(background_processing, 1);
        v->addLayout(top);
        // Holds everything that depends on the chosen background method, so it can be hidden or
        // disabled apart from the method list.
        background_widget = make<QWidget>(groupBox_11, "background_widget");
        QGridLayout* g = grid(background_widget);
        g->setContentsMargins(0, 0, 0, 0);
        label_47 = make<QLabel>(background_widget, "label_47");
        background_processing_sensitivity =
            horizontal<QScrollBar>(background_widget, "background_processing_sensitivity");
        // The range stays at Qt's 0 to 99. label_background shows the number and starts as "0" to
        // match; later changes go through on_background_processing_sensitivity_valueChanged.
        background_processing_sensitivity->setValue(0);
        label_background = make<QLabel>(background_widget, "label_background");
        label_48 = make<QLabel>(background_widget, "label_48");
        background_processing_setting = make<QComboBox>(background_widget, "background_processing_setting");
        g->addWidget(label_47, 0, 0);
        g->addWidget(background_processing_sensitivity, 0, 1);
        g->addWidget(label_background, 0, 2);
        g->addWidget(label_48, 1, 0);
        g->addWidget(background_processing_setting, 1, 1, 1, 2);
        g->setColumnStretch(1, 1);
        v->addWidget(background_widget);
    }
    enhanceLayout->addWidget(groupBox_11);

    groupBox_despeckle = make<QGroupBox>(tab_2, "groupBox_despeckle");
    {
        auto* v = new QVBoxLayout(groupBox_despeckle);
        despeckle = make<QCheckBox>(groupBox_despeckle, "despeckle");
        v->addWidget(despeckle);
        despeckle_widget = make<QWidget>(groupBox_despeckle, "despeckle_widget");
        QGridLayout* g = grid(despeckle_widget);
        g->setContentsMargins(0, 0, 0, 0);
        label_50 = make<QLabel>(despeckle_widget, "label_50");
        despeckle_dotsnumber = spin(despeckle_widget, "despeckle_dotsnumber", 0, 255, 0);
        label_53 = make<QLabel>(despeckle_widget, "label_53");
        label_51 = make<QLabel>(despeckle_widget, "label_51");
        despeckle_ratios = spin(despeckle_widget, "despeckle_ratios", 1, 30, 1);
        label_52 = make<QLabel>(despeckle_widget, "label_52");
        g->addWidget(label_50, 0, 0);
        g->addWidget(despeckle_dotsnumber, 0, 1);
        g->addWidget(label_53, 0, 2);
        g->addWidget(label_51, 1, 0);
        g->addWidget(despeckle_ratios, 1, 1);
        g->addWidget(label_52, 1, 2);
        g->setColumnStretch(3, 1);
        // Disabling the container disables all its children too, so the despeckle check box needs
        // a single connection for both number fields.
        despeckle_widget->setEnabled(false);
        v->addWidget(despeckle_widget);
    }
    enhanceLayout->addWidget(groupBox_despeckle);
    enhanceLayout->addStretch(1);
    tabWidget->addTab(tab_2, QString());

    // Tab 3: storage.
    tab_7 = make<QWidget>(nullptr, "tab_7");
    auto* storeLayout = new QVBoxLayout(tab_7);
    groupBox_5 = make<QGroupBox>(tab_7, "groupBox_5");
    {
        QGridLayout* g = grid(groupBox_5);
        label_2 = make<QLabel>(groupBox_5, "label_2");
        name_before = make<QLineEdit>(groupBox_5, "name_before");
        // The limit is also written out in the text of label_10, so the two have to change
        // together. It applies to setText() as well: a longer prefix set by code is cut to 30
        // characters.
        name_before->setMaxLength(30);
        label_10 = make<QLabel>(groupBox_5, "label_10");
        QHBoxLayout* r0 = row(g, 0, 0);
        r0->addWidget(label_2);
        r0->addWidget(name_before, 1);
        r0->addWidget(label_10);
        label_3 = make<QLabel>(groupBox_5, "label_3");
        image_date = make<QCheckBox>(groupBox_5, "image_date");
        image_date->setChecked(true);
        dateformat = make<QComboBox>(groupBox_5, "dateformat");
        label_4 = make<QLabel>(groupBox_5, "label_4");
        image_time = make<QCheckBox>(groupBox_5, "image_time");
        QHBoxLayout* r1 = row(g, 1, 0);
        r1->addWidget(label_3);
        r1->addWidget(image_date);
        r1->addWidget(dateformat);
        r1->addWidget(label_4);
        r1->addWidget(image_time);
        r1->addStretch(1);
        label_5 = make<QLabel>(groupBox_5, "label_5");
        image_number = make<QCheckBox>(groupBox_5, "image_number");
        image_number->setChecked(true);
        label_7 = make<QLabel>(groupBox_5, "label_7");
        image_number_2 = make<QCheckBox>(groupBox_5, "image_number_2");
        QHBoxLayout* r2 = row(g, 2, 0);
        r2->addWidget(label_5);
        r2->addWidget(image_number);
        r2->addWidget(label_7);
        r2->addWidget(image_number_2);
        r2->addStretch(1);
        label_6 = make<QLabel>(groupBox_5, "label_6");
        image_num_length = make<QComboBox>(groupBox_5, "image_num_length");
        image_cover = make<QCheckBox>(groupBox_5, "image_cover");
        QHBoxLayout* r3 = row(g, 3, 0);
        r3->addWidget(label_6);
        r3->addWidget(image_num_length);
        r3->addSpacing(20);
        r3->addWidget(image_cover);
        r3->addStretch(1);
    }
    // An exclusive group, which is the default, makes two ordinary check boxes act like radio
    // buttons: ticking image_number_2 unticks image_number, and clicking the ticked one doesn't
    // clear it. As image_number starts ticked, exactly one of them is on.
    buttonGroup = new QButtonGroup(dialog);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->addButton(image_number);
    buttonGroup->addButton(image_number_2);
    storeLayout->addWidget(groupBox_5);

    groupBox_9 = make<QGroupBox>(tab_7, "groupBox_9");
    {
        QGridLayout* g = grid(groupBox_9);
        label_11 = make<QLabel>(groupBox_9, "label_11");
        pwd_edit = make<QLineEdit>(groupBox_9, "pwd_edit");
        // The user can't type a path; it has to be set from code, for which m_selectpath has its
        // own click slot.
        pwd_edit->setReadOnly(true);
        m_selectpath = make<QPushButton>(groupBox_9, "m_selectpath");
        m_selectpath->setMaximumWidth(40);
        g->addWidget(label_11, 0, 0);
        g->addWidget(pwd_edit, 0, 1);
        g->addWidget(m_selectpath, 0, 2);
        label_type = make<QLabel>(groupBox_9, "label_type");
        filetype = make<QComboBox>(groupBox_9, "filetype");
        g->addWidget(label_type, 1, 0);
        g->addWidget(filetype, 1, 1, 1, 2);
        label_image_quality = make<QLabel>(groupBox_9, "label_image_quality");
        image_quality_set = horizontal<QSlider>(groupBox_9, "image_quality_set");
        image_quality_set->setRange(0, 4);
        image_quality_set->setSingleStep(1);
        // The default page step is 10, more than the whole range of 0 to 4, so a click beside the
        // handle would jump to the end. With 1 it moves one of the five positions.
        image_quality_set->setPageStep(1);
        image_quality_set->setValue(3);
        g->addWidget(label_image_quality, 2, 0);
        g->addWidget(image_quality_set, 2, 1, 1, 2);
        label_13 = make<QLabel>(groupBox_9, "label_13");
        label_14 = make<QLabel>(groupBox_9, "label_14");
        // The three labels share the width equally, so left, centre and right alignment put them
        // under the start, middle and end of the slider above.
        label_14->setAlignment(Qt::AlignHCenter);
        label_15 = make<QLabel>(groupBox_9, "label_15");
        label_15->setAlignment(Qt::AlignRight);
        QHBoxLayout* scale = row(g, 3, 1, 2);
        scale->addWidget(label_13, 1);
        scale->addWidget(label_14, 1);
        scale->addWidget(label_15, 1);
        g->setColumnStretch(1, 1);
    }
    storeLayout->addWidget(groupBox_9);
    storeLayout->addStretch(1);
    tabWidget->addTab(tab_7, QString());

    // Tab 4: preview on the paper sketch.
    tab_6 = make<QWidget>(nullptr, "tab_6");
    // This page has no layout, so sizes are fixed and the minimum must cover the content: 20 + 441
    // + 20 = 481 wide and 10 + 591 + 10 = 611 high. Without it the page could shrink and cut off
    // the sketch.
    tab_6->setMinimumSize(481, 611);
    widget = make<MyWidget>(tab_6, "widget");
    widget->setGeometry(20, 10, 441, 591);
    widget_2 = make<PreView>(widget, "widget_2");
    // Positions are relative to the parent, which leaves 10 pixels on each side: 441 - 10 - 421
    // and 591 - 10 - 571.
    widget_2->setGeometry(10, 10, 421, 571);
    widget_preview_box = make<PreviewBox>(widget_2, "widget_preview_box");
    // Nested once more, so its corner on the page is x = 20 + 10 + 36 = 66 and y = 10 + 10 + 32 =
    // 52. Moving an outer widget moves the box along with it.
    widget_preview_box->setGeometry(36, 32, 371, 531);
    tabWidget->addTab(tab_6, QString());

    // Tab 5: system.
    tab_3 = make<QWidget>(nullptr, "tab_3");
    auto* systemLayout = new QVBoxLayout(tab_3);
    groupBox_template = make<QGroupBox>(tab_3, "groupBox_template");
    {
        QGridLayout* g = grid(groupBox_template);
        label_template = make<QLabel>(groupBox_template, "label_template");
        usertemplate = make<QComboBox>(groupBox_template, "usertemplate");
        g->addWidget(label_template, 0, 0);
        g->addWidget(usertemplate, 0, 1, 1, 3);
        template_add = make<QPushButton>(groupBox_template, "template_add");
        template_remove = make<QPushButton>(groupBox_template, "template_remove");
        template_rename = make<QPushButton>(groupBox_template, "template_rename");
        template_reset = make<QPushButton>(groupBox_template, "template_reset");
        // The strip spans all four columns, so the buttons share the width evenly, whatever the
        // label column above needs.
        QHBoxLayout* buttons = row(g, 1, 0, 4);
        buttons->addWidget(template_add);
        buttons->addWidget(template_remove);
        buttons->addWidget(template_rename);
        buttons->addWidget(template_reset);
        g->setColumnStretch(1, 1);
    }
    systemLayout->addWidget(groupBox_template);

    groupBox_15 = make<QGroupBox>(tab_3, "groupBox_15");
    {
        QGridLayout* g = grid(groupBox_15);
        powersaving = make<QCheckBox>(groupBox_15, "powersaving");
        powersaving->setChecked(true);
        powersaving_time = horizontal<QScrollBar>(groupBox_15, "powersaving_time");
        // Fits Qt's default range of 0 to 99, so none is set here, while poweroff_time needs its
        // own range before it can hold 240.
        powersaving_time->setValue(15);
        powersaving_value = make<QLabel>(groupBox_15, "powersaving_value");
        label_61 = make<QLabel>(groupBox_15, "label_61");
        poweroff = make<QCheckBox>(groupBox_15, "poweroff");
        poweroff->setChecked(true);
        poweroff_time = horizontal<QScrollBar>(groupBox_15, "poweroff_time");
        poweroff_time->setRange(0, 480);
        poweroff_time->setValue(240);
        poweroff_time->setSliderPosition(240);
        poweroff_value = make<QLabel>(groupBox_15, "poweroff_value");
        label_62 = make<QLabel>(groupBox_15, "label_62");
        // A fixed minimum width and right alignment keep the scroll bars from changing length when
        // a number goes from one digit to three.
        for (QLabel* l : {powersaving_value, poweroff_value}) {
            l->setMinimumWidth(30);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        g->addWidget(powersaving, 0, 0);
        g->addWidget(powersaving_time, 0, 1);
        g->addWidget(powersaving_value, 0, 2);
        g->addWidget(label_61, 0, 3);
        g->addWidget(poweroff, 1, 0);
        g->addWidget(poweroff_time, 1, 1);
        g->addWidget(poweroff_value, 1, 2);
        g->addWidget(label_62, 1, 3);
        g->setColumnStretch(1, 1);
    }
    systemLayout->addWidget(groupBox_15);

    groupBox_10 = make<QGroupBox>(tab_3, "groupBox_10");
    {
        auto* v = new QVBoxLayout(groupBox_10);
        show_scanprogress = make<QCheckBox>(groupBox_10, "show_scanprogress");
        // Set before the slots are bound, so on_show_scanprogress_toggled is not called for this
        // default.
        show_scanprogress->setChecked(true);
        v->addWidget(show_scanprogress);
    }
    systemLayout->addWidget(groupBox_10);
    systemLayout->addStretch(1);
    tabWidget->addTab(tab_3, QString());

    // Tab 6: information.
    tab_4 = make<QWidget>(nullptr, "tab_4");
    {
        auto* v = new QVBoxLayout(tab_4);
        label_12 = make<QLabel>(tab_4, "label_12");
        scanner_info = make<QTextEdit>(tab_4, "scanner_info");
        scanner_info->setReadOnly(true);
        pushButton = make<QPushButton>(tab_4, "pushButton");
        v->addWidget(label_12);
        v->addWidget(scanner_info, 1);
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(pushButton);
        v->addLayout(h);
    }
    tabWidget->addTab(tab_4, QString());

    pushButton_preview = make<QPushButton>(dialog, "pushButton_preview");
    cancel = make<QPushButton>(dialog, "cancel");
    pushButton_2 = make<QPushButton>(dialog, "pushButton_2");

    // The layout takes over widgets that are already children of the dialog. The tabs have the
    // only stretch factor, so extra height goes to them and the button row keeps its own.
    auto* dialogLayout = new QVBoxLayout(dialog);
    dialogLayout->addWidget(tabWidget, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pushButton_2);
    // Splits the row: pushButton_2 stays at the left edge, away from the buttons that preview,
    // confirm and cancel.
    buttons->addStretch(1);
    buttons->addWidget(pushButton_preview);
    buttons->addWidget(sure);
    buttons->addWidget(cancel);
    dialogLayout->addLayout(buttons);

    // Has to come after every addTab(), since titles are set through the page's index, and before
    // image_num_length gets its index below, since an empty list would ignore that.
    retranslateUi(dialog);

    QObject::connect(remove_blankpage, &QCheckBox::toggled, blankpage_threshold, &QWidget::setEnabled);
    // One way is enough here, because spinBox is read only and has no buttons.
    QObject::connect(blankpage_threshold, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    // Together with the reverse connection below this forms a loop that ends by itself, because
    // setValue() emits only on a change. Slider to 40 sets the box to 40, the box sets the slider
    // to 40 again, and nothing further is sent.
    QObject::connect(contrast_slider, &QSlider::valueChanged, contrast_slider_value, &QSpinBox::setValue);
    // Choosing image_number_2 unticks image_number through the button group, and that toggle greys
    // out the length list, so the second check box needs no connection.
    QObject::connect(image_number, &QCheckBox::toggled, image_num_length, &QWidget::setEnabled);
    QObject::connect(powersaving, &QCheckBox::toggled, powersaving_time, &QWidget::setEnabled);
    QObject::connect(poweroff, &QCheckBox::toggled, poweroff_time, &QWidget::setEnabled);
    // In Qt 5 valueChanged of QSpinBox also exists with a QString argument, so the int version
    // must be picked explicitly or the call doesn't compile.
    QObject::connect(brightness_slider_value, qOverload<int>(&QSpinBox::valueChanged), brightness_slider,
                     &QSlider::setValue);
    QObject::connect(contrast_slider_value, qOverload<int>(&QSpinBox::valueChanged), contrast_slider,
                     &QSlider::setValue);
    QObject::connect(brightness_slider, &QSlider::valueChanged, brightness_slider_value, &QSpinBox::setValue);
    QObject::connect(despeckle, &QCheckBox::toggled, despeckle_widget, &QWidget::setEnabled);
    QObject::connect(binarization_value, &QScrollBar::valueChanged, spinBox_9, &QSpinBox::setValue);
    QObject::connect(autoLengthDetection, &QCheckBox::toggled, autoLengthDetection_value,
                     &QWidget::setEnabled);
    QObject::connect(image_date, &QCheckBox::toggled, dateformat, &QWidget::setEnabled);

    // The dialog opens on the image enhancement page, tab_2. Since this comes before the slots are
    // bound, on_tabWidget_currentChanged doesn't run for it.
    tabWidget->setCurrentIndex(2);
    // Indexes count from 0 and the list starts at "1", so index 3 selects a length of 4 digits.
    image_num_length->setCurrentIndex(3);

    // Matches each on_<object>_<signal> slot of the dialog's class with a child of that name,
    // including the argument types. It must stay last: widgets created later would not be found,
    // and defaults set later would trigger slots. A slot without a match gives a warning at run
    // time only.
    QMetaObject::connectSlotsByName(dialog);
}

// Sets more than captions: it refills the fixed lists and writes the file prefix and the displayed
// minutes. Running it again on a form in use therefore puts those back to their starting state,
// with the slots already attached.
void Ui_SetParam::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(tr("首选项"));
    // Looked up by page rather than by number, so each title follows its page if the tabs are
    // reordered.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr("基础设置"));
    tabWidget->setTabText(tabWidget->indexOf(tab_8), tr("纸张设置"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), tr("图像增强"));
    tabWidget->setTabText(tabWidget->indexOf(tab_7), tr("存储设置"));
    tabWidget->setTabText(tabWidget->indexOf(tab_6), tr("预览"));
    tabWidget->setTabText(tabWidget->indexOf(tab_3), tr("系统"));
    tabWidget->setTabText(tabWidget->indexOf(tab_4), tr("信息"));
    sure->setText(tr("确定"));
    cancel->setText(tr("取消"));
    pushButton_2->setText(tr("恢复默认"));
    pushButton_preview->setText(tr("预览"));

    groupBox->setTitle(tr("扫描设置"));
    label_mode_child->setText(tr("扫描模式："));
    label_source_child->setText(tr("纸张来源："));
    page_setting->setText(tr("页数设置 ："));
    multistream->setText(tr("多流输出"));
    invert->setText(tr("黑白反向"));
    ultrasonic->setText(tr("重张检测"));
    imprevention->setText(tr("防渗透"));
    groupBox_2->setTitle(tr("分辨率设置"));
    label_resolution->setText(tr("分辨率  ："));
    resolution_gengel->setText(tr("常用设置    "));
    // Items are stored as text alone, without attached data, so code has to go by the text or the
    // position: "300" is index 3. Adding a value in the middle shifts the positions after it.
    fill(resolution_gengel_slide, {tr("75"), tr("150"), tr("200"), tr("300"), tr("600")});
    autormgray->setText(tr("自动去底灰"));
    groupBox_binarization->setTitle(tr("黑白图像设置"));
    label_57->setText(tr("二值化："));
    // on_binarization_currentIndexChanged receives the position: 0 for the dynamic threshold, 1
    // for fixed processing, 2 for diffusion. The order is thus part of the meaning, as it also is
    // for cropdeskewonoff and background_processing.
    fill(binarization, {tr("动态阈值"), tr("固定处理"), tr("扩散")});
    label_67->setText(tr("灵敏度："));
    label_9->setText(tr("色彩矫正："));
    fill(color_correction, {tr("无"), tr("文本"), tr("图片")});
    color_register->setText(tr("公文模式"));

    groupBox_16->setTitle(tr("图像设置"));
    label->setText(tr("裁切设置："));
    fill(cropdeskewonoff, {tr("固定大小"), tr("原稿尺寸")});
    width->setText(tr("纸张宽    ："));
    height->setText(tr("纸张高    ："));
    label_17->setText(tr("扫描范围："));
    // Sizes are in centimetres with the shorter side first, so A4 reads 21.0 x 29.7. Landscape is
    // not a separate entry but the image_horizontal check box.
    fill(pagesize, {tr("无"), tr("A3 - 29.7 x 42.0 厘米"), tr("A4 - 21.0 x 29.7 厘米"),
                    tr("A5 - 14.8 x 21.0 厘米"), tr("A6 - 10.5 x 14.8 厘米"), tr("card - 5.5 x 8.6 厘米")});
    image_horizontal->setText(tr("横式"));
    autoLengthDetection->setText(tr("多余长度侦测"));
    width_2->setText(tr("毫米"));
    groupBox_4->setTitle(tr("自动翻转"));
    label_rotate->setText(tr("旋转角度："));
    label_rotate_mode->setText(tr("自动翻转模式"));
    groupBox_12->setTitle(tr("加边框"));
    white_border->setText(tr("白色"));
    black_border->setText(tr("黑色"));
    label_49->setText(tr("毫米"));
    groupBox_6->setTitle(tr("进纸"));
    prefeed->setText(tr("预先进纸"));
    label_16->setText(tr("秒"));

    groupBox_8->setTitle(tr("亮度对比度"));
    brightness_label->setText(tr("亮度"));
    contrast_label->setText(tr("对比度"));
    gamma_label->setText(tr("Gamma"));
    groupBox_7->setTitle(tr("去白页"));
    remove_blankpage->setText(tr("去除白页"));
    label_8->setText(tr("阈值设置"));
    label_43->setText(tr("%"));
    groupBox_11->setTitle(tr("背景设置"));
    label_46->setText(tr("背景处理："));
    fill(background_processing, {tr("无"), tr("平滑"), tr("移除")});
    label_47->setText(tr("灵敏度："));
    label_background->setText(tr("0"));
    label_48->setText(tr("模式："));
    groupBox_despeckle->setTitle(tr("去除杂点"));
    despeckle->setText(tr("去噪点"));
    label_50->setText(tr("噪声数目："));
    label_53->setText(tr("像素"));
    label_51->setText(tr("噪声范围"));
    label_52->setText(tr("像素"));

    groupBox_5->setTitle(tr("命名规则"));
    label_2->setText(tr("前缀"));
    // This is the field's content, not a caption, so it replaces any prefix already typed.
    name_before->setText(tr("IMAGE"));
    label_10->setText(tr("（不超过30个字符）"));
    label_3->setText(tr("+"));
    image_date->setText(tr("日期"));
    // The entries are date patterns in Qt's notation. They pass through tr(), so a translation
    // that altered one would change the pattern itself and not just its label.
    fill(dateformat, {tr("yyyyMMdd"), tr("yyyy-MM-dd"), tr("MMddyyyy"), tr("MM-dd-yyyy")});
    label_4->setText(tr("+"));
    image_time->setText(tr("时间"));
    label_5->setText(tr("+"));
    image_number->setText(tr("流水号"));
    label_7->setText(tr("或"));
    image_number_2->setText(tr("随机数"));
    label_6->setText(tr("流水号长度"));
    // The text is always the index plus one, from "1" at index 0 to "10" at index 9.
    fill(image_num_length,
         {tr("1"), tr("2"), tr("3"), tr("4"), tr("5"), tr("6"), tr("7"), tr("8"), tr("9"), tr("10")});
    image_cover->setText(tr("允许同名覆盖"));
    groupBox_9->setTitle(tr("图片存储"));
    label_11->setText(tr("扫描路径："));
    m_selectpath->setText(tr("..."));
    label_type->setText(tr("保存格式："));
    // The position is what on_filetype_currentIndexChanged gets: 0 for jpg, 1 for tiff.
    fill(filetype, {tr("jpg"), tr("tiff")});
    label_image_quality->setText(tr("图像质量："));
    label_13->setText(tr("低"));
    label_14->setText(tr("中"));
    label_15->setText(tr("高"));

    groupBox_template->setTitle(tr("自定义扫描模板"));
    label_template->setText(tr("使用者设置"));
    // Shown in Chinese; the settings file keeps the name "Default setting".
    fill(usertemplate, {tr("默认设置")});
    template_add->setText(tr("添加"));
    template_remove->setText(tr("删除"));
    template_rename->setText(tr("修改名称"));
    template_reset->setText(tr("重设"));
    groupBox_15->setTitle(tr("节电模式"));
    powersaving->setText(tr("启用节电模式"));
    // Plain text that has to agree with the starting value of powersaving_time, as "240" does with
    // poweroff_time. Nothing was connected when those values were set, so the labels would not
    // correct themselves.
    powersaving_value->setText(tr("15"));
    label_61->setText(tr("分钟"));
    poweroff->setText(tr("关机时间"));
    poweroff_value->setText(tr("240"));
    label_62->setText(tr("分钟"));
    groupBox_10->setTitle(tr("扫描进度显示"));
    show_scanprogress->setText(tr("显示扫描进度"));

    label_12->setText(tr("信息"));
    pushButton->setText(tr("日志"));
}
