/*
 * Checks the texts, symbols, icons and colours shown for servers, errors, durations, times and run
 * states. Most tests are tables of input and expected output; server() turns a short description
 * into a config, and a fixed moment keeps the time texts repeatable. The icon tests write desktop
 * entries and images below one temporary folder, which initTestCase() makes the place where
 * applications are looked up. It also applies the light scheme, which the colour checks at the end
 * expect.
 */
#include "FileChecks.h"
#include "core/config/BridgeConfig.h"
#include "views/common/Appearance.h"
#include "views/common/Presentation.h"
#include "views/common/RelativeTime.h"
#include "views/common/ServerIcon.h"
#include "views/common/StatusIndicator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace tw;
using tw::test::writeFile;

Q_DECLARE_METATYPE(tw::ServerRunState)

namespace {

// "-" stands for no server; otherwise "<transport> <command or url>".
std::optional<ServerConfig> server(const QString& description, const QString& title = {}) {
    if (description == u"-")
        return std::nullopt;
    ServerConfig config;
    // "stdio npx files" splits at index 5 into "stdio" and "npx files". Without a space the index
    // is -1: left() then returns the whole text and the rest is empty.
    const qsizetype space = description.indexOf(u' ');
    const QString transport = description.left(space);
    const QString rest = space < 0 ? QString() : description.mid(space + 1);
    // Dereferenced unchecked, so a description must begin with a transport name that
    // transportFromRawValue() knows.
    config.transport = *transportFromRawValue(transport);
    if (isRemote(config.transport)) {
        config.url = rest;
    } else {
        // "npx files" gives the command "npx" and the arguments {"files"}. With no words at all,
        // value(0) yields an empty command instead of failing.
        QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
        config.command = words.value(0);
        config.args = words.mid(1);
    }
    if (!title.isEmpty())
        config.title = title;
    return config;
}

// Noon in UTC, so no change to summer time can make a day shorter or longer: addDays(-1) is
// exactly 24 hours back.
const QDateTime now = QDateTime(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);

// One colour throughout, so scaling the icon leaves the pixel sampled from its middle unchanged.
QImage solidImage(const QColor& color) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void symbol_data();
    void symbol();
    void problem_data();
    void problem();
    void duration_data();
    void duration();
    void durationIgnoresTheUserLocale();
    void usage_data();
    void usage();
    void relativeTime_data();
    void relativeTime();
    void machineSymbol_data();
    void machineSymbol();

    void appIconNoticesALaterInstall();
    void appIconWithoutAnApplication();

    void statusIndicator_data();
    void statusIndicator();
    void serverIconFallsBackToTheSymbol();

private:
    // Shared by all the tests in the class: what one writes stays there for those after it, until
    // the object is destroyed.
    QTemporaryDir m_data;
};

void TestPresentation::initTestCase() {
    QVERIFY(m_data.isValid());
    // The desktop's application folders: one private data home, no system folders.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath(u"home"_qs)));
    // Nothing creates these two folders here. The icon tests add files to them later, which lets
    // them begin with no application installed.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_data.filePath(u"system"_qs)));
    Appearance::apply(ColorScheme::light);
}

