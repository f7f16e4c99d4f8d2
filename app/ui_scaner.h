// The main window's form, built in code: actions, central widget, menus, tool bars and docks.
#pragma once

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "MyScrollArea.h"
#include "PictureBox.h"
#include "QMyListWidget.h"

// Holds plain pointers that have no value until setupUi() has run. The objects belong to the
// window through Qt's parent tree, so this class deletes nothing, and its pointers are invalid
// once the window is gone.
class Ui_scaner {
  public:
    // Several names are close but separate actions: zoom_in and zoomin, or real_size and
    // action_real_size. Only action_real_size is put in a menu by setupUi(), so check which one a
    // handler needs.
    QAction *scan_action, *setting, *zoom_in, *transfer_left, *transfer_right, *action, *about, *action_5,
        *action_3, *correct, *action_2, *autosize, *zoomout, *zoomin, *undo, *redo, *save, *brightness_set,
        *contrast_set, *help, *action_4, *start_recognize, *action_6, *selformat_output, *real_size,
        *action_saveas, *action_autozoom, *action_real_size, *action100, *action75, *action50, *action25,
        *action150, *action200, *action_tool, *action_preview, *action_textview, *action_all, *action_hide,
        *action_saveasAll, *transfer_180, *action_insertscan, *action_8, *action_deleteimage,
        *action_clearimage, *action_quit, *action_help, *action_about, *action_split, *action_merge,
        *actiontest;

    QWidget* centralWidget;
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
    // A layout, which differs only by case from listWidget, the list in the left dock.
    QHBoxLayout* listwidget;
    QWidget* setBC;
    QLabel *label_6, *label_7, *label_10;
    QPushButton *brightness_revert, *brightness_sure, *brightness_cancel;
    QSpinBox *brightness_value, *contrast_value;
    QSlider *brightness, *contrast;
    QWidget* widget;
    QVBoxLayout *verticalLayout_5, *verticalLayout_4;
    QWidget* widget_2;
    QHBoxLayout* horizontalLayout_3;
    QPushButton *pushButton_zoomout, *pushButton_zoomin, *pushButton_autosize, *pushButton_real_size,
        *pushButton_drag, *pushButton_tranleft, *pushButton_tranright, *pushButton_tran180,
        *pushButton_ripein, *pushButton_ripeout, *pushButton_correct, *pushButton_split_LR,
        *pushButton_split_TB, *pushButton_merge_LR, *pushButton_merge_TB, *pushButton_undo, *pushButton_redo,
        *pushButton_save;
    MyScrollArea* m_scrollArea;
    PictureBox* picturebox;

    QMenuBar* menuBar;
    QMenu *menu_1, *menu_2, *menu_3, *menu_4, *menu_view_set, *menu_5;
    QStatusBar* statusBar;
    QToolBar *toolBar, *view_edit;
    QDockWidget* dockWidget;
    QWidget* dockWidgetContents;
    QHBoxLayout* horizontalLayout_2;
    QMyListWidget* listWidget;
    QDockWidget* ocrresoult;
    QWidget* dockWidgetContents_3;
    QVBoxLayout *verticalLayout_2, *verticalLayout_3;

    // Call once per window and before any other member is used; a second call would create another
    // full set of objects.
    void setupUi(QMainWindow* scaner);
    // setupUi() already calls this; call it again only to apply a new language.
    void retranslateUi(QMainWindow* scaner);

    // The edit buttons in layout order, and the thirteen that a shown page enables.
    QList<QPushButton*> editButtons() const;
    // Leaves out zoom, fit, actual size and drag, the first five of editButtons().
    QList<QPushButton*> pageEditButtons() const;
};
