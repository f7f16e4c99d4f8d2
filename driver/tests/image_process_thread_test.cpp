// The image-processing thread: behind the reading thread of a job with a front chain, and alone
// between hand-fed pipes for its two-sided, failure and IR/UV cases.
#include <cstring>

#include "CallerSideFixture.h"
#include "ReadingThreadFixture.h"
#include "stages/StageParameters.h"

namespace {

using callertest::WriteControl;
using callertest::WriteData;

// The packets of one pipe up to and including the sheet end that finishes the job.
std::vector<Packet> Drain(CExtPipe* pipe) {
    std::vector<Packet> packets;
    for (int guard = 0; guard < 1000; ++guard) {
        Packet p{};
        if (!ReadPipePacketHeader(pipe, &p.header)) break;
        p.payload.resize(p.header.dwSize);
        if (!ReadPipePacketPayload(pipe, p.header, p.payload.data(), p.payload.size())) break;
        packets.push_back(p);
        if (p.header.dwType == kPacketSheetEnd && p.header.blJobFinished) break;
    }
    return packets;
}

// The fields of an image-information packet, unpacked.
struct Information {
    uint32_t Width, Height, ImageSize, BytesPerLine, ScanModeBits;
};

Information InformationOf(const Packet& p) {
    PipeImageInformation info{};
    EXPECT_EQ(p.payload.size(), sizeof info);
    if (p.payload.size() == sizeof info) memcpy(&info, p.payload.data(), sizeof info);
    return {info.Width, info.Height, info.ImageSize, info.BytesPerLine, info.ScanModeBits};
}

std::vector<Packet> DataPackets(const std::vector<Packet>& packets) {
    std::vector<Packet> data;
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) data.push_back(p);
    }
    return data;
}

// What the chain makes of the blocks, run directly.
std::vector<std::vector<uint8_t>> OfflineRun(CImageProcess* chain, const std::vector<uint8_t>& page,
                                             uint32_t block) {
    std::vector<std::vector<uint8_t>> out;
    EXPECT_TRUE(chain->Reset());
    std::vector<uint8_t> copy = page;
    for (size_t at = 0; at < copy.size(); at += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, copy.size() - at));
        unsigned char* result = nullptr;
        unsigned int size = 0;
        EXPECT_TRUE(chain->Process(copy.data() + at, n, &result, &size));
        out.emplace_back(result, result + size);
    }
    return out;
}

CImageProcess* HalfScaleChain() {
    CImageProcess_Parameter_Scale scale{};
    scale.dwSrcWidth = kPixels;
    scale.dwSrcLength = kLines;
    scale.dwDestWidth = kPixels / 2;
    scale.dwDestLength = kLines / 2;
    scale.dwBitsPerPixel = 8;
    const CImageProcess_InitializeParameter stage{kStageNearestScale, &scale};
    auto* chain = new CImageProcess();
    EXPECT_TRUE(chain->Initialize(1, &stage)) << chain->lError;
    return chain;
}

// Joins the job's threads before the chain they use goes.
struct ChainOwner {
    CScannerManagerScannerItem* item;
    ~ChainOwner() {
        JoinPipelineThreads(item);
        delete item->Job.pImageProcessObj;
        item->Job.pImageProcessObj = nullptr;
    }
};