void TestPresentation::symbol_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("symbol");

    // The command holds no keyword, so the symbol can only come from the name.
    QTest::newRow("name alone") << u"notes-server"_qs << QString() << u"stdio node index.js"_qs
                                << u"note.text"_qs;
    QTest::newRow("port in the URL")
        << u"ha"_qs << QString() << u"http http://10.0.0.2:8123/mcp"_qs << u"house"_qs;
    // With no keyword anywhere the transport decides: a globe for a remote server here, a terminal
    // for a local one in the next row.
    QTest::newRow("remote, no keyword")
        << u"search"_qs << QString() << u"sse https://example.com/sse"_qs << u"globe"_qs;
    QTest::newRow("local, no keyword")
        << u"files"_qs << QString() << u"stdio npx files"_qs << u"terminal"_qs;
    // A null server is allowed and falls back to the terminal; the next row shows that the name is
    // still searched without one.
    QTest::newRow("no server") << u"anything"_qs << QString() << u"-"_qs << u"terminal"_qs;
    QTest::newRow("no server, keyword in the name")
        << u"calendar"_qs << QString() << u"-"_qs << u"calendar"_qs;
    // Name and command both say "mail" and only the title says "Reminders", yet the checklist
    // wins. The order of the keywords counts, not the field they are found in or how often they
    // match.
    QTest::newRow("table order decides")
        << u"mail"_qs << u"Reminders"_qs << u"stdio mail"_qs << u"checklist"_qs;
    // Read together with the next row, which differs only in having no title: the house can come
    // from nowhere else.
    QTest::newRow("title, any case")
        << u"x"_qs << u"Home Assistant"_qs << u"stdio run"_qs << u"house"_qs;
    QTest::newRow("the same name and command without the title")
        << u"x"_qs << QString() << u"stdio run"_qs << u"terminal"_qs;
    QTest::newRow("in the arguments")
        << u"x"_qs << QString() << u"stdio npx imessage-mcp"_qs << u"message"_qs;
}

void TestPresentation::symbol() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, server);
    QFETCH(QString, symbol);
    // The parameter fetched above hides the function of the same name, hence the leading colons.
    // The config is kept in a local because the call below takes a pointer into it.
    const std::optional<ServerConfig> config = ::server(server, title);
    QCOMPARE(Presentation::symbol(name, config ? &*config : nullptr), symbol);
}

void TestPresentation::problem_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("refusal");
    QTest::addColumn<QString>("problem");

    QTest::newRow("401") << u"HTTP 401 Unauthorized"_qs << true
                         << u"Sign-in refused by the server (HTTP 401)"_qs;
    QTest::newRow("403") << u"HTTP 403 Forbidden"_qs << true
                         << u"Sign-in refused by the server (HTTP 403)"_qs;
    // 403 is reported although 401 stands first in the text, so position does not decide between
    // the two.
    QTest::newRow("both name 403")
        << u"401 then 403"_qs << true << u"Sign-in refused by the server (HTTP 403)"_qs;
    QTest::newRow("letters beside")
        << u"status=401;"_qs << true << u"Sign-in refused by the server (HTTP 401)"_qs;
    QTest::newRow("neither") << u"connection reset"_qs << false
                             << u"Not responding: connection reset"_qs;
    // "4013" begins with 401, but the digit after it rules it out. In the next row 403 lies inside
    // 14031, with a digit on either side.
    QTest::newRow("a port is not a status")
        << u"connect ECONNREFUSED 127.0.0.1:4013"_qs << false
        << u"Not responding: connect ECONNREFUSED 127.0.0.1:4013"_qs;
    QTest::newRow("part of a longer number")
        << u"request 14031 failed"_qs << false << u"Not responding: request 14031 failed"_qs;
    // Rejecting the 403 in "4030" must not end the search: the separate 401 further on still
    // counts.
    QTest::newRow("a longer 403, a real 401")
        << u"port 4030: HTTP 401"_qs << true << u"Sign-in refused by the server (HTTP 401)"_qs;
    // The prefix stays, with nothing after it.
    QTest::newRow("empty") << QString() << false << u"Not responding: "_qs;
    // As the agent words a remote server's refusal and a missing endpoint.
    QTest::newRow("agent's 401")
        << u"HTTP 401: Streamable HTTP error: Error POSTing to endpoint: nope"_qs << true
        << u"Sign-in refused by the server (HTTP 401)"_qs;
    // Only 401 and 403 count as refusals here; another HTTP status keeps its whole message behind
    // the general prefix.
    QTest::newRow("agent's 404")
        << u"HTTP 404: Streamable HTTP error: Error POSTing to endpoint: nope"_qs << false
        << u"Not responding: HTTP 404: Streamable HTTP error: Error POSTing to endpoint: nope"_qs;
}

