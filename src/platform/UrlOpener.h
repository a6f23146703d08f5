#pragma once

#include <QUrl>

namespace tw {

// Opens a URL in the user's default application for it (a web page in the browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Answers whether an application could be started for the URL.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace tw
