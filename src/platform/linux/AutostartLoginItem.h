#pragma once

#include "platform/LoginItem.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// The login item as the desktop's autostart entry: a desktop file named tarn-wick.desktop in
// the autostart folder of the user's configuration folder, which starts this executable.
class AutostartLoginItem final : public LoginItem {
public:
    // `executable` is the program the entry starts; `configHome` the folder that holds
    // "autostart" (XDG_CONFIG_HOME).
    AutostartLoginItem(QString executable, QString configHome);
    // This executable and the environment's XDG_CONFIG_HOME (else ~/.config).
    AutostartLoginItem();

    bool enable() override;
    bool disable() override;
    // The entry exists, starts this executable and is neither hidden nor switched off.
    bool isEnabled() const override;

    QString entryPath() const;

    // The entry's Exec value for a program started without arguments.
    static QString execLine(const QString& program);
    // The arguments of an Exec value, or nothing when its quoting is broken.
    static std::optional<QStringList> execArguments(const QString& value);

private:
    QString m_executable;
    QString m_configHome;
};

} // namespace tw
