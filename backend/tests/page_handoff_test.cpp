// The page hand-off between a delivery thread and the waiter: a piece's bytes are seen once its status is,
// a status of 0 is taken by one wait, an end or a fault stays until the next page or a re-arm.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hv/PageHandOff.h"

namespace {

constexpr long kEndOfPage = -2022;
constexpr long kEndOfFile = -2038;
constexpr long kPaperJam = -3101;
constexpr int kRounds = 100;
// Long enough never to end a wait in these tests.
constexpr std::chrono::milliseconds kNoEnd{3600000};

// The delivery: each status follows its piece of bytes, as the page callback stores and then posts.
std::thread Deliver(PageHandOff* handOff, std::vector<uint8_t>* page, std::vector<long> statuses) {
    return std::thread([handOff, page, statuses] {
        for (long status : statuses) {
            page->push_back(static_cast<uint8_t>(page->size() + 1));
            handOff->Post(status);
        }
    });
}

// Waits as the transfer does: through the statuses of 0 to the first other one.
long WaitForEnd(PageHandOff* handOff, int* zeroWaits) {
    for (;;) {
        const long status = handOff->Wait(kNoEnd);
        if (status != 0) return status;
        ++*zeroWaits;
    }
}

void ExpectWholePage(const std::vector<uint8_t>& page, size_t pieces) {
    ASSERT_EQ(page.size(), pieces);
    for (size_t i = 0; i < pieces; ++i) EXPECT_EQ(page[i], i + 1) << i;
}

TEST(PageHandOff, TheWaiterGetsTheEndAndEveryPieceBeforeIt) {
    struct Case {
        const char* name;
        std::vector<long> statuses;
    };
    const Case cases[] = {
        {"pieces, then the end of the page", {0, 0, 0, kEndOfPage}},
        {"a fault after a piece", {0, kPaperJam}},
        {"an end of file alone", {kEndOfFile}},
    };
    for (const Case& c : cases) {
        const int zeroPosts = static_cast<int>(c.statuses.size()) - 1;
        for (int round = 0; round < kRounds; ++round) {
            JobCancel cancel;
            PageHandOff handOff(cancel);
            std::vector<uint8_t> page;
            handOff.Reset();
            std::thread delivery = Deliver(&handOff, &page, c.statuses);
            int zeroWaits = 0;
            const long status = WaitForEnd(&handOff, &zeroWaits);
            delivery.join();
            ASSERT_EQ(status, c.statuses.back()) << c.name;
            // A wait comes back with 0 only for a piece posted, never on its own.
            ASSERT_LE(zeroWaits, zeroPosts) << c.name;
            // The end stays posted for the steps that read it after the wait.
            ASSERT_TRUE(handOff.Posted()) << c.name;
            ASSERT_EQ(handOff.Status(), c.statuses.back()) << c.name;
            ExpectWholePage(page, c.statuses.size());
        }
    }
}

TEST(PageHandOff, AReArmedWaitWaitsForTheRestOfThePage) {
    for (int round = 0; round < kRounds; ++round) {
        JobCancel cancel;
        PageHandOff handOff(cancel);
        std::vector<uint8_t> page;
        handOff.Reset();
        std::thread first = Deliver(&handOff, &page, {0, kEndOfFile});
        int zeroWaits = 0;
        ASSERT_EQ(WaitForEnd(&handOff, &zeroWaits), kEndOfFile);
        first.join();
        // The delivery of the rest starts only after the re-arm, as the transfer starts it anew.
        handOff.Rearm();
        ASSERT_FALSE(handOff.Posted());
        ASSERT_EQ(handOff.Status(), kEndOfFile);
        std::thread rest = Deliver(&handOff, &page, {0, 0, kEndOfPage});
        ASSERT_EQ(WaitForEnd(&handOff, &zeroWaits), kEndOfPage);
        rest.join();
        ASSERT_LE(zeroWaits, 3);
        ExpectWholePage(page, 5);
    }
}

TEST(PageHandOff, ANewPageForgetsTheLastOne) {
    JobCancel cancel;
    PageHandOff handOff(cancel);
    handOff.Post(kPaperJam);
    handOff.Reset();
    EXPECT_FALSE(handOff.Posted());
    EXPECT_EQ(handOff.Status(), 0);
    // A piece of more to come is taken by the wait that sees it.
    handOff.Post(0);
    EXPECT_EQ(handOff.Wait(kNoEnd), 0);
    EXPECT_FALSE(handOff.Posted());
}

JobCancel* gSignalled = nullptr;
void CancelFromHandler(int) {
    gSignalled->Request();
}

// A wait without a post ends on a cancel, asked from another thread or from a signal handler that
// interrupts the waiting thread itself, wherever the request falls relative to the wait.
TEST(PageHandOff, ACancelEndsTheWaitForAPieceThatDoesNotCome) {
    enum class From { Thread, Handler };
    struct sigaction action {};
    action.sa_handler = CancelFromHandler;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer holds back a signal for this waiting thread: only the request from another thread.
    const From froms[] = {From::Thread};
#else
    const From froms[] = {From::Thread, From::Handler};
#endif
    for (From from : froms) {
        for (int round = 0; round < kRounds; ++round) {
            JobCancel cancel;
            PageHandOff handOff(cancel);
            handOff.Reset();
            handOff.Post(0);
            gSignalled = &cancel;
            std::atomic<bool> tookPiece{false};
            long status = 1;
            std::thread waiter([&] {
                status = handOff.Wait(kNoEnd);  // the piece posted
                tookPiece = true;
                status = handOff.Wait(kNoEnd);  // nothing more comes
            });
            while (!tookPiece) std::this_thread::yield();
            if (from == From::Thread) {
                cancel.Request();
            } else {
                ASSERT_EQ(pthread_kill(waiter.native_handle(), SIGUSR1), 0);
            }
            waiter.join();
            ASSERT_EQ(status, PageHandOff::kCancelled) << (from == From::Thread ? "thread" : "handler");
            // Carried out, the request no longer ends a wait: a post does.
            cancel.Clear();
            handOff.Post(kEndOfPage);
            ASSERT_EQ(handOff.Wait(kNoEnd), kEndOfPage);
        }
    }
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(PageHandOff, ADeviceThatSendsNothingEndsTheWait) {
    JobCancel cancel;
    PageHandOff handOff(cancel);
    handOff.Reset();
    EXPECT_EQ(handOff.Wait(std::chrono::milliseconds(0)), PageHandOff::kTimedOut);
    // A post that is there when the time is up still counts.
    handOff.Post(kEndOfPage);
    EXPECT_EQ(handOff.Wait(std::chrono::milliseconds(0)), kEndOfPage);
}

TEST(JobCancel, APauseEndsAtARequestAndAClearedRequestIsGone) {
    JobCancel cancel;
    cancel.Request();
    EXPECT_TRUE(cancel.Requested());
    EXPECT_FALSE(cancel.Pause(std::chrono::hours(1)));
    cancel.Clear();
    EXPECT_FALSE(cancel.Requested());
    // The wakes of the request went with it.
    EXPECT_FALSE(cancel.WaitWake(JobCancel::Clock::now()));
    EXPECT_TRUE(cancel.Pause(std::chrono::milliseconds(0)));
    cancel.Wake();
    EXPECT_TRUE(cancel.WaitWake(JobCancel::Clock::now()));
}

}  // namespace
