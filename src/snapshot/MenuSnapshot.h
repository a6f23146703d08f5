#pragma once

#include <QWidget>

class QMenu;

namespace tw {

class AppModel;
class AppUpdater;

// The tray's icon and its opened menu side by side in one frameless window, since a tray
// popup cannot be captured: the icon with its caption, and under it the menu the tray builds,
// drawn on a rounded panel.
class MenuSnapshot : public QWidget {
    Q_OBJECT

public:
    static constexpr int margin = 16;
    static constexpr int rowSpacing = 10;
    static constexpr int panelWidth = 320;
    static constexpr int panelPaddingX = 14;
    static constexpr int panelPaddingY = 10;
    static constexpr qreal panelRadius = 8;
    static constexpr qreal labelPointSize = 15;

    explicit MenuSnapshot(AppModel& model, QWidget* parent = nullptr);
    ~MenuSnapshot() override;

    QMenu* menu() const { return m_menu; }

private:
    AppUpdater* m_updater;
    QMenu* m_menu;
};

} // namespace tw
