// The background raster read from a scripted device: its width, the split of two-side reads, the
// reuse between jobs and the rebuild after a failure, and the event that lets a padder go on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ScriptedIo.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "stages/CImageProcess.h"

namespace {

constexpr uint16_t kRasterType = 0x9B;
constexpr uint8_t kBoundary = 8;  // device pixel multiple of 8-bit gray

// Neighbouring bytes differ by 7 modulo 256, so the pattern repeats only after 256 bytes; a raster
// that is shifted or taken from the other side does not compare equal. Seed 1 gives 1, 8, 15.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
    return v;
}

struct Rig {
    std::unique_ptr<CScanner> scanner;
    ScriptedIo io;
    CScannerManagerScannerItem item{};

    // Prepares a scanner and its item with 8-bit parameters at 300 dpi. The caller's parameters
    // are a copy of the device's and differ only in the scan method, so a test that wants another
    // width or resolution changes APScanParameter afterwards.
    Rig(std::vector<Device_Features> features, uint32_t pixels, uint8_t lines, uint16_t callerMethod,
        uint16_t deviceMethod, uint32_t duplexMode = 0, uint32_t mode = 2) {
        features.push_back(0);
        scanner.reset(new CScanner(features.data()));
        scanner->byInquiry[0x47] = kBoundary;
        scanner->dwDuplexMode = duplexMode;
        SCANPARAMETER_VER200& d = scanner->NewScanParameter.Ver200;
        d.XRes = 300;
        d.PixelNum = pixels;
        d.BitsPerPixel = 8;
        d.ScanMode = mode;
        d.ScanMethod = deviceMethod;
        d.byBackgroundLines = lines;
        scanner->APScanParameter = scanner->NewScanParameter;
        scanner->APScanParameter.Ver200.ScanMethod = callerMethod;
        item.pScanner = scanner.get();
        item.pIoObject = &io;
        // Keys of -1 match no real parameters, so the first call has to build a raster; zeroed
        // keys could be taken for real ones.
        for (int32_t& key : item.lBackground) key = -1;
        CreateScannerItemLocks(&item);
    }
    // The raster is released before the locks are destroyed. The scanner and the device object, to
    // which the item points, are members and so outlive this body.
    ~Rig() {
        DoClearBackground(&item);
        DestroyScannerItemLocks(&item);
    }
    std::vector<uint8_t> Front() const {
        return {item.pBackgroundBuffer, item.pBackgroundBuffer + item.dwBackgroundLength};
    }
    // Both sides lie in one buffer, the rear directly after the front, and dwBackgroundLength is
    // the size of one side. Call this only after a duplex raster was built.
    std::vector<uint8_t> Rear() const {
        return {item.pBackgroundBuffer + item.dwBackgroundLength,
                item.pBackgroundBuffer + 2 * item.dwBackgroundLength};
    }
    size_t RasterReads() const {
        // Refused reads are counted too, because the device object logs the type before it looks
        // for an answer.
        return static_cast<size_t>(std::count(io.reads.begin(), io.reads.end(), kRasterType));
    }
};

}  // namespace

