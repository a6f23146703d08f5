#pragma once

#include "core/account/TokenStore.h"

#include <libsecret/secret.h>

namespace tw {

// Token sets in the freedesktop Secret Service: one item per account key, with the
// attributes "service" and "account" and the label "Tarn Wick account". Holds no mutable
// state; libsecret's synchronous calls may come from any thread.
class KeychainTokenStore final : public TokenStore {
public:
    explicit KeychainTokenStore(const QString& service);

    // A corrupt item reads as no set.
    std::optional<TokenSet> load(const QString& account) override;
    void save(const TokenSet& tokens, const QString& account) override;
    void remove(const QString& account) override;

    static inline const QString itemLabel = QStringLiteral("Tarn Wick account");
    // The items' attributes: "service" and "account".
    static const SecretSchema* schema();

private:
    // Nothing when the item found was gone by the time it was read (and `again` is false):
    // the caller looks once more.
    using Lookup = std::optional<std::optional<TokenSet>>;
    Lookup loadOnce(const QString& account, bool again) const;

    QString m_service;
};

} // namespace tw
