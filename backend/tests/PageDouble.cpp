// An HV driver for the scan tests: a feeder of scripted sheets whose pages it delivers in pieces from a
// thread of its own through the caller's page callback, and a journal of the calls it answered.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "HVInterface.h"
#include "LibjpegEncode.h"
#include "PageDouble.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr long kEndOfPage = -2022;

struct State {
    std::mutex lock;  // journal and script; the delivery thread notes only a stall
    std::string journal;
    std::vector<PageDoubleSheet> feeder;
    size_t next = 0;
    int sheetsTaken = 0;
    int warmups = 0;
    int pieces = 3;
    SCANPARAMETER_VER200 parameter{};
    // With JPEG transfer each page comes as two streams, the upper half ending in an end of file.
    std::vector<std::vector<uint8_t>> streams;
    size_t nextStream = 0;
    PageDoubleSheet streamSheet{};
    IMAGEINFORMATION_VER200 lastImage{};
    HWIMAGEPROCPARAMETER_VER200 hwProcess{};
    std::vector<uint8_t> gamma[4];
    std::thread delivery;
    // What the next HVStopScan answers.
    long stopAnswer = 0;
    // A stalled delivery waits for the page's stop.
    std::condition_variable stopped;
    bool stop = false;
};

State& Double() {
    static State state;
    return state;
}

void Note(const std::string& call) {
    std::lock_guard<std::mutex> hold(Double().lock);
    Double().journal += call + ";";
}

STATUSLIST_VER200 List(long first, long second) {
    STATUSLIST_VER200 list{};
    list.Version = 200;
    list.Size = sizeof list;
    list.Status[0] = first;
    list.Status[1] = second;
    return list;
}

// JPEG transfer, chosen by the environment when the device ability is read.
bool gJpeg = false;
bool JpegTransfer() {
    return gJpeg;
}

// A JFIF stream of `lines` lines of the page, quality 85.
std::vector<uint8_t> Encode(const uint8_t* rows, DWORD width, DWORD lines, int components) {
    return jpegtest::LibjpegEncode(rows, static_cast<int>(width), static_cast<int>(lines), components,
                                   components == 3 ? JCS_RGB : JCS_GRAYSCALE, 85);
}

void Deliver(ImageBackFunc callback, DWORD ctrlId, DWORD* handle, PageDoubleSheet sheet,
             std::vector<uint8_t> page, int pieces, long lines, long pixels) {
    const size_t piece = (page.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < page.size(); at += piece) {
        const size_t size = std::min(piece, page.size() - at);
        const bool last = at + size == page.size();
        STATUSLIST_VER200 list = List(0, 0);
        if (last)
            list =
                List(sheet.kind == kSheetErrorWithEnd ? sheet.code : 0, sheet.kind < 0 ? -2038 : kEndOfPage);
        if (callback(ctrlId, handle, page.data() + at, static_cast<DWORD>(size), lines, pixels, &list) != 0)
            return;
        if (sheet.kind == kSheetErrorInList) {
            list = List(sheet.code, 0);
            callback(ctrlId, handle, nullptr, 0, 0, 0, &list);
            return;
        }
        if (sheet.kind == kSheetStalls) {
            std::unique_lock<std::mutex> hold(Double().lock);
            Double().journal += "Stalled;";
            Double().stopped.wait(hold, [] { return Double().stop; });
            return;
        }
    }
}

}  // namespace

// Loads the feeder with `count` sheets and makes the scan parameters answer "warming up" `warmups` times.
DOUBLE_EXPORT void PageDoubleScript(const PageDoubleSheet* sheets, int count, int warmups, int pieces) {
    std::lock_guard<std::mutex> hold(Double().lock);
    Double().feeder.assign(sheets, sheets + count);
    Double().next = 0;
    Double().warmups = warmups;
    Double().pieces = pieces > 0 ? pieces : 1;
    Double().journal.clear();
}

// The calls answered since the last script, each followed by ";".
DOUBLE_EXPORT const char* PageDoubleJournal() {
    static std::string copy;
    std::lock_guard<std::mutex> hold(Double().lock);
    copy = Double().journal;
    return copy.c_str();
}

DOUBLE_EXPORT void PageDoubleParameter(SCANPARAMETER_VER200* out) {
    *out = Double().parameter;
}

// The table last sent for `channel` (1 to 3); 256 bytes, or null before any.
DOUBLE_EXPORT const uint8_t* PageDoubleGamma(int channel) {
    const std::vector<uint8_t>& table = Double().gamma[channel & 3];
    return table.empty() ? nullptr : table.data();
}

