// Reading an aliases file (declared in aliasesreader.h).

#include "output/aliasesreader.h"

#include "output/virtualform.h"

#include "table/deliveries.h"
#include "table/nameindex.h"
#include "table/problem.h"

#include "text/lines.h"
#include "text/text.h"

#include <QByteArrayView>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace rostrel {

namespace {

bool isSpaceByte(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether any of the eight bytes of `word` is below 0x20, is 0x7f or is
// 0xc2: the bytes a control character starts with. Most lines have none,
// and are passed over a word at a time.
bool mayHoldControl(quint64 word)
{
    const quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto hasZero = [&](quint64 x) { return ((x - ones) & ~x & highs) != 0; };
    const bool below20 = ((word - 0x20 * ones) & ~word & highs) != 0;
    return below20 || hasZero(word ^ (0x7f * ones)) || hasZero(word ^ (0xc2 * ones));
}

// The first character of a UTF-8 line that no text file holds (a control
// character other than white space: C0, DEL, or C1 written C2 80 to C2 9F),
// as a code point, or -1.
int binaryCharacterIn(QByteArrayView line)
{
    qsizetype i = 0;
    for (quint64 word; i + 8 <= line.size(); i += 8) {
        memcpy(&word, line.data() + i, 8);
        if (mayHoldControl(word))
            break;
    }
    for (; i < line.size(); ++i) {
        const auto byte = uchar(line[i]);
        if ((byte < 0x20 && !isSpaceByte(char(byte))) || byte == 0x7f)
            return byte;
        if (byte == 0xc2 && i + 1 < line.size() && uchar(line[i + 1]) >= 0x80 && uchar(line[i + 1]) <= 0x9f)
            return uchar(line[i + 1]);
    }
    return -1;
}

// Index of the first `wanted` in `text` at or after `from`, or -1.
qsizetype indexOf(QByteArrayView text, char wanted, qsizetype from = 0)
{
    if (from >= text.size())
        return -1;
    const void *found = memchr(text.data() + from, wanted, size_t(text.size() - from));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

// Index of the first `wanted` in `text` at or after `from` outside double
// quotes, or -1.
qsizetype indexOutsideQuotes(QByteArrayView text, char wanted, qsizetype from = 0)
{
    const qsizetype found = indexOf(text, wanted, from), quote = indexOf(text, '"', from);
    if (found < 0 || quote < 0 || found < quote)
        return found;
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == wanted && !quoted)
            return i;
    }
    return -1;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpaceByte(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpaceByte(text.back()))
        text.chop(1);
    return text;
}

QString decoded(QByteArrayView bytes)
{
    return decodedUtf8(bytes);
}

QByteArrayView unquotedName(QByteArrayView name)
{
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
        return name.sliced(1, name.size() - 2);
    return name;
}

const size_t digestSeed = 0x5eed;

// Calls `take` with each member of `value`, in order.
template <typename Take>
void forEachMember(QByteArrayView value, Take take)
{
    const bool quoted = indexOf(value, '"') >= 0;
    for (qsizetype start = 0; start <= value.size();) {
        qsizetype comma;
        if (quoted) {
            comma = indexOutsideQuotes(value, ',', start);
        } else {
            comma = indexOf(value, ',', start);
        }
        if (comma < 0)
            comma = value.size();
        const QByteArrayView member = trimmed(value.sliced(start, comma - start));
        if (!member.isEmpty())
            take(member);
        start = comma + 1;
    }
}

size_t digestStep(size_t digest, QByteArrayView member)
{
    return qHash(member, digest);
}

// The members of `value` into `alias`: listed, unless only their count and
// digest are wanted. Even then they are listed for the aliases a change
// summary looks into (deliveries.h): privileged ones, and those that
// deliver to a command, a file or an include.
void readMembers(QByteArrayView value, AliasesEntry &alias, bool listed)
{
    size_t digest = digestSeed;
    bool worthListing = listed || isPrivilegedAlias(alias.name);
    forEachMember(value, [&](QByteArrayView member) {
        if (listed)
            alias.members.append(decodedUtf8(member));
        ++alias.memberCount;
        digest = digestStep(digest, member);
        worthListing = worthListing || deliveryOf(member) != Delivery::Address;
    });
    alias.membersDigest = digest;
    if (worthListing && !listed)
        forEachMember(value, [&](QByteArrayView member) { alias.members.append(decodedUtf8(member)); });
}

} // namespace

