// Batch documents of "pdf" and "ofd" batches from the virtual scanner, on screen: one document in the
// scan folder, checked with outside tools, and its progress dialog kept as a screenshot.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include "ExportActions.h"
#include "ExportSetting.h"
#include "ProgressDialog.h"
#include "ScanTestSupport.h"
#include "ui_scaner.h"

namespace {

const QString kModel = QStringLiteral("ModelDA");
constexpr int kDpi = 300;
const QStringList kColourPage = {"source", "ADF Front", "mode", "Color", "resolution", QString::number(kDpi),
                                 "br-x",   "40",        "br-y", "30"};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mean difference of two RGB pages of w x h after averaging 16 x 16 blocks: the renderer resamples
// (about half a pixel off), so the scanner's pixel noise is compared by area, not pixel by pixel.
double blockDifference(const QByteArray& a, const QByteArray& b, int w, int h) {
    if (a.size() != b.size() || a.size() != w * h * 3) return 256.0;
    const int n = 16;
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by + n <= h; by += n)
        for (int bx = 0; bx + n <= w; bx += n)
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + n; ++y)
                    for (int x = bx; x < bx + n; ++x) {
                        sa += static_cast<unsigned char>(a[(y * w + x) * 3 + c]);
                        sb += static_cast<unsigned char>(b[(y * w + x) * 3 + c]);
                    }
                sum += std::abs(sa - sb) / double(n * n);
                ++blocks;
            }
    return blocks ? sum / blocks : 256.0;
}

// Grabs the dialog as it is shown.
class ShowGrabber : public QObject {
  public:
    QImage shot;
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w) shot = w->grab().toImage();
        return false;
    }
};

class BatchDocument : public AppScanTest {
  protected:
    // A three-sheet batch of file type `type` (2 pdf, 3 ofd); the document it left in the scan folder.
    QImage shot;
    int shows = 0;
    QString scanDocument(int type, const char* ext, const QString& shotName) {
        openScanner(kModel, kColourPage, type, kDpi, 3);
        if (HasFatalFailure()) return QString();
        ProgressDialog* progress = main->exportActions()->progressDialog();
        ShowGrabber shown;
        progress->installEventFilter(&shown);
        // Later, with a page name shown, when the dialog is still up as the name arrives.
        shot = QImage();
        const auto grab = QObject::connect(main->scanThread(), &CScan::progress_convert_imagename, progress,
                                           [this, progress] {
                                               if (progress->isVisible()) shot = progress->grab().toImage();
                                           });
        // The document's end may ask a question that deletes the pages: the batch is waited for by
        // the end of its document's progress (each count runs after the window's own slot).
        shows = 0;
        const auto counted = QObject::connect(main->scanThread(), &CScan::progress_convert_show, progress,
                                              [this] { ++shows; });
        main->on_scan_action_triggered();
        const QString filter = QString("*.") + ext;
        EXPECT_TRUE(waitUntil([&] { return shows == 2; }));
        QObject::disconnect(counted);
        QObject::disconnect(grab);
        progress->removeEventFilter(&shown);
        if (shot.isNull()) shot = shown.shot;
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), QSize(482, 271));
        EXPECT_TRUE(shot.save(QString(ORLIX_SCREENSHOT_DIR) + "/" + shotName));
        const QStringList docs = QDir(pages).entryList({filter});
        EXPECT_EQ(docs.size(), 1);
        const QString name = docs.value(0);
        // Named by the naming settings of its pages (prefix "scan", a four-digit counter).
        EXPECT_EQ(name, QString("scan-0001.") + ext);
        return pages + "/" + name;
    }
};

}  // namespace

