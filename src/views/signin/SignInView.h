#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AppModel;

// The sign-in screens: signing in, waiting for the browser, and naming this computer. Every
// button calls one model operation; the screen follows the model's phase.
class SignInView : public QWidget {
    Q_OBJECT

public:
    explicit SignInView(AppModel& model, QWidget* parent = nullptr);

    // "Continue" is enabled exactly for a name the rule accepts once spaces and tabs are
    // trimmed from both ends.
    static bool canContinue(const QString& proposedName);

    // The phase content's primary button ("Sign In with Email…" or "Continue"), if shown.
    QPushButton* primaryButton() const { return m_primary; }
    QLineEdit* nameField() const { return m_nameField; }

private:
    void showPhaseContent();
    QWidget* signedOutContent();
    QWidget* waitingContent();
    QWidget* namingContent();
    QLabel* description(const QString& text, QWidget* parent);
    QLabel* caption(const QString& text, QWidget* parent);
    void updateNaming();
    void updateError();

    AppModel& m_model;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    QWidget* m_errorLine;
    QLabel* m_error;
    QPushButton* m_primary = nullptr;
    QLineEdit* m_nameField = nullptr;
    QWidget* m_namingButtons = nullptr;
    QWidget* m_namingSpinner = nullptr;
};

} // namespace tw
