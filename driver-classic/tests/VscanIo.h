// A classic I/O object that talks to a virtual scanner in the same process: the command block and
// data through its bulk endpoints, the one status byte, REQUEST SENSE after a check condition.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Scenario.h"
#include "SheetFeeder.h"
#include "VirtualScanner.h"
#include "driver-classic/transport/IoObject.h"

class VscanIo : public classic::IoObject {
  public:
    explicit VscanIo(const std::string& scenario) : device_(vscan::ParseScenario(scenario, "test")) {}

    bool DoIo(uint8_t* cdb, uint8_t* data, uint32_t in, uint32_t out) override {
        using vscan::TransferResult;
        if (device_.BulkOut(vscan::usb::kEndpointBulkOut, cdb, classic::kCdbSize).result !=
            TransferResult::Done)
            return Failed();
        if (out > 0 &&
            device_.BulkOut(vscan::usb::kEndpointBulkOut, data, out).result != TransferResult::Done)
            return Failed();
        for (uint32_t got = 0; got < in;) {
            const vscan::TransferOutcome r = device_.BulkIn(vscan::usb::kEndpointBulkIn, in - got);
            if (r.result != TransferResult::Done || r.data.empty()) return Failed();
            memcpy(data + got, r.data.data(), r.data.size());
            got += static_cast<uint32_t>(r.data.size());
        }
        const vscan::TransferOutcome s = device_.BulkIn(vscan::usb::kEndpointBulkIn, 64);
        if (s.result != TransferResult::Done || s.data.size() != 1) return Failed();
        if (s.data[0] == 0) return true;
        if (s.data[0] == 2) return cdb[0] == classic::kOpRequestSense || RequestSense();
        return Failed();
    }
    bool GetButtonStatus(uint8_t* status) override {
        memset(status, 0, 7);
        return true;
    }
    vscan::VirtualScanner& Device() { return device_; }

  private:
    bool Failed() {
        m_dwLongStatus = ZEPH_SYSTEM_ERROR;
        return false;
    }
    vscan::VirtualScanner device_;
};

// The bytes the device sends for a side of a sheet under the geometry of a scan parameter.
inline std::vector<uint8_t> DeviceSidePage(vscan::VirtualScanner& device, const SCANPARAMETER& p,
                                           uint32_t sheet, vscan::Side side) {
    vscan::PageGeometry g;
    g.pixels = p.PixelNum;
    g.lines = p.LineNum;
    g.bitsPerPixel = p.BitsPerPixel;
    g.dpi = p.XRes;
    g.ydpi = p.YRes;
    const vscan::PageImage image = vscan::SheetPage(device.GetScenario().feeder, sheet, side, g);
    std::vector<uint8_t> bytes(image.Size());
    image.Fill(0, bytes.data(), bytes.size());
    return bytes;
}