void TestPresentation::problem() {
    QFETCH(QString, error);
    QFETCH(bool, refusal);
    QFETCH(QString, problem);
    QCOMPARE(Presentation::isSignInRefusal(error), refusal);
    QCOMPARE(Presentation::problem(error), problem);
}

void TestPresentation::duration_data() {
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << u"0 ms"_qs;
    // Everything below 1000 is written as plain milliseconds, negative values included.
    QTest::newRow("negative") << qint64(-5) << u"-5 ms"_qs;
    QTest::newRow("999") << qint64(999) << u"999 ms"_qs;
    QTest::newRow("1000") << qint64(1000) << u"1.0 s"_qs;
    // 1.25 is exact in binary, so this is a true tie and goes to the even digit: 1.2. The next
    // row, 1.26, is no tie and rounds up to 1.3.
    QTest::newRow("exact tie to even") << qint64(1250) << u"1.2 s"_qs;
    QTest::newRow("1260") << qint64(1260) << u"1.3 s"_qs;
    // The format is chosen before rounding: 9999 is below 10000, keeps its one decimal and becomes
    // "10.0 s", while 10000 itself has none.
    QTest::newRow("9999 rounds up") << qint64(9999) << u"10.0 s"_qs;
    QTest::newRow("10000") << qint64(10000) << u"10 s"_qs;
    // Whole seconds round differently from tenths: 10.5 becomes 11, where a tie to even would give
    // 10.
    QTest::newRow("half away from zero") << qint64(10500) << u"11 s"_qs;
    QTest::newRow("no larger unit") << qint64(3600000) << u"3600 s"_qs;
}

void TestPresentation::duration() {
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(Presentation::duration(milliseconds), text);
}

void TestPresentation::durationIgnoresTheUserLocale() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Qt's default locale and the C library's are separate settings, so both are switched. German
    // writes a decimal comma, which would show up as "1,2 s".
    setlocale(LC_ALL, "de_DE.UTF-8"); // where installed; the text must not follow it either way
    // A failing QCOMPARE returns from the function at once; the guard still restores both
    // settings, so later tests do not run in German.
    auto restore = qScopeGuard([&] {
        setlocale(LC_ALL, "C.UTF-8");
        QLocale::setDefault(before);
    });
    QCOMPARE(Presentation::duration(1250), u"1.2 s"_qs);
    QCOMPARE(Presentation::duration(123456), u"123 s"_qs);
}

void TestPresentation::usage_data() {
    QTest::addColumn<bool>("used");
    QTest::addColumn<int>("today");
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<bool>("atLeast");
    QTest::addColumn<QString>("text");

    // "used" is false, so the test passes an empty optional and the other columns are not read.
    QTest::newRow("never") << false << 0 << qint64(0) << false << u"Not used yet"_qs;
    QTest::newRow("one call") << true << 1 << qint64(300) << false
                              << u"1 call today, last 5 minutes ago"_qs;
    QTest::newRow("two calls") << true << 2 << qint64(3600) << false
                               << u"2 calls today, last 1 hour ago"_qs;
    // 30 hours before noon is 06:00 the day before. With no calls today the count is dropped and
    // only the time of the last use is told.
    QTest::newRow("none today") << true << 0 << qint64(30 * 3600) << false
                                << u"Last used yesterday"_qs;
    // The flag only adds "At least" before the count; the rest of the text stays as for an exact
    // number.
    QTest::newRow("a lower bound")
        << true << 500 << qint64(300) << true << u"At least 500 calls today, last 5 minutes ago"_qs;
}

void TestPresentation::usage() {
    QFETCH(bool, used);
    QFETCH(int, today);
    QFETCH(qint64, secondsAgo);
    QFETCH(bool, atLeast);
    QFETCH(QString, text);
    std::optional<ActivityBuffer::Usage> pair;
    if (used)
        pair = ActivityBuffer::Usage{today, now.addSecs(-secondsAgo), atLeast};
    QCOMPARE(Presentation::usage(pair, now), text);
}

