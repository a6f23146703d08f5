/*
 * Fetches a release description and its detached signature, and turns them into the outcome of an
 * update check. The check loads the feed first, then the signature from a URL derived from the
 * feed's, and passes both bodies on for reading. Reading verifies the Ed25519 signature over the
 * raw feed bytes before any JSON is parsed, so unsigned content never reaches the parser. Failures
 * travel as display sentences in the QString side of a variant, and the first one ends the check.
 * Version comparison then decides between an available update and being up to date.
 */
#include "core/update/UpdateFeed.h"

#include "core/base/JSONValue.h"
#include "core/config/BuildSettings.h"

#include <QRegularExpression>
#include <openssl/evp.h>

namespace tw {

namespace {

const QString unsignedText =
    QStringLiteral("The update information is not signed with Tarn Wick’s key, so it was ignored.");
const QString unreadableText = QStringLiteral("The update information could not be read.");

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& signature,
                   const QByteArray& message) {
    // Both OpenSSL objects are owned here, so each path after this call must reach the frees
    // below.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size()));
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest argument stays null and the whole message goes
    // through the one-shot verify call. OpenSSL can return negative values for errors, hence the
    // comparison with 1 rather than a test for non-zero.
    const bool valid =
        context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    // Accepts null, so a failed context allocation needs no branch of its own.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

// Rejects input with characters outside the Base64 alphabet instead of skipping them. Empty text
// decodes to empty bytes, which the callers' size checks turn away.
std::optional<QByteArray> strictBase64(const QByteArray& text) {
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<UpdateRelease> parseRelease(const QByteArray& feed) {
    const std::optional<JSONValue> document = JSONValue::parse(feed);
    // Points into document, which must stay alive as long as object is used.
    const JSONValue::Object* object = document ? document->objectRef() : nullptr;
    if (!object)
        return std::nullopt;
    const std::optional<QString> version = object->value(QStringLiteral("version")).stringValue();
    const std::optional<QString> url = object->value(QStringLiteral("url")).stringValue();
    const JSONValue notes = object->value(QStringLiteral("notes"));
    // Checking the version here lets the later comparison rely on numeric parts.
    if (!version || !UpdateFeed::isVersion(*version) || !url)
        return std::nullopt;
    const QUrl download(*url, QUrl::StrictMode);
    if (!download.isValid() || download.scheme() != u"https" || download.host().isEmpty())
        return std::nullopt;
    // Notes may be null, which gives an empty text, but a number or an object in their place
    // rejects the whole release.
    if (!notes.isNull() && !notes.stringRef())
        return std::nullopt;
    return UpdateRelease{*version, download, notes.stringValue().value_or(QString())};
}

// The parts of a version without leading zeros, so that any length compares correctly.
QStringList versionParts(const QString& version) {
    QStringList parts = version.split(u'.');
    for (QString& part : parts) {
        qsizetype zeros = 0;
        // Stops before the last character so that a zero part survives: "007" becomes "7" and
        // "000" becomes "0".
        while (zeros + 1 < part.size() && part[zeros] == u'0')
            ++zeros;
        part.remove(0, zeros);
    }
    return parts;
}

HTTPRequest getRequest(const QUrl& url) {
    HTTPRequest request;
    request.url = url;
    return request;
}

UpdateCheckResult failure(QString text) {
    return UpdateCheckResult{UpdateCheckResult::Outcome::failed, {}, std::move(text)};
}

// The body of a 200 answer, or the sentence saying why there is none.
QCoro::Task<std::variant<QByteArray, QString>> load(std::shared_ptr<HTTPTransport> transport,
                                                    QUrl url) {
    // Exceptions end here as sentences, so the caller only has to look at the variant.
    try {
        const HTTPResponse response =
            co_await transport->send(getRequest(url), std::make_shared<Cancellation>());
        if (response.status != 200)
            co_return QStringLiteral("The update server answered with status %1. Try again later.")
                .arg(response.status);
        co_return response.body;
    } catch (const HTTPTransportError& error) {
        co_return QStringLiteral("The update server could not be reached (%1). Check the network "
                                 "connection, then try again.")
            .arg(error.description);
    } catch (const std::exception&) {
        co_return unreadableText;
    }
}

} // namespace

UpdateFeed::UpdateFeed(QString feedURL, QString publicKey)
    : m_feedURL(std::move(feedURL))
    , m_publicKey(std::move(publicKey)) {}

UpdateFeed UpdateFeed::fromBuildSettings() {
    return UpdateFeed(QString::fromUtf8(BuildSettings::updateFeedURL),
                      QString::fromUtf8(BuildSettings::updatePublicKey));
}

// Tells whether a check can work at all: an https feed URL with a host, and a key that decodes to
// the right size.
bool UpdateFeed::isConfigured() const {
    const QUrl url = feedURL();
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
           publicKeyBytes().has_value();
}

QUrl UpdateFeed::signatureURL() const {
    QUrl url = feedURL();
    // Extends the path alone, so a query stays behind it: "/feed.json?a=1" becomes
    // "/feed.json.sig?a=1".
    url.setPath(url.path() + QStringLiteral(".sig"));
    return url;
}

std::optional<QByteArray> UpdateFeed::publicKeyBytes() const {
    std::optional<QByteArray> key = strictBase64(m_publicKey.toLatin1());
    // The Latin-1 and UTF-8 forms are equal only for pure ASCII, so a key text with other
    // characters is refused.
    if (!key || key->size() != publicKeySize || m_publicKey.toLatin1() != m_publicKey.toUtf8())
        return std::nullopt;
    return key;
}

std::variant<UpdateRelease, QString> UpdateFeed::read(const QByteArray& feed,
                                                      const QByteArray& signature) const {
    const std::optional<QByteArray> key = publicKeyBytes();
    // A trailing line break is how a signature file usually ends.
    const std::optional<QByteArray> signatureBytes = strictBase64(signature.trimmed());
    // A missing key, a malformed signature and a failed verification all give the same sentence.
    if (!key || !signatureBytes || signatureBytes->size() != signatureSize ||
        !verifyEd25519(*key, *signatureBytes, feed))
        return unsignedText;
    std::optional<UpdateRelease> release = parseRelease(feed);
    if (!release)
        return unreadableText;
    return *release;
}

// The parameters are taken by value because the coroutine still needs them after it suspends.
QCoro::Task<UpdateCheckResult> UpdateFeed::check(UpdateFeed feed,
                                                 std::shared_ptr<HTTPTransport> transport,
                                                 QString currentVersion) {
    const std::variant<QByteArray, QString> document = co_await load(transport, feed.feedURL());
    if (const QString* error = std::get_if<QString>(&document))
        co_return failure(*error);
    const std::variant<QByteArray, QString> signature =
        co_await load(transport, feed.signatureURL());
    if (const QString* error = std::get_if<QString>(&signature))
        co_return failure(*error);

    std::variant<UpdateRelease, QString> read =
        feed.read(std::get<QByteArray>(document), std::get<QByteArray>(signature));
    if (const QString* error = std::get_if<QString>(&read))
        co_return failure(*error);
    UpdateRelease release = std::get<UpdateRelease>(std::move(read));
    // When the running version is not a valid one, no order can be established and the signed
    // release counts as newer.
    const bool newer =
        !isVersion(currentVersion) || compareVersions(release.version, currentVersion) > 0;
    // The release is included even when the outcome is upToDate.
    co_return UpdateCheckResult{newer ? UpdateCheckResult::Outcome::updateAvailable
                                      : UpdateCheckResult::Outcome::upToDate,
                                std::move(release),
                                {}};
}

bool UpdateFeed::isVersion(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return text.size() <= 256 && pattern.match(text).hasMatch();
}

// Returns -1, 0 or 1 without converting parts to integers, so long ones cannot overflow.
int UpdateFeed::compareVersions(const QString& a, const QString& b) {
    const QStringList left = versionParts(a);
    const QStringList right = versionParts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0".
        const QString x = i < left.size() ? left[i] : QStringLiteral("0");
        const QString y = i < right.size() ? right[i] : QStringLiteral("0");
        // Without leading zeros the longer part is the larger number, so "1.10" beats "1.9" here.
        // Parts of equal length can then be compared as text.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace tw
