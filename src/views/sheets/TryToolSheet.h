#pragma once

#include "core/agent/ToolForm.h"
#include "core/agent/ToolRunner.h"
#include "model/AppModel.h"
#include "model/ModelTypes.h"
#include "views/common/Appearance.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>
#include <variant>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tw {

class FormSection;
class GroupedForm;
class LimitedTextEdit;
class ToolResultView;

// Runs one tool of one server once, with arguments from a form built from the tool's input
// schema, and shows what it answered. Nothing of a run is kept after the sheet closes.
class TryToolSheet : public QDialog {
    Q_OBJECT

public:
    using Values = QMap<QString, QString>;
    // The arguments, or the sentence that says why they cannot be built.
    using Arguments = std::variant<JSONValue, QString>;

    struct Footer {
        QString text;
        std::optional<SystemColor> color;
        bool operator==(const Footer&) const = default;
    };

    // `values` replaces the fields' initial texts whole; `outcome` is shown as the last result.
    TryToolSheet(AppModel& model, QWidget* host, const TryTarget& target,
                 const std::optional<Values>& values = std::nullopt,
                 const std::optional<ToolRunOutcome>& outcome = std::nullopt);

    // Free JSON text in place of fields: no fields and no "properties" in the schema.
    static bool rawInput(const QList<ToolFormField>& fields,
                         const std::optional<JSONValue>& schema);
    static Values initialValues(const QList<ToolFormField>& fields);
    static Arguments arguments(bool rawInput, const QList<ToolFormField>& fields,
                               const Values& values, const QString& rawText);
    static Footer inputFooter(const std::optional<QString>& problem,
                              const QList<ToolFormField>& fields);
    static QString controlLabel(const ToolFormField& field);
    // Beside an on/off field that sends nothing until it is switched, and what a screen reader
    // says of it with the field's own description.
    static QString unsetText();
    static QString unsetDescription(const QString& description);
    static QString placeholder(const ToolFormField& field);

    // The Run button: checks the input, asks first for a write tool, then runs.
    void start();
    // Runs with the input as it is now; the answer arrives later.
    void run();

    const QList<ToolFormField>& fields() const { return m_fields; }
    bool isRawInput() const { return m_rawInput; }
    const Values& values() const { return m_values; }
    const std::optional<ToolRunOutcome>& outcome() const { return m_outcome; }
    const std::optional<QString>& problem() const { return m_problem; }
    bool isRunning() const { return m_isRunning; }

    QPushButton* runButton() const { return m_run; }
    QPushButton* doneButton() const { return m_done; }
    FormSection* inputSection() const { return m_input; }
    FormSection* resultSection() const { return m_result; }
    LimitedTextEdit* rawEditor() const { return m_rawEditor; }
    QWidget* control(const QString& field) const { return m_controls.value(field); }
    // The text shown in the result's scroll area, when a result is shown.
    ToolResultView* resultText() const { return m_resultText; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    static QCoro::Task<void> awaitRun(QPointer<TryToolSheet> sheet, AppModel* model, QString server,
                                      QString tool, JSONValue arguments);

    QWidget* buildHeader();
    void buildInput();
    QWidget* buildRawEditor();
    // The control a person uses, and what its row shows: the control, or it with a note.
    struct Control {
        QWidget* input;
        QWidget* shown;
        bool unset = false; // an on/off field not switched yet
    };
    Control buildControl(const ToolFormField& field);
    Control buildSwitch(const ToolFormField& field);
    QWidget* buildFooter();
    void finish(const ToolRunOutcome& outcome);
    void updateInputFooter();
    void showProblem();
    QWidget* faultyControl() const;
    void updateResult();
    void addFinishedResult(const ToolCallResult& result);

    AppModel& m_model;
    TryTarget m_target;
    QList<ToolFormField> m_fields;
    bool m_rawInput;
    Values m_values;
    QString m_rawText;
    std::optional<ToolRunOutcome> m_outcome;
    std::optional<QString> m_problem;
    bool m_isRunning = false;

    GroupedForm* m_form = nullptr;
    FormSection* m_input = nullptr;
    FormSection* m_result = nullptr;
    LimitedTextEdit* m_rawEditor = nullptr;
    ToolResultView* m_resultText = nullptr;
    QMap<QString, QWidget*> m_controls;
    QPushButton* m_done = nullptr;
    QPushButton* m_run = nullptr;
};

} // namespace tw
