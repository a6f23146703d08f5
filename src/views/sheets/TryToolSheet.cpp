/*
 * Builds a form from a tool's input schema, runs the tool through the model and shows what came
 * back. Controls write their text into m_values under the field's name, and the raw JSON editor
 * writes into m_rawText; nothing is parsed until start(). From there control passes to run(),
 * directly or after a confirmation, then to the coroutine awaitRun(), and back through finish().
 * updateResult() redraws the result section from m_isRunning and m_outcome, so both have to be set
 * before it is called.
 */
#include "views/sheets/TryToolSheet.h"

#include "views/common/Accessibility.h"
#include "views/common/Confirmation.h"
#include "views/common/Divider.h"
#include "views/common/EditorFrame.h"
#include "views/common/ElidedLabel.h"
#include "views/common/FocusOrder.h"
#include "views/common/GroupedForm.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/Presentation.h"
#include "views/common/SheetFrame.h"
#include "views/common/Spinner.h"
#include "views/common/SwitchButton.h"
#include "views/common/SymbolView.h"
#include "views/common/TextLimit.h"
#include "views/common/ViewStyle.h"
#include "views/sheets/ToolResultView.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

// These sizes are in points; those used in this code go through ViewStyle::scaled() and are
// rounded before they reach a widget.
constexpr qreal widthPoints = 580;
constexpr qreal heightPoints = 600;
constexpr qreal rawEditorMinimumPoints = 60;
constexpr qreal resultMinimumPoints = 120;
constexpr qreal resultMaximumPoints = 220;
constexpr qreal symbolPoints = 13;
constexpr int jsonMaximumLines = 4;
constexpr int descriptionLines = 2;
constexpr int titleLines = 2;
// Longer than this, a name may not fit the title's lines: its tooltip has it whole.
constexpr qsizetype titleNameFits = 40;
// Every text control has this width, so that the controls line up under one another.
constexpr qreal fieldWidthPoints = 300;
constexpr qreal fieldTextInsetPoints = 6; // as the style sets it for line fields

// A field's value from the tool's own default may be longer than a field takes.
QString defaultAdvice() {
    return QStringLiteral("It is sent unchanged.");
}

SymbolView* symbolView(const QString& symbol, SystemColor color, QWidget* parent) {
    return new SymbolView(symbol, color, qRound(ViewStyle::scaled(symbolPoints)), parent);
}

// Sets the JSON field's height to its text's lines, from one to four.
void fitLines(QPlainTextEdit* edit) {
    // A plain text edit's document gives its height in lines, not pixels, and counts wrapped lines
    // too. Seven lines are held to four, and the rest is reached by scrolling.
    const int lines = qBound(1, int(edit->document()->size().height()), jsonMaximumLines);
    // The fixed height covers the whole widget, so everything around the text is added, top and
    // bottom. If the document margin were left out, the last line would be cut.
    const int margins = int(2 * edit->document()->documentMargin()) + 2 * edit->frameWidth() +
                        edit->contentsMargins().top() + edit->contentsMargins().bottom();
    edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + margins);
}

} // namespace

// m_rawInput and m_values are worked out from m_fields, so m_fields has to be declared before them
// in the class: members are initialised in the order of declaration. Values passed in replace the
// initial ones as a whole; they are not merged field by field.
TryToolSheet::TryToolSheet(AppModel& model, QWidget* host, const TryTarget& target,
                           const std::optional<Values>& values,
                           const std::optional<ToolRunOutcome>& outcome)
    : QDialog(host)
    , m_model(model)
    , m_target(target)
    , m_fields(ToolForm::fields(target.tool.inputSchema))
    , m_rawInput(rawInput(m_fields, target.tool.inputSchema))
    , m_values(values.value_or(initialValues(m_fields)))
    , m_outcome(outcome) {
    SheetFrame::setUp(this, widthPoints, heightPoints);
    setWindowTitle(QStringLiteral("Try ") + target.tool.name);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    m_form = new GroupedForm(this);
    // Needs m_form, and comes before the result section is added so that the input stands above
    // it.
    buildInput();
    m_result = m_form->addSection(QStringLiteral("Result"));
    column->addWidget(m_form, 1);
    column->addWidget(horizontalDivider(this));
    column->addWidget(buildFooter());
    // These two run last because they touch widgets made above: the first needs m_input, the
    // second m_run and m_result. An outcome passed to the constructor is shown here at once,
    // without a run.
    updateInputFooter();
    updateResult();
    // Typing starts in the first input, as the sheet opens.
    QWidget* first = m_rawEditor;
    // Without a raw editor the first field's control is taken. A tool that takes no input has
    // neither, and the focus is then left alone.
    if (!first && !m_fields.isEmpty())
        first = m_controls.value(m_fields.first().name);
    if (first)
        first->setFocus();
}

