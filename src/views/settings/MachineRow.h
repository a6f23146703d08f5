#pragma once

#include "core/account/AccountValues.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace tw {

class ErrorLine;

// One of the account's computers in the Account tab: its symbol, name, the "This Computer" badge
// for this computer, a line on its state and server count, and "Remove…".
class MachineRow : public QWidget {
    Q_OBJECT

public:
    MachineRow(const AccountMachine& machine, bool isThisMac, std::function<void()> remove,
               const QDateTime& now, QWidget* parent = nullptr);

    // "Connected · 1 server", "Last seen 5 minutes ago · 3 servers".
    static QString detail(const AccountMachine& machine, const QDateTime& now);
    // "Version <v>", or empty without a version.
    static QString tooltip(const AccountMachine& machine);

    // A failed removal of this computer, said under its lines; empty hides it.
    void setRemovalFailure(const QString& text);
    // Empty while none is shown.
    QString removalFailure() const;

    QWidget* label() const { return m_label; }
    QLabel* badge() const { return m_badge; }
    QPushButton* removeButton() const { return m_remove; }

private:
    QWidget* m_label;
    QLabel* m_badge = nullptr;
    QPushButton* m_remove;
    ErrorLine* m_failure = nullptr;
};

} // namespace tw
