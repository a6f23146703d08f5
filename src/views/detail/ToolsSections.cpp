/*
 * Builds the sections of a form that show one server's tools, and keeps them in step with the
 * model. The constructor makes the widgets once; refresh() then has plan() decide what is shown,
 * fills the read and write groups and updates the rows already made. Both groups share m_rows,
 * keyed by tool name: their lists fetch rows through rowFor() and hand them back through
 * releaseRow(), so a row can move from one group to the other. Each group's shown set remembers
 * the last fill, and refresh() has to compare against it before filling again.
 */
#include "views/detail/ToolsSections.h"

#include "core/agent/PackageRunner.h"
#include "core/config/Validation.h"
#include "model/AppModel.h"
#include "views/common/GroupedForm.h"
#include "views/common/RelativeTime.h"
#include "views/common/Spinner.h"
#include "views/common/SwitchButton.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"
#include "views/detail/ToolList.h"
#include "views/detail/ToolRowView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

constexpr qreal symbolPoints = 14;

QLabel* secondaryText(const QString& text, QWidget* parent = nullptr) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    label->setWordWrap(true);
    return label;
}

} // namespace

ToolsSections::ToolsSections(AppModel* model, const QString& name, GroupedForm* form,
                             QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_name(name)
    , m_form(form) {
    m_tools.section = form->addSection(QStringLiteral("Tools"));
    QLabel* errorText = nullptr;
    m_tools.section->addRow(errorLabel(errorText))->setObjectName(QStringLiteral("errorRow"));
    m_tools.error = errorText;
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::control);
    m_tools.spinner = new Spinner(ControlSize::small, line);
    m_tools.text = secondaryText(QString(), line);
    layout->addWidget(m_tools.spinner);
    layout->addWidget(m_tools.text, 1);
    m_tools.statusRow = m_tools.section->addRow(line);

    // An error has two places: the row in the Tools section while there are no tools, and this
    // section above the groups when there are some. refresh() shows at most one of them.
    m_error = form->addSection();
    m_error->addRow(errorLabel(m_errorText));

    makeGroup(m_read, form, QStringLiteral("Can Read"), ToolAccess::read);
    makeGroup(m_write, form, QStringLiteral("Can Make Changes"), ToolAccess::write);
}

// Returns the widget for the row and hands its text label back through the parameter. refresh()
// finds the row to hide by going two parents up from the text, so the text has to stay a direct
// child of this widget.
QWidget* ToolsSections::errorLabel(QLabel*& text) {
    auto* label = new QWidget;
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::item);
    auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle"), SystemColor::red,
                                  qRound(ViewStyle::scaled(symbolPoints)), label);
    text = ViewStyle::plainLabel(QString(), label);
    text->setWordWrap(true);
    ViewStyle::setForeground(text, SystemColor::red);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return label;
}

