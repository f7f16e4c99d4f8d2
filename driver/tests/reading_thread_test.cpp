// The reading thread of a job against a scripted sheet feeder: the packet stream it writes into the
// read pipe and the device commands it gives.
#include "ReadingThreadFixture.h"

TEST_F(ReadingThreadTest, SheetsBecomePacketStreams) {
    const int32_t kStop = 0x20;          // multiple feed: stop (not continued)
    const int32_t kSkewContinue = 0x40;  // skew: continue with a message
    struct Case {
        const char* name;
        std::vector<Device_Features> features;
        uint32_t extParam0;
        uint32_t jobPages;
        std::vector<ScriptedSheet> sheets;
        const char* tokens;
        std::vector<size_t> pageSizes;  // of the pages the packets carry
    } cases[] = {
        // One row a case, as the fields are listed.
        // clang-format off
        {"three sheets until the feeder is empty", {}, 0, 0,
         {Sheet(kPage, 1), Sheet(kPage, 2), Sheet(kPage, 3)},
         "D I P3 S D I P3 S D I P3 S!", {kPage, kPage, kPage}},
        {"short page ends at the device's mark", {}, 0, 0, {Sheet(15 * kPixels, 4)}, "D I P3 S!", {15 * kPixels}},
        {"page limit of two", {}, 0, 2, {Sheet(kPage, 5), Sheet(kPage, 6), Sheet(kPage, 7)},
         "D I P3 S D I P3 S!", {kPage, kPage}},
        {"blank sheet", {}, 0, 0, {Sheet(kPage, 8), Ending(Sheet(0, 9), HVSTATUS_BLANK_PAPER), Sheet(kPage, 10)},
         "D I P3 S E(0) I P3[-2039] S D I P3 S!", {kPage, 0, kPage}},
        {"multiple feed continued", {}, 0, 0,
         {Sheet(kPage, 11), With(Sheet(kPage, 12), kBlock, -ZEPH_MULTI_FEED, true)},
         "D I P3 S D D[-3101] D I P3 S!", {kPage, kPage}},
        {"multiple feed stops the job", {}, kStop, 0,
         {Sheet(kPage, 13), With(Sheet(kPage, 14), kBlock, -ZEPH_MULTI_FEED), Sheet(kPage, 15)},
         "D I P3 S D E(-3101) P3 S(-3101,0)!", {kPage, kBlock}},
        {"multiple feed forwarded to the release", {34}, kStop, 0,
         {With(Sheet(kPage, 16), kBlock, -ZEPH_MULTI_FEED), Sheet(kPage, 17)},
         "D E(0) I P3[-3101] S(-3101,0)!", {kBlock}},
        {"multiple feed found by the media check, continued", {}, 0, 0,
         {MediaAfter(Sheet(kPage, 18), -ZEPH_MULTI_FEED), Sheet(kPage, 19)},
         "D I P3 S D[-3101] D I P3 S!", {kPage, kPage}},
        {"multiple feed found by the media check stops", {}, kStop, 0,
         {MediaAfter(Sheet(kPage, 20), -ZEPH_MULTI_FEED), Sheet(kPage, 21)},
         "D I P3 S E(-3101) P3 S!", {kPage, 0}},
        {"multiple feed at the release, continued", {}, 0, 0,
         {ReleaseRefused(Sheet(kPage, 32), -ZEPH_MULTI_FEED), Sheet(kPage, 33)},
         "D I P3 S(0,-3101) D I P3 S!", {kPage, kPage}},
        {"skew at the release stops the job", {}, 0, 0,
         {ReleaseRefused(Sheet(kPage, 34), -ZEPH_SKEW_ERROR), Sheet(kPage, 35)}, "D I P3 S(-2033,0)!", {kPage}},
        {"skew continued with a message", {}, kSkewContinue, 0,
         {With(Sheet(kPage, 22), kBlock, -ZEPH_SKEW_ERROR, true)},
         "D D[-2033] D I P3 S(0,-2033)!", {kPage}},
        {"skew stops the job", {}, 0, 0, {With(Sheet(kPage, 23), kBlock, -ZEPH_SKEW_ERROR), Sheet(kPage, 24)},
         "D E(-2033) P3 S(-2033,0)!", {kBlock}},
        {"cancel reads the page to its end", {}, 0, 0, {Cancelled(Sheet(kPage, 25), kBlock), Sheet(kPage, 26)},
         "D I P3 E(-2010)! S!", {kPage}},
        {"cancel stops at once with feature 61", {61}, 0, 0,
         {Cancelled(Sheet(kPage, 27), kBlock), Sheet(kPage, 28)}, "D E(-2010)! P3 S!", {2 * kBlock}},
        {"I/O error", {}, 0, 0, {With(Sheet(kPage, 29), kBlock, -ZEPH_REGISTER_RW_FAILED), Sheet(kPage, 30)},
         "D E(-2011) P3 S(-2011,0)!", {kBlock}},
        {"cancel key on the device", {}, 0, 0, {With(Sheet(kPage, 31), kBlock, -ZEPH_READ_ABORT)},
         "D E(-2010) E(-2010)! P3 S(-2010,0)!", {kBlock}},
        {"feeder empty inside a page: the sheet jammed", {}, 0, 0,
         {With(Sheet(kPage, 36), kBlock, -ZEPH_NO_PAPER_IN_ADF), Sheet(kPage, 37)},
         "D E(-2013) P3 S(-2013,0)!", {kBlock}},
        {"feeder empty at a page's first read", {}, 0, 0,
         {Sheet(kPage, 38), With(Sheet(kPage, 39), 0, -ZEPH_NO_PAPER_IN_ADF)},
         "D I P3 S E(-2015) P3 S(-2015,0)!", {kPage, 0}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model(c.features, c.extParam0, 0, c.jobPages);
        Feed(c.sheets);
        Start();
        const std::vector<Packet> packets = ReadJob();
        EXPECT_EQ(Tokens(packets), c.tokens);
        const std::vector<std::vector<uint8_t>> pages = Pages(packets);
        ASSERT_EQ(pages.size(), c.pageSizes.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            ASSERT_EQ(pages[i].size(), c.pageSizes[i]) << "page " << i;
            EXPECT_TRUE(std::equal(pages[i].begin(), pages[i].end(), images_[i].begin())) << "page " << i;
        }
        for (const Packet& p : packets) {
            EXPECT_EQ(p.header.bADFStatus & 0xFE, 0) << "paper status byte";
            if (p.header.dwType == kPacketImageInfo) {
                EXPECT_EQ(p.header.dwSize, sizeof(PipeImageInformation));
            }
        }
        EXPECT_TRUE(item_.PageModeWait.Finished());
    }
}

TEST_F(ReadingThreadTest, LastDataPacketOfPageIsMarkedAndPaperStatusTravels) {
    Model({});
    Feed({Sheet(kPage, 40), Sheet(kPage, 41)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    ASSERT_EQ(Tokens(packets), "D I P3 S D I P3 S!");
    std::vector<uint8_t> lastFlags, paper;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) lastFlags.push_back(p.header.blLastImagePacket);
        if (p.header.dwType == kPacketSheetEnd) paper.push_back(p.header.bADFStatus);
    }
    EXPECT_EQ(lastFlags, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1}));
    // Paper in the feeder after the first sheet; none after the last.
    EXPECT_EQ(paper, (std::vector<uint8_t>{1, 0}));
    // The device saw the set-up, then per sheet reserve, three reads, release and media check.
    const std::vector<std::string> sheet = {"reserve 0", "read 512",  "read 512",
                                            "read 256",  "release 0", "media"};
    std::vector<std::string> want = sheet;
    want.insert(want.end(),
                {"window", "reserve 0", "read 512", "read 512", "read 256", "release 0", "media"});
    EXPECT_EQ(device_->log, want);
    // Gamma on both sheets: three tables each.
    size_t gammaBlocks = 0;
    for (const auto& s : device_->sent) gammaBlocks += s.type == 0x81;
    EXPECT_EQ(gammaBlocks, 6u);
}

