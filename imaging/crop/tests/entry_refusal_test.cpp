// Bad input on every crop entry point, on the flatbed and both sheet-fed roads: a missing block, record or
// buffer, a page of 0 x 0, 0 x H or W x 0, 16 bits a sample, and rows shorter than the packed row. Every
// refusal answers a failing return with its status (never 0), and nothing crashes or reads past the page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CropBlock.h"
#include "crop/CDCCropDeskewCont.h"
#include "include/Lumetra.h"

namespace {

constexpr int64_t kW = 400, kH = 500;

// A dark page with a bright block: something a crop could find when the input were good.
std::vector<uint8_t> Page(int bytesPerPixel) {
    std::vector<uint8_t> px(static_cast<size_t>(kW * kH * bytesPerPixel), 20);
    for (int64_t y = 100; y < 400; ++y)
        for (int64_t x = 80 * bytesPerPixel; x < 320 * bytesPerPixel; ++x)
            px[size_t(y * kW * bytesPerPixel + x)] = 230;
    return px;
}

enum class Fault { NullSource, NullOutput, NullBlock, Empty, NoWidth, NoHeight, SixteenBits };

const char* NameOf(Fault f) {
    switch (f) {
        case Fault::NullSource:
            return "NullSource";
        case Fault::NullOutput:
            return "NullOutput";
        case Fault::NullBlock:
            return "NullBlock";
        case Fault::Empty:
            return "Empty";
        case Fault::NoWidth:
            return "NoWidth";
        case Fault::NoHeight:
            return "NoHeight";
        case Fault::SixteenBits:
            return "SixteenBits";
    }
    return "?";
}

// What the entry writes into: a block it allocates, the caller's detection records, or a caller's page.
enum class Output { Allocated, Records, CallersPage };

// One call of an entry point.
struct Call {
    void* src;
    void** des;
    NIDATA* ni;
    long* status;
};

struct EntryRow {
    const char* name;
    Output output;
    bool needsStatus;  // without a status pointer the entry only returns -4003
    std::function<long(const Call&)> call;
};

const std::vector<EntryRow>& Entries() {
    static const std::vector<EntryRow> rows = {
        {"DeskewCrop", Output::Allocated, false,
         [](const Call& c) { return DeskewCrop(c.src, c.des, c.ni, nullptr, c.status); }},
        {"DeskewCropCont+GetDeskewCropContImage", Output::Allocated, false,
         [](const Call& c) {
             long request = 0;
             const long r = DeskewCropCont(c.src, c.des, c.ni, nullptr, c.status, &request);
             return r < 0 ? r : GetDeskewCropContImage(c.src, c.des, c.ni, nullptr, c.status, 0);
         }},
        {"SwitchBackground", Output::Allocated, false,
         [](const Call& c) { return SwitchBackground(c.src, c.des, c.ni, nullptr, c.status); }},
        {"DeskewCropOnlyDetectAngle", Output::Records, false,
         [](const Call& c) {
             long room = 4;
             return DeskewCropOnlyDetectAngle(c.src, c.des, c.ni, &room, c.status);
         }},
        {"TaiwanIDCard", Output::Allocated, false,
         [](const Call& c) { return TaiwanIDCard(c.src, nullptr, c.des, nullptr, c.ni, nullptr, c.status); }},
        {"EdgeCleanup", Output::CallersPage, true,
         [](const Call& c) { return EdgeCleanup(c.src, c.des, c.ni, nullptr, c.status); }},
    };
    return rows;
}

class Refusals : public ::testing::Test {
  protected:
    Refusals() { cdcResetCDC(); }
    ~Refusals() override { cdcResetCDC(); }
};

// The roads a page can take: the flatbed's multi-document crop, the sheet-fed plain and carrier-sheet
// roads; gray and colour.
struct Road {
    const char* name;
    int scanType;
    uint8_t autoCrop;
    bool colour;
};
const Road kRoads[] = {{"flatbed gray", 0, 0x11, false},       {"flatbed colour", 0, 0x11, true},
                       {"sheet plain gray", 1, 0x11, false},   {"sheet plain colour", 1, 0x11, true},
                       {"sheet carrier gray", 1, 0x01, false}, {"sheet carrier colour", 1, 0x01, true}};

NIDATA BlockFor(const Road& road, Fault f) {
    const int bits = (road.colour ? 24 : 8) * (f == Fault::SixteenBits ? 2 : 1);
    NIDATA ni = CropBlock(kW, kH, 100, road.colour ? 4 : 2, bits);
    ni.InImage.ScanType = static_cast<uint8_t>(road.scanType);
    ni.InImage.BackgroundColor = 20;
    ni.OutImage.AutoCrop = road.autoCrop;
    ni.OutImage.EdgeCleanup = EDGE_AUTOMODE;
    if (f == Fault::Empty || f == Fault::NoWidth) ni.InImage.Pixel = 0, ni.InImage.BytesPerLine = 0;
    if (f == Fault::Empty || f == Fault::NoHeight) ni.InImage.Line = 0;
    return ni;
}

// The output an entry is given for one call, released after it.
class OutputFor {
  public:
    OutputFor(Output kind, size_t pageBytes) : kind_(kind), page_(pageBytes, 0) {
        if (kind == Output::Records) out_ = records_;
        if (kind == Output::CallersPage) out_ = page_.data();
    }
    ~OutputFor() {
        if (kind_ == Output::Allocated) FreeMemory(out_);
    }
    void** address() { return &out_; }

