/*
 * Builds the main window's widgets in code and gives them their texts. setupUi() first creates the
 * actions, then the central area, menu bar, tool bars and docks, and only then puts the actions
 * into menus and tool bars, since those calls need actions and containers to exist. Near its end
 * it calls retranslateUi(), which sets the texts through the member pointers just filled, and then
 * lets Qt connect slots by object name. The order of the edit buttons is shared state: the
 * creation table in setupUi(), editButtons(), the offset in pageEditButtons() and the tool tips in
 * retranslateUi() all depend on it.
 */
#include "ui_scaner.h"

#include <QApplication>
#include <QSpacerItem>

#include "FormWidgets.h"

namespace {

// The window becomes the parent and deletes the action with itself. The object name matters at run
// time, because connectSlotsByName() at the end of setupUi() looks children up by it: a window
// slot named on_save_triggered() would be bound to the action named "save". Renaming an action
// here silently breaks such a connection.
QAction* newAction(QMainWindow* w, const char* name) {
    auto* a = new QAction(w);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Starts from the application's default font, so only size and weight are fixed here and the
// family follows the application. A QApplication has to exist before this is called.
QFont pointFont(int points, bool bold = false) {
    QFont f;
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// The edit buttons sit in a bar whose own style sheet draws a border and, having no selector, also
// applies to its children; border:none here cancels that for each button. The checked rule comes
// after the hover rule and wins over it at equal specificity, so a checked button keeps its colour
// under the mouse. It only takes effect on a checkable button.
const char kEditButtonStyle[] =
    "QPushButton{border:none;outline: none;color:black}\n"
    "QPushButton:hover { background-color:rgb(200, 200, 234); color: black ; }\n"
    "QPushButton:checked { background-color:rgb(151,211,255); color: white; }";

// Shows a value and takes no typing: read-only blocks keyboard and arrow input, while setValue()
// from code still works. The range equals that of rangeSlider(), so a slider position passes
// through unchanged; with the spin box default of 0 to 99, -40 would be shown as 0.
QSpinBox* rangeSpin(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(x, y, w, h);
    s->setReadOnly(true);
    s->setRange(-100, 100);
    return s;
}

// The range is symmetric, so the initial value 0 puts the handle in the middle and means no change
// in either direction. Keep it equal to the range in rangeSpin(). Orientation has to be set
// because a slider made this way starts out vertical.
QSlider* rangeSlider(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* s = new QSlider(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(x, y, w, h);
    s->setOrientation(Qt::Horizontal);
    s->setRange(-100, 100);
    return s;
}

}  // namespace

// Meant to run once per window, before anything reads a member pointer, since this is where they
// all get their values. Objects created without a parent here are handed over later by
// setWidget(), addLayout() or addItem(), so the window ends up owning everything and nothing has
// to be deleted by hand.
void Ui_scaner::setupUi(QMainWindow* scaner) {
    // A name the caller has already given is kept, because style sheets or lookups may refer to
    // it.
    if (scaner->objectName().isEmpty()) scaner->setObjectName(QStringLiteral("scaner"));
    scaner->resize(991, 737);
    QSizePolicy windowPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    windowPolicy.setHorizontalStretch(5);
    windowPolicy.setVerticalStretch(5);
    scaner->setSizePolicy(windowPolicy);
    scaner->setMinimumSize(740, 670);
    scaner->setFont(pointFont(10));
    scaner->setWindowIcon(appIcon("logo"));
    scaner->setLayoutDirection(Qt::LeftToRight);
    scaner->setStyleSheet(QString());
    // Lets a dock area be split in both directions, so docks can be placed beside and below each
    // other within one area.
    scaner->setDockNestingEnabled(true);

    // The actions come first because the menus and tool bars below take them by pointer. Creating
    // an action does not display it; it appears only once it is added to a menu or tool bar.
    scan_action = newAction(scaner, "scan_action");
    scan_action->setIcon(appIcon("scan"));
    setting = newAction(scaner, "setting");
    setting->setIcon(appIcon("settings"));
    // Keeps the icon for tool bars but leaves it out if the action is shown in a menu.
    setting->setIconVisibleInMenu(false);
    // Low priority hides an action's text only in tool bars with text beside the icon. The tool
    // bar that holds this one puts text under the icon, so the text stays.
    setting->setPriority(QAction::LowPriority);
    zoom_in = newAction(scaner, "zoom_in");
    transfer_left = newAction(scaner, "transfer_left");
    transfer_left->setIcon(appIcon("rotate-left"));
    transfer_right = newAction(scaner, "transfer_right");
    transfer_right->setIcon(appIcon("rotate-right"));
    action = newAction(scaner, "action");
    about = newAction(scaner, "about");
    action_5 = newAction(scaner, "action_5");
    action_5->setIcon(appIcon("erase-inside"));
    action_3 = newAction(scaner, "action_3");
    action_3->setIcon(appIcon("erase-outside"));
    correct = newAction(scaner, "correct");
    correct->setIcon(appIcon("deskew"));
    action_2 = newAction(scaner, "action_2");
    action_2->setCheckable(true);
    action_2->setIcon(appIcon("drag"));
    autosize = newAction(scaner, "autosize");
    autosize->setIcon(appIcon("fit-window"));
    // Go by icon and text here, not by the name: zoomout carries the "zoom-in" icon and a text
    // that means enlarge, and zoomin carries "zoom-out" and shrink. pushButton_zoomout and
    // pushButton_zoomin are paired the same way, so handlers for both sets have to follow this
    // convention.
    zoomout = newAction(scaner, "zoomout");
    zoomout->setIcon(appIcon("zoom-in"));
    zoomin = newAction(scaner, "zoomin");
    zoomin->setIcon(appIcon("zoom-out"));
    undo = newAction(scaner, "undo");
    undo->setIcon(appIcon("undo"));
    redo = newAction(scaner, "redo");
    redo->setIcon(appIcon("redo"));
    save = newAction(scaner, "save");
    save->setIcon(appIcon("save"));
    brightness_set = newAction(scaner, "brightness_set");
    brightness_set->setIcon(appIcon("brightness"));
    contrast_set = newAction(scaner, "contrast_set");
    contrast_set->setIcon(appIcon("contrast"));
    help = newAction(scaner, "help");
    help->setCheckable(false);
    action_4 = newAction(scaner, "action_4");
    start_recognize = newAction(scaner, "start_recognize");
    start_recognize->setIcon(appIcon("recognize"));
    action_6 = newAction(scaner, "action_6");
    selformat_output = newAction(scaner, "selformat_output");
    real_size = newAction(scaner, "real_size");
    real_size->setIcon(appIcon("actual-size"));
    action_saveas = newAction(scaner, "action_saveas");
    // Addresses of the members, not their values, so that the loop below can store into them. This
    // list and the list of names are matched by position and must stay the same length and order.
    QAction** checkable[] = {&action_autozoom, &action_real_size, &action100,  &action75,    &action50,
                             &action25,        &action150,        &action200,  &action_tool, &action_preview,
                             &action_textview, &action_all,       &action_hide};
    const char* checkableNames[] = {"action_autozoom", "action_real_size", "action100",       "action75",
                                    "action50",        "action25",         "action150",       "action200",
                                    "action_tool",     "action_preview",   "action_textview", "action_all",
                                    "action_hide"};
    // The count is taken from the pointer list alone, so a missing name would make the loop read
    // past the end of the other array. As an example, i = 2 creates the action for action100 and
    // names it "action100".
    for (size_t i = 0; i < sizeof checkable / sizeof checkable[0]; ++i) {
        *checkable[i] = newAction(scaner, checkableNames[i]);
        (*checkable[i])->setCheckable(true);
    }
    // These four start checked to match a window that opens with its parts visible. The zoom
    // entries and action_hide stay unchecked until code elsewhere sets them.
    for (QAction* a : {action_tool, action_preview, action_textview, action_all}) a->setChecked(true);
    action_saveasAll = newAction(scaner, "action_saveasAll");
    action_saveasAll->setIcon(appIcon("export"));
    transfer_180 = newAction(scaner, "transfer_180");
    transfer_180->setIcon(appIcon("rotate-180"));
    action_insertscan = newAction(scaner, "action_insertscan");
    action_insertscan->setIcon(appIcon("scan-insert"));
    action_8 = newAction(scaner, "action_8");
    action_8->setIcon(appIcon("scan-append"));
    action_deleteimage = newAction(scaner, "action_deleteimage");
    action_deleteimage->setIcon(appIcon("delete"));
    action_clearimage = newAction(scaner, "action_clearimage");
    action_clearimage->setIcon(appIcon("clear-list"));
    action_quit = newAction(scaner, "action_quit");
    action_quit->setIcon(appIcon("quit"));
    action_help = newAction(scaner, "action_help");
    action_help->setIcon(appIcon("help"));
    action_about = newAction(scaner, "action_about");
    action_about->setIcon(appIcon("about"));
    action_split = newAction(scaner, "action_split");
    action_split->setIcon(appIcon("split-file"));
    action_merge = newAction(scaner, "action_merge");
    action_merge->setIcon(appIcon("merge-file"));
    actiontest = newAction(scaner, "actiontest");

    centralWidget = new QWidget(scaner);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setMinimumSize(265, 200);
    centralWidget->setContextMenuPolicy(Qt::DefaultContextMenu);
    // A style without a selector also reaches the child widgets, so this grey is the background of
    // everything inside that doesn't set its own, as the adjustment panel below does.
    centralWidget->setStyleSheet(QStringLiteral("background-color: rgb(245,245,245);"));
    verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent on purpose: passing a widget would make it that widget's own
    // layout, and a layout that already has a parent can't be added to another. The nesting is
    // verticalLayout, horizontalLayout, listwidget, and in the last one the adjustment panel to
    // the left of the image area.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    listwidget = new QHBoxLayout();
    listwidget->setObjectName(QStringLiteral("listwidget"));
    listwidget->setSpacing(0);
    listwidget->setSizeConstraint(QLayout::SetFixedSize);

    // The panel has no layout; its children are placed by fixed coordinates inside the fixed width
    // of 150. The widest row ends at 90 + 51 = 141, so a wider control or a longer translated
    // label needs both the coordinates and the width changed. Hiding the panel gives its 150
    // pixels to the image area, because layouts skip hidden widgets.
    setBC = new QWidget(centralWidget);
    setBC->setObjectName(QStringLiteral("setBC"));
    setBC->setFixedWidth(150);
    setBC->setStyleSheet(QStringLiteral("background-color: rgb(235, 235, 235);"));
    label_6 = new QLabel(setBC);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(10, 10, 71, 31);
    brightness_revert = new QPushButton(setBC);
    brightness_revert->setObjectName(QStringLiteral("brightness_revert"));
    brightness_revert->setGeometry(100, 10, 31, 31);
    brightness_revert->setFocusPolicy(Qt::StrongFocus);
    brightness_revert->setStyleSheet(QStringLiteral("border:none"));
    brightness_revert->setIcon(appIcon("revert"));
    brightness_revert->setIconSize(QSize(18, 18));
    label_7 = new QLabel(setBC);
    label_7->setObjectName(QStringLiteral("label_7"));
    label_7->setGeometry(10, 60, 56, 17);
    brightness_value = rangeSpin(setBC, "brightness_value", 90, 60, 51, 21);
    brightness = rangeSlider(setBC, "brightness", 10, 90, 121, 16);
    // With tracking on, valueChanged is emitted during the drag and not only on release. This is
    // also Qt's default, so the contrast slider behaves the same without the call.
    brightness->setTracking(true);
    label_10 = new QLabel(setBC);
    label_10->setObjectName(QStringLiteral("label_10"));
    label_10->setGeometry(10, 120, 56, 17);
    contrast_value = rangeSpin(setBC, "contrast_value", 90, 120, 51, 21);
    contrast = rangeSlider(setBC, "contrast", 10, 150, 121, 16);
    brightness_sure = new QPushButton(setBC);
    brightness_sure->setObjectName(QStringLiteral("brightness_sure"));
    brightness_sure->setGeometry(60, 190, 31, 21);
    brightness_cancel = new QPushButton(setBC);
    brightness_cancel->setObjectName(QStringLiteral("brightness_cancel"));
    brightness_cancel->setGeometry(110, 190, 31, 21);
    listwidget->addWidget(setBC);

    // Right-hand part of the central area: the bar of edit buttons on top, the scrolling image
    // below it.
    widget = new QWidget(centralWidget);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout_5 = new QVBoxLayout(widget);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSpacing(6);
    verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    verticalLayout_4 = new QVBoxLayout();
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(1);
    widget_2 = new QWidget(widget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    // Stops the bar from growing with the window. The 33 pixel buttons and the margins of 1 above
    // and below need 35, which fits under this cap; larger buttons need a higher one.
    widget_2->setMaximumHeight(39);
    widget_2->setStyleSheet(QStringLiteral(" border: 1px solid rgba(0,0,0,50);"));
    horizontalLayout_3 = new QHBoxLayout(widget_2);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(4);
    horizontalLayout_3->setContentsMargins(10, 1, 0, 1);

    // One row per edit button: where to store the pointer, its object name and its icon. Row order
    // is the order on screen, and editButtons() has to repeat it, because tool tips and the page
    // subset are assigned by position.
    struct EditButton {
        QPushButton** button;
        const char* name;
        const char* icon;
    } const buttons[] = {
        {&pushButton_zoomout, "pushButton_zoomout", "zoom-in"},
        {&pushButton_zoomin, "pushButton_zoomin", "zoom-out"},
        {&pushButton_autosize, "pushButton_autosize", "fit-window"},
        {&pushButton_real_size, "pushButton_real_size", "actual-size"},
        {&pushButton_drag, "pushButton_drag", "drag"},
        {&pushButton_tranleft, "pushButton_tranleft", "rotate-left"},
        {&pushButton_tranright, "pushButton_tranright", "rotate-right"},
        {&pushButton_tran180, "pushButton_tran180", "rotate-180"},
        {&pushButton_ripein, "pushButton_ripein", "erase-inside"},
        {&pushButton_ripeout, "pushButton_ripeout", "erase-outside"},
        {&pushButton_correct, "pushButton_correct", "deskew"},
        {&pushButton_split_LR, "pushButton_split_LR", "split-vertical"},
        {&pushButton_split_TB, "pushButton_split_TB", "split-horizontal"},
        {&pushButton_merge_LR, "pushButton_merge_LR", "merge-horizontal"},
        {&pushButton_merge_TB, "pushButton_merge_TB", "merge-vertical"},
        {&pushButton_undo, "pushButton_undo", "undo"},
        {&pushButton_redo, "pushButton_redo", "redo"},
        {&pushButton_save, "pushButton_save", "save"},
    };
    // The pointer is stored through the row's address, so the members are valid only after this
    // loop. The eighteen buttons take 18 * 33 plus 17 gaps of 4 plus the left margin of 10, which
    // is 672 pixels; each further button adds 37 to the width the bar needs.
    for (const EditButton& b : buttons) {
        auto* p = new QPushButton(widget_2);
        p->setObjectName(QString::fromLatin1(b.name));
        p->setFixedSize(33, 33);
        p->setStyleSheet(QString::fromLatin1(kEditButtonStyle));
        p->setIcon(appIcon(b.icon));
        p->setIconSize(QSize(21, 21));
        horizontalLayout_3->addWidget(p);
        *b.button = p;
    }
    // Has to follow the loop, which creates the button. It is the only edit button that stays
    // pressed, and action_2, with the same icon, is checkable too, so code that changes one mode
    // flag must keep both in step.
    pushButton_drag->setCheckable(true);
    // The expanding spacer takes up the spare width, which keeps the buttons packed at the left
    // edge.
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_4->addWidget(widget_2);

    m_scrollArea = new MyScrollArea(widget);
    m_scrollArea->setObjectName(QStringLiteral("m_scrollArea"));
    // Because the area resizes its widget to the viewport, the geometry given to picturebox below
    // is only a starting size. Scroll bars appear when the widget's minimum size exceeds the
    // viewport.
    m_scrollArea->setWidgetResizable(true);
    // Made without a parent, as setWidget() below reparents it and the scroll area then owns it.
    // setWidget() also deletes a widget set earlier, so swapping the picture widget invalidates
    // this pointer.
    picturebox = new PictureBox();
    picturebox->setObjectName(QStringLiteral("picturebox"));
    picturebox->setGeometry(0, 0, 576, 486);
    m_scrollArea->setWidget(picturebox);
    verticalLayout_4->addWidget(m_scrollArea);
    verticalLayout_5->addLayout(verticalLayout_4);
    listwidget->addWidget(widget);
    horizontalLayout->addLayout(listwidget);
    verticalLayout->addLayout(horizontalLayout);
    scaner->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(scaner);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(0, 0, 991, 27);
    menuBar->setFont(pointFont(12));
    // The parent only settles who deletes the menu. It becomes visible in the bar through the
    // addAction(menuAction()) calls further down, and its title is set in retranslateUi().
    menu_1 = new QMenu(menuBar);
    menu_1->setObjectName(QStringLiteral("menu_1"));
    menu_2 = new QMenu(menuBar);
    menu_2->setObjectName(QStringLiteral("menu_2"));
    menu_3 = new QMenu(menuBar);
    menu_3->setObjectName(QStringLiteral("menu_3"));
    menu_4 = new QMenu(menuBar);
    menu_4->setObjectName(QStringLiteral("menu_4"));
    menu_view_set = new QMenu(menu_4);
    menu_view_set->setObjectName(QStringLiteral("menu_view_set"));
    menu_5 = new QMenu(menuBar);
    menu_5->setObjectName(QStringLiteral("menu_5"));
    scaner->setMenuBar(menuBar);

    statusBar = new QStatusBar(scaner);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    scaner->setStatusBar(statusBar);

    toolBar = new QToolBar(scaner);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(24, 24));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setStyleSheet(QString());
    scaner->addToolBar(Qt::TopToolBarArea, toolBar);
    // Added to the same area without a tool bar break, so it shares the row with toolBar, after
    // it.
    view_edit = new QToolBar(scaner);
    view_edit->setObjectName(QStringLiteral("view_edit"));
    view_edit->setMovable(false);
    view_edit->setIconSize(QSize(30, 30));
    view_edit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    view_edit->setStyleSheet(QStringLiteral("background-color: rgb(245, 245, 245);"));
    scaner->addToolBar(Qt::TopToolBarArea, view_edit);

    dockWidget = new QDockWidget(scaner);
    dockWidget->setObjectName(QStringLiteral("dockWidget"));
    QSizePolicy dockPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    dockWidget->setSizePolicy(dockPolicy);
    dockWidget->setMinimumSize(120, 103);
    dockWidget->setStyleSheet(QStringLiteral(" border: 1px solid rgba(0,0,0,50);"));
    // The user can't close, move or float this dock; only code changes its visibility.
    dockWidget->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dockWidget->setAllowedAreas(Qt::LeftDockWidgetArea);
    // No parent yet: the dock takes it over in setWidget() below, after its layout and list are in
    // place.
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    horizontalLayout_2 = new QHBoxLayout(dockWidgetContents);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2->setSizeConstraint(QLayout::SetMaximumSize);
    listWidget = new QMyListWidget(dockWidgetContents);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    listWidget->setMinimumWidth(120);
    listWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    listWidget->setFrameShape(QFrame::StyledPanel);
    listWidget->setViewMode(QListView::IconMode);
    listWidget->setIconSize(QSize(100, 70));
    // Icon mode by itself would let the user move items around freely. Static keeps them in the
    // grid, and the Adjust mode that follows lays the grid out again when the dock changes its
    // width.
    listWidget->setMovement(QListView::Static);
    listWidget->setResizeMode(QListView::Adjust);
    listWidget->setSpacing(1);
    listWidget->setBatchSize(100);
    // Keeps the items in the order in which they were inserted.
    listWidget->setSortingEnabled(false);
    listWidget->setDragEnabled(true);
    listWidget->setDragDropOverwriteMode(true);
    // Drag and drop is off in the end: this call also resets the drag flag set two lines above. To
    // turn dragging on, change the mode here, since setDragEnabled() before it has no lasting
    // effect.
    listWidget->setDragDropMode(QAbstractItemView::NoDragDrop);
    listWidget->setDefaultDropAction(Qt::MoveAction);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listWidget->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listWidget->setStyleSheet(QStringLiteral(
        "QListWidget{background-color: rgb(245, 245, 245);}\n"
        "QListWidget::item:selected{border: none; background: qlineargradient(spread:pad, x1:0, y1:0, x2:0, "
        "y2:1, stop:0 #6A848C, stop:1 #0F9EAF); padding:0px; margin:0px;}\n"
        "QListWidget::item:selected:!active{background-color: rgb(200, 24, 23); border-width:0px;}\n"
        "QListWidget::item:selected:active{border-width:1px;}\n"
        "QListWidget::item:hover{background-color: rgb(200, 24, 23);}"));
    horizontalLayout_2->addWidget(listWidget);
    dockWidget->setWidget(dockWidgetContents);
    scaner->addDockWidget(Qt::LeftDockWidgetArea, dockWidget);

    ocrresoult = new QDockWidget(scaner);
    ocrresoult->setObjectName(QStringLiteral("ocrresoult"));
    ocrresoult->setMinimumSize(100, 100);
    // Movable and floatable but without the closable flag, so it has no close button. It starts at
    // the bottom and can be docked only there or on the right.
    ocrresoult->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    ocrresoult->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    dockWidgetContents_3 = new QWidget();
    dockWidgetContents_3->setObjectName(QStringLiteral("dockWidgetContents_3"));
    verticalLayout_2 = new QVBoxLayout(dockWidgetContents_3);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Left empty by this function, so the dock opens without content until widgets are added to
    // this layout.
    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(6);
    verticalLayout_2->addLayout(verticalLayout_3);
    ocrresoult->setWidget(dockWidgetContents_3);
    scaner->addDockWidget(Qt::BottomDockWidgetArea, ocrresoult);

    // The order of these calls is the order of the menus in the bar.
    menuBar->addAction(menu_1->menuAction());
    menuBar->addAction(menu_2->menuAction());
    menuBar->addAction(menu_3->menuAction());
    menuBar->addAction(menu_4->menuAction());
    menuBar->addAction(menu_5->menuAction());
    menu_2->addAction(action_4);
    menu_2->addAction(start_recognize);
    menu_2->addAction(action_6);
    menu_3->addAction(selformat_output);
    menu_3->addAction(action_saveas);
    menu_4->addAction(menu_view_set->menuAction());
    menu_4->addSeparator();
    menu_4->addAction(action_tool);
    menu_4->addAction(action_preview);
    menu_4->addAction(action_textview);
    menu_4->addSeparator();
    menu_4->addAction(action_all);
    menu_4->addAction(action_hide);
    // No QActionGroup joins the zoom entries, so checking 100% does not uncheck 75%. Code that
    // handles them has to clear the other check marks itself.
    menu_view_set->addAction(action_autozoom);
    menu_view_set->addAction(action_real_size);
    menu_view_set->addSeparator();
    for (QAction* a : {action200, action150, action100, action75, action50, action25})
        menu_view_set->addAction(a);
    menu_5->addAction(about);
    menu_5->addAction(help);
    // start_recognize is also in menu_2. Both places show the same QAction, so enabling, disabling
    // or renaming it affects the menu and the tool bar together.
    for (QAction* a : {setting, scan_action, action_insertscan, start_recognize, action_split, action_merge,
                       action_saveasAll})
        toolBar->addAction(a);
    toolBar->addSeparator();
    toolBar->addAction(action_deleteimage);
    toolBar->addAction(action_clearimage);
    toolBar->addSeparator();
    toolBar->addAction(action_help);
    toolBar->addAction(action_about);
    toolBar->addSeparator();
    toolBar->addAction(action_quit);
    // The brightness and contrast panel opens from the view's tool bar, which is disabled while it is open.
    view_edit->addAction(brightness_set);
    view_edit->addAction(contrast_set);

    dockWidget->raise();
    ocrresoult->raise();

    // Runs after all the widgets exist, since it writes to them without checking for null.
    retranslateUi(scaner);
    listWidget->setCurrentRow(-1);
    // Comes last so that every object has its name and is already a descendant of the window,
    // which is where Qt searches. It also means that the set-up calls above, such as
    // setCurrentRow(), do not trigger slots connected by name.
    QMetaObject::connectSlotsByName(scaner);
}

// Builds a new list on each call from the current pointers, in the order of the table in
// setupUi(). A new button has to be added to both at the same position, and to the tool tips in
// retranslateUi().
QList<QPushButton*> Ui_scaner::editButtons() const {
    return {pushButton_zoomout,  pushButton_zoomin,   pushButton_autosize,  pushButton_real_size,
            pushButton_drag,     pushButton_tranleft, pushButton_tranright, pushButton_tran180,
            pushButton_ripein,   pushButton_ripeout,  pushButton_correct,   pushButton_split_LR,
            pushButton_split_TB, pushButton_merge_LR, pushButton_merge_TB,  pushButton_undo,
            pushButton_redo,     pushButton_save};
}

// Drops the first five, which are the two zoom buttons, fit to window, actual size and drag, and
// keeps the rest from pushButton_tranleft to pushButton_save: 18 - 5 = 13. A button inserted among
// the first five shifts the cut, and the number has to change with it.
QList<QPushButton*> Ui_scaner::pageEditButtons() const {
    return editButtons().mid(5);
}

// Creates no widgets and only sets texts, so it can run again after a language change. It needs a
// completed setupUi().
void Ui_scaner::retranslateUi(QMainWindow* scaner) {
    // "scaner" is the translation context and has to match the one in the translation catalogues.
    // When no translation is found, Qt returns the source text, so the Chinese literals double as
    // the default language.
    auto tr = [](const char* text) { return QApplication::translate("scaner", text, nullptr); };
    // Clears the title, so a caller that wants one has to set it after setupUi() and again after
    // each later call of this function.
    scaner->setWindowTitle(QString());
    // Built anew on each call because the rows hold the current action pointers. A null tip means
    // that no tool tip of its own is set, and Qt then shows the action's text instead.
    struct Text {
        QAction* action;
        const char* text;
        const char* tip;
    } const texts[] = {
        {scan_action, "正常扫描", nullptr},
        {setting, "扫描设定", "扫描设定"},
        {zoom_in, "缩小", nullptr},
        {transfer_left, "左旋", "左旋90度"},
        {transfer_right, "右旋", "右旋90度"},
        {action, "红黑处理", nullptr},
        {about, "关于", nullptr},
        {action_5, "内擦除", "内擦除"},
        {action_3, "外擦除", "去黑边"},
        {correct, "纠偏", nullptr},
        {action_2, "拖拽", "拖拽"},
        {autosize, "自适应", "自适应窗口"},
        {zoomout, "放大", "放大"},
        {zoomin, "缩小", "缩小"},
        {undo, "撤销", "撤销    Ctrl+Z"},
        {redo, "恢复", "恢复    Ctrl+Shift+Z"},
        {save, "保存", "保存    Ctrl+S"},
        {brightness_set, "亮度", "亮度"},
        {contrast_set, "对比度", "对比度"},
        {help, "帮助", nullptr},
        {action_4, "版面分析", nullptr},
        {start_recognize, "开始识别", nullptr},
        {action_6, "取消当前识别", nullptr},
        {selformat_output, "选择格式输出", nullptr},
        {real_size, "实际大小", nullptr},
        {action_saveas, "导出扫描件", nullptr},
        {action_autozoom, "自适应", nullptr},
        {action_real_size, "实际大小", nullptr},
        {action100, "100%", nullptr},
        {action75, "75%", nullptr},
        {action50, "50%", nullptr},
        {action25, "25%", nullptr},
        {action150, "150%", nullptr},
        {action200, "200%", nullptr},
        {action_tool, "工具栏", nullptr},
        {action_preview, "预览框", nullptr},
        {action_textview, "文字区域", nullptr},
        {action_all, "全部显示", nullptr},
        {action_hide, "全部隐藏", nullptr},
        {action_saveasAll, "导出文件", "导出所有文件"},
        {transfer_180, "翻转", "旋转180度"},
        {action_insertscan, "插入扫描", "插入扫描"},
        {action_8, "后插扫描", "后插扫描"},
        {action_deleteimage, "删除选定", "删除选定"},
        {action_clearimage, "清空列表", "清空列表"},
        {action_quit, "关闭退出", "关闭退出"},
        {action_help, "帮助", "帮助"},
        {action_about, "关于", "关于"},
        {action_split, "拆分OFD", "拆分文件"},
        {action_merge, "合并OFD", "合并文件"},
        {actiontest, "test", nullptr},
    };
    for (const Text& t : texts) {
        t.action->setText(tr(t.text));
        if (t.tip) t.action->setToolTip(tr(t.tip));
    }
    // The tool tips above spell out these key combinations as plain text, so a changed shortcut
    // has to be edited in both places.
    undo->setShortcut(QKeySequence(tr("Ctrl+Z")));
    redo->setShortcut(QKeySequence(tr("Ctrl+Shift+Z")));
    save->setShortcut(QKeySequence(tr("Ctrl+S")));

    label_6->setText(tr("图像调整"));
    brightness_revert->setToolTip(tr("还原"));
    brightness_revert->setText(QString());
    label_7->setText(tr("亮度"));
    label_10->setText(tr("对比度"));
    brightness_sure->setText(tr("确定"));
    brightness_cancel->setText(tr("取消"));
    // Matched by position to editButtons(): index 5, for example, is the left rotation and belongs
    // to pushButton_tranleft. There must be at least as many entries as buttons, because the loop
    // below counts the buttons and would read past the end of a shorter list.
    const char* tips[] = {
        "放大",     "缩小",     "适合窗口", "实际大小",
        "拖动",     "左旋90度", "右旋90度", "<html><head/><body><p>旋转180度</p></body></html>",
        "内擦除",   "外擦除",   "纠偏",     "左右分割",
        "上下分割", "左右合并", "上下合并", "撤销",
        "反撤销",   "保存"};
    const QList<QPushButton*> buttons = editButtons();
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setToolTip(tr(tips[i]));
        buttons[i]->setText(QString());
    }
    menu_1->setTitle(tr("文件"));
    menu_2->setTitle(tr("识别"));
    menu_3->setTitle(tr("输出"));
    menu_4->setTitle(tr("显示"));
    menu_view_set->setTitle(tr("图像缩放"));
    menu_5->setTitle(tr("帮助"));
    toolBar->setWindowTitle(tr("设置栏"));
    view_edit->setWindowTitle(tr("视图栏"));
    dockWidget->setWindowTitle(tr("图片预览"));
    ocrresoult->setWindowTitle(tr("ocr识别结果"));
}
