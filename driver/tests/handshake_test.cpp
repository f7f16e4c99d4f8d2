// The hand-shakes between a job's threads: who waits, who is let go, and that nobody waits forever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Eventually.h"
#include "records/Handshakes.h"

namespace {

// Creates and destroys the handshake around each case; Reset is left to the case because it sets
// whether the job waits for pages.
class PageModeHandshakeTest : public ::testing::Test {
  protected:
    void SetUp() override { wait.Create(); }
    void TearDown() override { wait.Destroy(); }
    PageModeHandshake wait{};
};

TEST_F(PageModeHandshakeTest, AReleaseLetsTheWaitingThreadGoOnAndIsUsedUp) {
    wait.Reset(true);
    std::atomic<int> woken{0};
    // Starts as the opposite of the expected result, so the check below proves that Wait returned
    // false.
    std::atomic<bool> ended{true};
    std::thread reader([&] {
        ended = wait.Wait();
        ++woken;
    });
    // Releasing only once the reader waits pins down the wait-first order; the next case covers
    // release-first.
    ASSERT_TRUE(Eventually([&] { return wait.Waiting(); }));
    wait.Release(true);
    reader.join();
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(wait.Woken()) << "the release side clears the woken mark";
    EXPECT_FALSE(wait.Pending()) << "one release lets one wait go";
}

TEST_F(PageModeHandshakeTest, AReleaseBeforeTheWaitIsNotLost) {
    wait.Reset(true);
    // Release gets its own thread so that, should it hold until a wait takes it, this thread is
    // still free to call Wait.
    std::thread releaser([&] { wait.Release(true); });
    ASSERT_TRUE(Eventually([&] { return wait.Pending(); }));
    EXPECT_FALSE(wait.Wait());
    releaser.join();
}

TEST_F(PageModeHandshakeTest, TheJobEndEndsTheWait) {
    wait.Reset(true);
    std::atomic<bool> ended{false};
    std::thread reader([&] { ended = wait.Wait(); });
    ASSERT_TRUE(Eventually([&] { return wait.Waiting(); }));
    // True means a waiting reader was let go, and that reader's Wait returns true, unlike after a
    // plain release.
    EXPECT_TRUE(wait.EndJob(true));
    reader.join();
    EXPECT_TRUE(ended);
}

TEST_F(PageModeHandshakeTest, NothingToReleaseOrEndReturnsAtOnce) {
    // Each row breaks one condition for a waiting reader: page mode, a running thread, or a thread
    // not yet finished. A call that blocked here would hang the test.
    const struct {
        const char* name;
        bool waitsForPages;
        bool running;
        bool finished;
    } cases[] = {
        {"no page mode", false, true, false},
        {"no reading thread", true, false, false},
        {"the reading thread has finished", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wait.Reset(c.waitsForPages);
        if (c.finished) wait.Finish();
        wait.Release(c.running);  // returns: nothing waits
        EXPECT_FALSE(wait.EndJob(c.running));
    }
}

TEST_F(PageModeHandshakeTest, TheFirstSheetArmsAndTheMarksClear) {
    wait.Reset(true);
    EXPECT_FALSE(wait.Armed());
    // The first call returns false and arms the handshake; from the second sheet on it returns
    // true.
    EXPECT_FALSE(wait.PassFirstSheet());
    EXPECT_TRUE(wait.PassFirstSheet());
    EXPECT_TRUE(wait.Armed());
    // Sets the finished mark first, so that ClearMarks has both marks to clear.
    wait.Finish();
    wait.ClearMarks();
    EXPECT_FALSE(wait.Armed());
    EXPECT_FALSE(wait.Finished());
    EXPECT_TRUE(wait.WaitsForPages()) << "clearing the marks keeps the job's page mode";
}

TEST(BackgroundEvent, AWaiterGoesOnWhenTheEventIsSetAndLaterWaitersAtOnce) {
    BackgroundEvent event{};
    event.Create();
    event.Reset();
    std::atomic<bool> released{false};
    std::thread padder([&] {
        event.Wait();
        released = true;
    });
    ASSERT_TRUE(Eventually([&] { return event.HasWaiter(); }));
    EXPECT_FALSE(released);
    event.Set();
    padder.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(event.HasWaiter());
    // The event stays set after letting the padder go, so this wait returns at once; only Reset
    // clears it.
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    event.Destroy();
}

TEST(DeliveryStop, TheRequestHoldsUntilCleared) {
    DeliveryStop stop{};
    stop.Create();
    EXPECT_FALSE(stop.Requested());
    stop.Set(true);
    // Reads the request from a second thread, as it must be visible beyond the thread that set it.
    std::thread delivery([&] { EXPECT_TRUE(stop.Requested()); });
    delivery.join();
    stop.Set(false);
    EXPECT_FALSE(stop.Requested());
    stop.Destroy();
}

}  // namespace
