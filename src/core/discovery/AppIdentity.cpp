#include "core/discovery/AppIdentity.h"

#include "core/config/BridgeConfig.h"
#include "core/discovery/ServerDiscovery.h"

#include <QList>
#include <QStringList>

namespace tw {

namespace {

struct IdentityRow {
    QStringList words;
    QString bundleID;
};

const QList<IdentityRow>& identities() {
    static const QList<IdentityRow> table = {
        {{u"reminders"_qs, u"reminder"_qs}, u"com.apple.reminders"_qs},
        {{u"imessage"_qs, u"messages"_qs}, u"com.apple.MobileSMS"_qs},
        {{u"calendar"_qs, u"ical"_qs}, u"com.apple.iCal"_qs},
        {{u"contacts"_qs, u"addressbook"_qs}, u"com.apple.AddressBook"_qs},
        {{u"mail"_qs}, u"com.apple.mail"_qs},
        {{u"notes"_qs}, u"com.apple.Notes"_qs},
    };
    return table;
}

} // namespace

std::optional<QString> AppIdentity::bundleID(const std::optional<QString>& title,
                                             const QString& name, const QString& invocation) {
    // The application shows in the command and its first arguments; a megabyte of arguments
    // would be split into words at each look of the server, on the window's thread.
    const QString searched = invocation.left(invocationSearched);
    for (const QString& text : {title.value_or(QString()), name, searched}) {
        const QStringList words = ServerDiscovery::tokens(text);
        for (const IdentityRow& row : identities()) {
            for (const QString& word : words) {
                if (row.words.contains(word))
                    return row.bundleID;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> AppIdentity::bundleID(const ServerConfig& config, const QString& name) {
    return bundleID(config.title, name, config.invocationText());
}

} // namespace tw
