/*
 * Runs Qt Test cases against the main window and the parts it is built from: the sidebar and its
 * delegate, the connection badge, the toolbars, the detail pane and the sheets. Some cases call
 * static rules with plain values, some paint a single row into an image and measure its pixels,
 * and the rest build a window over a model and check that changes travel both ways, from model to
 * widgets and from clicks back to the model. The model comes from Preview, filled from a
 * ready-made state, or from a ViewWorld, whose sandbox files a case can rewrite. Each fixture is
 * declared before its view, so the view is destroyed first and does not outlive the model it
 * refers to.
 */
#include "Contrast.h"
#include "ViewWorld.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/Appearance.h"
#include "views/common/ElidedLabel.h"
#include "views/common/EmptyStatePanel.h"
#include "views/common/ViewStyle.h"
#include "views/detail/ArgumentsEditor.h"
#include "views/detail/ServerDetailView.h"
#include "views/main/BannerStack.h"
#include "views/main/ConnectionBadge.h"
#include "views/main/MainView.h"
#include "views/main/ServerSidebarRow.h"
#include "views/main/SidebarModel.h"
#include "views/sheets/AddServerSheet.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest/QTest>

using namespace tw;
using Detail = MainView::Detail;

// Data columns are stored and fetched through Qt's meta-type system, so a type used as a column is
// declared to it. The macro specialises a Qt template, which is why it stands at global scope and
// not inside a namespace.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(tw::ServerRunState)
Q_DECLARE_METATYPE(tw::ColorScheme)

namespace {

// What the model asks the main view to present.
enum class Presented { addServer, tryTool, save };

// The sidebar's texts, top to bottom.
QStringList sidebarTexts(const MainView& view) {
    QStringList texts;
    const SidebarModel* model = view.sidebarModel();
    // Headers and placeholders are rows of the model like any server, so they appear in the list
    // as well: an empty draft gives four texts, not none.
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row).data().toString());
    return texts;
}

// Searches all descendants, not just direct children, and returns the first button whose text
// matches exactly, so "Remove" does not find "Remove…". The result is null when nothing matches;
// callers that click it at once rely on the button being there.
QPushButton* buttonIn(QWidget* parent, const QString& text) {
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// How the sidebar asks its delegate to paint `row`, enabled and in `state`.
QStyleOptionViewItem rowOption(const QListView* sidebar, const QModelIndex& row,
                               QStyle::State state) {
    QStyleOptionViewItem option;
    // Takes the palette, font and direction from the list, so that a test reading colours from the
    // option sees the ones the delegate paints with. It also fills in the rectangle and the state,
    // so both must be set after this call.
    option.initFrom(sidebar);
    // The height is the one the list would give this row; the width is fixed, so that the painted
    // image does not depend on how the window is laid out.
    option.rect = QRect(0, 0, 220, sidebar->sizeHintForRow(row.row()));
    option.state = QStyle::State_Enabled | state;
    return option;
}

// A preview model of the sample world.
struct Preview {
    explicit Preview(PreviewState state)
        : model(state, folder.path()) {}
    // The folder must stay above the model: members are initialised in this order, so the path
    // exists when the model is given it, and destroyed in reverse, so the folder is removed only
    // after the model is gone.
    QTemporaryDir folder;
    AppModel model;
};

} // namespace

// Placed after the unnamed namespace because the macro needs the enum's definition and has to
// stand at global scope.
Q_DECLARE_METATYPE(Presented)

class TestMainView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a case. A slot with the suffix _data is not a case itself:
    // it runs first and fills the table whose rows the slot of the same name then fetches one by
    // one.
    void addServerRule_data();
    void addServerRule();
    void detailRule_data();
    void detailRule();
    void toolbarRule();
    void saveMessage_data();
    void saveMessage();
    void rowTitleAndState();
    void selectedRowsStateStandsOut_data();
    void selectedRowsStateStandsOut();
    void rowSymbolTakesTheSelectionsInk_data();
    void rowSymbolTakesTheSelectionsInk();
    void badgeTable_data();
    void badgeTable();
    void badgeCutsALongStateWithAnEllipsis();
    void coloursFollowASchemeSwitch_data();
    void coloursFollowASchemeSwitch();
    void texts();
    void toolbarHairlinesLineUp_data();
    void toolbarHairlinesLineUp();

    void sidebarListsTheDraftByTitle();
    void cutRowTitleIsWholeInItsTooltip();
    void emptyDraftShowsPlaceholders();
    void selectionShowsItsDetail();
    void statusChangeKeepsTheDetailAndNewGenerationReplacesIt();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void addManuallyThenAddServer();
    void addServerFollowsTheLimit();
    void invalidFileHidesTheServers();
    void saveAsksWhileAnAgentWorks();
    void detailsRemoveAsksAboutItsServer();
    void aRemovedServersPaneHandsTheFocusToTheList();
    void sidebarRowsKeepTheItemModelRulesAsTheDraftChanges();
    void toolSheetFollowsTheTarget();
    void whatTheModelAsksForOutlivesTheView_data();
    void whatTheModelAsksForOutlivesTheView();
};

void TestMainView::addServerRule_data() {
    QTest::addColumn<int>("servers");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("none") << 0 << false << true;
    // The limit lies between these two rows: with 31 servers there is room for one more, with 32
    // there is none.
    QTest::newRow("31") << 31 << false << true;
    QTest::newRow("32") << 32 << false << false;
    // An empty draft is far below the limit, so the unreadable file alone must be what forbids
    // adding.
    QTest::newRow("invalid file") << 0 << true << false;
}

void TestMainView::addServerRule() {
    QFETCH(int, servers);
    QFETCH(bool, invalid);
    QFETCH(bool, enabled);
    // A missing file is the ordinary starting point and does not block adding; only the invalid
    // result does.
    const ConfigLoadResult loadState =
        invalid ? ConfigLoadResult::invalid(QStringLiteral("bad")) : ConfigLoadResult::missing();
    QCOMPARE(MainView::canAddServer(loadState, test::ViewWorld::config(servers)), enabled);
}

