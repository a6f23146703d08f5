#include "core/base/FileDigest.h"

#include <QCryptographicHash>

namespace tw {

FileDigest FileDigest::of(const RegularFile::Contents& contents) {
    if (contents.outcome != RegularFile::Outcome::ok)
        return {contents.outcome, {}};
    return ofBytes(contents.bytes);
}

FileDigest FileDigest::ofBytes(const QByteArray& bytes) {
    return {RegularFile::Outcome::ok, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

} // namespace tw
