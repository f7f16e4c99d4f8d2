// Batches from SANE's test backend through the device list, the scan and page store threads into
// page files and the page table, checked with outside programs (sqlite3, djpeg, tiffinfo).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <cmath>
#include <memory>

#include "AppTestSupport.h"
#include "CSaveImage.h"
#include "CScan.h"
#include "DeviceModels.h"
#include "Devicelist.h"
#include "Globals.h"
#include "scaner.h"

namespace {

struct Pnm {
    int width = 0;
    int height = 0;
    int maxval = 0;
    QByteArray kind;
    QByteArray pixels;
};

// Parses a binary PNM (P4, P5, P6), skipping comment lines.
Pnm parsePnm(const QByteArray& bytes) {
    Pnm p;
    int pos = 0;
    auto token = [&]() {
        for (;;) {
            while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        const int start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        return bytes.mid(start, pos - start);
    };
    p.kind = token();
    p.width = token().toInt();
    p.height = token().toInt();
    p.maxval = p.kind == "P4" ? 1 : token().toInt();
    p.pixels = bytes.mid(pos + 1);
    return p;
}

QByteArray run(const QString& program, const QStringList& args) {
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        return QByteArray();
    return proc.readAllStandardOutput();
}

class TestBackendScan : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceModels::acceptForTest({"frontend-tester"});
        SANE_Int version = 0;
        sane().init(&version);
        device = nullptr;
        mShowmainui = false;
        pages = env.home.path() + "/pages";
    }
    void TearDown() override {
        list.reset();
        DeviceModels::acceptForTest({});
    }
    // Writes the model's settings file, then searches and selects the first scanner.
    void openScanner(const QStringList& options, int fileType, int resolution, int pagesPerBatch) {
        QSettings ini(env.configDir() + "/frontend-tester.ini", QSettings::IniFormat);
        ini.setValue("image/filetype", fileType);
        ini.setValue("image/image_quality_set", 4);
        ini.setValue("image/resolution", resolution);
        ini.setValue("name/prefix", "scan");
        ini.setValue("name/counter", true);
        ini.setValue("name/digits", 4);
        ini.setValue("scan/path", pages);
        ini.setValue("scan/page_to_scan", pagesPerBatch);
        ini.setValue("scan/show_progressui", false);
        for (int i = 0; i + 1 < options.size(); i += 2) ini.setValue("options/" + options[i], options[i + 1]);
        ini.sync();
        list = std::make_unique<Devicelist>();
        ASSERT_TRUE(waitUntil([this] { return list->searchThread()->isFinished(); }));
        QApplication::processEvents();
        list->on_select_clicked();
        ASSERT_NE(device.load(), nullptr);
        main = list->mainWindow();
    }
    // Runs one request and waits until the batch has ended and its pages are listed.
    void scanBatch(const std::function<void()>& request, int expectListed) {
        QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
        request();
        ASSERT_TRUE(ended.wait(60000));
        ASSERT_TRUE(waitUntil([this, expectListed] { return main->pageList()->count() == expectListed; }));
    }
    QStringList tableRows() {
        const QByteArray out =
            run("sqlite3", {AppPaths::databaseFile(), "select id,filename,type,mark from scanimage"});
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    }
    // The test backend's page for the same options, straight from scanimage.
    Pnm reference(const QStringList& scanimageArgs) {
        return parsePnm(run("scanimage", QStringList{"-d", "test:0", "--format=pnm"} + scanimageArgs));
    }

    AppEnvironment env;
    QString pages;
    std::unique_ptr<Devicelist> list;
    scaner* main = nullptr;
};

