// Shared pieces of the application's GUI and end-to-end tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>

#include "AddTemplate.h"
#include "AppPaths.h"
#include "CTestUSB.h"
#include "HangGuard.h"
#include "SaneApi.h"

// Failure messages show texts rather than bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Forwards to the SANE library and records the names given to sane_open; can refuse opens.
class RecordingSane final : public SaneApi {
  public:
    QStringList opened;
    SANE_Status openResult = SANE_STATUS_GOOD;
    std::function<void()> beforeCancel;  // runs before each sane_cancel, in the caller's thread

    SANE_Status init(SANE_Int* v) override { return lib().init(v); }
    void exit() override { lib().exit(); }
    SANE_Status getDevices(const SANE_Device*** l, SANE_Bool local) override {
        return lib().getDevices(l, local);
    }
    SANE_Status open(const char* name, SANE_Handle* h) override {
        {
            QMutexLocker l(&m_lock);
            opened << QString::fromUtf8(name);
        }
        return openResult == SANE_STATUS_GOOD ? lib().open(name, h) : openResult;
    }
    SANE_Status start(SANE_Handle h) override { return lib().start(h); }
    SANE_Status getParameters(SANE_Handle h, SANE_Parameters* p) override {
        return lib().getParameters(h, p);
    }
    SANE_Status read(SANE_Handle h, SANE_Byte* b, SANE_Int m, SANE_Int* n) override {
        return lib().read(h, b, m, n);
    }
    void cancel(SANE_Handle h) override {
        if (beforeCancel) beforeCancel();
        lib().cancel(h);
    }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle h, SANE_Int o) override {
        return lib().optionDescriptor(h, o);
    }
    SANE_Status controlOption(SANE_Handle h, SANE_Int o, SANE_Action a, void* v, SANE_Int* i) override {
        return lib().controlOption(h, o, a, v, i);
    }
    const char* strstatus(SANE_Status s) override { return lib().strstatus(s); }

  private:
    static SaneApi& lib() { return saneLibrary(); }
    QMutex m_lock;
};

// Runs the event loop until cond holds; false after timeoutMs.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = kHangGuardMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A mouse event at `pos` of w: a press and moves hold `button`, a release lets it go.
inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Answers the next message box that comes up (from a nested modal loop) and keeps its texts.
class MessageBoxCatcher : public QObject {
  public:
    QStringList texts;
    QStringList buttons;
    QStringList titles;
    QStringList defaults;     // text of each box's default button
    QString answer;           // the button to press, by text; empty: close the box with Ok
    int underWaitCursor = 0;  // boxes shown while a wait cursor was held
    explicit MessageBoxCatcher(QObject* parent = nullptr) : QObject(parent) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                texts << box->text();
                if (QApplication::overrideCursor()) ++underWaitCursor;
                titles << box->windowTitle();
                if (QPushButton* d = box->defaultButton()) defaults << QString(d->text()).remove(QChar('&'));
                QAbstractButton* press = nullptr;
                for (QAbstractButton* b : box->buttons()) {
                    buttons << b->text();
                    if (!answer.isEmpty() && QString(b->text()).remove(QChar('&')) == answer) press = b;
                }
                if (press)
                    press->click();
                else
                    box->done(QMessageBox::Ok);
            }
        });
        m_timer.start();
    }

  private:
    QTimer m_timer;
};

// Types `name` into a shown file dialog's name field, as the user does. selectFile() would leave the
// field as it is once the field has the focus, which the shown dialog takes when its window is activated.
inline void typeFileName(QFileDialog* dlg, const QString& name) {
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Once the export's save dialog is up: `check` looks at it, then the name filter and base name are
// chosen and saved.
inline void answerSaveDialog(const QString& filter, const QString& base,
                             const std::function<void(QFileDialog*)>& check = {}) {
    QTimer::singleShot(0, [filter, base, check] {
        QFileDialog* dlg = nullptr;
        ASSERT_TRUE(waitUntil([&dlg] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "saveasDialog" && w->isVisible()) dlg = qobject_cast<QFileDialog*>(w);
            return dlg != nullptr;
        }));
        if (check) check(dlg);
        dlg->selectNameFilter(filter);
        typeFileName(dlg, base);
        auto* buttons = dlg->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Save)->click();
    });
}

// A temporary HOME and configuration folder, and SANE pointed at our own configuration.
class AppEnvironment {
  public:
    AppEnvironment() {
        qputenv("HOME", QFile::encodeName(home.path()));
        AppPaths::setConfigDirForTest(home.path() + "/config");
        QDir().mkpath(home.path() + "/config");
    }
    QString configDir() const { return home.path() + "/config"; }
    QTemporaryDir home;
};

// Answers the next template name dialog with a name (empty: cancel it).
class NameTyper : public QObject {
  public:
    QStringList names;  // one per dialog that comes up
    int shown = 0;
    NameTyper() {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<AddTemplate*>(w);
                if (!d || !d->isVisible()) continue;
                const QString name = shown < names.size() ? names.at(shown) : QString();
                ++shown;
                auto* edit = d->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
                edit->clear();
                edit->insert(name);
                d->findChild<QPushButton*>(name.isEmpty() ? QStringLiteral("pushButton_2")
                                                          : QStringLiteral("pushButton"))
                    ->click();
            }
        });
        m_timer.start();
    }

  private:
    QTimer m_timer;
};

// A stand-in viewer that writes down its arguments, one a line.
inline void writeRecordingViewer(const QString& viewer, const QString& argsFile) {
    QFile f(viewer);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n").arg(argsFile).toUtf8());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline void prepareTestProcess();

// The hot-plug watch of a test hears device events only under vscan-run, where they are the
// virtual scanner's: a device of the machine that comes or goes must not drop a test's scanner.
inline void keepMachineDeviceEventsOut() {
    if (!qEnvironmentVariableIsSet("VSCAN_CONTROL")) CTestUSB::ignoreKernelEventsForTest();
}

// The main of the GUI and end-to-end test programs.
inline int runAppTests(int argc, char** argv) {
    prepareTestProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The main of the test programs that run on a virtual X server.
inline int runOnScreenTests(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Plain widgets: no GL integration, so no GL driver of the machine is loaded.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("SANE_CONFIG_DIR", ORLIX_TEST_SANE_DIR);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

inline void prepareTestProcess() {
    keepMachineDeviceEventsOut();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SANE_CONFIG_DIR", ORLIX_TEST_SANE_DIR);
#ifdef ORLIX_TEST_SANE_BACKEND
    // Held open so that the test backend stays mapped after sane_exit: the leak checker then
    // names it in its reports, and its own leaks are suppressed by name.
    dlopen(ORLIX_TEST_SANE_BACKEND, RTLD_NOW | RTLD_LOCAL);
#endif
}