void TestMainView::detailRule_data() {
    QTest::addColumn<std::optional<SidebarItem>>("selection");
    QTest::addColumn<int>("servers");
    QTest::addColumn<Detail>("detail");
    const auto server = std::optional(SidebarItem::server(QStringLiteral("server01")));
    const auto gone = std::optional(SidebarItem::server(QStringLiteral("gone")));
    const auto activity = std::optional(SidebarItem::activity());
    // Activity does not depend on any server, so it wins even over an empty configuration.
    QTest::newRow("activity") << activity << 0 << Detail::activity;
    QTest::newRow("server") << server << 2 << Detail::server;
    QTest::newRow("nothing selected") << std::optional<SidebarItem>() << 2 << Detail::selectServer;
    QTest::newRow("selected server gone") << gone << 2 << Detail::selectServer;
    // The same stale selection as in the row above, but here there is nothing left to select, so
    // the empty configuration decides the result.
    QTest::newRow("no servers") << gone << 0 << Detail::noServers;
}

void TestMainView::detailRule() {
    QFETCH(std::optional<SidebarItem>, selection);
    QFETCH(int, servers);
    QFETCH(Detail, detail);
    QCOMPARE(
        MainView::detail(selection, test::ViewWorld::config(servers), ConfigLoadResult::missing()),
        detail);
    // The servers of a file that does not read are hidden, not gone.
    const ConfigLoadResult invalid = ConfigLoadResult::invalid(QStringLiteral("bad"));
    // An unreadable file changes one outcome only. The stale selection with no servers turns from
    // noServers into fileInvalid, while the same selection with two servers stays selectServer and
    // activity stays activity.
    QCOMPARE(MainView::detail(selection, test::ViewWorld::config(servers), invalid),
             detail == Detail::noServers ? Detail::fileInvalid : detail);
}

void TestMainView::toolbarRule() {
    const auto invalid = ConfigLoadResult::invalid(QStringLiteral("bad"));
    // Both conditions have to hold: the flag is set and the file is not invalid. Each of the two
    // lines below breaks one of them.
    QVERIFY(MainView::showsSaveButtons(true, ConfigLoadResult::missing()));
    QVERIFY(!MainView::showsSaveButtons(false, ConfigLoadResult::missing()));
    QVERIFY(!MainView::showsSaveButtons(true, invalid));
}

void TestMainView::saveMessage_data() {
    QTest::addColumn<std::optional<int>>("seconds");
    QTest::addColumn<QString>("when");
    // An empty optional stands for a call too long ago to count in seconds, and the text then has
    // no number.
    QTest::newRow("a minute or more") << std::optional<int>() << QStringLiteral("moments");
    // Zero is a real value and must not be taken for the empty optional: it reads "0 seconds", not
    // "moments".
    QTest::newRow("0") << std::optional(0) << QStringLiteral("0 seconds");
    QTest::newRow("1") << std::optional(1) << QStringLiteral("1 seconds");
    QTest::newRow("12") << std::optional(12) << QStringLiteral("12 seconds");
}

void TestMainView::saveMessage() {
    QFETCH(std::optional<int>, seconds);
    QFETCH(QString, when);
    QCOMPARE(MainView::saveMessage(seconds),
             QStringLiteral("An agent used the bridge ") + when +
                 QStringLiteral(" ago. Saving restarts it, and a call that is still running will "
                                "fail."));
}

void TestMainView::rowTitleAndState() {
    BridgeConfig draft = test::ViewWorld::config(0);
    draft.servers.insert(QStringLiteral("titled"), test::localServer(QStringLiteral("My Notes")));
    draft.servers.insert(QStringLiteral("empty"), test::localServer(QString("")));
    draft.servers.insert(QStringLiteral("plain"), test::localServer());
    // Switched off in the configuration, so that the state checks below can set this against a run
    // state that says the server is up.
    ServerConfig off = test::localServer();
    off.enabled = false;
    draft.servers.insert(QStringLiteral("off"), off);

    // A server's own title is used where it has one. Without one, and even for a name the draft
    // does not hold, the row falls back to the name, so it is never left blank in these cases.
    QCOMPARE(ServerSidebarRow::title(QStringLiteral("titled"), draft), QStringLiteral("My Notes"));
    QCOMPARE(ServerSidebarRow::title(QStringLiteral("empty"), draft), QStringLiteral("empty"));
    QCOMPARE(ServerSidebarRow::title(QStringLiteral("plain"), draft), QStringLiteral("plain"));
    QCOMPARE(ServerSidebarRow::title(QStringLiteral("absent"), draft), QStringLiteral("absent"));

    const ServerRunState up = ServerRunState::up(3);
    // The configuration overrules the reported state: a disabled server shows as off although the
    // state passed in is up(3). An enabled server, or one the draft does not know, shows the state
    // it is given.
    QCOMPARE(ServerSidebarRow::state(QStringLiteral("off"), draft, up), ServerRunState::off());
    QCOMPARE(ServerSidebarRow::state(QStringLiteral("plain"), draft, up), up);
    QCOMPARE(ServerSidebarRow::state(QStringLiteral("absent"), draft, ServerRunState::unsaved()),
             ServerRunState::unsaved());
}

void TestMainView::badgeTable_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<ConnectionState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<SystemColor>("color");
    QTest::addColumn<qreal>("points");
    // Pausing outranks the connection: this state is connected, yet the badge shows the pause
    // symbol in the secondary colour and not the green dot.
    QTest::newRow("paused while connected")
        << true << ConnectionState::connected << QStringLiteral("pause.circle")
        << SystemColor::secondaryLabel << 11.0;
    QTest::newRow("connecting") << false << ConnectionState::connecting
                                << QStringLiteral("circle.dotted") << SystemColor::secondaryLabel
                                << 11.0;
    QTest::newRow("connected") << false << ConnectionState::connected
                               << QStringLiteral("circle.fill") << SystemColor::green << 8.0;
    QTest::newRow("offline") << false << ConnectionState::offline
                             << QStringLiteral("exclamationmark.triangle.fill")
                             << SystemColor::orange << 11.0;
}

