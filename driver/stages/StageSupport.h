// Helpers the stage sources share.
#pragma once

#include <cstdint>

#include "driver/os/hvobj.h"
#include "driver/stages/CImageProcess.h"

namespace stages {

constexpr int32_t kBadParameter = -ZEPH_PARAMETER_CHECK_ERROR;
constexpr int32_t kNoMemory = -ZEPH_ALLOCATE_MEMORY_FAILED;

template <class T>
const T& Parameter(const CImageProcess_StageInformation* stage) {
    return *static_cast<const T*>(stage->pParameter);
}

template <class T>
T* Private(CImageProcess_StageInformation* stage) {
    return reinterpret_cast<T*>(stage->pPrivate);
}

// Zeroed private state of type T (trivial), or false with -2006.
template <class T>
T* AllocatePrivate(CImageProcess_StageInformation* stage) {
    if (!CImageProcess::AllocateStagePrivate(stage, sizeof(T))) return nullptr;
    return Private<T>(stage);
}

inline void Refuse(CImageProcess_StageInformation* stage) {
    stage->lError = kBadParameter;
}

// An output buffer for `bytes` (64-bit, so that an oversized block fails instead of wrapping).
inline uint8_t* Output(CImageProcess_StageInformation* stage, uint64_t bytes) {
    if (bytes > UINT32_MAX - CImageProcess::kOutputSlack) {
        stage->lError = kNoMemory;
        return nullptr;
    }
    if (!CImageProcess::ResizeStageBuffer(stage, static_cast<uint32_t>(bytes))) return nullptr;
    stage->dwOutputSize = static_cast<uint32_t>(bytes);
    return stage->pOutput;
}

// Whole lines of `bytesPerLine` in the block; a partial last line stays unprocessed.
inline uint64_t Lines(const CImageProcess_StageInformation* stage, uint64_t bytesPerLine) {
    return stage->dwInputSize / bytesPerLine;
}

inline void Nothing(CImageProcess_StageInformation*) {}

inline uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace stages