void TestPresentation::relativeTime_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("text");

    QTest::newRow("same moment") << now << u"now"_qs;
    QTest::newRow("1 second") << now.addSecs(-1) << u"1 second ago"_qs;
    QTest::newRow("59 seconds") << now.addSecs(-59) << u"59 seconds ago"_qs;
    QTest::newRow("1 minute") << now.addSecs(-60) << u"1 minute ago"_qs;
    // Units are cut off, not rounded: 359 seconds are 5 minutes and 59 seconds, so still 5
    // minutes.
    QTest::newRow("5 minutes") << now.addSecs(-5 * 60 - 59) << u"5 minutes ago"_qs;
    QTest::newRow("1 hour") << now.addSecs(-3600) << u"1 hour ago"_qs;
    // 86399 seconds, one short of a day, the last moment still told in hours.
    QTest::newRow("23 hours") << now.addSecs(-24 * 3600 + 1) << u"23 hours ago"_qs;
    QTest::newRow("a day") << now.addDays(-1) << u"yesterday"_qs;
    // 47 hours before noon on 15 March is 13:00 on 13 March, two dates back. It is still
    // "yesterday", because whole periods of 24 hours are counted and not dates.
    QTest::newRow("almost two days") << now.addSecs(-47 * 3600) << u"yesterday"_qs;
    QTest::newRow("2 days") << now.addDays(-2) << u"2 days ago"_qs;
    QTest::newRow("a week") << now.addDays(-7) << u"last week"_qs;
    QTest::newRow("3 weeks") << now.addDays(-21) << u"3 weeks ago"_qs;
    // 15 February is exactly 28 days back, yet the text is not "4 weeks ago": months follow the
    // calendar and come before weeks.
    QTest::newRow("a month") << now.addMonths(-1) << u"last month"_qs;
    QTest::newRow("11 months") << now.addMonths(-11) << u"11 months ago"_qs;
    QTest::newRow("a year") << now.addYears(-1) << u"last year"_qs;
    // 25 months hold two whole years; the month left over is dropped.
    QTest::newRow("2 years") << now.addMonths(-25) << u"2 years ago"_qs;
    // A date after the reference moment takes the forward wording, with the same units.
    QTest::newRow("later: minutes") << now.addSecs(5 * 60) << u"in 5 minutes"_qs;
    QTest::newRow("later: a day") << now.addDays(1) << u"tomorrow"_qs;
}

void TestPresentation::relativeTime() {
    QFETCH(QDateTime, date);
    QFETCH(QString, text);
    QCOMPARE(tw::relativeTime(date, now), text);
}

void TestPresentation::machineSymbol_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("mini") << u"studio-mini"_qs << u"macmini"_qs;
    // Both words occur and "mini" wins although "air" comes first in the name.
    QTest::newRow("mini in any case, air as well") << u"AirMINI"_qs << u"macmini"_qs;
    QTest::newRow("air") << u"air"_qs << u"laptopcomputer"_qs;
    // A word counts inside a longer one too, here "book" in "workbook2".
    QTest::newRow("book") << u"workbook2"_qs << u"laptopcomputer"_qs;
    QTest::newRow("laptop") << u"Laptop"_qs << u"laptopcomputer"_qs;
    QTest::newRow("none of the words") << u"studio"_qs << u"desktopcomputer"_qs;
}

void TestPresentation::machineSymbol() {
    QFETCH(QString, machine);
    QFETCH(QString, symbol);
    QCOMPARE(Presentation::machineSymbol(machine), symbol);
}