  private:
    Output kind_;
    DetectAngleResult records_[4] = {};
    std::vector<uint8_t> page_;
    void* out_ = nullptr;
};

// Every entry on every road, every fault: a failing return with a status of the library's family (the one
// of the missing pointer where one is missing), and without a status pointer the same return (or the
// refusal of the missing pointer).
TEST_F(Refusals, EveryEntryEveryFaultAnswersItsStatus) {
    std::vector<uint8_t> page = Page(6);  // room for the 16-bit colour case
    for (const EntryRow& e : Entries()) {
        for (const Road& road : kRoads) {
            for (Fault f : {Fault::NullSource, Fault::NullOutput, Fault::NullBlock, Fault::Empty,
                            Fault::NoWidth, Fault::NoHeight, Fault::SixteenBits}) {
                SCOPED_TRACE(std::string(e.name) + ", " + road.name + ", " + NameOf(f));
                long answers[2] = {0, 0};
                for (int withStatus = 1; withStatus >= 0; --withStatus) {
                    NIDATA ni = BlockFor(road, f);
                    OutputFor out(e.output, page.size());
                    long status = 0;
                    const Call c{f == Fault::NullSource ? nullptr : page.data(),
                                 f == Fault::NullOutput ? nullptr : out.address(),
                                 f == Fault::NullBlock ? nullptr : &ni, withStatus ? &status : nullptr};
                    answers[withStatus] = e.call(c);
                    if (!withStatus) continue;
                    EXPECT_LT(answers[1], 0);
                    EXPECT_LE(status, -1001);
                    EXPECT_GE(status, -1040);
                    if (f == Fault::NullSource) {
                        EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
                    }
                    if (f == Fault::NullBlock) {
                        EXPECT_EQ(status, SS_BADARGUMENT);
                    }
                }
                EXPECT_EQ(answers[0], e.needsStatus ? long{ERR_BADVALUE} : answers[1]);
            }
        }
    }
}

// Nothing held: a missing block or output address, or nothing to hand out, each answers its status.
TEST_F(Refusals, NextDocumentWithoutBlockOutputOrDocuments) {
    NIDATA ni = BlockFor(kRoads[0], Fault::NullSource);
    void* out = nullptr;
    long status = 0;
    EXPECT_EQ(GetMultipleImage(nullptr, &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BADARGUMENT);
    EXPECT_EQ(GetMultipleImage(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(GetMultipleImage(nullptr, &out, &ni, nullptr, &status), -4005);
    EXPECT_EQ(status, SS_NOIMAGE);
    EXPECT_EQ(GetMultipleImage(nullptr, &out, &ni, nullptr, nullptr), -4005);
    EXPECT_EQ(out, nullptr);
}

// Rows given shorter than the packed row are read as packed rows: the same answer as the packed page, and
// nothing read past the page's packed bytes (the sanitizer watches the exact-size copy).
TEST_F(Refusals, StrideBelowTheRowReadsPackedRows) {
    for (const Road& road : kRoads) {
        for (const EntryRow& e : Entries()) {
            if (e.output == Output::Records && road.scanType == 0) continue;  // held set: same as DeskewCrop
            SCOPED_TRACE(std::string(e.name) + ", " + road.name);
            std::vector<uint8_t> page = Page(road.colour ? 3 : 1);
            long answers[2], statuses[2];
            uint32_t sizes[2][2];
            for (int shortRows = 0; shortRows < 2; ++shortRows) {
                NIDATA ni = BlockFor(road, Fault::NullSource);
                if (shortRows) ni.InImage.BytesPerLine = static_cast<uint32_t>(kW / 2);
                std::vector<uint8_t> exact(page);
                OutputFor out(e.output, page.size());
                statuses[shortRows] = 0;
                answers[shortRows] = e.call(Call{exact.data(), out.address(), &ni, &statuses[shortRows]});
                sizes[shortRows][0] = ni.OutImage.ImageWidth;
                sizes[shortRows][1] = ni.OutImage.ImageHeight;
                cdcResetCDC();
            }
            EXPECT_EQ(answers[1], answers[0]);
            EXPECT_EQ(statuses[1], statuses[0]);
            EXPECT_EQ(sizes[1][0], sizes[0][0]);
            EXPECT_EQ(sizes[1][1], sizes[0][1]);
        }
    }
}

}  // namespace