// A job whose caller takes the page at half the device's resolution: the reading thread feeds the
// image-processing thread, which writes the read pipe.
TEST_F(ReadingThreadTest, FrontChainPacketsEqualTheChainRunDirectly) {
    Model({});
    SCANPARAMETER_VER200& caller = scanner_->APScanParameter.Ver200;
    caller.XRes = caller.YRes = 150;
    caller.PixelNum = kPixels / 2;
    caller.LineNum = kLines / 2;
    caller.BytesPerLine = kPixels / 2;
    item_.Job.pImageProcessObj = HalfScaleChain();
    ChainOwner owner{&item_};
    std::unique_ptr<CImageProcess> offline(HalfScaleChain());
    Feed({Sheet(kPage, 300), Sheet(kPage, 301)});
    Start();
    EXPECT_EQ(item_.Job.Plan.dwPlanNumber, 1u);
    EXPECT_TRUE(IsValidHvThread(&item_.Job.hImageProcessThread));
    const std::vector<Packet> packets = ReadJob();
    EXPECT_FALSE(IsValidHvThread(&item_.Job.hImageProcessThread));
    EXPECT_EQ(Tokens(packets), "D I P3 S D I P3 S!");

    size_t at = 0;
    for (size_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const std::vector<std::vector<uint8_t>> want = OfflineRun(offline.get(), images_[page], kBlock);
        size_t produced = 0;
        for (const std::vector<uint8_t>& block : want) {
            ASSERT_LT(at, packets.size());
            const Packet& p = packets[at++];
            ASSERT_EQ(p.header.dwType, kPacketImageData);
            EXPECT_EQ(p.header.dwSize, block.size());
            EXPECT_EQ(p.payload, block);
            produced += block.size();
        }
        EXPECT_EQ(produced, size_t{kPixels / 2} * (kLines / 2));
        ASSERT_LT(at, packets.size());
        const Information info = InformationOf(packets[at++]);
        EXPECT_EQ(info.Width, kPixels / 2);
        EXPECT_EQ(info.BytesPerLine, kPixels / 2);
        EXPECT_EQ(info.ImageSize, produced);
        EXPECT_EQ(info.Height, kLines / 2);
        EXPECT_EQ(info.ScanModeBits, kModeGray8);
        at += 2;  // page end, sheet end
    }
    // Both pages were passed on to the read pipe.
    EXPECT_EQ(item_.Job.Pipes.Slot[kReadPipe]->CurrentPageCount(), 2u);
}

// Stages for the hand-fed cases: one appends bytes to every block, one fails at a given block.
struct GrowParameter {
    uint32_t extra;
};
struct FailParameter {
    uint32_t block;  // counted from 1 after each reset
    int32_t status;
};
constexpr uint32_t kStageGrow = 0x100;
constexpr uint32_t kStageFail = 0x101;
constexpr uint8_t kGrowFill = 0xAB;

void Nothing(CImageProcess_StageInformation*) {}

void DoGrow(CImageProcess_StageInformation* s) {
    const uint32_t extra = static_cast<GrowParameter*>(s->pParameter)->extra;
    if (!CImageProcess::ResizeStageBuffer(s, s->dwInputSize + extra)) return;
    if (s->dwInputSize != 0) memcpy(s->pOutput, s->pInput, s->dwInputSize);
    memset(s->pOutput + s->dwInputSize, kGrowFill, extra);
    s->dwOutputSize = s->dwInputSize + extra;
}

void InitFail(CImageProcess_StageInformation* s) {
    CImageProcess::AllocateStagePrivate(s, sizeof(uint32_t));
}

void ResetFail(CImageProcess_StageInformation* s) {
    memset(s->pPrivate, 0, sizeof(uint32_t));
}

void DoFail(CImageProcess_StageInformation* s) {
    const auto* p = static_cast<FailParameter*>(s->pParameter);
    uint32_t& count = *reinterpret_cast<uint32_t*>(s->pPrivate);
    if (++count == p->block) {
        s->lError = p->status;
        return;
    }
    CImageProcess::DoNoProcessing(s);
}

const CImageProcess_FunctionTable kTestStages[] = {
    {kStageGrow, sizeof(GrowParameter), Nothing, Nothing, DoGrow, nullptr},
    {kStageFail, sizeof(FailParameter), InitFail, ResetFail, DoFail, nullptr},
    {kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr},
};

