#include "core/account/KeychainTokenStore.h"

namespace tw {

namespace {

// Takes ownership of a GError and turns it into the store's failure.
[[noreturn]] void fail(const char* what, GError* error) {
    const int code = error->code;
    g_error_free(error);
    throw AccountError::network(QString::fromLatin1(what) + QStringLiteral(" (") +
                                QString::number(code) + u')');
}

} // namespace

const SecretSchema* KeychainTokenStore::schema() {
    static const SecretSchema tokenSchema = {
        "com.fernhollow.tarnwick.TokenSet",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &tokenSchema;
}

KeychainTokenStore::KeychainTokenStore(const QString& service)
    : m_service(service) {}

std::optional<TokenSet> KeychainTokenStore::load(const QString& account) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", service.constData(),
                                    "account", key.constData(), nullptr);
    if (error)
        fail("Keyring read failed", error);
    if (!secret)
        return std::nullopt;
    const QByteArray json(secret);
    secret_password_free(secret);
    return TokenSet::fromStoredJSON(json);
}

void KeychainTokenStore::save(const TokenSet& tokens, const QString& account) {
    const QByteArray json = tokens.storedJSON();
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    const QByteArray label = itemLabel.toUtf8();
    GError* error = nullptr;
    // Replaces an item with the same attributes, so there is never more than one.
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                               json.constData(), nullptr, &error, "service", service.constData(),
                               "account", key.constData(), nullptr);
    if (error)
        fail("Keyring write failed", error);
}

void KeychainTokenStore::remove(const QString& account) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.constData(), "account",
                               key.constData(), nullptr);
    if (error)
        fail("Keyring delete failed", error);
}

} // namespace tw
