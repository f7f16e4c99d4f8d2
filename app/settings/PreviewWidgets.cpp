/*
 * Draws the preview tab's frame, ruler sketch and scanned picture, and lets the user mark a
 * rectangle on the picture. The sketch is painted once in its constructor and only copied on
 * repaint. In PreviewBox the mouse handlers record points and a state and ask for a repaint;
 * paintEvent() works out the rectangle and its handles from them, keeps both for later hit tests
 * and emits selected(). The states are 0 none, 1 drawing, 2 drawn, 3 moving, 4 moved, 5 stretching
 * and 6 stretched.
 */
#include "PreviewWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdlib>

MyWidget::MyWidget(QWidget* parent) : QWidget(parent) {}

void MyWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(216, 216, 216), 2));
    p.drawRect(0, 0, width() - 1, height() - 1);
}

// The sketch is created from m_width and m_height, so those two must stay declared before m_sketch
// in the class.
PreView::PreView(QWidget* parent) : QWidget(parent), m_sketch(m_width, m_height, QImage::Format_RGB32) {
    const int w = m_width, h = m_height;
    m_sketch.fill(Qt::white);
    QPainter p(&m_sketch);
    p.drawRect(QRect(QPoint(5, 5), QPoint(w - 6, h - 6)));
    p.drawLine(35, 30, w - 10, 30);
    p.drawLine(35, 30, 35, h - 10);
    p.setPen(QPen(Qt::black, 1));
    // Small enough that the left ruler's numbers end before its line.
    QFont numbers = p.font();
    numbers.setPixelSize(10);
    p.setFont(numbers);
    p.drawText(25, 25, QStringLiteral("0"));
    // One step of 30 pixels stands for 20 mm, with small ticks every 6 pixels (4 mm). Every fifth
    // step gets a number: for i = 4 the long tick is at 185, which is 35 + 100 * 1.5, and "100"
    // starts at 173 to sit around it.
    for (int i = 0; i <= (w - 10) / 30 - 3; ++i) {
        const int o = 71 + 30 * i;
        p.drawLine(o - 6, 30, o - 6, 22);
        for (int x = o - 30; x <= o - 6; x += 6) p.drawLine(x, 30, x, 26);
        if ((i + 1) % 5 == 0)
            p.drawText(static_cast<int>((i + 0.6) * 30 + 35), 20, QString::number(20 * (i + 1)));
    }
    for (int j = 0; j <= (h - 10) / 30 - 3; ++j) {
        const int o = 66 + 30 * j;
        p.drawLine(35, o - 6, 27, o - 6);
        for (int y = o - 30; y <= o - 6; y += 6) p.drawLine(35, y, 31, y);
        if ((j + 1) % 5 == 0)
            p.drawText(10, static_cast<int>((j + 0.9) * 30 + 30), QString::number(20 * (j + 1)));
    }
}

void PreView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_sketch);
}

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
    m_pixmap.fill(Qt::transparent);
}

QSize PreviewBox::shownSize() const {
    return QSize(static_cast<int>(std::lround(m_image.width() * m_scale)),
                 static_cast<int>(std::lround(m_image.height() * m_scale)));
}

bool PreviewBox::setImage(QImage& image) {
    if (image.isNull()) return false;
    const int w = image.width(), h = image.height();
    // The width alone sets the scale: a picture 1700 pixels wide gets 0.1905, so a height of 2200
    // is shown as 419. The scale must be set before shownSize() is used below.
    m_scale = kShownWidth / w;
    m_image = image;
    // Smoothed once for the display scale; repaints then scale it fast.
    const QPixmap full = QPixmap::fromImage(image);
    m_pixmap = full.scaled(shownSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_imageRect =
        QRect(QPoint(0, 0), QPoint(static_cast<int>(w * m_scale) - 1, static_cast<int>(h * m_scale) - 1));
    update();
    return true;
}

// The far edges count as inside, so a point may lie at the full width or height, one past the last
// pixel.
QPoint PreviewBox::limited(QPoint p) const {
    const QSize s = shownSize();
    return {std::max(0, std::min(p.x(), s.width())), std::max(0, std::min(p.y(), s.height()))};
}

QRect PreviewBox::currentSelection() {
    return SelectionGeometry::shown(
        {m_selStart, m_selEnd, m_selState, m_pressPoint, m_curPoint, m_stretchHandle}, m_imageRect);
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_scale > 0) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawPixmap(QRect(QPoint(0, 0), shownSize()), m_pixmap);
    }
    if (m_selState >= 1 && m_selState <= 6) {
        m_selRect = currentSelection();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_selRect);
        // Kept for the mouse handlers, which test against the handles as they were last painted.
        m_handleRects = SelectionGeometry::handleRects(m_selRect, 1.0);
        for (const QRect& r : m_handleRects) p.fillRect(r, QColor(0, 174, 255));
    }
    p.end();
    // Sent on every repaint, not only when the selection changes, and with an empty rectangle
    // after a cancel. The painter is closed first, so receivers run with no painting open on this
    // widget.
    emit selected(m_selRect);
}

