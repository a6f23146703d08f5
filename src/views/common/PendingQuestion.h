#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDialog;

namespace tw {

// A question, a message box or a sheet, that stands for one value pending in the model or in
// the view: asked while the value is pending, answered only while that same value still is.
// It ends on every way out: answered (its window closed counts as its Cancel), the value gone
// or replaced (it closes without an answer), the view going away (it goes without a word, so
// that nothing reaches a model or a view being torn down). The view calls follow() whenever
// the value may have changed.
class PendingQuestion {
public:
    // The identity of the value now pending; none while nothing is. Another identity is another
    // question.
    using Identity = std::function<std::optional<QString>()>;
    using Act = std::function<void()>;

    // What the opener wraps each of its answers in: the answer acts only while its question is
    // still the open one and its value is still pending, and it ends the question, whose
    // dialog closes by itself.
    class Answer {
    public:
        Act operator()(Act act) const;

    private:
        friend class PendingQuestion;
        struct Asked;
        explicit Answer(std::shared_ptr<Asked> asked)
            : m_asked(std::move(asked)) {}
        std::shared_ptr<Asked> m_asked;
    };

    // Builds the question for the value now pending, its answers wrapped, opens it and returns
    // it. The dialog deletes itself when closed.
    using Opener = std::function<QDialog*(const Answer& answer)>;

    PendingQuestion(Identity pending, Opener open);
    ~PendingQuestion();
    Q_DISABLE_COPY_MOVE(PendingQuestion)

    // A flag's identity: one value while it is set.
    static std::optional<QString> flag(bool set);

    // In step with the value: a question whose value is gone or replaced closes without an
    // answer, and a pending value not asked about yet is asked about.
    void follow();
    // Ends the open question as its Cancel does: its answer acts while its value is pending.
    void dismiss();
    // Closes the open question without an answer.
    void close();
    // The open question; null once it is answered or closed.
    QDialog* dialog() const;

private:
    void letGo();

    // The question asked and the value it stands for, shared with its answers. Once it is let go
    // (answered, closed, torn down) none of them acts, nor reaches this object.
    std::shared_ptr<Answer::Asked> m_asked;
    QPointer<QDialog> m_dialog;
    Identity m_pending;
    Opener m_open;
};

} // namespace tw
