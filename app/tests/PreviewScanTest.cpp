/*
 * Runs the preview scan against a scripted scanner and checks the image, the message, the number
 * of cancels and the options written. The fixture installs the fake as the process-wide SANE
 * interface and takes it out again after each test. Every byte the fake serves follows from its
 * position, so the tests can work out each expected pixel. One fake serves all cases of a test: a
 * start rewinds its data, but the cancel count and the recorded options must be cleared by hand.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "PreviewScan.h"
#include "SaneApi.h"

namespace {

// A scanner with the options "mode" and "cachemode" that serves one scripted frame.
class PreviewSane final : public SaneApi {
  public:
    // An int, because some cases use driver codes outside the SANE_Status values.
    int startStatus = SANE_STATUS_GOOD;
    // Five RGB pixels make a line of 15 bytes, and three lines make the 45 bytes served by
    // default.
    SANE_Parameters params{SANE_FRAME_RGB, SANE_TRUE, 15, 5, 3, 8};
    int bytesToServe = 45;
    // Not a multiple of 3 or 15, so reads end inside pixels and lines and the reader has to join
    // them.
    int chunk = 7;
    int cancels = 0;
    std::vector<std::string> sets;  // "name=value"

    // The factor is odd, so the values repeat only after 256 bytes and a lost or shifted byte
    // shows up in the pixels. Byte 0 is 3, byte 1 is 32, byte 9 is 264 & 0xFF = 8.
    static unsigned char byteAt(int i) { return static_cast<unsigned char>((i * 29 + 3) & 0xFF); }

    PreviewSane() {
        // Option 0 is the nameless integer that holds the option count in SANE; the two named
        // string options follow at 1 and 2.
        for (const char* n : {"", "mode", "cachemode"}) {
            SANE_Option_Descriptor d{};
            d.name = n;
            d.type = *n ? SANE_TYPE_STRING : SANE_TYPE_INT;
            d.size = *n ? 32 : 4;
            d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
            descriptors.push_back(d);
        }
    }
    SANE_Status init(SANE_Int*) override { return SANE_STATUS_GOOD; }
    void exit() override {}
    SANE_Status getDevices(const SANE_Device***, SANE_Bool) override { return SANE_STATUS_INVAL; }
    SANE_Status open(const char*, SANE_Handle*) override { return SANE_STATUS_INVAL; }
    SANE_Status start(SANE_Handle) override {
        served = 0;
        return static_cast<SANE_Status>(startStatus);
    }
    SANE_Status getParameters(SANE_Handle, SANE_Parameters* p) override {
        *p = params;
        return SANE_STATUS_GOOD;
    }
    // Gives the least of what is asked, the chunk and what is left. With 37 bytes to serve and a
    // large enough buffer, that is five reads of 7, one of 2, then end of file with length 0.
    SANE_Status read(SANE_Handle, SANE_Byte* buf, SANE_Int maxLen, SANE_Int* len) override {
        *len = std::min({maxLen, chunk, bytesToServe - served});
        if (*len <= 0) {
            *len = 0;
            return SANE_STATUS_EOF;
        }
        for (int i = 0; i < *len; ++i) buf[i] = byteAt(served + i);
        served += *len;
        return SANE_STATUS_GOOD;
    }
    void cancel(SANE_Handle) override { ++cancels; }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Handle, SANE_Int i) override {
        return i >= 0 && static_cast<size_t>(i) < descriptors.size() ? &descriptors[static_cast<size_t>(i)]
                                                                     : nullptr;
    }
    SANE_Status controlOption(SANE_Handle, SANE_Int i, SANE_Action a, void* v, SANE_Int*) override {
        if (i == 0 && a == SANE_ACTION_GET_VALUE) {
            *static_cast<SANE_Int*>(v) = static_cast<SANE_Int>(descriptors.size());
            return SANE_STATUS_GOOD;
        }
        // Current values can't be read back, so what gets restored has to come from the arguments
        // of the run.
        if (a != SANE_ACTION_SET_VALUE) return SANE_STATUS_UNSUPPORTED;
        sets.push_back(std::string(descriptors[static_cast<size_t>(i)].name) + "=" +
                       static_cast<const char*>(v));
        return SANE_STATUS_GOOD;
    }
    // Differs from every message expected below, so falling back on this text would be noticed.
    const char* strstatus(SANE_Status) override { return "preview"; }

  private:
    std::vector<SANE_Option_Descriptor> descriptors;
    int served = 0;
};

class PreviewScanTest : public ::testing::Test {
  protected:
    void SetUp() override { setSaneApiForTest(&fake); }
    void TearDown() override { setSaneApiForTest(nullptr); }
    PreviewSane fake;
};

TEST_F(PreviewScanTest, FramesBecomeImages) {
    // An imageLines of 0 means no image. The hand scanner reports -1 lines, so the height comes
    // from the data: 1050 / 15 = 70. The short read has 37 bytes, two whole lines, and its last 7
    // bytes are dropped.
    struct Case {
        const char* what;
        SANE_Frame format;
        int lines;  // reported by the parameters
        int bytes;  // the backend delivers
        int imageLines;
    } cases[] = {{"whole page", SANE_FRAME_RGB, 3, 45, 3},
                 {"hand scanner", SANE_FRAME_RGB, -1, 15 * 70, 70},
                 {"short read", SANE_FRAME_RGB, 3, 37, 2},
                 {"gray frame", SANE_FRAME_GRAY, 3, 15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.params.format = c.format;
        fake.params.lines = c.lines;
        fake.bytesToServe = c.bytes;
        fake.cancels = 0;
        const PreviewScan::Result r = PreviewScan::run(&fake, "Lineart", "No Multi-Stream", false);
        EXPECT_EQ(fake.cancels, 1);
        EXPECT_TRUE(r.message.isEmpty());
        if (!c.imageLines) {
            EXPECT_TRUE(r.image.isNull());
            continue;
        }
        ASSERT_EQ(r.image.size(), QSize(5, c.imageLines));
        for (int y = 0; y < c.imageLines; ++y)
            for (int x = 0; x < 5; ++x) {
                // Pixel (2, 1) starts at byte 15 + 6 = 21.
                const int at = y * 15 + x * 3;
                ASSERT_EQ(r.image.pixel(x, y), qRgb(PreviewSane::byteAt(at), PreviewSane::byteAt(at + 1),
                                                    PreviewSane::byteAt(at + 2)))
                    << x << "," << y;
            }
    }
}

// Whether or not a failed start is cancelled, the options must be put back. The code 3101 gives
// the same message with either sign, and the unknown 1234 gives none but is still cancelled.
TEST_F(PreviewScanTest, FailedStartsAndOptionsPutBack) {
    struct Case {
        int status;
        const char* message;
        int cancels;
    } cases[] = {{SANE_STATUS_NO_DOCS, "自动进稿器无纸", 1},
                 {3101, "重张或纸张大小错误", 1},
                 {-3101, "重张或纸张大小错误", 1},
                 {-2023, "设备已拔出，请重新插入", 1},
                 {SANE_STATUS_JAMMED, "自动进稿器卡纸或重叠进纸", 1},
                 {SANE_STATUS_UNSUPPORTED, "操作不支持", 0},
                 {SANE_STATUS_CANCELLED, "操作被取消", 0},
                 {1234, "", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fake.startStatus = c.status;
        fake.cancels = 0;
        fake.sets.clear();
        const PreviewScan::Result r = PreviewScan::run(&fake, "Lineart", "Gray + BW", false);
        EXPECT_EQ(r.message, QString::fromUtf8(c.message));
        EXPECT_EQ(fake.cancels, c.cancels);
        EXPECT_TRUE(r.image.isNull());
        // The order matters: both options are set for the preview first, then restored, with "Gray
        // + BW" turning into "Memory Size".
        EXPECT_EQ(fake.sets, (std::vector<std::string>{"mode=Color", "cachemode=None", "mode=Lineart",
                                                       "cachemode=Memory Size"}));
    }
    fake.startStatus = SANE_STATUS_GOOD;
    fake.sets.clear();
    PreviewScan::run(&fake, "Color", "No Multi-Stream", true);
    // The mode was Color already, so it is not written a second time. The cache mode returns to
    // "Memory Size" although the choice is "No Multi-Stream"; here the last argument is true.
    EXPECT_EQ(fake.sets, (std::vector<std::string>{"mode=Color", "cachemode=None", "cachemode=Memory Size"}));
    fake.sets.clear();
    // A null handle must leave the options alone as well as give no image.
    EXPECT_TRUE(PreviewScan::run(nullptr, "Gray", "", false).image.isNull());
    EXPECT_TRUE(fake.sets.empty());
}

}  // namespace