QWidget* TryToolSheet::buildHeader() {
    auto* header = new QWidget(this);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(SheetFrame::headerMargins());
    lines->setSpacing(Spacing::hairline);
    // A name of up to 128 characters, with nowhere to wrap: cut in the middle.
    auto* title = new ElidedLabel(titleLines, ElidedLabel::Cut::middle, header);
    title->setObjectName(QStringLiteral("toolTitle"));
    title->setFullText(QStringLiteral("Try ") + m_target.tool.name);
    ViewStyle::setTextStyle(title, TextStyle::headline);
    // A name of 40 characters gets no tooltip, one of 41 does. The test goes by length alone and
    // does not ask whether the label really cut the name.
    if (m_target.tool.name.size() > titleNameFits)
        title->setToolTip(m_target.tool.name);
    lines->addWidget(title);
    if (!m_target.tool.description.isEmpty()) {
        // At most two lines: a longer description ends in "…", the tooltip has it whole.
        auto* description = new ElidedLabel(descriptionLines, ElidedLabel::Cut::end, header);
        description->setObjectName(QStringLiteral("toolDescription"));
        description->setFullText(m_target.tool.description);
        ViewStyle::setTextStyle(description, TextStyle::callout);
        ViewStyle::setForeground(description, SystemColor::secondaryLabel);
        description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A tooltip of a screenful at most; a screen reader is given as much.
        ViewStyle::setWrappedToolTip(description, m_target.tool.description);
        lines->addWidget(description);
    }
    return header;
}

// Fills the input section in one of three ways: the raw JSON editor, a line saying that there is
// no input, or one row per field. m_rawInput is true only when there are no fields, so the loop
// adds nothing below the raw editor.
void TryToolSheet::buildInput() {
    m_input = m_form->addSection(QStringLiteral("Input"));
    if (m_rawInput) {
        m_input->addRow(buildRawEditor());
    } else if (m_fields.isEmpty()) {
        QLabel* none = ViewStyle::plainLabel(QStringLiteral("This tool takes no input."));
        ViewStyle::setForeground(none, SystemColor::secondaryLabel);
        m_input->addRow(none);
    }
    for (const ToolFormField& field : std::as_const(m_fields)) {
        const Control built = buildControl(field);
        ViewStyle::setWrappedToolTip(built.input, field.description);
        // This has to come before the required step below, which reads the description back and
        // extends it. The other way round, the text set here would replace the words that mark the
        // field as required.
        if (built.unset)
            built.input->setAccessibleDescription(
                unsetDescription(ElidedLabel::heardText(field.description)));
        // Keeps the control that takes the input, not the widget placed in the row, because the
        // constructor and showProblem() give it the focus.
        m_controls.insert(field.name, built.input);
        QWidget* row = m_input->addRow(controlLabel(field), built.shown);
        ViewStyle::setWrappedToolTip(row, field.description);
        if (field.required) {
            built.input->setAccessibleDescription(
                Accessibility::requiredDescription(built.input->accessibleDescription()));
            // Its "*" is said in words, not as a star.
            for (QLabel* label : row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                // The field's own label is told from other labels in the row by its buddy, the
                // widget shown beside it.
                if (label->buddy() == built.shown)
                    label->setAccessibleName(field.name);
            }
        }
    }
}

