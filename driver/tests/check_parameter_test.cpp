// The parameter check: every refusal by one row, and the values that pass.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CScanner.h"
#include "device/CScannerManager.h"
#include "job/ScanEngine.h"
#include "os/hvos.h"

namespace {

using Change = std::function<void(uint8_t* q, SCANPARAMETER_VER200& p)>;

// Each row starts from a device that can do everything and parameters that pass, then edits only
// what it names, so the expected message comes from that edit. The test appends the closing 0 to
// the features, so a row leaves it out.
struct Row {
    const char* name;
    std::vector<Device_Features> features;
    Change change;
    const char* message;  // null: the parameters pass
};

// A device that can do everything the check asks about.
void Capable(uint8_t* q) {
    // The resolution limits at 58 to 62 and 94 are big-endian 16-bit numbers. The single bytes set
    // here are capability bits, except 70 to 75, which are pixel boundaries.
    q[51] = 0x01;
    q[52] = 0xFF;
    q[53] = 0xFF;
    q[55] = 0xFF;
    q[56] = 0x30;
    WriteBE16(q + 58, 600);
    WriteBE16(q + 60, 600);
    WriteBE16(q + 62, 600);
    for (int i = 70; i <= 75; ++i) q[i] = 8;
    q[88] = 0x04;
    q[92] = 0x7F;
    q[93] = 0xFF;
    WriteBE16(q + 94, 50);
}

// Mode and depth are set together because a row may be judged by both. The low digits of the mode
// are the basic mode and the top byte selects a variant: 0x8000002 is gray with IR.
void Mode(SCANPARAMETER_VER200& p, uint32_t mode, uint8_t bits) {
    p.ScanMode = mode;
    p.BitsPerPixel = bits;
}

// Messages that more than one row expects. The test compares whole strings, so they must match the
// check's wording letter by letter.
const char* const kGray = "Not support Gray";
const char* const kColour = "Not support color";
const char* const kMax = "Resolution exceed device's Maxmum resolution";
const char* const kMin = "Resolution exceed device's Minimum resolution";
const char* const kMethod = "Device does not support this scan method";
const char* const kBoundary = "Pixel boundary is error";
const char* const kJpegCompression = "Not support Jpeg compression argument";

const std::vector<Row>& Rows() {
    // Built on the first call and kept, so the reference handed out stays valid for the whole run.
    static const std::vector<Row> rows = {
        {"Capable", {}, [](uint8_t*, SCANPARAMETER_VER200&) {}, nullptr},
        {"Lineart",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0, 1);
             q[53] &= ~0x01;
         },
         "Not support Lineart (threshold control)"},
        {"Halftone",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 1, 1);
             q[53] &= ~0x02;
         },
         "Not support Halftone"},
        {"Gray", {}, [](uint8_t* q, SCANPARAMETER_VER200&) { q[53] &= ~0x38; }, kGray},
        {"DynamicLineart",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 3, 1);
             q[52] &= ~0x08;
         },
         "Not support Lineart (Dynamic threshold)"},
        {"Colour",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 4, 24);
             // Colour can be granted by either byte, so both must lose their bits before it is
             // refused; the next row shows that bit 0x02 of byte 52 alone is enough.
             q[53] &= ~0x80;
             q[52] &= ~0x03;
         },
         kColour},
        {"ColourByByte52Only",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 4, 24);
             q[53] &= ~0x80;
             q[52] = 0x02;
         },
         nullptr},
        {"ErrorDiffusion",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 5, 1);
             q[53] &= ~0x04;
         },
         "Not support Error Diffusion"},
        {"IR",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 6, 8);
             q[56] &= ~0x10;
         },
         "Not support IR"},
        {"UV",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 7, 8);
             q[56] &= ~0x20;
         },
         "Not support UV"},
        {"Ycc",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x1000004, 16);
             // Bit 0x40 of byte 93 is still set, so this row meets the general YCC refusal and not
             // one for a format. The next row clears the same bits and passes through feature 7.
             q[52] &= ~0x04;
             q[93] &= ~0x80;
         },
         "Not support YCC"},
        {"YccByModelFeature",
         {7},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x1000004, 16);
             q[52] &= ~0x04;
             q[93] &= ~0x80;
         },
         nullptr},
        {"Ycc422",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x1000004, 16);
             q[93] &= ~0x40;
         },
         "Not support YCC422"},
        {"Ycc420",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // Byte 52 keeps bit 0x04, so the general YCC check passes and the missing bit 0x80 is
             // reported for this format.
             Mode(p, 0x2000004, 12);
             q[93] &= ~0x80;
         },
         "Not support YCC420"},
        {"YccCompression",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             Mode(p, 0x1000004, 16);
             p.Compression = 1;
         },
         "Not support YCC compression argument"},
        {"JpegWithDeviceJpegModel",
         {65},
         [](uint8_t*, SCANPARAMETER_VER200& p) { Mode(p, 0x4000004, 24); },
         "Not supported JPEG"},
        {"JpegSetZero",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x4000004, 24);
             q[93] &= ~0x08;
         },
         "Not support set 0 JPEG"},
        {"ColourJpegDepth",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // The same cleared bit is refused here at 8 bits but passes in the next row, which
             // has 24 bits and mode 0x3000004.
             Mode(p, 0x5000004, 8);
             q[52] &= ~0x10;
         },
         "Not supported JPEG(Color mode)"},
        {"ColourJpegAt24Bits",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x3000004, 24);
             q[52] &= ~0x10;
         },
         nullptr},
        {"GrayJpegAt4Bits",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x6000002, 4);
             q[51] = 0;
         },
         "Not supported JPEG(Gray mode)"},
        {"JpegCompression5",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             // Compression 5 and 128 are refused while the neighbours 4 and 129 pass, so the
             // accepted values lie in two ranges with a gap between them.
             Mode(p, 0x3000004, 24);
             p.Compression = 5;
         },
         kJpegCompression},
        {"JpegCompression128",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             Mode(p, 0x3000004, 24);
             p.Compression = 128;
         },
         kJpegCompression},
        {"JpegCompression4",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             Mode(p, 0x3000004, 24);
             p.Compression = 4;
         },
         nullptr},
        {"JpegCompression129",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             Mode(p, 0x6000002, 8);
             p.Compression = 129;
         },
         nullptr},
        {"JpegCompression132",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             Mode(p, 0x4000004, 24);
             p.Compression = 132;
         },
         nullptr},
        {"JbigLineart",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x7000003, 1);
             q[52] &= ~0x20;
         },
         "Not support JBIG Lineart"},
        {"JbigHalftone",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x7000001, 1);
             q[52] &= ~0x40;
         },
         "Not support JBIG Halftone"},
        {"JbigErrorDiffusion",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x7000005, 1);
             q[52] &= ~0x80;
         },
         "Not support JBIG ErrorDiffusion"},
        {"WithIR",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x8000002, 8);
             q[56] &= ~0x10;
         },
         "Not support with IR"},
        {"WithIRGray",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // The IR bit is intact, so the refusal comes from the basic mode: the variant needs
             // its own bit and also the gray bits.
             Mode(p, 0x8000002, 8);
             q[53] &= ~0x38;
         },
         kGray},
        {"WithUV",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x9000004, 24);
             q[56] &= ~0x20;
         },
         "Not support with UV"},
        {"WithUVColour",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0x9000004, 24);
             q[53] &= ~0x80;
             q[52] &= ~0x03;
         },
         kColour},
        {"WithIRAndUV",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // Only the IR bit remains. The combined mode needs both, so one of the two isn't
             // enough.
             Mode(p, 0xA000004, 24);
             q[56] = 0x10;
         },
         "Not support with IR+UV"},
        {"WithIRAndUVGray",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             Mode(p, 0xA000002, 8);
             q[53] &= ~0x38;
         },
         kGray},
        {"UnknownMode",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) { Mode(p, 0x9000007, 8); },
         "Unknown scan mode"},
        {"MethodAbove5", {}, [](uint8_t*, SCANPARAMETER_VER200& p) { p.ScanMethod = 6; }, kMethod},
        {"DuplexWithoutFeeder",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             p.ScanMethod = 4;
             q[55] = 0x70;
         },
         kMethod},
        {"FlatbedBit",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             p.ScanMethod = 0;
             q[55] = 0x20;
         },
         nullptr},
        {"MaximumX", {}, [](uint8_t*, SCANPARAMETER_VER200& p) { p.XRes = p.YRes = 1200; }, kMax},
        {"MaximumFlatbedY",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // Byte 62 limits the Y resolution only for scan method 0: 300 exceeds 200 here, but
             // the next row has the same limit with method 1 and passes.
             p.ScanMethod = 0;
             WriteBE16(q + 62, 200);
         },
         kMax},
        {"FeederYUsesFeederMaximum",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200&) { WriteBE16(q + 62, 200); },
         nullptr},
        {"MinimumByModel", {67}, [](uint8_t*, SCANPARAMETER_VER200& p) { p.XRes = p.YRes = 74; }, kMin},
        {"MinimumByDevice",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // The device's own minimum of 100 is above 75. In the row before, feature 67 refuses
             // 74 although the device reports 50.
             WriteBE16(q + 94, 100);
             p.XRes = p.YRes = 75;
         },
         kMin},
        {"XYDifferent",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             p.YRes = 200;
             q[88] = 0;
         },
         "Device does not support X/Y resolution different"},
        {"PixelBoundary", {}, [](uint8_t*, SCANPARAMETER_VER200& p) { p.PixelNum = 2550; }, kBoundary},
        {"PixelBoundaryZeroUnchecked",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // 2550 leaves 6 when divided by 8, so the row before is refused. A boundary of 0
             // switches the check off, which also avoids a division by zero.
             p.PixelNum = 2550;
             q[71] = 0;
         },
         nullptr},
        {"PixelBoundaryModel",
         {28},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             // With feature 28 one-bit data still needs a boundary, while the next row passes gray
             // 8-bit data of 2551 pixels although byte 71 says 8.
             Mode(p, 0, 1);
             p.PixelNum = 2550;
         },
         kBoundary},
        {"PixelBoundaryModelGray8",
         {28},
         [](uint8_t*, SCANPARAMETER_VER200& p) { p.PixelNum = 2551; },
         nullptr},
        {"LineCount",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             // Two sides of 0x80000000 lines make 2^32, one more than 32 bits can hold. The next
             // row's 0xFFFFFFFF is larger but passes, since it marks an unknown length and isn't a
             // count.
             p.ScanMethod = 4;
             p.LineNum = 0x80000000;
         },
         "Line count is too large"},
        {"UnknownLengthDuplex",
         {},
         [](uint8_t*, SCANPARAMETER_VER200& p) {
             p.ScanMethod = 4;
             p.LineNum = 0xFFFFFFFF;
         },
         nullptr},
        {"EjectDirection",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             // Value 3 is refused although bits 0 and 1 are set; in the next row 0x22 passes with
             // bit 1 alone.
             p.ExtParam0 = 3;
             q[92] = 0x03;
         },
         "FW not support this direction of paper eject"},
        {"EjectDirectionSupported",
         {},
         [](uint8_t* q, SCANPARAMETER_VER200& p) {
             p.ExtParam0 = 0x22;
             q[92] = 0x02;
         },
         nullptr},
    };
    return rows;
}

}  // namespace

