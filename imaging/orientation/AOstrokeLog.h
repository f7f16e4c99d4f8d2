// Shared helpers of the stroke tools: trace lines "[AOstroke:line] name in/out" through MDBG with an empty
// log name.
#pragma once

#include "core/debug.h"
#include "orientation/AOstroke.h"

namespace aostroke {

constexpr const char* kFile = "AOstroke";

inline void LogIn(int level, int line, const char* name) {
    MDBG(static_cast<uint32_t>(level), "", "", "[%s:%d] %s in \n", kFile, line, name);
}
inline void LogOut(int level, int line, const char* name) {
    MDBG(static_cast<uint32_t>(level), "", "", "[%s:%d] %s out\n", kFile, line, name);
}

// A stroke's point count within its record.
inline int Points(const AOStroke& s) {
    return s.count < 0 ? 0 : s.count > kAOStrokePoints ? kAOStrokePoints : s.count;
}

// A running box of points; the least row and column start at 200.
struct Box {
    int maxX = 0, maxY = 0, minX = 200, minY = 200;
    void Cover(int x, int y) {
        maxX = x > maxX ? x : maxX;
        maxY = y > maxY ? y : maxY;
        minX = x < minX ? x : minX;
        minY = y < minY ? y : minY;
    }
};

}  // namespace aostroke
