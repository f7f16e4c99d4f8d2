// The main window on a real X server, fed by the virtual scanner through our backend and driver: a
// scanner opened with a scan window, sheets scanned through the tool bar's scan button, thumbnails
// clicked, the X server's pointer driven by xdotool, and screenshots kept in the build tree.
#pragma once

#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "ScanTestSupport.h"
#include "ui_scaner.h"

class OnScreenTest : public AppScanTest {
  protected:
    // Opens the scanner with `window` (SANE name, value), shows the main window and scans `sheets`
    // pages of file type `fileType` with the scan button.
    void scanSheets(const QStringList& window, int sheets, int fileType = 0) {
        openScanner("ModelDA", window, fileType, 300, sheets);
        if (HasFatalFailure()) return;
        ui = main->form();
        pageList = ui->listWidget;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kHangGuardMs));
        QWidget* scan = ui->toolBar->widgetForAction(ui->scan_action);
        ASSERT_NE(scan, nullptr);
        scanBatch([scan] { QTest::mouseClick(scan, Qt::LeftButton); }, sheets);
    }
    QPoint itemCentre(int row) { return pageList->visualItemRect(pageList->item(row)).center(); }
    void clickItem(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(pageList->viewport(), Qt::LeftButton, mods, itemCentre(row));
    }
    // The page edit button with tool tip `tip`; null when there is none.
    QPushButton* editButton(const QString& tip) {
        for (QPushButton* b : ui->editButtons())
            if (b->toolTip() == tip) return b;
        return nullptr;
    }
    // The page files of the list, top down.
    QStringList listed() {
        QStringList out;
        for (int r = 0; r < pageList->count(); ++r) out << pageList->item(r)->toolTip();
        return out;
    }
    static QStringList at(QPoint p) {
        return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())};
    }
    // Runs the xdotool commands while the event loop goes on (a drag runs its own loop meanwhile).
    void runXdotool(const QStringList& script) {
        QProcess xdotool;
        xdotool.setProcessEnvironment(outsideEnvironment());
        xdotool.start("xdotool", script);
        ASSERT_TRUE(xdotool.waitForStarted(kHangGuardMs));
        ASSERT_TRUE(waitUntil([&xdotool] { return xdotool.state() == QProcess::NotRunning; }));
        EXPECT_EQ(xdotool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    }
    // A pointer drag with the left button from one global point to another, in steps.
    void drag(QPoint from, QPoint to, int steps = 6) {
        QStringList script = at(from) + QStringList{"sleep", "0.2", "mousedown", "1", "sleep", "0.2"};
        for (int k = 1; k <= steps; ++k)
            script += at(from + (to - from) * k / steps) + QStringList{"sleep", "0.1"};
        script += QStringList{"sleep", "0.2", "mouseup", "1", "sleep", "0.2"};
        runXdotool(script);
    }
    // The window `w` (the main window by default) as the X server shows it, saved as NAME.png.
    void screenshot(const char* name, QWidget* w = nullptr) {
        if (!w) w = main;
        w->repaint();
        QApplication::processEvents();
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QStringLiteral(ORLIX_SCREENSHOT_DIR "/%1.png").arg(name)));
    }

    Ui_scaner* ui = nullptr;
    QMyListWidget* pageList = nullptr;
};
