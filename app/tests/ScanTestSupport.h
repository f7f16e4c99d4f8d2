// Shared pieces of the application's scan tests: page files read back with outside programs, and a
// fixture that opens a scanner through the device list and runs batches on its main window.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSignalSpy>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "AppTestSupport.h"
#include "BatchSettings.h"
#include "CScan.h"
#include "Devicelist.h"
#include "Globals.h"
#include "OptionPush.h"
#include "SignalWait.h"
#include "scaner.h"

struct Pnm {
    int width = 0;
    int height = 0;
    int maxval = 0;
    QByteArray kind;
    QByteArray pixels;
};

// Parses a binary PNM (P4, P5, P6), skipping comment lines.
inline Pnm parsePnm(const QByteArray& bytes) {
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

// The environment of an outside program: none of the sanitizer runtime and preloads this test runs
// under.
inline QProcessEnvironment outsideEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_PRELOAD");
    return env;
}

// The standard output of a program that ran to a zero exit; empty otherwise.
inline QByteArray runProgram(const QString& program, const QStringList& args,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.start(program, args);
    if (!proc.waitForFinished(kHangGuardMs) || proc.exitStatus() != QProcess::NormalExit ||
        proc.exitCode() != 0)
        return QByteArray();
    return proc.readAllStandardOutput();
}

// Mean absolute difference of two samples arrays of one size.
inline double meanDifference(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return 256.0;
    double sum = 0;
    for (int k = 0; k < a.size(); ++k)
        sum += std::abs(static_cast<unsigned char>(a[k]) - static_cast<unsigned char>(b[k]));
    return sum / a.size();
}

// PSNR of two RGB images of one size over all channels; 99 for equal images, 0 for other sizes.
inline double psnr(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Checks that a JPEG file's JFIF header gives `dpi` dots per inch both ways.
inline void expectJfifDensity(const QString& file, int dpi) {
    QFile jpeg(file);
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray head = jpeg.read(20);
    ASSERT_EQ(head.mid(6, 4), "JFIF");
    EXPECT_EQ(head[13], 1);
    EXPECT_EQ((static_cast<unsigned char>(head[14]) << 8) | static_cast<unsigned char>(head[15]), dpi);
    EXPECT_EQ((static_cast<unsigned char>(head[16]) << 8) | static_cast<unsigned char>(head[17]), dpi);
}

// Opens a scanner through the device list with the model's settings file and runs batches.
// Pixels of a 32-bit image that differ from a P6 page of the same size.
inline int pixelsDiffering(const QImage& shown, const Pnm& want) {
    int differing = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(want.pixels.constData()) +
                            3 * (static_cast<qsizetype>(y) * want.width + x);
            differing += shown.pixel(x, y) != qRgb(p[0], p[1], p[2]) ? 1 : 0;
        }
    return differing;
}

class AppScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SANE_Int version = 0;
        sane().init(&version);
        device = nullptr;
        mShowmainui = false;
        pages = env.home.path() + "/pages";
    }
    void TearDown() override { list.reset(); }
    // The folder of the per-model settings files the program reads.
    virtual QString settingsDir() const { return env.configDir(); }
    // Prepares the model's settings file as an initialised one whose template 0 holds the naming and
    // storage of these tests and a fixed scan area, searches and selects the scanner of `row`, then
    // sets `options` (SANE name, value) on the open scanner over what the settings dialog pushed.
    void openScanner(const QString& model, const QStringList& options, int fileType, int resolution,
                     int pagesPerBatch, int row = 0) {
        writeBatchSettings(settingsDir() + "/" + model + ".ini", model, fileType, resolution, pagesPerBatch,
                           pages);
        selectScanner(row);
        if (::testing::Test::HasFatalFailure()) return;
        for (int i = 0; i + 1 < options.size(); i += 2)
            OptionPush::setOption(device, options[i].toUtf8().constData(),
                                  options[i + 1].toUtf8().constData());
        page_to_scan = pagesPerBatch;
        show_progressui = false;
    }
    // Searches the scanners and selects the one of `row`, as the user does in the device list.
    void selectScanner(int row = 0) {
        list = std::make_unique<Devicelist>();
        ASSERT_TRUE(waitUntil([this] { return list->searchThread()->isFinished(); }));
        QApplication::processEvents();
        auto* rows = list->findChild<QListWidget*>("devicelist");
        ASSERT_NE(rows, nullptr);
        ASSERT_GT(rows->count(), row);
        rows->setCurrentRow(row);
        list->on_select_clicked();
        ASSERT_NE(device.load(), nullptr);
        main = list->mainWindow();
        ASSERT_NE(main, nullptr);
    }
    // Runs one request and waits until the batch has ended and its pages are listed.
    void scanBatch(const std::function<void()>& request, int expectListed) {
        QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
        request();
        ASSERT_TRUE(caught(ended));
        ASSERT_TRUE(waitUntil([this, expectListed] { return main->pageList()->count() == expectListed; }))
            << main->pageList()->count() << " pages listed";
    }
    QStringList tableRows() {
        const QByteArray out =
            runProgram("sqlite3", {AppPaths::databaseFile(), "select id,filename,type,mark from scanimage"});
        return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    }
    // A 3-page append batch into "scan-0001.jpg" to "scan-0003.jpg" (ids 1 to 3, marks 1 to 3), then
    // two pages inserted before the selected second page, named by the next counters ("scan-0004.jpg",
    // "scan-0005.jpg"); the page numbers follow the list order. checkPage(file, k) checks the k-th page the
    // scanner gave.
    void appendThenInsertBefore(const std::function<void(const QString&, int)>& checkPage) {
        page_to_scan = 3;
        scanBatch([this] { main->on_scan_action_triggered(); }, 3);
        if (HasFatalFailure()) return;
        const QString f = pages + "/";
        EXPECT_EQ(tableRows(),
                  (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0002.jpg|jpg|2",
                               "3|" + f + "scan-0003.jpg|jpg|3"}));
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            checkPage(pageFile(i), i);
        }

        page_to_scan = 2;
        main->pageList()->setCurrentRow(1);
        scanBatch([this] { main->insertscan(); }, 5);
        if (HasFatalFailure()) return;
        EXPECT_EQ(tableRows(),
                  (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0004.jpg|jpg|2",
                               "3|" + f + "scan-0005.jpg|jpg|3", "4|" + f + "scan-0002.jpg|jpg|4",
                               "5|" + f + "scan-0003.jpg|jpg|5"}));
        QListWidget* pagesList = main->pageList();
        for (int r = 0; r < 5; ++r) EXPECT_EQ(pagesList->item(r)->text(), QString::asprintf("%05d", r + 1));
        for (int k = 1; k <= 2; ++k) {
            SCOPED_TRACE(k);
            const QString file = f + QString("scan-000%1.jpg").arg(3 + k);
            EXPECT_EQ(pagesList->item(k)->toolTip(), file);
            checkPage(file, 3 + k);
        }
    }
    // The page file of counter `n` in the page folder.
    QString pageFile(int n, const QString& suffix = "jpg") const {
        return pages + QString("/scan-%1.").arg(n, 4, 10, QChar('0')) + suffix;
    }

    AppEnvironment env;
    QString pages;
    std::unique_ptr<Devicelist> list;
    scaner* main = nullptr;
};