QWidget* TryToolSheet::buildRawEditor() {
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::item);
    column->addWidget(ViewStyle::plainLabel(QStringLiteral("Arguments (JSON)"), area));
    auto* frame = new EditorFrame(area);
    auto* inset = new QVBoxLayout(frame);
    inset->setContentsMargins(Spacing::item, Spacing::item, Spacing::item, Spacing::item);
    m_rawEditor = new LimitedTextEdit(TextLimit::characters, frame);
    m_rawEditor->setAccessibleName(QStringLiteral("Arguments (JSON)"));
    m_rawEditor->setFrameShape(QFrame::NoFrame);
    // The editor paints no background of its own, so that whatever the surrounding frame draws
    // shows through.
    m_rawEditor->viewport()->setAutoFillBackground(false);
    m_rawEditor->setBackgroundVisible(false);
    m_rawEditor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_rawEditor->setFont(ViewStyle::font(TextStyle::callout, true));
    m_rawEditor->setMinimumHeight(qRound(ViewStyle::scaled(rawEditorMinimumPoints)));
    // Tab moves on to the next control instead of putting a tab into the JSON, so the keyboard can
    // leave the editor.
    m_rawEditor->setTabChangesFocus(true);
    // The text is set before the signal is connected, so only later changes are written to
    // m_rawText.
    m_rawEditor->setPlainText(m_rawText);
    connect(m_rawEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_rawText = m_rawEditor->toPlainText(); });
    inset->addWidget(m_rawEditor);
    column->addWidget(frame);
    column->addWidget(TextLimit::note(m_rawEditor));
    return area;
}

// Makes the control for one field. The result names the widget that takes the input and the widget
// that goes into the row, which differ when the input is wrapped together with a note. Each kind
// stores plain text in m_values; turning it into a number, a truth value or JSON is left to
// ToolForm::arguments().
TryToolSheet::Control TryToolSheet::buildControl(const ToolFormField& field) {
    const QString name = field.name;
    switch (field.kind.value) {
    case ToolFormField::Kind::Case::boolean:
        return buildSwitch(field);
    case ToolFormField::Kind::Case::choice: {
        auto* choice = new QComboBox;
        choice->setAccessibleName(field.name);
        choice->setMinimumWidth(qRound(ViewStyle::scaled(fieldWidthPoints / 2)));
        // Only an optional field can be put back to no choice. The entry carries an empty text as
        // its data, so that picking it stores an empty value and not the words "Not set".
        if (!field.required)
            choice->addItem(QStringLiteral("Not set"), QString());
        for (const QString& option : field.kind.choices)
            choice->addItem(option, option);
        // When the value is none of the entries, findData() gives -1 and the box shows no
        // selection. That avoids displaying a first option that m_values does not hold.
        choice->setCurrentIndex(choice->findData(m_values.value(name)));
        // activated comes only from the user's choice, not from setCurrentIndex(), so the starting
        // value stays as it was until something is picked.
        connect(choice, &QComboBox::activated, this, [this, name, choice](int index) {
            m_values.insert(name, choice->itemData(index).toString());
        });
        return {choice, choice};
    }
    case ToolFormField::Kind::Case::json: {
        auto* edit = new LimitedTextEdit(TextLimit::characters);
        edit->setAdvice(defaultAdvice());
        edit->setAccessibleName(field.name);
        edit->setPlaceholderText(placeholder(field));
        edit->setFont(ViewStyle::font(TextStyle::body, true));
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Set before textChanged is connected: m_values keeps the starting text exactly as it was,
        // whatever the editor makes of it, until the text changes.
        edit->setPlainText(m_values.value(name));
        edit->setFixedWidth(qRound(ViewStyle::scaled(fieldWidthPoints)));
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, name, edit] { m_values.insert(name, edit->toPlainText()); });
        // The lines change with the text and with the width the editor is finally given; the
        // row grows with them.
        connect(edit->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, edit,
                [edit] { fitLines(edit); });
        // The frame already moves the text inwards, so its width is taken off the margin: with an
        // inset of 6 pixels and a frame of 1, the margin is 5. The margin has to be set before
        // fitLines(), which counts it into the height.
        ViewStyle::keepStyled(edit, QStringLiteral("height"), [edit](QWidget*) {
            // Its text starts where the line fields' text does.
            edit->document()->setDocumentMargin(
                qMax(0, qRound(ViewStyle::scaled(fieldTextInsetPoints)) - edit->frameWidth()));
            fitLines(edit);
        });
        return {edit, TextLimit::noted(edit)};
    }
    // These three kinds share a one-line field and differ only in the placeholder. A number that
    // cannot be read is therefore not stopped while typing; it comes up as a problem when Run is
    // pressed.
    case ToolFormField::Kind::Case::string:
    case ToolFormField::Kind::Case::integer:
    case ToolFormField::Kind::Case::number:
        break;
    }
    auto* line = new LimitedLineEdit(TextLimit::characters, m_values.value(name));
    line->setAdvice(defaultAdvice());
    line->setAccessibleName(field.name);
    line->setPlaceholderText(placeholder(field));
    line->setFixedWidth(qRound(ViewStyle::scaled(fieldWidthPoints)));
    // textEdited is sent for the user's edits only, not when the program sets the text. The
    // starting value in m_values thus stays whole even if the field shows less of it.
    connect(line, &QLineEdit::textEdited, this,
            [this, name](const QString& text) { m_values.insert(name, text); });
    return {line, TextLimit::noted(line)};
}

