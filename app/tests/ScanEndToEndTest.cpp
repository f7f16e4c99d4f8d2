// Batches from SANE's test backend through the device list, the scan and page store threads into
// page files and the page table, checked with outside programs (sqlite3, djpeg, tiffinfo).
#include <gtest/gtest.h>

#include "DeviceModels.h"
#include "ScanTestSupport.h"

namespace {

class TestBackendScan : public AppScanTest {
  protected:
    void SetUp() override {
        // Set before the base class sets up, so the test device's model is accepted from the
        // start; the tear-down undoes the two in reverse order.
        DeviceModels::acceptForTest({"frontend-tester"});
        AppScanTest::SetUp();
    }
    void TearDown() override {
        AppScanTest::TearDown();
        DeviceModels::acceptForTest({});
    }
    // Fixes the device for the tests here. A fileType of 0 gives .jpg pages and 1 gives .tiff.
    void openScanner(const QStringList& options, int fileType, int resolution, int pagesPerBatch) {
        AppScanTest::openScanner("frontend-tester", options, fileType, resolution, pagesPerBatch);
    }
    // The test backend's page for the same options, straight from scanimage.
    Pnm reference(const QStringList& scanimageArgs) {
        return parsePnm(runProgram("scanimage", QStringList{"-d", "test:0", "--format=pnm"} + scanimageArgs));
    }
};

// The read limit makes the backend hand out at most 1000 bytes at a time. A row of 40 mm at 50 dpi
// is about 79 pixels, some 237 bytes, so pieces end in the middle of rows. The reference scan goes
// without the limit, which changes the delivery and not the picture.
TEST_F(TestBackendScan, JpegAppendThenInsertBefore) {
    openScanner({"source", "Automatic Document Feeder", "mode", "Color", "test-picture", "Grid", "resolution",
                 "50", "br-x", "40", "br-y", "30", "read-limit", "true", "read-limit-size", "1000"},
                0, 50, 3);
    const Pnm ref = reference(
        {"--mode", "Color", "--test-picture", "Grid", "--resolution", "50", "-x", "40", "-y", "30"});
    ASSERT_EQ(ref.kind, "P6");
    appendThenInsertBefore([&ref](const QString& file, int) {
        const Pnm got = parsePnm(runProgram("djpeg", {"-pnm", file}));
        ASSERT_EQ(got.width, ref.width);
        ASSERT_EQ(got.height, ref.height);
        // JPEG is lossy, so the pixels are compared by their mean difference and not for equality.
        EXPECT_LT(meanDifference(got.pixels, ref.pixels), 4.0);
        expectJfifDensity(file, 50);
    });
    const QString f = pages + "/";
    QListWidget* pagesList = main->pageList();

    // One page inserted after the selected first page.
    page_to_scan = 1;
    pagesList->setCurrentRow(0);
    // The 6 is the total afterwards: five pages from the batches before and this one.
    scanBatch([this] { main->addscan(); }, 6);
    // File numbers follow the order of scanning, positions the order of the pages. Before this
    // batch the files stood as 1, 4, 5, 2, 3; the new file 6 goes in after the first, and the
    // later rows move down by one, so the positions run from 1 to 6 without a gap.
    EXPECT_EQ(tableRows(), (QStringList{"1|" + f + "scan-0001.jpg|jpg|1", "2|" + f + "scan-0006.jpg|jpg|2",
                                        "3|" + f + "scan-0004.jpg|jpg|3", "4|" + f + "scan-0005.jpg|jpg|4",
                                        "5|" + f + "scan-0002.jpg|jpg|5", "6|" + f + "scan-0003.jpg|jpg|6"}));
    // The list on screen must agree with the table; its rows count from 0.
    EXPECT_EQ(pagesList->item(1)->toolTip(), f + "scan-0006.jpg");
}

TEST_F(TestBackendScan, BitonalPageBecomesOneBitTiff) {
    openScanner({"mode", "Gray", "depth", "1", "test-picture", "Grid", "resolution", "75", "br-x", "40",
                 "br-y", "30"},
                1, 75, 1);
    scanBatch([this] { main->on_scan_action_triggered(); }, 1);
    const QString file = pages + "/scan-0001.tiff";
    const QString info = QString::fromUtf8(runProgram("tiffinfo", {file}));
    EXPECT_TRUE(info.contains("Bits/Sample: 1")) << info.toStdString();
    EXPECT_TRUE(info.contains("Resolution: 75, 75 pixels/inch")) << info.toStdString();
    EXPECT_TRUE(info.contains("Compression Scheme: CCITT Group 4")) << info.toStdString();

    // Black stays black: the page matches the backend's own bitmap pixel for pixel.
    const Pnm ref = reference({"--mode", "Gray", "--depth", "1", "--test-picture", "Grid", "--resolution",
                               "75", "-x", "40", "-y", "30"});
    // P4 is the packed bitmap form of PNM, in which a set bit is black. The loop below relies on
    // it for both files.
    ASSERT_EQ(ref.kind, "P4");
    const Pnm got = parsePnm(runProgram("tifftopnm", {file}));
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.kind, "P4");
    // Rows are padded to whole bytes: 118 pixels would take 15 bytes, with 2 bits unused. The
    // comparison goes by pixel, so the padding plays no part.
    const int rowBytes = (ref.width + 7) / 8;
    int blackSeen = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
            const int bit = 7 - x % 8;
            const int want = (static_cast<unsigned char>(ref.pixels[y * rowBytes + x / 8]) >> bit) & 1;
            const int have = (static_cast<unsigned char>(got.pixels[y * rowBytes + x / 8]) >> bit) & 1;
            ASSERT_EQ(have, want) << x << "," << y;
            blackSeen += want;
        }
    // Two blank pages would also match, so the picture must contain some black.
    EXPECT_GT(blackSeen, 0);
}

TEST_F(TestBackendScan, EmptyFeederIsReported) {
    // The test backend's feeder is empty after ten sheets.
    openScanner({"source", "Automatic Document Feeder", "mode", "Gray", "resolution", "25", "br-x", "10",
                 "br-y", "10"},
                0, 25, 10);
    // Takes all ten sheets in one batch, so the next start meets an empty feeder.
    scanBatch([this] { main->on_scan_action_triggered(); }, 10);
    MessageBoxCatcher catcher;
    // Watching begins before the scan starts, so an end that comes quickly is not missed.
    QSignalSpy ended(main->scanThread(), &CScan::set_mainWindowEnable);
    main->on_scan_action_triggered();
    ASSERT_TRUE(caught(ended));
    // The end of the scan and the message are waited for separately, as the box need not be up
    // when the signal arrives.
    ASSERT_TRUE(waitUntil([&catcher] { return !catcher.texts.isEmpty(); }));
    EXPECT_EQ(catcher.texts, QStringList{"自动进稿器无纸"});
    // The failed start adds no row and leaves the ten pages in place.
    EXPECT_EQ(tableRows().size(), 10);
}

}  // namespace

int main(int argc, char** argv) {
    return runAppTests(argc, argv);
}
