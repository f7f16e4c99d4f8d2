// Batches from the virtual scanner through our backend and the HV driver into page files and the
// page table; each case runs under its own vscan-run with its scenario.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

#include "CSaveImage.h"
#include "JobGamma.h"
#include "Journal.h"
#include "PreviewWidgets.h"
#include "ProcessMemory.h"
#include "ScanTestSupport.h"
#include "setparam.h"
#include "ui_scaner.h"
#include "ui_setparam.h"

namespace {

const QString kModel = QStringLiteral("ModelDA");
constexpr int kDpi = 300;
// A colour page of 40 x 30 mm from the front of the feeder.
const QStringList kColourPage = {"source", "ADF Front", "mode", "Color", "resolution", QString::number(kDpi),
                                 "br-x",   "40",        "br-y", "30"};

QString scenario(const char* name) {
    return QStringLiteral(ORLIX_APP_SCENARIOS "/%1.vscan").arg(name);
}

// The page the scenario's virtual scanner sends for `sheet` at the size of `like`, after the job gamma.
Pnm scannerPage(const QString& scenarioFile, int sheet, const Pnm& like) {
    const int bits = like.kind == "P6" ? 24 : 8;
    Pnm page = parsePnm(runProgram(
        ORLIX_VSCAN_PAGE, {"--pnm", scenarioFile, QString::number(sheet), QString::number(like.width),
                           QString::number(like.height), QString::number(bits)}));
    static const std::vector<uint8_t> curve = DefaultJobCurve();
    for (char& c : page.pixels) c = static_cast<char>(curve[static_cast<unsigned char>(c)]);
    return page;
}

// The mean error JPEG coding at the best quality gives `page` (P5 or P6): cjpeg and djpeg of it.
double jpegError(const Pnm& page) {
    QTemporaryDir dir;
    QFile ppm(dir.filePath("page.ppm"));
    if (!ppm.open(QIODevice::WriteOnly)) return 0;
    ppm.write(page.kind + "\n" + QByteArray::number(page.width) + ' ' + QByteArray::number(page.height) +
              "\n255\n" + page.pixels);
    ppm.close();
    runProgram("cjpeg", {"-quality", "100", "-outfile", dir.filePath("page.jpg"), ppm.fileName()});
    const Pnm decoded = parsePnm(runProgram("djpeg", {"-pnm", dir.filePath("page.jpg")}));
    if (decoded.pixels.size() != page.pixels.size()) return 0;
    return meanDifference(decoded.pixels, page.pixels);
}

// A gray page turned a quarter counter-clockwise on screen `quarters` times.
Pnm turnedCounterClockwise(Pnm page, int quarters) {
    for (int q = 0; q < quarters; ++q) {
        QByteArray next(page.pixels.size(), '\0');
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                next[(page.width - 1 - x) * page.height + y] = page.pixels[y * page.width + x];
        page.pixels = next;
        std::swap(page.width, page.height);
    }
    return page;
}

// The page file holds the scenario's page of `sheet` within JPEG error, at the scan's resolution.
void expectPageOfSheet(const QString& file, const QString& scenarioFile, int sheet) {
    const Pnm got = parsePnm(runProgram("djpeg", {"-pnm", file}));
    ASSERT_EQ(got.kind, "P6") << file.toStdString();
    // 40 x 30 mm at 300 dpi.
    EXPECT_NEAR(got.width, 472, 2);
    EXPECT_NEAR(got.height, 354, 2);
    const Pnm want = scannerPage(scenarioFile, sheet, got);
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    // The page's noise makes the error of chroma subsampling large; the bound is that error.
    const double coding = jpegError(want);
    ASSERT_GT(coding, 0.0);
    EXPECT_LT(meanDifference(got.pixels, want.pixels), coding + 0.5);
    // A neighbouring sheet's page is far from it: the check tells the sheets apart.
    const Pnm other = scannerPage(scenarioFile, sheet > 1 ? sheet - 1 : sheet + 1, got);
    ASSERT_EQ(other.pixels.size(), got.pixels.size());
    EXPECT_GT(meanDifference(got.pixels, other.pixels), 4 * coding);
    expectJfifDensity(file, kDpi);
}

// The sheets the scanner's feeder picked and how each left it ("done", "ejected", ...), from its journal.
struct Feed {
    int picked = 0;
    QStringList ends;
};
Feed feedOf(const char* scanner) {
    Feed feed;
    const std::string journal =
        qEnvironmentVariable("VSCAN_JOURNAL_DIR").toStdString() + "/" + scanner + ".journal";
    for (const std::string& note : vscan::Journal::ReadNotes(journal)) {
        const QString text = QString::fromStdString(note);
        if (text.startsWith("sheet-start ")) ++feed.picked;
        if (text.startsWith("sheet-end ")) feed.ends << text.section("how=", 1).section(' ', 0, 0);
    }
    return feed;
}

QString optionText(SANE_Handle h, const char* name) {
    const int index = OptionPush::findOption(h, name);
    const SANE_Option_Descriptor* d = index > 0 ? sane().optionDescriptor(h, index) : nullptr;
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0) return QString();
    std::vector<char> value(static_cast<size_t>(d->size) + 1, '\0');
    if (sane().controlOption(h, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return QString();
    return QString::fromUtf8(value.data());
}

class VirtualScannerBatch : public AppScanTest {
  protected:
    // A fault on the second sheet of `scenarioName` shows `message`; the `kept` pages stored before it
    // (the second sheet's too when the fault came with its whole page) stay listed, in the table and on
    // disk, and nothing else is left in the page folder.
    void expectFaultKeepsPages(const char* scenarioName, const char* message, int kept) {
        openScanner(kModel, kColourPage, 0, kDpi, 0);
        MessageBoxCatcher catcher;
        scanBatch([this] { main->on_scan_action_triggered(); }, kept);
        ASSERT_TRUE(waitUntil([&catcher] { return !catcher.texts.isEmpty(); }));
        EXPECT_EQ(catcher.texts, QStringList{QString::fromUtf8(message)});
        QStringList rows, files;
        for (int k = 1; k <= kept; ++k) {
            rows << QString("%1|%2|jpg|%1").arg(k).arg(pageFile(k));
            files << QFileInfo(pageFile(k)).fileName();
            expectPageOfSheet(pageFile(k), scenario(scenarioName), k);
        }
        EXPECT_EQ(tableRows(), rows);
        EXPECT_EQ(QDir(pages).entryList(QDir::Files), files);
    }
};

TEST_F(VirtualScannerBatch, JpegAppendThenInsertBefore) {
    openScanner(kModel, kColourPage, 0, kDpi, 3);
    // Each batch ends on its page count before a further sheet is fed: the inserted pages are the
    // fourth and fifth sheets, and the sixth stays in the feeder.
    appendThenInsertBefore(
        [](const QString& file, int k) { expectPageOfSheet(file, scenario("feeder"), k); });
    const Feed feed = feedOf("feeder");
    EXPECT_EQ(feed.picked, 5);
    EXPECT_EQ(feed.ends, (QStringList{"done", "done", "done", "done", "done"}));
}

// Taken as a message, the multiple feed comes with the second sheet's whole page.
TEST_F(VirtualScannerBatch, MultipleFeedOnTheSecondSheet) {
    expectFaultKeepsPages("multifeed", "重张或纸张大小错误", 2);
}

TEST_F(VirtualScannerBatch, UnplugWhileTheSecondSheetIsRead) {
    expectFaultKeepsPages("unplug", "设备已拔出，请重新插入", 1);
}

// A sheet the device flags blank is skipped, as with blank-page removal: the batch goes on to the
// feeder's end with the other sheets' pages and no message.
TEST_F(VirtualScannerBatch, ABlankSheetIsSkippedAndTheBatchGoesOn) {
    openScanner(kModel, kColourPage, 0, kDpi, 0);
    ASSERT_FALSE(HasFatalFailure());
    MessageBoxCatcher catcher;
    scanBatch([this] { main->on_scan_action_triggered(); }, 3);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(catcher.texts.isEmpty()) << catcher.texts.join('|').toStdString();
    QStringList rows;
    const int sheets[] = {1, 3, 4};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        rows << QString("%1|%2|jpg|%1").arg(k).arg(pageFile(k));
        expectPageOfSheet(pageFile(k), scenario("blank"), sheets[k - 1]);
    }
    EXPECT_EQ(tableRows(), rows);
    EXPECT_EQ(feedOf("blank").picked, 4);
}

// Cancel pressed while the second page is stored: the scanner feeds no further sheet, and each sheet
// it fed is a listed page.
TEST_F(VirtualScannerBatch, CancelMidBatchFeedsNoFurtherSheet) {
    openScanner(kModel, kColourPage, 0, kDpi, 0);
    ASSERT_FALSE(HasFatalFailure());
    int stored = 0;
    QObject::connect(
        main->saveThread(), &CSaveImage::scanAPage, main->saveThread(),
        [&stored](int, QString, bool) {
            if (++stored == 2) cancel_scan = true;
        },
        Qt::DirectConnection);
    scanBatch([this] { main->on_scan_action_triggered(); }, 2);
    ASSERT_FALSE(HasFatalFailure());
    const Feed feed = feedOf("feeder");
    EXPECT_EQ(feed.picked, 2);
    EXPECT_EQ(feed.ends, (QStringList{"done", "done"}));
    EXPECT_EQ(tableRows().size(), 2);
}

// A full disk under the page folder, and a read-only page database folder: the batch stops at its
// first page with one message that names the cause, and no sheet is fed after it.
TEST_F(VirtualScannerBatch, StorageFaultsStopAtTheFirstPage) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    openScanner(kModel, kColourPage, 0, kDpi, 0);
    ASSERT_FALSE(HasFatalFailure());
    // One page first, so that the page table exists before its folder becomes read-only.
    page_to_scan = 1;
    scanBatch([this] { main->on_scan_action_triggered(); }, 1);
    ASSERT_FALSE(HasFatalFailure());
    page_to_scan = 0;
    const QString dbDir = AppPaths::baseDir();
    struct Case {
        const char* name;
        QString folder;
        bool readOnly;
        QString message;
    } cases[] = {
        {"full disk", pages, false, "图像保存失败：磁盘空间已满（" + pages + "/），扫描已停止"},
        {"read-only database folder", dbDir, true,
         "图像保存失败：磁盘为只读（" + AppPaths::databaseFile() + "），扫描已停止"},
    };
    int picked = feedOf("feeder").picked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray dir = QFile::encodeName(c.folder);
        const QString keep = env.home.path() + "/keep.db";
        if (c.readOnly) QFile::copy(AppPaths::databaseFile(), keep);
        ASSERT_EQ(::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k,mode=0700"), 0)
            << c.folder.toStdString();
        if (c.readOnly) {
            QFile::copy(keep, AppPaths::databaseFile());
            ASSERT_EQ(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            QFile filler(c.folder + "/filler");
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        MessageBoxCatcher catcher;
        QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
        main->on_scan_action_triggered();
        const bool done = caught(ended) && waitUntil([&catcher] { return !catcher.texts.isEmpty(); });
        const QStringList left = QDir(c.folder).entryList({"*.jpg", "*.part"}, QDir::Files | QDir::Hidden);
        ::umount2(dir.constData(), MNT_DETACH);
        ASSERT_TRUE(done);
        EXPECT_EQ(catcher.texts, QStringList{c.message});
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        EXPECT_EQ(main->pageList()->count(), 1);
        const Feed feed = feedOf("feeder");
        EXPECT_EQ(feed.picked, picked + 1);
        picked = feed.picked;
    }
    EXPECT_EQ(tableRows().size(), 1);
}

// A batch of twenty colour Legal pages at 300 dpi (32.1 MB a page): each page leaves memory once it is
// written, and nothing grows with the pages. What may be held above the start, seven and a quarter
// pages in all: the driver's caller-side buffer of a page and its scan buffer (36.3 MB) and the next
// sheet read ahead into its pipes (16 blocks of 2 MiB), both for the whole job; the backend's page and
// the scan thread's copy of it while it is read (a page each); the shown first page at four bytes a
// pixel (42.8 MB), decoded through a bitmap of three (a page); and three quarters of a page for the
// save thread's work when it meets the others (the JPEG coder's output doubles to 8 + 16 MB; on a
// loaded machine the peak reached 6.6 pages). Once the batch has ended only the shown page is held.
TEST_F(VirtualScannerBatch, TwentyLegalColourPagesLeaveMemoryOnceWritten) {
    openScanner(kModel,
                {"source", "ADF Front", "mode", "Color", "resolution", QString::number(kDpi), "br-x", "215.9",
                 "br-y", "355.6"},
                0, kDpi, 20);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t pageBytes = int64_t(2550) * 4200 * 3;
    PeakMemory memory;
    int64_t afterFirstTen = 0;
    QObject::connect(
        main->saveThread(), &CSaveImage::scanAPage, main->saveThread(),
        [&](int position, QString, bool) {
            if (position == 9) afterFirstTen = memory.peakSoFar();
        },
        Qt::DirectConnection);
    scanBatch([this] { main->on_scan_action_triggered(); }, 20);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t held = memory.held();
    const int64_t peak = memory.stop();
    const auto mb = [](int64_t bytes) { return double(bytes) / 1e6; };
    std::printf(
        "%s above the start: peak %.1f MB (%.1f MB over the first ten pages), %.1f MB held after "
        "the batch; one page %.1f MB\n",
        PeakMemory::measure(), mb(peak), mb(afterFirstTen), mb(held), mb(pageBytes));
    std::fflush(stdout);
    EXPECT_LT(peak, pageBytes * 29 / 4);
    // The last ten pages hold no more than the first ten did, within a block of the driver's pipes.
    EXPECT_LT(peak, afterFirstTen + (2 << 20));
    // The shown page at four bytes a pixel; its thumbnails, and in resident memory the blocks the
    // allocator keeps, within half a page.
    EXPECT_LT(held, int64_t(2550) * 4200 * 4 + pageBytes / 2);
}

// Two scanners of one model: each row opens its own scanner.
TEST_F(VirtualScannerBatch, EachRowOfTwoAlikeScannersOpensItsOwn) {
    QStringList serials;
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        openScanner(kModel, {}, 0, kDpi, 1, row);
        if (HasFatalFailure()) return;
        serials << optionText(device, "serial-number");
        // The main window's end calls sane_exit.
        list.reset();
        SANE_Int version = 0;
        ASSERT_EQ(sane().init(&version), SANE_STATUS_GOOD);
    }
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"BK0001", "BK0002"}));
}

