#include "views/common/PendingQuestion.h"

#include <QDialog>

namespace tw {

struct PendingQuestion::Answer::Asked {
    PendingQuestion* question;
    QString id;
    bool live = true;
};

PendingQuestion::Act PendingQuestion::Answer::operator()(Act act) const {
    return [asked = m_asked, act = std::move(act)] {
        if (!asked->live)
            return;
        PendingQuestion& question = *asked->question;
        // Its dialog is closing: a follow() from the act must neither close it again nor
        // take it for the question of a value still pending.
        question.letGo();
        if (question.m_pending() != asked->id)
            return;
        act();
    };
}

PendingQuestion::PendingQuestion(Identity pending, Opener open)
    : m_pending(std::move(pending))
    , m_open(std::move(open)) {}

PendingQuestion::~PendingQuestion() {
    QDialog* dialog = m_dialog.data();
    letGo();
    if (dialog) {
        // Not even the dialog's own signals: its receivers may be half gone.
        QObject::disconnect(dialog, nullptr, nullptr, nullptr);
        delete dialog;
    }
}

std::optional<QString> PendingQuestion::flag(bool set) {
    return set ? std::optional(QString()) : std::nullopt;
}

void PendingQuestion::follow() {
    const std::optional<QString> id = m_pending();
    if (m_dialog && m_asked && id == m_asked->id)
        return;
    close();
    if (!id)
        return;
    const auto asked = std::make_shared<Answer::Asked>(Answer::Asked{this, *id});
    m_asked = asked;
    QDialog* dialog = m_open(Answer(asked));
    // Answered or replaced while it opened, or not asked after all.
    if (!asked->live || !dialog) {
        if (asked->live)
            letGo();
        return;
    }
    m_dialog = dialog;
    // A way out the opener left unanswered still ends the question.
    QObject::connect(dialog, &QDialog::finished, dialog, [asked] {
        if (asked->live)
            asked->question->letGo();
    });
}

void PendingQuestion::dismiss() {
    if (m_dialog)
        m_dialog->reject();
}

void PendingQuestion::close() {
    const QPointer<QDialog> dialog = m_dialog;
    letGo();
    // done(), not close(): a message box without an Escape button refuses to be closed.
    if (dialog)
        dialog->done(QDialog::Rejected);
}

void PendingQuestion::letGo() {
    if (m_asked)
        m_asked->live = false;
    m_asked.reset();
    m_dialog = nullptr;
}

QDialog* PendingQuestion::dialog() const {
    return m_dialog;
}

} // namespace tw