void TestMainView::badgeTable() {
    QFETCH(bool, paused);
    QFETCH(ConnectionState, state);
    QFETCH(QString, symbol);
    QFETCH(SystemColor, color);
    QFETCH(qreal, points);
    const ConnectionBadge::Look look = ConnectionBadge::look(paused, state);
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(look.color, color);
    QCOMPARE(look.points, points);
}

// The sidebar's foot has room for a short state only: a long one ends in "…", whole in the
// tooltip.
void TestMainView::badgeCutsALongStateWithAnEllipsis() {
    PreviewState state = SampleData::populated(SidebarItem::server(QStringLiteral("notes")));
    // The text is chosen to be much longer than the space under the sidebar, so the label has to
    // cut it.
    state.status = SampleData::status(
        QStringLiteral("offline"),
        QStringLiteral("getaddrinfo ENOTFOUND relay.tarnwick.invalid after several attempts"),
        true);
    Preview preview(state);
    MainView view(preview.model);
    view.resize(900, 600);
    view.show();
    // The label gets its final width from the layout of a shown window, so there is nothing to
    // measure before this point.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* badge = view.findChild<ConnectionBadge*>(QStringLiteral("connectionBadge"));
    QVERIFY(badge);
    const QString summary = preview.model.daemonSummary();
    // Makes sure the long text reached the model's summary; otherwise the checks below could pass
    // on a short one.
    QVERIFY(summary.startsWith(QStringLiteral("Offline (getaddrinfo")));
    QCOMPARE(badge->toolTip(), summary);
    auto* text = badge->findChild<ElidedLabel*>();
    QVERIFY(text);
    // Retried because the text is cut to the width the layout gives, and that may settle only
    // after some events have run.
    QTRY_VERIFY2(text->text().endsWith(u'\u2026'), qPrintable(text->text()));
    QVERIFY(!text->text().contains(u'\n'));
    // With its last character, the ellipsis, taken off, what is left must be the unchanged
    // beginning of the summary, so the label cuts at the end and not in the middle.
    QVERIFY(summary.startsWith(text->text().chopped(1)));
    // An ellipsis alone does not prove a fit, so the cut text is also measured in the label's own
    // font against the width it has.
    QVERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= text->contentsRect().width());
}

void TestMainView::coloursFollowASchemeSwitch_data() {
    QTest::addColumn<ColorScheme>("from");
    QTest::addColumn<ColorScheme>("to");
    QTest::newRow("light to dark") << ColorScheme::light << ColorScheme::dark;
    QTest::newRow("dark to light") << ColorScheme::dark << ColorScheme::light;
}

// The desktop's scheme changes while the window is open: what holds colours of its own (the
// toolbar's divider, the arguments box, the disclosure's caption) takes the new scheme's.
void TestMainView::coloursFollowASchemeSwitch() {
    QFETCH(ColorScheme, from);
    QFETCH(ColorScheme, to);
    // Applied before the window is built, so that its widgets start with the old scheme's colours
    // and the later switch has something to change.
    Appearance::apply(from);
    // The scheme belongs to the whole application. The guard runs on every way out, including the
    // early return of a failed check, so the next case starts in light again.
    const auto restore = qScopeGuard([] { Appearance::apply(ColorScheme::light); });
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    // A server has to be selected: its pane is what holds the arguments box and the
    // "Configuration" caption looked up below.
    world.model->setSelection(SidebarItem::server(QStringLiteral("server01")));
    MainView view(*world.model, &world.windows);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Appearance::apply(to);
    // Lets palette and style changes that are waiting in the event queue reach the widgets before
    // their colours are read.
    QApplication::processEvents();

    const QPalette now = QApplication::palette();
    const QList<QFrame*> dividers = view.findChildren<QFrame*>();
    int lines = 0;
    for (const QFrame* frame : dividers) {
        // QLabel derives from QFrame, so the search returns labels too. The shape keeps only the
        // horizontal lines.
        if (frame->frameShape() != QFrame::HLine)
            continue;
        ++lines;
        QCOMPARE(frame->palette().color(QPalette::WindowText),
                 Appearance::color(SystemColor::separator, to));
    }
    // Without this the loop would also pass if it had found no line at all.
    QVERIFY(lines > 0);
    auto* editor = view.findChild<ArgumentsEditor*>();
    QVERIFY(editor);
    // A style sheet holds its colours as text, so a new palette does not reach them: the sheet has
    // to be written again for the new scheme. The colour's name is its #rrggbb form, which is
    // looked up in that text.
    QVERIFY2(
        editor->styleSheet().contains(Appearance::color(SystemColor::textBackground, to).name()),
        qPrintable(editor->styleSheet()));
    QLabel* caption = nullptr;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Configuration"))
            caption = label;
    }
    QVERIFY(caption);
    // Compared with the application palette read after the switch, so a caption that kept the old
    // text colour fails here.
    QCOMPARE(caption->palette().color(QPalette::WindowText), now.color(QPalette::WindowText));
}

void TestMainView::texts() {
    QCOMPARE(MainView::removalTitle(QStringLiteral("notes")),
             QStringLiteral("Remove \u201Cnotes\u201D?"));
    // The number follows the name after a hyphen. The view uses the draft's generation for it, so
    // the same server gets another identity once the draft is replaced as a whole.
    QCOMPARE(MainView::detailIdentity(QStringLiteral("notes"), 7), QStringLiteral("notes-7"));
    QCOMPARE(MainView::composeTitle(QStringLiteral("Notes"), QStringLiteral("3 tools")),
             QStringLiteral("Notes \u2014 3 tools"));
    // With neither a title nor a subtitle, the dash goes too and the application's name stands
    // alone.
    QCOMPARE(MainView::composeTitle(QString(), QString()), QStringLiteral("Tarn Wick"));
}

void TestMainView::toolbarHairlinesLineUp_data() {
    QTest::addColumn<std::optional<SidebarItem>>("selection");
    QTest::newRow("server, with Refresh Tools")
        << std::optional(SidebarItem::server(QStringLiteral("notes")));
    QTest::newRow("activity") << std::optional(SidebarItem::activity());
    QTest::newRow("nothing selected") << std::optional<SidebarItem>();
}

