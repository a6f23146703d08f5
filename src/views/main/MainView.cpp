/*
 * Joins the sidebar, the toolbar rows and one replaceable detail pane, and keeps them in step with
 * the model. Buttons and list clicks mostly just set something in the model; its changed signal
 * comes back to onModelChanged(), which updates the commands, the selection, the pane, the title
 * and the sheets in that order. Static rules decide what may be shown, and updateContent()
 * rebuilds the pane only when its key changes. Sheets and confirmations open through
 * PendingQuestion members that follow a model flag, or m_confirmingRemoval in the case of removal.
 */
#include "views/main/MainView.h"

#include "model/AppModel.h"
#include "views/common/Accessibility.h"
#include "views/common/ApplicationStyle.h"
#include "views/common/Confirmation.h"
#include "views/common/DefaultAction.h"
#include "views/common/DeferredDelete.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/Symbols.h"
#include "views/common/ViewStyle.h"
#include "views/detail/ServerDetailView.h"
#include "views/main/ActivityView.h"
#include "views/main/BannerStack.h"
#include "views/main/CommandInputs.h"
#include "views/main/ConnectionBadge.h"
#include "views/main/ServerSidebarRow.h"
#include "views/main/SidebarModel.h"
#include "views/sheets/AddServerSheet.h"
#include "views/sheets/TryToolSheet.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

// The sidebar's widths in design points.
constexpr qreal sidebarMinimum = 200;
constexpr qreal sidebarIdeal = 230;
constexpr qreal sidebarMaximum = 320;

const QString appTitle = QStringLiteral("Tarn Wick");

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    ViewStyle::keepStyled(line, QStringLiteral("divider"), [](QWidget* widget) {
        // The application's palette: the widget's own may still hold the scheme before.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText,
                         Appearance::color(SystemColor::separator, QApplication::palette()));
        widget->setPalette(palette);
    });
    return line;
}

// A row of toolbar controls over a column, the same height on both sides of the split.
QHBoxLayout* toolbarRow(QWidget* column, QVBoxLayout* into) {
    // Adds the row and the line below it to the column and returns the row empty; the caller fills
    // it and later sets its height.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(Spacing::control, Spacing::item, Spacing::control, Spacing::item);
    row->setSpacing(Spacing::control);
    into->addLayout(row);
    QFrame* line = divider(column);
    line->setObjectName(QStringLiteral("toolbarDivider"));
    into->addWidget(line);
    return row;
}

} // namespace

// ---- Rules ----------------------------------------------------------------------------------

bool MainView::canAddServer(const ConfigLoadResult& loadState, const BridgeConfig& draft) {
    // An unreadable file blocks adding whatever the count. Otherwise the limit is the last count
    // reached by adding: with maxServers - 1 servers one more may be added, with maxServers none.
    return !loadState.isInvalid() && draft.servers.size() < BridgeConfig::maxServers;
}

MainView::Detail MainView::detail(const std::optional<SidebarItem>& selection,
                                  const BridgeConfig& draft, const ConfigLoadResult& loadState) {
    // The order of the tests is the rule. Activity needs no server, so it stays reachable with an
    // empty draft or an invalid file. A selected name counts only while the draft has it: with
    // "mail" selected and only "notes" in the draft, the result is selectServer, and with an empty
    // draft it is one of the two empty states.
    if (selection && selection->kind == SidebarItem::Kind::activity)
        return Detail::activity;
    if (selection && draft.servers.contains(selection->name))
        return Detail::server;
    if (!draft.servers.isEmpty())
        return Detail::selectServer;
    // The servers are in the file that does not read, not gone.
    return loadState.isInvalid() ? Detail::fileInvalid : Detail::noServers;
}

bool MainView::showsSaveButtons(bool isDirty, const ConfigLoadResult& loadState) {
    // With an invalid file the buttons stay away even when the draft differs from it.
    return isDirty && !loadState.isInvalid();
}

