#pragma once

#include "core/agent/BridgeStatus.h"
#include "views/common/Appearance.h"

#include <QWidget>

namespace tw {

class AppModel;
class ElidedLabel;
class SymbolView;

// The bridge's connection at the foot of the sidebar: a coloured symbol and the one-line
// state, cut with "…" when the sidebar is too narrow; the whole state is its tooltip.
class ConnectionBadge : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString symbol;
        SystemColor color = SystemColor::secondaryLabel;
        qreal points = 11; // the symbol's size in design points
        bool operator==(const Look&) const = default;
    };

    static Look look(bool paused, ConnectionState state);

    explicit ConnectionBadge(AppModel& model, QWidget* parent = nullptr);

    QString text() const;
    const Look& shownLook() const { return m_look; }

private:
    void update();
    void paintSymbol();

    AppModel& m_model;
    SymbolView* m_symbol;
    ElidedLabel* m_text;
    Look m_look;
};

} // namespace tw
