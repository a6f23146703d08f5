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
    QString m_service;
};

} // namespace tw
