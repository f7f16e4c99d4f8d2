// Geometry of a selection rectangle in image pixels: the rectangle two corner points span, its eight
// stretch handles and their hit test, and moves and stretches held inside the image. Shared by the
// page view and the settings preview.
#pragma once

#include <QPoint>
#include <QRect>
#include <array>

class SelectionGeometry {
  public:
    // The handles, in the order of handleRects().
    enum Handle { None = 0, TopLeft, TopRight, BottomLeft, BottomRight, Left, Top, Right, Bottom };
    // A stretched rectangle keeps at least this width and height.
    static constexpr int kMinSide = 18;
    using Handles = std::array<QRect, 8>;

    // The rectangle from corner a to corner b; the larger coordinate lies just outside it, and each
    // side is at least one pixel. b is held at 0 from below.
    static QRect rectOf(QPoint a, QPoint b);
    // Handles of about 6 screen pixels around `sel` at display scale `scale`; none has any size above
    // scale 6. Element k is handle k + 1.
    static Handles handleRects(const QRect& sel, double scale);
    // The handle containing p, tried in the order 1, 6, 2, 7, 4, 8, 3, 5; None when there is none.
    static Handle handleAt(const Handles& handles, QPoint p);
    // `delta` cut so that `sel` moved by it stays inside `image`.
    static QPoint moveOffset(const QRect& sel, QPoint delta, const QRect& image);
    // `sel` with the edges of `handle` dragged to `cur`, kept inside `image` and kMinSide wide and high.
    static QRect stretched(const QRect& sel, Handle handle, QPoint cur, const QRect& image);

    // A selection with its drag: corners, state (3 moving, 4 move done, 5 stretching, 6 stretch done),
    // the press and current points and the stretched handle.
    struct Drag {
        QPoint& start;
        QPoint& end;
        int& state;
        QPoint& press;
        QPoint& cur;
        Handle handle;
    };
    // The rectangle the drag shows now; a finished move or stretch (4, 6) is committed into the corners
    // and the state becomes 2.
    static QRect shown(const Drag& d, const QRect& image);
};
