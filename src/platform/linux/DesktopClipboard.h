#pragma once

#include "platform/Clipboard.h"

namespace tw {

// The application's clipboard; needs a QGuiApplication.
class DesktopClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
};

} // namespace tw
