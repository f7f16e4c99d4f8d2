// When the next page start lets a reading thread that waits in page mode go on.
#include <gtest/gtest.h>

#include <memory>

#include "HVInterface.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "entries/hvscan.h"

namespace {

// Checks the release decision alone: At() sets the started-page count and asks
// DecidePageModeRelease, with no reading thread running. The fixture starts from page mode, duplex
// and a scanner with feature 60, and each test changes one condition at a time. State in item_
// carries over between At() calls within a test.
class PageModeReleaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static const Device_Features features[] = {60, 0};
        scanner_ = std::make_unique<CScanner>(features);
        item_.pScanner = scanner_.get();
        CreateScannerItemLocks(&item_);
        caller_.CtrlMode = 0x1;
        caller_.ScanMethod = 4;
    }
    void TearDown() override { DestroyScannerItemLocks(&item_); }
    PageModeRelease At(uint32_t page) {
        item_.Job.dwScanningPage = page;
        return DecidePageModeRelease(&item_, caller_);
    }
    std::unique_ptr<CScanner> scanner_;
    CScannerManagerScannerItem item_{};
    SCANPARAMETER_VER200 caller_{};
};

TEST_F(PageModeReleaseTest, DuplexReleasesEveryOtherPageOnceArmed) {
    EXPECT_EQ(At(0), PageModeRelease::None) << "the first page starts the job";
    item_.PageModeWait.MarkFirstSheetPassed();
    const PageModeRelease expected[] = {PageModeRelease::None, PageModeRelease::NextPage,
                                        PageModeRelease::None, PageModeRelease::NextPage};
    // Odd counts hold and even ones release: page 1 gives None, page 2 NextPage.
    for (uint32_t page = 1; page <= 4; ++page)
        EXPECT_EQ(At(page), expected[page - 1]) << "pages started " << page;
    caller_.ScanMethod = 1;
    EXPECT_EQ(At(1), PageModeRelease::NextPage) << "simplex releases every page";
}

TEST_F(PageModeReleaseTest, APageCutByAnEndOfFileKeepsTheReaderWaiting) {
    item_.PageModeWait.MarkFirstSheetPassed();
    // Page 2 would release in duplex; the carry flag alone turns it into None.
    item_.Job.Read.blEOFCarry = true;
    EXPECT_EQ(At(2), PageModeRelease::None);
}

TEST_F(PageModeReleaseTest, AfterEndOfFileTheEndOfFilePagesCount) {
    item_.PageModeWait.MarkFirstSheetPassed();
    item_.Job.blEOFReceived = 1;
    // The two counters disagree on purpose: page 2 with an end-of-file count of 1 holds, page 1
    // with a count of 2 releases, so the end-of-file count decides.
    item_.Job.dwEOFPageCount = 1;
    EXPECT_EQ(At(2), PageModeRelease::None);
    item_.Job.dwEOFPageCount = 2;
    EXPECT_EQ(At(1), PageModeRelease::AfterEndOfFile);
}

TEST_F(PageModeReleaseTest, NothingIsReleasedOutsidePageModeOrWithoutTheFeature) {
    item_.PageModeWait.MarkFirstSheetPassed();
    caller_.CtrlMode = 0x2;
    EXPECT_EQ(At(2), PageModeRelease::None);
    // Page mode is restored so that only the missing feature can give None.
    caller_.CtrlMode = 0x1;
    CScanner plain;
    item_.pScanner = &plain;
    EXPECT_EQ(At(2), PageModeRelease::None);
}

}  // namespace