TEST_F(ReadingThreadTest, EndOfPageRemainderOpensTheNextPage) {
    Model({});
    item_.Job.blT5EOPStyleEnabled = 1;
    ScriptedSheet first = Sheet(15 * kPixels, 50);  // 512 + 448: 64 bytes of the next sheet follow the mark
    first.carryIntoNext = true;
    Feed({first, Sheet(kPage, 51)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 S D I P3 S!");
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], images_[0]);
    EXPECT_EQ(pages[1], images_[1]);
    // The carried bytes are the next page's first packet, before its first device read.
    size_t firstOfSecond = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].header.dwType == kPacketSheetEnd) {
            firstOfSecond = i + 1;
            break;
        }
    }
    ASSERT_LT(firstOfSecond, packets.size());
    EXPECT_EQ(packets[firstOfSecond].header.dwSize, kBlock - 448);
    // The second page asks only for what the carry left: 1280 - 64 = 512 + 512 + 192.
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "read 192"), 1);
}

TEST_F(ReadingThreadTest, FailedSetUpStillClosesTheJob) {
    Model({});
    device_->answers.erase(0x60);  // the calibration status cannot be read
    Feed({Sheet(kPage, 60)});
    Start();
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "E(-2011) P3 S!");
    EXPECT_EQ(device_->log, (std::vector<std::string>{"release 0"}));
    // A padder that waits for the background is let go.
    EXPECT_TRUE(item_.BackgroundComplete.IsSet());
    EXPECT_TRUE(item_.PageModeWait.Finished());
}

