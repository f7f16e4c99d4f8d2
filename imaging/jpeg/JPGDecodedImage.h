// The image a decode or header read found, written into the caller's block.
#pragma once

#include "include/Lumetra.h"

void jpgDescribeDecoded(NIDATA& ni, long bits, long width, long height, long bytesPerLine, long xRes,
                        long yRes);
