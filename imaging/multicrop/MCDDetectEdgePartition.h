// Measurement of one found document of the multi-document crop.
#pragma once

#include "multicrop/MCDBoundaryFollowingAlgorithm.h"

// Document `serial_num`, whose box holds label-image pixels, is measured on its own edges: it gets its
// box in gray-image pixels, its range in the frame turned by its angle, the angle (radians, see
// MCDEdgeMeasure.h for the sign), side lines and corners. `modeValue`: 1 single-document mode, 2 the only
// region of the multi-document mode, else 0. Returns 0, or -1 when an edge point is missing (the range is
// then -1000 to -10000, which boundary following drops). `axisBox`: documents at disagreeing angles united
// into one, measured as their axis-parallel box, unturned.
int MCDDetectEdgePartition(const MCDBoundaryInput& in, MCDDocumentLists* docs, int serial_num, int modeValue,
                           bool axisBox = false);
