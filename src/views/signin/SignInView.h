#pragma once

#include "core/config/BridgeConfig.h"
#include "model/ModelTypes.h"
#include "views/common/PendingQuestion.h"
#include "views/main/Banner.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AppModel;
class SymbolView;

// The sign-in screens: signing in, waiting for the browser, and naming this computer. Every
// button calls one model operation; the screen follows the model's phase.
class SignInView : public QWidget {
    Q_OBJECT

public:
    explicit SignInView(AppModel& model, QWidget* parent = nullptr);

    // "Continue" is enabled exactly for a name the rule accepts once spaces and tabs are
    // trimmed from both ends.
    static bool canContinue(const QString& proposedName);
    // The relay base shown under "Choose Backend…": the configuration in use (the saved one,
    // else the draft) when its base is not the hosted one.
    static std::optional<QString> backendCaption(const std::optional<BridgeConfig>& saved,
                                                 const BridgeConfig& draft);
    // The signed-out content gives way to the invalid-file banner while the file does not read.
    enum class Content { signedOut, waiting, naming, invalidFile };
    static Content content(AccountPhase phase, bool fileInvalid = false);
    // What the screen shows while the file does not read; `problem` is the reader's text.
    static Banner::Content invalidFileBanner(const QString& problem);
    static inline const QString invalidFileMessage = QStringLiteral(
        "Signing in waits until it is fixed: the file names the relay to sign in to. The sign-in "
        "kept on this computer comes back once it reads. Fix it, then Reload.");

    // The phase content's primary button ("Sign In with Email…" or "Continue"), if shown.
    QPushButton* primaryButton() const { return m_primary; }
    QLineEdit* nameField() const { return m_nameField; }
    QPushButton* chooseBackendButton() const { return m_chooseBackend; }
    // Null when no caption is shown.
    QLabel* backendCaptionLabel() const { return m_backendCaption; }
    QWidget* namingSpinner() const { return m_namingSpinner; }
    QWidget* namingButtons() const { return m_namingButtons; }
    // Open while the user is asked whether to take a name another computer has.
    QMessageBox* takenNameQuestion() const;
    // The error line's text, empty while it is hidden.
    QString errorText() const;
    Content shownContent() const { return m_shown; }
    bool showingBackend() const { return m_backendSheet != nullptr; }
    // Null unless the file does not read.
    Banner* invalidFileBanner() const { return m_invalidFileBanner; }

private:
    void showPhaseContent();
    QWidget* signedOutContent();
    QWidget* waitingContent();
    QWidget* namingContent();
    QWidget* invalidFileContent();
    void performBannerAction(Banner::Action action);
    QLabel* description(const QString& text, QWidget* parent);
    QLabel* caption(const QString& text, QWidget* parent);
    void updateNaming();
    // Continue and Return: a name another computer has is asked about first.
    void continueNaming();
    void askToReplace(const QString& machine);
    QDialog* openTakenNameQuestion(const PendingQuestion::Answer& answer);
    // The list the model loaded for a name confirmed without it.
    void takeLoadedList();
    void updateError();
    void updateBackend();
    void showBackendSheet();

    AppModel& m_model;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    QWidget* m_errorRow;
    SymbolView* m_errorSymbol;
    QLabel* m_error;
    Content m_shown = Content::signedOut;
    QPushButton* m_chooseBackend = nullptr;
    QLabel* m_backendCaption = nullptr;
    QPointer<QDialog> m_backendSheet;
    QPushButton* m_primary = nullptr;
    QLineEdit* m_nameField = nullptr;
    QWidget* m_namingButtons = nullptr;
    QWidget* m_namingSpinner = nullptr;
    // The taken name asked about.
    std::optional<QString> m_replacing;
    // The name confirmed before the account's list was known.
    std::optional<QString> m_confirmedUnchecked;
    Banner* m_invalidFileBanner = nullptr;
    PendingQuestion m_takenQuestion;
};

} // namespace tw