TEST_F(BatchDocument, PdfBatchEndsAsOneDocument) {
    MessageBoxCatcher catcher;
    const QString pdf = scanDocument(2, "pdf", "export-progress-pdf.png");
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_FALSE(runProgram("qpdf", {"--check", pdf}).isEmpty());
    const QString info = QString::fromUtf8(runProgram("pdfinfo", {"-f", "1", "-l", "3", pdf}));
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n")));
    QTemporaryDir out;
    ASSERT_EQ(QProcess::execute("pdfimages", {"-j", pdf, out.filePath("img")}), 0);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const QString page = pageFile(i);
        const Pnm decoded = parsePnm(runProgram("djpeg", {"-pnm", page}));
        const QRegularExpressionMatch m =
            QRegularExpression(QString("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(i)).match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), decoded.width * 72.0 / kDpi, 0.01);
        EXPECT_NEAR(m.captured(2).toDouble(), decoded.height * 72.0 / kDpi, 0.01);
        EXPECT_EQ(fileBytes(out.filePath(QString("img-%1.jpg").arg(i - 1, 3, 10, QChar('0')))),
                  fileBytes(page));
        // At 300 dpi; the size is given so that rounding of the page size in points adds no row.
        ASSERT_EQ(QProcess::execute(
                      "pdftoppm", {"-r", "300", "-scale-to-x", QString::number(decoded.width), "-scale-to-y",
                                   QString::number(decoded.height), "-f", QString::number(i), "-l",
                                   QString::number(i), pdf, out.filePath("r")}),
                  0);
        const Pnm rendered = parsePnm(fileBytes(out.filePath(QString("r-%1.ppm").arg(i))));
        EXPECT_EQ(rendered.width, decoded.width);
        EXPECT_EQ(rendered.height, decoded.height);
        const Pnm other = parsePnm(runProgram("djpeg", {"-pnm", pageFile(i % 3 + 1)}));
        const double own = blockDifference(rendered.pixels, decoded.pixels, decoded.width, decoded.height);
        const double next = blockDifference(rendered.pixels, other.pixels, decoded.width, decoded.height);
        EXPECT_LT(own, 6.0);
        EXPECT_GT(next, 5 * own);
    }
    // A PDF batch tells where it went and offers no deletion; its pages stay.
    ASSERT_TRUE(waitUntil([&] { return !catcher.texts.isEmpty(); }));
    EXPECT_EQ(catcher.texts, QStringList{"已经导出:" + pdf});
    EXPECT_EQ(main->pageList()->count(), 3);
}

TEST_F(BatchDocument, OfdBatchEndsAsOneDocumentAndYesDeletesItsPages) {
    MessageBoxCatcher catcher;
    catcher.answer = "是";
    QStringList files;
    const QString ofd = scanDocument(3, "ofd", "export-progress-ofd.png");
    ASSERT_FALSE(ofd.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !catcher.texts.isEmpty() && main->pageList()->count() == 0; }));
    EXPECT_EQ(catcher.texts, QStringList{"已经导出:" + ofd + "\n是否删除导出的图片"});
    EXPECT_EQ(QProcess::execute("unzip", {"-tq", ofd}), 0);
    QTemporaryDir parts;
    ASSERT_EQ(QProcess::execute("unzip", {"-q", ofd, "-d", parts.path()}), 0);
    QDirIterator it(parts.path(), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    int xml = 0;
    while (it.hasNext()) {
        ++xml;
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", it.next()}), 0);
    }
    EXPECT_EQ(xml, 7);  // OFD.xml, Document.xml, two resource parts, three pages
    // The pages were deleted on "是": the package's images are read back without comparing files.
    const QByteArray layout = runProgram("python3", {ORLIX_CHECK_OFD, ofd});
    EXPECT_EQ(QString::fromUtf8(layout).count("\"kind\": \"image\""), 3);
    // Each page at the size of the scan window (40 x 30 mm), not on an A4 frame.
    const QJsonArray doc = QJsonDocument::fromJson(layout).array();
    ASSERT_EQ(doc.size(), 3);
    for (const QJsonValue& page : doc) {
        const QJsonArray box = page.toObject()["box"].toArray();
        ASSERT_EQ(box.size(), 4);
        EXPECT_NEAR(box[2].toDouble(), 40, 0.2);
        EXPECT_NEAR(box[3].toDouble(), 30, 0.2);
        const QJsonArray boundary = page.toObject()["objects"].toArray()[0].toObject()["boundary"].toArray();
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(boundary[k].toDouble(), box[k].toDouble(), 1e-3) << k;
    }
    EXPECT_EQ(main->pageList()->count(), 0);
    EXPECT_TRUE(tableRows().isEmpty());
}

