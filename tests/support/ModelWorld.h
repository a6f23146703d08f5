#pragma once

// The model tests' fixture family: a throw-away home (ModelSandbox) with a real model over it;
// ViewWorld adds the windows' side on top. Ending a world shuts its model down as the
// application does at quit; its sandbox then ends any child still running.

#include "ModelSandbox.h"
#include "model/AppModel.h"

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

    ModelSandbox sandbox;
    std::unique_ptr<AppModel> model;
};

} // namespace tw::test
