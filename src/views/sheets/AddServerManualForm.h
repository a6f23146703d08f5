#pragma once

#include "core/config/BridgeConfig.h"
#include "model/AppModel.h"
#include "views/common/LimitedLineEdit.h"
#include "views/sheets/AddServerState.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class FormSection;
class GroupedForm;
class KeyValueEditor;
class TransportFields;

// The add-server sheet's page on which one server entry is composed by hand: a title, a name
// that follows the title until the user types one, the transport's fields and the environment
// or headers.
class AddServerManualForm : public QWidget {
    Q_OBJECT

public:
    AddServerManualForm(AppModel& model, AddServerState* state, QWidget* parent = nullptr);

    // Spaces and tabs off both ends; line breaks stay.
    static QString trimmed(const QString& text);
    // The first problem of the name and the server limit; nothing for an empty name.
    static std::optional<QString> problem(const QString& name, const BridgeConfig& draft);
    // The entry as it would be added: the title when it holds more than white space.
    static ServerConfig configured(const ServerConfig& server, const QString& title);
    static bool canAdd(const QString& name, const std::optional<QString>& problem,
                       const ServerConfig& configured);
    // The state after the title field changed, and after the name field delivered a text.
    static void titleChanged(AddServerState& state, const QString& title);
    static void nameTyped(AddServerState& state, const QString& text);

    static inline const QString connectorNote =
        QStringLiteral("A connector URL is assigned when you save.");

    QLineEdit* titleField() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    FormSection* nameSection() const { return m_nameSection; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* foundButton() const { return m_found; }
    QPushButton* cancelButton() const { return m_cancel; }
    TransportFields* transportFields() const { return m_transport; }
    GroupedForm* form() const { return m_form; }
    KeyValueEditor* keyValueEditor() const { return m_keyValues; }

Q_SIGNALS:
    void foundRequested();
    void closeRequested();

private:
    void setServer(const ServerConfig& server);
    void rebuildKeyValueEditor();
    void update();
    bool canAddNow() const;
    void add();

    AppModel& m_model;
    AddServerState* m_state;
    QLineEdit* m_title;
    LimitedLineEdit* m_name;
    FormSection* m_nameSection;
    FormSection* m_serverSection;
    TransportFields* m_transport = nullptr;
    GroupedForm* m_form = nullptr;
    KeyValueEditor* m_keyValues = nullptr;
    QVBoxLayout* m_keyValueSlot;
    std::optional<bool> m_keyValuesRemote; // which dictionary the editor shows
    QPushButton* m_found;
    QPushButton* m_cancel;
    QPushButton* m_add;
};

} // namespace tw