class AliasesReader::Reader
{
public:
    Reader(const QString &fileName, const AliasesSink &take, AliasesDetail detail, MapForm form)
        : fileName(fileName), take(take), full(detail == AliasesDetail::Full), form(form)
    { }

    void readLine(QByteArrayView line, int number)
    {
        if (const int c = binaryCharacterIn(line); c >= 0)
            problem(number, QStringLiteral("holds the control character U+%1, which no aliases file holds")
                                    .arg(c, 4, 16, QLatin1Char('0')));
        qsizetype first = 0;
        while (first < line.size() && isSpaceByte(line[first]))
            ++first;
        const bool blank = first == line.size();
        if (blank && !previousBlank)
            pass(entry(AliasesEntry::Blank, number));
        previousBlank = blank;
        if (blank)
            return;
        if (line[first] == '#') {
            AliasesEntry comment = entry(AliasesEntry::Comment, number);
            if (full)
                comment.text = decoded(line.sliced(first + 1));
            pass(comment);
        } else if (first > 0) {
            continuation(line, number);
        } else {
            finishEntry();
            pendingLine = number;
            logicalLine.resize(0); // keeps its memory for the next entry
            logicalLine.append(line);
            logicalLength = utf16Length(line);
            checkEntryLength();
        }
    }

    // A line longer than the file may hold ends the reading.
    void overlongLine(int number)
    {
        problem(number,
                QStringLiteral("the line is longer than %1 bytes; the rest of the file is not read")
                        .arg(maxAliasesLineBytes));
    }

    void finish() { finishEntry(); }

    Problems problems;

private:
    static AliasesEntry entry(AliasesEntry::Kind kind, int number)
    {
        AliasesEntry made;
        made.kind = kind;
        made.line = number;
        return made;
    }

    // Comments and blank lines read while an entry may still go on come
    // after that entry.
    void pass(const AliasesEntry &entry)
    {
        if (pendingLine == 0) {
            take(entry);
        } else if (held.size() < maxHeldLines) {
            held.append(entry);
        } else if (held.size() == maxHeldLines) {
            problem(entry.line,
                    QStringLiteral("more than %1 comment and blank lines stand inside one entry")
                            .arg(maxHeldLines));
            held.append(entry);
        }
    }

    void continuation(QByteArrayView line, int number)
    {
        if (pendingLine == 0) {
            problem(number, QStringLiteral("starts with white space but continues no entry"));
        } else if (!entryTooLong) {
            logicalLine += line; // its leading white space parts it from the line above
            logicalLength += utf16Length(line);
            checkEntryLength();
        }
    }

    // An entry longer than any the mail system is given in practice is
    // dropped, not split into millions of members.
    void checkEntryLength()
    {
        if (logicalLength <= maxAliasesEntryCharacters)
            return;
        problem(pendingLine,
                QStringLiteral("the entry is longer than %1 characters").arg(maxAliasesEntryCharacters));
        entryTooLong = true;
        logicalLine.clear();
        logicalLength = 0;
    }

    // Passes on the entry of the logical line read so far, unless the mail
    // system would not take it, then what was held back.
    void finishEntry()
    {
        if (pendingLine == 0)
            return;
        const bool keyed = form == MapForm::Virtual; // "key value" (virtualform.h)
        const qsizetype colon = keyed ? virtualKeyEnd(logicalLine) : indexOutsideQuotes(logicalLine, ':');
        const QByteArrayView name = colon < 0 ? QByteArrayView() : trimmed(QByteArrayView(logicalLine).first(colon));
        if (entryTooLong) {
            entryTooLong = false; // said when it grew too long
        } else if (colon < 0 || name.isEmpty()) {
            QString text = keyed ? QStringLiteral("no value after the key")
                    : colon < 0  ? QStringLiteral("no colon after the name")
                                 : QStringLiteral("no name before the colon");
            if (logicalLine.startsWith("\xef\xbb\xbf"))
                text += QStringLiteral(" (the line starts with an invisible byte-order mark, U+FEFF, which "
                                       "the mail system reads as the start of a name)");
            problem(pendingLine, text);
        } else {
            AliasesEntry alias = entry(AliasesEntry::Alias, pendingLine);
            const QByteArrayView bare = keyed ? name : unquotedName(name);
            alias.form = form;
            alias.name = decoded(bare);
            alias.nameQuoted = bare.size() < name.size();
            alias.keyDigest = keyHash(bare);
            readMembers(QByteArrayView(logicalLine).sliced(colon + 1), alias, full);
            take(alias);
        }
        pendingLine = 0;
        logicalLine.resize(0);
        logicalLength = 0;
        for (const AliasesEntry &entry : std::as_const(held))
            take(entry);
        held.clear();
    }