TEST(BackgroundRaster, ReadSplitAndKept) {
    {
        SCOPED_TRACE("simplex, width from the device parameters");
        Rig rig({19}, 64, 2, 1, 1);
        // 64 pixels of one byte on 2 lines make 128 bytes. The device object answers only a read
        // of exactly this length, so a wrongly worked out width shows up as a background error.
        rig.io.answers[kRasterType] = Bytes(128, 1);
        EXPECT_EQ(GetBackgroundToBuffer(&rig.item), 1);
        EXPECT_EQ(rig.Front(), Bytes(128, 1));
        EXPECT_EQ(rig.item.dwBackgroundPixels, 64u);
        EXPECT_FALSE(rig.item.Job.Io.blBackgroundHaveError);
        EXPECT_TRUE(rig.item.BackgroundComplete.IsSet());
    }
    {
        SCOPED_TRACE("width from the inquiry scan width, rounded to the pixel multiple");
        Rig rig({}, 64, 2, 1, 1);
        WriteBE16(rig.scanner->byInquiry + 16, 600);                           // base resolution
        // 0x04B6 is 1206 dots at the base resolution of 600, thus 603 at 300 dpi, rounded down to
        // the multiple of 8: 600 pixels. The raster read is then 1200 bytes, although the caller's
        // line has only 64 pixels.
        rig.scanner->byInquiry[25] = 0x04, rig.scanner->byInquiry[26] = 0xB6;  // 1206 dots: 603 at 300 dpi
        rig.io.answers[kRasterType] = Bytes(600 * 2, 2);                       // 600 pixels, two lines
        GetBackgroundToBuffer(&rig.item);
        EXPECT_FALSE(rig.item.Job.Io.blBackgroundHaveError);
        // The caller's raster is 64 x 2 bytes: the first bytes of the device raster.
        const std::vector<uint8_t> device = Bytes(1200, 2);
        EXPECT_EQ(rig.Front(), std::vector<uint8_t>(device.begin(), device.begin() + 128));
    }
    {
        SCOPED_TRACE("duplex, sides interleaved in units of the pixel multiple");
        // In this duplex mode a single read returns both sides. Each unit is 8 pixels on 2 lines,
        // 16 bytes, so the 256 bytes are eight pairs of a front unit and a rear unit.
        Rig rig({19}, 64, 2, 4, 4, 2);
        const std::vector<uint8_t> front = Bytes(128, 3), rear = Bytes(128, 90);
        std::vector<uint8_t> both;
        const size_t unit = kBoundary * 2;  // multiple x 8 bits x 2 lines / 8
        for (size_t at = 0; at < 128; at += unit) {
            both.insert(both.end(), front.begin() + static_cast<long>(at),
                        front.begin() + static_cast<long>(at + unit));
            both.insert(both.end(), rear.begin() + static_cast<long>(at),
                        rear.begin() + static_cast<long>(at + unit));
        }
        rig.io.answers[kRasterType] = both;
        GetBackgroundToBuffer(&rig.item);
        EXPECT_EQ(rig.RasterReads(), 1u);
        EXPECT_EQ(rig.Front(), front);
        EXPECT_EQ(rig.Rear(), rear);
    }
    {
        SCOPED_TRACE("duplex, one read a side");
        Rig rig({19}, 64, 2, 4, 4, 0);
        // The answer is not used up by the first read, so both sides receive the same bytes and
        // the read count is what shows that there were two.
        rig.io.answers[kRasterType] = Bytes(128, 4);
        GetBackgroundToBuffer(&rig.item);
        EXPECT_EQ(rig.RasterReads(), 2u);
        EXPECT_EQ(rig.Rear(), Bytes(128, 4));
    }
    {
        SCOPED_TRACE("binary mode builds none");
        // The last argument is the scan mode, here 0. No raster is built, yet the call succeeds
        // and sets the event, as a thread waiting for it would otherwise never go on.
        Rig rig({19}, 64, 2, 1, 1, 0, 0);
        rig.io.answers[kRasterType] = Bytes(128, 5);
        EXPECT_EQ(GetBackgroundToBuffer(&rig.item), 1);
        EXPECT_EQ(rig.RasterReads(), 0u);
        EXPECT_EQ(rig.item.pBackgroundBuffer, nullptr);
        EXPECT_TRUE(rig.item.BackgroundComplete.IsSet());
    }
}

// A caller at half the device's resolution: the model's background chain scales the device raster,
// and the raster is what the chain makes of it when run directly; a chain the engine refuses leaves a
// zero raster with the error set.
TEST(BackgroundRaster, BackgroundChainRunsOverTheDeviceRaster) {
    CImageProcess_Parameter_Scale scale{};
    scale.dwSrcWidth = 64;
    scale.dwSrcLength = 2;
    scale.dwDestWidth = 32;
    scale.dwDestLength = 2;
    scale.dwBitsPerPixel = 8;
    const CImageProcess_InitializeParameter stage{kStageNearestScale, &scale};
    std::vector<uint8_t> device = Bytes(128, 6);
    // The same stage is run here outside the raster code, so the expected bytes come from the
    // engine itself. Halving 64 pixels to 32 on 2 lines turns 128 bytes into 64.
    CImageProcess offline;
    ASSERT_TRUE(offline.Initialize(1, &stage));
    unsigned char* want = nullptr;
    unsigned int wantSize = 0;
    ASSERT_TRUE(offline.Process(device.data(), 128, &want, &wantSize));
    ASSERT_EQ(wantSize, 64u);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused chain" : "scaling chain");
        Rig rig({19}, 64, 2, 1, 1);
        // Only the caller's width is halved; the device still delivers 64 pixels a line, which the
        // chain must bring down to the caller's 64-byte raster.
        rig.scanner->APScanParameter.Ver200.PixelNum = 32;
        rig.scanner->dwBackgroundProcessCount = 1;
        rig.scanner->BackgroundProcessVariables[0] = stage;
        // An unknown stage id makes the chain fail to initialize. The expected count of 0 shows
        // that this is found before the device is asked for its raster.
        if (refused) rig.scanner->BackgroundProcessVariables[0].dwStageId = 0x7777;
        rig.io.answers[kRasterType] = device;
        GetBackgroundToBuffer(&rig.item);
        EXPECT_EQ(rig.RasterReads(), refused ? 0u : 1u);
        EXPECT_EQ(rig.item.Job.Io.blBackgroundHaveError, refused);
        ASSERT_EQ(rig.item.dwBackgroundLength, 64u);
        EXPECT_EQ(rig.Front(), refused ? std::vector<uint8_t>(64, 0) : std::vector<uint8_t>(want, want + 64));
        EXPECT_TRUE(rig.item.BackgroundComplete.IsSet());
    }
}

