#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "CallerSideFixture.h"

using namespace callertest;

namespace {

TEST(StatusList, CodesInOrderExpandedAndCutAtSix) {
    struct Case {
        const char* name;
        long status, message;
        int eop, eof, eos;
        std::vector<int64_t> want;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, {}},
        {"normal page end", 0, 0, 1, 0, 0, {-2022}},
        {"end of file at page end", 0, 0, 1, 1, 0, {-2038, -2022}},
        {"every flag after status and message", -2010, -2033, 1, 1, 1, {-2010, -2033, -2045, -2038, -2022}},
        {"combined multi-feed message", 0, -60000, 1, 0, 0, {-2022, -3101, -2022}},
        {"combined blank-paper status", -60001, 0, 1, 0, 0, {-2022, -2039, -2022}},
        {"unknown combined code adds nothing", -60007, -3101, 1, 0, 0, {-3101, -2022}},
        {"seven codes cut at six", -60000, -60001, 1, 1, 1, {-2022, -3101, -2022, -2039, -2045, -2038}},
    };
    for (const Case& c : cases) {
        STATUSLIST_VER200 list;
        memset(&list, 0xA5, sizeof list);
        AnalyzeStatusToList(c.status, c.message, c.eop, c.eof, c.eos, &list);
        EXPECT_EQ(list.Version, 200) << c.name;
        EXPECT_EQ(list.Size, 88) << c.name;
        const uint8_t zero[4] = {};
        EXPECT_EQ(memcmp(list.bReserved, zero, sizeof zero), 0) << c.name;
        for (int64_t r : list.lReserved) EXPECT_EQ(r, 0) << c.name;
        std::vector<int64_t> got(list.Status, list.Status + c.want.size());
        EXPECT_EQ(got, c.want) << c.name;
        for (size_t i = c.want.size(); i < 6; ++i) EXPECT_EQ(list.Status[i], 0) << c.name << " entry " << i;
    }
}

class PageDelivery : public CallerSide {};

// A whole page written in pieces reaches the caller byte for byte with the end of page in the last
// delivery, whether the caller takes it whole or in blocks that do not hold whole lines.
TEST_F(PageDelivery, WholePageInPieces) {
    struct Case {
        const char* name;
        PageFormat format;
        uint32_t piece;
    };
    const Case cases[] = {
        {"gray whole page", {2, 8, 100, 40, 0, false}, 700},
        {"gray blocks of 1000", {2, 8, 100, 40, 1000, false}, 333},
        {"colour blocks of 1024", {4, 24, 50, 30, 1024, false}, 4500},
        {"gray variable, blocks", {2, 8, 100, 40, 1500, true}, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure(c.format);
        const std::vector<uint8_t> page = PageBytes(format.PageSize(), 3);
        WritePageData(Pipe(), page, c.piece, format.pixels, format.BytesPerLine());
        WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();

        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Delivered(), page);
        // Lines are those a block completes, so that blocks splitting lines add up to the page.
        long lines = 0;
        size_t bytes = 0;
        for (size_t i = 0; i < recorder.calls.size(); ++i) {
            const Delivery& d = recorder.calls[i];
            EXPECT_EQ(d.list.Version, 200);
            EXPECT_EQ(d.list.Size, 88);
            EXPECT_EQ(d.pixels, static_cast<long>(format.pixels));
            bytes += d.size;
            EXPECT_EQ(lines + d.lines, static_cast<long>(bytes / format.BytesPerLine())) << "call " << i;
            lines += d.lines;
            const bool last = i + 1 == recorder.calls.size();
            EXPECT_EQ(Codes(d.list), last ? std::vector<int64_t>{-2022} : std::vector<int64_t>{})
                << "call " << i;
        }
        if (c.format.block == 0) {
            EXPECT_EQ(recorder.calls.size(), 1u);
        }
        const PageDescription& pd = item->Job.Read.LastPage;
        EXPECT_EQ(pd.Width, format.pixels);
        EXPECT_EQ(pd.Height, format.lines);
        EXPECT_EQ(pd.ImageSize, format.PageSize());
        EXPECT_EQ(pd.BytesPerLine, format.BytesPerLine());
        EXPECT_EQ(pd.ScanModeBits, c.format.imageType == 2 ? kModeGray8 : kModeColor24);
        EXPECT_EQ(lines, static_cast<long>(format.lines));
        EXPECT_FALSE(item->Job.Read.blDeliveryError);
    }
}

