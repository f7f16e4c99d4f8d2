// Moore-neighbour following with Jacob's stopping rule, shared by the contour tracers. Directions 0 up-left,
// 1 up, 2 up-right, 3 right, 4 down-right, 5 down, 6 down-left, 7 left. The first move is searched from the
// start direction through all eight; after a move in direction d the next search starts at
// {6, 0, 0, 2, 2, 4, 4, 6}[d]; the walk stops on the start pixel when the next move equals the first move.
#pragma once

#include <cstdint>

// The walker gives Position Start(), bool Object(Position, direction, onStart) (the neighbour in that
// direction is an object pixel; onStart: the search is the stop test on the start pixel), Position
// Step(Position, direction) and int64_t Write(Position) (0, or a negative result that ends the walk).
// The search made on the start pixel for the stop test passes onStart; when the walk goes on, the search is
// made again without it. Returns 0 for an isolated start pixel (only it written), 1 when the walk closed (the
// closing return to the start pixel written last), or the negative result of Write. The first object
// neighbour from direction `from` on, clockwise (`from` itself when there is none).
template <typename Walker, typename Position>
int32_t MooreSearch(Walker& walker, const Position& at, int32_t from, bool onStart) {
    int32_t next = from;
    for (int32_t k = 0; k < 8 && !walker.Object(at, next, onStart); ++k) next = (next + 1) & 7;
    return next;
}

template <typename Walker>
int64_t MooreFollow(Walker& walker, int32_t startDirection) {
    static const int32_t kNextSearch[8] = {6, 0, 0, 2, 2, 4, 4, 6};
    const auto start = walker.Start();
    int64_t r = walker.Write(start);
    if (r < 0) return r;
    int32_t first = -1;
    for (int32_t k = 0; k < 8 && first < 0; ++k) {
        const int32_t d = (startDirection + k) & 7;
        if (walker.Object(start, d, false)) first = d;
    }
    if (first < 0) return 0;
    auto at = start;
    int32_t d = first;
    for (;;) {
        at = walker.Step(at, d);
        r = walker.Write(at);
        if (r < 0) return r;
        const bool onStart = at == start;
        const int32_t next = MooreSearch(walker, at, kNextSearch[d], onStart);
        if (onStart && next == first) return 1;
        // A walk that goes on through the start pixel searches there again as anywhere else.
        d = onStart ? MooreSearch(walker, at, kNextSearch[d], false) : next;
    }
}