QString MainView::saveMessage(std::optional<int> secondsSinceLastCall) {
    // 12 gives "12 seconds ago"; without a value the text reads "moments ago".
    const QString when = secondsSinceLastCall
                             ? QString::number(*secondsSinceLastCall) + QStringLiteral(" seconds")
                             : QStringLiteral("moments");
    return QStringLiteral("An agent used the bridge ") + when +
           QStringLiteral(" ago. Saving restarts it, and a call that is still running will fail.");
}

QString MainView::removalTitle(const QString& name) {
    return QStringLiteral("Remove \u201C") + name + QStringLiteral("\u201D?");
}

QString MainView::detailIdentity(const QString& name, int draftGeneration) {
    // "mail" in generation 3 gives "mail-3". A new generation changes the text though the name is
    // the same, and that makes updateContent() build a new pane.
    return name + u'-' + QString::number(draftGeneration);
}

QString MainView::composeTitle(const QString& title, const QString& subtitle) {
    // Without a title the subtitle is dropped too and the application's name stands alone. "Mail"
    // with "3 tools" gives "Mail — 3 tools".
    if (title.isEmpty())
        return appTitle;
    return subtitle.isEmpty() ? title : title + QStringLiteral(" \u2014 ") + subtitle;
}

// ---- Building -------------------------------------------------------------------------------