// Stream `index` of the last page sent compressed; null past the last.
DOUBLE_EXPORT const uint8_t* PageDoubleStream(int index, size_t* size) {
    const auto& streams = Double().streams;
    if (index < 0 || static_cast<size_t>(index) >= streams.size()) return nullptr;
    *size = streams[index].size();
    return streams[index].data();
}

// Sheets whose pages the double has started, over its whole life.
DOUBLE_EXPORT int PageDoubleSheetsTaken() {
    return Double().sheetsTaken;
}

DOUBLE_EXPORT long HVInitializeDriver(DWORD /*ctrlId*/) {
    return 0;
}
DOUBLE_EXPORT long HVTerminateDriver(DWORD /*ctrlId*/) {
    return 0;
}
DOUBLE_EXPORT long HVInitializeDevice(DWORD /*ctrlId*/, char* /*deviceId*/, DWORD* handle) {
    *handle = 7;
    return 0;
}
DOUBLE_EXPORT long HVTerminateDevice(DWORD /*ctrlId*/, DWORD* /*handle*/) {
    return 0;
}

// A flatbed and a simplex and duplex feeder with a black background, 8.5 inches wide.
DOUBLE_EXPORT long HVGetDeviceAbility(DWORD /*ctrlId*/, DWORD* /*handle*/, void** ability) {
    auto* a = static_cast<DEVICEABILITY_VER200*>(std::calloc(1, sizeof(DEVICEABILITY_VER200)));
    if (a == nullptr) return -2006;
    a->Version = 200;
    a->Size = sizeof *a;
    a->BaseRes = 300;
    a->ADFMaxWidth = 2550;
    a->ADFMaxLength = 4200;
    a->FlatbedMaxWidth = 2550;
    a->FlatbedMaxLength = 3508;
    a->DeviceType = 0x24;
    a->ScanMethod = 0x30;
    a->OpticalRes = 600;
    a->MinimumRes = 75;
    // JPEG transfer: both JPEG image-type bits.
    // Device-side crop, deskew and rotation on request.
    // An ultrasonic multiple-feed sensor.
    a->ScannerCapability0 = 1u;
    if (std::getenv("PAGE_DOUBLE_HW") != nullptr)
        a->ScannerCapability0 |= (1u << 24) | (1u << 26) | (1u << 28);
    gJpeg = std::getenv("PAGE_DOUBLE_JPEG") != nullptr;
    if (gJpeg) a->ImageType = 0x11000;
    *ability = a;
    return 0;
}
DOUBLE_EXPORT long HVMemFree(DWORD /*ctrlId*/, void* block) {
    std::free(block);
    return 0;
}

DOUBLE_EXPORT long HVSensorStatus(DWORD /*ctrlId*/, DWORD* /*handle*/, long* /*sensor*/, BYTE* out,
                                  int /*item*/) {
    std::lock_guard<std::mutex> hold(Double().lock);
    *out = Double().next < Double().feeder.size() ? 1 : 0;
    Double().journal += "Sensor;";
    return 0;
}

DOUBLE_EXPORT long HVSetParameter(DWORD /*ctrlId*/, DWORD* /*handle*/, SCANPARAMETER_VER200* p) {
    {
        std::lock_guard<std::mutex> hold(Double().lock);
        if (Double().warmups > 0) {
            --Double().warmups;
            Double().journal += "SetParameter=-2009;";
            return -2009;
        }
    }
    Double().parameter = *p;
    Note("SetParameter");
    return 0;
}

DOUBLE_EXPORT long HVSetGamma(DWORD /*ctrlId*/, DWORD* /*handle*/, BYTE* table, int size, int bits,
                              int filter, int head) {
    Double().gamma[filter & 3].assign(table, table + size);
    Note("SetGamma" + std::to_string(filter) + "/" + std::to_string(size) + "/" + std::to_string(bits) + "/" +
         std::to_string(head));
    return 0;
}

DOUBLE_EXPORT long HVSetHWProcess(DWORD /*ctrlId*/, DWORD* /*handle*/, HWIMAGEPROCPARAMETER_VER200* hw,
                                  int side) {
    Double().hwProcess = *hw;
    Note("SetHWProcess" + std::to_string(side));
    return 0;
}

// The device-side processing record last sent.
DOUBLE_EXPORT void PageDoubleHwProcess(HWIMAGEPROCPARAMETER_VER200* out) {
    *out = Double().hwProcess;
}