// An on/off field that sends nothing until it is switched says so beside the switch, so that
// "off" never stands for "the server decides".
TryToolSheet::Control TryToolSheet::buildSwitch(const ToolFormField& field) {
    const QString name = field.name;
    auto* toggle = new SwitchButton;
    toggle->setAccessibleName(name);
    // Done before any connection, so that showing an unset field as off does not store "false" for
    // it.
    toggle->setChecked(m_values.value(name) == u"true");
    // A plain switch is enough when the field has a definite start, or when its value shows that
    // it was switched before, as with values handed to the constructor.
    if (!ToolForm::startsUnset(field) || ToolForm::isSwitched(m_values.value(name))) {
        connect(toggle, &SwitchButton::toggled, this, [this, name](bool on) {
            m_values.insert(name, on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        return {toggle, toggle};
    }
    auto* holder = new QWidget;
    // The row is given the holder, not the switch, so focus sent to the holder has to be passed
    // on.
    holder->setFocusProxy(toggle);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::control);
    QLabel* unset = ViewStyle::plainLabel(unsetText(), holder);
    ViewStyle::setForeground(unset, SystemColor::secondaryLabel);
    line->addWidget(unset);
    toggle->setParent(holder);
    line->addWidget(toggle);
    // The first toggle ends the unset state for good: switching on and then off leaves "false" in
    // m_values and does not bring the note back. The spoken description loses its "Not set" at the
    // same moment, so that it agrees with what is seen.
    connect(toggle, &SwitchButton::toggled, this,
            [this, name, toggle, unset,
             description = ElidedLabel::heardText(field.description)](bool on) {
                m_values.insert(name, on ? QStringLiteral("true") : QStringLiteral("false"));
                unset->hide();
                toggle->setAccessibleDescription(description);
            });
    // The third member marks the field as unset, which makes buildInput() put "Not set" into the
    // spoken description.
    return {toggle, holder, true};
}

QWidget* TryToolSheet::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(Spacing::section, Spacing::section, Spacing::section, Spacing::section);
    row->setSpacing(Spacing::control);
    QLabel* note = ViewStyle::plainLabel(
        QStringLiteral("Runs on this computer only. The result is not saved or logged."), footer);
    ViewStyle::setTextStyle(note, TextStyle::footnote);
    ViewStyle::setForeground(note, SystemColor::secondaryLabel);
    row->addWidget(note);
    row->addStretch();
    m_done = new QPushButton(QStringLiteral("Done"), footer);
    m_run = new QPushButton(QStringLiteral("Run"), footer);
    ViewStyle::styleButton(m_done, ButtonKind::standard);
    ViewStyle::styleButton(m_run, ButtonKind::prominent);
    // Return presses Run, wherever the focused control does not use the key itself.
    m_run->setDefault(true);
    row->addWidget(m_done);
    row->addWidget(m_run);
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_run, &QPushButton::clicked, this, &TryToolSheet::start);
    return footer;
}

