// The reading thread's page-mode hand-shake with the caller side: it waits between pages until the
// next page start, a cancel or the job end lets it go on.
#include "ReadingThreadFixture.h"

TEST_F(ReadingThreadTest, PageModeWaitsForTheCallerBeforeLaterSheets) {
    struct Case {
        const char* name;
        bool cancel;
        const char* second;  // what follows the first sheet after the release
    } cases[] = {
        {"next page started", false, "D I P3 S!"},
        {"cancelled while waiting", true, "S!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model({60}, 0, /*page mode*/ 0x1);
        Feed({Sheet(kPage, 70), Sheet(kPage, 71)});
        Start();
        EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
        ASSERT_TRUE(WaitForWaiting());
        // Nothing more while the caller has not started the next page.
        usleep(50000);
        EXPECT_EQ(item_.Job.Pipes.Slot[kReadPipe]->DataSize(), 0);
        EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 1);
        if (c.cancel) {
            EnterHvCriticalSection(&item_.csPipeline);
            item_.blCancelFlag = true;
            LeaveHvCriticalSection(&item_.csPipeline);
        }
        ReleasePageModeWait(&item_);
        EXPECT_FALSE(item_.PageModeWait.Woken()) << "the release side clears the woken mark";
        EXPECT_EQ(Tokens(ReadSheet()), c.second);
        JoinPipelineThreads(&item_);
        EXPECT_TRUE(item_.PageModeWait.Finished());
        // A release after the job ended returns at once.
        ReleasePageModeWait(&item_);
    }
}

TEST_F(ReadingThreadTest, JobEndReleasesAWaitingThread) {
    Model({60}, 0, 0x1);
    Feed({Sheet(kPage, 80), Sheet(kPage, 81)});
    Start();
    EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
    ASSERT_TRUE(WaitForWaiting());
    JoinPipelineThreads(&item_);
    EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
    EXPECT_EQ(Tokens(ReadSheet()), "S!");
}

// A release that comes while the thread still reads its sheet is kept for its wait: the next sheet
// follows without a second release.
TEST_F(ReadingThreadTest, PageModeKeepsAReleaseGivenBeforeTheWait) {
    Model({60}, 0, /*page mode*/ 0x1);
    ScriptedSheet held = Sheet(kPage, 110);
    held.eventAt = kBlock;  // the first sheet is read on only once the release has been given
    held.eventHold = true;
    Feed({held, Sheet(kPage, 111)});
    Start();
    ReleasePageModeWait(&item_);
    EXPECT_EQ(Tokens(ReadJob()), "D I P3 S D I P3 S!");
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 2);
}

// The caller ends a page-mode job while the sheet it started is still read (feature 61 stops a
// cancelled read at once): a job end without cancel reads that sheet to its end and ends at the next
// wait, a cancel stops it; no further sheet is fed either way.
TEST_F(ReadingThreadTest, JobEndInPageModeFinishesTheSheetInThePath) {
    const std::vector<std::string> first = {"reserve 0", "read 512",  "read 512",
                                            "read 256",  "release 0", "media"};
    struct Case {
        const char* name;
        bool cancel;
        std::vector<std::string> after;  // the device commands after the first sheet
    } cases[] = {
        {"job end",
         false,
         {"window", "reserve 0", "read 512", "read 512", "read 256", "release 0", "media", "release 2"}},
        {"cancel, then job end",
         true,
         {"window", "reserve 0", "read 512", "read 512", "release 1", "release 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model({60, 61}, 0, /*page mode*/ 0x1);
        ScriptedSheet held = Sheet(kPage, 101);
        held.eventAt = kBlock;  // the second read of the second sheet waits for the caller side
        held.eventHold = true;
        Feed({Sheet(kPage, 100), held, Sheet(kPage, 102)});
        Start();
        EXPECT_EQ(Tokens(ReadSheet()), "D I P3 S");
        ReleasePageModeWait(&item_);  // the caller starts the second page
        if (c.cancel) {
            EnterHvCriticalSection(&item_.csPipeline);
            item_.blCancelFlag = true;
            LeaveHvCriticalSection(&item_.csPipeline);
        }
        EXPECT_EQ(EndJob(&item_), 1);
        EXPECT_FALSE(IsValidHvThread(&item_.Job.hIOThread));
        std::vector<std::string> want = first;
        want.insert(want.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(device_->log, want);
    }
}

TEST_F(ReadingThreadTest, ReleaseWithoutPageModeReturnsAtOnce) {
    Model({});
    Feed({Sheet(kPage, 90)});
    Start();
    // Returns without a page-mode wait to release (a wait here never ends: ctest's time-out ends it).
    ReleasePageModeWait(&item_);
    EXPECT_EQ(Tokens(ReadJob()), "D I P3 S!");
}