// The page arrives while the delivery runs: with a whole-page request the deliveries are what the
// pipe held, and together they are the page.
// Once a page is delivered the caller-side buffer holds no memory pages until the next page is read
// into it (the pages that reuse the buffer are the carry-over and short-page cases).
TEST_F(PageDelivery, TheCallerSideBufferHoldsNoMemoryAfterThePage) {
    Configure({2, 8, 1000, 4000, 0, false});
    const long unit = sysconf(_SC_PAGESIZE);
    ASSERT_GT(unit, 0);
    const uintptr_t at = reinterpret_cast<uintptr_t>(item->Job.Buffers.pAPBuffer);
    const uintptr_t begin = (at + unit - 1) / unit * unit, end = (at + format.PageSize()) / unit * unit;
    const std::vector<uint8_t> page = PageBytes(format.PageSize(), 3);
    WritePageData(Pipe(), page, 65536, format.pixels, format.BytesPerLine());
    WriteControl(Pipe(), kPacketSheetEnd);
    DeliverPage();
    EXPECT_TRUE(Delivered() == page);
    std::vector<unsigned char> in((end - begin) / unit);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, in.data()), 0);
    EXPECT_EQ(std::count_if(in.begin(), in.end(), [](unsigned char v) { return (v & 1) != 0; }), 0);
}

TEST_F(PageDelivery, PageWrittenWhileDelivering) {
    Configure({2, 8, 200, 300, 0, false});
    const std::vector<uint8_t> page = PageBytes(format.PageSize(), 9);
    ASSERT_EQ(StartPage(item), 1);
    ASSERT_TRUE(CreateHvThread(&item->Job.hAPReadThread, APReadThread, item, nullptr));
    for (size_t at = 0; at < page.size(); at += 5000) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(5000, page.size() - at));
        WriteData(Pipe(), page.data() + at, n);
        std::this_thread::yield();
    }
    WriteInfo(Pipe(), 200, 300, 200, kModeGray8);
    WriteControl(Pipe(), kPacketPageEnd);
    WriteControl(Pipe(), kPacketSheetEnd);
    WaitHvThread(&item->Job.hAPReadThread);
    DestroyHvThread(&item->Job.hAPReadThread);
    EXPECT_EQ(Delivered(), page);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2022});
    EXPECT_EQ(item->Job.Read.LastPage.Height, 300u);
}

// A page that ends early: a fixed-length page is filled up to its length with the side's padding
// values in pixel order, a variable-length page ends with the device's bytes.
TEST_F(PageDelivery, EarlyPageEnd) {
    struct Case {
        const char* name;
        PageFormat format;
        uint32_t sentLines;
    };
    const Case cases[] = {
        {"gray fixed, whole page", {2, 8, 64, 50, 0, false}, 30},
        {"gray fixed, blocks", {2, 8, 64, 50, 1000, false}, 30},
        {"colour fixed, blocks that split pixels", {4, 24, 40, 50, 1000, false}, 21},
        {"colour 48-bit fixed, whole page", {4, 48, 20, 10, 0, false}, 7},
        {"gray variable, whole page", {2, 8, 64, 50, 0, true}, 30},
        {"colour variable, blocks", {4, 24, 40, 50, 1000, true}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure(c.format);
        const size_t sent = static_cast<size_t>(c.sentLines) * format.BytesPerLine();
        const std::vector<uint8_t> data = PageBytes(sent, 5);
        WritePageData(Pipe(), data, 900, format.pixels, format.BytesPerLine());
        WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();

        const std::vector<uint8_t> got = Delivered();
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2022});
        if (c.format.variable) {
            EXPECT_EQ(got, data);
            EXPECT_EQ(item->Job.Read.LastPage.Height, c.sentLines);
            continue;
        }
        ASSERT_EQ(got.size(), format.PageSize());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        std::vector<uint8_t> pixel = {201};
        if (c.format.bitsPerPixel == 24) pixel = {201, 202, 203};
        if (c.format.bitsPerPixel == 48) pixel = {201, 201, 202, 202, 203, 203};
        for (size_t i = sent; i < got.size(); ++i) {
            ASSERT_EQ(got[i], pixel[i % pixel.size()]) << "byte " << i;
        }
        EXPECT_EQ(item->Job.Read.LastPage.Height, format.lines);
    }
}

