// The program as `make run` builds it: the engine folder, the configuration folder and the help
// document of its own tree (compiled in, no test seam), started as a user who can't write that tree.
// Two starts, each its own process with the same home: the first recognises a scanned page and saves
// a template, the second finds the template and opens the help document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>

#include "ConfigCheck.h"
#include "OnScreenSupport.h"
#include "setparam.h"
#include "ui_scaner.h"
#include "ui_setparam.h"

namespace {

const QStringList kTextWindow = {"source", "ADF Front", "mode", "Gray", "resolution",
                                 "300",    "br-x",      "127",  "br-y", "76.2"};
const QString kTemplate = QStringLiteral("发票 run");

class RunTree : public OnScreenTest {
  protected:
    void SetUp() override {
        AppScanTest::SetUp();
        ASSERT_NE(::geteuid(), 0u) << "run as a user (scripts/as-user)";
        // The built-in folders, as the program has them; the home the two starts share.
        qputenv("HOME", qgetenv("ORLIX_RUN_HOME"));
        pages = qEnvironmentVariable("ORLIX_RUN_HOME") + "/pages";
        AppPaths::setConfigDirForTest(QString());
        MessageBoxCatcher catcher;
        checkConfigDir(nullptr);
        // The tree belongs to the one who built it: the user is told where the settings live instead.
        if (::access(ORLIX_RUN_CONFIG_DIR, W_OK) != 0) {
            ASSERT_EQ(catcher.texts.size(), 1);
            EXPECT_TRUE(catcher.texts[0].contains(AppPaths::userConfigDir()))
                << catcher.texts[0].toStdString();
            EXPECT_EQ(AppPaths::configDir(), AppPaths::userConfigDir());
        } else {
            EXPECT_EQ(AppPaths::configDir(), ORLIX_RUN_CONFIG_DIR);
        }
    }
    QString settingsDir() const override { return AppPaths::configDir(); }
    QComboBox* templates() { return main->setParam()->form()->usertemplate; }
};

TEST_F(RunTree, FirstStartRecognisesAPageAndSavesATemplate) {
    scanSheets(kTextWindow, 1);
    ASSERT_FALSE(HasFatalFailure());
    QWidget* start = ui->toolBar->widgetForAction(ui->start_recognize);
    ASSERT_NE(start, nullptr);
    MessageBoxCatcher catcher;
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(catcher.texts.isEmpty()) << catcher.texts.join('|').toStdString();
    // A latin text sheet: words of letters in the pane.
    const QString text = main->recognitionPane()->toPlainText();
    EXPECT_GE(text.count(QRegularExpression("[A-Za-z]{3,}")), 10) << text.toStdString();

    NameTyper typer;
    typer.names = QStringList{kTemplate};
    main->setParam()->findChild<QPushButton*>("template_add")->click();
    EXPECT_EQ(typer.shown, 1);
    EXPECT_GE(templates()->findText(kTemplate), 1);
}

TEST_F(RunTree, SecondStartKeepsTheTemplateAndOpensHelp) {
    MessageBoxCatcher opening;
    selectScanner();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(opening.texts.isEmpty()) << opening.texts.join('|').toStdString();
    EXPECT_GE(templates()->findText(kTemplate), 1);
    // The page of the first start is listed again.
    ASSERT_EQ(main->pageList()->count(), 1);
    EXPECT_TRUE(main->pageList()->item(0)->toolTip().startsWith(pages + "/"));

    EXPECT_EQ(main->helpDocument(), ORLIX_RUN_HELP);
    const QString viewer = qEnvironmentVariable("ORLIX_RUN_HOME") + "/xdg-open";
    const QString opened = qEnvironmentVariable("ORLIX_RUN_HOME") + "/opened";
    writeRecordingViewer(viewer, opened);
    main->setHelpViewerForTest(viewer);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kHangGuardMs));
    QWidget* help = main->form()->toolBar->widgetForAction(main->form()->action_help);
    ASSERT_NE(help, nullptr);
    MessageBoxCatcher catcher;
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_TRUE(catcher.texts.isEmpty()) << catcher.texts.join('|').toStdString();
    QFile args(opened);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QString(ORLIX_RUN_HELP) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    return runOnScreenTests(argc, argv);
}