template <typename Parameter>
CImageProcess* TestChain(uint32_t stage, Parameter parameter) {
    const CImageProcess_InitializeParameter row{stage, &parameter};
    auto* chain = new CImageProcess(kTestStages);
    EXPECT_TRUE(chain->Initialize(1, &row));
    return chain;
}

constexpr uint32_t kTransfer = 64;  // the job's transfer size: zeros go in pieces of at most this
constexpr uint32_t kWidth = 16;     // caller pixels, one byte each

// A job record with the four pipes of the image-processing thread, fed and read by the test.
class ImageThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateScannerItemLocks(&item_);
        item_.pScanner = &scanner_;
        SetCaller(2, 8);
        ScanJobRecord& job = item_.Job;
        job.Plan.dwScanBufferSize = kTransfer;
        work_.assign(8 * kTransfer, 0);
        job.Buffers.pImageBuffer = work_.data();
        const PipelineSlot slots[] = {kImageInputPipe, kImageInputPipeRear, kImageOutputPipe,
                                      kImageOutputPipeRear};
        for (size_t i = 0; i < 4; ++i) {
            job.Pipes.PipeCreated[i] = new CExtPipe(2, callertest::kNoHardLimit, 0, 16 << 20);
            job.Pipes.Slot[slots[i]] = job.Pipes.PipeCreated[i];
        }
    }
    void TearDown() override {
        JoinHvThread(&item_.Job.hImageProcessThread);
        DeletePipelinePipes(&item_.Job.Pipes);
        delete item_.Job.pImageProcessObj;
        delete item_.Job.pImageProcessRearObj;
        delete item_.Job.pImageProcessIRUVObj;
        DestroyScannerItemLocks(&item_);
    }

    void SetCaller(uint32_t scanMode, uint32_t bits) {
        SCANPARAMETER_UNION p{};
        p.Ver200.Version = 200;
        p.Ver200.Size = sizeof p.Ver200;
        p.Ver200.ScanMode = scanMode;
        p.Ver200.BitsPerPixel = bits;
        p.Ver200.PixelNum = kWidth;
        p.Ver200.BytesPerLine = kWidth * bits / 8;
        scanner_.SetAPScanParameter(&p);
    }

    void Start() {
        ASSERT_TRUE(CreateHvThread(&item_.Job.hImageProcessThread, ImageProcesingThread, &item_, nullptr));
    }
    CExtPipe* Pipe(PipelineSlot slot) { return item_.Job.Pipes.Slot[slot]; }

    // Blocks of `block` bytes (the last one marked), the image information, the page and the sheet end.
    void FeedPage(const std::vector<uint8_t>& page, uint32_t block, bool finished,
                  const std::vector<uint8_t>* rear = nullptr, uint32_t pageEnd = kPacketPageEnd) {
        for (size_t at = 0; at < page.size(); at += block) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, page.size() - at));
            if (rear != nullptr) {
                ASSERT_TRUE(Pipe(kImageInputPipeRear)->Write(n, rear->data() + at));
            }
            WriteData(Pipe(kImageInputPipe), page.data() + at, n, 0, at + n == page.size());
        }
        callertest::WriteInfo(Pipe(kImageInputPipe), kWidth, 1, kWidth, kModeGray8);
        // Counted before the page end is written, as the reading thread does.
        Pipe(kImageInputPipe)->IncreasePageCount();
        WriteControl(Pipe(kImageInputPipe), pageEnd);
        WriteControl(Pipe(kImageInputPipe), kPacketSheetEnd, 0, 0, finished);
    }

    CScannerManagerScannerItem item_{};
    CScanner scanner_;
    std::vector<uint8_t> work_;
};

