// The stage engine: runs blocks of scan lines through a chain of pixel stages, each keeping its own
// state between blocks.
#pragma once

#include <cstdint>

#include "device/StageParameters.h"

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

struct CImageProcess_Parameter_Pixel {
    uint32_t Pixel;
};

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

    static void InitNoProcessing(CImageProcess_StageInformation* stage);
    static void ResetNoProcessing(CImageProcess_StageInformation* stage);
    static void DoNoProcessing(CImageProcess_StageInformation* stage);

    uint32_t dwStageCount = 0;
    CImageProcess_StageInformation* pStageInformation = nullptr;
    uint8_t* pParameterArena = nullptr;
    uint32_t* pTableIndex = nullptr;
    int32_t lError = 0;

  private:
    const CImageProcess_FunctionTable* m_pTable;
    uint32_t m_dwSetUpCount = 0;  // stage records cleared by Initialize
};
