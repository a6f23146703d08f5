#pragma once

#include <QString>

namespace tw {

// At most the first `count` characters as the user sees them (grapheme clusters), so that a
// cut never separates a letter from its combining marks.
QString firstGraphemes(const QString& text, int count);

} // namespace tw
