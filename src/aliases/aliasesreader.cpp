// Reading an aliases file (declared in aliasesreader.h).

#include "aliases/aliasesreader.h"

#include "text/text.h"

#include <QSet>

namespace {

// A control character that no text file holds: binary bytes.
bool isBinary(QChar c)
{
    return c.category() == QChar::Other_Control && !isItemWhiteSpace(c);
}

// Index of the first `wanted` in `text` at or after `from` outside double
// quotes, or -1.
qsizetype indexOutsideQuotes(const QString &text, QChar wanted, qsizetype from = 0)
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

// A name written "john smith" gives john smith. The size check keeps a name that is one lone quote
// from matching at both ends.
QString unquotedName(const QString &name)
{
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        return name.mid(1, name.size() - 2);
    return name;
}

// Commas inside double quotes don't cut, and the quotes stay in the member: ann, "b, c", gives ann
// and "b, c", the empty piece after the last comma being dropped. A member with an unmatched quote
// runs to the end of the value.
QStringList splitMembers(const QString &value)
{
    QStringList members;
    for (qsizetype start = 0; start <= value.size();) {
        qsizetype comma = indexOutsideQuotes(value, u',', start);
        if (comma < 0)
            comma = value.size();
        const QString member = trimWhiteSpace(value.mid(start, comma - start));
        if (!member.isEmpty() && !isItemWhiteSpace(member.at(0)))
            members.append(member);
        start = comma + 1;
    }
    return members;
}

// Takes the lines in order through readLine, then needs a call of finish. An alias gets its entry
// at its first line, but its name and members only when the next alias line or finish shows that
// its logical line is complete. Comments and blank lines between don't complete it: "a: b", "# x",
// " , c" gives a the members b and c.
class Reader
{
public:
    Reader(const QString &fileName, AliasesText &result) : fileName(fileName), result(result) {}

    void readLine(const QString &line, int number)
    {
        for (QChar c : line)
            if (isBinary(c)) {
                problem(number, QStringLiteral("holds the control character U+%1, which no aliases "
                                               "file holds")
                                        .arg(c.unicode(), 4, 16, QLatin1Char('0')));
                break;
            }
        qsizetype first = 0;
        while (first < line.size() && isItemWhiteSpace(line.at(first)))
            ++first;
        // The order of these tests matters: a line of white space has no character at first to
        // look at, and an indented # begins a comment, not a continuation.
        if (first == line.size())
            blank(number);
        else if (line.at(first) == u'#')
            entry(AliasesEntry::Comment, number).text = line.mid(first + 1);
        else if (first > 0)
            continuation(line, number);
        else
            startEntry(line, number);
    }

    void finish()
    {
        finishEntry();
        result.entries.removeIf([](const AliasesEntry &e) { return e.kind == AliasesEntry::Alias && e.line == 0; });
    }

private:
    // The reference may dangle once another entry is appended, so it must be used at once; pending
    // is an index for the same reason.
    AliasesEntry &entry(AliasesEntry::Kind kind, int number)
    {
        AliasesEntry added;
        added.kind = kind;
        added.line = number;
        result.entries.append(added);
        return result.entries.last();
    }

    void blank(int number)
    {
        if (result.entries.isEmpty() || result.entries.last().kind != AliasesEntry::Blank)
            entry(AliasesEntry::Blank, number);
    }

    void continuation(const QString &line, int number)
    {
        if (pending < 0) {
            problem(number, QStringLiteral("starts with white space but continues no entry"));
            return;
        }
        logicalLine += line; // its leading white space parts it from the line above
    }

    void startEntry(const QString &line, int number)
    {
        // Must come first, since it reads the pending index and the logical line that are
        // overwritten below.
        finishEntry();
        entry(AliasesEntry::Alias, number);
        pending = result.entries.size() - 1;
        logicalLine = line;
    }

    // Fills in the entry of the logical line read so far; one the mail
    // system would not take is marked for removal (line 0).
    void finishEntry()
    {
        if (pending < 0)
            return;
        AliasesEntry &alias = result.entries[pending];
        // Looked for in the joined text, so the colon may stand on a continuation line. One inside
        // quotes is passed over: "a:b": c names a:b.
        const qsizetype colon = indexOutsideQuotes(logicalLine, u':');
        const QString name = colon < 0 ? QString() : trimWhiteSpace(logicalLine.left(colon));
        if (colon < 0 || name.isEmpty() || isItemWhiteSpace(name.at(0))) {
            problem(alias.line, colon < 0 ? QStringLiteral("no colon after the name")
                                          : QStringLiteral("no name before the colon"));
            alias.line = 0;
        } else {
            alias.name = unquotedName(name);
            alias.members = splitMembers(logicalLine.mid(colon + 1));
        }
        pending = -1;
        logicalLine.clear();
    }

    void problem(int number, const QString &text)
    {
        result.problems.append(QStringLiteral("%1:%2: %3").arg(fileName, QString::number(number), text));
    }

    const QString fileName;
    AliasesText &result;
    qsizetype pending = -1; // index of the entry whose logical line is being read
    QString logicalLine;
};

} // namespace

AliasesText readAliases(const QByteArray &content, const QString &fileName)
{
    AliasesText result;
    Reader reader(fileName, result);
    const QString text = QString::fromUtf8(content);
    int number = 0;
    // A final line feed adds no empty line: after "a: b\n" start equals the size, 5, and the loop
    // ends.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        reader.readLine(text.mid(start, end - start), ++number);
        start = end + 1;
    }
    reader.finish();
    return result;
}

AliasesText readAliases(const QStringList &lines, const QString &fileName)
{
    AliasesText result;
    Reader reader(fileName, result);
    for (qsizetype i = 0; i < lines.size(); ++i)
        reader.readLine(lines.at(i), int(i + 1));
    reader.finish();
    return result;
}

// Root and ROOT share one key. mailAliases and ChangeFinder both match names by it, so a change
// here alters which aliases count as the same in both.
QString aliasKey(const QString &name)
{
    return name.toCaseFolded();
}

// An alias without members is passed over before its name is noted, so "a:" followed by "A: bob"
// gives the second. Otherwise the first of a name wins, with its own spelling.
QList<AliasesEntry> mailAliases(const AliasesText &text)
{
    QList<AliasesEntry> aliases;
    QSet<QString> seen;
    for (const AliasesEntry &entry : text.entries) {
        if (entry.kind != AliasesEntry::Alias || entry.members.isEmpty())
            continue;
        const QString key = aliasKey(entry.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        aliases.append(entry);
    }
    return aliases;
}
