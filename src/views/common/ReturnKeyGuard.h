#pragma once

#include <QObject>

class QDialog;

namespace tw {

// Keeps the push buttons of a dialog from taking Return when one of them has the focus, as
// dialog buttons otherwise do: Return stays with the dialog's default button. Covers buttons
// added later too (rows of an editor). Lives as long as the dialog.
class ReturnKeyGuard : public QObject {
    Q_OBJECT

public:
    explicit ReturnKeyGuard(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* m_dialog;
};

} // namespace tw
