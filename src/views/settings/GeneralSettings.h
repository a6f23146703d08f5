#pragma once

#include "core/config/BridgeConfig.h"
#include "model/ModelField.h"
#include "model/ModelTypes.h"
#include "views/common/Appearance.h"
#include "views/common/GroupedForm.h"
#include "views/common/PendingQuestion.h"

#include <QMap>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace tw {

class AppModel;
class AppUpdater;
class SwitchButton;

// The General settings tab: this computer's name, the Node program, the relay backend in use
// with the way to another one, update checks and opening at login.
class GeneralSettings : public GroupedForm {
    Q_OBJECT

public:
    enum class Field { machine, node };

    // Asks the user for the Node program; nothing when cancelled.
    using NodeChooser = std::function<std::optional<QString>(QWidget* parent)>;

    struct InUse {
        QString text;
        std::optional<SystemColor> color; // secondary when absent
        bool operator==(const InUse&) const = default;
    };

    static inline const QString machineHint =
        QStringLiteral("Use up to 16 lowercase letters and digits. Changing the name restarts the "
                       "bridge and registers this computer again under its new name; the old "
                       "entry stays on your account until you remove it.");
    // While the bridge is paused nothing restarts until it resumes.
    static inline const QString pausedMachineHint =
        QStringLiteral("Use up to 16 lowercase letters and digits. The bridge is paused: a new "
                       "name is registered when you resume it; the old entry stays on your "
                       "account until you remove it.");

    // `updater` may be absent: there is then nothing to configure about updates.
    GeneralSettings(AppModel& model, AppUpdater* updater, QWidget* parent = nullptr);
    ~GeneralSettings() override;

    void setNodeChooser(NodeChooser chooser) { m_chooseNode = std::move(chooser); }
    // The system's file chooser, as the tab uses it unless told otherwise.
    static std::optional<QString> chooseWithFileDialog(QWidget* parent);

    static InUse inUse(const std::optional<QString>& resolvedNode, bool nodeSearched);
    static QString backendFooter(AccountPhase phase, bool withoutAccount);
    // The configuration the tab shows: the saved one, else the draft.
    static const BridgeConfig& shown(const AppModel& model);

    QLineEdit* machineField() const { return m_machine; }
    QLineEdit* nodeField() const { return m_node; }
    // Open while the user is asked whether to take a name another computer has.
    QMessageBox* takenNameQuestion() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FormSection* buildMachineSection();
    FormSection* buildNodeSection();
    FormSection* buildBackendSection();
    FormSection* buildUpdatesSection();
    FormSection* buildLoginSection();

    void load();
    void commit(Field field);
    // A name another computer of the account has is asked about first.
    void commitMachine();
    void applyMachine(const QString& machine);
    void askToReplace(const QString& machine);
    QDialog* openTakenNameQuestion(const PendingQuestion::Answer& answer);
    void endAsking(bool toField);
    void onFocusChanged(QWidget* old, QWidget* now);
    void chooseNode();
    void presentBackendSheet();
    void flipAutomaticChecks(bool on);
    void flipLaunchAtLogin(bool on);

    void refresh(ModelField field);
    void showMachineFooter();
    void showInUse();
    void showBackend();
    void showUpdates();
    void showLaunchAtLogin();

    AppModel& m_model;
    AppUpdater* m_updater;
    NodeChooser m_chooseNode = &GeneralSettings::chooseWithFileDialog;
    QMap<Field, QString> m_errors;
    QMetaObject::Connection m_focusWatch;
    // While the question about a taken name is up, the field's focus loss commits nothing.
    bool m_asking = false;
    // The taken name asked about.
    std::optional<QString> m_replacing;
    PendingQuestion m_takenQuestion;

    FormSection* m_machineSection = nullptr;
    FormSection* m_backendSection = nullptr;
    FormSection* m_updatesSection = nullptr;
    FormSection* m_loginSection = nullptr;
    QLineEdit* m_machine = nullptr;
    QLineEdit* m_node = nullptr;
    QLabel* m_inUse = nullptr;
    QLabel* m_publicBase = nullptr;
    QLabel* m_endpoint = nullptr;
    QPushButton* m_chooseBackend = nullptr;
    SwitchButton* m_automaticChecks = nullptr;
    SwitchButton* m_launchAtLogin = nullptr;
};

} // namespace tw
