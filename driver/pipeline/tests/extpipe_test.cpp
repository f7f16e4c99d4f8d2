/*
 * Checks a blocking byte pipe between a writer and a reader thread: how its limits are rounded,
 * when its ring of blocks grows, when a side waits or fails, and how it spills to a file once
 * memory is ruled out. Most tests write a seeded pattern, read it back and compare, so lost,
 * repeated or reordered bytes show up. Waiting is tested with a second thread, and the outcome is
 * checked after the other side has read, closed or failed. The stress tests at the end push a long
 * random stream through pipes sized by the pipeline plan and compare the hashes of both ends.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "A4Plan.h"
#include "Eventually.h"
#include "PipeTestSupport.h"
#include "TempDir.h"
#include "pipes/CExtPipe.h"

namespace {

constexpr long long MiB = 1024 * 1024;
// The largest value, so the hard limit itself never lowers the memory threshold; what the machine
// has free still can.
constexpr uint64_t kNoHardLimit = UINT64_MAX;

// The same size and seed give the same bytes, so a test can rebuild the expected data instead of
// keeping it.
std::vector<uint8_t> Pattern(size_t size, uint64_t seed) {
    std::vector<uint8_t> bytes(size);
    pipetest::ByteStream(seed).Fill(bytes.data(), size);
    return bytes;
}

// The minimum becomes its count of whole 2 MiB blocks plus one: 3 MiB holds one whole block and
// gives 4 MiB, while 4 MiB holds two and gives 6 MiB. The maximum is rounded the same way and then
// raised to the minimum if it is below it. The starting ring is the minimum, but at least two
// blocks.
TEST(ExtPipeLimits, RoundsToWholeBlocksAndKeepsMaximumAboveMinimum) {
    struct Case {
        long long minimum, maximum;
        long long wantMin, wantMax, wantTotal;
    } cases[] = {
        {0, 0, 2 * MiB, 2 * MiB, 4 * MiB},        // two blocks even above the maximum
        {4 * MiB, 0, 6 * MiB, 6 * MiB, 6 * MiB},  // a whole number of blocks gains one
        {3 * MiB, 9 * MiB, 4 * MiB, 10 * MiB, 4 * MiB},
        {2 * MiB - 1, 2 * MiB, 2 * MiB, 4 * MiB, 4 * MiB},
        {7 * MiB, 1, 8 * MiB, 8 * MiB, 8 * MiB},
    };
    for (const Case& c : cases) {
        CExtPipe pipe(2, kNoHardLimit, c.minimum, c.maximum);
        SCOPED_TRACE(c.minimum);
        EXPECT_FALSE(pipe.IsDiskMode());
        EXPECT_EQ(pipe.MinimizeAllocateSize(), c.wantMin);
        // The threshold depends on the memory of the machine that runs the test, so the expected
        // maximum is capped by it too.
        EXPECT_EQ(pipe.MaximumAllocateSize(), std::min(c.wantMax, pipe.MemoryThreshold()));
        EXPECT_EQ(pipe.TotalBufferSize(), c.wantTotal);
        EXPECT_EQ(pipe.FreeSize(), c.wantTotal);
        EXPECT_EQ(pipe.BlockSize(), 2 * MiB);
    }
}

// The figure is the sum of MemFree, Buffers and Cached: 10 + 20 + 30 = 60. The large SwapCached
// value would show at once if its line were matched as Cached. Buffers and Cached may be absent,
// but without MemFree, or without the file, the result is -1.
TEST(ExtPipeThreshold, MemoryFigureFromMeminfo) {
    TempDir dir;
    struct Case {
        const char* text;
        long long figure;
    } cases[] = {
        {"MemTotal: 100 kB\nMemFree:  10 kB\nBuffers: 20 kB\nCached:  30 kB\nSwapCached: 1000 kB\n", 60},
        {"MemFree: 10 kB\n", 10},
        {"MemTotal: 100 kB\nBuffers: 20 kB\n", -1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("meminfo");
        std::ofstream(path) << c.text;
        EXPECT_EQ(ExtPipeMemoryFigure(path.c_str()), c.figure) << c.text;
    }
    EXPECT_EQ(ExtPipeMemoryFigure(dir.file("missing").c_str()), -1);
}

TEST(ExtPipeThreshold, HardLimitCapsTheThreshold) {
    // The requested maximum is far above the hard limit, so the cap has to act. The checks are
    // upper bounds because low free memory may push the threshold further down.
    CExtPipe pipe(2, 64 * MiB, 0, 1000 * MiB);
    EXPECT_LE(pipe.MemoryThreshold(), 64 * MiB);
    EXPECT_LE(pipe.MaximumAllocateSize(), 64 * MiB);
}

// Zero limits round up to 2 MiB each, yet the ring starts with two blocks, so its 4 MiB are
// already above the maximum and no block may be added. A single stored byte then counts as high
// usage, and only draining the pipe ends it.
TEST(ExtPipeFlow, ZeroLimitsNeverGrowAndAreHighWithOneByte) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    EXPECT_FALSE(pipe.IsHighUsage());
    const std::vector<uint8_t> data = Pattern(3 * MiB, 1);
    ASSERT_TRUE(pipe.Write(1, data.data()));
    EXPECT_TRUE(pipe.IsHighUsage());
    ASSERT_TRUE(pipe.Write(3 * MiB - 1, data.data() + 1));
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    std::vector<uint8_t> out(3 * MiB);
    ASSERT_TRUE(pipe.Read(3 * MiB, out.data()));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(pipe.IsHighUsage());
}

// Puts the write position into the second block and the read position into the first, so that the
// read block follows the write block.
void PlaceReaderAfterWriter(CExtPipe& pipe) {
    // Both positions first move to 1 MiB, then 2 MiB are stored up to 3 MiB. That leaves 1 MiB
    // free to the end of the second block and 1 MiB at the start of the first, before the reader.
    // A failed ASSERT leaves only this helper, so the caller checks HasFatalFailure.
    std::vector<uint8_t> scratch(2 * MiB);
    ASSERT_TRUE(pipe.Write(1 * MiB, scratch.data()));
    ASSERT_TRUE(pipe.Read(1 * MiB, nullptr));
    ASSERT_TRUE(pipe.Write(2 * MiB, Pattern(2 * MiB, 7).data()));
}

// Growth inserts a block between the write block and the read block. For 3 MiB the free 2 MiB are
// too few, and one new block makes them 4 MiB. Reading everything back proves that the new block
// sits in the right place in the byte order.
TEST(ExtPipeGrowth, WriteUpToTheEndOfTheWriteBlockBeforeTheReadBlockGrows) {
    struct Case {
        long long size;
        long long wantTotal;
    } cases[] = {
        {1 * MiB - 1, 4 * MiB},  // fits in the rest of the block
        {1 * MiB, 6 * MiB},      // ends exactly at the block end: the test is strict
        {3 * MiB, 6 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CExtPipe pipe(2, kNoHardLimit, 0, 10 * MiB);
        PlaceReaderAfterWriter(pipe);
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> more = Pattern(static_cast<size_t>(c.size), 8);
        ASSERT_TRUE(pipe.Write(static_cast<unsigned>(c.size), more.data()));
        EXPECT_EQ(pipe.TotalBufferSize(), c.wantTotal);
        std::vector<uint8_t> out(2 * MiB + static_cast<size_t>(c.size));
        ASSERT_TRUE(pipe.Read(static_cast<unsigned>(out.size()), out.data()));
        std::vector<uint8_t> want = Pattern(2 * MiB, 7);
        want.insert(want.end(), more.begin(), more.end());
        EXPECT_EQ(out, want);
    }
}

// A writer behind the reader inside one block (or with the ring full) must wait, not insert a block
// into the middle of the stored bytes.
TEST(ExtPipeGrowth, WriterBehindReaderInOneBlockWaitsInsteadOfGrowing) {
    // Both positions start at 1 MiB. Storing 3.5 MiB wraps the writer round to 0.5 MiB, behind the
    // reader in the same block, with 0.5 MiB free. Storing 4 MiB brings it exactly onto the reader
    // with nothing free. The next 1 MiB fits in neither case, although the maximum would allow
    // another block.
    struct Case {
        const char* name;
        long long stored;
    } cases[] = {{"behind", 3 * MiB + MiB / 2}, {"full", 4 * MiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExtPipe pipe(2, kNoHardLimit, 0, 10 * MiB);
        std::vector<uint8_t> scratch(1 * MiB);
        ASSERT_TRUE(pipe.Write(1 * MiB, scratch.data()));
        ASSERT_TRUE(pipe.Read(1 * MiB, nullptr));
        const std::vector<uint8_t> stored = Pattern(static_cast<size_t>(c.stored), 3);
        ASSERT_TRUE(pipe.Write(static_cast<unsigned>(c.stored), stored.data()));

        const std::vector<uint8_t> tail = Pattern(1 * MiB, 4);
        std::atomic<bool> written{false};
        // This write blocks until the main thread reads, so it needs a thread of its own.
        std::thread writer([&] {
            EXPECT_TRUE(pipe.Write(1 * MiB, tail.data()));
            written = true;
        });
        // Only once the writer is known to wait do the two checks below mean anything; before
        // that, written would be false merely because the thread had not run yet.
        EXPECT_TRUE(Eventually([&] { return pipe.IsWriterWaiting(); }));
        EXPECT_FALSE(written);
        EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);

        std::vector<uint8_t> out(static_cast<size_t>(c.stored));
        ASSERT_TRUE(pipe.Read(static_cast<unsigned>(c.stored), out.data()));
        EXPECT_EQ(out, stored);
        std::vector<uint8_t> rest(1 * MiB);
        // Blocks until the waiting writer has stored its tail, so the join below cannot come too
        // early.
        ASSERT_TRUE(pipe.Read(1 * MiB, rest.data()));
        EXPECT_EQ(rest, tail);
        writer.join();
    }
}

// The maximum is 2 MiB and the ring already 4 MiB, so a write alone would not grow it. The
// explicit call adds one block, which raises the free room from 1 MiB to 3 MiB and lets the 2 MiB
// write finish without a reader.
TEST(ExtPipeGrowth, EnlargeBufferAddsABlockBeyondTheMaximum) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    const std::vector<uint8_t> data = Pattern(5 * MiB, 5);
    ASSERT_TRUE(pipe.Write(3 * MiB, data.data()));
    ASSERT_TRUE(pipe.EnlargeBuffer(0));
    EXPECT_EQ(pipe.TotalBufferSize(), 6 * MiB);
    ASSERT_TRUE(pipe.Write(2 * MiB, data.data() + 3 * MiB));
    std::vector<uint8_t> out(5 * MiB);
    ASSERT_TRUE(pipe.Read(5 * MiB, out.data()));
    EXPECT_EQ(out, data);
}

// Discarding 40 of 100 bytes frees their room just as a normal read does, and the next read starts
// at byte 40.
TEST(ExtPipeRead, NullBufferDiscardsAndNoWaitLeavesThePipeAlone) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    const std::vector<uint8_t> data = Pattern(100, 9);
    ASSERT_TRUE(pipe.Write(100, data.data()));
    ASSERT_TRUE(pipe.Read(40, nullptr));
    EXPECT_EQ(pipe.DataSize(), 60);
    EXPECT_EQ(pipe.FreeSize(), 4 * MiB - 60);

    // Without this flag the read of 61 bytes would wait for a byte that nobody writes. With it the
    // read fails at once and leaves all 60 bytes in place.
    pipe.blReadNoWait = true;
    std::vector<uint8_t> out(61);
    EXPECT_FALSE(pipe.Read(61, out.data()));
    EXPECT_EQ(pipe.DataSize(), 60);
    ASSERT_TRUE(pipe.Read(60, out.data()));
    pipe.blReadNoWait = false;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 60, data.begin() + 40));
}

TEST(ExtPipeWrite, NullDataAppendsZeros) {
    // The first limit is the largest signed value, so the bytes stay in memory if the machine has
    // enough; 1 MiB is below the smallest rounded minimum of 2 MiB and forces the spill file. The
    // maximum of 4 MiB rounds to 6 MiB, which leaves room for the 5 MiB of zeros.
    for (long long hardLimit : {static_cast<long long>(kNoHardLimit >> 1), 1 * MiB}) {
        SCOPED_TRACE(hardLimit);
        CExtPipe pipe(2, static_cast<uint64_t>(hardLimit), 0, 4 * MiB);
        const std::vector<uint8_t> data = Pattern(3 * MiB, 2);
        // Leave old bytes in the storage first, then wrap over them with zeros.
        ASSERT_TRUE(pipe.Write(3 * MiB, data.data()));
        ASSERT_TRUE(pipe.Read(3 * MiB, nullptr));
        ASSERT_TRUE(pipe.Write(3 * MiB, data.data()));
        ASSERT_TRUE(pipe.Read(3 * MiB, nullptr));
        ASSERT_TRUE(pipe.Write(5 * MiB, nullptr));
        // Prefilled with a nonzero value, so a read that copied nothing would not pass for zeros.
        std::vector<uint8_t> out(5 * MiB, 0xAA);
        ASSERT_TRUE(pipe.Read(5 * MiB, out.data()));
        EXPECT_EQ(out, std::vector<uint8_t>(5 * MiB, 0));
    }
}

// Lists the open descriptors whose file no longer has a name; Linux marks their link targets with
// "(deleted)". The paths under /proc/self/fd are returned rather than the targets, because those
// paths can still be opened or examined.
std::set<std::string> DeletedTemporaryFiles() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.find("(deleted)") != std::string::npos) names.insert(entry.path().string());
    }
    return names;
}

// The minimum of 2 MiB is above the 1 MiB threshold, so the pipe uses a file. The maximum of 3 MiB
// rounds to 4 MiB, and minimum, total and block size all take that value: the file is a single
// ring of fixed size.
TEST(ExtPipeDisk, MinimumAboveThresholdSpillsToAnUnnamedPrivateFileThatWraps) {
    // Taken before the pipe exists, so descriptors that the process already held are not mistaken
    // for the spill file.
    const std::set<std::string> before = DeletedTemporaryFiles();
    CExtPipe pipe(2, 1 * MiB, 0, 3 * MiB);
    ASSERT_TRUE(pipe.IsDiskMode());
    EXPECT_EQ(pipe.MaximumAllocateSize(), 4 * MiB);
    EXPECT_EQ(pipe.MinimizeAllocateSize(), 4 * MiB);
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    EXPECT_EQ(pipe.BlockSize(), 4 * MiB);

    std::set<std::string> spill;
    for (const std::string& fd : DeletedTemporaryFiles())
        if (!before.count(fd)) spill.insert(fd);
    ASSERT_EQ(spill.size(), 1u);
    struct stat st {};
    // stat follows the descriptor link to the open file itself, which works although the link
    // count is 0.
    ASSERT_EQ(stat(spill.begin()->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);

    // 3 MiB, then 2 MiB across the end of the file ring.
    const std::vector<uint8_t> data = Pattern(5 * MiB, 6);
    // The first 3 MiB are read before the next write, so the 2 MiB that follow fill the last 1 MiB
    // of the file and go on at its start.
    ASSERT_TRUE(pipe.Write(3 * MiB, data.data()));
    std::vector<uint8_t> out(5 * MiB);
    ASSERT_TRUE(pipe.Read(3 * MiB, out.data()));
    ASSERT_TRUE(pipe.Write(2 * MiB, data.data() + 3 * MiB));
    ASSERT_TRUE(pipe.Read(2 * MiB, out.data() + 3 * MiB));
    EXPECT_EQ(out, data);
    EXPECT_EQ(pipe.TotalBufferSize(), 4 * MiB);
    // A file ring cannot gain a block, so the request is refused and the size stays.
    EXPECT_FALSE(pipe.EnlargeBuffer(0));
}

// A spill file that cannot take the bytes (here: the file size limit) fails the transfer, and a
// reader that waits for the data is woken with a failure instead of hanging.
TEST(ExtPipeDisk, ShortWriteOfTheSpillFileFailsBothSides) {
    // The maximum rounds to 10 MiB, so the 2 MiB transfer fits in the ring and only the file size
    // limit can make it fail.
    CExtPipe pipe(2, 1 * MiB, 0, 8 * MiB);
    ASSERT_TRUE(pipe.IsDiskMode());
    std::atomic<int> readResult{-1};
    // The reader may start before or after the failed write; in both cases its read has to return
    // false, or the join would hang.
    std::thread reader([&] {
        std::vector<uint8_t> out(2 * MiB);
        readResult = pipe.Read(2 * MiB, out.data()) ? 1 : 0;
    });

    struct sigaction ignore {
    }, old{};
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
    // error that the pipe can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // limit holds for the whole process and is restored before the first expectation, which keeps
    // it away from other file output.
    limited.rlim_cur = 1 * MiB;
    setrlimit(RLIMIT_FSIZE, &limited);
    const std::vector<uint8_t> data = Pattern(2 * MiB, 1);
    const bool written = pipe.Write(2 * MiB, data.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(written);
    EXPECT_TRUE(pipe.IsDiskFailed());
    reader.join();
    EXPECT_EQ(readResult, 0);
    // The size limit is gone by now, yet even one byte is refused: the failure sticks until Reset.
    EXPECT_FALSE(pipe.Write(1, data.data()));
    // Reset gives a working pipe again.
    ASSERT_TRUE(pipe.Reset());
    EXPECT_FALSE(pipe.IsDiskFailed());
    ASSERT_TRUE(pipe.Write(100, data.data()));
    std::vector<uint8_t> out(100);
    ASSERT_TRUE(pipe.Read(100, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

// A side that ends closes it: the other side's wait for bytes (or room) that will never come ends with
// a failure, what was written before stays readable, and Reset opens both sides again.
TEST(ExtPipeEnds, AClosedWriterEndsTheReadersWaitAfterWhatItHolds) {
    CExtPipe pipe(2, kNoHardLimit, 0, 8 * MiB);
    const std::vector<uint8_t> data = Pattern(300, 3);
    ASSERT_TRUE(pipe.Write(100, data.data()));
    std::atomic<int> readResult{-1};
    std::thread reader([&] {
        std::vector<uint8_t> out(300);
        readResult = pipe.Read(300, out.data()) ? 1 : 0;
    });
    // The reader wants 300 bytes and only 100 will ever come. Whether it waits already or starts
    // after the close, its read fails.
    pipe.CloseWriter();
    reader.join();
    EXPECT_EQ(readResult, 0);
    EXPECT_TRUE(pipe.IsWriterClosed());
    std::vector<uint8_t> out(100);
    // The failed read took nothing, so the 100 bytes are still there. Once they are gone, even a
    // one-byte read fails instead of waiting.
    ASSERT_TRUE(pipe.Read(100, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_FALSE(pipe.Read(1, out.data()));
    ASSERT_TRUE(pipe.Reset());
    EXPECT_FALSE(pipe.IsWriterClosed());
    ASSERT_TRUE(pipe.Write(200, data.data()));
    EXPECT_TRUE(pipe.Read(200, nullptr));
}

// The pipe is filled to its last byte and may not grow, so the one-byte write has to wait. The two
// wait calls after it must also return once the reader is closed; if one did not, the join would
// hang.
TEST(ExtPipeEnds, AClosedReaderEndsTheWritersWaitForRoom) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    const long long room = pipe.FreeSize();
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(room), 4);
    ASSERT_TRUE(pipe.Write(static_cast<unsigned>(room), data.data()));
    std::atomic<int> writeResult{-1};
    std::thread writer([&] {
        const bool wrote = pipe.Write(1, data.data());
        pipe.WaitFree(room);
        pipe.WaitToLowUsage();
        writeResult = wrote ? 1 : 0;
    });
    pipe.CloseReader();
    writer.join();
    EXPECT_EQ(writeResult, 0);
    EXPECT_FALSE(pipe.Write(1, data.data()));
    ASSERT_TRUE(pipe.Reset());
    EXPECT_TRUE(pipe.Write(1, data.data()));
}

// The page count is unsigned, so a decrease at 0 has to be ignored rather than wrap to a huge
// count. The limit is inclusive: with a maximum of 2, one page is not high usage and two pages
// are.
TEST(ExtPipePages, CounterStaysAtZeroAndPageLimitMakesHighUsage) {
    CExtPipe pipe(2, kNoHardLimit, 0, 8 * MiB);
    pipe.DecreasePageCount();
    EXPECT_EQ(pipe.CurrentPageCount(), 0u);
    pipe.SetMaximumPageCount(2);
    pipe.IncreasePageCount();
    EXPECT_FALSE(pipe.IsHighUsage());
    pipe.IncreasePageCount();
    EXPECT_TRUE(pipe.IsHighUsage());
    pipe.DecreasePageCount();
    EXPECT_EQ(pipe.CurrentPageCount(), 1u);
    EXPECT_FALSE(pipe.IsHighUsage());
}

TEST(ExtPipePages, WaitFreeAndPageCountReturnsAtOnceWithOnePageWhateverTheRoom) {
    // The ring is full and no other thread reads, so a call that waited for room would hang here.
    // With a page count of 0 or 1 against the given 1, both calls return in spite of the missing
    // room.
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    const std::vector<uint8_t> data = Pattern(4 * MiB, 3);
    ASSERT_TRUE(pipe.Write(4 * MiB, data.data()));
    pipe.WaitFreeAndPageCount(4 * MiB, 1);  // no page held
    pipe.IncreasePageCount();
    pipe.WaitFreeAndPageCount(4 * MiB, 1);  // one page held
    EXPECT_FALSE(pipe.IsWriterWaiting());
}

// A reader that takes a page end and decreases the count at once never loses its decrease: the
// counting write makes the page counted no later than its bytes are readable.
TEST(ExtPipePages, CountingWriteIsCountedWhenItsBytesCanBeRead) {
    CExtPipe pipe(2, kNoHardLimit, 0, 8 * MiB);
    constexpr int kPages = 20000;
    std::atomic<int> seenUncounted{0};
    // Each page is seven zero bytes and one end byte, so a read of 8 returns only after the
    // counting write. If the count rose later than the byte, the reader could find it at 0, its
    // decrease would be ignored, and the final count would stay above 0.
    std::thread reader([&] {
        for (int i = 0; i < kPages; ++i) {
            uint8_t page[8] = {};
            ASSERT_TRUE(pipe.Read(sizeof page, page));  // returns once the page end is in
            if (pipe.CurrentPageCount() == 0 || page[7] != 3) ++seenUncounted;
            pipe.DecreasePageCount();
        }
    });
    const uint8_t end = 3;
    for (int i = 0; i < kPages; ++i) {
        ASSERT_TRUE(pipe.Write(7, nullptr));  // the page's other bytes, not counted
        ASSERT_TRUE(pipe.WriteCountingPage(1, &end));
    }
    reader.join();
    EXPECT_EQ(seenUncounted.load(), 0);
    EXPECT_EQ(pipe.CurrentPageCount(), 0u);
    EXPECT_EQ(pipe.DataSize(), 0);
}

// With two pages held and no room the wait ends only when both the room and the page count are good.
TEST(ExtPipePages, WaitToLowUsageWaitsForRoomAndPageCount) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    pipe.SetMaximumPageCount(2);
    const std::vector<uint8_t> data = Pattern(4 * MiB, 3);
    ASSERT_TRUE(pipe.Write(4 * MiB, data.data()));
    pipe.IncreasePageCount();
    pipe.IncreasePageCount();
    std::atomic<bool> done{false};
    // Two pages reach the limit and the ring is full, so both conditions hold the waiter at first.
    std::thread waiter([&] {
        pipe.WaitToLowUsage();
        done = true;
    });
    ASSERT_TRUE(Eventually([&] { return pipe.IsWriterWaiting(); }));
    ASSERT_TRUE(pipe.Read(4 * MiB, nullptr));  // room, but still two pages
    // Gives the waiter time to return if it wrongly looked at the room alone; a check straight
    // after the read could miss that.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    pipe.DecreasePageCount();
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
    waiter.join();
}

// With zero limits the ring stays at 4 MiB. One byte more could never be stored or gathered in one
// transfer, so the call fails at once instead of waiting for good, and nothing is stored.
TEST(ExtPipeWrite, TransfersThatCanNeverFitAreRefused) {
    CExtPipe pipe(2, kNoHardLimit, 0, 0);
    EXPECT_FALSE(pipe.Write(4 * MiB + 1, nullptr));
    EXPECT_FALSE(pipe.Read(4 * MiB + 1, nullptr));
    EXPECT_EQ(pipe.DataSize(), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers slow each access down a lot, so these builds move an eighth of the bytes.
constexpr uint64_t kStressBytes = 256ull * MiB;
#else
constexpr uint64_t kStressBytes = 2048ull * MiB;
#endif

// Moves kStressBytes through the pipe in random chunks from one thread to another, some of them
// written as null data (zeros); compares the SHA-256 of both ends.
void Stress(CExtPipe& pipe, uint64_t seed, long long maxChunk) {
    pipetest::Sha256 in, out;
    std::thread writer([&] {
        // Sizes and contents come from separate streams, and the reader has a third, so write and
        // read borders drift apart and meet the block ends in many combinations.
        pipetest::ByteStream sizes(seed), bytes(seed + 1);
        std::vector<uint8_t> buffer(static_cast<size_t>(maxChunk));
        for (uint64_t sent = 0; sent < kStressBytes;) {
            const size_t chunk = static_cast<size_t>(
                std::min<uint64_t>(sizes.Next(1, static_cast<uint64_t>(maxChunk)), kStressBytes - sent));
            // About one chunk in sixteen. The buffer is zeroed as well, so that the hash covers
            // the bytes which the null write should deliver.
            const bool zeros = sizes.Next(0, 15) == 0;
            if (zeros) {
                std::fill(buffer.begin(), buffer.begin() + static_cast<long>(chunk), 0);
            } else {
                bytes.Fill(buffer.data(), chunk);
            }
            in.Update(buffer.data(), chunk);
            ASSERT_TRUE(pipe.Write(static_cast<unsigned>(chunk), zeros ? nullptr : buffer.data()));
            sent += chunk;
        }
    });
    pipetest::ByteStream sizes(seed + 2);
    std::vector<uint8_t> buffer(static_cast<size_t>(maxChunk));
    for (uint64_t received = 0; received < kStressBytes;) {
        const size_t chunk = static_cast<size_t>(
            std::min<uint64_t>(sizes.Next(1, static_cast<uint64_t>(maxChunk)), kStressBytes - received));
        ASSERT_TRUE(pipe.Read(static_cast<unsigned>(chunk), buffer.data()));
        out.Update(buffer.data(), chunk);
        received += chunk;
    }
    // The writer thread updates the first hash, so it has to end before Hex finalises it.
    writer.join();
    EXPECT_EQ(in.Hex(), out.Hex());
    EXPECT_EQ(pipe.DataSize(), 0);
}

// Takes the limits from the same plan input that the pipeline sizing uses, instead of repeating
// numbers here.
PipelinePlanSizes PlanSizes() {
    PipelinePlanSizes sizes{};
    EXPECT_TRUE(ComputePipelinePlanSizes(A4PlanInput(), &sizes));
    return sizes;
}

TEST(ExtPipeStress, SmallPipeOfThePlan) {
    const PipelinePlanSizes sizes = PlanSizes();
    CExtPipe pipe(2, kNoHardLimit, sizes.SMIN, sizes.SMAX);
    ASSERT_FALSE(pipe.IsDiskMode());
    // Half the requested minimum is always less than the ring, so no transfer is refused for its
    // size.
    Stress(pipe, 11, sizes.SMIN / 2);
}

TEST(ExtPipeStress, BigPipeOfThePlan) {
    const PipelinePlanSizes sizes = PlanSizes();
    // Unlike the small pipe, this one is not required to stay in memory, so the run also holds
    // where the threshold sends it to disk.
    CExtPipe pipe(2, kNoHardLimit, sizes.BMIN, sizes.BMAX);
    Stress(pipe, 21, 3 * MiB);
}

TEST(ExtPipeStress, ForcedDiskMode) {
    const PipelinePlanSizes sizes = PlanSizes();
    // A minimum rounds to at least 2 MiB, so a hard limit of 1 MiB sends any plan to disk.
    CExtPipe pipe(2, 1 * MiB, sizes.SMIN, sizes.SMAX);
    ASSERT_TRUE(pipe.IsDiskMode());
    Stress(pipe, 31, sizes.SMIN / 2);
}

}  // namespace
