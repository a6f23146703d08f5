/*
 * Checks the Permissions settings tab from its rules up to its widget. The data-driven tests build
 * configurations with server(), pass them to PermissionsSettings::sections() or canOpen(), and
 * need no widget; outline() flattens the sections so that a mismatch prints as readable text. The
 * widget tests take a PreviewFixture when a fixed state is enough, and a LiveFixture when the
 * model must save or a click must reach a URL opener. A slot ending in _data supplies the rows for
 * the slot of the same name, which then runs once for each row.
 */
#include "SettingsFixture.h"
#include "views/settings/PermissionsSettings.h"

#include <QPushButton>
#include <QtTest/QtTest>

using namespace tw;
using tw::test::LiveFixture;
using tw::test::ModelWorld;
using tw::test::PreviewFixture;

namespace {

// A server run from a package; known to the catalog when the package is one of its own.
ServerConfig server(const QString& package, std::optional<QString> title = std::nullopt,
                    std::optional<bool> enabled = std::nullopt) {
    // The command is npx for each server made here, so a known server can be told from an unknown
    // one only by the package, which comes after -y in the arguments.
    ServerConfig config;
    config.command = QStringLiteral("npx");
    config.args = {QStringLiteral("-y"), package};
    config.title = std::move(title);
    config.enabled = enabled;
    return config;
}

// The sections as text: "heading: row, row" per section, in order.
QStringList outline(const PermissionsSettings::Sections& sections) {
    QStringList lines;
    // The flag is printed beside the sections rather than instead of them, so a flag that
    // disagrees with the lists makes the comparison fail.
    if (sections.empty)
        lines.append(QStringLiteral("(empty)"));
    for (const auto& known : sections.known) {
        QStringList rows;
        for (const PermissionRequirement& requirement : known.known.requirements)
            rows.append(requirement.title);
        lines.append(known.heading + QStringLiteral(": ") + rows.join(QStringLiteral(", ")));
    }
    // The heading is fixed text here, as these sections carry only the rows; the heading the tab
    // really shows is checked in theTabShowsTheSections().
    if (!sections.others.isEmpty()) {
        QStringList rows;
        for (const auto& other : sections.others)
            rows.append(other.label);
        lines.append(QStringLiteral("Other Servers: ") + rows.join(QStringLiteral(", ")));
    }
    return lines;
}

} // namespace

class TestPermissionsSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sections_data() {
        QTest::addColumn<BridgeConfig>("config");
        QTest::addColumn<QStringList>("outline");
        QTest::newRow("no servers") << ModelWorld::configWith({}) << QStringList{"(empty)"};
        // A server switched off counts nowhere, whether its package is known or not, so a
        // configuration with two servers still comes out as empty.
        QTest::newRow("all off") << ModelWorld::configWith(
                                        {{"msgs", server("ostrivel-mcp", {}, false)},
                                         {"misc", server("other-mcp", {}, false)}})
                                 << QStringList{"(empty)"};
        // An unset enabled counts as on. Without a title the heading is the server's name.
        QTest::newRow("known and unknown")
            << ModelWorld::configWith(
                   {{"notes", server("velloran-mcp")}, {"misc", server("other-mcp")}})
            << QStringList{"notes: Automation: Notes", "Other Servers: misc"};
        // One server gives one section however many requirements it has: here a single heading
        // with two rows.
        QTest::newRow("two requirements in catalog order")
            << ModelWorld::configWith({{"msgs", server("ostrivel-mcp")}})
            << QStringList{"msgs: Full Disk Access, Automation: Contacts"};
        // A known server that is off is dropped and does not fall back to the others.
        QTest::newRow("known but off")
            << ModelWorld::configWith(
                   {{"msgs", server("ostrivel-mcp", {}, false)}, {"misc", server("x")}})
            << QStringList{"Other Servers: misc"};
        // A title wins over the name in both kinds of section. The others are sorted by the text
        // shown and without regard to case: "c" comes before "Helper", where a plain character
        // comparison would put the capital H first.
        QTest::newRow("title or name")
            << ModelWorld::configWith({{"a", server("velloran-mcp", "Notes")},
                                       {"b", server("x", "Helper")},
                                       {"c", server("y")}})
            << QStringList{"Notes: Automation: Notes", "Other Servers: c, Helper"};
        // By display name, case-insensitively: not the catalog's order nor the names'.
        QTest::newRow("title order")
            << ModelWorld::configWith({{"a", server("velloran-mcp", "zebra")},
                                       {"b", server("quimbel-mcp", "Apple")},
                                       {"c", server("ostrivel-mcp", "messages")}})
            << QStringList{"Apple: Reminders", "messages: Full Disk Access, Automation: Contacts",
                           "zebra: Automation: Notes"};
    }
    void sections() {
        QFETCH(BridgeConfig, config);
        QFETCH(QStringList, outline);
        // The leading :: is needed because QFETCH has declared a local variable called outline
        // that hides the function.
        QCOMPARE(::outline(PermissionsSettings::sections(config)), outline);
    }

    void canOpen_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the other system's settings") << PermissionCatalog::fullDiskURL << false;
        QTest::newRow("a web page") << "https://example.org/privacy" << true;
        QTest::newRow("not a URL") << "::not a url" << false;
        QTest::newRow("empty") << "" << false;
    }
    void canOpen() {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        // Strict parsing makes malformed text an invalid URL; the tolerant mode would first try to
        // repair it. An empty string gives an invalid URL as well, so both rows end in false.
        QCOMPARE(PermissionsSettings::canOpen(QUrl(link, QUrl::StrictMode)), opens);
    }

    void theTabShowsTheSections() {
        PreviewState state;
        // The title contains markup on purpose, to show below that it reaches the screen letter
        // for letter.
        state.saved = ModelWorld::configWith(
            {{"msgs", server("ostrivel-mcp", "<b>Chat</b>")}, {"misc", server("x")}});
        PreviewFixture preview(state);
        PermissionsSettings tab(preview.model);
        const auto sections = tw::test::visibleSections(tab);
        QCOMPARE(sections.size(), 2);
        QCOMPARE(tw::test::headerOf(sections.at(0)), "<b>Chat</b>");
        // A label left to detect the format itself would take this title for rich text and show a
        // bold "Chat".
        QCOMPARE(sections.at(0)->header()->textFormat(), Qt::PlainText);
        QCOMPARE(sections.at(0)->rowCount(), 2);
        QCOMPARE(tw::test::footerOf(sections.at(0)), QString());
        QCOMPARE(tw::test::headerOf(sections.at(1)), "Other Servers");
        // Only the section of unknown servers explains itself in a footer; the known one above has
        // none.
        QCOMPARE(tw::test::footerOf(sections.at(1)), PermissionsSettings::othersFooter);
        QVERIFY(tw::test::labelTexts(tab).contains("No known requirements"));
        // The catalog's links are the other system's settings pages: no button for them.
        QVERIFY(tw::test::labelTexts(tab).contains("Full Disk Access"));
        QVERIFY(tab.findChildren<QPushButton*>().isEmpty());
    }

    void emptyShowsOnlyTheText() {
        PreviewState state;
        // There is a server, but it is off: the empty text depends on what there is to show, not
        // on the number of servers.
        state.saved = ModelWorld::configWith({{"msgs", server("ostrivel-mcp", {}, false)}});
        PreviewFixture preview(state);
        PermissionsSettings tab(preview.model);
        const auto sections = tw::test::visibleSections(tab);
        // The text sits in a section of its own with neither header nor footer.
        QCOMPARE(sections.size(), 1);
        QCOMPARE(tw::test::headerOf(sections.first()), QString());
        QCOMPARE(tw::test::footerOf(sections.first()), QString());
        // The whole list is compared, so a leftover label from another section would fail here.
        QCOMPARE(tw::test::labelTexts(tab), QStringList{PermissionsSettings::emptyText});
    }

    // The draft shows until something is saved; then only the saved configuration.
    void draftUntilSaved() {
        LiveFixture fixture;
        fixture.start();
        // The first half of the test holds only while nothing is saved.
        QVERIFY(!fixture.model->saved());
        PermissionsSettings tab(*fixture.model);
        fixture.model->addServer("msgs", server("ostrivel-mcp"));
        // Read straight after the change without waiting, so the tab has to follow the model's
        // change at once.
        QCOMPARE(tw::test::headerOf(tw::test::visibleSections(tab).first()), "msgs");

        fixture.model->save();
        // Saving finishes later. Without this wait the next server could be added while the tab
        // still shows the draft.
        QTRY_VERIFY(fixture.model->saved().has_value());
        // This server reaches only the draft. If the tab still read the draft, "x" would bring a
        // second section for unknown servers.
        fixture.model->addServer("misc", server("x"));
        const auto sections = tw::test::visibleSections(tab);
        QCOMPARE(sections.size(), 1);
        QCOMPARE(tw::test::headerOf(sections.first()), "msgs");
    }

    // A requirement has a button only when its link can be opened here; the button opens it.
    void aButtonOnlyForALinkThatOpens_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("button");
        QTest::newRow("a web page") << "https://example.org/privacy" << true;
        QTest::newRow("the other system's settings") << PermissionCatalog::automationURL << false;
    }
    void aButtonOnlyForALinkThatOpens() {
        QFETCH(QString, link);
        QFETCH(bool, button);
        LiveFixture fixture;
        // Written before start(), so that the model has a server for the tab to show.
        fixture.writeConfig(ModelWorld::configWith({{"msgs", server("ostrivel-mcp")}}));
        fixture.start();
        const PermissionRequirement requirement{"Access", "It reads the messages.", link};
        // The lookup is replaced: whatever the server, it answers with one requirement that
        // carries the row's link. This lets a web link be tried without depending on the links in
        // the catalog. The requirement is captured by copy, so the function does not depend on the
        // local one.
        PermissionsSettings tab(*fixture.model, nullptr, [requirement](const ServerConfig&) {
            return std::optional(KnownServer{QStringLiteral("ostrivel-mcp"), {requirement}});
        });
        const QStringList texts = tw::test::labelTexts(tab);
        // The title and the reason are shown for both rows; only the button depends on the link.
        QVERIFY(texts.contains(requirement.title));
        QVERIFY(texts.contains(requirement.why));
        const auto buttons = tab.findChildren<QPushButton*>();
        // The count is checked first because first() below needs a list that is not empty.
        QCOMPARE(buttons.size(), button ? 1 : 0);
        if (!button)
            return;
        QCOMPARE(buttons.first()->text(), "Open Settings…");
        tab.show();
        // The click is sent only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        // The sandbox's opener keeps a list of what it was asked to open. Comparing the whole list
        // also proves that one click opens the link once.
        QCOMPARE(fixture.sandbox.urlOpener->opened, QList<QUrl>{QUrl(link)});
    }
};

QTEST_MAIN(TestPermissionsSettings)
#include "tst_permissionssettings.moc"
