#pragma once

// What the settings tabs' tests share: a real model in a throw-away folder, preview models
// from the sample data, and ways to look at a form's visible texts.

#include "ModelWorld.h"
#include "WidgetTexts.h"
#include "model/AppModel.h"
#include "model/PreviewState.h"
#include "model/SampleData.h"
#include "views/common/GroupedForm.h"

#include <QLabel>
#include <QTemporaryDir>
#include <memory>

namespace tw::test {

// A preview model anchored on a folder of its own.
class PreviewFixture {
public:
    explicit PreviewFixture(const PreviewState& state)
        : model(state, folder.path()) {}

    QTemporaryDir folder;
    AppModel model;
};

// A model over the sandbox, started by start(); `configure` may change the setup first.
class LiveFixture : public ModelWorld {
public:
    explicit LiveFixture(const std::function<void(AppModelSetup&)>& configure = {},
                         bool account = false) {
        adjust = configure;
        withAccount = account;
        makeModel();
    }

    void start() { model->bootstrap(); }
};

inline QList<FormSection*> visibleSections(const GroupedForm& form) {
    QList<FormSection*> shown;
    for (FormSection* section : form.sections())
        if (!section->isHidden())
            shown.append(section);
    return shown;
}

inline QString headerOf(const FormSection* section) {
    return section->header()->isHidden() ? QString() : section->header()->text();
}

inline QString footerOf(const FormSection* section) {
    return section->footer() && !section->footer()->isHidden() ? section->footer()->text()
                                                               : QString();
}

} // namespace tw::test