void TestPresentation::appIconNoticesALaterInstall() {
    const std::optional<ServerConfig> reminders = server(u"stdio npx reminders-mcp"_qs);
    QVERIFY(Presentation::appIcon(u"todo"_qs, &*reminders).isNull());
    // Asked twice on purpose: a miss must not be remembered, or the install below would go
    // unnoticed.
    QVERIFY(Presentation::appIcon(u"todo"_qs, &*reminders).isNull());

    // Installed later, in the system folder, with an icon file of its own.
    const QString iconPath = m_data.filePath(u"system/icons/reminders.png"_qs);
    QDir().mkpath(QFileInfo(iconPath).absolutePath());
    QVERIFY(solidImage(QColor(0x20, 0x90, 0xe0)).save(iconPath));
    // Two other icon lines act as decoys: the localized one before the real line and the one in
    // the action group after it. Taking either would give no usable icon, so only the plain key of
    // the main group may be read.
    writeFile(m_data.filePath(u"system/applications/com.apple.reminders.desktop"_qs),
              "[Desktop Entry]\nType=Application\nName=Reminders\nIcon[de]=/nonexistent.png\n"
              "Icon=" +
                  QFile::encodeName(iconPath) + "\n\n[Desktop Action New]\nIcon=none\n");

    const QIcon found = Presentation::appIcon(u"todo"_qs, &*reminders);
    QVERIFY(!found.isNull());
    // The middle is worked out from the pixmap's real size, which may differ from the requested
    // side on a scaled display.
    const QImage drawn = found.pixmap(Presentation::appIconSide).toImage();
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(0x20, 0x90, 0xe0));

    // Kept from then on: the same icon even after the entry is gone.
    QVERIFY(QFile::remove(m_data.filePath(u"system/applications/com.apple.reminders.desktop"_qs)));
    // An icon built afresh would have another cacheKey(), so equal keys show that the very same
    // one was handed back.
    QCOMPARE(Presentation::appIcon(u"todo"_qs, &*reminders).cacheKey(), found.cacheKey());
}

void TestPresentation::appIconWithoutAnApplication() {
    // No server at all is a valid argument, and the name alone finds nothing installed.
    QVERIFY(Presentation::appIcon(u"notes"_qs, nullptr).isNull());
    const std::optional<ServerConfig> plain = server(u"stdio npx files"_qs);
    QVERIFY(Presentation::appIcon(u"files"_qs, &*plain).isNull());

    // An entry whose icon cannot be loaded counts as no icon, and is looked at again later.
    const std::optional<ServerConfig> mail = server(u"stdio mail-mcp"_qs);
    // In the private data home this time; the reminders entry was in the system folder, so between
    // them the two tests cover both places.
    const QString entry = m_data.filePath(u"home/applications/com.apple.mail.desktop"_qs);
    writeFile(entry, "[Desktop Entry]\nName=Mail\nIcon=" +
                         QFile::encodeName(m_data.filePath(u"missing.png"_qs)) + "\n");
    QVERIFY(Presentation::appIcon(u"mail"_qs, &*mail).isNull());
    const QString iconPath = m_data.filePath(u"mail.png"_qs);
    QVERIFY(solidImage(Qt::darkGreen).save(iconPath));
    writeFile(entry, "[Desktop Entry]\nName=Mail\nIcon=" + QFile::encodeName(iconPath) + "\n");
    // The same entry, rewritten to name an image that exists, now gives an icon, so the earlier
    // failure was not kept.
    QVERIFY(!Presentation::appIcon(u"mail"_qs, &*mail).isNull());
}

