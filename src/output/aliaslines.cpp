// Alias line generation (declared in aliaslines.h).

#include "output/aliaslines.h"

#include "table/aliaschecks.h"
#include "table/deliveries.h"
#include "table/nameindex.h"
#include "table/lookalikes.h"
#include "table/loops.h"
#include "text/text.h"

#include <cstring>

namespace rostrel {

// One pass over the table picks the rows that give lines and stores only row number and kind for
// each. The text is made later by appendLine from the kept table, so the row numbers must go on
// matching `source`.
AliasLines AliasLines::build(const AliasTable &table, const QString &source, Problems &problems, MapForm form)
{
    AliasLines built;
    built.source = table;
    built.form = form;
    AliasRowChecker checker(source, problems, form);
    checker.reserve(table.size());
    built.lines.reserve(table.size());
    bool blankWritten = false;
    const qsizetype ahead = 16; // rows: far enough for the memory to come
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (i + ahead < table.size())
            checker.prefetch(table, i + ahead);
        if (table.hasTag(i, "A")) {
            bool quote = false, plain = false;
            // A refused row leaves blankWritten as it was, so "B", a refused "A", "B" gives one
            // blank line, not two.
            if (!checker.accepts(table, i, quote, plain))
                continue;
            const Kind kind = form == MapForm::Virtual ? VirtualAlias : quote ? QuotedAlias : Alias;
            // A virtual alias is never marked plain, so forEachAlias makes its line and has the
            // reader parse it.
            built.lines.append({quint32(i), kind, plain && kind != VirtualAlias});
            blankWritten = false;
        } else if (table.hasTag(i, "C")) {
            built.lines.append({quint32(i), Comment});
            blankWritten = false;
        } else if (table.hasTag(i, "B") && !blankWritten) {
            built.lines.append({quint32(i), Blank});
            blankWritten = true;
        }
    }
    // Both searches run after the loop because they need the alias rows the checker has gathered
    // from the whole table.
    findLookalikes(table, checker.aliasRows(), source, problems);
    findLoops(table, checker.aliasRows(), checker.localMemberCells(), source, problems);
    return built;
}

namespace {

// Writes into a buffer sized beforehand: a million lines of a few cells
// each are written without a check of room for each cell.
class LineWriter
{
public:
    // Nothing here checks for room: the caller must have sized the buffer for all that is put.
    explicit LineWriter(char *at) : at(at) { }

    void put(QByteArrayView bytes)
    {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.isEmpty())
            std::memcpy(at, bytes.data(), size_t(bytes.size()));
        at += bytes.size();
    }
    void put(char c) { *at++ = c; }

private:
    char *at;
};

} // namespace

// The size computed first must equal exactly what the writer puts below: too small writes past the
// end, too large leaves stray bytes in the line.
void AliasLines::appendLine(qsizetype i, QByteArray &out) const
{
    const Line &line = lines.at(i);
    const qsizetype row = line.row;
    const AliasTable::Cell *cells = source.cellsOf(row);
    const qsizetype count = source.cellCount(row);
    if (line.kind == Blank)
        return;
    // The size first: the cells, and what goes around and between them.
    qsizetype size = 0;
    for (qsizetype k = 1; k < count; ++k)
        size += cells[k].size;
    if (line.kind == Comment)
        size += 2 + (count - 1);
    else
        size += (line.kind == QuotedAlias            ? 2
                         : line.kind == VirtualAlias ? -1
                                                     : 0)
                + 2 + 2 * qMax<qsizetype>(0, count - 3);
    const qsizetype at = out.size();
    out.resize(at + size);
    // The pointer is taken after the resize, which may move the bytes.
    LineWriter writer(out.data() + at);
    if (line.kind == Comment) {
        writer.put("# ");
        for (qsizetype k = 1; k < count; ++k) {
            writer.put(source.view(cells[k]));
            writer.put(' ');
        }
        return;
    }
    if (line.kind == VirtualAlias) {
        writer.put(virtualKey(source.view(cells[1]))); // as long as the name
        writer.put('\t');
    } else {
        if (line.kind == QuotedAlias)
            writer.put('"');
        writer.put(source.view(cells[1]));
        if (line.kind == QuotedAlias)
            writer.put('"');
        writer.put(":\t");
    }
    for (qsizetype j = 2; j < count; ++j) {
        if (j > 2)
            writer.put(", ");
        writer.put(source.view(cells[j]));
    }
}

QByteArray AliasLines::line(qsizetype i) const
{
    QByteArray out;
    appendLine(i, out);
    return out;
}

// A chunk is handed on once it reaches 64 KiB, so it ends on a whole line and may be longer. The
// buffer is used again, so `take` must not keep the view. Without lines, `take` is not called and
// the result is true.
bool AliasLines::forEachChunk(const std::function<bool(QByteArrayView)> &take) const
{
    const qsizetype chunk = 64 * 1024;
    QByteArray bytes;
    bytes.reserve(chunk + 4096);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        appendLine(i, bytes);
        bytes += '\n';
        if (bytes.size() >= chunk) {
            if (!take(bytes))
                return false;
            bytes.resize(0);
        }
    }
    return bytes.isEmpty() || take(bytes);
}

void AliasLines::forEachAlias(const AliasesSink &take) const
{
    int number = 0; // the line an entry read back stands on
    AliasesReader reader(
            QString(),
            [&take, &number](const AliasesEntry &read) {
                AliasesEntry entry = read;
                // The reader counts only the lines it is given, so its own number is replaced by
                // the place among all lines.
                entry.line = number;
                take(entry);
            },
            AliasesDetail::ForComparisonAsBytes, form);
    QByteArray text;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        if (line.kind != Alias && line.kind != QuotedAlias && line.kind != VirtualAlias)
            continue;
        const qsizetype row = line.row;
        const QByteArrayView name = source.cell(row, 1);
        // The reader lists the members of a name whose every change is
        // marked; a name that begins with "#" would be a comment to it.
        // Such a line is read.
        if (!line.plain || markedName(name, form) != MarkedName::None || name.startsWith('#')) {
            text.resize(0);
            appendLine(i, text);
            // Set before the line is read, since the sink uses it whenever the entry is handed on,
            // at the latest in finish().
            number = int(i + 1);
            reader.readLine(text);
            reader.finish(); // the entry ends with its line: no line made here continues another
            continue;
        }
        // The entry's form can keep its default, Aliases, because virtual lines never get here.
        AliasesEntry entry;
        entry.line = int(i + 1);
        entry.nameBytes = name;
        entry.nameQuoted = line.kind == QuotedAlias;
        entry.keyDigest = keyHash(name);
        // The hash takes the cells in order, as the reader does with members, so that both paths
        // give the same digest for the same alias.
        ListHash members;
        for (qsizetype j = 2; j < source.cellCount(row); ++j)
            members.add(source.cell(row, j));
        // The tag and the name are the two cells that are not members.
        entry.memberCount = source.cellCount(row) - 2;
        entry.membersDigest = members.value();
        take(entry);
    }
}

QStringList AliasLines::toStringList() const
{
    QStringList texts;
    texts.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        texts.append(decodedUtf8(line(i)));
    return texts;
}

QStringList buildAliasLines(const AliasTable &table, const QString &source, Problems &problems)
{
    return AliasLines::build(table, source, problems).toStringList();
}

} // namespace rostrel