// Checks the input before anything runs. A problem is shown under the fields and ends the attempt;
// a tool with write access asks for confirmation first, and any other runs straight away.
void TryToolSheet::start() {
    const Arguments built = arguments(m_rawInput, m_fields, m_values, m_rawText);
    if (const QString* problem = std::get_if<QString>(&built)) {
        // The earlier result stays: only a run that starts replaces it.
        m_problem = *problem;
        updateInputFooter();
        showProblem();
        return;
    }
    // Input that can be read clears an earlier problem at once, even if the confirmation that
    // follows is declined.
    m_problem.reset();
    updateInputFooter();
    if (m_target.tool.access == ToolAccess::write) {
        const QString& tool = m_target.tool.name;
        Confirmation::open(this,
                           {QStringLiteral("Run ") + tool + QStringLiteral(" for real?"),
                            QStringLiteral("This will run ") + tool +
                                QStringLiteral(" on this computer for real. It can make changes."),
                            QStringLiteral("Run"), Confirmation::Role::normal,
                            QStringLiteral("Run Tool?")},
                           [self = QPointer<TryToolSheet>(this)] {
                               // The confirmation is answered later, by which time the sheet may
                               // have been deleted; the guarded pointer is then null and nothing
                               // runs.
                               if (self)
                                   self->run();
                           });
        return;
    }
    run();
}

void TryToolSheet::run() {
    // Allows one run at a time. Run is disabled only once a run has started, not while a
    // confirmation is open, so the button alone would not ensure this.
    if (m_isRunning)
        return;
    // The arguments are built anew instead of being carried through the confirmation, so the run
    // uses the values as they are now. If they no longer convert, nothing starts and the earlier
    // result stays.
    Arguments built = arguments(m_rawInput, m_fields, m_values, m_rawText);
    JSONValue* ready = std::get_if<JSONValue>(&built);
    if (!ready)
        return;
    // Both members change before updateResult(), which then disables Run and replaces the old
    // result with the progress row.
    m_isRunning = true;
    m_outcome.reset();
    updateResult();
    (void)awaitRun(QPointer<TryToolSheet>(this), &m_model, m_target.server, m_target.tool.name,
                   std::move(*ready));
}

// Takes its strings and arguments by value, because a coroutine keeps its parameters across the
// wait while references to the sheet's members would dangle once the sheet is deleted. For the
// same reason the sheet comes as a guarded pointer, tested again after the wait.
QCoro::Task<void> TryToolSheet::awaitRun(QPointer<TryToolSheet> sheet, AppModel* model,
                                         QString server, QString tool, JSONValue arguments) {
    const ToolRunOutcome outcome =
        co_await model->runTool(std::move(server), std::move(tool), std::move(arguments));
    // A sheet closed meanwhile takes the answer with it.
    if (sheet)
        sheet->finish(outcome);
}

// Ends the run that run() began. The flag has to be cleared before updateResult(), or the progress
// row would be drawn again and Run would stay disabled.
void TryToolSheet::finish(const ToolRunOutcome& outcome) {
    m_outcome = outcome;
    m_isRunning = false;
    updateResult();
}

// The field at fault takes the focus, and the message under the last field scrolls into view
// once the form has made room for it.
void TryToolSheet::showProblem() {
    if (QWidget* faulty = faultyControl())
        faulty->setFocus(Qt::OtherFocusReason);
    // The form is the timer's context: if it is destroyed first, the call is dropped, so the bare
    // form pointer is not used after its end. The footer is guarded separately, as it may go while
    // the form stays.
    QTimer::singleShot(0, m_form, [form = m_form, footer = QPointer<QLabel>(m_input->footer())] {
        if (footer && footer->isVisible())
            form->ensureWidgetVisible(footer);
    });
}