// One hairline runs under both toolbars, whatever the detail column's toolbar holds.
void TestMainView::toolbarHairlinesLineUp() {
    QFETCH(std::optional<SidebarItem>, selection);
    Appearance::apply(ColorScheme::light); // the application's style, as at start-up
    PreviewState state = SampleData::populated(SidebarItem::activity());
    state.selection = selection;
    Preview preview(state);
    MainView view(preview.model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Each column has its own coordinates, so the line's position is mapped to the window before
    // the two are compared. A column or line that is not found gives -1.
    const auto hairlineY = [&view](const QString& column) {
        auto* parent = view.findChild<QWidget*>(column);
        auto* line =
            parent ? parent->findChild<QFrame*>(QStringLiteral("toolbarDivider")) : nullptr;
        return line ? line->mapTo(&view, QPoint()).y() : -1;
    };
    const int sidebar = hairlineY(QStringLiteral("sidebarColumn"));
    // Rules out -1 for the sidebar. Two missing lines would otherwise compare as equal.
    QVERIFY(sidebar > 0);
    QCOMPARE(hairlineY(QStringLiteral("detailColumn")), sidebar);
}

void TestMainView::selectedRowsStateStandsOut_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("active");
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Running, down, off and not running: the sample world has each.
        for (const char* server : {"notes", "ha", "calendar", "messages"}) {
            // A palette has separate highlight colours for active and inactive windows, so each is
            // tried: two schemes, four servers and two window states make 16 rows.
            for (bool active : {true, false})
                QTest::addRow("%s, %s, %s", scheme == ColorScheme::light ? "light" : "dark", server,
                              active ? "active" : "inactive")
                    << scheme << QString::fromLatin1(server) << active;
        }
    }
}

// On the selection's fill, the accent included, a row's state stands 3:1 from it.
void TestMainView::selectedRowsStateStandsOut() {
    QFETCH(ColorScheme, scheme);
    QFETCH(QString, server);
    QFETCH(bool, active);
    Appearance::apply(scheme);
    const auto restore = qScopeGuard([] { Appearance::apply(ColorScheme::light); });
    Preview preview(SampleData::populated(SidebarItem::server(server)));
    MainView view(preview.model);
    auto* sidebar = view.findChild<QListView*>(QStringLiteral("sidebar"));
    const QModelIndex row = view.sidebarModel()->indexOf(SidebarItem::server(server));
    QVERIFY(row.isValid());

    // The window is not shown here. The delegate is called directly, and the state flags alone
    // tell it that the row is selected and whether its window is active.
    const QStyleOptionViewItem option =
        rowOption(sidebar, row,
                  active ? QStyle::State_Selected | QStyle::State_Active : QStyle::State_Selected);
    // Must come from the same colour group as the option's state, or the contrast would be
    // measured against a fill the row does not have.
    const QColor fill =
        option.palette.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    // Two device pixels for each logical one: the delegate still paints in logical coordinates,
    // while thin strokes cover more whole pixels to measure.
    QImage image(option.rect.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    // Filled with the highlight beforehand, so a pixel the delegate leaves alone has contrast 1
    // and cannot help the row pass.
    image.fill(fill);
    {
        // Kept in a block of its own so that painting has ended before the pixels are read.
        QPainter painter(&image);
        sidebar->itemDelegate()->paint(&painter, option, row);
    }
    // The state sits at the row's trailing end.
    qreal strongest = 1;
    // Looks at the last 40 scaled units only, so the title's contrast does not count. At a scale
    // of 1 the image is 440 pixels wide and the search starts at 440 - 80 = 360.
    const int from = image.width() - qRound(ViewStyle::scaled(40)) * 2;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < image.width(); ++x)
            strongest = qMax(strongest, test::contrast(image.pixelColor(x, y), fill));
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
}

void TestMainView::rowSymbolTakesTheSelectionsInk_data() {
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<bool>("selected");
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const char* name = scheme == ColorScheme::light ? "light" : "dark";
        QTest::addRow("%s", name) << scheme << false;
        QTest::addRow("%s, selected", name) << scheme << true;
    }
}

// A server without an application icon shows a symbol: secondary text on a plain row, the
// selection's text colour on the selection's fill.
void TestMainView::rowSymbolTakesTheSelectionsInk() {
    QFETCH(ColorScheme, scheme);
    QFETCH(bool, selected);
    Appearance::apply(scheme);
    const auto restore = qScopeGuard([] { Appearance::apply(ColorScheme::light); });
    PreviewState state;
    // An otherwise empty configuration with one plain local server, so the row has a symbol in the
    // place of an application's icon.
    state.saved = SampleData::emptyConfig();
    state.saved->servers.insert(QStringLiteral("plain"), test::localServer());
    Preview preview(state);
    MainView view(preview.model);
    auto* sidebar = view.findChild<QListView*>(QStringLiteral("sidebar"));
    const QModelIndex row =
        view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("plain")));

    const QStyleOptionViewItem option =
        rowOption(sidebar, row,
                  selected ? QStyle::State_Active | QStyle::State_Selected : QStyle::State_Active);
    QImage image(option.rect.size(), QImage::Format_RGB32);
    // Starts from the list's ordinary background, so an unselected row's strokes blend with the
    // colour they would have behind them on screen.
    image.fill(option.palette.color(QPalette::Base));
    {
        QPainter painter(&image);
        sidebar->itemDelegate()->paint(&painter, option, row);
    }
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, scheme);
    const QColor expected = selected ? option.palette.color(QPalette::HighlightedText) : secondary;
    // Adds up the differences of the three channels, so the tolerance is for the whole colour: 12
    // allows 4 in each channel, or 12 in one of them.
    const auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <=
               tolerance;
    };
    int inked = 0;
    int secondaryOnSelection = 0;
    // At a scale of 1 this covers columns 0 to 29.
    const int iconEnd = qRound(ViewStyle::scaled(30)); // the symbol, not the title beside it
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < iconEnd; ++x) {
            // A match adds 1 and anything else 0. The tolerance is loose because few pixels of a
            // thin symbol have the exact colour.
            inked += near(image.pixelColor(x, y), expected, 12);
            // Counted on the selected row only, so it stays 0 for a plain one, where the secondary
            // colour is the expected one. The tolerance is much tighter here, since a blend of
            // text colour and fill could come close to the secondary colour by chance.
            secondaryOnSelection += selected && near(image.pixelColor(x, y), secondary, 3);
        }
    }
    QVERIFY2(inked >= 2, qPrintable(QString::number(inked))); // strokes are mostly antialiased
    QCOMPARE(secondaryOnSelection, 0);
}

