/*
 * Lets the user pick the default hosting or a pair of self-hosted addresses and hands the result
 * to the model. A Choice travels both ways: prefill() makes one from the config in use and apply()
 * puts it in the fields, while choice() reads the fields and addresses() turns it into the two
 * URLs that save() sends. Model changes touch only the save button and the carry-over note, so
 * typed text stays while the sheet is open. Each time the application shows the sheet, the fields
 * start over from the config in use.
 */
#include "views/settings/BackendSettingsSheet.h"

#include "model/AppModel.h"
#include "views/common/FocusOrder.h"
#include "views/common/SheetFrame.h"
#include "views/common/ViewStyle.h"
#include "views/settings/ErrorLine.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tw {

namespace {

const QString deploymentNote =
    QStringLiteral("Use PublicBaseUrl and DeviceEndpoint from the AWS CDK deployment.");
const QString carryOverNote =
    QStringLiteral("When you switch backends, your server settings carry over with servers turned "
                   "off. Review access and turn them back on after signing in.");

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ViewStyle::setTextStyle(label, TextStyle::callout);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

// The draft stands in until a config has been saved. The result is a reference, which the callers
// here use at once and do not keep.
const BridgeConfig& inUse(const AppModel& model) {
    return model.saved() ? *model.saved() : model.draft();
}

} // namespace

BackendSettingsSheet::BackendSettingsSheet(AppModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_hosting(new QComboBox(this))
    , m_address(new QLineEdit(this))
    , m_connection(new QLineEdit(this))
    , m_deploymentNote(note(deploymentNote, this))
    , m_carryOver(note(carryOverNote, this))
    , m_error(new ErrorLine(this))
    , m_save(new QPushButton(QStringLiteral("Save Backend"), this)) {
    setWindowTitle(QStringLiteral("Choose Backend"));
    SheetFrame::frameAsChild(this);
    setWindowModality(Qt::WindowModal);
    SheetFrame::addWindowKeys(this);

    auto* title = new QLabel(QStringLiteral("Choose Backend"), this);
    ViewStyle::setTextStyle(title, TextStyle::title2, QFont::DemiBold);

    // The bool stored with each item is what choice() reads back. The order matters as well:
    // apply() selects index 0 for hosting and 1 for self-hosted.
    m_hosting->addItem(QStringLiteral("Tarn Wick hosting"), false);
    m_hosting->addItem(QStringLiteral("Self-hosted"), true);
    m_address->setPlaceholderText(QStringLiteral("https://relay.example.com"));
    m_connection->setPlaceholderText(QStringLiteral("wss://relay.example.com"));

    // One form, so that the fields line up with the picker.
    m_form = new QFormLayout;
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(Spacing::control);
    m_form->addRow(QStringLiteral("Hosting"), m_hosting);
    m_form->addRow(QStringLiteral("Public HTTPS URL"), m_address);
    m_form->addRow(QStringLiteral("WebSocket URL"), m_connection);
    m_form->addRow(QString(), m_deploymentNote);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog are auto-default, so without this Cancel would take over Enter from Save
    // once it has the focus.
    cancel->setAutoDefault(false);
    ViewStyle::styleButton(cancel, ButtonKind::standard);
    m_save->setDefault(true);
    ViewStyle::styleButton(m_save, ButtonKind::prominent);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Spacing::control);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);

    // The width is fixed; the height follows what is shown.
    auto* content = new QWidget(this);
    content->setFixedWidth(sheetWidth);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    frame->addWidget(content);
    const int margin = qRound(ViewStyle::scaled(24));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(Spacing::section);
    stack->addWidget(title);
    stack->addLayout(m_form);
    stack->addWidget(m_carryOver);
    stack->addWidget(m_error);
    stack->addLayout(buttons);

    connect(m_hosting, &QComboBox::currentIndexChanged, this,
            &BackendSettingsSheet::showSelfHostedFields);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &BackendSettingsSheet::save);
    connect(&model, &AppModel::changed, this, [this](AppModel::Field) { showModelState(); });

    // Comes after the picker's items and the form rows are made, because apply() selects an item
    // and shows or hides rows.
    apply(prefill(inUse(model)));
    m_error->hide();
    showModelState();
}

BackendSettingsSheet::Choice BackendSettingsSheet::prefill(const BridgeConfig& config) {
    Choice choice{false, config.effectivePublicBase(), config.endpoint};
    // One differing address is enough. With the default public URL and another WebSocket URL, the
    // choice is self-hosted and both are filled in; with both at their defaults, the fields are
    // emptied and show their placeholders.
    choice.selfHosted = choice.address != BridgeConfig::defaultPublicBase() ||
                        choice.connection != BridgeConfig::defaultEndpoint();
    if (!choice.selfHosted) {
        choice.address.clear();
        choice.connection.clear();
    }
    return choice;
}

// Text typed for self-hosting stays in the hidden fields after a switch back to hosting. It is
// ignored here and the defaults are returned.
std::pair<QString, QString> BackendSettingsSheet::addresses(const Choice& choice) {
    if (choice.selfHosted)
        return {choice.address, choice.connection};
    return {BridgeConfig::defaultPublicBase(), BridgeConfig::defaultEndpoint()};
}

void BackendSettingsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show from the window system, such as restoring a minimized window, must not wipe what the
    // user has typed.
    if (event->spontaneous())
        return;
    apply(prefill(inUse(m_model)));
    m_error->hide();
}

BackendSettingsSheet::Choice BackendSettingsSheet::choice() const {
    return {m_hosting->currentData().toBool(), m_address->text(), m_connection->text()};
}

void BackendSettingsSheet::apply(const Choice& choice) {
    m_hosting->setCurrentIndex(choice.selfHosted ? 1 : 0);
    m_address->setText(choice.address);
    m_connection->setText(choice.connection);
    // Called directly because the picker sends no signal when the index stays the same, as when
    // hosting is applied over the initial hosting.
    showSelfHostedFields();
}

void BackendSettingsSheet::save() {
    const auto [publicBase, endpoint] = addresses(choice());
    // An empty result means success and closes the sheet. On an error the sheet stays open with
    // the typed addresses, so they can be corrected and saved again.
    const std::optional<QString> error = m_model.applyBackend(publicBase, endpoint);
    if (!error) {
        accept();
        return;
    }
    m_error->setText(*error);
    m_error->show();
}

void BackendSettingsSheet::showSelfHostedFields() {
    const bool selfHosted = m_hosting->currentData().toBool();
    // The form hides a row's label along with its field. The casts give the list a single element
    // type.
    for (QWidget* field : {static_cast<QWidget*>(m_address), static_cast<QWidget*>(m_connection),
                           static_cast<QWidget*>(m_deploymentNote)})
        m_form->setRowVisible(field, selfHosted);
}

// Runs at every model change, so Save follows whether the model allows a change of backend at that
// moment. The note is left out when the config in use has no servers to carry over.
void BackendSettingsSheet::showModelState() {
    m_save->setEnabled(m_model.canChangeBackend());
    m_carryOver->setVisible(!inUse(m_model).servers.isEmpty());
}

bool BackendSettingsSheet::focusNextPrevChild(bool next) {
    // Qt's own tab order takes over when FocusOrder reports that it did not move the focus.
    return FocusOrder::step(this, next) || QDialog::focusNextPrevChild(next);
}

} // namespace tw
