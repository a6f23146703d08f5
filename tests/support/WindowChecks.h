#pragma once

// Bringing a test's window to the front, as a person does before using the keyboard.

#include <QApplication>
#include <QWidget>
#include <QtTest/QTest>

namespace tw::test {

// Shows `window` and waits until it is the active window.
inline bool activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

} // namespace tw::test