void TestMainView::sidebarListsTheDraftByTitle() {
    // Serves only to read the sample world's saved configuration; the window under test is built
    // on a second model that has the edited draft.
    Preview preview(SampleData::populated(std::nullopt));
    BridgeConfig draft = *preview.model.saved();
    // Titles that differ only in case are ordered by their names.
    draft.servers.insert(QStringLiteral("zeta"), test::localServer(QStringLiteral("Same")));
    // "Same" and "same" are equal when case is ignored, so the names break the tie and alpha comes
    // before zeta, although zeta was inserted first.
    draft.servers.insert(QStringLiteral("alpha"), test::localServer(QStringLiteral("same")));
    PreviewState state = SampleData::populated(std::nullopt);
    state.draft = draft;
    Preview edited(state);
    MainView view(edited.model);

    QStringList expected{QStringLiteral("Servers")};
    // The order is the draft's own sort by title, so this checks that the sidebar follows it and
    // puts its fixed rows around the servers.
    for (const QString& name : draft.serverNamesByTitle())
        expected.append(ServerSidebarRow::title(name, draft));
    expected << QStringLiteral("Bridge") << QStringLiteral("Activity");
    QCOMPARE(sidebarTexts(view), expected);
    // The two must be direct neighbours, not merely in the right order. That both are listed has
    // been settled by the comparison above.
    QCOMPARE(view.sidebarModel()->serverNames().indexOf(QStringLiteral("alpha")) + 1,
             view.sidebarModel()->serverNames().indexOf(QStringLiteral("zeta")));

    // The draft-only servers are listed and not saved yet; the switched-off one says so.
    const QModelIndex alpha =
        view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("alpha")));
    QCOMPARE(alpha.data(Qt::ToolTipRole).toString(), QStringLiteral("Not saved yet"));
    const QModelIndex calendar =
        view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("calendar")));
    QCOMPARE(calendar.data(Qt::ToolTipRole).toString(), QStringLiteral("Off"));
    // Headers cannot be chosen.
    QCOMPARE(view.sidebarModel()->flags(view.sidebarModel()->index(0)), Qt::NoItemFlags);
    QVERIFY(view.badge()->text().startsWith(QStringLiteral("Connected as ")));
    QCOMPARE(view.badge()->toolTip(), view.badge()->text());
}

// A title the row cuts is whole in the tooltip over it; the state's text stays the tooltip over
// the state, and over a title that fits.
void TestMainView::cutRowTitleIsWholeInItsTooltip() {
    const QString longTitle = u"Team Notes Archive and Long Meeting Minutes Server"_qs;
    PreviewState state = SampleData::populated(std::nullopt);
    // A copy of the saved configuration plus one server, so only the new row counts as not saved;
    // the sample servers keep their states.
    BridgeConfig draft = *state.saved;
    draft.servers.insert(QStringLiteral("archive"), test::localServer(longTitle));
    state.draft = draft;
    Preview preview(state);
    MainView view(preview.model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QListView* sidebar = view.sidebar();
    // Sends the help event straight to the viewport, where an item view handles tooltips, so the
    // answer is there when sendEvent returns and no hover delay has to pass. The event needs the
    // point twice, in viewport and in screen coordinates.
    const auto tooltipAt = [sidebar](const QPoint& point) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, point, sidebar->viewport()->mapToGlobal(point));
        QApplication::sendEvent(sidebar->viewport(), &help);
        return QToolTip::text();
    };
    const QRect cut = sidebar->visualRect(
        view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("archive"))));
    // Confirms what the case depends on: the title alone is wider than the whole row, so it is
    // bound to be cut. A wider sidebar or a smaller font would fail here and not mislead the
    // checks below.
    QVERIFY(cut.width() < sidebar->fontMetrics().horizontalAdvance(longTitle));
    QCOMPARE(tooltipAt(cut.center()), longTitle);
    // The same row a little way in from its right edge, past the margin, where the state is
    // painted and not the title.
    QCOMPARE(tooltipAt(QPoint(cut.right() - Spacing::control - 2, cut.center().y())),
             u"Not saved yet"_qs);
    const QRect fits = sidebar->visualRect(
        view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("calendar"))));
    QCOMPARE(tooltipAt(fits.center()), u"Off"_qs);
}

void TestMainView::emptyDraftShowsPlaceholders() {
    PreviewState state;
    state.saved = SampleData::emptyConfig();
    Preview preview(state);
    MainView view(preview.model);
    QCOMPARE(sidebarTexts(view),
             (QStringList{QStringLiteral("Servers"), QStringLiteral("No servers yet"),
                          QStringLiteral("Bridge"), QStringLiteral("Activity")}));
    // Only the selectable flag is tested; the placeholder stands where the first server would, at
    // row 1 after the header.
    QCOMPARE(view.sidebarModel()->flags(view.sidebarModel()->index(1)) & Qt::ItemIsSelectable,
             Qt::ItemFlags());
    QCOMPARE(view.contentKey(), QStringLiteral("noServers"));
    auto* panel = qobject_cast<EmptyStatePanel*>(view.content());
    QVERIFY(panel);
    QCOMPARE(panel->title(), QStringLiteral("No Servers Yet"));
    QVERIFY(buttonIn(panel, QStringLiteral("Add Servers from This Computer…")));
    QVERIFY(buttonIn(panel, QStringLiteral("Add Manually…")));
    // The window is never shown in this case, so isVisible() would be false for every widget in
    // it. isHidden() tells whether the button itself was hidden, which is what the rule decides.
    QVERIFY(view.revertButton()->isHidden());
    QVERIFY(view.saveButton()->isHidden());
    QCOMPARE(view.windowTitle(), QStringLiteral("Tarn Wick"));
}

