#include "views/sheets/AddServerSheet.h"

#include "views/common/FocusOrder.h"
#include "views/common/GroupedForm.h"
#include "views/common/SheetFrame.h"
#include "views/common/ViewStyle.h"
#include "views/sheets/AddServerImportPage.h"
#include "views/sheets/AddServerManualForm.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr qreal widthPoints = 580;
constexpr qreal heightPoints = 560;

} // namespace

AddServerSheet::AddServerSheet(AppModel& model, QWidget* host, bool opensOnImport,
                               const ServerConfig& server, const std::optional<QString>& name)
    : QDialog(host)
    , m_model(model)
    , m_state(AddServerState::initial(opensOnImport, server, name))
    , m_header(ViewStyle::plainLabel(QString(), this))
    , m_pages(new QStackedLayout)
    , m_import(new AddServerImportPage(model, &m_state, this))
    , m_manual(new AddServerManualForm(model, &m_state, this)) {
    SheetFrame::setUp(this, widthPoints, heightPoints);
    setWindowTitle(QStringLiteral("Add Server"));
    SheetFrame::growWithContent(this, m_manual->form());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ViewStyle::setTextStyle(m_header, TextStyle::headline);
    m_header->setContentsMargins(SheetFrame::headerMargins());
    column->addWidget(m_header);
    m_pages->addWidget(m_import);
    m_pages->addWidget(m_manual);
    column->addLayout(m_pages, 1);

    connect(m_import, &AddServerImportPage::manualRequested, this, &AddServerSheet::showManualForm);
    connect(m_manual, &AddServerManualForm::foundRequested, this, &AddServerSheet::showImportPage);
    connect(m_import, &AddServerImportPage::closeRequested, this, &QDialog::reject);
    connect(m_manual, &AddServerManualForm::closeRequested, this, &QDialog::reject);
    showPage();
}

QString AddServerSheet::headerText(bool showingFound) {
    return showingFound ? QStringLiteral("Add Servers from This Computer")
                        : QStringLiteral("Add Server");
}

void AddServerSheet::showImportPage() {
    m_state.showingFound = true;
    showPage();
    look();
}

void AddServerSheet::showManualForm() {
    m_state.showingFound = false;
    showPage();
}

void AddServerSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Left to itself, the window would focus the first control made, a footer button, once it
    // is activated.
    FocusOrder::focusFirst(this);
    look();
}

void AddServerSheet::showPage() {
    m_header->setText(headerText(m_state.showingFound));
    QWidget* page = m_state.showingFound ? static_cast<QWidget*>(m_import) : m_manual;
    QWidget* shown = m_pages->currentWidget();
    const bool focusOnShown = shown && shown != page && shown->isAncestorOf(focusWidget());
    m_pages->setCurrentWidget(page);
    // The page that held the focus hands it to the new page's first control.
    if (focusOnShown)
        FocusOrder::focusFirst(page);
    // Return is the shown page's action.
    QPushButton* action = m_state.showingFound ? m_import->addButton() : m_manual->addButton();
    QPushButton* other = m_state.showingFound ? m_manual->addButton() : m_import->addButton();
    other->setDefault(false);
    action->setDefault(true);
}

void AddServerSheet::look() {
    // Each opening looks again: other applications may have set up servers since the last
    // look. The last result stays on the page until the new one arrives.
    if (m_state.showingFound)
        m_model.loadDiscovery();
}

bool AddServerSheet::focusNextPrevChild(bool next) {
    return FocusOrder::step(this, next) || QDialog::focusNextPrevChild(next);
}

} // namespace tw
