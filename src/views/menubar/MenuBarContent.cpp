/*
 * Builds the tray menu once, then keeps its texts, images and visibility in step with the model.
 * Model signals lead to refresh(), which makes new server rows only when the list of names differs
 * and otherwise updates the rows in place. An appearance change goes through refreshLooks(), which
 * draws the images again even where the state is the same. m_servers, m_serverNames and m_rowLooks
 * run in parallel by row index, so makeServerRows() replaces all three before refreshServerRow()
 * reads them.
 */
#include "views/menubar/MenuBarContent.h"

#include "model/AppModel.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/Presentation.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowActions.h"
#include "views/menubar/MenuBarLabel.h"

namespace tw {

// Only a count of exactly 1 takes the singular, so 0 gives "0 tools". Unsaved and unknown leave
// the switch and share the final text.
QString MenuBarContent::detail(const ServerRunState& state) {
    switch (state.kind) {
    case ServerRunState::Kind::up:
        return state.tools == 1 ? QStringLiteral("1 tool")
                                : QString::number(state.tools) + QStringLiteral(" tools");
    case ServerRunState::Kind::down:
        return Presentation::isSignInRefusal(state.message) ? QStringLiteral("Sign-in refused")
                                                            : QStringLiteral("Not responding");
    case ServerRunState::Kind::off:
        return QStringLiteral("Off");
    case ServerRunState::Kind::starting:
        return QStringLiteral("Starting…");
    case ServerRunState::Kind::unsaved:
    case ServerRunState::Kind::unknown:
        break;
    }
    return QStringLiteral("Not running");
}

// Off, starting, unsaved and unknown all get the same hollow circle, so for those only the text
// from detail() tells them apart.
MenuBarContent::StateSymbol MenuBarContent::stateSymbol(const ServerRunState& state) {
    switch (state.kind) {
    case ServerRunState::Kind::up:
        return {QStringLiteral("circle.fill"), SystemColor::green};
    case ServerRunState::Kind::down:
        return {QStringLiteral("exclamationmark.triangle.fill"), SystemColor::orange};
    default:
        return {QStringLiteral("circle"), SystemColor::tertiaryLabel};
    }
}

QString MenuBarContent::rowText(const QString& display, const ServerRunState& state) {
    return display + QStringLiteral(" \u2014 ") + detail(state);
}

MenuBarContent::MenuBarContent(AppModel& model, WindowActions& windows, AppUpdater& updater,
                               QWidget* parent)
    : QMenu(parent)
    , m_model(model)
    , m_windows(windows)
    , m_update(new CheckForUpdatesButton(updater, this)) {
    m_header = addAction(QString());
    // A label, not a command.
    m_header->setEnabled(false);
    // The rows go between these two separators. The first stays hidden while there are no rows;
    // the second is the fixed point that makeServerRows() inserts before.
    m_serversStart = addSeparator();
    m_serversStart->setVisible(false);
    m_serversEnd = addSeparator();
    m_open = addAction(QString(), this, [this] { m_windows.openMainWindow(); });
    m_pause = addAction(QString(), this, [this] { m_model.setPaused(!m_model.paused()); });
    // No shortcuts here: an open tray menu does not answer them (the windows do).
    m_settings = addAction(QStringLiteral("Settings…"), this, [this] { m_windows.openSettings(); });
    addAction(m_update);
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit Tarn Wick"), this, [this] { m_windows.requestQuit(); });

    // The rows are the saved servers with their run states, shown while signed in; the header
    // is the summary with the connection's symbol; the pause command reads the pause.
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::saved)
            m_appIcons.clear();
        if (field == AppModel::Field::saved || field == AppModel::Field::phase ||
            field == AppModel::Field::paused)
            refresh();
    });
    connect(&model, &AppModel::daemonSummaryChanged, this, &MenuBarContent::refresh);
    connect(&model, &AppModel::connectionStateChanged, this, &MenuBarContent::refresh);
    connect(&model, &AppModel::runStatesChanged, this, &MenuBarContent::refresh);
    connect(Appearance::notifier(), &AppearanceNotifier::applied, this,
            &MenuBarContent::refreshLooks);
    // Gives the header, open and pause items their first texts. It uses every item those steps
    // touch, so it has to come after they are made.
    refresh();
}

