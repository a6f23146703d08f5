#include "views/menubar/MenuBarLabel.h"

#include "model/AppModel.h"
#include "views/common/Appearance.h"
#include "views/common/Symbols.h"

#include <QGuiApplication>

namespace tw {

MenuBarLabel::MenuBarLabel(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model) {
    // The tooltip is the summary; the symbol reads the phase, the pause and the connection.
    const auto follow = [this] {
        // Most status rewrites only bring new times: nothing to draw for those.
        const QString shownSymbol = symbol(m_model);
        const QString shownToolTip = toolTip();
        if (shownSymbol == m_symbol && shownToolTip == m_toolTip)
            return;
        m_symbol = shownSymbol;
        m_toolTip = shownToolTip;
        Q_EMIT changed();
    };
    connect(&model, &AppModel::daemonSummaryChanged, this, follow);
    connect(&model, &AppModel::connectionStateChanged, this, follow);
    connect(&model, &AppModel::changed, this, [follow](AppModel::Field field) {
        if (field == AppModel::Field::phase || field == AppModel::Field::paused)
            follow();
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
