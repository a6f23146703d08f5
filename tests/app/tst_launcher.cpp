/*
 * Checks which Qt platform Launcher::preferredPlatform picks from a set of environment variables.
 * The rows expect xcb where the desktop is GNOME, both displays are there and no platform has been
 * chosen, and an empty answer otherwise. Each row fills a QProcessEnvironment of its own, so the
 * result does not depend on the session the test runs in.
 */
#include "app/Launcher.h"

#include <QtTest/QtTest>

using namespace tw;

class TestLauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void platformForTheDesktop_data();
    void platformForTheDesktop();
};

// GNOME Shell on Wayland frames Qt's Wayland windows with Qt's own light title bar and opens
// their sheets loose at the screen's corner; through Xwayland it frames and places them.
void TestLauncher::platformForTheDesktop_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("x11");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("platform");
    QTest::newRow("GNOME on Wayland") << "GNOME"
                                      << "wayland-0"
                                      << ":0"
                                      << "" << QByteArray("xcb");
    // XDG_CURRENT_DESKTOP is a list separated by colons, so GNOME has to be found as one of its
    // names; comparing the whole value would miss this row.
    QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME"
                                    << "wayland-0"
                                    << ":0"
                                    << "" << QByteArray("xcb");
    // With no X display there is nothing for xcb to connect to, so GNOME alone must not select it.
    QTest::newRow("GNOME without Xwayland") << "GNOME"
                                            << "wayland-0"
                                            << ""
                                            << "" << QByteArray();
    QTest::newRow("GNOME on X11") << "GNOME"
                                  << ""
                                  << ":0"
                                  << "" << QByteArray();
    // QT_QPA_PLATFORM is already set, and the empty answer leaves it alone.
    QTest::newRow("the user's choice stays") << "GNOME"
                                             << "wayland-0"
                                             << ":0"
                                             << "wayland" << QByteArray();
    QTest::newRow("KDE on Wayland") << "KDE"
                                    << "wayland-0"
                                    << ":0"
                                    << "" << QByteArray();
    QTest::newRow("sway") << "sway"
                          << "wayland-1"
                          << ":0"
                          << "" << QByteArray();
    QTest::newRow("no desktop named") << ""
                                      << "wayland-0"
                                      << ":0"
                                      << "" << QByteArray();
}

void TestLauncher::platformForTheDesktop() {
    QFETCH(QString, desktop);
    QFETCH(QString, wayland);
    QFETCH(QString, x11);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, platform);
    QProcessEnvironment environment;
    // An empty column leaves its variable out of the environment, which is how a row says that a
    // display or a choice is absent.
    const auto set = [&environment](const QString& name, const QString& value) {
        if (!value.isEmpty())
            environment.insert(name, value);
    };
    set(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    set(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    set(QStringLiteral("DISPLAY"), x11);
    set(QStringLiteral("QT_QPA_PLATFORM"), chosen);
    QCOMPARE(Launcher::preferredPlatform(environment), platform);
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
