#pragma once

#include <QChar>
#include <QString>

namespace tw {

// A blank is the tab or a Unicode space separator (the no-break and ideographic spaces
// included); line breaks are not blanks.
bool isBlank(QChar c);
// The text without blanks at either end.
QString trimmedBlanks(const QString& text);

} // namespace tw
