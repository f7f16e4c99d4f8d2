// Text recognition on a real X server, on text sheets scanned by the virtual scanner through our backend
// and driver: "开始识别" on each page against tesseract on the same page file, the pages exported as a
// double-layer OFD read back by the independent OFD readers (its layout, and ofd.js), and recognition after
// an unsaved edit. The truth of each page is the device's journal note of the sheet.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextEdit>

#include "DSOcrEngine.h"
#include "ExportActions.h"
#include "ExportSetting.h"
#include "Journal.h"
#include "OfdJsRender.h"
#include "OnScreenSupport.h"
#include "ProgressDialog.h"
#include "ReadingSupport.h"
#include "TextLayerChecks.h"

namespace {

// The scan window of the sheets: 5 x 3 in, gray at 300 dpi from the feeder's front.
const QStringList kTextWindow = {"source", "ADF Front", "mode", "Gray", "resolution",
                                 "300",    "br-x",      "127",  "br-y", "76.2"};
struct Sheet {
    const char* name;
    bool chinese;
    const char* languages;
    double rowsTolerancePx;  // of a text object's rows against its character's ink rows
};
// The engine's cells of Chinese characters stand up to about 12 px above and below their ink.
const Sheet kSheets[] = {{"English 10 pt", false, "eng", 8},
                         {"English 14 pt", false, "eng", 8},
                         {"Chinese 12 pt", true, "chi_sim", 12}};

// The first document of each sheet's front as the device's journal recorded it, by sheet.
QList<QJsonObject> journalTruths() {
    QList<QJsonObject> out;
    const std::string journal = qEnvironmentVariable("VSCAN_JOURNAL_DIR").toStdString() + "/text.journal";
    for (const std::string& note : vscan::Journal::ReadNotes(journal)) {
        const QString text = QString::fromStdString(note);
        if (!text.startsWith("page-truth ") || !text.contains(" side=front ")) continue;
        out << QJsonDocument::fromJson(text.section(' ', 3).toUtf8())["documents"].toArray().at(0).toObject();
    }
    return out;
}

class RecognitionOnScreen : public OnScreenTest {
  protected:
    void SetUp() override {
        AppScanTest::SetUp();
        DSOcrEngine::setFolderForTest(ORLIX_OCR_STAGE);
        scanSheets(kTextWindow, 3);
        if (HasFatalFailure()) return;
        main->exportActions()->setEndPausesForTest(0, 0);
        truths = journalTruths();
        ASSERT_EQ(truths.size(), 3);
    }
    void TearDown() override {
        AppScanTest::TearDown();
        DSOcrEngine::setFolderForTest(QString());
    }
    // Clicks "开始识别" on the tool bar; the pane's text after it.
    QString recognise() {
        QWidget* start = ui->toolBar->widgetForAction(ui->start_recognize);
        EXPECT_NE(start, nullptr);
        if (!start) return QString();
        testing::internal::CaptureStdout();
        QTest::mouseClick(start, Qt::LeftButton);
        testing::internal::GetCapturedStdout();
        return main->recognitionPane()->toPlainText();
    }
    static double errorRate(const QString& truth, const QString& read, bool chinese) {
        return reading::ErrorRate(truth.toStdString(), read.toStdString(), chinese);
    }

    QList<QJsonObject> truths;
};

TEST_F(RecognitionOnScreen, PaneBesideTesseractThenTheDoubleLayerOfd) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QStringList files = listed();
    QStringList panes;
    for (int k = 0; k < 3; ++k) {
        const Sheet& s = kSheets[k];
        SCOPED_TRACE(s.name);
        clickItem(k);
        main->recognitionPane()->setText("kept");
        const QString ours = recognise();
        panes << ours;
        screenshot(QString("recognition-on-screen-%1").arg(k + 1).toUtf8().constData());
        const QString theirs = QString::fromUtf8(
            runProgram("tesseract", {files[k], "-", "-l", s.languages}, outsideEnvironment()));
        const QString truth = textcheck::truthLines(truths[k]);
        ASSERT_FALSE(truth.isEmpty());
        const double ourRate = errorRate(truth, ours, s.chinese),
                     theirRate = errorRate(truth, theirs, s.chinese);
        std::printf("%s: pane error rate %.2f %%, tesseract %.2f %%\n", s.name, ourRate, theirRate);
        std::fflush(stdout);
        EXPECT_LE(ourRate, theirRate + 5.0) << ours.toStdString();
        textcheck::expectLinesInOrder(
            truth, ours, [&s](const QString& t, const QString& r) { return errorRate(t, r, s.chinese); });
    }