// Finds the control to focus by converting each field alone, since the message from arguments()
// does not say which field it is about. With fields a, b and c, of which b and c are bad, b's
// control is returned.
QWidget* TryToolSheet::faultyControl() const {
    if (m_rawInput)
        return m_rawEditor;
    // The arguments are built field by field, in order: the first that fails alone is the one.
    for (const ToolFormField& field : m_fields) {
        if (std::holds_alternative<QString>(arguments(false, {field}, m_values, QString())))
            return m_controls.value(field.name);
    }
    // No field fails alone, so showProblem() leaves the focus where it is.
    return nullptr;
}

// Follows every change of m_problem; the footer does not update by itself.
void TryToolSheet::updateInputFooter() {
    const Footer footer = inputFooter(m_problem, m_fields);
    m_input->setFooter(footer.text, footer.color);
}

// Rebuilds the result section from nothing each time, so no row of an earlier state can remain.
// Before the first run there is neither a run nor an outcome, and the section is hidden.
void TryToolSheet::updateResult() {
    m_run->setEnabled(!m_isRunning);
    m_result->removeRows();
    // The view belonged to the rows just removed, so the pointer must not outlive them. Only
    // addFinishedResult() sets it again.
    m_resultText = nullptr;
    m_result->setVisible(m_isRunning || m_outcome);
    if (m_isRunning) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Spacing::control);
        line->addWidget(new Spinner(ControlSize::small, row));
        QLabel* running = ViewStyle::plainLabel(QStringLiteral("Running…"), row);
        ViewStyle::setForeground(running, SystemColor::secondaryLabel);
        line->addWidget(running, 1);
        m_result->addRow(row);
    } else if (m_outcome && m_outcome->kind == ToolRunOutcome::Kind::failed) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Spacing::item);
        line->addWidget(
            symbolView(QStringLiteral("exclamationmark.triangle.fill"), SystemColor::red, row), 0,
            Qt::AlignTop);
        QLabel* message = ViewStyle::plainLabel(m_outcome->message, row);
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ViewStyle::setForeground(message, SystemColor::red);
        line->addWidget(message, 1);
        m_result->addRow(row);
        Accessibility::announce(this, m_outcome->message);
    } else if (m_outcome) {
        addFinishedResult(m_outcome->result);
    }
}

// Adds a status line, the answer's text and, for a long answer, a note of how much is left out. An
// error reported by the tool changes only the symbol and the status; its text is shown like any
// other.
void TryToolSheet::addFinishedResult(const ToolCallResult& result) {
    auto* label = new QWidget;
    auto* line = new QHBoxLayout(label);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::item);
    const bool failed = result.isError;
    line->addWidget(symbolView(failed ? QStringLiteral("exclamationmark.triangle.fill")
                                      : QStringLiteral("checkmark.circle.fill"),
                               failed ? SystemColor::red : SystemColor::green, label));
    const QString status =
        failed ? QStringLiteral("The tool reported an error") : QStringLiteral("Succeeded");
    line->addWidget(ViewStyle::plainLabel(status, label));
    line->addStretch();
    QLabel* duration = ViewStyle::plainLabel(Presentation::duration(result.milliseconds), label);
    // Status and duration are announced together, as the new rows do not take the focus.
    Accessibility::announce(this, status + u' ' + duration->text());
    ViewStyle::setForeground(duration, SystemColor::secondaryLabel);
    line->addWidget(duration);
    m_result->addRow(label);

    m_resultText = new ToolResultView;
    const QString text = result.displayText();
    // An empty answer is replaced by a sentence, which then is the view's result and is what
    // copying gives.
    m_resultText->setResult(text.isEmpty() ? QStringLiteral("The tool returned nothing.") : text);
    m_resultText->setAccessibleName(QStringLiteral("Result"));
    m_resultText->setFont(ViewStyle::font(TextStyle::callout, true));
    m_resultText->setFrameShape(QFrame::NoFrame);
    m_resultText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_resultText->setMinimumHeight(qRound(ViewStyle::scaled(resultMinimumPoints)));
    m_resultText->setMaximumHeight(qRound(ViewStyle::scaled(resultMaximumPoints)));
    m_result->addRow(m_resultText);
    // Zero means that the whole answer is shown and no note is needed. An answer of 100,250 plain
    // letters leaves 250 hidden.
    if (const qsizetype hidden = m_resultText->hiddenCharacters()) {
        QLabel* more = ViewStyle::plainLabel(ToolResultView::hiddenText(hidden));
        ViewStyle::setForeground(more, SystemColor::secondaryLabel);
        m_result->addRow(more);
    }
}