void PreviewBox::setHandleCursor(SelectionGeometry::Handle h) {
    using S = SelectionGeometry;
    if (h == S::TopLeft || h == S::BottomRight) setCursor(Qt::SizeFDiagCursor);
    if (h == S::TopRight || h == S::BottomLeft) setCursor(Qt::SizeBDiagCursor);
    if (h == S::Left || h == S::Right) setCursor(Qt::SizeHorCursor);
    if (h == S::Top || h == S::Bottom) setCursor(Qt::SizeVerCursor);
}

void PreviewBox::cancelSelection() {
    m_selStart = m_selEnd = m_pressPoint = m_curPoint = QPoint();
    m_selRect = QRect();
    m_selState = 0;
    setCursor(Qt::ArrowCursor);
    update();
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->pos();
    // The handle is looked up before the state changes and is tested before the inside of the
    // rectangle, so a press where both overlap stretches instead of moving. A left press outside
    // an existing selection changes nothing; a new one can be drawn only after a right click has
    // cleared the old.
    m_stretchHandle = SelectionGeometry::handleAt(m_handleRects, p);
    const bool inside = m_selState != 0 && SelectionGeometry::rectOf(m_selStart, m_selEnd).contains(p);
    if (event->button() == Qt::LeftButton && m_scale != 0 && m_selState == 0) {
        m_selStart = m_selEnd = p;
        m_selState = 1;
    } else if (m_selState != 0 && m_stretchHandle != SelectionGeometry::None) {
        m_selState = 5;
        setHandleCursor(m_stretchHandle);
        m_pressPoint = p;
    } else if (event->button() == Qt::LeftButton && inside) {
        m_selState = 3;
        setCursor(Qt::SizeAllCursor);
        m_pressPoint = p;
    } else if (event->button() == Qt::RightButton) {
        cancelSelection();
    }
    QWidget::mousePressEvent(event);
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->pos();
    if (m_selState == 1) {
        m_selEnd = limited(p);
        update();
    } else if (m_selState == 3 || m_selState == 5) {
        m_curPoint = p;
        update();
    }
    // While stretching, the cursor chosen at the press stays, even when the pointer leaves the
    // handle.
    if (m_selState != 5) {
        const SelectionGeometry::Handle h = SelectionGeometry::handleAt(m_handleRects, p);
        if (h != SelectionGeometry::None) setHandleCursor(h);
        if (m_selState != 0 && SelectionGeometry::rectOf(m_selStart, m_selEnd).contains(p))
            setCursor(Qt::SizeAllCursor);
        else if (h == SelectionGeometry::None && m_selState != 3)
            setCursor(Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->pos();
    if (m_selState == 1) {
        m_selState = 2;
        m_selEnd = limited(p);
        update();
    } else if (m_selState == 3 || m_selState == 5) {
        // Turns moving (3) into moved (4) and stretching (5) into stretched (6).
        m_selState += 1;
        const QPoint d = p - m_pressPoint;
        // A shift of at most 5 pixels in both directions counts as a plain click and is taken back
        // to the press point: 4 across and 5 down does nothing, 6 across counts.
        m_curPoint = (std::abs(d.x()) <= 5 && std::abs(d.y()) <= 5) ? m_pressPoint : p;
        setCursor(Qt::ArrowCursor);
        update();
    }
    // Comes last, so it also clears a stretch begun by pressing the right button on a handle.
    if (event->button() == Qt::RightButton) cancelSelection();
    QWidget::mouseReleaseEvent(event);
}