    // Past the first Problems::maxProblemsKept, problems are only counted,
    // as for a table: a file that is wrong on every line must not fill
    // memory with them.
    void problem(int number, const QString &text) { problems.append({Problem::Error, fileName, number, QString(), text}); }

    const QString fileName;
    const AliasesSink take;
    const bool full;
    const MapForm form;
    int pendingLine = 0; // where the entry being read starts; 0 when none is
    QByteArray logicalLine;
    qsizetype logicalLength = 0; // in UTF-16 code units, as a table counts characters
    QList<AliasesEntry> held;
    bool previousBlank = false;
    bool entryTooLong = false; // the entry being read is dropped
    static constexpr qsizetype maxHeldLines = 100'000;
};

AliasesReader::AliasesReader(const QString &fileName, const AliasesSink &take, AliasesDetail detail,
                             MapForm form)
    : reader(std::make_unique<Reader>(fileName, take, detail, form))
{ }

AliasesReader::~AliasesReader() = default;

void AliasesReader::readLine(QByteArrayView line)
{
    reader->readLine(line, ++lineNumber);
}

void AliasesReader::readLines(QByteArrayView lines)
{
    forEachLine(lines, [this](QByteArrayView line, int) {
        readLine(line);
        return true;
    });
}

void AliasesReader::overlongLine()
{
    reader->overlongLine(++lineNumber);
}

Problems AliasesReader::finish()
{
    reader->finish();
    return reader->problems;
}

namespace {

AliasesSink collectInto(AliasesText &text)
{
    return [&text](const AliasesEntry &entry) { text.entries.append(entry); };
}

} // namespace

Problems readAliases(const QByteArray &content, const QString &fileName, const AliasesSink &take)
{
    AliasesReader reader(fileName, take);
    reader.readLines(content);
    return reader.finish();
}

Problems readAliases(QFile &file, const AliasesSink &take, AliasesDetail detail, MapForm form)
{
    AliasesReader reader(file.fileName(), take, detail, form);
    // One buffer for all lines: readLine(maxSize) would allocate maxSize
    // bytes for each of them.
    QByteArray buffer(maxAliasesLineBytes + 2, Qt::Uninitialized);
    for (qint64 size; (size = file.readLine(buffer.data(), buffer.size())) > 0;) {
        QByteArrayView line(buffer.constData(), size);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.size() > maxAliasesLineBytes) {
            reader.overlongLine();
            break;
        }
        reader.readLine(line);
    }
    const Problems found = reader.finish();
    // First: what was read before the error may look like a problem too.
    if (file.error() == QFileDevice::NoError)
        return found;
    Problems problems;
    problems.append(problemOf(Problem::Error, file.fileName(),
                              QStringLiteral("can't be read: %1").arg(file.errorString())));
    problems.append(found);
    return problems;
}

Problems readAliases(const QStringList &lines, const QString &fileName, const AliasesSink &take)
{
    AliasesReader reader(fileName, take);
    for (const QString &line : lines)
        reader.readLine(line.toUtf8());
    return reader.finish();
}

AliasesText readAliases(const QByteArray &content, const QString &fileName)
{
    AliasesText text;
    text.problems = readAliases(content, fileName, collectInto(text));
    return text;
}

AliasesText readAliases(const QStringList &lines, const QString &fileName)
{
    AliasesText text;
    text.problems = readAliases(lines, fileName, collectInto(text));
    return text;
}

size_t membersDigest(const QStringList &members)
{
    size_t digest = digestSeed;
    for (const QString &member : members)
        digest = digestStep(digest, member.toUtf8());
    return digest;
}

bool isMailAlias(const AliasesEntry &entry)
{
    if (entry.kind != AliasesEntry::Alias || (entry.memberCount == 0 && entry.members.isEmpty()))
        return false;
    if (entry.form == MapForm::Virtual) // a key is an address
        return true;
    for (QChar c : entry.name)
        if (c == u'@' || c == u'%' || c == u',')
            return false;
    return true;
}

QList<AliasesEntry> mailAliases(const AliasesText &text)
{
    QList<AliasesEntry> aliases;
    QSet<QString> seen;
    for (const AliasesEntry &entry : text.entries) {
        if (!isMailAlias(entry))
            continue;
        const QString key = aliasKey(entry.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        aliases.append(entry);
    }
    return aliases;
}

} // namespace rostrel
