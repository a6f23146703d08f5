#include "views/signin/RootView.h"

#include "model/AppModel.h"
#include "views/main/MainView.h"
#include "views/signin/SignInView.h"

#include <QVBoxLayout>

namespace tw {

RootView::RootView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::phase)
            showPaneForPhase();
    });
    showPaneForPhase();
}

void RootView::showPaneForPhase() {
    const bool showsMain = m_model.phase() == AccountPhase::signedIn;
    if (m_pane && showsMain == m_showsMain)
        return;
    m_showsMain = showsMain;
    QWidget* pane = showsMain ? static_cast<QWidget*>(new MainView(m_model, this))
                              : static_cast<QWidget*>(new SignInView(m_model, this));
    if (m_pane) {
        layout()->replaceWidget(m_pane, pane);
        delete m_pane;
    } else {
        layout()->addWidget(pane);
    }
    m_pane = pane;
}

} // namespace tw