// A message (a multiple feed or skew the job goes on after) read inside the page waits for the page's
// last delivery, beside its end, so that the caller keeps the whole page; a status ends the delivery
// with its own code. Four packets of 500 bytes, the message on packet `at` (1-based).
TEST_F(PageDelivery, MessagesWaitForThePageEndAndStatusesEndIt) {
    struct Case {
        const char* name;
        bool variable;
        int32_t message;
        int at;
        int32_t statusAfter;  // a data packet with this status after the message's packet
        std::vector<int64_t> last;
    };
    const Case cases[] = {
        {"multiple feed inside the page", false, -3101, 2, 0, {-3101, -2022}},
        {"skew inside a variable page", true, -2033, 1, 0, {-2033, -2022}},
        {"multiple feed in the last block", false, -3101, 4, 0, {-3101, -2022}},
        {"a status after the message", false, -3101, 2, -2010, {-2010}},
        {"multiple feed as a status (detection on)", false, 0, 2, -3101, {-3101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 20, 500, c.variable});
        const std::vector<uint8_t> page = PageBytes(format.PageSize(), 1);
        for (int i = 0; i < 4; ++i) {
            WriteData(Pipe(), page.data() + 500 * i, 500, i + 1 == c.at ? c.message : 0, i == 3);
            if (i + 1 == c.at && c.statusAfter != 0) WriteControl(Pipe(), kPacketImageData, c.statusAfter);
        }
        WriteInfo(Pipe(), 100, 20, 100, kModeGray8);
        WriteControl(Pipe(), kPacketPageEnd);
        WriteControl(Pipe(), kPacketSheetEnd, 0, 0, true);
        DeliverPage();
        ASSERT_FALSE(recorder.calls.empty());
        for (size_t i = 0; i + 1 < recorder.calls.size(); ++i)
            EXPECT_EQ(Codes(recorder.calls[i].list), std::vector<int64_t>{}) << "call " << i;
        EXPECT_EQ(Codes(recorder.calls.back().list), c.last);
        if (c.statusAfter != 0) {
            EXPECT_EQ(recorder.calls.back().size, 0u);
        }
        const std::vector<uint8_t> kept(page.begin(),
                                        page.begin() + (c.statusAfter != 0 ? 500 * c.at : 2000));
        EXPECT_EQ(Delivered(), kept);
        EXPECT_EQ(item->Job.Read.blDeliveryError, c.statusAfter != 0);
        EXPECT_EQ(item->lStatusLong, c.statusAfter);
    }
}