MainView::MainView(AppModel& model, WindowActions* windows, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_windows(windows)
    , m_addServerSheet(
          [this] { return PendingQuestion::flag(m_model.showingAddServer()); },
          [this](const PendingQuestion::Answer& answer) { return openAddServer(answer); })
    , m_tryToolSheet(
          [this]() -> std::optional<QString> {
              // Identified by the target's id where the add and save questions have just a flag,
              // so one tool's question can be told from another's.
              const std::optional<TryTarget>& target = m_model.tryingTool();
              return target ? std::optional(target->id()) : std::nullopt;
          },
          [this](const PendingQuestion::Answer& answer) { return openTryTool(answer); })
    , m_saveConfirmation(
          [this] { return PendingQuestion::flag(m_model.confirmingSave()); },
          [this](const PendingQuestion::Answer& answer) { return openSaveConfirmation(answer); })
    , m_removalConfirmation([this] { return m_confirmingRemoval; },
                            [this](const PendingQuestion::Answer& answer) {
                                return openRemovalConfirmation(answer);
                            }) {
    setObjectName(QStringLiteral("mainView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    // The sidebar must be built first: the detail column reads the Add Server button's icon size
    // and height, and sets the height of the sidebar's toolbar row as well.
    m_splitter->addWidget(buildSidebar());
    m_splitter->addWidget(buildDetailColumn());
    // Factors 0 and 1 give the extra width of a growing window to the detail column; the sidebar
    // changes when its handle is dragged, within its minimum and maximum.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({qRound(ViewStyle::scaled(sidebarIdeal)), 1 << 16});
    layout->addWidget(m_splitter);

    // One tick a second keeps the count in the save question current. The timer is only set up
    // here; openSaveConfirmation() starts it and presentSaveConfirmation() stops it.
    m_saveMessageTimer.setInterval(std::chrono::seconds(1));
    connect(&m_saveMessageTimer, &QTimer::timeout, this, &MainView::refreshSaveMessage);

    connect(&model, &AppModel::changed, this, &MainView::onModelChanged);
    connect(&model, &AppModel::dirtyChanged, this, &MainView::updateCommands);
    // The signals above report later changes only, so the present state is applied by hand once.
    // Both columns exist by now, which these three calls rely on.
    updateCommands();
    showSelection();
    updateContent();
    // Flags another window may have set before this view existed.
    m_addServerSheet.follow();
    m_tryToolSheet.follow();
    presentSaveConfirmation();
}

QWidget* MainView::buildSidebar() {
    auto* column = new QWidget(m_splitter);
    column->setObjectName(QStringLiteral("sidebarColumn"));
    column->setMinimumWidth(qRound(ViewStyle::scaled(sidebarMinimum)));
    column->setMaximumWidth(qRound(ViewStyle::scaled(sidebarMaximum)));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_sidebarToolbar = toolbarRow(column, stack);
    QHBoxLayout* toolbar = m_sidebarToolbar;
    toolbar->addStretch();
    m_addServer = new QToolButton(column);
    m_addServer->setText(QStringLiteral("Add Server"));
    m_addServer->setToolTip(QStringLiteral("Add a server"));
    m_addServer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addServer->setAutoRaise(true);
    ViewStyle::keepStyled(m_addServer, QStringLiteral("symbol"), [](QWidget* widget) {
        static_cast<QToolButton*>(widget)->setIcon(Symbols::icon(QStringLiteral("plus")));
    });
    // Only raises the model's flag. The sheet opens when that change comes back through
    // onModelChanged(), the same way as for any other place that sets the flag.
    connect(m_addServer, &QToolButton::clicked, this,
            [this] { m_model.setShowingAddServer(true); });
    toolbar->addWidget(m_addServer);

    m_sidebarModel = new SidebarModel(m_model, this);
    m_sidebar = new QListView(column);
    Accessibility::setSectioned(m_sidebar);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Sidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    // Must come before the connections below: setModel() creates the selection model they use. The
    // list also connects its own reset handling here, ahead of showSelection(), so the selection
    // is restored after the list has cleared it.
    m_sidebar->setModel(m_sidebarModel);
    m_sidebar->setItemDelegate(new ServerSidebarRow(m_model, m_sidebar));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setUniformItemSizes(false);
    m_sidebar->setMouseTracking(true);
    m_sidebar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list would select the row under the right button; its menu acts on that row alone.
    m_sidebar->viewport()->installEventFilter(this);
    connect(m_sidebar->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainView::selectFromSidebar);
    // A reset forgets the list's selection; the model's stays.
    connect(m_sidebarModel, &QAbstractItemModel::modelReset, this, &MainView::showSelection);
    connect(m_sidebar, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // An empty area or a row that is not a server gives no menu. popup() returns at once, and
        // the menu deletes itself when it closes.
        if (QMenu* menu = rowMenu(m_sidebar->indexAt(point)))
            menu->popup(m_sidebar->viewport()->mapToGlobal(point));
    });
    stack->addWidget(m_sidebar, 1);

    stack->addWidget(divider(column));
    m_badge = new ConnectionBadge(m_model, column);
    stack->addWidget(m_badge);
    return column;
}

QWidget* MainView::buildDetailColumn() {
    auto* column = new QWidget(m_splitter);
    column->setObjectName(QStringLiteral("detailColumn"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_toolbar = toolbarRow(column, stack);
    // The shown content's own actions. A tool bar drops an action's button when the action
    // goes, so a replaced content takes its buttons with it.
    m_contentTools = new QToolBar(column);
    m_contentTools->setObjectName(QStringLiteral("contentToolBar"));
    m_contentTools->setMovable(false);
    m_contentTools->setFloatable(false);
    m_contentTools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_contentTools->setIconSize(m_addServer->iconSize());
    m_contentTools->setContentsMargins(0, 0, 0, 0);
    // Set before the style change sent below, so that the property is already there when the
    // margins are taken again.
    m_contentTools->setProperty(ApplicationStyle::inlineToolBarProperty, true);
    // The tool bar takes its margins from the style when it is built and on a style change.
    QEvent restyled(QEvent::StyleChange);
    QApplication::sendEvent(m_contentTools, &restyled);
    m_toolbar->addWidget(m_contentTools);
    m_toolbar->addStretch();
    m_revert = new QPushButton(QStringLiteral("Revert"), column);
    m_revert->setToolTip(QStringLiteral("Discard the changes you have not saved"));
    ViewStyle::styleButton(m_revert, ButtonKind::standard);
    connect(m_revert, &QPushButton::clicked, this, [this] { m_model.revert(); });
    m_save = new QPushButton(QStringLiteral("Save"), column);
    m_save->setToolTip(QStringLiteral("Save and restart the bridge. Calls in progress fail."));
    ViewStyle::styleButton(m_save, ButtonKind::prominent);
    // Asks the model to save instead of saving; in this view save() itself is called only once the
    // confirmation is accepted.
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.requestSave(); });
    DefaultAction::attach(this, m_save);
    m_toolbar->addWidget(m_revert);
    m_toolbar->addWidget(m_save);
    // Both rows keep one height, with or without buttons, so their dividers line up.
    const int rowHeight = qMax(m_save->sizeHint().height(), m_addServer->sizeHint().height());
    // A strut is a minimum height of the row itself, so it holds while Revert and Save are hidden.
    m_toolbar->addStrut(rowHeight);
    m_sidebarToolbar->addStrut(rowHeight);

    m_banners = new BannerStack(m_model, m_windows, column);
    stack->addWidget(m_banners);
    m_contentArea = new QVBoxLayout;
    m_contentArea->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_contentArea, 1);
    return column;
}

// Watches the viewport because a scrolling view gets its mouse events there. Swallows press,
// double click and release of the right button; other buttons and events go on as usual.
bool MainView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sidebar->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The context menu still comes: it is its own event.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* MainView::rowMenu(const QModelIndex& index) {
    if (!index.isValid() || SidebarModel::kind(index) != SidebarModel::Kind::server)
        return nullptr;
    // The name is copied into the action, since the index may no longer be valid when the action
    // is chosen: the rows can change while the menu is open.
    const QString name = index.data(SidebarModel::NameRole).toString();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove =
        menu->addAction(QStringLiteral("Remove…"), this, [this, name] { confirmRemoval(name); });
    remove->setObjectName(QStringLiteral("remove"));
    // Decided once, when the menu is built; an open menu does not follow a later change of the
    // load state.
    remove->setEnabled(!m_model.loadState().isInvalid());
    return menu;
}

// ---- Following the model --------------------------------------------------------------------

void MainView::onModelChanged(ModelField field) {
    // Commands and selection come before the content, and sheets after it, so a question opens
    // over the pane that belongs to the new state. Every field reaches updateContent(), which
    // returns early when nothing it shows has changed.
    if (isCommandInput(field))
        updateCommands();
    if (field == AppModel::Field::selection)
        showSelection();
    updateContent(); // it builds a pane only when the one wanted differs from the one shown
    // A draft edit can leave the pane's key as it was, and then updateContent() returns without
    // setting the title.
    if (field == AppModel::Field::draft)
        updateWindowTitle();
    switch (field) {
    case AppModel::Field::showingAddServer:
        m_addServerSheet.follow();
        break;
    case AppModel::Field::tryingTool:
        m_tryToolSheet.follow();
        break;
    case AppModel::Field::confirmingSave:
        presentSaveConfirmation();
        break;
    case AppModel::Field::status:
        // A status change may alter the time since the last call, so an open save question is
        // refreshed without waiting for the next tick. The activity pane's title is worked out
        // from the status, hence the second step.
        refreshSaveMessage();
        if (qobject_cast<ActivityView*>(m_content))
            updateWindowTitle();
        break;
    default:
        break;
    }
}

void MainView::updateCommands() {
    // Runs for the fields isCommandInput() lists and for dirtyChanged, since the unsaved changes
    // decide whether Revert and Save show.
    m_addServer->setEnabled(canAddServer(m_model.loadState(), m_model.draft()));
    const bool saving = showsSaveButtons(m_model.isDirty(), m_model.loadState());
    // Hidden with the focus, a button would pass it to the next control in the pane, scrolling
    // the page to that: the list takes it, as it does from a pane that goes.
    if (!saving && (m_save->hasFocus() || m_revert->hasFocus()))
        m_sidebar->setFocus(Qt::OtherFocusReason);
    m_revert->setVisible(saving);
    m_save->setVisible(saving);
}

void MainView::showSelection() {
    const QModelIndex index = m_sidebarModel->indexOf(m_model.selection());
    // Changing the list's selection emits selectionChanged during the call, which runs
    // selectFromSidebar(). The flag makes that return, so a selection coming from the model is not
    // written back to it. It must be lowered again after both branches, or clicks in the list
    // would be ignored.
    m_showingSelection = true;
    if (index.isValid())
        m_sidebar->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        m_sidebar->selectionModel()->clearSelection();
    m_showingSelection = false;
}

void MainView::selectFromSidebar() {
    if (m_showingSelection)
        return;
    const QModelIndexList selected = m_sidebar->selectionModel()->selectedIndexes();
    // An emptied list selection does not clear the model's; only a chosen row is passed on.
    if (selected.isEmpty())
        return;
    m_model.setSelection(m_sidebarModel->item(selected.first()));
}

void MainView::updateContent() {
    // Turns the wanted pane into a key, compares it with the key on show and swaps panes when they
    // differ. Server "mail" in generation 3 has the key "server:mail-3"; generation 4 makes it
    // "server:mail-4" and brings a new pane. The other panes have fixed keys and stay through any
    // number of changes.
    const Detail shown = detail(m_model.selection(), m_model.draft(), m_model.loadState());
    QString key;
    switch (shown) {
    case Detail::activity:
        key = QStringLiteral("activity");
        break;
    case Detail::server:
        // The selection can be dereferenced here and in buildContent(), because detail() returns
        // server only when there is one.
        key = QStringLiteral("server:") +
              detailIdentity(m_model.selection()->name, m_model.draftGeneration());
        break;
    case Detail::selectServer:
        key = QStringLiteral("selectServer");
        break;
    case Detail::noServers:
        key = QStringLiteral("noServers");
        break;
    case Detail::fileInvalid:
        key = QStringLiteral("fileInvalid");
        break;
    }
    if (m_content && key == m_contentKey)
        return;
    // Stored before the old pane is dropped. If ending its questions changes the model and leads
    // back here, the nested call finds the old pane still set and the key already equal, and
    // returns without building a second one.
    m_contentKey = key;
    // A new generation of the same server's pane: it opens where the old one stood.
    std::optional<int> place;
    // Read while m_content still points to the old pane, as dropContent() clears it. Another
    // server's pane starts without a kept place.
    if (const auto* old = qobject_cast<ServerDetailView*>(m_content);
        old && shown == Detail::server && old->name() == m_model.selection()->name)
        place = old->verticalScrollBar()->value();
    dropContent();
    m_content = buildContent(shown);
    m_contentArea->addWidget(m_content);
    if (auto* server = qobject_cast<ServerDetailView*>(m_content)) {
        addContentTools(server->toolbarActions());
        if (place)
            server->keepPlace(*place);
    }
    m_content->show();
    // Also needed for the empty states, which put the plain application name back.
    updateWindowTitle();
}

void MainView::addContentTools(const QList<QAction*>& actions) {
    m_contentTools->addActions(actions);
    // A tool bar's buttons take no focus of their own; these are reached by Tab as well.
    for (QAction* action : actions) {
        if (QWidget* button = m_contentTools->widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    }
}

void MainView::dropContent() {
    // A question the old pane still asks ends as its Cancel would, while the pane is whole:
    // the next pane, maybe another server's, must not ask it again.
    if (auto* server = qobject_cast<ServerDetailView*>(m_content))
        server->dismissQuestions();
    // Comes before the pane goes, as the actions on the bar are the pane's own.
    m_contentTools->clear();
    // The selection changes inside the old pane's own signals (its Remove, its tool bar). A
    // focus the pane held goes to the list that shows the new selection.
    if (deleteWhenIdle(m_content, m_model))
        m_sidebar->setFocus(Qt::OtherFocusReason);
    // Forgotten at once, so that nothing run before the next pane is set takes the dropped one for
    // the one on show.
    m_content = nullptr;
}

// The pane is made with this view as its parent; adding it to the content layout in
// updateContent() moves it into the detail column.
QWidget* MainView::buildContent(Detail shown) {
    switch (shown) {
    case Detail::activity:
        return new ActivityView(m_model, SystemClock::shared(), this);
    case Detail::server:
        return serverDetail(m_model.selection()->name);
    case Detail::selectServer:
    case Detail::noServers:
    case Detail::fileInvalid:
        break;
    }
    return emptyState(shown);
}

QWidget* MainView::serverDetail(const QString& name) {
    auto* detail = new ServerDetailView(&m_model, name, SystemClock::shared(), this);
    // The same text as in the content key after "server:", so the widget itself tells which name
    // and generation it was built for.
    detail->setProperty("identity", detailIdentity(name, m_model.draftGeneration()));
    connect(detail, &ServerDetailView::removeRequested, this,
            [this, name] { confirmRemoval(name); });
    // A title can change inside a living pane, without a new key, so the pane reports it.
    connect(detail, &ServerDetailView::titlesChanged, this, &MainView::updateWindowTitle);
    return detail;
}

QWidget* MainView::emptyState(Detail shown) {
    if (shown == Detail::selectServer) {
        auto* panel = new EmptyStatePanel(QStringLiteral("sidebar.left"),
                                          QStringLiteral("Select a Server"), QString(), this);
        panel->setObjectName(QStringLiteral("selectServer"));
        return panel;
    }
    if (shown == Detail::fileInvalid)
        return invalidFileState();
    auto* panel = new EmptyStatePanel(
        QStringLiteral("server.rack"), QStringLiteral("No Servers Yet"),
        QStringLiteral("Tarn Wick can pick up the MCP servers you already use in Claude, Cursor "
                       "and other apps on this computer. Each gets its own connector URL that your "
                       "agents can use from anywhere."),
        this);
    panel->setObjectName(QStringLiteral("noServers"));
    const bool editable = !m_model.loadState().isInvalid();
    QPushButton* fromThisComputer =
        panel->addButton(QStringLiteral("Add Servers from This Computer…"), ButtonKind::prominent);
    QPushButton* manually = panel->addButton(QStringLiteral("Add Manually…"));
    fromThisComputer->setEnabled(editable);
    manually->setEnabled(editable);
    connect(fromThisComputer, &QPushButton::clicked, this,
            [this] { m_model.setShowingAddServer(true); });
    connect(manually, &QPushButton::clicked, this, [this] {
        // Must be set before the next line: raising the second flag is what opens the sheet, and
        // openAddServer() reads this one while building it.
        m_model.setAddServerStartsManual(true);
        m_model.setShowingAddServer(true);
    });
    // The load state may turn invalid or valid while the panel is shown.
    connect(&m_model, &AppModel::changed, panel,
            [this, fromThisComputer, manually](AppModel::Field f) {
                // The panel is the context of this connection, so it ends with the panel and the
                // two button pointers are not used after that.
                if (f != AppModel::Field::loadState)
                    return;
                const bool nowEditable = !m_model.loadState().isInvalid();
                fromThisComputer->setEnabled(nowEditable);
                manually->setEnabled(nowEditable);
            });
    return panel;
}

QWidget* MainView::invalidFileState() {
    auto* panel = new EmptyStatePanel(
        QStringLiteral("exclamationmark.triangle"), QStringLiteral("Servers Hidden"),
        QStringLiteral("The config file has an error, so its servers are not shown until the "
                       "file is fixed. Fix it, then Reload."),
        this);
    panel->setObjectName(QStringLiteral("fileInvalid"));
    // Both buttons go through the banner stack's own actions, so the panel and the banners do the
    // same thing.
    connect(panel->addButton(QStringLiteral("Show in Folder")), &QPushButton::clicked, this,
            [this] { m_banners->perform(Banner::Action::revealConfig); });
    connect(panel->addButton(QStringLiteral("Reload")), &QPushButton::clicked, this,
            [this] { m_banners->perform(Banner::Action::reloadConfig); });
    return panel;
}

void MainView::updateWindowTitle() {
    // The application's name is the default and stays for the empty states, which are neither of
    // the two pane types below.
    QString title = appTitle;
    if (auto* server = qobject_cast<ServerDetailView*>(m_content))
        title = composeTitle(server->title(), server->subtitle());
    else if (qobject_cast<ActivityView*>(m_content))
        title = ActivityView::windowTitleFor(ActivityView::subtitle(m_model.status()));
    window()->setWindowTitle(title);
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a minimised window being restored.
    // Only shows made by the program set the title and load the machines.
    if (event->spontaneous())
        return;
    // The title set during construction went to whatever window() was then; the view may have been
    // placed in another window since.
    updateWindowTitle();
    // The account's computers, for the settings; a failure stays in the model.
    (void)m_model.loadMachines();
}

// ---- Sheets and confirmations ---------------------------------------------------------------

QDialog* MainView::openAddServer(const PendingQuestion::Answer& answer) {
    // Read before the sheet exists, since the value chooses how it is built.
    const bool manual = m_model.addServerStartsManual();
    // A blank local entry and no name: the title field starts empty and nothing is ticked.
    auto* sheet = new AddServerSheet(m_model, this, !manual);
    // finished comes for accepting and for cancelling alike, so either way both flags are lowered
    // and the next sheet does not inherit a manual start.
    connect(sheet, &QDialog::finished, sheet, answer([this] {
                m_model.setShowingAddServer(false);
                m_model.setAddServerStartsManual(false);
            }));
    sheet->open();
    return sheet;
}

QDialog* MainView::openTryTool(const PendingQuestion::Answer& answer) {
    // Dereferences the target, so this may run only while tryingTool() holds one. Closing the
    // sheet empties it.
    auto* sheet = new TryToolSheet(m_model, this, *m_model.tryingTool());
    connect(sheet, &QDialog::finished, sheet,
            answer([this] { m_model.setTryingTool(std::nullopt); }));
    sheet->open();
    return sheet;
}

void MainView::presentSaveConfirmation() {
    m_saveConfirmation.follow();
    // Covers every way the question can end, including the flag being lowered elsewhere. Opening
    // is left to follow(), which reaches openSaveConfirmation(), where the timer starts.
    if (!m_model.confirmingSave())
        m_saveMessageTimer.stop();
}

QDialog* MainView::openSaveConfirmation(const PendingQuestion::Answer& answer) {
    QMessageBox* box = Confirmation::open(
        this,
        {QStringLiteral("Save and restart the bridge?"),
         saveMessage(m_model.secondsSinceLastCall()), QStringLiteral("Save and Restart"),
         Confirmation::Role::normal, QStringLiteral("Save and Restart?")},
        answer([this] {
            // The flag goes down first, so the question is already settled when save() begins to
            // change the model.
            m_model.setConfirmingSave(false);
            m_model.save();
        }),
        answer([this] { m_model.setConfirmingSave(false); }));
    m_saveMessageTimer.start();
    return box;
}

void MainView::refreshSaveMessage() {
    // Also called on status changes, when there is often no question open; then there is nothing
    // to refresh.
    if (QMessageBox* box = saveConfirmation())
        box->setInformativeText(saveMessage(m_model.secondsSinceLastCall()));
}

void MainView::confirmRemoval(const QString& name) {
    // A second question replaces the first, which counts as cancelled.
    m_removalConfirmation.close();
    // Set only after close(): cancelling the old question resets this member, which would wipe out
    // the new name if the order were turned round. follow() then finds the name and opens the box.
    m_confirmingRemoval = name;
    m_removalConfirmation.follow();
}

QDialog* MainView::openRemovalConfirmation(const PendingQuestion::Answer& answer) {
    return Confirmation::open(
        this,
        {removalTitle(*m_confirmingRemoval),
         QStringLiteral("Its connector URL stops working once you save. The server itself is "
                        "not touched."),
         QStringLiteral("Remove"), Confirmation::Role::destructive,
         QStringLiteral("Remove Server?")},
        answer([this] {
            // Takes the name out and empties the member in one step, so the question is over
            // before removeServer() changes the draft and, with it, perhaps the pane that asked.
            // The member must hold a name here.
            const QString name = *std::exchange(m_confirmingRemoval, std::nullopt);
            m_model.removeServer(name);
        }),
        answer([this] { m_confirmingRemoval.reset(); }));
}

} // namespace tw
