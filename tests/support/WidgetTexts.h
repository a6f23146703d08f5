#pragma once

// What a window shows, read from its widgets. Shown means visible whenever the window is: a
// widget hidden itself or under a hidden parent (a page not chosen, a section folded away) is
// not shown, a window not yet on screen shows what it would once shown.

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace tw::test {

inline bool isShown(const QWidget& widget) {
    return widget.isVisibleTo(widget.window());
}

// The texts of the shown labels under `root`, in creation order, empty ones left out.
inline QStringList labelTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (isShown(*label) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

// The same, for the tests that hold the root by pointer.
inline QStringList labelTexts(const QWidget* root) {
    return labelTexts(*root);
}

// The texts of the shown labels, then of the shown buttons.
inline QStringList shownTexts(const QWidget& root) {
    QStringList texts = labelTexts(root);
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (isShown(*button) && !button->text().isEmpty())
            texts.append(button->text());
    return texts;
}

// The first shown button with this text, or null.
template <class Button = QAbstractButton>
Button* buttonNamed(const QWidget& root, const QString& text) {
    for (Button* button : root.findChildren<Button*>())
        if (button->text() == text && isShown(*button))
            return button;
    return nullptr;
}

} // namespace tw::test
