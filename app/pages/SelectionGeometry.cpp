/*
 * Turns the two corner points of a selection into a rectangle and applies a running move or
 * stretch to it. For a drag, shown() builds the base rectangle with rectOf(), then shifts it by
 * moveOffset() or replaces it with the result of stretched(). No state is kept here: a finished
 * drag is written back through the references in Drag. The larger corner is exclusive, whereas
 * QRect::right() and bottom() name the last pixel inside, hence the additions of 1.
 */
#include "SelectionGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One axis of rectOf: start and length.
std::pair<int, int> span(int a, int b) {
    // Corners 10 and 4 give start 4, length 6; 10 and -5 give start 0, length 10; equal corners
    // give length 1.
    const int bb = std::max(b, 0);
    const int start = a < b ? a : bb;
    return {start, std::max(std::abs(a - bb), 1)};
}

// v held to 0 ... m.
int limited(int v, int m) {
    return std::max(0, std::min(v, m));
}

}  // namespace

QRect SelectionGeometry::rectOf(QPoint a, QPoint b) {
    const auto [x, w] = span(a.x(), b.x());
    const auto [y, h] = span(a.y(), b.y());
    return QRect(x, y, w, h);
}

SelectionGeometry::Handles SelectionGeometry::handleRects(const QRect& sel, double scale) {
    Handles out;
    // Written as a negation so that NaN is turned away too; the empty handles returned then
    // contain no point.
    if (!(scale > 0)) return out;
    const double side = 6.0 / scale;
    const int s = static_cast<int>(side);
    const double half = side / 2;
    const int l = sel.left(), t = sel.top(), r = sel.right(), b = sel.bottom();
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    const QPoint centres[8] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, cy}, {cx, t}, {r, cy}, {cx, b}};
    for (int k = 0; k < 8; ++k)
        out[k] =
            QRect(static_cast<int>(centres[k].x() - half), static_cast<int>(centres[k].y() - half), s, s);
    return out;
}

SelectionGeometry::Handle SelectionGeometry::handleAt(const Handles& handles, QPoint p) {
    // Handles of a small selection overlap, and the first match wins.
    for (Handle h : {TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left})
        if (handles[h - 1].contains(p)) return h;
    return None;
}

QPoint SelectionGeometry::moveOffset(const QRect& sel, QPoint delta, const QRect& image) {
    int dx = delta.x(), dy = delta.y();
    if (sel.left() + dx < 0) dx = -sel.left();
    // Comes after the left edge, so the right edge decides when `sel` is wider than the image.
    // With image.right() 99 and sel.right() 94, a dx of 10 becomes 5.
    if (sel.right() + dx > image.right()) dx = image.right() - sel.right();
    if (sel.top() + dy < 0) dy = -sel.top();
    if (sel.bottom() + dy > image.bottom()) dy = image.bottom() - sel.bottom();
    return {dx, dy};
}

QRect SelectionGeometry::stretched(const QRect& sel, Handle handle, QPoint cur, const QRect& image) {
    const int x1 = sel.left(), y1 = sel.top();
    const int x2 = sel.left() + sel.width(), y2 = sel.top() + sel.height();  // exclusive corner
    // The far edges reach one past the image's last column and row, as a drawn selection does.
    const int ri = image.right() + 1, bi = image.bottom() + 1;
    // With x2 at 100, dragging the left edge to 95 stops it at 82, which leaves a width of 18.
    const int newLeft = limited(cur.x(), x2 - kMinSide), newTop = limited(cur.y(), y2 - kMinSide);
    const int newRight = std::min(std::max(cur.x(), x1 + kMinSide), ri);
    const int newBottom = std::min(std::max(cur.y(), y1 + kMinSide), bi);
    const bool left = handle == TopLeft || handle == BottomLeft || handle == Left;
    const bool top = handle == TopLeft || handle == TopRight || handle == Top;
    const bool right = handle == TopRight || handle == BottomRight || handle == Right;
    const bool bottom = handle == BottomLeft || handle == BottomRight || handle == Bottom;
    return rectOf({left ? newLeft : x1, top ? newTop : y1}, {right ? newRight : x2, bottom ? newBottom : y2});
}

QRect SelectionGeometry::shown(const Drag& d, const QRect& image) {
    const QRect base = rectOf(d.start, d.end);
    QRect out = base;
    if (d.state == 3 || d.state == 4) {
        const QPoint delta = moveOffset(base, d.cur - d.press, image);
        out = base.translated(delta);
        if (d.state == 4) {
            d.start += delta;
            d.end += delta;
            d.press = d.cur = QPoint();
            // State 2 takes neither branch, so the next call does not apply the offset again.
            d.state = 2;
        }
    } else if (d.state == 5 || d.state == 6) {
        out = stretched(base, d.handle, d.cur, image);
        if (d.state == 6) {
            // The corner just outside, so that the committed selection is the one shown.
            d.start = out.topLeft();
            // For x 10 and width 20, right() is 29; storing 30 lets rectOf() return width 20
            // again.
            d.end = out.bottomRight() + QPoint(1, 1);
            d.state = 2;
        }
    }
    return out;
}