// Decides whether arguments are typed as JSON. Without fields, a missing schema, one that is not
// an object, or one such as {"type": "object"} gives true, because nothing says what the tool
// takes. With "properties": {} it gives false, and buildInput() says that there is no input.
bool TryToolSheet::rawInput(const QList<ToolFormField>& fields,
                            const std::optional<JSONValue>& schema) {
    if (!fields.isEmpty())
        return false;
    const JSONValue::Object* object = schema ? schema->objectRef() : nullptr;
    return !object || !object->contains(QStringLiteral("properties"));
}

// Gives every field an entry, including those that start without a value.
TryToolSheet::Values TryToolSheet::initialValues(const QList<ToolFormField>& fields) {
    Values values;
    for (const ToolFormField& field : fields)
        values.insert(field.name, ToolForm::initialText(field));
    return values;
}

// Turns a failed conversion into its message, so callers see either a JSON value or a text and no
// exception leaves here. It works on its parameters alone, which lets faultyControl() try a single
// field.
TryToolSheet::Arguments TryToolSheet::arguments(bool rawInput, const QList<ToolFormField>& fields,
                                                const Values& values, const QString& rawText) {
    try {
        return rawInput ? ToolForm::rawArguments(rawText) : ToolForm::arguments(fields, values);
    } catch (const ToolFormError& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("The input could not be read.");
    }
}

// A problem takes the place of the hint about required fields; with neither, the footer is empty.
// The hint names no colour and leaves that to the section.
TryToolSheet::Footer TryToolSheet::inputFooter(const std::optional<QString>& problem,
                                               const QList<ToolFormField>& fields) {
    if (problem)
        return {*problem, SystemColor::red};
    const bool anyRequired = std::any_of(fields.cbegin(), fields.cend(),
                                         [](const ToolFormField& field) { return field.required; });
    if (anyRequired)
        return {QStringLiteral("Fields marked * are required."), std::nullopt};
    return {};
}

QString TryToolSheet::unsetText() {
    return QStringLiteral("Not set");
}

// "Follow links" becomes "Not set. Follow links"; without a description only "Not set" is said,
// with no stray full stop.
QString TryToolSheet::unsetDescription(const QString& description) {
    return description.isEmpty() ? unsetText() : unsetText() + QStringLiteral(". ") + description;
}

// The star is for the eye only: buildInput() gives the label the bare name for screen readers.
QString TryToolSheet::controlLabel(const ToolFormField& field) {
    return field.required ? field.name + QStringLiteral(" *") : field.name;
}

// Numbers and JSON name the expected form whether required or not, while a text field only says
// when it may be left empty. Switches and choices have no placeholder, so they get an empty text.
QString TryToolSheet::placeholder(const ToolFormField& field) {
    switch (field.kind.value) {
    case ToolFormField::Kind::Case::string:
        return field.required ? QString() : QStringLiteral("Optional");
    case ToolFormField::Kind::Case::integer:
        return QStringLiteral("Whole number");
    case ToolFormField::Kind::Case::number:
        return QStringLiteral("Number");
    case ToolFormField::Kind::Case::json:
        return QStringLiteral("JSON");
    case ToolFormField::Kind::Case::boolean:
    case ToolFormField::Kind::Case::choice:
        break;
    }
    return {};
}

// The sheet's own focus order goes first; Qt's order is used only when step() reports that it did
// not move the focus.
bool TryToolSheet::focusNextPrevChild(bool next) {
    return FocusOrder::step(this, next) || QDialog::focusNextPrevChild(next);
}

} // namespace tw