void MenuBarContent::refresh() {
    const QStringList names = shownServers();
    // A new row has no image yet, so it must be drawn whatever its look. The symbol comparison
    // alone would miss a row with an application icon: its symbol is absent, just as in the empty
    // RowLook it starts with.
    const bool newRows = names != m_serverNames;
    if (newRows)
        makeServerRows(names);
    for (int row = 0; row < m_servers.size(); ++row)
        refreshServerRow(row, newRows);
    refreshHeader(false);

    const bool signedIn = m_model.phase() == AccountPhase::signedIn;
    m_open->setText(signedIn ? QStringLiteral("Open Tarn Wick…") : QStringLiteral("Sign In…"));
    m_pause->setVisible(signedIn);
    m_pause->setText(m_model.paused() ? QStringLiteral("Resume Bridge")
                                      : QStringLiteral("Pause Bridge"));
}

void MenuBarContent::refreshLooks() {
    m_appIcons.clear();
    for (int row = 0; row < m_servers.size(); ++row)
        refreshServerRow(row, true);
    refreshHeader(true);
}

void MenuBarContent::refreshHeader(bool redraw) {
    m_header->setText(ViewStyle::literalMnemonic(m_model.daemonSummary()));
    const QString symbol = MenuBarLabel::symbol(m_model);
    // m_headerSymbol starts empty and symbol() never returns an empty name, so the first call sets
    // the icon even without redraw.
    if (redraw || symbol != m_headerSymbol) {
        m_headerSymbol = symbol;
        m_header->setIcon(Symbols::icon(symbol));
    }
}

// An empty list makes refresh() remove the rows, so the rows it goes on to update can read saved()
// without a check.
QStringList MenuBarContent::shownServers() const {
    const std::optional<BridgeConfig>& saved = m_model.saved();
    if (m_model.phase() != AccountPhase::signedIn || !saved)
        return {};
    return saved->serverNamesByTitle();
}

void MenuBarContent::makeServerRows(const QStringList& names) {
    // Deleting an action also takes it out of the menu.
    for (QAction* row : std::as_const(m_servers))
        delete row;
    m_servers.clear();
    m_rowLooks.clear();
    m_serverNames = names;
    m_serversStart->setVisible(!names.isEmpty());
    for (const QString& name : names) {
        auto* row = new QAction(this);
        connect(row, &QAction::triggered, this, [this, name] {
            // The selection comes first, so the window opens with this server already chosen.
            m_model.setSelection(SidebarItem::server(name));
            m_windows.openMainWindow();
        });
        insertAction(m_serversEnd, row);
        m_servers.append(row);
        m_rowLooks.append(RowLook{});
    }
}

void MenuBarContent::refreshServerRow(int row, bool redraw) {
    const QString& name = m_serverNames[row];
    const ServerConfig entry = m_model.saved()->servers.value(name);
    // The saved server the agent runs, whatever the draft holds under its name.
    const ServerRunState state = m_model.savedRunState(name);
    auto appIcon = m_appIcons.constFind(name);
    // A null icon is cached too, so a server without an application icon is not looked up again at
    // each state change.
    if (appIcon == m_appIcons.cend())
        appIcon = m_appIcons.insert(name, Presentation::appIcon(name, &entry));

    RowLook look;
    look.text = rowText(entry.title ? *entry.title : name, state);
    if (appIcon->isNull())
        look.symbol = stateSymbol(state);
    look.enabled = state.kind != ServerRunState::Kind::off;

    QAction* action = m_servers[row];
    RowLook& shown = m_rowLooks[row];
    // A server going from 3 to 4 tools changes only its text, while one going from starting to up
    // swaps the hollow circle for the green one and gets a new image.
    if (redraw || look.symbol != shown.symbol) {
        action->setIcon(look.symbol
                            ? Symbols::menuSymbol(look.symbol->symbol,
                                                  Appearance::color(look.symbol->color, palette()))
                            : *appIcon);
    }
    action->setText(ViewStyle::literalMnemonic(look.text));
    action->setEnabled(look.enabled);
    shown = look;
}

} // namespace tw