// The caller's answer and the stop flag end the delivery; 2 also cancels the job.
TEST_F(PageDelivery, CallbackAnswersAndStopFlag) {
    struct Case {
        const char* name;
        long answerAtSecond;
        bool stopInCallback;
        size_t wantCalls;
        bool wantCancel;
    };
    const Case cases[] = {
        {"0 goes on", 0, false, 8, false},        {"1 ends the page", 1, false, 2, false},
        {"2 cancels the job", 2, false, 2, true}, {"7 ends the page", 7, false, 2, false},
        {"stop flag", 0, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 40, 500, false});
        recorder.answer = [&](size_t call) { return call == 1 ? c.answerAtSecond : 0; };
        if (c.stopInCallback) {
            recorder.during = [this] { item->DeliveryStopRequest.Set(true); };
        }
        const std::vector<uint8_t> page = PageBytes(format.PageSize(), 2);
        WritePageData(Pipe(), page, 1000, format.pixels, format.BytesPerLine());
        WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();
        EXPECT_EQ(recorder.calls.size(), c.wantCalls);
        EXPECT_EQ(item->blCancelFlag, c.wantCancel);
    }
}

// A fixed-length page cut by an end of file: the caller gets the lines before it with the end of
// file, and the next page of the job delivers the rest of the page.
TEST_F(PageDelivery, EndOfFileCarriesOver) {
    struct Case {
        const char* name;
        uint32_t block;
        bool variable;
    };
    const Case cases[] = {
        {"whole page", 0, false}, {"blocks", 3000, false}, {"variable, blocks", 3000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 300, c.block, c.variable});
        const std::vector<uint8_t> page = PageBytes(format.PageSize(), 4);
        const std::vector<uint8_t> head(page.begin(), page.begin() + 100 * 100);
        const std::vector<uint8_t> tail(page.begin() + 100 * 100, page.end());
        WritePageData(Pipe(), head, 10000, 100, 100, kPacketPageEndEOF);
        item->Job.blEOFReceived = 1;
        DeliverPage();
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Delivered(), head);
        EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2038});
        EXPECT_TRUE(item->Job.Read.blEOFCarry);
        EXPECT_EQ(item->Job.Read.dwEOFCarryLines, 100u);
        // The page end waits for the rest of the page and keeps the job going.
        EXPECT_EQ(EndPage(item), 1);
        EXPECT_EQ(item->Job.blAPJobWorking, 1u);

        recorder.calls.clear();
        item->Job.dwScanningPage = 2;
        WritePageData(Pipe(), tail, 7000, 100, 100);
        WriteControl(Pipe(), kPacketSheetEnd, 0, 0, true, 0);
        DeliverPage();
        EXPECT_EQ(Delivered(), tail);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2022});
        EXPECT_FALSE(item->Job.Read.blEOFCarry);
        EXPECT_EQ(item->Job.Read.LastPage.Height, 200u);
        EXPECT_EQ(EndPage(item), 1);
        EXPECT_EQ(item->Job.blAPJobWorking, 0u);
        EXPECT_EQ(Pipe()->DataSize(), 0);
    }
}