// The rear chain yields more bytes than the front chain, or fewer: at the page's last packet the
// shorter side is filled up with zeros, so both sides end equally long.
TEST_F(ImageThreadTest, TwoSidedFormEvensOutWithZeros) {
    struct Case {
        const char* name;
        uint32_t frontExtra, rearExtra;  // bytes each chain adds to every block
    } cases[] = {{"rear longer", 0, 50}, {"front longer", 70, 0}, {"equal", 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
        item_.Job.blDuplex = 1;
        item_.Job.pImageProcessObj = TestChain(kStageGrow, GrowParameter{c.frontExtra});
        item_.Job.pImageProcessRearObj = TestChain(kStageGrow, GrowParameter{c.rearExtra});
        const std::vector<uint8_t> front = Image(2 * kTransfer, 1), rear = Image(2 * kTransfer, 2);
        Start();
        FeedPage(front, kTransfer, true, &rear);
        const std::vector<Packet> packets = Drain(Pipe(kImageOutputPipe));
        JoinHvThread(&item_.Job.hImageProcessThread);
        EXPECT_EQ(Tokens(packets), "D I P3 S!");
        std::vector<uint8_t> frontOut;
        for (const Packet& p : DataPackets(packets))
            frontOut.insert(frontOut.end(), p.payload.begin(), p.payload.end());
        CExtPipe* rearPipe = Pipe(kImageOutputPipeRear);
        std::vector<uint8_t> rearOut(static_cast<size_t>(rearPipe->DataSize()));
        ASSERT_TRUE(rearPipe->Read(static_cast<unsigned>(rearOut.size()), rearOut.data()));

        // Each side's chain output, block by block, then the zeros of the shorter side.
        auto expected = [](const std::vector<uint8_t>& in, uint32_t extra) {
            std::vector<uint8_t> out;
            for (size_t at = 0; at < in.size(); at += kTransfer) {
                out.insert(out.end(), in.begin() + at, in.begin() + at + kTransfer);
                out.insert(out.end(), extra, kGrowFill);
            }
            return out;
        };
        std::vector<uint8_t> wantFront = expected(front, c.frontExtra),
                             wantRear = expected(rear, c.rearExtra);
        const size_t length = std::max(wantFront.size(), wantRear.size());
        wantFront.resize(length, 0);
        wantRear.resize(length, 0);
        EXPECT_EQ(frontOut, wantFront);
        EXPECT_EQ(rearOut, wantRear);
        // The last front packet announces its zeros.
        const std::vector<Packet> data = DataPackets(packets);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[1].header.dwSize, length - (kTransfer + c.frontExtra));
        EXPECT_TRUE(data[1].header.blLastImagePacket);
        // The two-sided form leaves the page's size to the read side.
        const Information info = InformationOf(packets[2]);
        EXPECT_EQ(info.Width, kWidth);
        EXPECT_EQ(info.BytesPerLine, kWidth);
        EXPECT_EQ(info.ImageSize, 0u);
        EXPECT_EQ(info.Height, 0u);
        EXPECT_EQ(info.ScanModeBits, kModeGray8);
        EXPECT_EQ(Pipe(kImageOutputPipe)->CurrentPageCount(), 1u);
        EXPECT_EQ(Pipe(kImageInputPipe)->CurrentPageCount(), 0u);
    }
}

