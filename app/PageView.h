// The page view, its scroll area and the thumbnail list of the main window, as far as the window
// shell drives them: showing a page at a scale or fitted to the window, and panning.
#pragma once

#include <QImage>
#include <QListWidget>
#include <QScrollArea>
#include <QWidget>

class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // The scale the page is shown at; 0 while it is fitted to the window.
    double scale() const { return m_autosize ? 0.0 : m_scale; }
    int toolMode() const { return m_toolMode; }

  public slots:
    void setrealsize(double scale);
    void setautosize();
    void zoomin();
    void zoomout();
    void refreshWindow();
    void setMaxwindows(bool resized);
    void setRipewhiteEnable(int mode, bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void applySize();

    QImage m_image;
    double m_scale = 1.0;
    bool m_autosize = true;
    int m_toolMode = 0;
};

class MyScrollArea : public QScrollArea {
    Q_OBJECT
  public:
    using QScrollArea::QScrollArea;
    bool mouseMoveEnabled() const { return m_move; }

  public slots:
    void setMouseMoveEnable(bool on);
    void setScrollBar(int x, int y);

  private:
    bool m_move = false;
};

class QMyListWidget : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;
};
