#pragma once

// Counts what the views asked the shell to open, and the quit requests.

#include "views/common/WindowActions.h"

namespace tw::test {

class RecordingWindowActions final : public WindowActions {
public:
    void openMainWindow() override { ++mainWindowOpened; }
    void openSettings() override { ++settingsOpened; }
    void requestQuit() override { ++quitRequested; }

    int mainWindowOpened = 0;
    int settingsOpened = 0;
    int quitRequested = 0;
};

} // namespace tw::test
