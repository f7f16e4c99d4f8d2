// The main window on a fake SANE with one scanner, its page folder in the test's own home.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "AppTestSupport.h"
#include "Globals.h"
#include "HotplugSane.h"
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
