// The life-cycle and status entries: status words, the queries, GetLastStatusCode's follow-up steps.
#include <gtest/gtest.h>

#include <string>

#include "ClassicInterface.h"
#include "ScriptedIo.h"
#include "driver-classic/entries/LibraryState.h"
#include "driver-classic/job/StatusWords.h"

namespace {

// Checks the driver's life-cycle and status entries against the library's global status words. The
// fixture initializes the driver before each test and terminates it afterwards, and its three
// helpers turn the output-pointer entries into plain return values. Tests either set the status
// words by hand or install a scripted transport in classic::pIo, then compare what the entries
// return with the globals they leave.
class ClassicEntries : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InitializeDriver()); }
    void TearDown() override {
        // The scripted transports are locals of the test bodies, so a failed ASSERT can leave this
        // pointer to a destroyed object; it is cleared before TerminateDriver runs.
        classic::pIo = nullptr;
        TerminateDriver();
    }
    uint64_t StatusEx() {
        // Starts with all bits set: an entry writing just the low 32 bits would leave the upper
        // half at 0xFFFFFFFF and fail every comparison.
        uint64_t code = ~uint64_t{0};
        EXPECT_TRUE(GetScannerStatusEx(nullptr, nullptr, nullptr, &code));
        return code;
    }
    uint8_t Status() {
        uint8_t code = 0xEE;
        EXPECT_TRUE(GetScannerStatus(nullptr, nullptr, nullptr, &code));
        return code;
    }
    long LastStatus() {
        long code = 12345;
        EXPECT_TRUE(GetLastStatusCode(nullptr, &code));
        return code;
    }
};

}  // namespace

TEST_F(ClassicEntries, NoScannerIsReportedInEveryWord) {
    EXPECT_FALSE(InitializeScanner());
    EXPECT_EQ(Status(), 129);
    EXPECT_EQ(StatusEx(), 2019u);  // all 64 bits written
    EXPECT_EQ(LastStatus(), 2019);
    EXPECT_FALSE(ResetScanner(nullptr));
    EXPECT_EQ(StatusEx(), 2019u);
}

// The queries give the failure, else the pending message, else 0.
TEST_F(ClassicEntries, QueriesFallBackToTheMessage) {
    // Short and long codes fall back separately: with status 0, long status 2023 and message 187,
    // the short query gives 187 while the long one gives 2023. 0x1FA is cut to 0xFA, 250.
    struct Case {
        uint32_t status, statusLong, message, messageLong;
        uint8_t shortCode;
        uint64_t longCode;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},           {0, 0, 187, 3101, 187, 3101},    {250, 2023, 187, 3101, 250, 2023},
        {0, 2023, 187, 0, 187, 2023}, {0x1FA, 3305, 0, 0, 0xFA, 3305},  // the short code's low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longCode);
        classic::dwStatus = c.status;
        classic::dwStatusLong = c.statusLong;
        classic::dwMessageStatus = c.message;
        classic::dwMessageStatusLong = c.messageLong;
        EXPECT_EQ(Status(), c.shortCode);
        EXPECT_EQ(StatusEx(), c.longCode);
        EXPECT_EQ(classic::dwStatusLong, c.statusLong);  // the queries change nothing
        EXPECT_EQ(classic::dwMessageStatusLong, c.messageLong);
    }
}

TEST_F(ClassicEntries, InitializeDriverResetsTheState) {
    classic::SetStatusWords(250, 2023);
    classic::dwMessageStatusLong = 3101;
    classic::bGammaTable[3][7] = 0;
    classic::gSaveScanParameter.XRes = 300;
    classic::gblCalibration_AlreadySendCmdToFW = true;
    // A second call with no TerminateDriver between, so the reset has to come from
    // InitializeDriver itself.
    ASSERT_TRUE(InitializeDriver());
    EXPECT_EQ(StatusEx(), 0u);
    EXPECT_EQ(Status(), 0);
    for (int t = 0; t < classic::kGammaTables; ++t) {
        for (int i = 0; i < classic::kGammaTableSize; ++i) ASSERT_EQ(classic::bGammaTable[t][i], i);
    }
    EXPECT_EQ(classic::gSaveScanParameter.XRes, 0);
    EXPECT_FALSE(classic::gblCalibration_AlreadySendCmdToFW);
}

