// A job record with read pipes, a caller-side buffer and a recording page callback, fed with the
// packet sequences the reading thread writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "pipeline/JobThreads.h"
#include "pipeline/PageRead.h"
#include "pipeline/PipelinePlan.h"
#include "pipes/CExtPipe.h"
#include "pipes/PipePacket.h"
#include "stages/CImageProcess.h"
#include "transport/IoObject.h"

namespace callertest {

constexpr uint64_t kNoHardLimit = UINT64_MAX;

// A device object that records the unit release and the image-read bracket.
class RecordingIo : public IoObject {
  public:
    bool ReleaseUnit(uint8_t argument) override {
        released.push_back(argument);
        return true;
    }
    bool IoLockEnd() override {
        ++lockEnds;
        return true;
    }
    bool FinishReadImage() override {
        ++finishes;
        return true;
    }
    // Both entries fail without touching their output, so a job here gets its data from the packet
    // writers and not from the device.
    bool DoIo(uint8_t*, uint8_t*, uint32_t, uint32_t) override { return false; }
    bool GetButtonStatus(uint8_t*) override { return false; }

    void Clear() {
        released.clear();
        lockEnds = finishes = 0;
    }

    std::vector<uint8_t> released;
    int lockEnds = 0;
    int finishes = 0;
};

struct Delivery {
    std::vector<uint8_t> data;  // empty for a null pointer
    // Tells a null pointer from a call whose data stays empty for another reason, such as size 0
    // or 0xFFFFFFFF.
    bool null;
    uint32_t size;
    long lines;
    long pixels;
    STATUSLIST_VER200 list;
};

// What the page callback saw, and what it answers.
struct Recorder {
    std::vector<Delivery> calls;
    std::function<long(size_t call)> answer;  // empty: 0
    std::function<void()> during;             // run inside every call
};

// SetUp() registers this as the page callback, with the address of the recorder as handle. It
// takes no lock, so read the recorder after DeliverPage() has returned.
inline long RecordCall(DWORD, void* handle, void* data, DWORD size, long lines, long pixels,
                       STATUSLIST_VER200* list) {
    auto* r = static_cast<Recorder*>(handle);
    Delivery d{};
    d.null = data == nullptr;
    // 0xFFFFFFFF is not treated as a length: it is kept in size, but copying that many bytes would
    // run past the buffer.
    if (data != nullptr && size != 0xFFFFFFFF) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        d.data.assign(bytes, bytes + size);
    }
    d.size = size;
    d.lines = lines;
    d.pixels = pixels;
    d.list = *list;
    // Stored before the hooks run, so both can look at the current call. answer gets its
    // zero-based number, 2 for the third call.
    r->calls.push_back(d);
    if (r->during) r->during();
    return r->answer ? r->answer(r->calls.size() - 1) : 0;
}

inline std::vector<int64_t> Codes(const STATUSLIST_VER200& list) {
    std::vector<int64_t> codes;
    for (int64_t c : list.Status) {
        // Zero entries are skipped and the order is kept, so {0, 5, 0, 7} gives {5, 7}.
        if (c != 0) codes.push_back(c);
    }
    return codes;
}

// Image bytes that differ from line to line and from the padding values.
inline std::vector<uint8_t> PageBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> page(size);
    // The remainder keeps the bytes at 0..199, below the padding values 201 to 206 of SetUp(). For
    // i = 97 and seed 1 it is 12725 % 200 = 125.
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>((i * 131 + seed * 17 + i / 97) % 200);
    return page;
}

// The packet writers of the reading thread.
inline void WriteData(CExtPipe* pipe, const uint8_t* data, uint32_t size, int32_t message = 0,
                      bool last = false) {
    PipePacketHeader h = MakePipePacket(kPacketImageData);
    h.bADFStatus = 1;
    h.dwSize = h.dwEffectiveSize = size;
    h.lMessageStatusLong = message;
    h.blLastImagePacket = last;
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_TRUE(WritePipePacket(pipe, h, data));
}

inline void WriteControl(CExtPipe* pipe, uint32_t type, int32_t status = 0, int32_t message = 0,
                         bool finished = false, uint8_t adf = 1) {
    PipePacketHeader h = MakePipePacket(type);
    h.bADFStatus = adf;
    h.lStatusLong = status;
    h.lMessageStatusLong = message;
    h.blJobFinished = finished;
    ASSERT_TRUE(WritePipePacket(pipe, h, nullptr));
}

inline void WriteInfo(CExtPipe* pipe, uint32_t width, uint32_t height, uint32_t bytesPerLine,
                      uint32_t modeBits) {
    PipeImageInformation info{};
    info.Width = width;
    info.Height = height;
    info.ImageSize = height * bytesPerLine;
    info.BytesPerLine = bytesPerLine;
    info.ScanModeBits = modeBits;
    PipePacketHeader h = MakePipePacket(kPacketImageInfo);
    h.bADFStatus = 1;
    h.dwSize = sizeof info;
    ASSERT_TRUE(WritePipePacket(pipe, h, &info));
}

// Data in pieces of `piece` bytes (the last one marked), the image information and the page end.
inline void WritePageData(CExtPipe* pipe, const std::vector<uint8_t>& bytes, uint32_t piece, uint32_t width,
                          uint32_t bytesPerLine, uint32_t endType = kPacketPageEnd) {
    // piece must not be 0, or the loop would never end. 1000 bytes in pieces of 400 go out as 400,
    // 400 and 200, with the last marked. Empty bytes send no data packet, just the information
    // with height 0 and the end.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - at));
        WriteData(pipe, bytes.data() + at, n, 0, at + n == bytes.size());
    }
    // The height counts whole lines, so bytesPerLine must not be 0. The mode is fixed to
    // kModeGray8; call WriteInfo() directly for another one.
    WriteInfo(pipe, width, static_cast<uint32_t>(bytes.size() / bytesPerLine), bytesPerLine, kModeGray8);
    WriteControl(pipe, endType);
}

