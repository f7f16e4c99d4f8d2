// Measurement of one found document of the multi-document crop.
#pragma once

#include "multicrop/MCDBoundaryFollowingAlgorithm.h"

// Document `serial_num`, whose box holds label-image pixels, gets its box in gray-image pixels, its
// range, angle, side lines and corners. `modeValue`: 1 single-document mode, 2 the only region of the
// multi-document mode, else 0. Returns 0.
int MCDDetectEdgePartition(const MCDBoundaryInput& in, MCDDocumentLists* docs, int serial_num, int modeValue);