// Deliveries that hand out more than the device sent hand out zeros there, never the bytes of an
// earlier page in the same buffer: a short page after a long one in a continuous scan (the whole
// buffer goes out, its tail zero), and the blocks of a sheet whose paper status reads empty.
TEST_F(PageDelivery, ShortDeliveryAfterALongPageServesNoneOfIt) {
    struct Case {
        const char* name;
        uint32_t block;
        bool continuous;
    };
    const Case cases[] = {{"continuous, whole buffer", 0, true},
                          {"continuous, blocks", 1500, true},
                          {"paper status empty, blocks", 1500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 100, 60, c.block, false});
        item->Job.blContinuousScan = c.continuous;
        if (c.continuous) ResetContinuousReadState(item);
        // A continuous scan's pages end before the caller's length, the whole buffer goes out.
        std::vector<uint8_t> full = PageBytes(c.continuous ? 5000 : format.PageSize(), 6);
        for (uint8_t& b : full) b |= 1;  // no zero byte in the long page
        WritePageData(Pipe(), full, 2000, format.pixels, format.BytesPerLine());
        if (!c.continuous) WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();
        const std::vector<uint8_t> first = Delivered();
        ASSERT_GE(first.size(), full.size());
        ASSERT_TRUE(std::equal(full.begin(), full.end(), first.begin()));
        EXPECT_EQ(EndPage(item), 1);

        recorder.calls.clear();
        item->Job.dwScanningPage = 2;
        const std::vector<uint8_t> shortPage(full.begin(), full.begin() + 1000);
        if (c.continuous) {
            WritePageData(Pipe(), shortPage, 1000, format.pixels, format.BytesPerLine());
        } else {
            WriteData(Pipe(), shortPage.data(), 1000);
            PipePacketHeader empty = MakePipePacket(kPacketImageData);  // the sheet's paper is gone
            empty.bADFStatus = 0;
            empty.dwSize = empty.dwEffectiveSize = 1000;
            const std::vector<uint8_t> nothing(1000);
            ASSERT_TRUE(WritePipePacket(Pipe(), empty, nothing.data()));
            WriteInfo(Pipe(), format.pixels, 10, format.BytesPerLine(), kModeGray8);
            WriteControl(Pipe(), kPacketPageEnd);
        }
        WriteControl(Pipe(), kPacketSheetEnd, 0, 0, true);
        DeliverPage();
        // Neither page has a zero byte: what is not zero must be the short page, in order.
        const std::vector<uint8_t> got = Delivered();
        ASSERT_GT(got.size(), shortPage.size());
        std::vector<uint8_t> nonZero;
        std::copy_if(got.begin(), got.end(), std::back_inserter(nonZero), [](uint8_t b) { return b != 0; });
        EXPECT_EQ(nonZero.size(), shortPage.size()) << "of " << got.size() << " bytes delivered";
        EXPECT_TRUE(nonZero == shortPage);
    }
}

// A carried page whose device length is shorter than what was delivered, and a carry that leaves
// nothing of the page, are settled without reading.
TEST_F(PageDelivery, CarryThatLeavesNothingToRead) {
    Configure({2, 8, 100, 50, 0, false});
    item->Job.Read.blEOFCarry = true;
    item->Job.Read.dwEOFCarryLines = 80;
    DeliverPage();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].null);
    EXPECT_EQ(recorder.calls[0].size, 0xFFFFFFFFu);
    EXPECT_EQ(recorder.calls[0].lines, -1);
    EXPECT_EQ(Codes(recorder.calls[0].list), std::vector<int64_t>{-2999});

    recorder.calls.clear();
    item->Job.Read.dwEOFCarryLines = 50;
    DeliverPage();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].size, 0u);
    EXPECT_EQ(recorder.calls[0].pixels, 100);
    EXPECT_EQ(Codes(recorder.calls[0].list), std::vector<int64_t>{-2022});
    EXPECT_FALSE(item->Job.Read.blEOFCarry);
}

TEST_F(PageDelivery, NoCallbackDeliversNothing) {
    Configure({2, 8, 100, 10, 0, false});
    item->pImageBackFunc = nullptr;
    WritePageData(Pipe(), PageBytes(format.PageSize(), 1), 1000, 100, 100);
    DeliverPage();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_GT(Pipe()->DataSize(), 0);
}

}  // namespace