// A page that ends by end of file or end of session passes on like one ended by end of page: its count
// leaves the input pipe, where the reading thread waits on it, and reaches the output pipe; the IR/UV
// form moves on to the next image's chain.
TEST_F(ImageThreadTest, EveryPageEndPassesThePageOn) {
    struct Case {
        const char* name;
        bool duplex, iruv;
    } forms[] = {{"one side", false, false}, {"two sides", true, false}, {"IR/UV", false, true}};
    for (const Case& c : forms) {
        for (uint32_t end :
             {static_cast<uint32_t>(kPacketPageEndEOF), static_cast<uint32_t>(kPacketPageEndSession),
              static_cast<uint32_t>(kPacketPageEnd)}) {
            SCOPED_TRACE(std::string(c.name) + ", page end " + std::to_string(end));
            TearDown();
            item_ = CScannerManagerScannerItem{};
            SetUp();
            item_.Job.blDuplex = c.duplex;
            item_.Job.blIRUV = c.iruv;
            item_.Job.pImageProcessObj = TestChain(kStageGrow, GrowParameter{5});
            if (c.duplex) item_.Job.pImageProcessRearObj = TestChain(kStageGrow, GrowParameter{5});
            if (c.iruv) item_.Job.pImageProcessIRUVObj = TestChain(kStageGrow, GrowParameter{9});
            const std::vector<uint8_t> first = Image(kTransfer, 5), second = Image(kTransfer, 6);
            Start();
            FeedPage(first, kTransfer, false, c.duplex ? &first : nullptr, end);
            FeedPage(second, kTransfer, true, c.duplex ? &second : nullptr, end);
            const std::vector<Packet> packets = Drain(Pipe(kImageOutputPipe));
            JoinHvThread(&item_.Job.hImageProcessThread);
            const std::string page = "D I P" + std::to_string(end) + " S";
            EXPECT_EQ(Tokens(packets), page + " " + page + "!");
            EXPECT_EQ(Pipe(kImageInputPipe)->CurrentPageCount(), 0u);
            EXPECT_EQ(Pipe(kImageOutputPipe)->CurrentPageCount(), 2u);
            if (c.iruv) {
                // The second image is the IR image: through the IR/UV chain.
                const std::vector<Packet> data = DataPackets(packets);
                ASSERT_EQ(data.size(), 2u);
                EXPECT_EQ(data[1].payload.size(), kTransfer + 9);
            }
        }
    }
}

