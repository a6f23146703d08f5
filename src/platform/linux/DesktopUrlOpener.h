#pragma once

#include "platform/UrlOpener.h"

namespace tw {

// Opens URLs through the desktop's default handlers (xdg-open and its kin).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace tw