void ToolsSections::makeGroup(Group& group, GroupedForm* form, const QString& title,
                              ToolAccess access) {
    group.title = title;
    group.section = form->addSection();
    // The header carries a count, a spinner and the switch-all button beside the title.
    auto* header = new QWidget(group.section);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(Spacing::wide, 0, Spacing::wide, 0);
    layout->setSpacing(Spacing::control);
    QLabel* titleLabel = ViewStyle::plainLabel(title, header);
    ViewStyle::setTextStyle(titleLabel, TextStyle::headline);
    group.count = ViewStyle::plainLabel(QString(), header);
    ViewStyle::setTextStyle(group.count, TextStyle::subheadline);
    ViewStyle::setForeground(group.count, SystemColor::secondaryLabel);
    group.spinner = new Spinner(ControlSize::small, header);
    group.switchAll = new QPushButton(header);
    ViewStyle::styleButton(group.switchAll, ButtonKind::borderless);
    ViewStyle::setTextStyle(group.switchAll, TextStyle::subheadline);
    layout->addWidget(titleLabel);
    layout->addWidget(group.count);
    layout->addWidget(group.spinner);
    layout->addStretch();
    layout->addWidget(group.switchAll);
    // The cast is unchecked and relies on the section using a QVBoxLayout. Index 0 puts the header
    // above the rows.
    static_cast<QVBoxLayout*>(group.section->layout())->insertWidget(0, header);
    // First among the section's widgets too, so that a screen reader reads it before its rows.
    header->lower();

    group.list = new ToolList(
        m_form, [this](const ToolEntry& entry) { return rowFor(entry); },
        [this](ToolRowView* row) { releaseRow(row); });
    group.list->setAccessibleName(title);
    group.listRow = group.section->addRow(group.list);
    // The list's rows carry a row's margins themselves.
    group.listRow->layout()->setContentsMargins(0, 0, 0, 0);
    group.noneRow = group.section->addRow(secondaryText(QStringLiteral("None")));

    connect(group.switchAll, &QPushButton::clicked, this, [this, access] {
        // Groups are read afresh at the click, not captured when the button was made. Unless every
        // tool is on, the click turns them on: 3 of 5 on means on, 5 of 5 means off. This has to
        // agree with switchAllText(), which labels the button by the same comparison.
        const ToolGroups groups = m_model->toolGroups(m_name);
        const QList<ToolEntry>& entries = access == ToolAccess::read ? groups.read : groups.write;
        m_model->setAllTools(m_name, access, ToolGroups::countOn(entries) != entries.size());
    });
}

// Works from its arguments alone and touches no widget; refresh() carries the result out.
ToolsSections::Plan ToolsSections::plan(const ToolGroups& groups, bool inspecting, bool inspected,
                                        const std::optional<QString>& error,
                                        const std::optional<QString>& runner) {
    Plan plan;
    plan.noTools = groups.read.isEmpty() && groups.write.isEmpty();
    plan.error = error;
    plan.inspecting = inspecting;
    // After a failed inspection the error says it all: the server was checked.
    if (plan.noTools && (inspecting || !error))
        plan.emptyText = emptyText(inspecting, inspected, runner);
    // Only the read group disappears when empty. The write group stays as long as there is any
    // tool, with "None" if need be, because it carries the footer for both.
    plan.showRead = !groups.read.isEmpty();
    return plan;
}

// A running check comes first, so a server that was found empty before still reads as being asked
// while it is checked again. The runner matters only during a check.
QString ToolsSections::emptyText(bool inspecting, bool inspected,
                                 const std::optional<QString>& runner) {
    if (inspecting && runner)
        return QStringLiteral("Asking the server what it offers… On its first start %1 "
                              "downloads the server, which can take a few minutes.")
            .arg(*runner);
    if (inspecting)
        return QStringLiteral("Asking the server what it offers…");
    if (inspected)
        return QStringLiteral("This server offers no tools.");
    return QStringLiteral(
        "Not checked yet. Use Refresh Tools in the toolbar to ask the server what it offers.");
}

QString ToolsSections::countText(const QList<ToolEntry>& entries) {
    if (entries.isEmpty())
        return {};
    return QStringLiteral("%1 of %2 on").arg(ToolGroups::countOn(entries)).arg(entries.size());
}

// No value means no button, for an empty group has nothing to switch.
std::optional<QString> ToolsSections::switchAllText(const QList<ToolEntry>& entries) {
    if (entries.isEmpty())
        return std::nullopt;
    return ToolGroups::countOn(entries) == entries.size() ? QStringLiteral("Turn All Off")
                                                          : QStringLiteral("Turn All On");
}

QString ToolsSections::footer(const std::optional<QDateTime>& inspectedAt, const QDateTime& now) {
    QString text = QStringLiteral("Agents only see the tools that are switched on.");
    if (inspectedAt)
        text += QStringLiteral(" Last checked ") + relativeTime(*inspectedAt, now) + u'.';
    return text;
}

QPushButton* ToolsSections::switchAllButton(ToolAccess access) const {
    return access == ToolAccess::read ? m_read.switchAll : m_write.switchAll;
}

