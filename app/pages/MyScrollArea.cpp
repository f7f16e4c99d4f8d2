#include "MyScrollArea.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <cstdlib>

namespace {
// The pointer must leave a square of this half-width round the drag's start before the page moves.
constexpr int kPanSlack = 9;
}  // namespace

MyScrollArea::MyScrollArea(QWidget* parent) : QScrollArea(parent) {
    installEventFilter(this);
}

void MyScrollArea::setMouseMoveEnable(bool on) {
    m_panEnabled = on;
}

void MyScrollArea::setScrollBar(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

bool MyScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (m_panEnabled && event->type() == QEvent::MouseMove) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton)) return false;
        const QPoint pos = e->globalPos();
        if (!m_dragging) {
            m_dragging = true;
            m_moved = false;
            m_lastPos = pos;
            return true;
        }
        const QPoint d = pos - m_lastPos;
        if (!m_moved && std::abs(d.x()) <= kPanSlack && std::abs(d.y()) <= kPanSlack) return false;
        m_moved = true;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
        m_lastPos = pos;
        return true;
    }
    if (m_panEnabled && event->type() == QEvent::MouseButtonRelease) m_dragging = false;
    // The scroll area's own watch of its widget (its resizes) goes on whatever the tool.
    return QScrollArea::eventFilter(watched, event);
}