// The settings dialog driven through its widgets from the main window's "首选项": a gray card at
// 300 dpi in landscape with brightness 50 and the prefix "CARD"; the two pages equal what scanimage
// gets with the same options from sheets 3 and 4, which repeat sheets 1 and 2.
TEST_F(VirtualScannerBatch, SettingsDialogCardInGray) {
    openScanner(kModel, {}, 0, 200, 2);
    if (HasFatalFailure()) return;
    SetParam* settings = main->setParam();
    Ui_SetParam* form = settings->form();
    EXPECT_EQ(form->tabWidget->count(), 7);
    QTimer driver;
    driver.setInterval(20);
    bool driven = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (driven || !settings->isVisible()) return;
        driven = true;
        form->mode->setCurrentText(QStringLiteral("灰度"));
        form->resolution_gengel->setChecked(true);
        form->resolution_gengel_slide->setCurrentText(QStringLiteral("300"));
        form->cropdeskewonoff->setCurrentText(QStringLiteral("固定大小"));
        form->pagesize->setCurrentText(QStringLiteral("卡片 - 5.5 x 8.6 厘米"));
        QTest::mouseClick(form->image_horizontal, Qt::LeftButton);
        form->brightness_slider_value->setValue(50);
        form->name_before->setText(QStringLiteral("CARD"));
        for (int i = 0; i < form->tabWidget->count(); ++i) {
            form->tabWidget->setCurrentIndex(i);
            QApplication::processEvents();
            settings->grab().save(QStringLiteral(ORLIX_SCREENSHOT_DIR "/settings-vscan-tab%1.png").arg(i));
        }
        QTest::mouseClick(form->sure, Qt::LeftButton);
    });
    driver.start();
    main->form()->setting->trigger();
    ASSERT_TRUE(driven);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ(optionText(device, "mode"), QStringLiteral("Gray"));
    EXPECT_EQ(optionText(device, "gray-doc-type"), QStringLiteral("Normal"));

    scanBatch([this] { main->on_scan_action_triggered(); }, 2);
    if (HasFatalFailure()) return;
    const QString name = settings->getDevName();
    QStringList files;
    for (int r = 0; r < 2; ++r) files << main->pageList()->item(r)->toolTip();
    EXPECT_EQ(files, (QStringList{pages + "/CARD-0001.jpg", pages + "/CARD-0002.jpg"}));
    // The main window's end closes the scanner for scanimage.
    list.reset();
    QTemporaryDir dir;
    runProgram("scanimage", {"-d", name, "--source", "ADF Front", "--mode", "Gray", "--resolution", "300",
                             "-x", "86", "-y", "55", "--brightness", "50", "--gray-doc-type", "Normal",
                             "--format=pnm", "--batch-count=2", "--batch=" + dir.filePath("out%d.pnm")});
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Pnm got = parsePnm(runProgram("djpeg", {"-pnm", files.value(k)}));
        EXPECT_EQ(got.kind, "P5");
        EXPECT_EQ(got.width, 1015);
        EXPECT_EQ(got.height, 649);
        expectJfifDensity(files.value(k), 300);
        QFile ref(dir.filePath(QString("out%1.pnm").arg(k + 1)));
        ASSERT_TRUE(ref.open(QIODevice::ReadOnly)) << "scanimage wrote no page";
        const Pnm want = parsePnm(ref.readAll());
        ASSERT_EQ(want.width, got.width);
        ASSERT_EQ(want.height, got.height);
        // Within the error JPEG coding gives the scanimage page; far from the other sheet's page.
        QFile other(dir.filePath(QString("out%1.pnm").arg(2 - k)));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        const Pnm otherPage = parsePnm(other.readAll());
        const double error = meanDifference(got.pixels, want.pixels);
        EXPECT_LT(error, 1.0);
        EXPECT_GT(meanDifference(got.pixels, otherPage.pixels), 5.0);
    }
}

