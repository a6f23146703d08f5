#pragma once

namespace tw {

// The application's own entry among the programs the desktop starts at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Each answers false when the desktop's settings could not be changed.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
    virtual bool isEnabled() const = 0;
};

} // namespace tw
