// The main window on a fake SANE with one scanner, its page folder in the test's own home.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "AppTestSupport.h"
#include "Globals.h"
#include "HotplugSane.h"
#include "PageDatabase.h"
#include "scaner.h"
#include "ui_scaner.h"

class MainWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setSaneApiForTest(&fake);
        m_file_path = env.home.path() + "/pages/";
        QDir().mkpath(m_file_path);
        ASSERT_TRUE(AppPaths::ensureBaseDir());
        window = std::make_unique<scaner>();
        ui = window->form();
        list = ui->listWidget;
    }
    void TearDown() override {
        window.reset();
        setSaneApiForTest(nullptr);
    }

    AppEnvironment env;
    HotplugSane fake{{{"orlix_adv:libusb:001:002", "ORLIX", "M1"}}};
    std::unique_ptr<scaner> window;
    Ui_scaner* ui = nullptr;
    QMyListWidget* list = nullptr;
};

// A second connection that holds the page database's write lock; meanwhile the application's
// connections give up at once instead of waiting out their busy time-out.
class WriteLock {
  public:
    WriteLock() : m_timeout(PageDatabase::setBusyTimeoutForTest(0)) {
        sqlite3_open(QFile::encodeName(AppPaths::databaseFile()).constData(), &m_db);
        ok = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        PageDatabase::setBusyTimeoutForTest(m_timeout);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool ok = false;

  private:
    int m_timeout;
    sqlite3* m_db = nullptr;
};