// The preview tab's page equals pixel for pixel what scanimage gets in colour with the same options
// from sheet 3, which repeats sheet 1; the options are put back afterwards.
TEST_F(VirtualScannerBatch, PreviewEqualsScanimage) {
    selectScanner();
    if (HasFatalFailure()) return;
    SetParam* settings = main->setParam();
    Ui_SetParam* form = settings->form();
    form->mode->setCurrentText(QStringLiteral("灰度"));
    form->cropdeskewonoff->setCurrentText(QStringLiteral("固定大小"));
    form->pagesize->setCurrentText(QStringLiteral("无"));
    form->br_x->setValue(86);
    form->br_y->setValue(55);
    form->sure->click();
    form->tabWidget->setCurrentIndex(4);
    ASSERT_FALSE(form->pushButton_preview->isHidden());
    form->pushButton_preview->click();
    const QImage shown = form->widget_preview_box->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(optionText(device, "cachemode"), QStringLiteral("Memory Size"));
    EXPECT_EQ(optionText(device, "mode"), QStringLiteral("Gray"));
    settings->grab().save(QStringLiteral(ORLIX_SCREENSHOT_DIR "/settings-vscan-preview.png"));
    const QString name = settings->getDevName();
    list.reset();
    QTemporaryDir dir;
    runProgram("scanimage",
               {"-d", name, "--source", "ADF Front", "--mode", "Color", "--resolution", "200", "-x", "86",
                "-y", "55", "--format=pnm", "--batch-count=2", "--batch=" + dir.filePath("out%d.pnm")});
    QFile ref(dir.filePath("out2.pnm"));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly)) << "scanimage wrote no second page";
    const Pnm want = parsePnm(ref.readAll());
    ASSERT_EQ(want.kind, "P6");
    ASSERT_EQ(shown.width(), want.width);
    ASSERT_EQ(shown.height(), want.height);
    EXPECT_EQ(pixelsDiffering(shown, want), 0);
}