void TestMainView::selectionShowsItsDetail() {
    Preview preview(SampleData::populated(SidebarItem::server(QStringLiteral("notes"))));
    MainView view(preview.model);
    // The key joins the kind of pane and its identity. The draft has not been replaced yet, so its
    // generation is 0.
    QCOMPARE(view.contentKey(), QStringLiteral("server:notes-0"));
    QCOMPARE(view.sidebar()->currentIndex().data(SidebarModel::NameRole).toString(),
             QStringLiteral("notes"));
    QCOMPARE(view.windowTitle(), QStringLiteral("Apple Notes"));

    // Choosing a row in the list selects it in the model.
    view.sidebar()->setCurrentIndex(view.sidebarModel()->indexOf(SidebarItem::activity()));
    QCOMPARE(preview.model.selection(), std::optional(SidebarItem::activity()));
    QCOMPARE(view.contentKey(), QStringLiteral("activity"));

    // Now the other direction: the model drops the selection, and both the pane and the list have
    // to follow. A row left highlighted would contradict the panel beside it.
    preview.model.setSelection(std::nullopt);
    QCOMPARE(view.contentKey(), QStringLiteral("selectServer"));
    QCOMPARE(qobject_cast<EmptyStatePanel*>(view.content())->title(),
             QStringLiteral("Select a Server"));
    QVERIFY(!view.sidebar()->selectionModel()->hasSelection());
}

void TestMainView::statusChangeKeepsTheDetailAndNewGenerationReplacesIt() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(2));
    world.model->setSelection(SidebarItem::server(QStringLiteral("server01")));
    MainView view(*world.model, &world.windows);
    // A QPointer turns null when its widget is destroyed, so the case can tell a pane that was
    // kept from one that was replaced and then deleted.
    const QPointer<QWidget> detail = view.content();
    QCOMPARE(detail->property("identity").toString(),
             QStringLiteral("server01-%1").arg(world.model->draftGeneration()));

    // The agent reports: the rows repaint, the detail stays.
    const StatusSnapshot before = world.model->status();
    world.sandbox.writeStatus(qint32(QCoreApplication::applicationPid()),
                              QDateTime::currentDateTimeUtc());
    // The model learns of the written status on its own time, so the test waits for any difference
    // from the earlier snapshot, for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!(world.model->status() == before), 10000);
    QCOMPARE(view.content(), detail.data());

    // An edit of the entry keeps it too; the Save and Revert buttons appear.
    ServerConfig edited = world.model->draft().servers.value(QStringLiteral("server01"));
    edited.title = QStringLiteral("Renamed");
    // Changes one entry inside the draft and leaves its generation alone, so the pane's identity
    // stays the same and whatever the user has going on in it is not lost.
    world.model->setDraftServer(QStringLiteral("server01"), edited);
    QCOMPARE(view.content(), detail.data());
    QVERIFY(!view.saveButton()->isHidden());
    // Row 0 is the "Servers" header, so the first server is at row 1.
    QCOMPARE(view.sidebarModel()->index(1).data().toString(), QStringLiteral("Renamed"));

    // Reverting replaces the draft as a whole: a new detail.
    view.revertButton()->click();
    // The view has switched to the new pane by the time the click returns, while the old one may
    // still be waiting for deletion. The two steps are therefore checked apart.
    QVERIFY(view.content() != detail.data());
    QTRY_VERIFY(detail.isNull()); // deleted once the event loop runs
    // The generation is read again, since the revert has changed it. The value from the start of
    // the case would no longer match.
    QCOMPARE(view.content()->property("identity").toString(),
             QStringLiteral("server01-%1").arg(world.model->draftGeneration()));
    QVERIFY(view.saveButton()->isHidden());
}

void TestMainView::removeAsksFirst_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Remove") << true;
    QTest::newRow("Cancel") << false;
}

void TestMainView::removeAsksFirst() {
    QFETCH(bool, confirm);
    test::ViewWorld world;
    world.start(test::ViewWorld::config(3));
    // The middle one of three servers, so there are neighbours on both sides when the selection
    // has to move.
    world.model->setSelection(SidebarItem::server(QStringLiteral("server02")));
    MainView view(*world.model, &world.windows);
    view.show();

    // The row's menu asks about its own server and leaves the selection alone.
    QMenu* menu =
        view.rowMenu(view.sidebarModel()->indexOf(SidebarItem::server(QStringLiteral("server02"))));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Remove…"));
    menu->actions().first()->trigger();
    // The menu belongs to the caller. It can go as soon as its action has run, since the question
    // that follows is held by the view.
    delete menu;
    QCOMPARE(view.confirmingRemoval(), std::optional(QStringLiteral("server02")));
    QMessageBox* box = view.removalConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Remove \u201Cserver02\u201D?"));
    QCOMPARE(box->informativeText(),
             QStringLiteral("Its connector URL stops working once you save. The server itself "
                            "is not touched."));
    // Cancel is the default, so pressing Return by habit keeps the server.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));

    if (confirm) {
        buttonIn(box, QStringLiteral("Remove"))->click();
        QVERIFY(!world.model->draft().servers.contains(QStringLiteral("server02")));
        // The selected server is gone, so the selection moves to server01, the one before it, and
        // not to server03 or to nothing.
        QCOMPARE(world.model->selection(),
                 std::optional(SidebarItem::server(QStringLiteral("server01"))));
        // Two servers are left, with two headers and the Activity row: five texts.
        QCOMPARE(sidebarTexts(view).size(), 2 + 2 + 1);
    } else {
        box->button(QMessageBox::Cancel)->click();
        QCOMPARE(world.model->draft().servers.size(), 3);
        QCOMPARE(world.model->selection(),
                 std::optional(SidebarItem::server(QStringLiteral("server02"))));
    }
    // Either answer ends the question, so no pending name is left behind to bring it up again.
    QCOMPARE(view.confirmingRemoval(), std::nullopt);
}

