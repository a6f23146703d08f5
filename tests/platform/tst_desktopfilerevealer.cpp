// Showing a file in the file manager over the session bus, and the folder where none answers.
#include "EventLoopChecks.h"
#include "RecordingPlatform.h"
#include "TestPaths.h"
#include "platform/linux/DesktopFileRevealer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest/QtTest>

using namespace tw;

namespace {

// Stands in for the desktop's file manager on the test's private session bus.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

} // namespace

class TestDesktopFileRevealer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fileManagerShowsTheFile();
    void withoutFileManagerTheFolderOpens();

private:
    QDBusConnection bus() const { return QDBusConnection::sessionBus(); }
};

void TestDesktopFileRevealer::initTestCase() {
    TW_REQUIRE_SERVICE(bus().isConnected(), QStringLiteral("D-Bus session bus"));
    // A real file manager on the bus would be asked instead of the stand-in.
    QVERIFY2(!bus().interface()->isServiceRegistered(DesktopFileRevealer::service),
             "run with a private session bus (scripts/test)");
}

void TestDesktopFileRevealer::fileManagerShowsTheFile() {
    FileManager manager;
    QVERIFY(bus().registerObject(DesktopFileRevealer::objectPath, &manager,
                                 QDBusConnection::ExportAllSlots));
    QVERIFY(bus().registerService(DesktopFileRevealer::service));
    const auto unregister = qScopeGuard([this] {
        bus().unregisterService(DesktopFileRevealer::service);
        bus().unregisterObject(DesktopFileRevealer::objectPath);
    });
    auto opener = std::make_shared<tw::test::RecordingUrlOpener>();
    DesktopFileRevealer revealer(bus(), opener);
    revealer.reveal(QStringLiteral("/tmp/some folder/config.json"));
    QTRY_COMPARE(manager.shown.size(), 1);
    QCOMPARE(manager.shown.first(),
             QStringList{QStringLiteral("file:///tmp/some%20folder/config.json")});
    // The answer to the call was sent before this round trip to the bus, so it has arrived by
    // its end; the revealer takes it on a later turn.
    QVERIFY(bus().interface()->isServiceRegistered(DesktopFileRevealer::service).value());
    QVERIFY(tw::test::turnPassed());
    QVERIFY(opener->opened.isEmpty());
}

void TestDesktopFileRevealer::withoutFileManagerTheFolderOpens() {
    auto opener = std::make_shared<tw::test::RecordingUrlOpener>();
    DesktopFileRevealer revealer(bus(), opener);
    revealer.reveal(QStringLiteral("/tmp/some folder/config.json"));
    QTRY_COMPARE(opener->opened.size(), 1);
    QCOMPARE(opener->opened.first(), QUrl::fromLocalFile(QStringLiteral("/tmp/some folder")));

    // No bus at all: the folder at once.
    DesktopFileRevealer offline(QDBusConnection(QStringLiteral("not connected")), opener);
    offline.reveal(QStringLiteral("/tmp/config.json"));
    QCOMPARE(opener->opened.size(), 2);
    QCOMPARE(opener->opened.last(), QUrl::fromLocalFile(QStringLiteral("/tmp")));
}

QTEST_GUILESS_MAIN(TestDesktopFileRevealer)
#include "tst_desktopfilerevealer.moc"
