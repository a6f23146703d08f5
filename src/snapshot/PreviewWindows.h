#pragma once

#include "views/common/WindowActions.h"

namespace tw {

// The snapshots' windows open nothing else.
class PreviewWindows : public WindowActions {
public:
    void openMainWindow() override {}
    void openSettings() override {}
    void requestQuit() override {}

    static PreviewWindows& shared() {
        static PreviewWindows windows;
        return windows;
    }
};

} // namespace tw