void TestMainView::addManuallyThenAddServer() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(0));
    MainView view(*world.model, &world.windows);
    view.show();
    // This button is part of the panel for an empty configuration, which is why the case starts
    // with no servers.
    buttonIn(view.content(), QStringLiteral("Add Manually…"))->click();
    QVERIFY(world.model->showingAddServer());
    QVERIFY(view.addServerSheet());
    // The sheet opens straight on manual entry and skips the list of servers found on this
    // computer.
    QCOMPARE(qobject_cast<AddServerSheet*>(view.addServerSheet())->state().showingFound, false);

    view.addServerSheet()->reject();
    QVERIFY(!world.model->showingAddServer());
    // The wish to start manually lasts for one opening only. If it stayed set, the toolbar button
    // below would open manual entry too.
    QVERIFY(!world.model->addServerStartsManual());
    // The model's flag falls at once, but the sheet goes only after events have run, so this check
    // is retried.
    QTRY_VERIFY(!view.addServerSheet());

    view.addServerButton()->click();
    QVERIFY(view.addServerSheet());
    QCOMPARE(qobject_cast<AddServerSheet*>(view.addServerSheet())->state().showingFound, true);
    // Closed by the model: the sheet goes.
    world.model->setShowingAddServer(false);
    QTRY_VERIFY(!view.addServerSheet());
}

void TestMainView::addServerFollowsTheLimit() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(31));
    MainView view(*world.model, &world.windows);
    QVERIFY(view.addServerButton()->isEnabled());
    // Takes the count from 31 to 32, the limit, and the button goes off without the window being
    // rebuilt. Removing one brings it back to 31 and turns the button on again.
    world.model->addServer(QStringLiteral("extra"), test::localServer());
    QVERIFY(!view.addServerButton()->isEnabled());
    world.model->removeServer(QStringLiteral("server05"));
    QVERIFY(view.addServerButton()->isEnabled());

    // An invalid file leaves the window for reading only.
    world.sandbox.writeFile(world.sandbox.configPath(), "{");
    world.model->reloadConfig();
    QVERIFY(!view.addServerButton()->isEnabled());
    // The draft still has the server added above, yet Save stays hidden: the unreadable file
    // outweighs the unsaved change.
    QVERIFY(view.saveButton()->isHidden());
    QCOMPARE(view.bannerStack()->shown().size(), 2);
}

// A file that does not read hides its servers; the window says so, not that there are none,
// and offers what the banner offers.
void TestMainView::invalidFileHidesTheServers() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(2));
    world.sandbox.writeFile(world.sandbox.configPath(), "{");
    // Loaded before the window is built, so the view has to take in the invalid state as it starts
    // and not through a later change.
    world.model->reloadConfig();
    MainView view(*world.model, &world.windows);
    view.show();
    QCOMPARE(
        sidebarTexts(view),
        (QStringList{QStringLiteral("Servers"), QStringLiteral("Hidden until the file is fixed"),
                     QStringLiteral("Bridge"), QStringLiteral("Activity")}));
    auto* panel = qobject_cast<EmptyStatePanel*>(view.content());
    QVERIFY(panel);
    QCOMPARE(view.contentKey(), QStringLiteral("fileInvalid"));
    QCOMPARE(panel->title(), QStringLiteral("Servers Hidden"));
    // Adding is not offered while the file cannot be read, unlike in the panel for an empty
    // configuration.
    QVERIFY(!buttonIn(panel, QStringLiteral("Add Manually…")));

    // A simulated press and release on the real button, for which the window was shown above.
    QTest::mouseClick(buttonIn(panel, QStringLiteral("Show in Folder")), Qt::LeftButton);
    // The sandbox's revealer records what it is asked to show, so the test can check the path
    // without opening a file manager.
    QCOMPARE(world.sandbox.fileRevealer->revealed, QStringList{world.model->paths().configURL});

    // Fixed and reloaded: the servers are back, and so is the usual panel for none selected.
    world.sandbox.writeConfig(test::ViewWorld::config(2));
    // Reloading replaces the panel this button sits on, so the panel must not be used after this
    // line.
    QTest::mouseClick(buttonIn(panel, QStringLiteral("Reload")), Qt::LeftButton);
    QCOMPARE(view.sidebarModel()->serverNames().size(), 2);
    QVERIFY(view.contentKey() != QStringLiteral("fileInvalid"));
}

void TestMainView::saveAsksWhileAnAgentWorks() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    MainView view(*world.model, &world.windows);
    view.show();
    world.model->addServer(QStringLiteral("extra"), test::localServer());
    // The added server is the unsaved change that gives the question below something to save.
    QVERIFY(world.model->isDirty());

    // The view puts up its question when the model's flag is set, before this call returns, so the
    // box can be fetched on the next line.
    world.model->setConfirmingSave(true);
    QMessageBox* box = view.saveConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Save and restart the bridge?"));
    QCOMPARE(box->informativeText(), MainView::saveMessage(world.model->secondsSinceLastCall()));
    buttonIn(box, QStringLiteral("Save and Restart"))->click();
    QVERIFY(!world.model->confirmingSave());
    // The save has finished by the time the click returns. Checking the saved configuration as
    // well shows that the new server was written and not simply dropped from the draft.
    QVERIFY(!world.model->isDirty());
    QVERIFY(world.model->saved()->servers.contains(QStringLiteral("extra")));
}

void TestMainView::detailsRemoveAsksAboutItsServer() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(2));
    world.model->setSelection(SidebarItem::server(QStringLiteral("server02")));
    MainView view(*world.model, &world.windows);
    view.show();
    auto* detail = qobject_cast<ServerDetailView*>(view.content());
    QVERIFY(detail);
    // The pane's button leads to the same question as the row's menu: the view holds the server's
    // name, and the title is built from it.
    detail->removeButton()->click();
    QCOMPARE(view.confirmingRemoval(), std::optional(QStringLiteral("server02")));
    QCOMPARE(view.removalConfirmation()->text(),
             MainView::removalTitle(QStringLiteral("server02")));
}

