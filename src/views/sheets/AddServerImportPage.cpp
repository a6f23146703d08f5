/*
 * Shows one of three contents above a fixed footer: a spinner while there is no discovery result,
 * an empty state, or a form of found servers with checkboxes. The model's discovery decides the
 * content, and each change to it rebuilds that part from nothing. Ticks are kept in the shared
 * AddServerState by proposed name, not in the checkboxes, so they outlive a rebuild. Ticks and
 * draft changes end in updateFooter, which works out the note, the button label and whether adding
 * is allowed. The static functions hold those rules and depend only on their arguments.
 */
#include "views/sheets/AddServerImportPage.h"

#include "views/common/Divider.h"
#include "views/common/ElidedLabel.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/GroupedForm.h"
#include "views/common/ServerIcon.h"
#include "views/common/Spinner.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr qreal serverIconPoints = 26;

} // namespace

AddServerImportPage::AddServerImportPage(AppModel& model, AddServerState* state, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_state(state)
    , m_contentArea(new QVBoxLayout)
    , m_manual(new QPushButton(QStringLiteral("Add Manually…"), this))
    , m_limit(ViewStyle::plainLabel(QString(), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_add(new QPushButton(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_contentArea->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the content all spare height, which keeps the footer at the bottom.
    column->addLayout(m_contentArea, 1);
    column->addWidget(horizontalDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(Spacing::section, Spacing::section, Spacing::section,
                               Spacing::section);
    footer->setSpacing(Spacing::control);
    footer->addWidget(m_manual);
    footer->addStretch();
    footer->addWidget(m_limit);
    footer->addWidget(m_cancel);
    footer->addWidget(m_add);
    column->addLayout(footer);

    ViewStyle::styleButton(m_manual, ButtonKind::standard);
    ViewStyle::styleButton(m_cancel, ButtonKind::standard);
    ViewStyle::styleButton(m_add, ButtonKind::prominent);
    ViewStyle::setForeground(m_limit, SystemColor::secondaryLabel);

    connect(m_manual, &QPushButton::clicked, this, &AddServerImportPage::manualRequested);
    connect(m_cancel, &QPushButton::clicked, this, &AddServerImportPage::closeRequested);
    connect(m_add, &QPushButton::clicked, this, &AddServerImportPage::add);
    // A draft change alters only how many more servers fit, so the footer is enough and the list
    // stays as it is. rebuildContent ends by refreshing the footer too.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Field field) {
        if (field == AppModel::Field::discovery)
            rebuildContent();
        else if (field == AppModel::Field::draft)
            updateFooter();
    });
    rebuildContent();
}

void AddServerImportPage::rebuildContent() {
    // These point at widgets inside the content deleted next. They are dropped first so that
    // updateFooter and the accessors never meet a deleted checkbox or button.
    m_checks.clear();
    m_clearSelection = nullptr;
    // The deletion is immediate, so a rebuild must not be started from a signal of the content's
    // own widgets. The checkbox and Clear Selection handlers call only updateFooter for that
    // reason to hold.
    if (m_current)
        delete m_current;
    const std::optional<DiscoveryResult>& discovery = m_model.discovery();
    m_shown = content(discovery);
    // content() answers nothingFound or list only when a result is present, which is what allows
    // *discovery to be read in those two cases.
    switch (m_shown) {
    case Content::looking:
        m_current = buildLooking();
        break;
    case Content::nothingFound:
        m_current = buildNothingFound(*discovery);
        break;
    case Content::list:
        m_current = buildList(*discovery);
        break;
    }
    m_contentArea->addWidget(m_current);
    // A layout shows a widget added to a visible parent only on the next turn of the loop.
    m_current->show();
    updateFooter();
}

QWidget* AddServerImportPage::buildLooking() {
    auto* looking = new QWidget(this);
    auto* column = new QVBoxLayout(looking);
    column->setSpacing(Spacing::wide);
    column->addStretch();
    auto* spinner = new Spinner(ControlSize::regular, looking);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* text = ViewStyle::plainLabel(lookingText, looking);
    text->setAlignment(Qt::AlignCenter);
    ViewStyle::setForeground(text, SystemColor::secondaryLabel);
    column->addWidget(text);
    column->addStretch();
    return looking;
}

QWidget* AddServerImportPage::buildNothingFound(const DiscoveryResult& result) {
    return new EmptyStatePanel(QStringLiteral("magnifyingglass"),
                               QStringLiteral("No Servers Found"),
                               nothingFoundDescription(result.alreadyAdded), this);
}

// Each section appears only if its own list has entries, so m_clearSelection stays null when there
// are only servers that are already remote. The unreadable sources get a section without rows,
// whose footer carries the sentence.
QWidget* AddServerImportPage::buildList(const DiscoveryResult& result) {
    auto* form = new GroupedForm(this);
    if (!result.servers.isEmpty()) {
        FormSection* found = form->addSection(QStringLiteral("Found on This Computer"));
        // The header's trailing button sits in the header label's own row.
        m_clearSelection = new QPushButton(QStringLiteral("Clear Selection"), found->header());
        ViewStyle::styleButton(m_clearSelection, ButtonKind::borderless, ControlSize::small);
        auto* headerRow = new QHBoxLayout(found->header());
        headerRow->setContentsMargins(0, 0, Spacing::wide, 0);
        headerRow->addStretch();
        headerRow->addWidget(m_clearSelection);
        // A QLabel's size hint comes from its text and ignores a layout placed in it, so the
        // button's height has to be claimed here. The height also stays the same when updateFooter
        // hides the button, and the rows below do not jump.
        found->header()->setMinimumHeight(m_clearSelection->sizeHint().height());
        connect(m_clearSelection, &QPushButton::clicked, this, [this] {
            // The selection is emptied in one go and the boxes are then unticked with their
            // signals blocked. Otherwise each box would call setTicked and refresh the footer:
            // three ticked boxes would mean four refreshes instead of one.
            m_state->selected.clear();
            for (QCheckBox* check : std::as_const(m_checks)) {
                const QSignalBlocker quiet(check);
                check->setChecked(false);
            }
            updateFooter();
        });
        for (const DiscoveredServer& server : result.servers)
            found->addRow(foundRow(server));
        found->setFooter(QStringLiteral(
            "Select the servers you want to import. Their credentials come with them. Review "
            "which tools are on before you save."));
    }
    if (!result.alreadyRemote.isEmpty()) {
        FormSection* remote = form->addSection(QStringLiteral("Already Remote — Not Needed"));
        for (const RemoteServerNote& note : result.alreadyRemote) {
            auto* label = new QWidget;
            auto* line = new QHBoxLayout(label);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(Spacing::item);
            auto* globe = new SymbolView(QStringLiteral("globe"), SystemColor::accent,
                                         qRound(ViewStyle::scaled(14)), label);
            line->addWidget(globe);
            QLabel* title = ViewStyle::plainLabel(note.title, label);
            line->addWidget(title, 1);
            QLabel* host = ViewStyle::plainLabel(note.host, label);
            ViewStyle::setForeground(host, SystemColor::secondaryLabel);
            line->addWidget(host);
            remote->addRow(label);
        }
        remote->setFooter(QStringLiteral(
            "These are on the internet already, so agents can reach them without the bridge."));
    }
    if (!result.unreadable.isEmpty()) {
        auto* unreadable = new FormSection;
        unreadable->setFooter(unreadableText(result.unreadable));
        form->addSection(unreadable);
    }
    return form;
}

QWidget* AddServerImportPage::foundRow(const DiscoveredServer& server) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::wide);

    auto* check = new QCheckBox(row);
    check->setAccessibleName(server.proposedTitle);
    // Restores the tick from the shared state after a rebuild. It is set before toggled is
    // connected, so restoring it does not count as the user's tick.
    check->setChecked(m_state->selected.contains(server.proposedName));
    m_checks.insert(server.proposedName, check);
    // Copied for the lambda, because the server belongs to a discovery result that the row should
    // not rely on after it is built.
    const QString name = server.proposedName;
    connect(check, &QCheckBox::toggled, this,
            [this, name](bool ticked) { setTicked(name, ticked); });
    line->addWidget(check);

    line->addWidget(new ServerIcon(server.proposedName, server.config,
                                   qRound(ViewStyle::scaled(serverIconPoints)), row));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(ViewStyle::plainLabel(server.proposedTitle, row));
    auto* detail = new ElidedLabel(1, row);
    detail->setFullText(server.sourceList() + QStringLiteral(" · ") + server.summary);
    ViewStyle::setTextStyle(detail, TextStyle::callout);
    ViewStyle::setForeground(detail, SystemColor::secondaryLabel);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    return row;
}

void AddServerImportPage::setTicked(const QString& name, bool ticked) {
    if (ticked)
        m_state->selected.insert(name);
    else
        m_state->selected.remove(name);
    updateFooter();
}

void AddServerImportPage::updateFooter() {
    // Counts the servers chosen() finds, not the names in the selection. A name ticked earlier
    // that the present result no longer lists stays in the set but adds nothing here.
    const qsizetype count = chosen(m_model.discovery(), m_state->selected).size();
    const int left = remaining(m_model.draft().servers.size());
    const QString note = limitNote(count, left);
    m_limit->setText(note);
    m_limit->setVisible(!note.isEmpty());
    m_add->setText(addLabel(count));
    m_add->setEnabled(canAdd(count, left));
    // The button exists only while the list has a section of found servers.
    if (m_clearSelection)
        m_clearSelection->setVisible(!m_state->selected.isEmpty());
}

// Works out the choice and the room left again from the model instead of relying on the button's
// state, so an import over the limit is refused here as well. The chosen servers are held in a
// list of their own while the model changes, and the page asks to be closed only after the import.
void AddServerImportPage::add() {
    const QList<DiscoveredServer> servers = chosen(m_model.discovery(), m_state->selected);
    if (!canAdd(servers.size(), remaining(m_model.draft().servers.size())))
        return;
    m_model.importServers(servers);
    Q_EMIT closeRequested();
}

int AddServerImportPage::remaining(qsizetype draftSize) {
    // A draft two servers over the limit gives 0, not -2, so callers can compare counts without
    // minding the sign.
    return int(qMax<qsizetype>(0, BridgeConfig::maxServers - draftSize));
}

QList<DiscoveredServer> AddServerImportPage::chosen(const std::optional<DiscoveryResult>& discovery,
                                                    const QSet<QString>& selected) {
    QList<DiscoveredServer> result;
    // With no result yet nothing can be chosen, so the count is 0 and the Add button stays
    // disabled while the search runs.
    if (!discovery)
        return result;
    for (const DiscoveredServer& server : discovery->servers) {
        if (selected.contains(server.proposedName))
            result.append(server);
    }
    return result;
}

bool AddServerImportPage::canAdd(qsizetype chosen, int remaining) {
    // With room for 3, choosing 1 to 3 passes while 0 and 4 fail. With no room left nothing
    // passes, since at least one must be chosen.
    return chosen >= 1 && chosen <= remaining;
}

QString AddServerImportPage::addLabel(qsizetype chosen) {
    // None and one share this label, so the plural below starts at "Add 2 Servers".
    if (chosen < 2)
        return QStringLiteral("Add Selected");
    return QStringLiteral("Add ") + QString::number(chosen) + QStringLiteral(" Servers");
}

QString AddServerImportPage::limitNote(qsizetype chosen, int remaining) {
    // Five ticked with room for 3 gives "Choose up to 3 more." A full draft with nothing ticked
    // compares 0 with 0 and shows no note; the first tick brings it up.
    if (chosen <= remaining)
        return {};
    return QStringLiteral("Choose up to ") + QString::number(remaining) + QStringLiteral(" more.");
}

AddServerImportPage::Content
AddServerImportPage::content(const std::optional<DiscoveryResult>& discovery) {
    if (!discovery)
        return Content::looking;
    // Servers that are already remote are enough for a list, even though that section has no
    // checkboxes.
    if (discovery->servers.isEmpty() && discovery->alreadyRemote.isEmpty())
        return Content::nothingFound;
    return Content::list;
}

QString AddServerImportPage::nothingFoundDescription(qint64 alreadyAdded) {
    // Tells a computer whose servers are all in the draft already from one where none were set up
    // at all.
    if (alreadyAdded > 0)
        return QStringLiteral("Every server set up in Claude, Cursor and other apps on this "
                              "computer is already here.");
    return QStringLiteral("No MCP servers are set up in Claude Code, Claude Desktop, Cursor, "
                          "Windsurf, VS Code or Codex on this computer.");
}

// Two sources are joined as "A, B" and closed with a full stop. The list must not be empty, or the
// sentence would name nothing; buildList checks that before it calls.
QString AddServerImportPage::unreadableText(const QList<DiscoverySource>& unreadable) {
    QStringList names;
    for (DiscoverySource source : unreadable)
        names.append(displayName(source));
    return QStringLiteral("Could not read the settings of ") + names.join(QStringLiteral(", ")) +
           u'.';
}

} // namespace tw
