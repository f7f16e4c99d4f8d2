// The stage engine: runs blocks of scan lines through a chain of pixel stages, each keeping its own
// state between blocks.
#pragma once

#include <cstdint>

#include "driver/stages/StageParameters.h"

struct CImageProcess_StageInformation {
    void* pParameter;   // the engine's copy of the stage's parameter block
    uint8_t* pPrivate;  // stage state (array allocation), released by the engine after Terminate
    uint32_t dwInputSize;
    uint8_t* pInput;
    uint32_t dwOutputCapacity;  // bytes usable from pOutput
    uint32_t dwOutputSize;
    uint8_t* pOutput;  // 16-byte aligned inside pOutputAlloc
    uint8_t* pOutputAlloc;
    int32_t lError;
};

typedef void (*CImageProcess_StageFunction)(CImageProcess_StageInformation*);

struct CImageProcess_FunctionTable {
    uint32_t dwStageId;
    uint32_t dwParameterSize;
    CImageProcess_StageFunction Init;
    CImageProcess_StageFunction Reset;
    CImageProcess_StageFunction Do;
    CImageProcess_StageFunction Terminate;  // may be null
};

constexpr uint32_t kStageTableEnd = 0xFFFF;
constexpr uint32_t kStageNoProcessing = 0xFFFE;

// The display name of a stage id for the chain log, or null for an id without one.
const char* CImageProcess_StageName(uint32_t stageId);

class CImageProcess {
  public:
    // Slack that a stage may write past the length it asked ResizeStageBuffer for.
    static constexpr uint32_t kOutputSlack = 32;

    static const CImageProcess_FunctionTable FunctionTable[];

    CImageProcess();
    // A chain over another stage table (ended by a kStageTableEnd row).
    explicit CImageProcess(const CImageProcess_FunctionTable* table);
    ~CImageProcess();
    CImageProcess(const CImageProcess&) = delete;
    CImageProcess& operator=(const CImageProcess&) = delete;

    bool Initialize(unsigned int count, const CImageProcess_InitializeParameter* parameters);
    bool Reset();
    // The output stays valid until the next Process, Reset or destruction.
    bool Process(unsigned char* input, unsigned int size, unsigned char** output, unsigned int* outputSize);
    bool GetStageResult(unsigned int index, unsigned int* size, unsigned char** data) const;

    // An output buffer of at least `length` bytes plus kOutputSlack, aligned to 16 bytes; the old
    // content stays when the buffer is kept. False with lError -2006 on memory exhaustion.
    static bool ResizeStageBuffer(CImageProcess_StageInformation* stage, unsigned int length);
    // Zeroed private state of `size` bytes for a stage's Init; false with lError -2006.
    static bool AllocateStagePrivate(CImageProcess_StageInformation* stage, uint64_t size);

    // Each stage's Init, Reset, Do and, where it has one, Terminate.
#define HV_STAGE(name)                                              \
    static void Init##name(CImageProcess_StageInformation* stage);  \
    static void Reset##name(CImageProcess_StageInformation* stage); \
    static void Do##name(CImageProcess_StageInformation* stage);
#define HV_STAGE_TERMINATE(name) \
    HV_STAGE(name)               \
    static void Terminate##name(CImageProcess_StageInformation* stage);
    HV_STAGE(NoProcessing)
    HV_STAGE(C24ToC48)
    HV_STAGE(C24ToG16)
    HV_STAGE(C24ToG8)
    HV_STAGE(G8ToG16)
    HV_STAGE(G8ToLineart)
    HV_STAGE(G8ToHalftone)
    HV_STAGE_TERMINATE(G8ToErrorDiffusion)
    HV_STAGE(SWGamma)
    HV_STAGE_TERMINATE(BiLinearScale)
    HV_STAGE_TERMINATE(NearestScale)
    HV_STAGE(HighQualityScaleUp)
    HV_STAGE(T5YCCToC24)
    HV_STAGE(C24ToT5YCC)
    HV_STAGE(TolvaYCC422ToC24)
    HV_STAGE(TolvaYCC422ToTrueGray)
    HV_STAGE(QX417ColorPack)
    HV_STAGE_TERMINATE(CutImage)
    HV_STAGE_TERMINATE(LineDifference)
    HV_STAGE(BackgroundColorUnpack)
    HV_STAGE(TolvaCisPack)
    HV_STAGE(ModelCIRgbCisPack)
    HV_STAGE(HorizontalMirror)
    HV_STAGE(LeftRightPadding)
    HV_STAGE(ModifyWidth)
#undef HV_STAGE_TERMINATE
#undef HV_STAGE

    uint32_t dwStageCount = 0;
    CImageProcess_StageInformation* pStageInformation = nullptr;
    uint8_t* pParameterArena = nullptr;
    uint32_t* pTableIndex = nullptr;
    int32_t lError = 0;

  private:
    const CImageProcess_FunctionTable* m_pTable;
    uint32_t m_dwSetUpCount = 0;  // stage records cleared by Initialize
};
