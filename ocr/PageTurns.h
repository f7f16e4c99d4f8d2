// The turns the engine gave the caller's page (the straightening at intake, then a quarter turn found by
// orientation detection), and rectangles of the engine's page taken back to the caller's page: the
// smallest rectangle of caller pixels holding the turned one. Pixels, right and bottom one past the last.
#pragma once

#include "DSEngine.h"

class PageTurns {
  public:
    // A new page of width × height pixels as the caller handed it in; nothing turned yet.
    void Reset(long width, long height);
    // The page was straightened by angle radians (positive when its lines rose to the right).
    void Straightened(double angle) { angle_ = angle; }
    // The page was turned further by the quarter-turn option (1 clockwise, 2 half, 3 anticlockwise).
    void Quartered(int option) { quarter_ = (quarter_ + option) % 4; }
    RECT ToCaller(const RECT& r) const;

  private:
    RECT Unquarter(const RECT& r) const;
    RECT Unstraighten(const RECT& r) const;
    long width_ = 0, height_ = 0;
    double angle_ = 0.0;
    int quarter_ = 0;
};