// The read counts below are cumulative over one rig, so each step depends on the ones before it.
TEST(BackgroundRaster, ReusedUntilKeysOrGammaChangeAndRebuiltAfterFailure) {
    Rig rig({19}, 64, 2, 1, 1);
    rig.io.answers[kRasterType] = Bytes(128, 6);
    GetBackgroundToBuffer(&rig.item);
    GetBackgroundToBuffer(&rig.item);
    EXPECT_EQ(rig.RasterReads(), 1u) << "same keys: kept";

    rig.item.blReadBackgroundAgain = true;  // a gamma table changed
    GetBackgroundToBuffer(&rig.item);
    EXPECT_EQ(rig.RasterReads(), 2u);

    // The resolution is one of the keys a kept raster is compared by, so changing it forces a read
    // without the gamma flag.
    rig.scanner->APScanParameter.Ver200.XRes = 200;
    GetBackgroundToBuffer(&rig.item);
    EXPECT_EQ(rig.RasterReads(), 3u) << "another resolution";

    rig.io.answers.erase(kRasterType);
    // The keys have not changed since the last good raster, so without this flag the kept one
    // would be reused and the missing answer never noticed.
    rig.item.blReadBackgroundAgain = true;
    GetBackgroundToBuffer(&rig.item);
    EXPECT_TRUE(rig.item.Job.Io.blBackgroundHaveError);
    EXPECT_EQ(rig.Front(), std::vector<uint8_t>(128, 0)) << "a failed read leaves zeros";
    EXPECT_TRUE(rig.item.BackgroundComplete.IsSet());

    rig.io.answers[kRasterType] = Bytes(128, 7);
    // Neither the flag nor a key is changed here: the failure alone must make the raster count as
    // unusable. The failed attempt was the fourth read, so this is the fifth.
    GetBackgroundToBuffer(&rig.item);
    EXPECT_EQ(rig.RasterReads(), 5u) << "read again after the failure";
    EXPECT_FALSE(rig.item.Job.Io.blBackgroundHaveError);
    EXPECT_EQ(rig.Front(), Bytes(128, 7));
}

TEST(BackgroundRaster, EventReleasesAWaitingPadder) {
    Rig rig({19}, 64, 2, 1, 1);
    rig.io.answers[kRasterType] = Bytes(128, 8);
    // The event has to be unset before the thread starts, or the padder could pass straight
    // through and never be seen waiting.
    ResetBackgroundEvent(&rig.item);
    std::atomic<bool> released{false};
    std::thread padder([&] {
        WaitBackgroundEvent(&rig.item);
        released = true;
    });
    // The padder registers itself as waiting before the raster exists.
    EXPECT_TRUE(Eventually([&rig] { return rig.item.BackgroundComplete.HasWaiter(); }));
    // The check above does not end the test when it fails, so this call still sets the event and
    // the join still happens. Leaving early would destroy a joinable thread, which terminates the
    // whole program.
    GetBackgroundToBuffer(&rig.item);
    padder.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(rig.item.BackgroundComplete.HasWaiter());
    // Once set, a later waiter goes on at once.
    WaitBackgroundEvent(&rig.item);
}
