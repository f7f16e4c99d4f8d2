/*
 * Builds the about dialog in code: first the labels, logo and button, then the nested layouts that
 * place them, and last a fixed window size taken from the finished layout. The button only hides
 * the dialog, so the same object can be shown again.
 */
#include "about.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "FormWidgets.h"

namespace {

QLabel* textLabel(QWidget* parent, const char* name, const QString& text, int points, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // Starts from the label's own font, so that the family stays and only size and weight change.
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
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont f = font();
    f.setBold(false);
    setFont(f);
    setWindowTitle(QStringLiteral("关于"));

    label_6 = textLabel(this, "label_6", QStringLiteral("OrlixScan (for Linux)"), 14, true);
    label_3 = textLabel(this, "label_3", QStringLiteral("版权所有 © Orlix"), 9);
    label_5 = new QLabel(this);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setPixmap(appIcon("logo").pixmap(64, 64));
    label_5->setFixedSize(64, 64);
    label = textLabel(this, "label", QStringLiteral("Orlix 影像科技有限公司"), 11);
    label_2 = textLabel(
        this, "label_2",
        QStringLiteral("官方网站  <a href=\"https://www.orlix.example\">www.orlix.example</a>"), 11);
    // Without this a click on the link would only emit linkActivated and open nothing.
    label_2->setOpenExternalLinks(true);
    label_4 = textLabel(this, "label_4", QStringLiteral("软件版本   1.4.5.011"), 11);
    pushButton = new QPushButton(QStringLiteral("确定"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setCheckable(false);

    // Laid out, so that every text gets the room its font needs.
    auto* titles = new QVBoxLayout;
    titles->addWidget(label_6);
    titles->addWidget(label_3);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(label_5);
    // The stretch gives spare width to the titles, as the logo is fixed at 64 pixels.
    head->addLayout(titles, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(pushButton);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 16, 18, 14);
    page->addLayout(head);
    page->addSpacing(10);
    for (QLabel* l : {label, label_2, label_4}) page->addWidget(l);
    page->addStretch(1);
    page->addLayout(buttons);
    // Taken once all rows are in, or the hint would be too small. 362x235 is the minimum for each
    // side: a hint of 340x260 gives 362x260.
    setFixedSize(page->sizeHint().expandedTo(QSize(362, 235)));
    // Relies on the object names set above: it joins pushButton's clicked() to
    // on_pushButton_clicked(). A further connect by hand would run the slot twice.
    QMetaObject::connectSlotsByName(this);
}

void about::on_pushButton_clicked() {
    hide();
}
