#pragma once

// The model tests' fixture family. ModelSandbox is a throw-away home and the model's setup;
// ModelWorld makes a real model over it from that setup and a few options, and shuts it down as
// the application does at quit; ViewWorld adds the windows' side, ModelFixture a start that
// waits for the search for Node and what a running agent writes. A test sets the options and
// edits `setup` before the model is made; whatever it sets is read then.

#include "ModelSandbox.h"
#include "TestPaths.h"
#include "TestServers.h"
#include "core/account/HTTPTransport.h"
#include "model/AppModel.h"

#include <functional>
#include <memory>

namespace tw::test {

class ModelWorld {
public:
    ModelWorld() = default;
    ModelWorld(const ModelWorld&) = delete;
    ModelWorld& operator=(const ModelWorld&) = delete;
    // The sandbox, ended after the model, then ends what the model left running.
    ~ModelWorld() {
        if (model)
            model->shutdown();
    }

    // The real Node and the application's own agent folder (or another) in place of the
    // fixture agent; false, with nothing changed, when there is no Node.
    bool useRealAgent(const QString& node = nodeExecutable(),
                      const QString& agentFolder = agentDir()) {
        if (node.isEmpty())
            return false;
        sandbox.useRealAgent(setup, node, agentFolder);
        m_realAgent = true;
        return true;
    }

    // The setup with the options applied.
    AppModelSetup madeSetup() const {
        AppModelSetup made = setup;
        if (withAccount)
            made.environment.remove(AppModel::noAccountEnv);
        if (withAccount && m_realAgent)
            made.tokenStore = nullptr; // the Secret Service, which the real agent's runs share
        if (transport)
            made.transport = transport;
        if (adjust)
            adjust(made);
        return made;
    }

    // Makes the model, not yet started.
    AppModel& makeModel() {
        model = std::make_unique<AppModel>(madeSetup());
        return *model;
    }

    ModelSandbox sandbox;
    // Signed in to an account rather than running without one.
    bool withAccount = false;
    // Where the account client's requests go; the sandbox's stand-in relay unless set.
    std::shared_ptr<HTTPTransport> transport;
    // The test's last word on the setup; one that adds to it may call what was there.
    std::function<void(AppModelSetup&)> adjust = [](AppModelSetup&) {};
    // The sandbox's setup, which the options are applied to; a test may edit it as well.
    AppModelSetup setup = sandbox.setup();
    std::unique_ptr<AppModel> model;

private:
    bool m_realAgent = false;
};

} // namespace tw::test
