// The scripted sheet feeder, the packet decoding and the job record that the reading thread tests
// share: a simplex 300 dpi gray ADF job as the job start leaves it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Eventually.h"
#include "SheetDevice.h"
#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/Background.h"
#include "job/ScanJob.h"
#include "os/hvobj.h"
#include "os/hvos.h"
#include "pipeline/BackgroundRaster.h"
#include "pipeline/JobThreads.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"
#include "stages/CImageProcess.h"

constexpr uint32_t kPixels = 64;  // one byte a pixel: a line is 64 bytes
constexpr uint32_t kLines = 20;   // a full page is 1280 bytes
constexpr uint32_t kPage = kPixels * kLines;
constexpr uint32_t kBlock = 512;  // the device read size the plan works out

inline std::vector<uint8_t> Image(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Packet {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

// One token per packet: D data (a run of plain data packets is one D), D[m] data with message m,
// E(s) a data packet without payload, I image information, P<type>[m] page end, S(s,m) sheet end,
// "!" when it finishes the job.
inline std::string Tokens(const std::vector<Packet>& packets) {
    std::ostringstream out;
    bool inData = false;
    for (const Packet& p : packets) {
        const PipePacketHeader& h = p.header;
        const bool plain = h.dwType == kPacketImageData && h.dwSize != 0 && h.lMessageStatusLong == 0;
        if (plain && inData) continue;
        inData = plain;
        if (out.tellp() > 0) out << ' ';
        switch (h.dwType) {
            case kPacketImageData:
                if (h.dwSize == 0) {
                    out << "E(" << h.lStatusLong << ")";
                } else {
                    out << "D";
                    if (h.lMessageStatusLong != 0) out << "[" << h.lMessageStatusLong << "]";
                }
                break;
            case kPacketImageInfo:
                out << "I";
                break;
            case kPacketSheetEnd:
                out << "S";
                if (h.lStatusLong != 0 || h.lMessageStatusLong != 0)
                    out << "(" << h.lStatusLong << "," << h.lMessageStatusLong << ")";
                break;
            default:
                out << "P" << h.dwType;
                if (h.lMessageStatusLong != 0) out << "[" << h.lMessageStatusLong << "]";
                break;
        }
        if (h.blJobFinished) out << "!";
    }
    return out.str();
}

// The image bytes of each page, as the page ends cut them.
inline std::vector<std::vector<uint8_t>> Pages(const std::vector<Packet>& packets) {
    std::vector<std::vector<uint8_t>> pages(1);
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData) {
            pages.back().insert(pages.back().end(), p.payload.begin(), p.payload.end());
        } else if (p.header.dwType >= kPacketPageEndEOF && p.header.dwType <= kPacketPageEnd) {
            pages.emplace_back();
        }
    }
    pages.pop_back();
    return pages;
}

// The headerless rear bytes beside the data packets, read from `rear` and cut by the page ends.
inline std::vector<std::vector<uint8_t>> RearPages(const std::vector<Packet>& packets, CExtPipe* rear) {
    std::vector<std::vector<uint8_t>> pages(1);
    for (const Packet& p : packets) {
        if (p.header.dwType == kPacketImageData && p.header.dwSize != 0) {
            std::vector<uint8_t> bytes(p.header.dwSize);
            if (!rear->Read(p.header.dwSize, bytes.data())) ADD_FAILURE() << "rear pipe failed";
            pages.back().insert(pages.back().end(), bytes.begin(), bytes.end());
        } else if (p.header.dwType == kPacketPageEnd) {
            pages.emplace_back();
        }
    }
    return pages;
}

