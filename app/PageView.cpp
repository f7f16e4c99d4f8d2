/*
 * Shows one page image, either fitted to the window or at a fixed scale, and keeps the surrounding
 * scroll area in step. Changes of image, mode or scale go through applySize, which sizes the
 * widget, and paintEvent then derives the drawn rectangle from the same members.
 */
#include "PageView.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setImage(const QImage& image) {
    m_image = image;
    applySize();
}

void PictureBox::setrealsize(double scale) {
    m_autosize = false;
    m_scale = scale;
    applySize();
}

void PictureBox::setautosize() {
    m_autosize = true;
    applySize();
}

void PictureBox::zoomin() {
    setrealsize(std::max(0.05, scale() > 0 ? m_scale / 1.25 : 1.0 / 1.25));
}

void PictureBox::zoomout() {
    // scale() is 0 while the page is fitted, whatever m_scale still holds; the step then starts
    // from 1.0 and gives 1.25. The ceiling is 8.0.
    setrealsize(std::min(8.0, scale() > 0 ? m_scale * 1.25 : 1.25));
}

void PictureBox::refreshWindow() {
    update();
}

void PictureBox::setMaxwindows(bool resized) {
    if (resized && m_autosize) applySize();
}

void PictureBox::setRipewhiteEnable(int mode, bool on) {
    m_toolMode = mode;
    if (on && mode == 0)
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void PictureBox::applySize() {
    // QScrollArea keeps its widget inside a viewport, so the area is the grandparent.
    auto* area = parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (m_autosize || m_image.isNull()) {
        if (area) area->setWidgetResizable(true);
    } else {
        // Switched off before the resize, since a resizable area would stretch the widget to the
        // viewport again.
        if (area) area->setWidgetResizable(false);
        resize(m_image.size() * m_scale);
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(245, 245, 245));
    if (m_image.isNull()) return;
    QSize shown = m_image.size();
    if (m_autosize)
        shown.scale(size(), Qt::KeepAspectRatio);
    else
        shown *= m_scale;
    // Centres the page: 600 pixels shown in a widget 800 wide leave 100 on the left.
    const QRect target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                       shown.height());
    p.drawImage(target, m_image);
}

void MyScrollArea::setMouseMoveEnable(bool on) {
    m_move = on;
}

void MyScrollArea::setScrollBar(int x, int y) {
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}
