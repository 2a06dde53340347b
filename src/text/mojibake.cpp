// Text read in the wrong character set (declared in mojibake.h).

#include "text/mojibake.h"

namespace rostrel {

namespace {

// The byte that `c` is in Windows-1252, or -1 when it is none (or ASCII,
// which no multi-byte sequence holds).
int windows1252Byte(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0xa0 && u <= 0xff)
        return u;
    // 0x80 to 0x9F of Windows-1252; Latin-1 reads them as C1 controls,
    // which a sheet would hold as they are.
    static const char16_t high[32]
            = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
               0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
               0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (high[i] == u)
            return 0x80 + i;
    if (u >= 0x80 && u <= 0x9f)
        return u;
    return -1;
}

// The length of the UTF-8 sequence that lead byte `b` starts, or 0.
int sequenceLength(int b)
{
    if (b >= 0xc2 && b <= 0xdf)
        return 2;
    if (b >= 0xe0 && b <= 0xef)
        return 3;
    if (b >= 0xf0 && b <= 0xf4)
        return 4;
    return 0;
}

// The length of the run at `at` of `text` that is a whole UTF-8 sequence
// read as Windows-1252, or 0.
qsizetype runAt(QStringView text, qsizetype at)
{
    const int length = sequenceLength(windows1252Byte(text.at(at)));
    if (length == 0 || at + length > text.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const int b = windows1252Byte(text.at(at + i));
        if (b < 0x80 || b > 0xbf)
            return 0;
    }
    return meantByRun(text.sliced(at, length)).isEmpty() ? 0 : length;
}

} // namespace

QString meantByRun(QStringView run)
{
    QByteArray bytes;
    for (QChar c : run) {
        const int b = windows1252Byte(c);
        if (b < 0)
            return QString();
        bytes += char(b);
    }
    if (!QByteArrayView(bytes).isValidUtf8())
        return QString();
    return QString::fromUtf8(bytes);
}

QString misdecodedRun(QStringView text)
{
    for (qsizetype at = 0; at < text.size(); ++at)
        if (text.at(at).unicode() >= 0xc2)
            if (const qsizetype length = runAt(text, at); length > 0)
                return text.sliced(at, length).toString();
    return QString();
}

} // namespace rostrel
