// The page view's scroll area: with the hand tool, dragging the page pans it.
#pragma once

#include <QPoint>
#include <QScrollArea>

class MyScrollArea : public QScrollArea {
    Q_OBJECT
  public:
    explicit MyScrollArea(QWidget* parent = nullptr);
    bool mouseMoveEnabled() const { return m_panEnabled; }

  public slots:
    void setMouseMoveEnable(bool on);
    void setScrollBar(int x, int y);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool m_dragging = false;
    bool m_panEnabled = false;
    bool m_moved = false;
    QPoint m_lastPos;
};
