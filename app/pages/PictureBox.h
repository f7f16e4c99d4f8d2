// The page view: the shown page fitted to the window or zoomed, the brightness and contrast preview,
// and the selection rectangle and split line that the edit tools place on it.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "SelectionGeometry.h"

// The brightness and contrast preview: an adjusted 32-bit copy of the shown page.
extern QImage cur_image;

// Brightness b then contrast c (each -100 ... 100) on the colour channels of a 32-bit image.
void adjustBrightnessContrast(QImage& image, int b, int c);

class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // false for a null image, which changes nothing.
    bool setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    // The zoom scale; 0 while the page is fitted to the window.
    double scale() const { return m_viewMode == 0 ? 0.0 : m_scale; }
    double displayScale() const { return m_scale; }
    int viewMode() const { return m_viewMode; }
    QPoint offset() const { return m_offset; }
    int toolMode() const { return m_tool; }
    bool handMode() const { return m_handMode; }
    int selectionState() const { return m_selState; }
    QRect selectionRect() const { return m_selRect; }
    QPoint splitPoint() const { return m_splitPoint; }
    const SelectionGeometry::Handles& handleRects() const { return m_handleRects; }
    // The image point under a widget point.
    QPoint toImage(QPointF widgetPoint) const;
    void setMode(int mode);

  public slots:
    void clearpaint();
    void setautosize();
    void zoomout();
    void zoomin();
    void setrealsize(double scale);
    void setScale(int scale);
    void setMaxwindows(bool on);
    void setBrightness(int value);
    void AdjustContrast(int value);
    // Both values at once; previews only when they change.
    void setAdjustment(int brightness, int contrast);
    // With a path: writes the preview there and makes it the shown image; without one drops it.
    void save_image(char* path, int, unsigned);
    void setBackground(QBrush brush);
    void refreshWindow();
    void setRipewhiteEnable(int tool, bool hand);
    void setSplitImage(int mode);

  signals:
    void sendScrollBarValue(int x, int y);
    void selected_rect(QRect rect, int tool);
    void selected_split_point(QPoint point, int mode);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QSize viewportSize() const;
    void fitToViewport();
    void rebuildPixmap(const QImage& from, bool smooth);
    // The scale that fits the page into the viewport.
    double fitScale() const;
    void enterZoom(double scale);
    void previewAdjustment();
    // Forgets the preview and its values.
    void dropAdjustment();
    void paintTools(QPainter& p);
    QRect currentSelection();
    void clearSelection();
    QPoint limitedToImage(QPoint p) const;
    void setHandleCursor(SelectionGeometry::Handle h);
    void followCursor(QPoint p);

    bool m_maxwindows = false;
    int m_brightness = 0;
    int m_contrast = 0;
    QPoint m_offset;
    double m_scale = 0;
    int m_viewMode = 0;
    QBrush m_background{QColor(245, 245, 245), Qt::SolidPattern};
    QPixmap m_pixmap;
    QImage m_image;
    QRect m_imageRect;

    bool m_handMode = false;
    int m_tool = 0;
    int m_splitMode = 0;
    int m_selState = 0;
    SelectionGeometry::Handle m_stretchHandle = SelectionGeometry::None;
    QPixmap m_selPixmap;
    QPoint m_splitPoint;
    QPoint m_selStart, m_selEnd;
    QPoint m_pressPoint, m_curPoint;
    QRect m_selRect;
    SelectionGeometry::Handles m_handleRects;
};