struct PageFormat {
    uint32_t imageType;  // 2 gray, 4 colour
    uint8_t bitsPerPixel;
    uint32_t pixels;
    uint32_t lines;
    uint32_t block;  // caller's block size, 0 = whole page
    bool variable;
    // Rounds down to whole bytes: 100 pixels give 300 bytes at 24 bits, but 10 pixels at 1 bit
    // give 1.
    uint32_t BytesPerLine() const { return pixels * bitsPerPixel / 8; }
    size_t PageSize() const { return static_cast<size_t>(BytesPerLine()) * lines; }
};

// A test calls Configure(), writes packets into Pipe(), runs DeliverPage() and then checks
// recorder and Delivered(). The record only points to scanner, io and recorder, which are members
// here, while its pipes, buffers and locks are released in TearDown().
class CallerSide : public ::testing::Test {
  protected:
    void SetUp() override {
        item_.reset(new CScannerManagerScannerItem());
        item = item_.get();
        CreateScannerItemLocks(item);
        item->pScanner = &scanner;
        item->pIoObject = &io;
        item->pImageBackFunc = &RecordCall;
        item->pCallbackHandle = reinterpret_cast<DWORD*>(&recorder);
        const uint8_t padding[6] = {201, 202, 203, 204, 205, 206};
        memcpy(item->byPaddingValue, padding, sizeof padding);
    }

    void TearDown() override {
        DeletePipelinePipes(&item->Job.Pipes);
        FreePipelineBuffers(&item->Job.Buffers);
        delete item->Job.pImageProcessObj;
        item->Job.pImageProcessObj = nullptr;
        DestroyScannerItemLocks(item);
    }

    // A simplex ADF job in the running state with its read pipe and caller-side buffer.
    void Configure(const PageFormat& f, uint16_t method = 1) {
        format = f;
        SCANPARAMETER_UNION p{};
        SCANPARAMETER_VER200& v = p.Ver200;
        v.Version = 200;
        v.Size = sizeof v;
        v.XRes = v.YRes = 300;
        v.ScanMode = f.imageType;
        v.BitsPerPixel = f.bitsPerPixel;
        v.PixelNum = f.pixels;
        v.LineNum = f.lines;
        v.BytesPerLine = f.BytesPerLine();
        v.ScanMethod = method;
        // Must agree with blVariableLength below: 0 goes with a variable page length, 2 with a
        // fixed one.
        v.CtrlMode = f.variable ? 0 : 2;
        scanner.SetAPScanParameter(&p);
        scanner.NewScanParameter = p;
        ScanJobRecord& job = item->Job;
        job.DeviceScanParameter = p;
        job.bLastADFStatus = 1;
        job.blThreadScanning = job.blAPJobWorking = 1;
        job.blVariableLength = f.variable;
        job.dwScanningPage = 1;
        if (job.Pipes.PipeCreated[0] == nullptr) {
            CExtPipe* pipe = new CExtPipe(2, kNoHardLimit, 0, 64 << 20);
            job.Pipes.PipeCreated[0] = pipe;
            job.Pipes.Slot[kIOPipe] = job.Pipes.Slot[kReadPipe] = pipe;
        }
        // The buffer holds one block, or the page when block is 0; APBufferSize gets the page size
        // either way. 800 gray pixels by 100 lines with block 8000 give a buffer of 8000 and an
        // APBufferSize of 80000.
        const uint64_t capacity = f.block != 0 ? f.block : f.PageSize();
        job.Plan.APBufferSize = static_cast<int64_t>(f.PageSize());
        job.Buffers.dwAPReadSize = f.block;
        job.Buffers.pAPBuffer = new uint8_t[capacity];
        item->dwDeliveryBlockSize = f.block;
    }

    // A fresh record for the next case of a table.
    void Reset() {
        // SetUp() frees the old record when it replaces item_, so what that record refers to must
        // be released first. The scanner object is kept and gets its parameters anew from the next
        // Configure().
        TearDown();
        SetUp();
        recorder = Recorder{};
        io.Clear();
    }

    CExtPipe* Pipe() { return item->Job.Pipes.Slot[kReadPipe]; }

    // One page through StartPage and the page delivery thread.
    void DeliverPage() {
        ASSERT_EQ(StartPage(item), 1);
        ASSERT_TRUE(CreateHvThread(&item->Job.hAPReadThread, APReadThread, item, nullptr));
        // The thread works on the record and the recorder until it ends, so the wait must come
        // before the handle is dropped and the test looks at the results.
        WaitHvThread(&item->Job.hAPReadThread);
        DestroyHvThread(&item->Job.hAPReadThread);
    }

    std::vector<uint8_t> Delivered() const {
        std::vector<uint8_t> all;
        for (const Delivery& d : recorder.calls) all.insert(all.end(), d.data.begin(), d.data.end());
        return all;
    }

    std::unique_ptr<CScannerManagerScannerItem> item_;
    CScannerManagerScannerItem* item = nullptr;
    CScanner scanner;
    RecordingIo io;
    Recorder recorder;
    PageFormat format{};
};

}  // namespace callertest
