#pragma once

#include "core/base/RegularFile.h"

#include <QByteArray>
#include <QString>

namespace tw {

// What was at a path when it was read or written, so that a later look can tell whether
// someone else has changed it since: nothing, something that could not be read, or bytes
// with this SHA-256.
struct FileDigest {
    RegularFile::Outcome outcome = RegularFile::Outcome::missing;
    QByteArray sha256; // only with ok

    static FileDigest of(const RegularFile::Contents& contents);
    // The digest of a file that holds exactly these bytes.
    static FileDigest ofBytes(const QByteArray& bytes);

    bool operator==(const FileDigest&) const = default;
};

} // namespace tw
