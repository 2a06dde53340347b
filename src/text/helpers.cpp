// Line continuation, trimming, quoting, control characters, number tests,
// value extraction, digit grouping, fixed-width fills, byte dumps and the
// ASCII test of text (declared in text.h).
//
// Contract: pure functions of their arguments; none writes a message. The
// only state is spaceString, built before main and never changed.

#include "text.h"
#include "asciiunits_p.h"
#include "bytes.h"
#include "itemspace_p.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>

namespace rostrel {

namespace {
// Small functions that test, trim, quote, pad and shorten text. Related ones share one rule
// underneath: the number tests go through isNumberText, padLeft and padRight through fillCount and
// repeatChar, the quotes in messages through cutQuote, and the tests for controls and CSV quotes
// through bytes.h. Results are returned as new values or as views into the argument; only
// chopContinuation and takeValueAfter write to a caller's variable.
constexpr char16_t spaceLiteral[] = u"                                                  "
                                    u"                                                   ";
// The 1 is the terminating null, which the length passed to fromUtf16 below leaves out. All three
// numbers must change together.
static_assert(std::size(spaceLiteral) == 101 + 1, "spaceString holds 101 spaces");
} // namespace

const QString spaceString = QString::fromUtf16(spaceLiteral, 101);

namespace {

const QChar doubleQuote = u'"';

// Shared shape of the three number tests: the simplified text is not empty,
// its first character is a digit or one of `leaders`, every further character
// is a digit or one of `followers`, and it holds at most `maxPoints` points.
bool isNumberText(const QString &text, QStringView leaders, QStringView followers, int maxPoints)
{
    // Space around the number is dropped, but one inside it remains and is refused, as in "1 2".
    const QString s = text.simplified();
    if (s.isEmpty())
        return false;
    int points = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A leading point counts as well: with one point allowed, ".5" passes and ".5.1" does not.
        if (c == u'.')
            ++points;
        if (!c.isNumber() && !(i == 0 ? leaders : followers).contains(c))
            return false;
    }
    return points <= maxPoints;
}

// How many fill characters bring `text` up to `width`; 0 when none are
// needed. Compared before subtracting, so a very negative width can't wrap.
int fillCount(const QString &text, int width)
{
    return text.size() < width ? width - int(text.size()) : 0;
}

} // namespace

bool isCommentLine(const QString &line)
{
    const QString s = line.simplified();
    // A blank line counts as a comment, and so does one with white space before its "#".
    return s.isEmpty() || s.startsWith(u'#');
}

bool chopContinuation(QString &line)
{
    const qsizetype last = lastItemChar(line);
    if (last < 0 || line.at(last) != u'\\')
        return false;
    // Cuts off the backslash and whatever follows it; white space in front of the backslash stays.
    line.truncate(last);
    return true;
}

QString withoutContinuation(QString line)
{
    if (!chopContinuation(line))
        return line;
    const qsizetype last = lastItemChar(line);
    if (last >= 0 && line.at(last) == u'\\')
        return line.left(last);
    return line;
}

QString prependWithSpace(const QString &text, const QString &head)
{
    return head + u' ' + text;
}

bool isItemWhiteSpace(QChar c)
{
    return isItemSpace(c);
}

QString trimWhiteSpace(const QString &text)
{
    const qsizetype first = findItemSpace(text, 0, false);
    // With no first character to start from, the text is returned as it came, not emptied.
    if (first < 0)
        return text;
    return text.mid(first, lastItemChar(text) - first + 1);
}

QString joinQuoted(const QStringList &list)
{
    QString joined;
    for (const QString &item : list)
        joined += QStringLiteral("\"%1\" ").arg(item);
    // Drops the space after the last item, and also folds runs of white space inside the items.
    return joined.simplified();
}

QString quoteCsvItem(QString text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return needsCsvQuotes(c.unicode()); }))
        return text;
    // Inner quotes are doubled before the outer ones are added, which would otherwise be doubled
    // too.
    text.replace(doubleQuote, QStringLiteral("\"\""));
    return doubleQuote + text + doubleQuote;
}

QString escapeQuotes(const QString &text)
{
    QString escaped = text;
    return escaped.replace(doubleQuote, QStringLiteral("\\\""));
}

QString quoteEscaped(const QString &text)
{
    return doubleQuote + escapeQuotes(text) + doubleQuote;
}

QString commaQuoted(const QString &text)
{
    return u',' + quoteEscaped(text);
}

bool isControlCharacter(QChar c)
{
    return isControlCode(c.unicode());
}

QString escapeControls(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (!isControlCharacter(c)) {
            escaped.append(c);
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        case 0:
            escaped += QLatin1String("\\0");
            break;
        default:
            // Two hex digits are enough, since control codes end at 0x9F: escape gives \x1b.
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

bool isDecimalNumber(const QString &text)
{
    // A sign is accepted only as the first character, so "-1.5" passes and "1-5" does not.
    return isNumberText(text, u"-+.", u".", 1);
}

bool isInteger(const QString &text)
{
    return isNumberText(text, u"-+", u"", 0);
}

bool isUnsignedInteger(const QString &text)
{
    return isNumberText(text, u"", u"", 0);
}

// Returns what follows the value; the text before the key is dropped. With key "a=" and separator
// ";", "a=1;b=2" sets the value to "1" and returns ";b=2", the separator still in front. When the
// key is missing, the value is cleared and the whole text returned.
QString takeValueAfter(const QString &text, const QString &key, QString &value, const QString &separator)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0) {
        value.clear();
        return text;
    }
    qsizetype start = at + key.size();
    qsizetype end = text.size();
    // Only a separator of exactly one character is looked for; with any other, the value runs to
    // the end and nothing is left to return.
    if (separator.size() == 1) {
        const QChar sep = separator.at(0);
        // Separators right after the key are skipped, so they don't make an empty value.
        while (start < text.size() && text.at(start) == sep)
            ++start;
        const qsizetype next = text.indexOf(sep, start);
        if (next >= 0)
            end = next;
    }
    value = text.mid(start, end - start);
    return text.mid(end);
}

