/*
 * Makes an Ed25519 key pair with OpenSSL and gives out what a signature check needs: the raw
 * public key and detached signatures over given bytes, both as Base64 text.
 */
#pragma once

// Ed25519 keys for tests of the signed update feed.

#include <QByteArray>
#include <QString>
#include <openssl/evp.h>

namespace tw::test {

// A fresh Ed25519 key pair, made in the test process.
class SigningKey {
public:
    SigningKey()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(m_key); }
    // The object owns the raw key pointer, so a copy would free it twice.
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    QString publicKeyBase64() const {
        QByteArray raw(32, '\0');
        size_t size = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return QString::fromLatin1(raw.left(qsizetype(size)).toBase64());
    }

    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(64, '\0');
        size_t size = size_t(signature.size());
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest stays null because Ed25519 does its own hashing and takes the message in one
        // call. The 64 signature bytes become 88 Base64 characters.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature.left(qsizetype(size)).toBase64();
    }

private:
    EVP_PKEY* m_key;
};

} // namespace tw::test