// "自动旋转" in the settings dialog: the two turned sheets are stored upright, each the scanner's page turned
// as its text says within JPEG error, and far from the page as scanned.
TEST_F(VirtualScannerBatch, AutoRotateStoresTheTurnedSheetsUpright) {
    openScanner(kModel, {}, 0, kDpi, 2);
    if (HasFatalFailure()) return;
    Ui_SetParam* form = main->setParam()->form();
    form->mode->setCurrentText(QStringLiteral("灰度"));
    form->resolution_gengel->setChecked(true);
    form->resolution_gengel_slide->setCurrentText(QString::number(kDpi));
    form->cropdeskewonoff->setCurrentText(QStringLiteral("固定大小"));
    form->pagesize->setCurrentText(QStringLiteral("无"));
    form->br_x->setValue(100);
    form->br_y->setValue(130);
    form->auto_rotate->setCurrentText(QStringLiteral("自动旋转"));
    ASSERT_EQ(form->auto_rotate->currentText(), QStringLiteral("自动旋转"));
    EXPECT_TRUE(form->rotate_mode->isEnabled());
    form->rotate_mode->setCurrentText(QStringLiteral("快速"));
    form->sure->click();
    EXPECT_EQ(optionText(device, "rotate"), QStringLiteral("Auto Orientation"));
    EXPECT_EQ(optionText(device, "auto-orientation-mode"), QStringLiteral("Quick"));

    scanBatch([this] { main->on_scan_action_triggered(); }, 2);
    if (HasFatalFailure()) return;
    // Sheet 1 lies turned 90 degrees (three quarters right it), sheet 2 upside down.
    const int quarters[] = {3, 2};
    for (int sheet = 1; sheet <= 2; ++sheet) {
        SCOPED_TRACE(sheet);
        const Pnm got = parsePnm(runProgram("djpeg", {"-pnm", pageFile(sheet)}));
        ASSERT_EQ(got.kind, "P5");
        // 100 x 130 mm at 300 dpi, as scanned.
        const bool quarter = quarters[sheet - 1] % 2 == 1;
        Pnm like = got;
        if (quarter) std::swap(like.width, like.height);
        EXPECT_NEAR(like.width, 1181, 2);
        EXPECT_NEAR(like.height, 1535, 2);
        const Pnm scanned = scannerPage(scenario("turned"), sheet, like);
        const Pnm want = turnedCounterClockwise(scanned, quarters[sheet - 1]);
        ASSERT_EQ(want.width, got.width);
        ASSERT_EQ(want.height, got.height);
        const double coding = jpegError(want);
        ASSERT_GT(coding, 0.0);
        EXPECT_LT(meanDifference(got.pixels, want.pixels), coding + 0.5);
        if (!quarter) {
            EXPECT_GT(meanDifference(got.pixels, scanned.pixels), 4 * coding);
        }
    }
}

