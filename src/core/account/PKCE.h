#pragma once

#include <QByteArray>
#include <QString>

namespace tw::PKCE {

// Base64 with "-" and "_" for "+" and "/", without padding.
QString base64URL(const QByteArray& bytes);
// base64URL of `bytes` bytes from the system's secure random source.
QString randomToken(int bytes);
// The S256 code challenge of a verifier.
QString challenge(const QString& verifier);

} // namespace tw::PKCE
