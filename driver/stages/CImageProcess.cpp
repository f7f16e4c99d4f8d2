/*
 * Carries a block of scan data through a configurable chain of stages, where a stage is a row of
 * function pointers and a record of its own state. Initialize looks up the rows, copies the
 * parameter blocks into one arena and runs the Init functions; Process then calls Do down the
 * chain, giving a stage the previous stage's output as its input. Stages report failure through
 * lError in their record, which the chain copies to its own lError before it stops. m_dwSetUpCount
 * holds how many records have been cleared, and Reset, GetStageResult and the destructor touch no
 * record beyond it.
 */
#include "driver/stages/CImageProcess.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "driver/os/hvobj.h"

namespace {

// Errors are negated status codes, so zero is left to mean success in the lError tests.
constexpr int32_t kNoMemory = -ZEPH_ALLOCATE_MEMORY_FAILED;
constexpr uint64_t kAlignment = 16;

struct StageName {
    uint32_t id;
    const char* name;
};

// This list is longer than FunctionTable: a name here does not make a stage runnable, for
// Initialize accepts an id by its table row alone.
const StageName kStageNames[] = {
    {1, "Color 48 to Color 24"},
    {2, "Color 48 to Gray 16"},
    {3, "Color 48 to Gray 8"},
    {4, "Color 24 to Color 48"},
    {5, "Color 24 to Gray 16"},
    {6, "Color 24 to Gray 8"},
    {7, "Gray 16 to Color 48"},
    {8, "Gray 16 to Color 24"},
    {9, "Gray 16 to Gray 8"},
    {10, "Gray 8 to Color 48"},
    {11, "Gray 8 to Color 24"},
    {12, "Gray 8 to Gray 16"},
    {13, "Gray 8 to Lineart"},
    {14, "Gray 8 to Halftone"},
    {15, "Gray 8 to Error Diffusion"},
    {16, "T5 YCC to Color 24"},
    {17, "Color 24 to T5 YCC"},
    {18, "QX417 Color Pack"},
    {19, "Bilinear Scale"},
    {20, "Nearest Scale"},
    {21, "High Quality Scale up"},
    {22, "Cut Image"},
    {23, "Line Difference"},
    {24, "ModelAI Duplex to Face Down"},
    {25, "ModelAI Duplex to Face Up"},
    {26, "Background Color Unpack"},
    {27, "T5 Shift bug"},
    {28, "Software gamma"},
    {29, "Tolva YCC422 to C24"},
    {30, "Tolva YCC422 to TrueGray"},
    {31, "Tolva Cis Pack"},
    {32, "ModelCI RGB Cis Pack"},
    {33, "Horizontal Mirror"},
    {34, "Left Right Padding"},
    {35, "Modify Width"},
    {kStageNoProcessing, "No Processing"},
};

}  // namespace

const char* CImageProcess_StageName(uint32_t stageId) {
    for (const StageName& row : kStageNames)
        if (row.id == stageId) return row.name;
    return nullptr;
}

