/*
 * Puts a filtered copy of the shared function table under the stage engine and translates the
 * engine's errors. ClassicStageTable builds the copy once, on first use, and ChainStageTable
 * returns it unless SetChainStageTable has stored another pointer. Initialize, Process and Reset
 * forward to the engine and pass through Failed when it reports false; a success leaves both
 * status fields as they were.
 */
#include "driver-classic/pipeline/ClassicImageProcess.h"

#include <array>
#include <atomic>

#include "driver-classic/os/ClassicStatus.h"

namespace classic {

namespace {

constexpr size_t kSharedRows = 64;

std::array<CImageProcess_FunctionTable, kSharedRows> BuildTable() {
    std::array<CImageProcess_FunctionTable, kSharedRows> table{};
    size_t n = 0;
    // Stopping at n + 1 keeps the last slot free: at most 63 rows are copied, and the end row
    // written after the loop terminates even a full table.
    for (const CImageProcess_FunctionTable* row = ::CImageProcess::FunctionTable; n + 1 < kSharedRows;
         ++row) {
        if (row->dwStageId == kStageModifyWidth) continue;
        table[n++] = *row;
        if (row->dwStageId == kStageTableEnd) break;
    }
    table[kSharedRows - 1] =
        CImageProcess_FunctionTable{kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr};
    return table;
}

std::atomic<const CImageProcess_FunctionTable*> gChainTable{nullptr};

}  // namespace

const CImageProcess_FunctionTable* ClassicStageTable() {
    static const std::array<CImageProcess_FunctionTable, kSharedRows> kTable = BuildTable();
    return kTable.data();
}

const CImageProcess_FunctionTable* ChainStageTable() {
    const CImageProcess_FunctionTable* table = gChainTable.load();
    return table != nullptr ? table : ClassicStageTable();
}

void SetChainStageTable(const CImageProcess_FunctionTable* table) {
    gChainTable.store(table);
}

ImageProcess::ImageProcess(const CImageProcess_FunctionTable* table) : engine_(table) {}

bool ImageProcess::Failed() {
    // The engine's error may carry either sign; -5 and 5 both become long status 5.
    dwStatusLong = static_cast<uint32_t>(engine_.lError < 0 ? -engine_.lError : engine_.lError);
    dwStatus = HVObj::GetShortStatusFromLong(dwStatusLong);
    return false;
}

bool ImageProcess::Initialize(uint32_t count, const CImageProcess_InitializeParameter* parameters) {
    return engine_.Initialize(count, parameters) ? true : Failed();
}

bool ImageProcess::Process(uint8_t* input, uint32_t size, uint8_t** output, uint32_t* outputSize) {
    if (engine_.Process(input, size, output, outputSize)) return true;
    *output = nullptr;
    *outputSize = 0;
    return Failed();
}

bool ImageProcess::Reset() {
    return engine_.Reset() ? true : Failed();
}

}  // namespace classic