// A job record as the job start leaves it for a simplex 300 dpi gray ADF job.
class ReadingThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateScannerItemLocks(&item_);
        for (int32_t& key : item_.lBackground) key = -1;
        gamma_.assign(2 * 1024, 0x80);
        item_.pGammaStore = gamma_.data();
        item_.wGammaGroupSize = 1024;
        device_.reset(new SheetDevice(&item_));
        item_.pIoObject = device_.get();
    }
    // A fresh record and device for the next case of a table.
    void Renew() {
        TearDown();
        item_ = CScannerManagerScannerItem{};
        SetUp();
    }
    void TearDown() override {
        JoinPipelineThreads(&item_);
        FreePipelineResources(&item_);
        DoClearBackground(&item_);
        DestroyScannerItemLocks(&item_);
    }

    void Model(std::vector<Device_Features> features, uint32_t extParam0 = 0, uint16_t ctrlMode = 0,
               uint32_t jobPages = 0) {
        features.push_back(0);
        scanner_.reset(new CScanner(features.data()));
        scanner_->dwTransferSize = kBlock * 3;  // 8 bits a pixel: a third of it
        SCANPARAMETER_VER200& d = scanner_->NewScanParameter.Ver200;
        d.XRes = d.YRes = 300;
        d.PixelNum = kPixels;
        d.LineNum = kLines;
        d.BytesPerLine = kPixels;
        d.BitsPerPixel = 8;
        d.ScanMode = 2;
        d.ScanMethod = 1;
        d.CtrlMode = ctrlMode;
        d.JobPages = jobPages;
        d.ExtParam0 = extParam0;
        scanner_->APScanParameter = scanner_->NewScanParameter;
        item_.pScanner = scanner_.get();
        ScanJobRecord& job = item_.Job;
        job.DeviceScanParameter = scanner_->NewScanParameter;
        job.bLastADFStatus = 1;
        job.blContinueScanInMultiFeed = (extParam0 & 0x30) == 0;
        job.blContinueScanInSkewError = (extParam0 & 0x1C0) == 0x40;
    }

    // A duplex job in transfer mode 0: front and rear of each read in two buffers.
    void TwoBufferDuplex(uint16_t ctrlMode) {
        Model({}, 0, ctrlMode);
        scanner_->NewScanParameter.Ver200.ScanMethod = 4;
        scanner_->APScanParameter.Ver200.ScanMethod = 4;
        item_.Job.DeviceScanParameter = scanner_->NewScanParameter;
        item_.Job.blDuplex = 1;
    }

    void Feed(std::vector<ScriptedSheet> sheets) {
        device_->sheets = sheets;
        images_.clear();
        for (const ScriptedSheet& s : sheets) images_.push_back(s.image);
    }

    void Start(uint32_t block = kBlock) {
        ASSERT_TRUE(StartPipelineThreads(&item_)) << item_.lStatusLong;
        ASSERT_NE(item_.Job.Pipes.Slot[kReadPipe], nullptr);
        ASSERT_EQ(item_.Job.Plan.dwDefaultIOSize, block);
    }

    // Packets up to and including the next sheet end.
    std::vector<Packet> ReadSheet() {
        std::vector<Packet> packets;
        CExtPipe* pipe = item_.Job.Pipes.Slot[kReadPipe];
        for (;;) {
            Packet p{};
            if (!ReadPipePacketHeader(pipe, &p.header)) break;
            p.payload.resize(p.header.dwSize);
            if (!ReadPipePacketPayload(pipe, p.header, p.payload.data(), p.payload.size())) break;
            packets.push_back(p);
            if (p.header.dwType == kPacketSheetEnd) break;
        }
        return packets;
    }

    // Every packet up to the sheet end that finishes the job.
    std::vector<Packet> ReadJob() {
        std::vector<Packet> all;
        for (int sheet = 0; sheet < 20; ++sheet) {
            std::vector<Packet> packets = ReadSheet();
            all.insert(all.end(), packets.begin(), packets.end());
            if (packets.empty() || packets.back().header.blJobFinished) break;
        }
        JoinPipelineThreads(&item_);
        return all;
    }

    // Waits for the reading thread to wait between pages; false only after a minute (a hang).
    bool WaitForWaiting() {
        return Eventually([this] { return item_.PageModeWait.Waiting(); });
    }

    CScannerManagerScannerItem item_{};
    std::unique_ptr<SheetDevice> device_;
    std::unique_ptr<CScanner> scanner_;
    std::vector<uint8_t> gamma_;
    std::vector<std::vector<uint8_t>> images_;
};

inline ScriptedSheet Sheet(uint32_t size, uint32_t seed) {
    ScriptedSheet s;
    s.image = Image(size, seed);
    return s;
}

inline ScriptedSheet With(ScriptedSheet s, int64_t at, int32_t code, bool data = false) {
    s.eventAt = at;
    s.eventCode = code;
    s.eventData = data;
    return s;
}

inline ScriptedSheet Cancelled(ScriptedSheet s, int64_t at) {
    s.eventAt = at;
    s.eventCancel = true;
    return s;
}

inline ScriptedSheet Ending(ScriptedSheet s, int32_t code) {
    s.endCode = code;
    return s;
}

inline ScriptedSheet ReleaseRefused(ScriptedSheet s, int32_t code) {
    s.releaseCode = code;
    return s;
}

inline ScriptedSheet MediaAfter(ScriptedSheet s, int32_t code) {
    s.mediaCode = code;
    return s;
}
