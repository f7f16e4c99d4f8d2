// The feeder's page and paper events as the HV driver's IoObject reads them: the driver's own
// ReadImage and MediaCheck against the device core, in-process.
#include <gtest/gtest.h>

#include <algorithm>

#include "HvDevice.h"
#include "SheetFeeder.h"
#include "TestHelpers.h"
#include "transport/IoObject.h"

using namespace vscan;
using namespace vscan::test;

namespace {

// IoObject on the device core: one Exchange per command, a check condition answered with a
// request sense as the USB transport does.
class DeviceIo : public IoObject {
  public:
    explicit DeviceIo(HvDevice& hv) : hv_(hv) {}

    bool DoIo(uint8_t* command, uint8_t* data, uint32_t readLength, uint32_t writeLength) override {
        Cdb cdb;
        std::copy(command, command + cdb.size(), cdb.begin());
        Response r = hv_.Exchange(cdb, writeLength ? Bytes(data, data + writeLength) : Bytes{});
        if (readLength > 0) {
            if (r.data.size() != readLength) return false;
            std::copy(r.data.begin(), r.data.end(), data);
        }
        if (r.status.size() != 3) return false;
        if (r.status[2] == hv::kStatusGood) return true;
        return r.status[2] == hv::kStatusCheckCondition && (command[0] == kOpRequestSense || RequestSense(0));
    }
    bool GetButtonStatus(uint8_t*) override { return false; }

  private:
    HvDevice& hv_;
};

struct Outcome {
    bool ok;
    int32_t status;
    uint32_t size;
    bool operator==(const Outcome& o) const { return ok == o.ok && status == o.status && size == o.size; }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{" << (o.ok ? "ok" : "failed") << " " << o.status << " size " << o.size << "}";
}

}  // namespace

TEST(DriverSense, FeederEventsBecomeTheDriversStatusCodes) {
    // A 400-byte page read in blocks of 100 bytes through IoObject::ReadImage (front buffer).
    const Outcome good{true, 0, 100};
    // Window byte 62 bit 3 clear: the driver forwards a multiple feed with the block's data.
    struct Case {
        const char* options;
        std::vector<Outcome> reads;
        uint8_t window62 = 0;
    } cases[] = {
        {"", {good, good, good, {false, -2022, 100}}},
        {"lines=3", {good, {false, -2022, 20}}},
        {"end=eof", {good, good, good, {false, -2038, 100}}},
        {"end=eos", {good, good, good, {false, -2045, 100}}},
        {"multifeed=end", {good, good, good, {false, -60000, 100}}},
        {"multifeed=150", {good, {false, -3101, 100}}},
        {"multifeed=150", {good, {false, -3101, 0}}, 0x08},
        {"blank", {{false, -2039, 0}}},
        {"jam=250", {good, good, {false, -2013, 0}}},
        {"cancel=100", {good, {false, -2010, 0}}},
    };
    for (const Case& c : cases) {
        Device d(std::string("sheets 1\nsheet 1 ") + c.options + "\n");
        DeviceIo io(d.hv);
        Bytes window = Window(40, 10);
        window[62] = c.window62;
        ASSERT_TRUE(io.SetWindow(window.data(), static_cast<uint32_t>(window.size())));
        ASSERT_TRUE(io.ReserveUnit(0));
        std::vector<Outcome> reads;
        Bytes block(100);
        for (size_t i = 0; i < c.reads.size(); ++i) {
            uint32_t size = 0;
            io.m_lLongStatus = 0;
            const bool ok = io.ReadImage(nullptr, block.data(), nullptr, 100, 0, &size);
            reads.push_back({ok, io.m_lLongStatus, size});
        }
        EXPECT_EQ(reads, c.reads) << c.options;

        // The feeder is empty after its one sheet.
        ASSERT_TRUE(io.ReleaseUnit(0));
        uint8_t media[5] = {};
        ASSERT_TRUE(io.MediaCheck(media, sizeof media, 0));
        EXPECT_EQ(media[4] & 1, 0) << c.options;
        EXPECT_FALSE(io.ReserveUnit(0));
        EXPECT_EQ(io.m_lLongStatus, -2015) << c.options;
    }
}
