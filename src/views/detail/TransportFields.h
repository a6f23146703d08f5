#pragma once

#include "views/common/LimitedLineEdit.h"
#include "views/detail/ServerBinding.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace tw {

class AppModel;
class ArgumentsEditor;
class FormSection;

// How a server is reached, as rows of the host's form section: the Type choice, then either
// the URL and Protocol or the Command and Arguments. Every control writes the bound entry at
// once on the user's edit; the component validates and saves nothing.
class TransportFields : public QObject {
    Q_OBJECT

public:
    TransportFields(FormSection* section, ServerBinding binding, QObject* parent = nullptr);

    // Reads the bound entry again and updates the controls in place.
    void refresh();
    void setDisabled(bool disabled);
    // The host hides the rows (a collapsed section); the transport decides among them.
    void setShown(bool shown);
    // The Command field's example is the Node that `model` found, as it finds it.
    void followNode(const AppModel& model);

    QComboBox* typeChoice() const { return m_type; }
    QComboBox* protocolChoice() const { return m_protocol; }
    QLineEdit* urlField() const { return m_url; }
    QLineEdit* commandField() const { return m_command; }
    QLabel* urlProblemLabel() const { return m_urlProblem; }
    ArgumentsEditor* argumentsEditor() const { return m_arguments; }

    // The Type choice: local to remote always lands on http; no other field changes.
    static ServerConfig withRemote(ServerConfig server, bool remote);
    static QString typeText(bool remote);
    static QString protocolText(Transport transport);
    // One width for the single-line fields and choices of a server form, so they line up.
    static int fieldWidth();
    // The Command field's placeholder: the Node found, else the program's name.
    static QString commandPlaceholder(const std::optional<QString>& resolvedNode);
    static inline const QString urlProblem =
        QStringLiteral("Enter an http:// or https:// URL with a host.");

private:
    void write(const ServerConfig& server) { m_binding.set(server); }
    void updateRows();

    ServerBinding m_binding;
    QComboBox* m_type;
    QComboBox* m_protocol;
    LimitedLineEdit* m_url;
    LimitedLineEdit* m_command;
    ArgumentsEditor* m_arguments;
    QList<QWidget*> m_remoteRows;
    QList<QWidget*> m_localRows;
    QWidget* m_typeRow;
    QLabel* m_urlProblem;
    QWidget* m_urlProblemRow;
    bool m_urlLeft = false; // the user has left the URL field after editing it
    bool m_shown = true;
};

} // namespace tw
