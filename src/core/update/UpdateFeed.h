#pragma once

#include "core/account/HTTPTransport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <variant>

namespace tw {

// The newest version the update feed offers.
struct UpdateRelease {
    QString version; // digits and dots
    QUrl url;        // https: where the user downloads it
    QString notes;
    bool operator==(const UpdateRelease&) const = default;
};

struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    UpdateRelease release; // the feed's offer, unless failed
    QString error;         // the sentence to show, only when failed
};

// The signed update feed: a small JSON document at the feed URL with a detached Ed25519
// signature of its exact bytes, in standard base64, at the feed URL with ".sig" appended to
// its path. Nothing in the document is looked at before the signature holds.
class UpdateFeed {
public:
    // The texts as configured; either may be empty (not configured).
    UpdateFeed(QString feedURL, QString publicKey);
    // The build's own feed URL and public key.
    static UpdateFeed fromBuildSettings();

    // The URL parses as https with a host, and the key is standard base64 of 32 bytes.
    bool isConfigured() const;
    QUrl feedURL() const { return QUrl(m_feedURL, QUrl::StrictMode); }
    QUrl signatureURL() const;

    // The release the feed describes, or the sentence saying why it was refused.
    std::variant<UpdateRelease, QString> read(const QByteArray& feed,
                                              const QByteArray& signature) const;

    // Loads the feed and its signature and compares the offer with `currentVersion`.
    static QCoro::Task<UpdateCheckResult>
    check(UpdateFeed feed, std::shared_ptr<HTTPTransport> transport, QString currentVersion);

    static bool isVersion(const QString& text);
    // Negative, zero or positive as a is older than, the same as or newer than b; missing
    // parts count as 0 ("1.2" equals "1.2.0"). Both must be versions.
    static int compareVersions(const QString& a, const QString& b);

    static constexpr qsizetype publicKeySize = 32;
    static constexpr qsizetype signatureSize = 64;

private:
    std::optional<QByteArray> publicKeyBytes() const;

    QString m_feedURL;
    QString m_publicKey;
};

} // namespace tw
