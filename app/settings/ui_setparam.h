// The form of the scan settings dialog, built in code: every control under its object name, the
// fixed items and ranges, and the connections between controls that need no code of their own.
#pragma once

// Holds the pointers through which dialog code reaches the controls of a tabbed form, grouped by
// tab page, and declares the two methods that work on them. setupUi comes first, because the
// pointers have no usable value before it; retranslateUi and any reader of a control depend on
// that. The class has no destructor, so it deletes none of the controls. Forward declarations are
// enough for pointers, but code that calls into a control must include that control's own header.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QWidget;
class MyWidget;
class PreView;
class PreviewBox;

// No member has an initializer: a plain "new Ui_SetParam" leaves the pointers indeterminate, so
// testing one for null before setupUi proves nothing. Copying the object copies addresses only,
// and both copies then refer to the same controls.
class Ui_SetParam {
  public:
    QPushButton *sure, *cancel, *pushButton_2, *pushButton_preview;
    QTabWidget* tabWidget;
    // The numbers in these names are not tab indexes: they run up to 8, while the seven pages are
    // numbered 0 to 6.
    QWidget *tab, *tab_8, *tab_2, *tab_7, *tab_6, *tab_3, *tab_4;

    // Tab 0
    QGroupBox* groupBox;
    QLabel *label_mode_child, *label_source_child, *page_setting;
    QComboBox *mode, *source;
    QSpinBox* page_to_scan;
    QCheckBox *multistream, *invert, *ultrasonic, *imprevention;
    QGroupBox* groupBox_2;
    QWidget* gridWidget_4;
    // A layout is not a widget, so it cannot itself be hidden or disabled; that has to be done on
    // a widget.
    QGridLayout* resolution_set;
    QLabel* label_resolution;
    QSlider* resolution;
    QSpinBox* resolution_box;
    QCheckBox* resolution_gengel;
    QComboBox* resolution_gengel_slide;
    QCheckBox* autormgray;
    QGroupBox* groupBox_binarization;
    QWidget *binarization_widget, *binarization_value_widget;
    QLabel *label_57, *label_67;
    QComboBox* binarization;
    QScrollBar* binarization_value;
    QSpinBox* spinBox_9;
    QWidget* widget_color_correction;
    QLabel* label_9;
    QComboBox* color_correction;
    QCheckBox* color_register;

    // Tab 1
    QGroupBox* groupBox_16;
    QLabel* label;
    QComboBox* cropdeskewonoff;
    QWidget *image_set_widget, *gridWidget_3;
    QGridLayout* image_set;
    QLabel *width, *height, *label_17, *width_2;
    QSlider *br_x, *br_y;
    QSpinBox *br_x_box, *br_y_box;
    QComboBox* pagesize;
    QCheckBox *image_horizontal, *autoLengthDetection;
    QDoubleSpinBox* autoLengthDetection_value;
    QGroupBox* groupBox_4;
    QLabel *label_rotate, *label_rotate_mode;
    QComboBox *auto_rotate, *rotate_mode;
    QToolButton* toolButton;
    QGroupBox* groupBox_12;
    QRadioButton *white_border, *black_border;
    QSpinBox* bwboder_width;
    QLabel* label_49;
    // QButtonGroup draws nothing. It is exclusive by default, so of the radio buttons added to it,
    // checking one unchecks the other.
    QButtonGroup* add_bw_border;
    QGroupBox* groupBox_6;
    QCheckBox* prefeed;
    QDoubleSpinBox* prefeed_time;
    QLabel* label_16;

    // Tab 2
    QGroupBox* groupBox_8;
    QGridLayout* gridLayout;
    QLabel *brightness_label, *contrast_label, *gamma_label;
    QSlider *brightness_slider, *contrast_slider, *gamma_slider;
    QSpinBox *brightness_slider_value, *contrast_slider_value;
    // Fractional, while gamma_slider counts in whole steps, so values passed between the two need
    // a scale. Brightness and contrast pair an integer slider with an integer box and need none.
    QDoubleSpinBox* gamma_slider_value;
    QGroupBox* groupBox_7;
    QCheckBox* remove_blankpage;
    QLabel *label_8, *label_43;
    QSlider* blankpage_threshold;
    QSpinBox* spinBox;
    QToolButton* toolButton_2;
    QGroupBox* groupBox_11;
    QLabel *label_46, *label_47, *label_48, *label_background;
    QComboBox *background_processing, *background_processing_setting;
    QWidget* background_widget;
    QScrollBar* background_processing_sensitivity;
    QGroupBox* groupBox_despeckle;
    QCheckBox* despeckle;
    QWidget* despeckle_widget;
    QLabel *label_50, *label_51, *label_52, *label_53;
    QSpinBox *despeckle_dotsnumber, *despeckle_ratios;

    // Tab 3
    QGroupBox* groupBox_5;
    QLabel *label_2, *label_10, *label_3, *label_4, *label_5, *label_7, *label_6;
    QLineEdit* name_before;
    QCheckBox *image_date, *image_time, *image_number, *image_number_2, *image_cover;
    QComboBox *dateformat, *image_num_length;
    QButtonGroup* buttonGroup;
    QGroupBox* groupBox_9;
    QLabel *label_11, *label_type, *label_image_quality, *label_13, *label_14, *label_15;
    QLineEdit* pwd_edit;
    QPushButton* m_selectpath;
    QComboBox* filetype;
    QSlider* image_quality_set;

    // Tab 4
    MyWidget* widget;
    PreView* widget_2;
    PreviewBox* widget_preview_box;

    // Tab 5
    QGroupBox* groupBox_template;
    QLabel* label_template;
    QComboBox* usertemplate;
    QPushButton *template_add, *template_remove, *template_rename, *template_reset;
    QGroupBox* groupBox_15;
    QCheckBox *powersaving, *poweroff;
    QScrollBar *powersaving_time, *poweroff_time;
    // Labels hold text, so a number from the integer scroll bars must be converted before it is
    // shown here.
    QLabel *powersaving_value, *poweroff_value, *label_61, *label_62;
    QGroupBox* groupBox_10;
    QCheckBox* show_scanprogress;

    // Tab 6
    QLabel* label_12;
    QTextEdit* scanner_info;
    QPushButton* pushButton;

    void setupUi(QDialog* dialog);
    // Works on existing controls, so it must not run before setupUi.
    void retranslateUi(QDialog* dialog);
};
