/*
 * Holds the two detector hooks, initially null, and a file-local template pointer that one
 * accessor returns or frees.
 */
#include "orientation/aoHooks.h"

#include "core/Memory.h"

DetectAngleFunc pDetectAngleFunc = nullptr;
DetectAngleStubFunc pDetectAngleStubFunc = nullptr;

namespace {
AoTemplateTable* gTemplates = nullptr;
}

AoTemplateTable* aoTemplateTable(int release) {
    if (release != 0) {
        FreeMemoryInternal(gTemplates);
        gTemplates = nullptr;
    }
    return gTemplates;
}
