// The log lines of an image-processing chain: each stage's name and its parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/stages/StageParameters.h"

namespace classic {

// "ImageProcess Stage <i> : <name>" for each stage ("?" for an unknown one), then " -> <field> : <value>"
// for the fields its record carries.
std::vector<std::string> ImageProcessDumpLines(uint32_t count,
                                               const CImageProcess_InitializeParameter* stages);

// Writes those lines to the driver log at `level`.
void DumpImageProcessVariables(uint32_t level, uint32_t count,
                               const CImageProcess_InitializeParameter* stages);

}  // namespace classic
