// Action codes of the contour tracer's table, shared by its generator and the tracer.
#pragma once

// At a pixel corner: the chain end arriving from the left goes on to the right (0), the one from above
// goes on to the right (1), down (2), the one from the left goes down (3); a new chain opens with ends to
// the right and down, around an object (4) or a hole (5); the ends from above and from the left meet (6).
enum GxContourAction {
    GX_ACT_LEFT_RIGHT = 0,
    GX_ACT_UP_RIGHT = 1,
    GX_ACT_UP_DOWN = 2,
    GX_ACT_LEFT_DOWN = 3,
    GX_ACT_OPEN_OUTER = 4,
    GX_ACT_OPEN_HOLE = 5,
    GX_ACT_JOIN = 6,
    GX_ACT_END = 7,
};
