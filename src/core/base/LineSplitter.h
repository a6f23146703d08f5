#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tw {

// Cuts a byte stream into lines at line feeds, holding the unterminated rest between chunks.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype maxLineBytes = 65536)
        : m_maxLineBytes(maxLineBytes) {}

    // Appends the bytes and returns the non-empty lines they complete, each decoded as UTF-8
    // with U+FFFD for ill-formed sequences. Lines end only at a line feed; carriage returns are
    // kept. When more than maxLineBytes bytes are pending without a line feed they are
    // discarded (the rest of that line later arrives as a line of its own), so memory stays
    // bounded. A line whose feed arrives in the same chunk is returned whole, however long.
    QStringList feed(const QByteArray& bytes);

    const QByteArray& pending() const { return m_pending; }
    qsizetype maxLineBytes() const { return m_maxLineBytes; }

    // Splits a whole text into its lines, dropping empty ones. Lines end at LF, CR, CRLF, and
    // at VT and FF; never at U+0085, U+2028 or U+2029, which valid JSON carries unescaped
    // inside strings.
    static QStringList splitLines(QStringView text);
    // The same for bytes, decoded as UTF-8 with U+FFFD for ill-formed sequences.
    static QStringList splitLines(const QByteArray& bytes);

    bool operator==(const LineSplitter&) const = default;

private:
    QByteArray m_pending;
    qsizetype m_maxLineBytes;
};

} // namespace tw
