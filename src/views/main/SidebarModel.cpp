/*
 * Turns the draft's servers into a flat list of rows and tells the view how little it has to
 * redraw. A change to the draft or the load state goes through reloadRows, which resets the list
 * if the rows differ and otherwise repaints the servers. A run state change goes through
 * repaintChangedStates, which compares against m_states. Server rows follow one header, so server
 * n sits at row n + 1, and m_states keeps the order of m_names.
 */
#include "views/main/SidebarModel.h"

#include "model/AppModel.h"
#include "views/common/StatusIndicator.h"
#include "views/main/ServerSidebarRow.h"

namespace tw {

SidebarModel::SidebarModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model) {
    // The rows come from these two alone; a reload repaints every server's row, so it does not
    // run on every change.
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::draft || field == AppModel::Field::loadState)
            reloadRows();
    });
    connect(&model, &AppModel::runStatesChanged, this, &SidebarModel::repaintChangedStates);
    reloadRows();
}

void SidebarModel::reloadRows() {
    const QStringList names = m_model.draft().serverNamesByTitle();
    const QString placeholder = m_model.loadState().isInvalid()
                                    ? QStringLiteral("Hidden until the file is fixed")
                                    : QStringLiteral("No servers yet");
    // A reset makes views drop their selection and current item, so it is avoided while the rows
    // stay the same. The names are compared in order, so a new title that moves a server does
    // cause a reset. The empty m_rows forces the first build, and the placeholder counts only when
    // no server is listed.
    if (names == m_names && !m_rows.isEmpty() &&
        (!names.isEmpty() || placeholder == m_placeholder)) {
        // An edit of an entry: titles or switches may read differently.
        repaintServers();
        return;
    }
    beginResetModel();
    m_names = names;
    m_placeholder = placeholder;
    m_rows.clear();
    m_rows.append({Kind::header, QStringLiteral("Servers")});
    for (const QString& name : m_names)
        m_rows.append({Kind::server, name});
    if (m_names.isEmpty())
        m_rows.append({Kind::placeholder, placeholder});
    m_rows.append({Kind::header, QStringLiteral("Bridge")});
    m_rows.append({Kind::activity, QStringLiteral("Activity")});
    // Reads m_names, so it has to follow that assignment, and it runs before the views are told to
    // read the new rows.
    m_states = states();
    endResetModel();
}

QList<ServerRunState> SidebarModel::states() const {
    QList<ServerRunState> states;
    for (const QString& name : std::as_const(m_names))
        states.append(ServerSidebarRow::state(m_model, name));
    return states;
}

void SidebarModel::repaintServers() {
    m_states = states();
    if (m_names.isEmpty())
        return;
    // Row 0 is the header, so three servers cover rows 1 to 3.
    Q_EMIT dataChanged(index(1), index(static_cast<int>(m_names.size())));
}

void SidebarModel::repaintChangedStates() {
    // The agent rewrites its status every few seconds, mostly with new times only.
    const QList<ServerRunState> now = states();
    for (int server = 0; server < now.size(); ++server) {
        // Indexing m_states is in range because it is refilled whenever m_names changes. A server
        // switched off in the draft compares as off both times, so new reports about it cause no
        // repaint.
        if (now[server] == m_states[server])
            continue;
        m_states[server] = now[server];
        const QModelIndex row = index(server + 1);
        Q_EMIT dataChanged(row, row);
    }
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        return static_cast<int>(row.kind);
    case NameRole:
        return row.kind == Kind::server ? row.text : QString();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Looked up in the draft on every request; the row itself stores just the name, which lets
        // a title edit show without a rebuild.
        return row.kind == Kind::server ? ServerSidebarRow::title(row.text, m_model.draft())
                                        : row.text;
    // The row's state indicator is drawn, not a widget: its text goes with the row.
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
        if (row.kind == Kind::server)
            return StatusIndicator::text(ServerSidebarRow::state(m_model, row.text));
        return {};
    default:
        return {};
    }
}

// Headers are neither enabled nor selectable. The placeholder is enabled, so it is not drawn as
// disabled, but it cannot be selected.
Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    switch (kind(index)) {
    case Kind::server:
    case Kind::activity:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::placeholder:
        return Qt::ItemIsEnabled;
    case Kind::header:
        break;
    }
    return Qt::NoItemFlags;
}

// An invalid index yields no data, which converts to 0 and so reads as a header.
SidebarModel::Kind SidebarModel::kind(const QModelIndex& index) {
    return static_cast<Kind>(index.data(KindRole).toInt());
}

std::optional<SidebarItem> SidebarModel::item(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    switch (kind(index)) {
    case Kind::server:
        return SidebarItem::server(index.data(NameRole).toString());
    case Kind::activity:
        return SidebarItem::activity();
    default:
        return std::nullopt;
    }
}

// Servers are matched by name, not by title, so a selection can still be found after its server is
// retitled.
QModelIndex SidebarModel::indexOf(const std::optional<SidebarItem>& item) const {
    if (!item)
        return {};
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row& shown = m_rows[row];
        if ((item->kind == SidebarItem::Kind::activity && shown.kind == Kind::activity) ||
            (item->kind == SidebarItem::Kind::server && shown.kind == Kind::server &&
             shown.text == item->name))
            return index(row);
    }
    return {};
}

} // namespace tw
