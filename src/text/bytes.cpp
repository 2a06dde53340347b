// Bytes as the text toolkit reads them (declared in bytes.h).
//
// Contract: pure functions of their arguments; none writes a message.

#include "text/bytes.h"
#include "text/asciiunits_p.h"

#include <cstring>

namespace rostrel {

namespace {

// Whether any of the eight bytes of `word` may begin a control character
// (mayBeginControl): one below 0x20, 0x7F or 0xC2. Most texts have none,
// and are passed over a word at a time.
bool mayHoldControl(quint64 word)
{
    const quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto hasZero = [&](quint64 x) { return ((x - ones) & ~x & highs) != 0; };
    const bool below20 = ((word - 0x20 * ones) & ~word & highs) != 0;
    return below20 || hasZero(word ^ (0x7f * ones)) || hasZero(word ^ (0xc2 * ones));
}

// controlCharacterAt, inline for the scan below.
inline int controlAt(QByteArrayView utf8, qsizetype i)
{
    const auto byte = uchar(utf8[i]);
    if (byte < 0x80)
        return isControlCode(byte) ? byte : -1;
    if (byte != 0xc2 || i + 1 == utf8.size())
        return -1;
    const auto next = uchar(utf8[i + 1]); // U+0080 to U+00BF are C2 80 to C2 BF
    return next >= 0x80 && isControlCode(next) ? next : -1;
}

} // namespace

int controlCharacterAt(QByteArrayView utf8, qsizetype i)
{
    return controlAt(utf8, i);
}

int controlCharacterIn(QByteArrayView utf8, QByteArrayView allowed)
{
    quint32 allowedC0 = 0; // bit c for each C0 control c of `allowed`
    for (const char c : allowed)
        allowedC0 |= uchar(c) < 0x20 ? 1U << uchar(c) : 0;
    const qsizetype size = utf8.size();
    // Eight bytes at a time, the last word overlapping the one before and
    // a shorter text filled up with spaces; only a word that may hold a
    // control character is looked at byte by byte, from where the words
    // before ended.
    for (qsizetype i = 0; i < size; i += 8) {
        quint64 word = 0x2020202020202020ULL;
        if (size >= 8)
            std::memcpy(&word, utf8.data() + qMin(i, size - 8), sizeof word);
        else
            std::memcpy(&word, utf8.data(), size_t(size));
        if (!mayHoldControl(word))
            continue;
        for (qsizetype k = i; k < qMin(i + 8, size); ++k) {
            if (!mayBeginControl(uchar(utf8[k])))
                continue;
            const int c = controlAt(utf8, k);
            if (c >= 0 && !(c < 0x20 && (allowedC0 >> c & 1)))
                return c;
        }
    }
    return -1;
}

void appendBytes(QByteArray &to, QByteArrayView bytes)
{
    const qsizetype at = to.size();
    to.resize(at + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(to.data() + at, bytes.data(), size_t(bytes.size()));
}

bool isAscii(QByteArrayView bytes)
{
    return unitsAreAscii(bytes.data(), bytes.size());
}

void appendCsvCell(QByteArray &csv, QByteArrayView cell)
{
    bool quote = false, mark = false;
    for (const char c : cell) {
        quote = quote || c == '"';
        mark = mark || needsCsvQuotes(uchar(c));
    }
    if (!mark) {
        appendBytes(csv, cell);
        return;
    }
    csv += '"';
    if (!quote) {
        appendBytes(csv, cell);
    } else {
        for (const char c : cell) {
            if (c == '"')
                csv += '"';
            csv += c;
        }
    }
    csv += '"';
}

} // namespace rostrel