// The pane goes with its server while its Remove button holds the window's focus: the focus
// goes to the list, where the selection now is, not to whatever field the window finds next.
// Rows come, go and move as servers are added, renamed and removed: every change is announced
// as the item views expect it.
void TestMainView::sidebarRowsKeepTheItemModelRulesAsTheDraftChanges() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(2));
    MainView view(*world.model, &world.windows);
    // Watches the model's signals for the rest of the case and checks that each announced
    // insertion, move or removal agrees with the rows before and after. A broken rule is reported
    // as a failure of this test.
    QAbstractItemModelTester tester(view.sidebarModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    world.model->addServer(QStringLiteral("aaa"), test::localServer(QStringLiteral("First")));
    world.model->addServer(QStringLiteral("zzz"), test::localServer(QStringLiteral("Last")));
    ServerConfig renamed = world.model->draft().servers.value(QStringLiteral("aaa"));
    // The new title changes the sort key from "First" to "Zulu", so the row must move past "Last"
    // and not just repaint in place.
    renamed.title = QStringLiteral("Zulu");
    world.model->setDraftServer(QStringLiteral("aaa"), renamed);
    world.model->removeServer(QStringLiteral("server01"));
    world.model->removeServer(QStringLiteral("aaa"));
    // Two servers at the start, two added and two removed leave two, so the list ends with five
    // texts.
    QStringList expected{QStringLiteral("Servers")};
    for (const QString& name : world.model->draft().serverNamesByTitle())
        expected.append(ServerSidebarRow::title(name, world.model->draft()));
    expected << QStringLiteral("Bridge") << QStringLiteral("Activity");
    QCOMPARE(sidebarTexts(view), expected);
}

void TestMainView::aRemovedServersPaneHandsTheFocusToTheList() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(2));
    world.model->setSelection(SidebarItem::server(QStringLiteral("server02")));
    MainView view(*world.model, &world.windows);
    view.show();
    view.activateWindow();
    // Keyboard focus needs an active window; being visible is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* detail = qobject_cast<ServerDetailView*>(view.content());
    QVERIFY(detail);
    detail->removeButton()->setFocus(Qt::TabFocusReason);
    // Space presses the button from the keyboard, so the focus surely sits on it when the question
    // comes up, as it may not after a click.
    QTest::keyClick(detail->removeButton(), Qt::Key_Space);
    QVERIFY(view.removalConfirmation());
    buttonIn(view.removalConfirmation(), QStringLiteral("Remove"))->click();
    QVERIFY(!world.model->draft().servers.contains(QStringLiteral("server02")));
    // Asks the window which of its widgets holds its focus, which has an answer even while another
    // window is the active one.
    QCOMPARE(view.focusWidget(), view.sidebar());
}

void TestMainView::toolSheetFollowsTheTarget() {
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    MainView view(*world.model, &world.windows);
    view.show();
    ToolEntry search;
    search.name = QStringLiteral("search");
    ToolEntry read = search;
    read.name = QStringLiteral("read");
    world.model->setTryingTool(TryTarget{QStringLiteral("server01"), search});
    // Kept as a QPointer so that the next step can see this very sheet being destroyed, not just
    // hidden.
    const QPointer<QDialog> first = view.tryToolSheet();
    QVERIFY(first);
    QVERIFY(first->isVisible());

    // Another target replaces the sheet; the model keeps the new one.
    world.model->setTryingTool(TryTarget{QStringLiteral("server01"), read});
    QTRY_VERIFY(first.isNull());
    QVERIFY(view.tryToolSheet());
    // Closing a sheet normally clears the model's target, as the end of this case shows. When the
    // sheet closes because it is being replaced, that must not happen, or the new target would be
    // wiped out along with the old one.
    QCOMPARE(world.model->tryingTool()->tool.name, QStringLiteral("read"));

    // Closing the sheet clears the target.
    view.tryToolSheet()->reject();
    QCOMPARE(world.model->tryingTool(), std::nullopt);
}

void TestMainView::whatTheModelAsksForOutlivesTheView_data() {
    QTest::addColumn<Presented>("presented");
    QTest::newRow("add server") << Presented::addServer;
    QTest::newRow("try a tool") << Presented::tryTool;
    QTest::newRow("save") << Presented::save;
}

// Asked for before the view exists, the sheet or question opens with it; it goes with the view
// and leaves the model's flag as it is, for the next view to present.
void TestMainView::whatTheModelAsksForOutlivesTheView() {
    QFETCH(Presented, presented);
    test::ViewWorld world;
    world.start(test::ViewWorld::config(1));
    ToolEntry search;
    search.name = QStringLiteral("search");
    // Reads the model's own flag for the kind being tested, with no view involved, so it works
    // before, between and after the two windows.
    const auto asking = [&] {
        switch (presented) {
        case Presented::addServer:
            return world.model->showingAddServer();
        case Presented::tryTool:
            return world.model->tryingTool().has_value();
        case Presented::save:
            return world.model->confirmingSave();
        }
        return false;
    };
    // The return type is written out because the views' getters return different pointer types,
    // such as QMessageBox for the save question, and a lambda cannot deduce one type from them.
    const auto shown = [presented](const MainView& view) -> QDialog* {
        switch (presented) {
        case Presented::addServer:
            return view.addServerSheet();
        case Presented::tryTool:
            return view.tryToolSheet();
        case Presented::save:
            return view.saveConfirmation();
        }
        return nullptr;
    };
    switch (presented) {
    case Presented::addServer:
        world.model->setShowingAddServer(true);
        break;
    case Presented::tryTool:
        world.model->setTryingTool(TryTarget{QStringLiteral("server01"), search});
        break;
    case Presented::save:
        world.model->setConfirmingSave(true);
        break;
    }
    // The request has to be held by the model while no window exists to act on it.
    QVERIFY(asking());

    // Declared outside the block so that it can still be asked about the dialog after the view is
    // gone.
    QPointer<QDialog> dialog;
    {
        MainView view(*world.model, &world.windows);
        view.show();
        dialog = shown(view);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
    }
    // Checked without waiting: the dialog has to go together with the view and may not linger
    // until the event loop runs.
    QVERIFY(dialog.isNull());
    // Being destroyed is not an answer. If the closing dialog counted as cancelled, the flag would
    // be cleared and the next window would open with nothing to present.
    QVERIFY(asking());

    MainView next(*world.model, &world.windows);
    next.show();
    QVERIFY(shown(next));
    QVERIFY(shown(next)->isVisible());
}

// Supplies main(), with a QApplication for the widgets. The test class is declared in this source
// file and not in a header, so the code that moc generates for it is included at the end, after
// the class.
QTEST_MAIN(TestMainView)
#include "tst_mainview.moc"
