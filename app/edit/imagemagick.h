// The free-angle rotation dialog: the page scaled into 600 x 600, turned live by a slider coupled
// with a spin box, the unturned page outlined in red; "确定" hands the angle (clockwise) on.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QRect>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QStatusBar;

class imagemagick : public QMainWindow {
    Q_OBJECT
  public:
    explicit imagemagick(QWidget* parent = nullptr);

    void setImage(const char* path);
    void setrotate(int degrees);
    int getrotate() const;
    // The preview size for the shown image and the red frame over it.
    QSizeF previewSize() const;
    QRect frameRect() const;

    QPushButton* sure;
    QPushButton* cancel;
    QSlider* horizontalSlider;
    QSpinBox* spinBox;
    QLabel* label;
    QStatusBar* statusBar;

  signals:
    void mimagemagick(int degrees);

  public slots:
    void on_horizontalSlider_valueChanged(int value);
    void on_sure_clicked();
    void on_cancel_clicked();
    void OnSelectedBtn(QRect rect);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage m_source;
};
