#include "views/menubar/MenuBarContent.h"

#include "model/AppModel.h"
#include "views/common/CheckForUpdatesButton.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowActions.h"
#include "views/menubar/MenuBarLabel.h"

#include <QCoreApplication>
#include <algorithm>

namespace tw {

MenuBarContent::MenuBarContent(AppModel& model, WindowActions& windows, AppUpdater& updater,
                               QWidget* parent)
    : QMenu(parent)
    , m_model(model)
    , m_header(addAction(QString())) {
    // A label, not a command.
    m_header->setEnabled(false);
    addSeparator();
    m_open = addAction(QString(), this, [&windows] { windows.openMainWindow(); });
    m_settings =
        addAction(QStringLiteral("Settings…"), this, [&windows] { windows.openSettings(); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_update = new CheckForUpdatesButton(updater, this);
    addAction(m_update);
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit Tarn Wick"), this, [] { QCoreApplication::quit(); });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        const auto& inputs = AppModel::daemonSummaryInputs;
        if (std::find(inputs.begin(), inputs.end(), field) != inputs.end())
            update();
    });
    update();
}

void MenuBarContent::update() {
    m_header->setText(ViewStyle::literalMnemonic(m_model.daemonSummary()));
    m_header->setIcon(Symbols::icon(MenuBarLabel::symbol(m_model)));
    const bool signedIn = m_model.phase() == AccountPhase::signedIn;
    m_open->setText(signedIn ? QStringLiteral("Open Tarn Wick…") : QStringLiteral("Sign In…"));
}

} // namespace tw
