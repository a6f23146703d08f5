#include "views/menubar/MenuBarLabel.h"

#include "model/AppModel.h"
#include "views/common/Appearance.h"
#include "views/common/Symbols.h"

#include <QGuiApplication>
#include <algorithm>

namespace tw {

MenuBarLabel::MenuBarLabel(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        const auto& inputs = AppModel::daemonSummaryInputs;
        if (std::find(inputs.begin(), inputs.end(), field) == inputs.end())
            return;
        // Most status rewrites only bring new times: nothing to draw for those.
        const QString shownSymbol = symbol(m_model);
        const QString shownToolTip = toolTip();
        if (shownSymbol == m_symbol && shownToolTip == m_toolTip)
            return;
        m_symbol = shownSymbol;
        m_toolTip = shownToolTip;
        Q_EMIT changed();
    });
    connect(Appearance::notifier(), &AppearanceNotifier::applied, this, &MenuBarLabel::changed);
    m_symbol = symbol(model);
    m_toolTip = toolTip();
}

QString MenuBarLabel::symbol(const AppModel& model) {
    if (model.phase() == AccountPhase::signedIn && !model.paused()) {
        switch (model.connectionState()) {
        case ConnectionState::connected:
            return QStringLiteral("arrow.left.arrow.right.circle.fill");
        case ConnectionState::offline:
            return QStringLiteral("exclamationmark.circle");
        case ConnectionState::connecting:
            break;
        }
    }
    return QStringLiteral("arrow.left.arrow.right.circle");
}

QIcon MenuBarLabel::icon() const {
    // The panel is the desktop's: on a plate of the window colour, the text-coloured symbol
    // reads on a light and on a dark panel in either appearance.
    const QPalette palette = QGuiApplication::palette();
    return Symbols::plated(symbol(m_model), palette.color(QPalette::Active, QPalette::WindowText),
                           palette.color(QPalette::Active, QPalette::Window));
}

QString MenuBarLabel::toolTip() const {
    return QStringLiteral("Tarn Wick: ") + m_model.daemonSummary();
}

} // namespace tw