// `parameter` picks the struct whose size Initialize copies, `name` the Init, Reset and Do
// functions. The struct has to be the one those functions read: the C24ToG8 row copies
// sizeof(CImageProcess_Parameter_ColorToGray) bytes.
#define HV_ROW(id, parameter, name, terminate)                                      \
    {                                                                               \
        id, sizeof(CImageProcess_Parameter_##parameter), CImageProcess::Init##name, \
            CImageProcess::Reset##name, CImageProcess::Do##name, terminate          \
    }

// Initialize searches from the top until the kStageTableEnd row, so a new row must stand before
// it. Init, Reset and Do are called without a null check.
const CImageProcess_FunctionTable CImageProcess::FunctionTable[] = {
    HV_ROW(kStageC24ToC48, Pixel, C24ToC48, nullptr),
    HV_ROW(kStageC24ToG16, ColorToGray, C24ToG16, nullptr),
    HV_ROW(kStageC24ToG8, ColorToGray, C24ToG8, nullptr),
    HV_ROW(kStageG8ToG16, Pixel, G8ToG16, nullptr),
    HV_ROW(kStageG8ToLineart, G8ToLineart, G8ToLineart, nullptr),
    HV_ROW(kStageG8ToHalftone, G8ToHalftone, G8ToHalftone, nullptr),
    HV_ROW(kStageG8ToErrorDiffusion, Pixel, G8ToErrorDiffusion, CImageProcess::TerminateG8ToErrorDiffusion),
    HV_ROW(kStageT5YCCToC24, T5YCCToC24, T5YCCToC24, nullptr),
    HV_ROW(kStageC24ToT5YCC, C24ToT5YCC, C24ToT5YCC, nullptr),
    HV_ROW(kStageQX417ColorPack, Pixel, QX417ColorPack, nullptr),
    HV_ROW(kStageBiLinearScale, Scale, BiLinearScale, CImageProcess::TerminateBiLinearScale),
    HV_ROW(kStageNearestScale, Scale, NearestScale, CImageProcess::TerminateNearestScale),
    HV_ROW(kStageHighQualityScaleUp, Scale, HighQualityScaleUp, nullptr),
    HV_ROW(kStageCutImage, CutImage, CutImage, CImageProcess::TerminateCutImage),
    HV_ROW(kStageLineDifference, LineDifference, LineDifference, CImageProcess::TerminateLineDifference),
    HV_ROW(kStageBackgroundColorUnpack, Pixel, BackgroundColorUnpack, nullptr),
    HV_ROW(kStageSWGamma, SWGamma, SWGamma, nullptr),
    HV_ROW(kStageTolvaYCC422ToC24, T5YCCToC24, TolvaYCC422ToC24, nullptr),
    HV_ROW(kStageTolvaYCC422ToTrueGray, TolvaYCC422ToTrueGray, TolvaYCC422ToTrueGray, nullptr),
    HV_ROW(kStageTolvaCisPack, TolvaCisPack, TolvaCisPack, nullptr),
    HV_ROW(kStageModelCIRgbCisPack, ModelCIRgbCisPack, ModelCIRgbCisPack, nullptr),
    HV_ROW(kStageHorizontalMirror, HorizontalMirror, HorizontalMirror, nullptr),
    HV_ROW(kStageLeftRightPadding, LeftRightPadding, LeftRightPadding, nullptr),
    HV_ROW(kStageModifyWidth, ModifyWidth, ModifyWidth, nullptr),
    HV_ROW(kStageNoProcessing, Pixel, NoProcessing, nullptr),
    {kStageTableEnd, 0, nullptr, nullptr, nullptr, nullptr},
};
#undef HV_ROW

CImageProcess::CImageProcess() : m_pTable(FunctionTable) {}

// The table is kept by pointer and read again in the destructor, so it must outlive the chain.
CImageProcess::CImageProcess(const CImageProcess_FunctionTable* table) : m_pTable(table) {}

// Also cleans up after a failed Initialize: records from m_dwSetUpCount on hold indeterminate
// values and must not be read.
CImageProcess::~CImageProcess() {
    for (uint32_t i = 0; i < m_dwSetUpCount; ++i) {
        CImageProcess_StageInformation& stage = pStageInformation[i];
        const CImageProcess_FunctionTable& row = m_pTable[pTableIndex[i]];
        // Terminate comes before pPrivate is freed, because the private state holds the pointers
        // to the stage's further allocations. It also runs for a stage whose Init failed, so it
        // has to cope with missing state.
        if (row.Terminate != nullptr) row.Terminate(&stage);
        delete[] stage.pPrivate;
        delete[] stage.pOutputAlloc;
    }
    delete[] pStageInformation;
    delete[] pParameterArena;
    delete[] pTableIndex;
}

namespace {

// Each record's copy starts at the arena's (new[]) alignment, whatever the size of the one before.
uint64_t AlignedRecordSize(uint64_t size) {
    constexpr uint64_t kAlign = alignof(std::max_align_t);
    // Rounds up to the next multiple: with an alignment of 16, a size of 20 takes 32 bytes, 16
    // stays 16 and 0 stays 0.
    return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

// Works in two passes. The first resolves the ids and adds up the arena size, so an unknown id is
// refused before any Init has run; the second copies the parameters and runs Init in chain order.
// After a failure, what was built stays in place for the destructor.
bool CImageProcess::Initialize(unsigned int count, const CImageProcess_InitializeParameter* parameters) {
    dwStageCount = count;
    if (count == 0) return true;
    pStageInformation = new (std::nothrow) CImageProcess_StageInformation[count];
    pTableIndex = new (std::nothrow) uint32_t[count];
    if (pStageInformation == nullptr || pTableIndex == nullptr) {
        lError = kNoMemory;
        return false;
    }
    uint64_t arenaSize = 0;
    for (unsigned int i = 0; i < count; ++i) {
        uint32_t row = 0;
        // The end test comes first, so a request for the id kStageTableEnd itself is refused as
        // unknown.
        while (m_pTable[row].dwStageId != kStageTableEnd &&
               m_pTable[row].dwStageId != parameters[i].dwStageId)
            ++row;
        if (m_pTable[row].dwStageId == kStageTableEnd) {
            lError = -ZEPH_PARAMETER_CHECK_ERROR;
            return false;
        }
        pTableIndex[i] = row;
        arenaSize += AlignedRecordSize(m_pTable[row].dwParameterSize);
    }
    pParameterArena = new (std::nothrow) uint8_t[arenaSize == 0 ? 1 : arenaSize];
    if (pParameterArena == nullptr) {
        lError = kNoMemory;
        return false;
    }
    uint64_t offset = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const CImageProcess_FunctionTable& row = m_pTable[pTableIndex[i]];
        CImageProcess_StageInformation& stage = pStageInformation[i];
        // The array came from new without initialization; clearing gives Terminate and delete[]
        // null pointers to work with.
        stage = CImageProcess_StageInformation{};
        // Counted before Init runs, so that the destructor also releases what a failing Init had
        // already allocated.
        m_dwSetUpCount = i + 1;
        stage.pParameter = pParameterArena + offset;
        if (row.dwParameterSize != 0) {
            if (parameters[i].pParameter != nullptr) {
                memcpy(stage.pParameter, parameters[i].pParameter, row.dwParameterSize);
            } else {
                // A missing parameter block reads as all zeros, and it is up to the stage's Init
                // to refuse that.
                memset(stage.pParameter, 0, row.dwParameterSize);
            }
        }
        offset += AlignedRecordSize(row.dwParameterSize);
        row.Init(&stage);
        if (stage.lError != 0) {
            lError = stage.lError;
            return false;
        }
    }
    return true;
}

// Stops at the first stage with an error, leaving those after it as they were. The engine does not
// clear a stage's lError first, so an error from an earlier block that the stage's Reset leaves in
// place fails here again.
bool CImageProcess::Reset() {
    for (uint32_t i = 0; i < m_dwSetUpCount; ++i) {
        CImageProcess_StageInformation& stage = pStageInformation[i];
        m_pTable[pTableIndex[i]].Reset(&stage);
        if (stage.lError != 0) {
            lError = stage.lError;
            return false;
        }
    }
    return true;
}

bool CImageProcess::Process(unsigned char* input, unsigned int size, unsigned char** output,
                            unsigned int* outputSize) {
    // An empty chain returns the caller's own pointer, so here the result lives as long as the
    // input buffer.
    if (dwStageCount == 0) {
        *output = input;
        *outputSize = size;
        return true;
    }
    if (m_dwSetUpCount != dwStageCount) {
        lError = -ZEPH_PARAMETER_CHECK_ERROR;  // a chain whose Initialize failed
        *output = nullptr;
        *outputSize = 0;
        return false;
    }
    uint8_t* block = input;
    uint32_t blockSize = size;
    // A stage that yields nothing for a block does not end the loop: the next Do is still called,
    // with an input size of 0.
    for (uint32_t i = 0; i < dwStageCount; ++i) {
        CImageProcess_StageInformation& stage = pStageInformation[i];
        stage.pInput = block;
        stage.dwInputSize = blockSize;
        m_pTable[pTableIndex[i]].Do(&stage);
        if (stage.lError != 0) {
            lError = stage.lError;
            *output = nullptr;
            *outputSize = 0;
            return false;
        }
        // Read after Do, because ResizeStageBuffer may have replaced the buffer during the call.
        block = stage.pOutput;
        blockSize = stage.dwOutputSize;
    }
    *output = block;
    *outputSize = blockSize;
    return true;
}

// Gives the stage's output for the latest block; the memory still belongs to the stage. True does
// not promise data, since a record may still hold its cleared size and pointer.
bool CImageProcess::GetStageResult(unsigned int index, unsigned int* size, unsigned char** data) const {
    if (index < m_dwSetUpCount && pStageInformation[index].lError == 0) {
        *size = pStageInformation[index].dwOutputSize;
        *data = pStageInformation[index].pOutput;
        return true;
    }
    *size = 0;
    *data = nullptr;
    return false;
}

bool CImageProcess::ResizeStageBuffer(CImageProcess_StageInformation* stage, unsigned int length) {
    // Added in 64 bits: a length of 4294967290 plus 32 would wrap to 26 in 32 bits, but here
    // exceeds UINT32_MAX and is refused below.
    const uint64_t needed = static_cast<uint64_t>(length) + kOutputSlack;
    if (stage->pOutputAlloc != nullptr && stage->dwOutputCapacity >= needed) return true;
    // The old buffer goes before the new one is requested, so its content is lost when it grows.
    // Pointers and capacity are cleared at once, which keeps the record consistent if the
    // allocation fails.
    delete[] stage->pOutputAlloc;
    stage->pOutputAlloc = nullptr;
    stage->pOutput = nullptr;
    stage->dwOutputCapacity = 0;
    if (needed > UINT32_MAX) {
        stage->lError = kNoMemory;
        return false;
    }
    // The alignment comes on top, so that the slack is there after rounding pOutput up.
    uint8_t* allocation = new (std::nothrow) uint8_t[needed + kAlignment - 1];
    if (allocation == nullptr) {
        stage->lError = kNoMemory;
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(allocation);
    stage->pOutputAlloc = allocation;
    // Skips 0 to 15 bytes: an address with remainder 8 moves up by 8, and the outer modulo turns
    // the 16 of an aligned address into 0.
    stage->pOutput = allocation + ((kAlignment - address % kAlignment) % kAlignment);
    stage->dwOutputCapacity = static_cast<uint32_t>(needed);
    return true;
}

// Replaces any earlier block, but frees just that block and nothing its content points to. The
// zero fill lets a stage rely on null pointers and zero counters from the start.
bool CImageProcess::AllocateStagePrivate(CImageProcess_StageInformation* stage, uint64_t size) {
    delete[] stage->pPrivate;
    stage->pPrivate = size > SIZE_MAX ? nullptr : new (std::nothrow) uint8_t[size]();
    if (stage->pPrivate == nullptr) {
        stage->lError = kNoMemory;
        return false;
    }
    return true;
}

void CImageProcess::InitNoProcessing(CImageProcess_StageInformation*) {}

void CImageProcess::ResetNoProcessing(CImageProcess_StageInformation*) {}

// Copies rather than passing the input pointer on, so the result lies in the stage's own buffer.
void CImageProcess::DoNoProcessing(CImageProcess_StageInformation* stage) {
    if (!ResizeStageBuffer(stage, stage->dwInputSize)) return;
    // The input pointer may be null for an empty block, and memcpy must not be given one.
    if (stage->dwInputSize != 0) memcpy(stage->pOutput, stage->pInput, stage->dwInputSize);
    stage->dwOutputSize = stage->dwInputSize;
}