TEST_F(TestBackendScan, JpegAppendThenInsertBefore) {
    openScanner({"source", "Automatic Document Feeder", "mode", "Color", "test-picture", "Grid", "resolution",
                 "50", "br-x", "40", "br-y", "30", "read-limit", "true", "read-limit-size", "1000"},
                0, 50, 3);
    scanBatch([this] { main->on_scan_action_triggered(); }, 3);
    const QString f = pages + "/";
    EXPECT_EQ(tableRows(), (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0002.jpg|jpg|2",
                                        "3|" + f + "scan-0003.jpg|jpg|3"}));

    const Pnm ref = reference(
        {"--mode", "Color", "--test-picture", "Grid", "--resolution", "50", "-x", "40", "-y", "30"});
    ASSERT_EQ(ref.kind, "P6");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const QString file = f + QString("scan-%1.jpg").arg(i, 4, 10, QChar('0'));
        const Pnm got = parsePnm(run("djpeg", {"-pnm", file}));
        ASSERT_EQ(got.width, ref.width);
        ASSERT_EQ(got.height, ref.height);
        ASSERT_EQ(got.pixels.size(), ref.pixels.size());
        double sum = 0;
        for (int k = 0; k < got.pixels.size(); ++k)
            sum += std::abs(static_cast<unsigned char>(got.pixels[k]) -
                            static_cast<unsigned char>(ref.pixels[k]));
        EXPECT_LT(sum / got.pixels.size(), 4.0);
        // JFIF density: dots per inch, 50 both ways.
        QFile jpeg(file);
        ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
        const QByteArray head = jpeg.read(20);
        ASSERT_EQ(head.mid(6, 4), "JFIF");
        EXPECT_EQ(head[13], 1);
        EXPECT_EQ((static_cast<unsigned char>(head[14]) << 8) | static_cast<unsigned char>(head[15]), 50);
        EXPECT_EQ((static_cast<unsigned char>(head[16]) << 8) | static_cast<unsigned char>(head[17]), 50);
    }

    // Two pages inserted before the selected second page take its predecessor's mark.
    page_to_scan = 2;
    main->pageList()->setCurrentRow(1);
    scanBatch([this] { main->insertscan(); }, 5);
    EXPECT_EQ(tableRows(),
              (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0001-001.jpg|jpg|1",
                           "3|" + f + "scan-0001-002.jpg|jpg|1", "4|" + f + "scan-0002.jpg|jpg|2",
                           "5|" + f + "scan-0003.jpg|jpg|3"}));
    QListWidget* pagesList = main->pageList();
    for (int r = 0; r < 5; ++r) EXPECT_EQ(pagesList->item(r)->text(), QString::asprintf("%05d", r + 1));
    EXPECT_EQ(pagesList->item(1)->data(Qt::UserRole).toString(), f + "scan-0001-001.jpg");
    EXPECT_EQ(pagesList->item(2)->data(Qt::UserRole).toString(), f + "scan-0001-002.jpg");

    // One page inserted after the selected first page.
    page_to_scan = 1;
    pagesList->setCurrentRow(0);
    scanBatch([this] { main->addscan(); }, 6);
    EXPECT_EQ(tableRows(),
              (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0001-003.jpg|jpg|1",
                           "3|" + f + "scan-0001-001.jpg|jpg|1", "4|" + f + "scan-0001-002.jpg|jpg|1",
                           "5|" + f + "scan-0002.jpg|jpg|2", "6|" + f + "scan-0003.jpg|jpg|3"}));
    EXPECT_EQ(pagesList->item(1)->data(Qt::UserRole).toString(), f + "scan-0001-003.jpg");
}

TEST_F(TestBackendScan, BitonalPageBecomesOneBitTiff) {
    openScanner({"mode", "Gray", "depth", "1", "test-picture", "Grid", "resolution", "75", "br-x", "40",
                 "br-y", "30"},
                1, 75, 1);
    scanBatch([this] { main->on_scan_action_triggered(); }, 1);
    const QString file = pages + "/scan-0001.tiff";
    const QString info = QString::fromUtf8(run("tiffinfo", {file}));
    EXPECT_TRUE(info.contains("Bits/Sample: 1")) << info.toStdString();
    EXPECT_TRUE(info.contains("Resolution: 75, 75 pixels/inch")) << info.toStdString();

    // Black stays black: the page matches the backend's own bitmap pixel for pixel.
    const Pnm ref = reference({"--mode", "Gray", "--depth", "1", "--test-picture", "Grid", "--resolution",
                               "75", "-x", "40", "-y", "30"});
    ASSERT_EQ(ref.kind, "P4");
    const Pnm got = parsePnm(run("tifftopnm", {file}));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.kind, "P4");
    const int rowBytes = (ref.width + 7) / 8;
    int blackSeen = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const int bit = 7 - x % 8;
            const int want = (static_cast<unsigned char>(ref.pixels[y * rowBytes + x / 8]) >> bit) & 1;
            const int have = (static_cast<unsigned char>(got.pixels[y * rowBytes + x / 8]) >> bit) & 1;
            ASSERT_EQ(have, want) << x << "," << y;
            blackSeen += want;
        }
    EXPECT_GT(blackSeen, 0);
}

TEST_F(TestBackendScan, EmptyFeederIsReported) {
    // The test backend's feeder is empty after ten sheets.
    openScanner({"source", "Automatic Document Feeder", "mode", "Gray", "resolution", "25", "br-x", "10",
                 "br-y", "10"},
                0, 25, 10);
    scanBatch([this] { main->on_scan_action_triggered(); }, 10);
    MessageBoxCatcher catcher;
    QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
    main->on_scan_action_triggered();
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_TRUE(waitUntil([&catcher] { return !catcher.texts.isEmpty(); }));
    EXPECT_EQ(catcher.texts, QStringList{"自动进稿器无纸"});
    EXPECT_EQ(tableRows().size(), 10);
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