TEST_F(ReadingThreadTest, TwoBufferDuplexSendsRearBytesWithoutHeaders) {
    TwoBufferDuplex(0);
    ScriptedSheet first = Sheet(kPage, 100), second = Sheet(15 * kPixels, 101);
    first.rearImage = Image(kPage, 102);
    second.rearImage = Image(15 * kPixels, 103);
    Feed({first, second});
    Start();
    CExtPipe* rearPipe = item_.Job.Pipes.Slot[kReadPipeRear];
    ASSERT_NE(rearPipe, nullptr);
    std::vector<Packet> front;
    for (int sheet = 0; sheet < 2; ++sheet) {
        for (const Packet& p : ReadSheet()) front.push_back(p);
    }
    const std::vector<std::vector<uint8_t>> rear = RearPages(front, rearPipe);
    JoinPipelineThreads(&item_);
    EXPECT_EQ(Tokens(front), "D I P3 S D I P3 S!");
    EXPECT_EQ(rearPipe->DataSize(), 0) << "nothing but the announced bytes";
    ASSERT_EQ(rear.size(), 3u);
    EXPECT_EQ(rear[0], first.rearImage);
    EXPECT_EQ(rear[1], second.rearImage);
    const std::vector<std::vector<uint8_t>> pages = Pages(front);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], images_[1]);
}

TEST_F(ReadingThreadTest, ContinuousScanSpansPagesInOneReadLoop) {
    Model({}, 0, /*continuous*/ 0x4);
    item_.Job.blContinuousScan = 1;
    // Each read block runs past the page's mark into the next sheet's first bytes.
    ScriptedSheet a = Sheet(kPage, 110), b = Sheet(kPage, 111), c = Sheet(kPage, 112);
    a.carryIntoNext = b.carryIntoNext = true;
    Feed({a, b, c});
    Start(3 * kBlock);
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 D I P3 S!");
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pages[i], images_[i]) << "page " << i;
    // One reservation and one release for the whole scan; a media check at every mark.
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "reserve 0"), 1);
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "release 0"), 1);
    EXPECT_EQ(std::count(device_->log.begin(), device_->log.end(), "media"), 3);
}

