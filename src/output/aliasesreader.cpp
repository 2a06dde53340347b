// Reading an aliases file (declared in aliasesreader.h).

#include "output/aliasesreader.h"

#include "output/virtualform.h"

#include "table/deliveries.h"
#include "table/memberreading.h"
#include "table/nameindex.h"
#include "table/problem.h"

#include "text/bytes.h"
#include "text/lines.h"
#include "text/text.h"

#include <QByteArrayView>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace rostrel {

namespace {

bool holdsByte(quint64 word, uchar byte)
{
    const quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const quint64 x = word ^ (ones * byte);
    return ((x - ones) & ~x & highs) != 0;
}

// Index of the first `wanted` in `text` at or after `from`, or -1.
qsizetype indexOf(QByteArrayView text, char wanted, qsizetype from = 0)
{
    if (from >= text.size())
        return -1;
    const void *found = memchr(text.data() + from, wanted, size_t(text.size() - from));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

// What the reader needs to know of a line's bytes.
struct LineLook
{
    int control = -1;   // the first control character other than white space, or -1
    bool ascii = true;  // every byte is below 0x80
    bool quote = false; // it holds a double quote
};

// A control character other than white space is in no text file: C0,
// DEL, or C1 (C2 80 to C2 9F).
LineLook lookAt(QByteArrayView line)
{
    return {controlCharacterIn(line, "\t\n\v\f\r"), isAscii(line), indexOf(line, '"') >= 0};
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
    while (!text.isEmpty() && isItemSpaceByte(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isItemSpaceByte(text.back()))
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

// Calls `take` with each member of `value`, in order. `mayBeQuoted` is
// false when `value` is known to hold no double quote.
template <typename Take>
void forEachMember(QByteArrayView value, bool mayBeQuoted, Take take)
{
    const bool quoted = mayBeQuoted && indexOf(value, '"') >= 0;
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

// Adds `member` to `digest` as the mail system reads it (memberAsRead): a
// tab, or a CR, that it reads as a space is no change.
void addAsRead(ListHash &digest, QByteArrayView member)
{
    if (mayReadOtherwise(member))
        digest.add(memberAsRead(member));
    else
        digest.add(member);
}

// The members of `value` into `alias`, whose name is `name`: listed, unless
// only their count and digest are wanted. Even then they are listed for the
// aliases a change summary looks into (deliveries.h): those whose every
// change it marks (markedName), and where it marks deliveries
// (marksDeliveriesOf) those where the mail system may read a command, a
// file or an include (mayDeliverBeyondAddresses: the summary reads the
// whole list, in which a group may span members). Given `asBytes`, they are listed there in place of
// alias.members.
void readMembers(QByteArrayView value, bool mayBeQuoted, QByteArrayView name, MapForm form,
                 AliasesEntry &alias, bool listed, QList<QByteArrayView> *asBytes = nullptr)
{
    ListHash digest;
    bool worthListing = listed || markedName(name, form) != MarkedName::None;
    const bool deliveriesMarked = marksDeliveriesOf(form);
    forEachMember(value, mayBeQuoted, [&](QByteArrayView member) {
        if (asBytes)
            asBytes->append(member);
        else if (listed)
            alias.members.append(decodedUtf8(member));
        ++alias.memberCount;
        addAsRead(digest, member);
        worthListing = worthListing || (deliveriesMarked && mayDeliverBeyondAddresses(member));
    });
    alias.membersDigest = digest.value();
    if (worthListing && !listed)
        forEachMember(value, mayBeQuoted,
                      [&](QByteArrayView member) { alias.members.append(decodedUtf8(member)); });
}

} // namespace

class AliasesReader::Reader
{
public:
    Reader(const QString &fileName, const AliasesSink &take, AliasesDetail detail, MapForm form)
        : fileName(fileName), take(take),
          full(detail == AliasesDetail::Full || detail == AliasesDetail::FullAsBytes),
          namesAsBytes(detail == AliasesDetail::ForComparisonAsBytes || detail == AliasesDetail::FullAsBytes),
          membersAsBytes(detail == AliasesDetail::FullAsBytes), form(form)
    { }

    void readLine(QByteArrayView line, int number)
    {
        const LineLook look = lookAt(line);
        if (const int c = look.control; c >= 0)
            problem(number,
                    QStringLiteral("holds the control character U+%1, which no aliases file holds")
                            .arg(c, 4, 16, QLatin1Char('0')));
        qsizetype first = 0;
        while (first < line.size() && isItemSpaceByte(line[first]))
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
            continuation(line, look, number);
        } else {
            finishEntry();
            pendingLine = number;
            logicalLine.resize(0); // keeps its memory for the next entry
            logicalLength = 0;
            logicalQuoted = false;
            appendToLogicalLine(line, look);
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

    // Line `number` is the last one a line number counts.
    void tooManyLines(int number)
    {
        problem(number,
                QStringLiteral("the file holds more than %1 lines; the rest is not read")
                        .arg(QString::number(number)));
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

    void continuation(QByteArrayView line, const LineLook &look, int number)
    {
        if (pendingLine == 0) {
            problem(number, QStringLiteral("starts with white space but continues no entry"));
        } else if (!entryTooLong) {
            appendToLogicalLine(line, look); // its leading white space parts it from the line above
            checkEntryLength();
        }
    }

    void appendToLogicalLine(QByteArrayView line, const LineLook &look)
    {
        const qsizetype at = logicalLine.size();
        logicalLine.resize(at + line.size());
        if (!line.isEmpty())
            memcpy(logicalLine.data() + at, line.data(), size_t(line.size()));
        logicalLength += look.ascii ? line.size() : utf16Length(line);
        logicalQuoted = logicalQuoted || look.quote;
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
        logicalQuoted = false;
    }

    // Passes on the entry of the logical line read so far, unless the mail
    // system would not take it, then what was held back.
    void finishEntry()
    {
        if (pendingLine == 0)
            return;
        const bool keyed = form == MapForm::Virtual; // "key value" (virtualform.h)
        const qsizetype colon = keyed ? virtualKeyEnd(logicalLine)
                : logicalQuoted       ? indexOutsideQuotes(logicalLine, ':')
                                      : indexOf(logicalLine, ':');
        const QByteArrayView name
                = colon < 0 ? QByteArrayView() : trimmed(QByteArrayView(logicalLine).first(colon));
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
            if (namesAsBytes)
                alias.nameBytes = bare;
            else
                alias.name = decoded(bare);
            alias.nameQuoted = bare.size() < name.size();
            alias.keyDigest = keyHash(bare);
            // The members' views are listed in a list kept from one entry
            // to the next, which the entry shares while the sink runs.
            memberViews.clear();
            readMembers(QByteArrayView(logicalLine).sliced(colon + 1), logicalQuoted, bare, form, alias, full,
                        membersAsBytes ? &memberViews : nullptr);
            if (membersAsBytes)
                alias.memberBytes = memberViews;
            take(alias);
        }
        pendingLine = 0;
        logicalLine.resize(0);
        logicalLength = 0;
        logicalQuoted = false;
        for (const AliasesEntry &entry : std::as_const(held))
            take(entry);
        held.clear();
    }

    // Past the first Problems::maxProblemsKept, problems are only counted,
    // as for a table: a file that is wrong on every line must not fill
    // memory with them.
    void problem(int number, const QString &text)
    {
        problems.append({Problem::Error, fileName, number, QString(), text});
    }

    const QString fileName;
    const AliasesSink take;
    const bool full;
    const bool namesAsBytes;
    const bool membersAsBytes;
    const MapForm form;
    QList<QByteArrayView> memberViews; // FullAsBytes: the members of the entry at hand
    int pendingLine = 0;               // where the entry being read starts; 0 when none is
    QByteArray logicalLine;
    qsizetype logicalLength = 0; // in UTF-16 code units, as a table counts characters
    bool logicalQuoted = false;  // the logical line may hold a double quote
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

bool AliasesReader::pastCounting()
{
    if (lineNumber < std::numeric_limits<int>::max())
        return false;
    if (!linesPastCounting)
        reader->tooManyLines(lineNumber);
    linesPastCounting = true;
    return true;
}

void AliasesReader::readLine(QByteArrayView line)
{
    if (!pastCounting())
        reader->readLine(line, ++lineNumber);
}

void AliasesReader::readLines(QByteArrayView lines)
{
    const char *const end = lines.data() + lines.size();
    for (const char *at = lines.data(); at < end;) {
        const auto *feed = static_cast<const char *>(memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = feed ? feed : end;
        readLine(QByteArrayView(at, lineEnd - at));
        at = lineEnd + 1;
    }
}

void AliasesReader::overlongLine()
{
    if (!pastCounting())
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

Problems readAliases(QFile &file, const AliasesSink &take, AliasesDetail detail, MapForm form,
                     const std::atomic_bool *stop)
{
    const Problems found = readAliases(file, file.fileName(), take, detail, form, stop);
    // First: what was read before the error may look like a problem too.
    if (file.error() == QFileDevice::NoError)
        return found;
    Problems problems;
    problems.append(problemOf(Problem::Error, file.fileName(),
                              QStringLiteral("can't be read: %1").arg(file.errorString())));
    problems.append(found);
    return problems;
}

Problems readAliases(QIODevice &file, const QString &fileName, const AliasesSink &take, AliasesDetail detail,
                     MapForm form, const std::atomic_bool *stop)
{
    AliasesReader reader(fileName, take, detail, form);
    // Read in blocks and cut into lines here: a line at a time costs a
    // search and a copy of its own. A line not ended in one block is moved
    // to the start of the next, which grows for it up to the longest line.
    const qsizetype block = 256 * 1024;
    QByteArray buffer;
    qsizetype kept = 0; // the start of a line, at the start of the buffer
    bool overlong = false;
    qint64 got = 0;
    while (!overlong && !(stop && *stop)) {
        if (buffer.size() < kept + block)
            buffer.resize(kept + block);
        got = file.read(buffer.data() + kept, block);
        if (got <= 0)
            break;
        const char *const data = buffer.constData();
        const char *const end = data + kept + got;
        const char *at = data;
        for (const char *feed; (feed = static_cast<const char *>(memchr(at, '\n', size_t(end - at))));
             at = feed + 1) {
            if (feed - at > maxAliasesLineBytes) {
                overlong = true;
                break;
            }
            reader.readLine(QByteArrayView(at, feed - at));
        }
        kept = end - at;
        overlong = overlong || kept > maxAliasesLineBytes;
        if (!overlong && kept > 0)
            memmove(buffer.data(), at, size_t(kept));
    }
    if (overlong)
        reader.overlongLine();
    else if (got == 0 && kept > 0)
        reader.readLine(QByteArrayView(buffer.constData(), kept)); // the last line, without a line end
    return reader.finish();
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
    ListHash digest;
    for (const QString &member : members)
        addAsRead(digest, member.toUtf8());
    return digest.value();
}

bool isMailAlias(const AliasesEntry &entry)
{
    if (entry.kind != AliasesEntry::Alias || (entry.memberCount == 0 && entry.members.isEmpty()))
        return false;
    if (entry.form == MapForm::Virtual) // a key is an address
        return true;
    if (!entry.nameBytes.isNull()) {
        const QByteArrayView name = entry.nameBytes;
        const auto local = [](quint64 word) {
            return !holdsByte(word, '@') && !holdsByte(word, '%') && !holdsByte(word, ',');
        };
        // A word at a time, the last one overlapping.
        if (name.size() >= 8) {
            quint64 word;
            for (qsizetype i = 0; i + 8 <= name.size(); i += 8) {
                memcpy(&word, name.data() + i, 8);
                if (!local(word))
                    return false;
            }
            memcpy(&word, name.data() + name.size() - 8, 8);
            return local(word);
        }
        for (const char c : name)
            if (c == '@' || c == '%' || c == ',')
                return false;
        return true;
    }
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