DOUBLE_EXPORT long HVStartJob(DWORD /*ctrlId*/, DWORD* /*handle*/) {
    Note("StartJob");
    return 0;
}

DOUBLE_EXPORT long HVStopJob(DWORD /*ctrlId*/, DWORD* /*handle*/) {
    Note("StopJob");
    return 0;
}

// The next compressed stream of the page in hand.
long StartStream(DWORD ctrlId, DWORD* handle, ImageBackFunc callback) {
    State& d = Double();
    const size_t index = d.nextStream++;
    PageDoubleSheet sheet = d.streamSheet;
    // The upper half ends in an end of file: kind -1 marks it for the delivery.
    if (index + 1 < d.streams.size()) sheet.kind = -1;
    const SCANPARAMETER_VER200 p = d.parameter;
    const DWORD upper = p.LineNum / 2;
    d.lastImage = IMAGEINFORMATION_VER200{};
    d.lastImage.Version = 200;
    d.lastImage.Size = sizeof d.lastImage;
    d.lastImage.Width = p.PixelNum;
    d.lastImage.Height = index == 0 ? upper : p.LineNum - upper;
    d.lastImage.BytesPerLine = p.BytesPerLine;
    d.lastImage.ImageSize = static_cast<DWORD>(d.streams[index].size());
    d.delivery = std::thread(Deliver, callback, ctrlId, handle, sheet, d.streams[index], d.pieces,
                             static_cast<long>(d.lastImage.Height), static_cast<long>(p.PixelNum));
    return 0;
}

DOUBLE_EXPORT long HVStartScan(DWORD ctrlId, DWORD* handle, ImageBackFunc callback, long /*blockSize*/) {
    State& d = Double();
    PageDoubleSheet sheet{};
    {
        std::lock_guard<std::mutex> hold(d.lock);
        if (d.nextStream < d.streams.size()) {
            d.journal += "StartScan(rest);";
            return StartStream(ctrlId, handle, callback);
        }
        if (d.next >= d.feeder.size()) {
            d.journal += "StartScan=-2015;";
            return -2015;
        }
        sheet = d.feeder[d.next++];
        if (sheet.kind == kSheetStartFails) {
            d.journal += "StartScan=" + std::to_string(sheet.code) + ";";
            return sheet.code;
        }
        d.journal += "StartScan;";
        d.stopAnswer = sheet.kind == kSheetStopAnswers ? sheet.code : 0;
    }
    const int number = d.sheetsTaken++;
    const SCANPARAMETER_VER200 p = d.parameter;
    std::vector<uint8_t> page(size_t{p.BytesPerLine} * p.LineNum);
    for (size_t i = 0; i < page.size(); ++i) page[i] = PageDoubleByte(number, i);
    if (JpegTransfer()) {
        const int components = p.BitsPerPixel == 24 ? 3 : 1;
        const DWORD upper = p.LineNum / 2;
        d.streams = {
            Encode(page.data(), p.PixelNum, upper, components),
            Encode(page.data() + size_t{upper} * p.BytesPerLine, p.PixelNum, p.LineNum - upper, components)};
        d.nextStream = 0;
        d.streamSheet = sheet;
        return StartStream(ctrlId, handle, callback);
    }
    d.delivery = std::thread(Deliver, callback, ctrlId, handle, sheet, std::move(page), d.pieces,
                             static_cast<long>(p.LineNum), static_cast<long>(p.PixelNum));
    return 0;
}

DOUBLE_EXPORT long HVRequestImageInfo(DWORD /*ctrlId*/, DWORD* /*handle*/, void** record) {
    // As the driver: the caller's pointer names the record to fill.
    if (record == nullptr || *record == nullptr) return -2005;
    auto* info = static_cast<IMAGEINFORMATION_VER200*>(*record);
    if (info->Version != 200) return -2005;
    *info = Double().lastImage;
    return 0;
}

DOUBLE_EXPORT long HVStopScan(DWORD /*ctrlId*/, DWORD* /*handle*/, long control) {
    {
        std::lock_guard<std::mutex> hold(Double().lock);
        Double().stop = true;
    }
    Double().stopped.notify_all();
    if (Double().delivery.joinable()) Double().delivery.join();
    Double().stop = false;
    const long answer = std::exchange(Double().stopAnswer, 0);
    Note("StopScan" + std::to_string(control) + (answer != 0 ? "=" + std::to_string(answer) : ""));
    return answer;
}