// With features 11 and 15 the unit is released at every mark of a continuous scan, and before the
// next sheet is reserved the device gets the job's window again.
TEST_F(ReadingThreadTest, ContinuousScanSendsTheJobWindowBeforeEachLaterSheet) {
    Model({11, 15}, 0, /*continuous*/ 0x4);
    item_.Job.blContinuousScan = 1;
    for (size_t i = 0; i < kJobWindowSize; ++i) item_.Job.byJobWindow[i] = static_cast<uint8_t>(i * 7 + 1);
    ScriptedSheet a = Sheet(kPage, 120), b = Sheet(kPage, 121), c = Sheet(kPage, 122);
    a.carryIntoNext = b.carryIntoNext = true;
    Feed({a, b, c});
    Start();  // feature 11: the transfer size is not cut to an inch
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 D I P3 S!");
    const std::vector<uint8_t> window(item_.Job.byJobWindow, item_.Job.byJobWindow + kJobWindowSize);
    EXPECT_EQ(device_->windows, (std::vector<std::vector<uint8_t>>{window, window}));
    // At each of the first two marks: release, media check, the window, the reservation.
    const std::vector<std::string> mark = {"release 0", "media", "window", "reserve 0"};
    size_t found = 0;
    for (size_t i = 0; i + mark.size() <= device_->log.size(); ++i) {
        if (std::equal(mark.begin(), mark.end(), device_->log.begin() + static_cast<long>(i))) ++found;
    }
    EXPECT_EQ(found, 2u);
}

// A continuous duplex scan in two buffers: the bytes after a mark open the next page on both sides,
// and the rear pipe holds exactly the bytes the front data packets announce.
TEST_F(ReadingThreadTest, ContinuousTwoBufferScanCarriesBothSidesIntoTheNextPage) {
    TwoBufferDuplex(/*continuous*/ 0x4);
    item_.Job.blContinuousScan = item_.Job.blTransferDuplexTwoSide = 1;
    ScriptedSheet a = Sheet(kPage, 130), b = Sheet(kPage, 131);
    a.rearImage = Image(kPage, 132);
    b.rearImage = Image(kPage, 133);
    a.carryIntoNext = true;  // reads of 1536 bytes: 256 bytes of sheet b follow the first mark
    const std::vector<std::vector<uint8_t>> rearImages = {a.rearImage, b.rearImage};
    Feed({a, b});
    Start(3 * kBlock);
    const std::vector<Packet> packets = ReadJob();
    EXPECT_EQ(Tokens(packets), "D I P3 D I P3 S!");
    CExtPipe* rearPipe = item_.Job.Pipes.Slot[kReadPipeRear];
    ASSERT_NE(rearPipe, nullptr);
    uint64_t announced = 0;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) announced += p.header.dwSize;
    }
    ASSERT_EQ(static_cast<uint64_t>(rearPipe->DataSize()), announced);
    const std::vector<std::vector<uint8_t>> rear = RearPages(packets, rearPipe);
    ASSERT_EQ(rear.size(), 3u);
    EXPECT_EQ(rear[0], rearImages[0]);
    EXPECT_EQ(rear[1], rearImages[1]);
    const std::vector<std::vector<uint8_t>> pages = Pages(packets);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], images_[0]);
    EXPECT_EQ(pages[1], images_[1]);
}

// A page whose bytes are not counted (here one the device may reshape) ends at the device's mark; one
// that has not ended after twice the window's bytes ends the job with an error there, so that what
// a device that never ends a page sends stays bounded. One within the bound is whole.
TEST_F(ReadingThreadTest, AnUncountedPageWithoutAnEndStopsAtTwiceTheWindow) {
    struct Case {
        const char* name;
        uint32_t size;
        const char* tokens;
    } cases[] = {
        {"longer than the window, within the bound", kPage + kPage / 2, "D I P3 S D I P3 S!"},
        {"never ending", 8 * kPage, "D E(-2006) P3 S(-2006,0)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        Model({});
        scanner_->blImageMayDeform = true;
        Feed({Sheet(c.size, 60), Sheet(kPage, 61)});
        Start();
        const std::vector<Packet> packets = ReadJob();
        EXPECT_EQ(Tokens(packets), c.tokens);
        size_t data = 0;
        for (const Packet& p : packets) {
            if (p.header.dwType == kPacketSheetEnd) break;
            if (p.header.dwType == kPacketImageData) data += p.header.dwSize;
        }
        EXPECT_LE(data, 2u * kPage) << "bytes taken of the first page";
    }
}
