#pragma once

#include "model/ModelTypes.h"

#include <QAbstractListModel>
#include <QStringList>
#include <optional>

namespace tw {

class AppModel;

// The sidebar's items: the "Servers" header, one row per server of the draft in title order
// (or "No servers yet"), the "Bridge" header and "Activity". Titles and states are read from
// the application model when asked, so a status change only repaints the rows whose state
// it changed.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { header, server, placeholder, activity };
    enum Role { KindRole = Qt::UserRole + 1, NameRole };

    explicit SidebarModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static Kind kind(const QModelIndex& index);
    // The selection an item stands for; nothing for headers and the placeholder.
    std::optional<SidebarItem> item(const QModelIndex& index) const;
    // The row of a selection, or an invalid index when the sidebar does not list it.
    QModelIndex indexOf(const std::optional<SidebarItem>& item) const;
    const QStringList& serverNames() const { return m_names; }

private:
    struct Row {
        Kind kind;
        QString text; // the header's or placeholder's text, the server's name
    };

    void reloadRows();
    void repaintServers();
    void repaintChangedStates();
    QList<ServerRunState> states() const;

    AppModel& m_model;
    QStringList m_names;
    QString m_placeholder;
    QList<ServerRunState> m_states; // as last painted, one per name
    QList<Row> m_rows;
};

} // namespace tw
