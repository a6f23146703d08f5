#include "views/signin/RootView.h"

#include "model/AppModel.h"
#include "views/common/DeferredDelete.h"
#include "views/common/FocusOrder.h"
#include "views/main/MainView.h"
#include "views/signin/SignInView.h"

#include <QVBoxLayout>

namespace tw {

RootView::RootView(AppModel& model, QWidget* parent)
    : RootView(model, nullptr, parent) {}

RootView::RootView(AppModel& model, WindowActions* windows, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_windows(windows) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::phase)
            showPaneForPhase();
    });
    showPaneForPhase();
}

void RootView::showPaneForPhase() {
    const bool main = showsMain(m_model.phase());
    if (m_pane && main == m_showsMain)
        return;
    m_showsMain = main;
    if (!main)
        window()->setWindowTitle(QStringLiteral("Tarn Wick"));
    QWidget* pane = main ? static_cast<QWidget*>(new MainView(m_model, m_windows, this))
                         : static_cast<QWidget*>(new SignInView(m_model, this));
    if (m_pane) {
        // The layout hands back the old pane's item, which is the caller's to delete.
        delete layout()->replaceWidget(m_pane, pane);
        // The phase may change inside a signal of the old pane, a button's click among them.
        if (deleteWhenIdle(m_pane, m_model))
            FocusOrder::focusFirst(pane);
    } else {
        layout()->addWidget(pane);
    }
    m_pane = pane;
    pane->show();
}

} // namespace tw