void ToolsSections::refresh(const ToolGroups& groups, const QDateTime& now) {
    const bool inspecting = m_model->inspecting().contains(m_name);
    const auto entry = m_model->draft().servers.constFind(m_name);
    // The server may be missing from the draft, in which case there is no runner to name.
    const std::optional<QString> runner =
        entry == m_model->draft().servers.cend() ? std::nullopt : PackageRunner::name(*entry);
    const Plan shown = plan(groups, inspecting, m_model->hasBeenInspected(m_name),
                            m_model->inspectError(m_name), runner);
    const bool editable = m_model->loadState().kind != ConfigLoadResult::Kind::invalid;

    m_tools.section->setVisible(shown.noTools);
    m_tools.error->parentWidget()->parentWidget()->setVisible(shown.error.has_value());
    m_tools.error->setText(shown.error.value_or(QString()));
    m_tools.spinner->setVisible(shown.noTools && inspecting);
    m_tools.text->setText(shown.emptyText);
    // After a failed check without tools there is no text and no spinner, so the row goes and the
    // error stands alone.
    m_tools.statusRow->setVisible(shown.noTools && (inspecting || !shown.emptyText.isEmpty()));

    m_error->setVisible(!shown.noTools && shown.error.has_value());
    m_errorText->setText(shown.error.value_or(QString()));

    m_read.section->setVisible(!shown.noTools && shown.showRead);
    m_write.section->setVisible(!shown.noTools);
    // Has to come before fillGroup(), which overwrites the shown sets this compares with.
    const QList<QPointer<ToolRowView>> moved = movedRows(groups);
    // A row lifted out of its section loses the window's focus, which Qt then hands to some
    // other control, scrolling the page to it: the focus waits off the rows instead.
    QPointer<QWidget> focused = m_form->window()->focusWidget();
    // Focus in any row counts here, not just in one that moves.
    const bool holdFocus = !moved.isEmpty() && isInRow(focused);
    if (holdFocus)
        focused->clearFocus();
    // Taken before the lists change, as filling them can change the page's height and with it the
    // scroll position.
    const int place = m_form->verticalScrollBar()->value();
    fillGroup(m_read, groups.read, inspecting, editable);
    fillGroup(m_write, groups.write, inspecting, editable);
    refreshFooter(now);
    if (!moved.isEmpty())
        showMoved(moved, place, holdFocus ? focused : nullptr);

    updateMadeRows(groups, editable);
}

// Rows made earlier show their tools as they are now; rows of tools that are gone go with them.
void ToolsSections::updateMadeRows(const ToolGroups& groups, bool editable) {
    if (m_rows.isEmpty())
        return;
    // The pointers lead into the caller's groups and are used only within this call. Looking tools
    // up by name here avoids searching both lists for each row.
    QHash<QString, const ToolEntry*> current;
    current.reserve(groups.read.size() + groups.write.size());
    for (const QList<ToolEntry>* group : {&groups.read, &groups.write}) {
        for (const ToolEntry& entry : *group)
            current.insert(entry.name, &entry);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const ToolEntry* entry = current.value(it.key());
        if (!entry) {
            // Deletion waits for the event loop, so a row still handling an event can finish;
            // hiding it takes it off the page at once.
            it.value()->deleteLater();
            it.value()->hide();
            it = m_rows.erase(it);
            continue;
        }
        it.value()->setEntry(*entry);
        it.value()->setSwitchEnabled(editable && canSwitch(*entry));
        ++it;
    }
}

// The shown sets decide which list is asked, and that list makes the row if it has none yet. A
// tool in neither group gives whatever m_rows still holds, or null.
ToolRowView* ToolsSections::row(const QString& tool) {
    // A row lifted out of a list for a move is placed by the list it went to.
    if (m_read.shown.contains(tool))
        return m_read.list->row(tool);
    if (m_write.shown.contains(tool))
        return m_write.list->row(tool);
    return m_rows.value(tool);
}

