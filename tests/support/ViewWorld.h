#pragma once

// A real application model for the views' tests: a ModelWorld (its own folders and settings,
// recording desktop services) with recording window actions, and an account client that
// never reaches the network unless the test gives it a transport.

#include "ModelWorld.h"
#include "RecordingWindowActions.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/account/HTTPTransport.h"
#include "model/AppModel.h"

#include <QtTest/QTest>
#include <memory>

namespace tw::test {

// Every request fails as if the computer were offline.
class OfflineTransport final : public HTTPTransport {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest, std::shared_ptr<Cancellation>) override {
        throw HTTPTransportError{QStringLiteral("The network is offline.")};
        co_return HTTPResponse{};
    }
};

class ViewWorld : public ModelWorld {
public:
    ViewWorld() { transport = std::make_shared<OfflineTransport>(); }

    static BridgeConfig config(int servers) {
        BridgeConfig config = ModelSandbox::config();
        for (int index = 1; index <= servers; ++index)
            config.servers.insert(QStringLiteral("server%1").arg(index, 2, 10, QLatin1Char('0')),
                                  localServer());
        return config;
    }

    // Saves `config` (when given) and builds the model; without an account, which counts as
    // signed in, unless `withAccount`.
    void start(const std::optional<BridgeConfig>& config, bool bootstrap = true) {
        if (config)
            writeConfig(*config);
        makeModel();
        if (bootstrap)
            model->bootstrap();
    }

    // Signed in to an account that has tokens but no name for this computer yet.
    void startNaming() {
        withAccount = true;
        sandbox.tokens->save(TokenSet{QStringLiteral("access"), QStringLiteral("refresh"),
                                      QDateTime::currentDateTimeUtc().addSecs(3600)},
                             BridgeConfig::defaultPublicBase());
        start(ModelSandbox::config());
    }

    RecordingWindowActions windows;
};

} // namespace tw::test
