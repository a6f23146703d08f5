/*
 * Cuts a text after a given number of user-visible characters by stepping from one grapheme
 * boundary to the next.
 */
#include "core/base/Graphemes.h"

#include <QTextBoundaryFinder>

namespace tw {

QString firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace tw