// "平板" with 裁切设置 "原稿尺寸" in the settings dialog: the stored TIFF page is, pixel for pixel, what
// scanimage gets from the flatbed with --autocropdeskew=yes, the documents' joint box, not the whole glass.
TEST_F(VirtualScannerBatch, FlatbedOriginalSizeStoresTheCroppedDocuments) {
    openScanner(kModel, {}, 1, kDpi, 1);
    if (HasFatalFailure()) return;
    Ui_SetParam* form = main->setParam()->form();
    form->source->setCurrentText(QStringLiteral("平板"));
    ASSERT_EQ(form->source->currentText(), QStringLiteral("平板"));
    form->mode->setCurrentText(QStringLiteral("灰度"));
    form->resolution_gengel->setChecked(true);
    form->resolution_gengel_slide->setCurrentText(QString::number(kDpi));
    form->cropdeskewonoff->setCurrentText(QStringLiteral("原稿尺寸"));
    ASSERT_EQ(form->cropdeskewonoff->currentText(), QStringLiteral("原稿尺寸"));
    form->sure->click();
    EXPECT_EQ(optionText(device, "source"), QStringLiteral("Flatbed"));
    EXPECT_EQ(optionText(device, "mode"), QStringLiteral("Gray"));

    scanBatch([this] { main->on_scan_action_triggered(); }, 1);
    if (HasFatalFailure()) return;
    const QString stored = main->pageList()->item(0)->toolTip();
    EXPECT_TRUE(stored.endsWith(".tif") || stored.endsWith(".tiff")) << stored.toStdString();
    const QString name = main->setParam()->getDevName();
    list.reset();
    const Pnm want =
        parsePnm(runProgram("scanimage", {"-d", name, "--source", "Flatbed", "--mode", "Gray", "--resolution",
                                          QString::number(kDpi), "--gray-doc-type", "Normal",
                                          "--autocropdeskew=yes", "--format=pnm"}));
    ASSERT_EQ(want.kind, "P5") << "scanimage wrote no gray page";
    // The joint box of the two documents (0.4 x 0.3 to 5.3 x 4.4 inches, the turned one's box a little
    // larger), far from the 6 x 5 inch glass.
    EXPECT_NEAR(want.width, 1485, 3);
    EXPECT_NEAR(want.height, 1249, 3);
    const Pnm got = parsePnm(runProgram("tifftopnm", {stored}));
    ASSERT_EQ(got.kind, "P5");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels) << meanDifference(got.pixels, want.pixels) << " levels apart";
}

// The first open through the device list writes the dialog's defaults for this scanner, read back
// by Python's INI reader; a second open leaves the file as it was.
TEST_F(VirtualScannerBatch, FirstOpenWritesTheModelsFile) {
    const QString file = env.configDir() + "/" + kModel + ".ini";
    ASSERT_FALSE(QFile::exists(file));
    selectScanner();
    if (HasFatalFailure()) return;
    Ui_SetParam* form = main->setParam()->form();
    EXPECT_EQ(form->pagesize->count(), 5);
    EXPECT_EQ(form->source->currentText(), QStringLiteral("ADF正面"));
    list.reset();
    QProcess check;
    check.start("python3", {ORLIX_CHECK_FIRST_OPEN, file, kModel, "1"});
    ASSERT_TRUE(check.waitForFinished(kHangGuardMs));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    SANE_Int version = 0;
    ASSERT_EQ(sane().init(&version), SANE_STATUS_GOOD);
    selectScanner();
    if (HasFatalFailure()) return;
    list.reset();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