TEST(CheckScanParameter, EachRefusalAndPass) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<Device_Features> features = row.features;
        // The list must end with 0. It is declared before the scanner, so it is destroyed after
        // it.
        features.push_back(0);
        CScanner scanner(features.data());
        Capable(scanner.byInquiry);
        SCANPARAMETER_UNION u{};
        SCANPARAMETER_VER200& p = u.Ver200;
        p.Version = 200;
        p.Size = 116;
        p.XRes = p.YRes = 300;
        // 2552 is 319 x 8, so it meets the pixel boundary that Capable sets.
        p.PixelNum = 2552;
        p.LineNum = 3300;
        p.ScanMethod = 1;
        Mode(p, 2, 8);
        row.change(scanner.byInquiry, p);
        // Must follow the row's change: CheckScanParameter gets only the item, so the scanner has
        // to hold the edited values by then.
        scanner.SetAPScanParameter(&u);

        CScannerManagerScannerItem item{};
        item.pScanner = &scanner;
        const char* found = FindScanParameterError(&item, u);
        // A null message becomes text first, as building a std::string from a null pointer is
        // undefined.
        EXPECT_EQ(std::string(found ? found : "(none)"), std::string(row.message ? row.message : "(none)"));
        EXPECT_EQ(CheckScanParameter(&item), row.message == nullptr ? 1 : 0);
    }
}
