// Reading an aliases file (declared in aliasesreader.h).

#include "output/aliasesreader.h"

#include "table/deliveries.h"
#include "table/problem.h"

#include "text/lines.h"
#include "text/text.h"

#include <QByteArrayView>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace rostrel {

namespace {

// What no text file holds: a control character other than white space.
const QStringView textControls = u"\t\n\v\f\r";

// Index of the first `wanted` in `text` at or after `from` outside double
// quotes, or -1.
qsizetype indexOutsideQuotes(QStringView text, QChar wanted, qsizetype from = 0)
{
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (c == wanted && !quoted)
            return i;
    }
    return -1;
}

// A line's bytes as text. A byte-order mark at its start stays, as the
// mail system keeps it (QString::fromUtf8 drops it): the line then starts
// with no white space and no "#".
QString decodedLine(QByteArrayView bytes)
{
    if (!bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QString unquotedName(QStringView name)
{
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        return name.sliced(1, name.size() - 2).toString();
    return name.toString();
}

const size_t digestSeed = 0x5eed;

// Calls `take` with each member of `value`, in order.
template <typename Take>
void forEachMember(QStringView value, Take take)
{
    for (qsizetype start = 0; start <= value.size();) {
        qsizetype comma = indexOutsideQuotes(value, u',', start);
        if (comma < 0)
            comma = value.size();
        const QStringView member = trimmedItem(value.sliced(start, comma - start));
        if (!member.isEmpty())
            take(member);
        start = comma + 1;
    }
}

size_t digestStep(size_t digest, QStringView member)
{
    return qHash(member, digest);
}

// The members of `value` into `alias`: listed, unless only their count and
// digest are wanted. Even then they are listed for the aliases a change
// summary looks into (deliveries.h): privileged ones, and those that
// deliver to a command, a file or an include.
void readMembers(QStringView value, AliasesEntry &alias, bool listed)
{
    size_t digest = digestSeed;
    bool worthListing = listed || isPrivilegedAlias(alias.name);
    forEachMember(value, [&](QStringView member) {
        if (listed)
            alias.members.append(member.toString());
        ++alias.memberCount;
        digest = digestStep(digest, member);
        worthListing = worthListing || deliveryOf(member) != Delivery::Address;
    });
    alias.membersDigest = digest;
    if (worthListing && !listed)
        forEachMember(value, [&](QStringView member) { alias.members.append(member.toString()); });
}

class Reader
{
public:
    Reader(const QString &fileName, const AliasesSink &take, AliasesDetail detail = AliasesDetail::Full)
        : fileName(fileName), take(take), full(detail == AliasesDetail::Full)
    { }

    void readLine(const QString &line, int number)
    {
        if (const qsizetype at = firstControlCharacter(line, textControls); at >= 0)
            problem(number,
                    QStringLiteral("holds the control character U+%1, which no aliases file holds")
                            .arg(line.at(at).unicode(), 4, 16, QLatin1Char('0')));
        qsizetype first = 0;
        while (first < line.size() && isItemWhiteSpace(line.at(first)))
            ++first;
        const bool blank = first == line.size();
        if (blank && !previousBlank)
            pass(entry(AliasesEntry::Blank, number));
        previousBlank = blank;
        if (blank)
            return;
        if (line.at(first) == u'#') {
            AliasesEntry comment = entry(AliasesEntry::Comment, number);
            if (full)
                comment.text = line.mid(first + 1);
            pass(comment);
        } else if (first > 0) {
            continuation(line, number);
        } else {
            finishEntry();
            pendingLine = number;
            logicalLine = line;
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

    void continuation(const QString &line, int number)
    {
        if (pendingLine == 0) {
            problem(number, QStringLiteral("starts with white space but continues no entry"));
        } else if (!entryTooLong) {
            logicalLine += line; // its leading white space parts it from the line above
            checkEntryLength();
        }
    }

    // An entry longer than any the mail system is given in practice is
    // dropped, not split into millions of members.
    void checkEntryLength()
    {
        if (logicalLine.size() <= maxAliasesEntryCharacters)
            return;
        problem(pendingLine,
                QStringLiteral("the entry is longer than %1 characters").arg(maxAliasesEntryCharacters));
        entryTooLong = true;
        logicalLine.clear();
    }

    // Passes on the entry of the logical line read so far, unless the mail
    // system would not take it, then what was held back.
    void finishEntry()
    {
        if (pendingLine == 0)
            return;
        const qsizetype colon = indexOutsideQuotes(logicalLine, u':');
        const QStringView name
                = colon < 0 ? QStringView() : trimmedItem(QStringView(logicalLine).left(colon));
        if (entryTooLong) {
            entryTooLong = false; // said when it grew too long
        } else if (colon < 0 || name.isEmpty()) {
            QString text = colon < 0 ? QStringLiteral("no colon after the name")
                                     : QStringLiteral("no name before the colon");
            if (logicalLine.startsWith(QChar(0xfeff)))
                text += QStringLiteral(" (the line starts with an invisible byte-order mark, U+FEFF, which "
                                       "the mail system reads as the start of a name)");
            problem(pendingLine, text);
        } else {
            AliasesEntry alias = entry(AliasesEntry::Alias, pendingLine);
            alias.name = unquotedName(name);
            alias.nameQuoted = alias.name.size() < name.size();
            readMembers(QStringView(logicalLine).sliced(colon + 1), alias, full);
            take(alias);
        }
        pendingLine = 0;
        logicalLine.clear();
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
    const AliasesSink &take;
    const bool full;
    int pendingLine = 0; // where the entry being read starts; 0 when none is
    QString logicalLine;
    QList<AliasesEntry> held;
    bool previousBlank = false;
    bool entryTooLong = false; // the entry being read is dropped
    static constexpr qsizetype maxHeldLines = 100'000;
};

AliasesSink collectInto(AliasesText &text)
{
    return [&text](const AliasesEntry &entry) { text.entries.append(entry); };
}

} // namespace

Problems readAliases(const QByteArray &content, const QString &fileName, const AliasesSink &take)
{
    Reader reader(fileName, take);
    forEachLine(content, [&reader](QByteArrayView line, int number) {
        reader.readLine(decodedLine(line), number);
        return true;
    });
    reader.finish();
    return reader.problems;
}

Problems readAliases(QFile &file, const AliasesSink &take, AliasesDetail detail)
{
    Reader reader(file.fileName(), take, detail);
    int number = 0;
    // One buffer for all lines: readLine(maxSize) would allocate maxSize
    // bytes for each of them.
    QByteArray buffer(maxAliasesLineBytes + 2, Qt::Uninitialized);
    for (qint64 size; (size = file.readLine(buffer.data(), buffer.size())) > 0;) {
        QByteArrayView line(buffer.constData(), size);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.size() > maxAliasesLineBytes) {
            reader.overlongLine(++number);
            break;
        }
        reader.readLine(decodedLine(line), ++number);
    }
    reader.finish();
    // First: what was read before the error may look like a problem too.
    if (file.error() == QFileDevice::NoError)
        return reader.problems;
    Problems problems;
    problems.append(problemOf(Problem::Error, file.fileName(),
                              QStringLiteral("can't be read: %1").arg(file.errorString())));
    problems.append(reader.problems);
    return problems;
}

Problems readAliases(const QStringList &lines, const QString &fileName, const AliasesSink &take)
{
    Reader reader(fileName, take);
    for (qsizetype i = 0; i < lines.size(); ++i)
        reader.readLine(lines.at(i), int(i + 1));
    reader.finish();
    return reader.problems;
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
        digest = digestStep(digest, member);
    return digest;
}

bool isMailAlias(const AliasesEntry &entry)
{
    if (entry.kind != AliasesEntry::Alias || (entry.memberCount == 0 && entry.members.isEmpty()))
        return false;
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
