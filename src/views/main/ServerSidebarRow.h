#pragma once

#include "core/config/BridgeConfig.h"
#include "model/ModelTypes.h"

#include <QStyledItemDelegate>

namespace tw {

class AppModel;

// Paints the sidebar's items: a server row is its icon, its title cut to one line and its
// state at the trailing edge; headers, the empty placeholder and Activity are text lines.
class ServerSidebarRow : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ServerSidebarRow(AppModel& model, QObject* parent = nullptr);

    // The entry's title when it has a non-empty one, else the server name.
    static QString title(const QString& name, const BridgeConfig& draft);
    // Off as soon as the draft switches the entry off; otherwise what the bridge reports.
    static ServerRunState state(const QString& name, const BridgeConfig& draft,
                                const ServerRunState& reported);
    static ServerRunState state(const AppModel& model, const QString& name);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Over a server's cut title: the whole title; elsewhere on the row: the state's text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // Where a server row's parts go.
    struct Places {
        QRect icon;
        QRect indicator;
        QRect text;
    };
    Places placesOf(const QStyleOptionViewItem& option, const ServerRunState& runState) const;

    void paintServer(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
    void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const QString& symbol) const;
    void paintFocusRing(QPainter* painter, const QStyleOptionViewItem& option,
                        const QStyle* style) const;

    AppModel& m_model;
};

} // namespace tw
