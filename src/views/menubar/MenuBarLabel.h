#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

namespace tw {

class AppModel;

// The tray icon's look: the symbol of the bridge's connection in the appearance's text
// colour on a plate of its window colour, with "Tarn Wick: " and the bridge's one-line state
// as its tooltip.
class MenuBarLabel : public QObject {
    Q_OBJECT

public:
    explicit MenuBarLabel(AppModel& model, QObject* parent = nullptr);

    // The symbol of the bridge's state, also shown beside the menu's header.
    static QString symbol(const AppModel& model);

    QIcon icon() const;
    QString toolTip() const;

Q_SIGNALS:
    // The icon or the tooltip reads differently.
    void changed();

private:
    AppModel& m_model;
    QString m_symbol;  // as last announced
    QString m_toolTip; // as last announced
};

} // namespace tw
