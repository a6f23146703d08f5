/*
 * Makes random URL-safe tokens and hashes a verifier into its challenge, both encoded through
 * base64URL.
 */
#include "core/account/PKCE.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tw::PKCE {

QString base64URL(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomToken(int bytes) {
    // A negative count gives an empty string; 32 bytes give 43 characters, the padding being
    // dropped.
    QByteArray random(qMax(bytes, 0), Qt::Uninitialized);
    for (char& byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    return base64URL(random);
}

QString challenge(const QString& verifier) {
    return base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

} // namespace tw::PKCE
