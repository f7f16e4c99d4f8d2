#include "about.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "FormWidgets.h"

namespace {

QLabel* textLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                  int points, bool bold = false) {
    auto* l = placeWidget<QLabel>(parent, name, x, y, w, h);
    QFont f = l->font();
    f.setPointSize(points);
    f.setBold(bold);
    l->setFont(f);
    l->setText(text);
    return l;
}

}  // namespace

about::about(QWidget* parent) : QDialog(parent) {
    registerAppResources();
    setObjectName(QStringLiteral("about"));
    setFixedSize(362, 235);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont f = font();
    f.setBold(false);
    setFont(f);
    setWindowTitle(QStringLiteral("关于"));

    label_6 = textLabel(this, "label_6", 10, 10, 271, 41, QStringLiteral("OrlixScan (for Linux)"), 14, true);
    label_3 = textLabel(this, "label_3", 20, 50, 101, 31, QStringLiteral("版权所有 © Orlix"), 9);
    label_5 = placeWidget<QLabel>(this, "label_5", 190, 60, 140, 16);
    label_5->setPixmap(QPixmap(QStringLiteral(":/new/prefix1/picture/orlix.png")));
    label_5->setScaledContents(true);
    label = textLabel(this, "label", 20, 100, 211, 31, QStringLiteral("Orlix 影像科技有限公司"), 11);
    label_2 = textLabel(this, "label_2", 20, 130, 331, 31,
                        QStringLiteral("官方网站  <a href=\"https://www.orlix.example\">www.orlix.example</a>"), 11);
    label_2->setOpenExternalLinks(true);
    label_4 = textLabel(this, "label_4", 20, 160, 241, 31, QStringLiteral("软件版本   1.4.5.011"), 11);
    pushButton = placeWidget<QPushButton>(this, "pushButton", 260, 190, 80, 28);
    pushButton->setText(QStringLiteral("确定"));
    pushButton->setCheckable(false);
    QMetaObject::connectSlotsByName(this);
}

void about::on_pushButton_clicked() {
    hide();
}
