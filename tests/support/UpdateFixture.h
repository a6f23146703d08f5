#pragma once

// An updater whose controller reads a signed feed served on loopback (header-only: for the
// model and view tests).

#include "SettableClocks.h"
#include "SigningKey.h"
#include "StandInRelay.h"
#include "model/AppUpdater.h"

#include <QSettings>
#include <QTemporaryDir>

namespace tw::test {

inline const QString configuredUpdateURL = QStringLiteral("https://updates.example/feed.json");

inline const SigningKey& updateSigner() {
    static const SigningKey key;
    return key;
}

// A feed served on loopback, the settings in a file of their own and a clock that stays put.
struct UpdateFixture {
    StandInRelay server;
    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
    SettableClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)};
    int controllersMade = 0;

    explicit UpdateFixture(const QByteArray& offeredVersion = "2.0.0") {
        const QByteArray feed =
            "{\"version\": \"" + offeredVersion +
            "\", \"url\": \"https://downloads.example/tw.tar.gz\", \"notes\": \"\"}";
        server.on("GET", "/feed.json", {StandInRelay::Reply{200, feed, {}}});
        server.on("GET", "/feed.json.sig",
                  {StandInRelay::Reply{200, updateSigner().sign(feed), {}}});
    }

    std::unique_ptr<UpdateController> makeController() {
        ++controllersMade;
        UpdateController::Setup setup{
            UpdateFeed(server.base() + "/feed.json", updateSigner().publicKeyBase64()),
            std::make_shared<tw::URLSessionTransport>(), QStringLiteral("1.0.0"), &clock, settings};
        return std::make_unique<UpdateController>(std::move(setup));
    }

    // Configured as a build would be; the controller it makes reads the loopback feed.
    std::unique_ptr<AppUpdater> updater(const QString& url = configuredUpdateURL) {
        return std::make_unique<AppUpdater>(UpdateFeed(url, updateSigner().publicKeyBase64()),
                                            [this] { return makeController(); });
    }

    int feedRequests() const { return int(server.requests("GET", "/feed.json").size()); }
};

} // namespace tw::test
