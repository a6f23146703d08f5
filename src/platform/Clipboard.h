#pragma once

#include <QString>

namespace tw {

// The desktop's clipboard, written as plain text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held with the text.
    virtual void setText(const QString& text) = 0;
};

} // namespace tw
