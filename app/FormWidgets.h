// Helpers for forms built in code.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QString>
#include <QWidget>

// A child widget with its object name and geometry.
template <typename W>
W* placeWidget(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Moves the window to the centre of the desktop (integer halves).
inline void centreOnDesktop(QWidget* w) {
    const QScreen* screen = QApplication::primaryScreen();
    const QRect desk = screen ? screen->geometry() : QRect();
    w->move((desk.width() - w->width()) / 2, (desk.height() - w->height()) / 2);
}

// One of the application's own icons (":/icons/NAME.svg"); the tests list them by name.
inline QIcon appIcon(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(name)));
}

// Registers the compiled-in pictures. They live in a static library, whose resource object the
// linker would otherwise drop.
inline void registerAppResources() {
    Q_INIT_RESOURCE(resources);
}
