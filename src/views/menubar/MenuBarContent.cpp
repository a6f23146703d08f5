#include "views/menubar/MenuBarContent.h"

#include "model/AppModel.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/Presentation.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowActions.h"
#include "views/menubar/MenuBarLabel.h"

#include <QCoreApplication>
#include <algorithm>

namespace tw {

namespace {

bool isMenuInput(AppModel::Field field) {
    const auto& inputs = AppModel::daemonSummaryInputs;
    return std::find(inputs.begin(), inputs.end(), field) != inputs.end();
}

} // namespace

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
    case ServerRunState::Kind::unsaved:
    case ServerRunState::Kind::unknown:
        break;
    }
    return QStringLiteral("Not running");
}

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
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (isMenuInput(field))
            rebuild();
    });
    connect(Appearance::notifier(), &AppearanceNotifier::applied, this, &MenuBarContent::rebuild);
    rebuild();
}

void MenuBarContent::rebuild() {
    // The update item lives as long as the menu; everything else is made anew.
    removeAction(m_update);
    clear();
    m_servers.clear();
    m_pause = nullptr;

    m_header = addAction(Symbols::icon(MenuBarLabel::symbol(m_model)),
                         ViewStyle::literalMnemonic(m_model.daemonSummary()));
    // A label, not a command.
    m_header->setEnabled(false);
    addServerRows();
    addSeparator();

    const bool signedIn = m_model.phase() == AccountPhase::signedIn;
    m_open = addAction(signedIn ? QStringLiteral("Open Tarn Wick…") : QStringLiteral("Sign In…"),
                       this, [this] { m_windows.openMainWindow(); });
    if (signedIn) {
        const bool paused = m_model.paused();
        m_pause =
            addAction(paused ? QStringLiteral("Resume Bridge") : QStringLiteral("Pause Bridge"),
                      this, [this, paused] { m_model.setPaused(!paused); });
    }
    m_settings = addAction(QStringLiteral("Settings…"), this, [this] { m_windows.openSettings(); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addAction(m_update);
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit Tarn Wick"), this, [] { QCoreApplication::quit(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void MenuBarContent::addServerRows() {
    const std::optional<BridgeConfig>& saved = m_model.saved();
    if (m_model.phase() != AccountPhase::signedIn || !saved || saved->servers.isEmpty())
        return;
    addSeparator();
    for (const QString& name : saved->serverNamesByTitle()) {
        const ServerConfig& entry = saved->servers[name];
        const ServerRunState state = m_model.runState(name);
        const QString display = entry.title ? *entry.title : name;
        QIcon icon = Presentation::appIcon(name, &entry);
        if (icon.isNull()) {
            const StateSymbol look = stateSymbol(state);
            icon = Symbols::menuSymbol(look.symbol, Appearance::color(look.color, palette()));
        }
        QAction* row = addAction(icon, ViewStyle::literalMnemonic(rowText(display, state)), this,
                                 [this, name] {
                                     m_model.setSelection(SidebarItem::server(name));
                                     m_windows.openMainWindow();
                                 });
        row->setEnabled(state.kind != ServerRunState::Kind::off);
        m_servers.append(row);
    }
}

} // namespace tw