namespace {

// Device JPEG reaches the caller as one stream with its header: whole, or in pieces of the block
// size of which only the last carries lines and the status list.
TEST_F(PageDelivery, CompressedPageAsOneStream) {
    const uint32_t blocks[] = {0, 256};
    for (uint32_t block : blocks) {
        SCOPED_TRACE(block);
        Reset();
        Configure({2, 8, 16, 16, block, true});
        SCANPARAMETER_UNION p;
        scanner.GetAPScanParameter(&p);
        p.Ver200.ScanMode = 0x6000002;
        scanner.SetAPScanParameter(&p);
        const std::vector<uint8_t> strips = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22,
                                             0x23, 0x24, 0x31, 0x32, 0x33, 0x34};
        for (size_t at = 0; at < strips.size(); at += 4) WriteData(Pipe(), strips.data() + at, 4);
        WriteInfo(Pipe(), 16, 16, 16, kModeGray8);
        WriteControl(Pipe(), kPacketPageEnd);
        WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();

        const std::vector<uint8_t> stream = Delivered();
        ASSERT_GT(stream.size(), strips.size() + 2);
        EXPECT_EQ(stream[0], 0xFF);
        EXPECT_EQ(stream[1], 0xD8);
        std::vector<uint8_t> tail = strips;
        tail.push_back(0xFF);
        tail.push_back(0xD9);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stream.end() - static_cast<long>(tail.size())));
        EXPECT_EQ(item->Job.Read.LastPage.ImageSize, stream.size());
        ASSERT_EQ(recorder.calls.size(), block == 0 ? 1u : (stream.size() + block - 1) / block);
        for (size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
            EXPECT_EQ(recorder.calls[i].size, block);
            EXPECT_EQ(recorder.calls[i].lines, -1);
            EXPECT_EQ(recorder.calls[i].pixels, -1);
            EXPECT_EQ(Codes(recorder.calls[i].list), std::vector<int64_t>{});
        }
        EXPECT_EQ(recorder.calls.back().lines, 16);
        EXPECT_EQ(recorder.calls.back().pixels, 16);
        EXPECT_EQ(Codes(recorder.calls.back().list), std::vector<int64_t>{-2022});
    }
}

// A compressed page ends the same whatever ended it on the device, as where bytes are counted: an
// end of session, or an end of file once the page is whole, is the page's end (the backend takes no
// other code beside a page); an end of file inside the page still carries on; a sheet without image
// bytes (blank) arrives as an empty page with its message, not as a failed header.
TEST_F(PageDelivery, CompressedPageEndsAsAnEndOfPage) {
    struct Case {
        const char* name;
        uint32_t endType;
        uint32_t height;  // of the 16 lines asked for; 0: no image bytes
        int32_t message;
        std::vector<int64_t> codes;
        bool carry;
    } cases[] = {
        {"end of page", kPacketPageEnd, 16, 0, {-2022}, false},
        {"end of session", kPacketPageEndSession, 16, 0, {-2022}, false},
        {"end of file after the whole page", kPacketPageEndEOF, 16, 0, {-2022}, false},
        {"end of file inside the page", kPacketPageEndEOF, 8, 0, {-2038}, true},
        {"blank sheet", kPacketPageEnd, 0, -2039, {-2039, -2022}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Configure({2, 8, 16, 16, 0, true});
        SCANPARAMETER_UNION p;
        scanner.GetAPScanParameter(&p);
        p.Ver200.ScanMode = 0x6000002;
        scanner.SetAPScanParameter(&p);
        const std::vector<uint8_t> strips = {0x11, 0x12, 0x13, 0x14, 0x21, 0x22};
        if (c.height != 0) {
            WriteData(Pipe(), strips.data(), static_cast<uint32_t>(strips.size()), 0, true);
        } else {
            WriteData(Pipe(), nullptr, 0, c.message, true);
        }
        WriteInfo(Pipe(), 16, c.height, 16, kModeGray8);
        WriteControl(Pipe(), c.endType);
        WriteControl(Pipe(), kPacketSheetEnd);
        DeliverPage();

        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(Codes(recorder.calls.back().list), c.codes);
        EXPECT_EQ(item->Job.Read.blEOFCarry, c.carry);
        const std::vector<uint8_t> stream = Delivered();
        if (c.height == 0) {
            EXPECT_TRUE(stream.empty());
            EXPECT_EQ(item->Job.Read.LastPage.ImageSize, 0u);
        } else {
            ASSERT_GT(stream.size(), strips.size() + 2);
            EXPECT_EQ(stream[0], 0xFF);
            EXPECT_EQ(stream[1], 0xD8);
        }
    }
}

}  // namespace