void TestPresentation::statusIndicator_data() {
    QTest::addColumn<ServerRunState>("state");
    QTest::addColumn<QString>("symbol");
    // Carried as a number and cast back in the test, so a mismatch prints both values.
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("text");

    QTest::newRow("up") << ServerRunState::up(3) << u"circle.fill"_qs << int(SystemColor::green)
                        << u"Running"_qs;
    // The number of tools makes no difference: 0 looks the same as 3 above.
    QTest::newRow("up without tools")
        << ServerRunState::up(0) << u"circle.fill"_qs << int(SystemColor::green) << u"Running"_qs;
    QTest::newRow("refused") << ServerRunState::down(u"HTTP 403 Forbidden"_qs)
                             << u"exclamationmark.triangle.fill"_qs << int(SystemColor::orange)
                             << u"Sign-in refused"_qs;
    // The text names 4013 and not the status 401, so this stays a general failure, by the same
    // rule as in the problem table.
    QTest::newRow("a port is not a refusal")
        << ServerRunState::down(u"connect ECONNREFUSED 127.0.0.1:4013"_qs)
        << u"exclamationmark.triangle.fill"_qs << int(SystemColor::orange) << u"Not responding"_qs;
    // Off has no symbol, yet the pixel check below asks for visible ink in this row as well, so
    // paint() has to draw something without one.
    QTest::newRow("off") << ServerRunState::off() << QString() << int(SystemColor::secondaryLabel)
                         << u"Off"_qs;
    QTest::newRow("unsaved") << ServerRunState::unsaved() << u"circle"_qs
                             << int(SystemColor::secondaryLabel) << u"Not saved yet"_qs;
    QTest::newRow("unknown") << ServerRunState::unknown() << u"circle"_qs
                             << int(SystemColor::secondaryLabel) << u"Bridge not running"_qs;
    QTest::newRow("starting") << ServerRunState::starting() << u"circle"_qs
                              << int(SystemColor::secondaryLabel) << u"Starting…"_qs;
}

void TestPresentation::statusIndicator() {
    QFETCH(ServerRunState, state);
    QFETCH(QString, symbol);
    QFETCH(int, color);
    QFETCH(QString, text);

    const StatusIndicator::Look look = StatusIndicator::look(state);
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(int(look.color), color);
    QCOMPARE(look.text, text);

    // Begins as unknown, so in the rows for other states the tooltip and the accessible name can
    // only be right if setState() updates them.
    StatusIndicator indicator(ServerRunState::unknown());
    indicator.setState(state);
    QCOMPARE(indicator.toolTip(), text);
    QCOMPARE(indicator.accessibleName(), text);
    // Painted on a transparent ground, every visible pixel carries the state's colour.
    QImage image(indicator.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    StatusIndicator::paint(&painter, image.rect(), state, QApplication::palette());
    // Ended before the image is read or converted, while no painter is active on it.
    painter.end();
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QColor expected = Appearance::color(SystemColor(color), ColorScheme::light);
    int visible = 0;
    int offColour = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are left out because premultiplied storage blurs their colour: at
            // alpha 96 one stored step is already 255/96, about 2.7 levels. The tolerance of 8
            // below absorbs what remains.
            if (pixel.alpha() < 96)
                continue;
            ++visible;
            // The comparison adds 0 or 1, so a pixel counts once even if several channels are off.
            offColour += qAbs(pixel.red() - expected.red()) > 8 ||
                         qAbs(pixel.green() - expected.green()) > 8 ||
                         qAbs(pixel.blue() - expected.blue()) > 8;
        }
    }
    // Without this an empty image would pass, having no pixel of the wrong colour either.
    QVERIFY2(visible > 3, "the indicator draws next to nothing");
    QCOMPARE(offColour, 0);
}

void TestPresentation::serverIconFallsBackToTheSymbol() {
    // No desktop entry for calendars: the calendar symbol, in the secondary colour.
    ServerIcon icon(u"calendar"_qs, server(u"stdio npx calendar-mcp"_qs), 24);
    QCOMPARE(icon.sizeHint(), QSize(24, 24));
    // The widget is never shown or put in a layout, so it gets its size by hand before the grab.
    icon.resize(24, 24);
    const QImage image = icon.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor secondary = Appearance::color(SystemColor::secondaryLabel, ColorScheme::light);
    // Counts exact matches only. Edge pixels blended with the background do not qualify, so the
    // number asked for below is small.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y) == secondary;
    }
    QVERIFY(inked > 12);
}

QTEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
