#pragma once

#include "views/common/LimitedTextEdit.h"

#include <QStringList>

namespace tw {

// A command's arguments, one per line. The text is the editor's own: it starts from the
// arguments it is given and is never rewritten, so blank lines stay as typed.
class ArgumentsEditor : public LimitedTextEdit {
    Q_OBJECT

public:
    explicit ArgumentsEditor(const QStringList& arguments, QWidget* parent = nullptr);

    // Cut at every kind of line break; empty pieces dropped, the rest exactly as typed.
    static QStringList split(const QString& text);

    QSize sizeHint() const override;

Q_SIGNALS:
    // On each change the user makes, also when the list stays the same.
    void argumentsEdited(const QStringList& arguments);
};

} // namespace tw
