// The send-and-read entries against a virtual scanner that reads back what it is sent (each case
// under its own vscan-run): the image description block, the collected bytes, the job that sends
// them and delivers the device's page, and the flags of a read without callback.
#include <cstring>

#include "DeviceJobFixture.h"
#include "hv_scan_entries.h"

namespace {

using device_job::DeviceJob;
using device_job::g_page;
using device_job::RecordPiece;
using vscan::Bytes;

// At 8 bits a page is 256 * 300 = 76800 bytes.
constexpr DWORD kPixels = 256, kLines = 300;

// Builds a complete record with the unused fields at zero. The version is a parameter so that a
// test can ask for one that is refused.
SENDIMAGEINFORMATION_UNION Description(DWORD mode, BYTE bits, DWORD width, DWORD height, WORD version = 200) {
    SENDIMAGEINFORMATION_UNION u;
    memset(&u, 0, sizeof u);
    u.Ver200.Version = version;
    u.Ver200.Size = sizeof u;
    u.Ver200.ImageMode = mode;
    u.Ver200.ImageWidth = width;
    u.Ver200.ImageHeight = height;
    u.Ver200.BitsPerPixel = bits;
    return u;
}

class SendRead : public DeviceJob {
  protected:
    // The base fixture must be set up before the device is opened.
    void SetUp() override {
        DeviceJob::SetUp();
        Open("send-read", "SR0001");
    }
    // Returns a copy, so a block taken earlier can be compared after further calls have changed
    // the job.
    Bytes Block() const { return Bytes(Item()->Job.bySendImageInfo, Item()->Job.bySendImageInfo + 36); }
    Bytes Buffer() const {
        const ScanJobRecord& job = Item()->Job;
        return Bytes(job.pSendImageData, job.pSendImageData + job.dwSendImageLength);
    }
};

TEST_F(SendRead, DescriptionBlockInTheDevicesOrder) {
    SENDIMAGEINFORMATION_UNION gray = Description(2, 8, 100, 10);
    ASSERT_EQ(HVSendImageInfo(kCtrl, &handle_, &gray), 0);
    Bytes expected(36, 0);
    expected[2] = 100;
    expected[3] = 36;
    // Four big-endian words from byte 4 on: image type 0x10, width 100, height 10 and the byte
    // count 1000, which is 100 * 8 / 8 * 10. The bytes from 20 on stay zero.
    const Bytes words = {0, 0, 0, 0x10, 0, 0, 0, 0x64, 0, 0, 0, 0x0A, 0, 0, 0x03, 0xE8};
    std::copy(words.begin(), words.end(), expected.begin() + 4);
    EXPECT_EQ(Block(), expected);

    // Refused records keep the block.
    SENDIMAGEINFORMATION_UNION old = Description(2, 8, 5, 5, 100);
    SENDIMAGEINFORMATION_UNION mode6 = Description(6, 8, 5, 5);
    EXPECT_EQ(HVSendImageInfo(kCtrl, &handle_, &old), -2005);
    EXPECT_EQ(HVSendImageInfo(kCtrl, &handle_, &mode6), -2005);
    EXPECT_EQ(Block(), expected);

    // A depth without an image type is still accepted: gray at 12 bits and colour at 16 bits give
    // type 0 with a return value of 0.
    const struct {
        DWORD mode;
        BYTE bits;
        uint32_t word;
    } types[] = {{0, 1, 0x1},  {1, 1, 0x2},   {2, 4, 0x8},    {2, 16, 0x20},  {2, 12, 0}, {3, 1, 0x1},
                 {4, 8, 0x40}, {4, 24, 0x80}, {4, 32, 0x100}, {4, 48, 0x200}, {4, 16, 0}, {5, 1, 0x4}};
    for (const auto& t : types) {
        SENDIMAGEINFORMATION_UNION u = Description(t.mode, t.bits, 3, 2);
        ASSERT_EQ(HVSendImageInfo(kCtrl, &handle_, &u), 0);
        EXPECT_EQ(ReadBE32(Item()->Job.bySendImageInfo + 4), t.word) << t.mode << "/" << int(t.bits);
        // The line is rounded down to whole bytes before it is multiplied by the height. Three
        // pixels of 12 bits are 36 / 8 = 4 bytes, so two lines give 8; multiplying first would
        // give 9.
        EXPECT_EQ(ReadBE32(Item()->Job.bySendImageInfo + 16), t.bits * 3u / 8 * 2)
            << t.mode << "/" << int(t.bits);
    }
    EXPECT_TRUE(Since().empty()) << "nothing goes to the device";
}

TEST_F(SendRead, ImageBytesAreCollectedAndEmptied) {
    uint8_t first[3] = {1, 2, 3}, second[5] = {4, 5, 6, 7, 8};
    ASSERT_EQ(HVStartSend(kCtrl, &handle_), 0);
    ASSERT_EQ(HVSendImageData(kCtrl, &handle_, first, 3), 0);
    EXPECT_EQ(Buffer(), (Bytes{1, 2, 3}));
    ASSERT_EQ(HVSendImageData(kCtrl, &handle_, second, 5), 0);
    // An empty piece is accepted and adds nothing.
    ASSERT_EQ(HVSendImageData(kCtrl, &handle_, second, 0), 0);
    // Stopping ends the collection but keeps the bytes, which the job needs later.
    ASSERT_EQ(HVStopSend(kCtrl, &handle_), 0);
    EXPECT_EQ(Buffer(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // A buffer that would pass 32 bits is refused without allocating.
    Item()->Job.dwSendImageLength = 0xFFFFFFF0u;
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which would wrap to 0x10 in 32 bits.
    EXPECT_EQ(HVSendImageData(kCtrl, &handle_, second, 0x20), -2006);
    // The true length must be back before the buffer is read again, or the copy would run far past
    // its end.
    Item()->Job.dwSendImageLength = 8;
    EXPECT_EQ(Buffer().size(), 8u);
    // A new start drops what was collected before, so two images do not run together.
    ASSERT_EQ(HVStartSend(kCtrl, &handle_), 0);
    EXPECT_EQ(Item()->Job.dwSendImageLength, 0u);
    EXPECT_EQ(Item()->Job.pSendImageData, nullptr);
}

// The job sends the 36-byte description (0x9A) and the bytes (0), and the device's page is the image.
TEST_F(SendRead, ReadBackJobSendsTheImageAndDeliversItAsThePage) {
    Bytes image(kPixels * kLines);
    // The row number is added because 256 * 7 is a multiple of 256: without it each row would hold
    // the same bytes, and a lost or repeated row would go unnoticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / kPixels);
    SENDIMAGEINFORMATION_UNION gray = Description(2, 8, kPixels, kLines);
    ASSERT_EQ(HVSendImageInfo(kCtrl, &handle_, &gray), 0);
    // Taken before the job runs, to be compared with what the device receives.
    const Bytes block = Block();
    ASSERT_EQ(HVStartSend(kCtrl, &handle_), 0);
    // Sent in two pieces, so the job has to deliver the joined buffer and not just the last piece.
    const size_t half = image.size() / 2;
    ASSERT_EQ(HVSendImageData(kCtrl, &handle_, image.data(), static_cast<DWORD>(half)), 0);
    ASSERT_EQ(HVSendImageData(kCtrl, &handle_, image.data() + half, static_cast<DWORD>(image.size() - half)),
              0);
    ASSERT_EQ(HVStopSend(kCtrl, &handle_), 0);
    SCANPARAMETER_VER200 p = HvRasterRequest(kPixels, kLines, 0, 1);
    ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
    ASSERT_EQ(HVStartJob(kCtrl, &handle_), 0);
    // Set after the job has started, so the commands examined below begin with the read.
    Mark();
    ASSERT_EQ(Page([&] { return HVStartRead(kCtrl, &handle_, RecordPiece, 0); }), 0);
    const auto sends = Sends({0x9A, 0x00});
    // The order matters: the description goes out before the bytes it describes.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0], std::make_pair(uint16_t{0x9A}, block));
    EXPECT_EQ(sends[1].first, 0x00);
    for (const auto& e : Since()) {
        // Leaves just the image bytes, sends of data type 0, whose length and digest are compared
        // with the source.
        if (e.cdb[0] != kOpSend || device_job::DataTypeOf(e) != 0) continue;
        EXPECT_EQ(e.length, image.size());
        EXPECT_EQ(e.digest, vscan::Digest64(image.data(), image.size())) << "the bytes sent";
    }
    {
        // The callback fills g_page, so it is read under its lock; the scope releases the lock
        // before the stop calls below.
        std::lock_guard<std::mutex> hold(g_page.lock);
        EXPECT_EQ(g_page.bytes, image);
        EXPECT_EQ(g_page.codes, std::vector<int64_t>{-2022});
    }
    EXPECT_EQ(Item()->Job.dwSendImageLength, 0u) << "sent and freed";
    EXPECT_EQ(HVStopRead(kCtrl, &handle_), 0);
    EXPECT_EQ(Item()->Job.blSendImage, 0u);
    EXPECT_FALSE(Item()->Job.blStartedByStartRead);
    HVStopJob(kCtrl, &handle_);
    bool reserved3 = false, read = false;
    // Goes through the commands once more after the stops, looking for the reservation of unit 3
    // and an image read.
    for (const auto& e : Since()) {
        if (e.cdb[0] == kOpReserveUnit && e.cdb[11] == 3) reserved3 = true;
        if (e.cdb[0] == kOpRead && device_job::DataTypeOf(e) == 0) read = true;
    }
    EXPECT_TRUE(reserved3);
    EXPECT_TRUE(read);
}

// Without a callback the job reserves unit 3, releases it and reads no image.
TEST_F(SendRead, ReadWithoutCallbackReservesAndReadsNoImage) {
    SCANPARAMETER_VER200 p = HvRasterRequest(kPixels, kLines, 0, 1);
    ASSERT_EQ(HVSetParameter(kCtrl, &handle_, &p), 0);
    ASSERT_EQ(HVStartJob(kCtrl, &handle_), 0);
    Mark();
    ASSERT_EQ(HVStartRead(kCtrl, &handle_, nullptr, 0), 0);
    EXPECT_TRUE(Item()->Job.blNoCallback);
    // The flag is set although no image was given: a read without callback takes the same path
    // that reserves unit 3.
    EXPECT_EQ(Item()->Job.blSendImage, 1u);
    HVStopRead(kCtrl, &handle_);
    HVStopJob(kCtrl, &handle_);
    EXPECT_FALSE(Item()->Job.blNoCallback);
    EXPECT_EQ(Item()->Job.blSendImage, 0u);
    std::vector<std::pair<uint8_t, uint8_t>> units;
    bool imageRead = false;
    for (const auto& e : Since()) {
        // Pairs each operation with the unit in byte 11 of the command, so a reservation and a
        // release of the same unit can be looked up below.
        if (e.cdb[0] == kOpReserveUnit || e.cdb[0] == kOpReleaseUnit) units.emplace_back(e.cdb[0], e.cdb[11]);
        if (e.cdb[0] == kOpRead && device_job::DataTypeOf(e) == 0) imageRead = true;
    }
    EXPECT_FALSE(imageRead);
    EXPECT_NE(std::find(units.begin(), units.end(), std::make_pair(kOpReserveUnit, uint8_t{3})), units.end());
    EXPECT_NE(std::find(units.begin(), units.end(), std::make_pair(kOpReleaseUnit, uint8_t{3})), units.end());
}

TEST_F(SendRead, StopReadClearsTheFlagsWhenTheStopFails) {
    ScanJobRecord& job = Item()->Job;
    // Sets by hand the flags that HVStartRead would leave behind, so the stop can be tested
    // without a running read.
    job.blSendImage = 1;
    job.blStartedByStartRead = true;
    job.blNoCallback = true;
    // A delivery that a status ended: the page stop answers that status.
    job.Read.blDeliveryError = true;
    Item()->lStatusLong = -2013;
    EXPECT_EQ(HVStopRead(kCtrl, &handle_), -2013);
    // The flags are cleared although the stop returned an error. Left set, they would carry over
    // into the next read of this job.
    EXPECT_EQ(job.blSendImage, 0u);
    EXPECT_FALSE(job.blStartedByStartRead);
    EXPECT_FALSE(job.blNoCallback);
}

}  // namespace
