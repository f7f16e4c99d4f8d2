// The classic build of the stage chain: the shared stage engine over the classic stage table (every
// shared stage but the width-modifying one), its failures as the classic short and long status.
#pragma once

#include <cstdint>

#include "driver/stages/CImageProcess.h"

namespace classic {

// The classic stage table, ended by a kStageTableEnd row.
const CImageProcess_FunctionTable* ClassicStageTable();

// The table the job's chains are built on: the classic table, or one a test puts in its place (nullptr
// puts the classic table back). Set it only while no job runs.
const CImageProcess_FunctionTable* ChainStageTable();
void SetChainStageTable(const CImageProcess_FunctionTable* table);

class ImageProcess {
  public:
    explicit ImageProcess(const CImageProcess_FunctionTable* table = ClassicStageTable());
    bool Initialize(uint32_t count, const CImageProcess_InitializeParameter* parameters);
    // Count 0 passes the block unchanged. On failure the output is null and 0 bytes.
    bool Process(uint8_t* input, uint32_t size, uint8_t** output, uint32_t* outputSize);
    bool Reset();
    uint32_t Count() const { return engine_.dwStageCount; }

    uint32_t dwStatus = 0;
    uint32_t dwStatusLong = 0;

  private:
    bool Failed();
    ::CImageProcess engine_;
};

}  // namespace classic