// A chain that fails turns into a data packet without payload that carries its status; the rest of
// the job's image data is dropped, its control packets still pass, and the thread ends with the job.
TEST_F(ImageThreadTest, FailingChainReportsItsStatusAndPageAndJobStillEnd) {
    struct Case {
        const char* name;
        bool duplex;
    } cases[] = {{"one side", false}, {"two sides", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
        item_.Job.blDuplex = c.duplex;
        item_.Job.pImageProcessObj = TestChain(kStageFail, FailParameter{2, -ZEPH_ALLOCATE_MEMORY_FAILED});
        if (c.duplex) item_.Job.pImageProcessRearObj = TestChain(kStageGrow, GrowParameter{0});
        const std::vector<uint8_t> first = Image(4 * kTransfer, 3), second = Image(2 * kTransfer, 4);
        Start();
        FeedPage(first, kTransfer, false, c.duplex ? &first : nullptr);
        FeedPage(second, kTransfer, true, c.duplex ? &second : nullptr);
        const std::vector<Packet> packets = Drain(Pipe(kImageOutputPipe));
        JoinHvThread(&item_.Job.hImageProcessThread);
        EXPECT_FALSE(IsValidHvThread(&item_.Job.hImageProcessThread));
        EXPECT_EQ(Tokens(packets), "D E(-2006) I P3 S I P3 S!");
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(packets[0].payload, std::vector<uint8_t>(first.begin(), first.begin() + kTransfer));
        EXPECT_EQ(packets[1].header.dwSize, 0u);
        EXPECT_EQ(packets[1].header.lStatusLong, -ZEPH_ALLOCATE_MEMORY_FAILED);
        EXPECT_EQ(Pipe(kImageInputPipe)->DataSize(), 0) << "the dropped data was read";
        EXPECT_EQ(Pipe(kImageInputPipeRear)->DataSize(), 0);
    }
}

// The IR/UV form: the normal image through the front chain, IR and UV images through the IR/UV
// chain, or unchanged when there is none.
TEST_F(ImageThreadTest, IRUVFormPicksTheChainByImage) {
    struct Case {
        const char* name;
        uint32_t scanMode;
        bool iruvChain;
        uint32_t extra[3];  // what each of the three images gains
    } cases[] = {
        {"normal, IR, UV without an IR/UV chain", 2, false, {5, 0, 0}},
        {"normal, IR, UV", 2, true, {5, 9, 9}},
        {"UV only: every image through the IR/UV chain", 7, true, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
        SetCaller(c.scanMode, 8);
        item_.Job.blIRUV = 1;
        item_.Job.pImageProcessObj = TestChain(kStageGrow, GrowParameter{5});
        if (c.iruvChain) item_.Job.pImageProcessIRUVObj = TestChain(kStageGrow, GrowParameter{9});
        std::vector<std::vector<uint8_t>> images;
        Start();
        for (uint32_t i = 0; i < 3; ++i) {
            images.push_back(Image(kTransfer, 10 + i));
            FeedPage(images.back(), kTransfer, i == 2);
        }
        const std::vector<Packet> packets = Drain(Pipe(kImageOutputPipe));
        JoinHvThread(&item_.Job.hImageProcessThread);
        EXPECT_EQ(Tokens(packets), "D I P3 S D I P3 S D I P3 S!");
        const std::vector<Packet> data = DataPackets(packets);
        ASSERT_EQ(data.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            std::vector<uint8_t> want = images[i];
            want.insert(want.end(), c.extra[i], kGrowFill);
            EXPECT_EQ(data[i].payload, want);
            const Information info = InformationOf(packets[4 * i + 1]);
            EXPECT_EQ(info.ImageSize, want.size());
            EXPECT_EQ(info.Height, want.size() / kWidth);
            EXPECT_EQ(info.ScanModeBits, kModeIR);
        }
    }
}

}  // namespace

namespace {

// The caller side behind the image-processing thread: a failing chain's status reaches the page
// callback, and the job end stops the thread.
class ImageThreadCallerSide : public callertest::CallerSide {
  protected:
    void TearDown() override {
        JoinHvThread(&item->Job.hImageProcessThread);
        CallerSide::TearDown();
    }
    std::vector<uint8_t> work_ = std::vector<uint8_t>(8 * kTransfer);
};

TEST_F(ImageThreadCallerSide, FailingChainStatusReachesTheCallerAndTheJobEnds) {
    Configure({2, 8, kWidth, 4, 0, true});
    ScanJobRecord& job = item->Job;
    CExtPipe* input = new CExtPipe(2, callertest::kNoHardLimit, 0, 16 << 20);
    job.Pipes.PipeCreated[1] = input;
    job.Pipes.Slot[kIOPipe] = job.Pipes.Slot[kImageInputPipe] = input;
    job.Pipes.Slot[kImageOutputPipe] = Pipe();
    job.Plan.dwScanBufferSize = kTransfer;
    job.Buffers.pImageBuffer = work_.data();
    job.pImageProcessObj = TestChain(kStageFail, FailParameter{2, -ZEPH_ALLOCATE_MEMORY_FAILED});
    ASSERT_TRUE(CreateHvThread(&job.hImageProcessThread, ImageProcesingThread, item, nullptr));
    const std::vector<uint8_t> page = Image(4 * kWidth, 20);
    WriteData(input, page.data(), 2 * kWidth);
    WriteData(input, page.data() + 2 * kWidth, 2 * kWidth, 0, true);
    callertest::WriteInfo(input, kWidth, 4, kWidth, kModeGray8);
    WriteControl(input, kPacketPageEnd);
    WriteControl(input, kPacketSheetEnd);
    DeliverPage();
    ASSERT_FALSE(recorder.calls.empty());
    const std::vector<int64_t> codes = callertest::Codes(recorder.calls.back().list);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], -ZEPH_ALLOCATE_MEMORY_FAILED);
    EndPage(item);
    EndJob(item);
    EXPECT_FALSE(IsValidHvThread(&job.hImageProcessThread));
    EXPECT_EQ(job.pImageProcessObj, nullptr);
    EXPECT_EQ(job.blAPJobWorking, 0u);
}

}  // namespace
