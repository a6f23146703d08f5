#include "core/account/KeychainTokenStore.h"

namespace tw {

namespace {

// Takes ownership of a GError and turns it into the store's failure. A locked keyring, or an
// unlock prompt the user dismissed, still holds the sign-in: it is not a missing one.
[[noreturn]] void fail(GError* error) {
    const bool locked = (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
                        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const QString description = QString::fromUtf8(error->message);
    g_error_free(error);
    if (locked)
        throw AccountError::keyringLocked();
    throw AccountError::keyringUnavailable(description);
}

// What an item found by a search and deleted before it was read gives: libsecret says so with
// one of these, or the daemon with its own D-Bus error.
bool isGone(const GError* error) {
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
        return true;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool gone = remote && g_str_equal(remote, "org.freedesktop.Secret.Error.NoSuchObject");
    g_free(remote);
    return gone;
}

// The sign-in item's attributes; the table borrows the bytes, which must outlive it.
GHashTable* attributesOf(const QByteArray& service, const QByteArray& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table holds untyped pointers, which it never writes through.
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.constData()));
    return attributes;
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
    // An item deleted between the search and the read of its secret is looked for once more.
    for (int attempt = 0;; ++attempt) {
        if (const auto found = loadOnce(account, attempt > 0))
            return *found;
    }
}

KeychainTokenStore::Lookup KeychainTokenStore::loadOnce(const QString& account, bool again) const {
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        fail(error);
    GHashTable* attributes = attributesOf(service, key);
    // Locked items are found as well, so that a locked keyring (or a dismissed unlock prompt)
    // tells itself apart from a keyring without the sign-in. Found by their attributes alone: a
    // keyring locked since its daemon started matches no item on the schema's name, and the
    // sign-in would read as missing.
    const auto flags =
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(secrets, nullptr, attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    // The item went between finding it and reading it (deleted, as by a sign-out): the next
    // search no longer finds it. An error that stays is the keyring's.
    if (error && isGone(error) && !again) {
        g_error_free(error);
        return std::nullopt;
    }
    if (error)
        fail(error);
    if (!items)
        return Lookup(std::in_place); // no sign-in stored
    auto* item = static_cast<SecretItem*>(items->data);
    const bool locked = secret_item_get_locked(item);
    SecretValue* value = locked ? nullptr : secret_item_get_secret(item);
    g_list_free_full(items, g_object_unref);
    if (locked)
        throw AccountError::keyringLocked();
    if (!value && !again)
        return std::nullopt;
    if (!value)
        throw AccountError::keyringUnavailable(QStringLiteral("the sign-in could not be read"));
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    const QByteArray json(data, qsizetype(length));
    secret_value_unref(value);
    return Lookup(std::in_place, TokenSet::fromStoredJSON(json));
}

void KeychainTokenStore::save(const TokenSet& tokens, const QString& account) {
    const QByteArray json = tokens.storedJSON();
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    const QByteArray label = itemLabel.toUtf8();
    GError* error = nullptr;
    // Replaces an item with the same attributes, so there is never more than one.
    const bool stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), json.constData(), nullptr, &error,
        "service", service.constData(), "account", key.constData(), nullptr);
    if (error)
        fail(error);
    // Refused without a reason: the collection stayed locked.
    if (!stored)
        throw AccountError::keyringLocked();
}

void KeychainTokenStore::remove(const QString& account) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray key = account.toUtf8();
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        fail(error);
    GHashTable* attributes = attributesOf(service, key);
    // By the attributes alone, as load() finds it.
    secret_service_clear_sync(secrets, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    if (error)
        fail(error);
}

} // namespace tw