// Warm-up (2009) asks the lamp; calibration needed (3011) starts a calibration once and asks whether
// it still runs.
TEST_F(ClassicEntries, LastStatusCodeFollowsUp) {
    using Answer = ScriptedIo::Answer;
    // The high byte is the opcode, 0x28 for READ and 0x2A for SEND; the low byte is the data type.
    const int lampRead = 0x28A0, calibrationSend = 0x2A60, calibrationRead = 0x286D;
    struct Case {
        const char* name;
        uint32_t longCode;
        int key;  // the READ that answers
        Answer answer;
        // A negative result means still in progress, and the status words then stay as they were;
        // a finished wait gives 0 and clears both.
        long expected;
        uint32_t statusAfter, statusLongAfter;
    } cases[] = {
        {"lamp ready", 2009, lampRead, {0, {1}, false}, 0, 0, 0},
        {"lamp warming up", 2009, lampRead, {0, {2}, false}, -2000, 164, 2009},
        {"lamp in another state", 2009, lampRead, {0, {3}, false}, 2009, 164, 2009},
        {"lamp read fails", 2009, lampRead, {0, {}, true}, 2023, 250, 2023},
        {"lamp read reports a jam", 2009, lampRead, {2, {}, false}, 3301, 103, 3301},
        {"calibration busy", 3011, calibrationRead, {0, {1}, false}, -2002, 254, 3011},
        {"calibration done", 3011, calibrationRead, {0, {0}, false}, 0, 0, 0},
        {"calibration read fails", 3011, calibrationRead, {0, {}, true}, 2023, 250, 2023},
        {"other code", 2015, lampRead, {0, {1}, false}, 2015, 105, 2015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIo io;
        io.Script(c.key, c.answer);
        // Scripted for every row, but only the jam row answers with status 2, check condition,
        // whose 3301 comes from this sense data.
        io.ScriptSense(FixedSense(3, 0x80, 0x01, 0x01000000));
        classic::pIo = &io;
        // These globals outlive a row. Left true by "calibration busy", the sent flag would keep
        // the next row from sending 0x2A60.
        classic::gblCalibration_AlreadySendCmdToFW = false;
        classic::gblCalibration_Success = false;
        // 3011 has no table row: the library sets its short code 254 directly.
        const uint32_t shortCode = c.longCode == 3011 ? uint32_t{classic::HV_NEED_CALIBRATION}
                                                      : classic::HVObj::GetShortStatusFromLong(c.longCode);
        classic::SetStatusWords(shortCode, c.longCode);
        EXPECT_EQ(LastStatus(), c.expected);
        EXPECT_EQ(classic::dwStatus, c.statusAfter);
        EXPECT_EQ(classic::dwStatusLong, c.statusLongAfter);
        const bool calibration = c.longCode == 3011;
        // Only 2015 must reach no device; it is returned as it stands.
        EXPECT_EQ(io.commands.empty(), c.longCode != 2009 && !calibration);
        if (calibration) {
            ASSERT_GE(io.commands.size(), 1u);
            EXPECT_EQ(ScriptedIo::Key(io.commands[0].data()), calibrationSend);
            EXPECT_EQ(io.sent.at(0), (std::vector<uint8_t>{0, 0, 0, 0}));
            // A failed busy read leaves the flag false, a completed one leaves it true whether the
            // answer is busy or done.
            EXPECT_EQ(classic::gblCalibration_AlreadySendCmdToFW, !c.answer.transferFails);
            EXPECT_EQ(classic::gblCalibration_Success, c.expected == 0);
        }
    }
    classic::pIo = nullptr;
}

// The first call sends 0x2A60 and then reads 0x286D; the second finds the sent flag set and only
// reads, which makes three commands.
TEST_F(ClassicEntries, CalibrationIsStartedOnlyOnce) {
    ScriptedIo io;
    io.Script(0x286D, {0, {1}, false});
    classic::pIo = &io;
    classic::SetStatusWords(254, 3011);
    EXPECT_EQ(LastStatus(), -2002);
    EXPECT_EQ(LastStatus(), -2002);
    ASSERT_EQ(io.commands.size(), 3u);
    EXPECT_EQ(ScriptedIo::Key(io.commands[0].data()), 0x2A60);
    EXPECT_EQ(ScriptedIo::Key(io.commands[1].data()), 0x286D);
    EXPECT_EQ(ScriptedIo::Key(io.commands[2].data()), 0x286D);
    classic::pIo = nullptr;
}

TEST_F(ClassicEntries, DeviceCallsWithoutDeviceReportNoScanner) {
    uint8_t lamp = 0, busy = 0;
    uint32_t status = 0, statusLong = 0;
    EXPECT_FALSE(Internal_GetLightStatus(&lamp, &status, &statusLong));
    EXPECT_EQ(status, 129u);
    EXPECT_EQ(statusLong, 2019u);
    // Cleared so that the 2019 below must come from the second call.
    status = statusLong = 0;
    EXPECT_FALSE(Internal_DoCalibrationData(&busy, 1, &status, &statusLong));
    EXPECT_EQ(statusLong, 2019u);
    EXPECT_EQ(StatusEx(), 0u);  // the outputs only, not the status words
}
