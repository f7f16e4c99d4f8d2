/*
 * Lets the user choose a turn angle on a live preview and sends it out on confirmation. The slider
 * holds the angle: the spin box mirrors it, getrotate reads it and paintEvent turns the page by
 * it. Each slider change asks for a repaint, which scales m_source anew, draws it about a fixed
 * point and lays the red label where the unturned page lies. The image file itself is not changed
 * here.
 */
#include "imagemagick.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>

imagemagick::imagemagick(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("imagemagick"));
    setFixedSize(917, 716);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("#imagemagick{background-color: rgb(143, 143, 143);}\n"));
    setWindowTitle(QStringLiteral("纠偏"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    sure = new QPushButton(QStringLiteral("确定"), central);
    sure->setObjectName(QStringLiteral("sure"));
    sure->setGeometry(800, 350, 80, 28);
    cancel = new QPushButton(QStringLiteral("取消"), central);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(800, 390, 80, 28);
    horizontalSlider = new QSlider(Qt::Horizontal, central);
    horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    horizontalSlider->setGeometry(158, 650, 600, 20);
    horizontalSlider->setMaximumWidth(600);
    horizontalSlider->setRange(-30, 30);
    spinBox = new QSpinBox(central);
    spinBox->setObjectName(QStringLiteral("spinBox"));
    spinBox->setGeometry(780, 645, 60, 30);
    spinBox->setRange(-30, 30);
    label = new QLabel(central);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(158, 58, 600, 600);
    label->setMargin(0);
    statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(statusBar);
    // The two connections do not chase each other, because setValue emits nothing when the value
    // is already set.
    connect(horizontalSlider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), horizontalSlider, &QSlider::setValue);
    // Finds the on_ slots by the object names of the child widgets, so these must exist and be
    // named by now; renaming one unbinds its slot.
    QMetaObject::connectSlotsByName(this);
}

void imagemagick::setImage(const char* path) {
    m_source = QImage(QString::fromLocal8Bit(path));
}

// The slider clamps angles beyond -30 to 30, and the spin box follows through its connection.
void imagemagick::setrotate(int degrees) {
    horizontalSlider->setValue(degrees);
}

int imagemagick::getrotate() const {
    return horizontalSlider->value();
}

// The longer side becomes 600: 1200 x 900 gives 600 x 450. A null image has height 0, and the test
// on r then avoids dividing by zero.
QSizeF imagemagick::previewSize() const {
    const double w = m_source.width(), h = m_source.height();
    if (w > h) return {600.0, h / (w / 600.0)};
    const double r = h / 600.0;
    return {r != 0 ? w / r : 0.0, 600.0};
}

QRect imagemagick::frameRect() const {
    const QSizeF s = previewSize();
    return QRect(static_cast<int>((917 - s.width()) * 0.5), static_cast<int>((716 - s.height()) * 0.5 - 30),
                 static_cast<int>(s.width()), static_cast<int>(s.height()));
}

void imagemagick::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s = previewSize();
    // The middle of frameRect: half of 917, and half of 716 less 30. The image is drawn from minus
    // half its size, 600 x 450 from (-300, -225), so it turns about its own centre.
    p.translate(458, 328);
    p.rotate(horizontalSlider->value());
    if (!m_source.isNull() && s.width() >= 1 && s.height() >= 1) {
        const QImage scaled = m_source.scaled(static_cast<int>(s.width()), static_cast<int>(s.height()),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.drawImage(QRect(static_cast<int>((600 - s.width()) * 0.5 - 300),
                          static_cast<int>((600 - s.height()) * 0.5 - 300), scaled.width(), scaled.height()),
                    scaled);
    }
    label->setGeometry(frameRect());
    label->setStyleSheet(QStringLiteral("border:2px solid red;"));
}

void imagemagick::on_horizontalSlider_valueChanged(int) {
    update();
}

void imagemagick::on_sure_clicked() {
    emit mimagemagick(horizontalSlider->value());
    hide();
}

void imagemagick::on_cancel_clicked() {
    hide();
}

void imagemagick::OnSelectedBtn(QRect) {}