void ToolsSections::refreshFooter(const QDateTime& now) {
    QString text = footer(m_model->inspectedAt(m_name), now);
    // The notes come from fillGroup(), so both groups must be filled before this runs in a
    // refresh.
    if (!m_write.note.isEmpty())
        text += u' ' + m_write.note;
    m_write.section->setFooter(text);
    m_read.section->setFooter(m_read.note);
}

// False at the limit, and also below it when each tool that is off has a name the validator
// refuses.
bool ToolsSections::canTurnMoreOn(const QList<ToolEntry>& entries) {
    if (ToolGroups::countOn(entries) >= ConfigValidator::maxTools)
        return false;
    return std::any_of(entries.begin(), entries.end(), [](const ToolEntry& entry) {
        return !entry.isOn && ConfigValidator::isValidToolName(entry.name);
    });
}

QString ToolsSections::stayOffText(qsizetype count) {
    // The file takes 500 of each group: a server may have 500 read tools and 500 others on.
    return count == 1 ? QStringLiteral("At most 500 tools can be on in this group, so 1 stays off.")
                      : QStringLiteral("At most 500 tools can be on in this group, so %1 stay off.")
                            .arg(QLocale().toString(count));
}

// Sorts tools into on, off but allowed, and off with a refused name. Allowed ones are mentioned
// only once the limit is reached: with 20 of them and 1 refused name, a full group gets both
// sentences, while a group below the limit gets only the one about the name. A tool that is on
// counts as on whatever its name.
QString ToolsSections::limitNote(const QList<ToolEntry>& entries) {
    qsizetype on = 0;
    qsizetype offAllowed = 0;
    qsizetype refused = 0;
    for (const ToolEntry& entry : entries) {
        if (entry.isOn)
            ++on;
        else if (!ConfigValidator::isValidToolName(entry.name))
            ++refused;
        else
            ++offAllowed;
    }
    QStringList notes;
    if (on >= ConfigValidator::maxTools && offAllowed > 0)
        notes.append(stayOffText(offAllowed));
    if (refused > 0)
        notes.append(refused == 1 ? QStringLiteral("1 tool stays off: its name is longer than "
                                                   "128 characters.")
                                  : QStringLiteral("%1 tools stay off: their names are longer "
                                                   "than 128 characters.")
                                        .arg(refused));
    return notes.join(u' ');
}

// Starts at the widget itself and climbs its parents, so a row's switch or button counts as in the
// row. Null, as when nothing has the focus, gives false.
bool ToolsSections::isInRow(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const ToolRowView*>(widget))
            return true;
    }
    return false;
}

// A tool has moved if it is in one group now and was in the other at the last fill. Only tools
// with a made row are returned: one far out of view changes groups without scrolling the page. On
// the first refresh both shown sets are empty and nothing has moved. The pointers are guarded
// because filling the lists may release a row before showMoved() gets to it.
QList<QPointer<ToolRowView>> ToolsSections::movedRows(const ToolGroups& groups) const {
    QList<QPointer<ToolRowView>> moved;
    const auto into = [&](const QList<ToolEntry>& entries, const Group& from) {
        if (from.shown.isEmpty())
            return;
        for (const ToolEntry& entry : entries) {
            if (from.shown.contains(entry.name) && m_rows.value(entry.name))
                moved.append(m_rows.value(entry.name));
        }
    };
    into(groups.read, m_write);
    into(groups.write, m_read);
    return moved;
}

// The page stays where it was and scrolls only as far as the moved rows need to be seen. The
// sections are laid out now, not on later turns of the event loop: passes in between would
// shrink the page for a moment and clamp its place.
void ToolsSections::showMoved(const QList<QPointer<ToolRowView>>& rows, int place,
                              QPointer<QWidget> focused) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_form->verticalScrollBar()->setValue(place);
    for (const QPointer<ToolRowView>& row : rows) {
        if (!row)
            continue;
        // In its place in the list it went to, which may not have made it yet.
        this->row(row->entry().name);
        // Scrolls no further than needed for each row in turn, so with rows far apart the last one
        // decides where the page ends up.
        m_form->ensureWidgetVisible(row, 0, Spacing::item);
    }
    // The focus goes back only if its widget is still there and visible and no other control has
    // taken it meanwhile.
    if (focused && focused->isVisible() && !m_form->window()->focusWidget())
        focused->setFocus(Qt::OtherFocusReason);
}