namespace {

// Pages exported through what the window shows: the tool bar's buttons and the page menu.
class ExportOnScreen : public AppScanTest {
  protected:
    // Clicks the tool bar's button of `action`, which must be shown and enabled.
    void clickToolBar(QAction* action) {
        QWidget* button = main->form()->toolBar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Waits for the end question of an export of `name`, answered "否".
    void waitForEnd(const QString& name) {
        const QString text = "已经导出:" + name + "\n是否删除导出的图片";
        EXPECT_TRUE(waitUntil([&] { return catcher.texts.contains(text); }))
            << catcher.texts.join('|').toStdString();
    }
    MessageBoxCatcher catcher;
};

}  // namespace

// PDF from the tool bar, multi-page TIFF from the page menu, OFD of all pages with the default
// settings: each page of each document at the size of its image at the scan resolution.
TEST_F(ExportOnScreen, PdfTiffAndOfdFromTheToolBarAndThePageMenu) {
    catcher.answer = "否";
    openScanner(kModel, kColourPage, 0, kDpi, 3);
    ASSERT_FALSE(HasFatalFailure());
    Ui_scaner* ui = main->form();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kHangGuardMs));
    scanBatch([&] { clickToolBar(ui->scan_action); }, 3);
    ASSERT_FALSE(HasFatalFailure());
    QList<QSize> sizes;
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        files << pageFile(i);
        sizes << QImageReader(pageFile(i)).size();
        ASSERT_TRUE(sizes.last().isValid());
    }
    QTemporaryDir out;
    QListWidget* pageList = main->pageList();

    pageList->selectAll();
    answerSaveDialog("pdf多页", out.filePath("pages"));
    clickToolBar(ui->action_saveas);
    waitForEnd("pages.pdf");
    const QString pdf = out.filePath("pages.pdf");
    EXPECT_FALSE(runProgram("qpdf", {"--check", pdf}).isEmpty());
    const QString info = QString::fromUtf8(runProgram("pdfinfo", {"-f", "1", "-l", "3", pdf}));
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m =
            QRegularExpression(QString("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(i + 1))
                .match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), sizes[i].width() * 72.0 / kDpi, 0.01);
        EXPECT_NEAR(m.captured(2).toDouble(), sizes[i].height() * 72.0 / kDpi, 0.01);
    }

    // The page menu, opened on a selected page, keeps the selection.
    pageList->selectAll();
    const QPoint onPage = pageList->visualItemRect(pageList->item(1)).center();
    QTest::mouseClick(pageList->viewport(), Qt::RightButton, {}, onPage);
    QMenu* menu = main->pageMenu();
    ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
    QAction* exportEntry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "导出图片") exportEntry = a;
    ASSERT_NE(exportEntry, nullptr);
    ASSERT_TRUE(exportEntry->isEnabled());
    EXPECT_EQ(pageList->selectedItems().size(), 3);
    answerSaveDialog("tiff多页", out.filePath("pages"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportEntry).center());
    waitForEnd("pages.tiff");
    const QString tiff = out.filePath("pages.tiff");
    const QString tinfo = QString::fromUtf8(runProgram("tiffinfo", {tiff}));
    EXPECT_EQ(tinfo.count("TIFF Directory at offset"), 3);
    EXPECT_EQ(tinfo.count("Resolution: 300, 300 pixels/inch"), 3) << tinfo.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tinfo.contains(
            QString("Image Width: %1 Image Length: %2").arg(sizes[i].width()).arg(sizes[i].height())))
            << i;

    // All pages with the export settings as they come.
    QTimer::singleShot(0, [this, &out] {
        ExportSetting* dlg = main->exportActions()->exportSetting();
        ASSERT_TRUE(waitUntil([dlg] { return dlg->isVisible(); }));
        dlg->findChild<QLineEdit*>("saveas_filepath")->setText(out.path() + "/");
        dlg->findChild<QPushButton*>("pushButton_2")->click();
    });
    clickToolBar(ui->action_saveasAll);
    waitForEnd("OFD0001.ofd");
    const QByteArray layout =
        runProgram("python3", QStringList{ORLIX_CHECK_OFD, out.filePath("OFD0001.ofd")} + files);
    const QJsonArray doc = QJsonDocument::fromJson(layout).array();
    ASSERT_EQ(doc.size(), 3) << layout.toStdString();
    for (int i = 0; i < 3; ++i) {
        const QJsonArray box = doc[i].toObject()["box"].toArray();
        ASSERT_EQ(box.size(), 4);
        EXPECT_NEAR(box[2].toDouble(), sizes[i].width() * 25.4 / kDpi, 1e-3);
        EXPECT_NEAR(box[3].toDouble(), sizes[i].height() * 25.4 / kDpi, 1e-3);
    }
    EXPECT_EQ(pageList->count(), 3);
}

int main(int argc, char** argv) {
    return runOnScreenTests(argc, argv);
}
