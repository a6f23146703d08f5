#pragma once

#include "model/AppModel.h"
#include "views/common/GroupedForm.h"
#include "views/common/PendingQuestion.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <optional>

namespace tw {

// The Account settings tab: who is signed in, signing in and out, and the computers of the
// account with this one first.
class AccountSettings : public GroupedForm {
    Q_OBJECT

public:
    enum class Alternative { noAccount, signedOut, waitingForBrowser, account };

    static inline const QString machinesFooter =
        QStringLiteral("Every computer where you sign in with this email joins the same account. "
                       "Other accounts cannot see or reach them.");

    // While the configuration file does not read.
    static inline const QString waitingForFileLabel = QStringLiteral("Waiting for the config file");
    static inline const QString waitingForFileText = QStringLiteral(
        "The config file has an error, so the relay to sign in to is not known. The sign-in kept "
        "on this computer comes back once the file reads: fix it, then Reload in the main window.");

    explicit AccountSettings(AppModel& model, QWidget* parent = nullptr);

    static Alternative alternative(bool runsWithoutAccount, AccountPhase phase);
    // Stable: this computer first, then plain string order. Without a saved name, name order.
    static QList<AccountMachine> ordered(QList<AccountMachine> machines,
                                         const std::optional<QString>& thisComputer);
    static QString removalTitle(const QString& machine);
    static QString removalMessage(const QString& machine,
                                  const std::optional<QString>& thisComputer);

    // The open confirmation, if any.
    QMessageBox* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildNoAccount();
    void buildSignedOut(bool waiting);
    void buildAccount();
    void buildMachines();
    void clear();

    void loadMachines();
    void confirmSignOut();
    QDialog* openSignOutConfirmation(const PendingQuestion::Answer& answer);
    void confirmRemoval(const QString& machine);
    QDialog* openRemovalConfirmation(const PendingQuestion::Answer& answer);
    std::optional<QString> thisComputer() const;

    AppModel& m_model;
    QList<FormSection*> m_sections;
    bool m_signingOut = false;
    std::optional<QString> m_removing;
    PendingQuestion m_signOutConfirmation;
    PendingQuestion m_removalConfirmation;
};

} // namespace tw
