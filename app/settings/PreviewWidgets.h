// The preview tab's widgets: a grey frame, the paper sketch with millimetre rulers, and the preview
// image with a selection rectangle drawn in widget pixels.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "SelectionGeometry.h"

class MyWidget : public QWidget {
    Q_OBJECT
  public:
    explicit MyWidget(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;
};

class PreView : public QWidget {
    Q_OBJECT
  public:
    explicit PreView(QWidget* parent);
    const QImage& sketch() const { return m_sketch; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int m_width = 400;
    int m_height = 600;
    QImage m_sketch;
};

class PreviewBox : public QWidget {
    Q_OBJECT
  public:
    // Every preview is shown this many pixels wide (215.9 mm at the rulers' 1.5 pixels per mm).
    static constexpr double kShownWidth = 323.85;

    explicit PreviewBox(QWidget* parent);
    // False for a null image; else shows it, keeping any selection.
    bool setImage(QImage& image);

    const QImage& image() const { return m_image; }
    double scale() const { return m_scale; }
    int selectionState() const { return m_selState; }
    QRect selectionRect() const { return m_selRect; }
    QRect imageRect() const { return m_imageRect; }

  signals:
    void selected(QRect rect);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QSize shownSize() const;
    QPoint limited(QPoint p) const;
    QRect currentSelection();
    void cancelSelection();
    void setHandleCursor(SelectionGeometry::Handle h);

    double m_scale = 0;
    int m_selState = 0;
    SelectionGeometry::Handle m_stretchHandle = SelectionGeometry::None;
    QPixmap m_pixmap{1, 1};
    QImage m_image;
    QPoint m_selStart, m_selEnd, m_pressPoint, m_curPoint;
    QRect m_selRect;
    SelectionGeometry::Handles m_handleRects{};
    QRect m_imageRect;
};
