// The YCC matrix (nine 16-bit words: bit 12 sign, bits 10-11 integer, bits 0-9 thousandths, big-endian)
// and the gamma tables (256 entries of one byte, or 512 bytes of two-byte entries by INQUIRY byte 91)
// that the reading thread sends before a job's pages.
#include <cstring>

#include "driver-classic/device/Scanner.h"
#include "driver-classic/job/JobState.h"
#include "driver-classic/job/JobSteps.h"
#include "driver-classic/transport/IoObject.h"
#include "driver/log/dbg.h"
#include "driver/os/NumericHelpers.h"

namespace classic {

extern IoObject* pIo;

namespace {

constexpr uint8_t kDataTypeGamma = 0x81;
constexpr uint8_t kDataTypeMatrix = 0x83;
constexpr uint32_t kMatrixSize = 18;
constexpr double kKr = 0.299, kKg = 0.587, kKb = 0.114;
// Selects a computed table with entry i equal to i; it is not an index into bGammaTable, though
// AdjustSendingGammaTable still receives it.
constexpr int kIdentityTable = 4;

struct GammaSend {
    int table;
    uint16_t qualifier;
};

// The (table, qualifier) pairs of a job (step 1).
std::vector<GammaSend> GammaPairs(const SCANPARAMETER& n) {
    const uint8_t mode = n.ScanMode, c = n.ColorFilter;
    const std::vector<GammaSend> identity = {{kIdentityTable, 0}, {kIdentityTable, 1}, {kIdentityTable, 2}};
    // The identity cases must stay ahead of the test for modes 3, 4 and 6 upward, which would
    // otherwise claim modes 4 and 6.
    if (mode == 6 && ModelHas(6)) return identity;
    if (ModelHas(44) && mode == 4) return identity;
    if (ModelHas(44) && mode == 2)
        return c != 0 ? std::vector<GammaSend>{{kIdentityTable, uint16_t(c - 1)}} : identity;
    if (mode == 3 || mode == 4 || mode >= 6 || c == 0) return {{1, 0}, {2, 1}, {3, 2}};
    if (c > 3) return {{1, 0}, {2, 1}, {3, 2}};
    // On these models the filter's table goes to three qualifiers; on others just to its own, so
    // filter 2 gives {2, 1}.
    if (ModelHas(28)) return {{c, 0}, {c, 1}, {c, 2}};
    return {{c, uint16_t(c - 1)}};
}

}  // namespace

// Needs 18 bytes at out. Modes that match neither case below keep the identity matrix, as do modes
// 0 to 2 with a filter.
void YccMatrixBlock(const SCANPARAMETER& n, uint8_t* out) {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (n.ScanMode == 6) {
        // The rows are Y, Cr and Cb. 1.402 is 2 * (1 - 0.299) and 1.772 is 2 * (1 - 0.114), so the
        // Cr and Cb rows have one term of 0.5 and sum to zero, which gives neutral input no
        // colour.
        const double ycc[9] = {kKr,          kKg,          kKb,          (1 - kKr) / 1.402, -kKg / 1.402,
                               -kKb / 1.402, -kKr / 1.772, -kKg / 1.772, (1 - kKb) / 1.772};
        memcpy(m, ycc, sizeof m);
    } else if (n.ScanMode <= 2 && n.ColorFilter == 0) {
        // Repeating the luma weights makes the three outputs equal, and as the weights add up to
        // 1, white keeps its level.
        for (int row = 0; row < 3; ++row) {
            m[3 * row] = kKr;
            m[3 * row + 1] = kKg;
            m[3 * row + 2] = kKb;
        }
    }
    for (int i = 0; i < 9; ++i) WriteBE16(out + 2 * i, ConvertDoubleToColorMatrixWord(m[i]));
}

bool DoSendYCCMatrix() {
    uint8_t block[kMatrixSize];
    YccMatrixBlock(gNewScanParameter, block);
    return pIo->Send(block, kMatrixSize, kDataTypeMatrix, 0);
}

bool DoSendGammaTable() {
    const SCANPARAMETER& n = gNewScanParameter;
    const bool invert = n.ScanMode <= 1 && !ModelHas(34);
    const uint8_t format = InquiryData[91];
    const bool oneByte = format == 0x80 || format == 0x81;
    bool result = true;
    for (const GammaSend& pair : GammaPairs(n)) {
        uint8_t table[kGammaTableSize];
        for (int i = 0; i < kGammaTableSize; ++i)
            table[i] = pair.table == kIdentityTable ? static_cast<uint8_t>(i) : bGammaTable[pair.table][i];
        // The adjustment is handed the local copy, not bGammaTable, and must run before the
        // inversion below so that it sees the uninverted curve.
        if (pScanner != nullptr)
            pScanner->AdjustSendingGammaTable(table, static_cast<uint8_t>(pair.table), &gSaveScanParameter);
        uint8_t wire[2 * kGammaTableSize];
        uint32_t size = 0;
        for (int i = 0; i < kGammaTableSize; ++i) {
            // Inversion complements the output value: 0x10 goes out as 0xEF.
            const uint8_t v = invert ? static_cast<uint8_t>(~table[i]) : table[i];
            if (oneByte) {
                wire[size++] = v;
            } else {
                // Format 0x08 sends v as a plain big-endian word, 0x80 as 00 80. Other two-byte
                // formats repeat v, 0x80 as 80 80, which spreads 0..255 over the full range
                // 0..65535.
                wire[size++] = format == 0x08 ? 0 : v;
                wire[size++] = v;
            }
        }
        result = pIo->Send(wire, size, kDataTypeGamma, pair.qualifier);
        if (!result) break;
    }
    return result;
}

}  // namespace classic