QString groupThousands(QString text)
{
    qsizetype point = text.indexOf(u'.');
    if (point < 0)
        point = text.size();
    // Goes from right to left, so an insertion doesn't move the places still to come: "1234567.5"
    // gets commas at 4 and then 1, giving "1,234,567.5". With at > 0, "123" gets none in front.
    for (qsizetype at = point - 3; at > 0; at -= 3)
        text.insert(at, u',');
    return text;
}

QString spaces(int count)
{
    // A count outside 0 to 101 gives the whole string of 101 spaces.
    if (count < 0 || count > spaceString.size())
        return spaceString;
    return spaceString.left(count);
}

QString padWithSpaces(const QString &text, int width)
{
    if (text.size() >= width)
        return text;
    return text + spaces(width - int(text.size()));
}

QString repeatChar(int count, QChar fill)
{
    // A count of zero or less gives an empty string.
    return count > 0 ? QString(count, fill) : QString();
}

namespace {

// The first maxQuotedCharacters of `text`, without half of a surrogate pair.
QStringView quotedPart(QStringView text)
{
    // Needs a text longer than maxQuotedCharacters, as cutQuote ensures; at() would otherwise read
    // past its end.
    qsizetype end = maxQuotedCharacters;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.first(end);
}

QString cutQuote(QStringView text)
{
    if (text.size() <= maxQuotedCharacters)
        return u'"' + text.toString() + u'"';
    // The count is that of the whole text in UTF-16 units, not of the part shown.
    return u'"' + quotedPart(text).toString() + QStringLiteral("...\" (%1 characters)").arg(text.size());
}

bool opensQuote(QStringView message, qsizetype i)
{
    return message.at(i) == u'"' && (i == 0 || message.at(i - 1) == u' ' || message.at(i - 1) == u'(');
}

bool closesQuote(QStringView message, qsizetype i)
{
    // A quote followed by a letter doesn't close, so the one inside a"b stays part of the quoted
    // text.
    return message.at(i) == u'"'
            && (i + 1 == message.size() || QStringView(u" ,;:.)").contains(message.at(i + 1)));
}

} // namespace

QString quotedForMessage(const QString &text)
{
    return cutQuote(text);
}

QString withLongQuotesCut(const QString &message)
{
    // No quoted part can be longer than the message, so a short message needs no scan.
    if (message.size() <= maxQuotedCharacters)
        return message;
    QString cut;
    qsizetype done = 0; // message.first(done) is in `cut`
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (!opensQuote(message, i))
            continue;
        qsizetype end = i + 1;
        // Without a closing quote, end stops at message.size() and the rest of the message counts
        // as quoted.
        while (end < message.size() && !closesQuote(message, end))
            ++end;
        const QStringView quoted = QStringView(message).sliced(i + 1, qMin(end, message.size()) - i - 1);
        // A short quote is not copied here; it goes into `cut` with the next slice that starts at
        // `done`.
        if (quoted.size() > maxQuotedCharacters) {
            cut += QStringView(message).sliced(done, i - done);
            cut += cutQuote(quoted);
            // The limit is for an unclosed quote, where end + 1 would lie past the message.
            done = qMin(end + 1, message.size());
        }
        // The loop's own step then passes the closing quote, so it isn't taken for an opening one.
        i = end;
    }
    if (done == 0)
        return message;
    cut += QStringView(message).sliced(done);
    return cut;
}

QString padRight(const QString &text, int width, QChar fill)
{
    // A text as long as the width or longer is returned whole, never cut.
    return text + repeatChar(fillCount(text, width), fill);
}

QString padLeft(const QString &text, int width, QChar fill)
{
    return repeatChar(fillCount(text, width), fill) + text;
}

QString hexDump(const QByteArray &bytes)
{
    QString dump;
    for (const char byte : bytes) {
        const uchar b = uchar(byte);
        // Printable ASCII is shown as itself and any other byte as two hex digits: "A" and a line
        // feed give [A][0a].
        if (b >= 0x20 && b <= 0x7e)
            dump += QStringLiteral("[%1]").arg(QChar(b));
        else
            dump += QString::asprintf("[%02x]", b);
    }
    return dump;
}

bool isAscii(QStringView text)
{
    return unitsAreAscii(text.utf16(), text.size());
}

QStringView trimmedItem(QStringView text)
{
    // Only the view gets narrower; the characters are not copied and must outlive the result.
    while (!text.isEmpty() && isItemSpace(text.front()))
        text = text.sliced(1);
    return withoutTrailingSpace(text);
}

QStringView withoutTrailingSpace(QStringView text)
{
    while (!text.isEmpty() && isItemSpace(text.back()))
        text.chop(1);
    return text;
}

// Returns a position, where controlCharacterIn for bytes returns the code point.
qsizetype firstControlCharacter(QStringView text, QStringView allowed)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isControlCharacter(text.at(i)) && !allowed.contains(text.at(i)))
            return i;
    return -1;
}

QString decodedUtf8(QByteArrayView utf8)
{
    // fromUtf8() drops a byte order mark at the start. The decoder below keeps it as U+FEFF, so
    // that it still shows in the decoded text.
    if (!utf8.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

} // namespace rostrel