    // "导出文件" with "双层ofd": every page carries the characters the pane showed, under its image.
    const QString out = env.home.path() + "/out/";
    ASSERT_TRUE(QDir().mkpath(out));
    MessageBoxCatcher catcher;
    catcher.answer = "否";
    QTimer::singleShot(0, [this, out] {
        ExportSetting* dlg = main->exportActions()->exportSetting();
        ASSERT_TRUE(waitUntil([dlg] { return dlg->isVisible(); }));
        dlg->findChild<QLineEdit*>("saveas_filepath")->setText(out);
        dlg->findChild<QRadioButton*>("saveas_style_2")->setChecked(true);
        QCheckBox* twoLayers = dlg->findChild<QCheckBox*>("checkBox_doubleofd");
        ASSERT_NE(twoLayers, nullptr);
        ASSERT_EQ(twoLayers->text(), "双层ofd");
        // On the box itself: the check box may be wider than its box and text.
        if (!twoLayers->isChecked())
            QTest::mouseClick(twoLayers, Qt::LeftButton, {}, QPoint(8, twoLayers->height() / 2));
        ASSERT_TRUE(twoLayers->isChecked());
        screenshot("recognition-export-setting", dlg);
        QTest::mouseClick(dlg->findChild<QPushButton*>("pushButton_2"), Qt::LeftButton);
    });
    // The progress dialog's count and bar as they change: a page counted as each is recognised and written.
    ProgressDialog* progress = main->exportActions()->progressDialog();
    QStringList counts;
    QList<int> bar;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        const QString text = progress->progressLabel()->text();
        if (progress->isVisible() && (counts.isEmpty() || counts.last() != text)) {
            counts << text;
            bar << progress->findChild<QProgressBar*>()->value();
        }
    });
    watch.start(5);
    QTest::mouseClick(ui->toolBar->widgetForAction(ui->action_saveasAll), Qt::LeftButton);
    // The real engine on every page of a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return !catcher.texts.isEmpty(); }, 600000));
    watch.stop();
    EXPECT_EQ(counts, (QStringList{"0/3", "1/3", "2/3", "3/3"})) << counts.join(' ').toStdString();
    EXPECT_EQ(bar, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(catcher.texts, QStringList{"已经导出:OFD0001.ofd\n是否删除导出的图片"});
    EXPECT_EQ(pageList->count(), 3);
    const QByteArray layout = runProgram("python3", QStringList{ORLIX_CHECK_OFD, out + "OFD0001.ofd"} + files,
                                         outsideEnvironment());
    ASSERT_FALSE(layout.isEmpty()) << "the OFD reader refused the document";
    const QJsonArray doc = QJsonDocument::fromJson(layout).array();
    ASSERT_EQ(doc.size(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kSheets[k].name);
        const QImage page(files[k]);
        const QJsonArray objects = doc[k].toObject()["objects"].toArray();
        const QString text = QString(panes[k]).remove('\r').remove('\n');
        ASSERT_EQ(objects.size(), text.size() + 1);
        const textcheck::Layer layer = textcheck::checkTextLayer(objects, truths[k], page.width(),
                                                                 page.height(), kSheets[k].rowsTolerancePx);
        EXPECT_EQ(layer.joined, text);
        std::printf(
            "%s: %d of %d truth characters paired in order, %d within their ink rows, %d with the cell "
            "centre in the ink box\n",
            kSheets[k].name, layer.matched, layer.truth, layer.inRows, layer.placed);
        EXPECT_GE(layer.matched, layer.truth * 9 / 10);
        // Commas and the like: the engine's cell stands well above their ink.
        EXPECT_GE(layer.inRows, layer.matched * 95 / 100);
    }
    // ofd.js in headless Chromium shows each page image, and finds on it the text the pane showed.
    if (!ofdJsCanRun()) GTEST_SKIP() << ofdJsMissing();
    QStringList paneTexts;
    for (const QString& pane : panes) paneTexts << QString(pane).remove('\r').remove('\n');
    EXPECT_EQ(expectOfdJsShowsThePages(out + "OFD0001.ofd", files, 300), paneTexts);
}

// An unsaved turn of the shown page: recognition reads the stored page file, without the edit.
TEST_F(RecognitionOnScreen, AfterAnUnsavedEditTheStoredPageIsRead) {
    clickItem(1);
    const QString stored = recognise();
    ASSERT_GT(stored.size(), 30);
    QPushButton* right = editButton("右旋90度");
    ASSERT_NE(right, nullptr);
    QTest::mouseClick(right, Qt::LeftButton);
    const QString step = main->currentFile();
    ASSERT_TRUE(step.contains("/orlix_cache/")) << step.toStdString();
    main->recognitionPane()->setText("kept");
    EXPECT_EQ(recognise(), stored);
    screenshot("recognition-after-unsaved-edit");
    // The edit is still there to save or undo.
    EXPECT_EQ(main->currentFile(), step);
    EXPECT_TRUE(ui->pushButton_undo->isEnabled());
    EXPECT_EQ(QImage(listed()[1]).size(), QImage(step).size().transposed());
}

}  // namespace

int main(int argc, char** argv) {
    return runOnScreenTests(argc, argv);
}