void ToolsSections::releaseRow(ToolRowView* row) {
    // Out of m_rows first, so that the next rowFor() for this tool makes a new row instead of
    // returning one about to be deleted.
    m_rows.remove(row->entry().name);
    row->hide();
    row->deleteLater();
}

// A name the file refuses cannot be switched on; one that is on can still be switched off.
bool ToolsSections::canSwitch(const ToolEntry& entry) {
    return entry.isOn || ConfigValidator::isValidToolName(entry.name);
}

ToolRowView* ToolsSections::rowFor(const ToolEntry& entry) {
    // A reference to the map's slot, which is null for a new name and filled below. Nothing may be
    // added to m_rows while it is in use, since that could move the slot.
    ToolRowView*& row = m_rows[entry.name];
    if (!row) {
        row = new ToolRowView(m_model, m_name, entry);
        row->setSwitchEnabled(m_model->loadState().kind != ConfigLoadResult::Kind::invalid &&
                              canSwitch(entry));
    } else {
        // The switch's enabled state is left alone here; updateMadeRows() sets it at the end of a
        // refresh.
        row->setEntry(entry);
    }
    return row;
}

void ToolsSections::fillGroup(Group& group, const QList<ToolEntry>& entries, bool inspecting,
                              bool editable) {
    group.count->setText(countText(entries));
    group.count->setVisible(!entries.isEmpty());
    group.spinner->setVisible(inspecting);
    const std::optional<QString> switchAll = switchAllText(entries);
    group.switchAll->setVisible(switchAll.has_value());
    group.switchAll->setText(switchAll.value_or(QString()));
    // Heard alone, "Turn All Off" does not say which section it turns off.
    group.switchAll->setAccessibleName(switchAll ? group.title + QStringLiteral(": ") + *switchAll
                                                 : QString());
    group.note = limitNote(entries);

    QSet<QString> names;
    names.reserve(entries.size());
    for (const ToolEntry& entry : entries)
        names.insert(entry.name);
    group.shown = names;
    group.listRow->setVisible(!entries.isEmpty());
    group.noneRow->setVisible(entries.isEmpty());
    group.list->setEntries(entries);

    // At the limit "Turn All On" would change nothing; greyed, it says why where it is pointed at.
    const bool stuck =
        switchAll && ToolGroups::countOn(entries) != entries.size() && !canTurnMoreOn(entries);
    // A group with everything on is not stuck, because its button then turns tools off.
    const bool enabled = editable && !stuck;
    // Must run before setEnabled(false), while the button still has the focus. With an invalid
    // configuration it is skipped, as the switches are disabled too and could not take the focus.
    if (!enabled && editable && group.switchAll->hasFocus())
        keepFocusNear(group, entries);
    group.switchAll->setEnabled(enabled);
    group.switchAll->setToolTip(stuck ? group.note : QString());
}

// Greyed with the focus, the button would pass it on to the next control that takes it, which
// may be thousands of rows down, and the page would scroll there: the group's first switch
// takes it, just below.
void ToolsSections::keepFocusNear(Group& group, const QList<ToolEntry>& entries) {
    // Tools that cannot be switched are passed over, as their disabled switches take no focus. If
    // none is left, the focus is not moved here. row() makes the row if it is out of view.
    const auto first = std::find_if(entries.begin(), entries.end(), &ToolsSections::canSwitch);
    if (first != entries.end())
        group.list->row(first->name)->switchButton()->setFocus(Qt::OtherFocusReason);
}

} // namespace tw
