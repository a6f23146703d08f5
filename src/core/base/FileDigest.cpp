#include "core/base/FileDigest.h"

#include <QCryptographicHash>
#include <openssl/evp.h>

namespace tw {

FileDigest FileDigest::of(const RegularFile::Contents& contents) {
    if (contents.outcome != RegularFile::Outcome::ok)
        return {contents.outcome, {}};
    return ofBytes(contents.bytes);
}

// OpenSSL's SHA-256 uses the processor's own instructions where it has them: a 20 MB
// configuration is hashed on the main thread in a few milliseconds, where Qt's took a tenth of
// a second. The same digest either way.
FileDigest FileDigest::ofBytes(const QByteArray& bytes) {
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()),
                   reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(),
                   nullptr) != 1)
        return {RegularFile::Outcome::ok,
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
    digest.resize(int(size));
    return {RegularFile::Outcome::ok, digest};
}

} // namespace tw
