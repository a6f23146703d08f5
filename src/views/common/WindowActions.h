#pragma once

namespace tw {

// Opens the application's windows; the shell implements it, the views call it.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    // Shows the main window and brings it to the front.
    virtual void openMainWindow() = 0;
    // Shows the settings window on the tab the model's settingsTab names.
    virtual void openSettings() = 0;
    // Quits the application, asking first where something would be lost.
    virtual void requestQuit() = 0;
};

} // namespace tw
