/*
 * Matches a server's invocation text against a small table of packages to find the macOS
 * permissions it needs, and guesses from a setting's key and value whether the value should be
 * masked. Both are plain text tests that hold no state beyond constant tables. A keychain
 * reference is recognised first and exempts a value from masking; after that the key decides, and
 * the value is consulted last.
 */
#include "core/config/Permissions.h"

#include "core/config/BridgeConfig.h"

#include <QTextBoundaryFinder>
#include <array>

namespace tw {

std::optional<KnownServer> PermissionCatalog::knownServer(const ServerConfig& server) {
    // Built once, on first use. The search returns the first row that matches, so a text holding
    // two of the kinds is reported as the earlier one.
    static const QList<KnownServer> catalog = {
        {QStringLiteral("velloran"),
         {{QStringLiteral("Automation: Notes"),
           QStringLiteral("It reads and writes notes by sending AppleScript to the Notes app."),
           automationURL}}},
        {QStringLiteral("ostrivel"),
         {{QStringLiteral("Full Disk Access"),
           QStringLiteral("It reads the Messages database (~/Library/Messages/chat.db) and the "
                          "AddressBook databases directly."),
           fullDiskURL},
          {QStringLiteral("Automation: Contacts"),
           QStringLiteral("It looks up contact names by sending AppleScript to the Contacts app."),
           automationURL}}},
        {QStringLiteral("quimbel"),
         {{QStringLiteral("Reminders"),
           QStringLiteral("Its helper reads and changes reminders through EventKit. Without the "
                          "grant it reports no reminders instead of an error."),
           remindersURL}}},
    };
    const QString invocation = server.invocationText();
    for (const KnownServer& known : catalog) {
        // A substring test: the kind is found inside a path or a longer package name too.
        if (invocation.contains(known.kind))
            return known;
    }
    return std::nullopt;
}

bool SecretHeuristics::isKeychainReference(const QString& value) {
    if (!value.startsWith(keychainPrefix) || value.size() == keychainPrefix.size())
        return false;
    // A combining mark right after the colon joins the colon's character, so the value
    // does not begin with the prefix as written.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, value);
    // The prefix is nine characters long. In "keychain:" plus U+0301, position 9 falls inside the
    // colon's cluster, so this is no boundary and the value is not a reference.
    graphemes.setPosition(keychainPrefix.size());
    return graphemes.isAtBoundary();
}

bool SecretHeuristics::looksSecret(const QString& key, const QString& value) {
    // Must come first: a reference stored under a key such as API_TOKEN would otherwise be masked
    // for its key.
    if (isKeychainReference(value))
        return false;
    static const std::array<QString, 10> keywords = {
        QStringLiteral("authorization"), QStringLiteral("token"),  QStringLiteral("secret"),
        QStringLiteral("password"),      QStringLiteral("passwd"), QStringLiteral("api-key"),
        QStringLiteral("api_key"),       QStringLiteral("apikey"), QStringLiteral("cookie"),
        QStringLiteral("credential")};
    const QString lowerKey = key.toLower();
    for (const QString& keyword : keywords) {
        if (lowerKey.contains(keyword))
            return true;
    }
    // "key" is too common to search for anywhere: SIGNING_KEY counts, while "keyboard" and
    // "monkey" do not.
    if (lowerKey.endsWith(u"_key") || lowerKey.endsWith(u"-key") || lowerKey == u"key")
        return true;
    // A harmless-looking key can still carry a credential. The space after the scheme is required,
    // so the bare word "bearer" does not match.
    const QString lowerValue = value.toLower();
    return lowerValue.startsWith(u"bearer ") || lowerValue.startsWith(u"basic ");
}

} // namespace tw
