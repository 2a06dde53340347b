// Importing an aliases file (declared in tableimport.h).

#include "import/tableimport.h"

#include "import/sheetwarnings.h"

#include "output/aliasesreader.h"
#include "table/aliaschecks.h"
#include "table/aliastable.h"
#include "table/csvtable.h"
#include "table/expansion.h"
#include "table/problem.h"

#include "output/aliasesfile.h"
#include "text/bytes.h"
#include "text/lines.h"
#include "text/text.h"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace rostrel {

namespace {

using Rows = QList<QStringList>;

const QString cantCarry = QStringLiteral("the table can't carry this line: ");

// A cell that begins with "#" ends its row; the space in front is white
// space around a member or a comment's text, which reads back the same.
QString cellFor(const QString &text)
{
    return text.startsWith(u'#') ? u' ' + text : text;
}

QString commentCell(QString text)
{
    if (text.startsWith(u' '))
        text.remove(0, 1);
    return cellFor(withoutTrailingSpace(text).toString());
}

// Whether the tab or carriage return at `i` of `text` is white space that
// the mail system reads as a space: a tab is; a carriage return is where
// white space follows it, as the one of a CR LF line end does when a
// continuation line follows. Any other carriage return is left to be
// reported.
bool readAsSpace(QStringView text, qsizetype i)
{
    if (text.at(i) == u'\t')
        return true;
    while (i < text.size() && text.at(i) == u'\r')
        ++i;
    return i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t');
}

// `text`, a name or a member, with a space for each tab or carriage return
// that the mail system reads as one (readAsSpace), as postalias reads
// them: in double quotes each becomes a space, and outside them white space
// parts words as a space does. Inside parentheses, a comment of an address,
// the mail system keeps them as they are, and so does this. A name that
// stood in double quotes is read as inside them (`quoted`).
QString withMailSystemSpaces(QString text, bool quoted)
{
    if (!text.contains(u'\t') && !text.contains(u'\r'))
        return text;
    int parentheses = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escaped character is no quote or parenthesis, but white space still.
        const bool escaped = text.at(i) == u'\\' && i + 1 < text.size();
        if (escaped)
            ++i;
        const QChar c = text.at(i);
        if ((c == u'\t' || c == u'\r') && parentheses == 0 && readAsSpace(text, i))
            text[i] = u' ';
        else if (escaped)
            continue;
        else if (c == u'"' && parentheses == 0)
            quoted = !quoted;
        else if (c == u'(' && !quoted)
            ++parentheses;
        else if (c == u')' && !quoted && parentheses > 0)
            --parentheses;
    }
    return text;
}

QStringList rowOf(const AliasesEntry &entry)
{
    switch (entry.kind) {
    case AliasesEntry::Alias: {
        QStringList row{QStringLiteral("A"), withMailSystemSpaces(entry.name, entry.nameQuoted)};
        for (const QString &member : entry.members)
            row.append(cellFor(withMailSystemSpaces(member, false)));
        return row;
    }
    case AliasesEntry::Comment: {
        const QString text = commentCell(entry.text);
        return text.isEmpty() ? QStringList{QStringLiteral("C")} : QStringList{QStringLiteral("C"), text};
    }
    case AliasesEntry::Blank:
        break;
    }
    return {QStringLiteral("B")};
}

// Vertical tab and form feed: white space to the reader, but part of an
// address to the mail system.
bool isFormControl(QChar c)
{
    return c == u'\v' || c == u'\f';
}

// True for a line that is part of an alias: neither blank nor a comment,
// as the reader tells them.
bool isAliasLine(QByteArrayView line)
{
    for (char c : line) {
        if (!isItemWhiteSpace(QLatin1Char(c)))
            return c != '#';
    }
    return false;
}

// A problem for each line of an alias in `content` that holds a vertical
// tab or a form feed.
void addFormControlProblems(QByteArrayView content, const QString &fileName, Problems &problems)
{
    if (!content.contains('\v') && !content.contains('\f'))
        return; // most files: one quick look, not one at each line
    forEachLine(content, [&](QByteArrayView line, int number) {
        if (isAliasLine(line) && (line.contains('\v') || line.contains('\f')))
            problems.append(
                    {Problem::Error, fileName, number, QString(),
                     cantCarry
                             + QStringLiteral("it holds a vertical tab or a form feed, which the mail "
                                              "system reads as part of an address")});
        return true;
    });
}

// The number of the first line of `content` that is not valid UTF-8, or 0;
// `entryLines` counts the lines before it that may begin an entry (not
// with white space or "#"), as many as the aliases there may be.
int firstInvalidUtf8Line(QByteArrayView content, qsizetype &entryLines)
{
    int invalid = 0;
    forEachLine(content, [&](QByteArrayView line, int number) {
        if (!line.isEmpty() && !isItemWhiteSpace(QLatin1Char(line.front())) && line.front() != '#')
            ++entryLines;
        if (isAscii(line))
            return true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(line);
        if (decoder.hasError())
            invalid = number;
        return invalid == 0;
    });
    return invalid;
}

// What makes the mail system read `name`, which stands without double
// quotes in the file, otherwise than the reader does, or "". The mail
// system reads it as the words of an address: parentheses hold a comment,
// angle and square brackets enclose an address or a domain, and white space
// counts only as one space between two words, and not at all next to
// . ; ! or |. The conversion writes such a name in double quotes, where it
// is read as it stands.
QString unquotedNameProblem(const QString &name)
{
    // The mail system drops white space next to these.
    const auto isPlain = [&name](qsizetype i) {
        return i >= 0 && i < name.size() && !isItemWhiteSpace(name.at(i))
                && !QStringView(u".;!|").contains(name.at(i));
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (QStringView(u"()<>[]").contains(c)
            || (isItemWhiteSpace(c) && (c != u' ' || !isPlain(i - 1) || !isPlain(i + 1))))
            return QStringLiteral("the mail system reads the name \"%1\", which stands without double "
                                  "quotes, otherwise than it stands; in double quotes it would read it as "
                                  "it stands")
                    .arg(name);
    }
    return QString();
}

void appendRow(QString &csv, const QStringList &row)
{
    for (qsizetype j = 0; j < row.size(); ++j) {
        if (j > 0)
            csv += u',';
        csv += quoteCsvItem(row.at(j));
    }
    csv += u'\n';
}

// True when a cell needs none of the changes and checks that the import
// makes on the text of a row (rowOf, and carries() before the conversion's
// checks): it holds no control character (a tab and a carriage return
// among them), does not begin with "#", and, for a name that stands
// without double quotes (`unquotedName`), holds no white space nor one of
// ( ) < > [ ]. Sets `csvMark` when it holds a double quote or a comma,
// which the CSV quotes.
bool isPlainCell(QByteArrayView cell, bool unquotedName, bool &csvMark)
{
    enum : uchar {
        MayBeControl = 1,
        NameMark = 2,
        CsvMark = 4
    };
    static constexpr auto classes = [] {
        std::array<uchar, 256> of{};
        for (int c = 0; c < 0x100; ++c)
            of[c] = (mayBeginControl(uchar(c)) ? MayBeControl : 0)
                    | (needsCsvQuotes(char16_t(c)) ? CsvMark : 0);
        for (const char c : {' ', '(', ')', '<', '>', '[', ']'})
            of[uchar(c)] |= NameMark;
        return of;
    }();
    if (!cell.isEmpty() && cell.front() == '#')
        return false;
    const uchar looked = MayBeControl | (unquotedName ? NameMark : 0);
    const auto *const bytes = reinterpret_cast<const uchar *>(cell.data());
    uchar seen = 0;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const uchar of = classes[bytes[i]];
        seen |= of;
        if (!(of & looked))
            continue;
        if ((of & looked & NameMark) || controlCharacterAt(cell, i) >= 0)
            return false;
    }
    csvMark = csvMark || (seen & CsvMark);
    return true;
}

// The row `cells` as a line of CSV, each cell as appendCsvCell writes it;
// when no cell holds a double quote or a comma (`csvMark` false), the
// line's room made at once.
void appendCsvRow(QByteArray &csv, const QList<QByteArrayView> &cells, bool csvMark)
{
    qsizetype size = cells.size(); // a comma after each cell but the last, and the line end
    for (const QByteArrayView cell : cells)
        size += cell.size();
    if (csvMark) {
        for (qsizetype j = 0; j < cells.size(); ++j) {
            if (j > 0)
                csv += ',';
            appendCsvCell(csv, cells.at(j));
        }
        csv += '\n';
        return;
    }
    const qsizetype at = csv.size();
    csv.resize(at + size);
    char *out = csv.data() + at;
    for (qsizetype j = 0; j < cells.size(); ++j) {
        if (j > 0)
            *out++ = ',';
        const QByteArrayView cell = cells.at(j);
        if (!cell.isEmpty())
            memcpy(out, cell.data(), size_t(cell.size()));
        out += cell.size();
    }
    *out = '\n';
}

// Rows of cells kept as their UTF-8, one after the other in one array: a
// table of a million rows in a few allocations, not one for each cell.
class ByteRows
{
public:
    qsizetype size() const { return rowStarts.size(); }
    qsizetype cellCount(qsizetype row) const
    {
        return (row + 1 < rowStarts.size() ? rowStarts.at(row + 1) : cellEnds.size()) - rowStarts.at(row);
    }
    QByteArrayView cell(qsizetype row, qsizetype k) const
    {
        const qsizetype at = rowStarts.at(row) + k;
        const qsizetype start = at == 0 ? 0 : cellEnds.at(at - 1);
        return QByteArrayView(bytes).sliced(start, cellEnds.at(at) - start);
    }
    // The cells of `row` into `cells`, whose room is kept from one row to
    // the next.
    void rowInto(qsizetype row, QList<QByteArrayView> &cells) const
    {
        const qsizetype count = cellCount(row);
        cells.resize(count);
        for (qsizetype k = 0; k < count; ++k)
            cells[k] = cell(row, k);
    }
    // The bytes of the cells of `row`, which stand one after the other.
    QByteArrayView rowBytes(qsizetype row) const
    {
        const qsizetype first = rowStarts.at(row);
        const qsizetype start = first == 0 ? 0 : cellEnds.at(first - 1);
        const qsizetype count = cellCount(row);
        return QByteArrayView(bytes).sliced(start,
                                            (count == 0 ? start : cellEnds.at(first + count - 1)) - start);
    }

    // The bytes and the cells of all rows.
    qsizetype byteCount() const { return bytes.size(); }
    qsizetype cellTotal() const { return cellEnds.size(); }
    // Room for `rows` rows of `cells` cells in all, of `bytes` bytes.
    void reserve(qsizetype bytesWanted, qsizetype cells, qsizetype rows)
    {
        bytes.reserve(bytesWanted);
        cellEnds.reserve(cells);
        rowStarts.reserve(rows);
    }

    // A new row, empty until cells are added.
    void addRow() { rowStarts.append(cellEnds.size()); }
    void addCell(QByteArrayView cell)
    {
        appendBytes(bytes, cell);
        cellEnds.append(bytes.size());
    }
    void addRow(const QList<QByteArrayView> &cells)
    {
        addRow();
        qsizetype size = 0;
        for (const QByteArrayView cell : cells)
            size += cell.size();
        qsizetype at = bytes.size();
        bytes.resize(at + size);
        char *const out = bytes.data();
        const qsizetype first = cellEnds.size();
        cellEnds.resize(first + cells.size());
        qsizetype *const ends = cellEnds.data() + first;
        for (qsizetype k = 0; k < cells.size(); ++k) {
            const QByteArrayView cell = cells.at(k);
            if (!cell.isEmpty())
                memcpy(out + at, cell.data(), size_t(cell.size()));
            at += cell.size();
            ends[k] = at;
        }
    }
    // The row `row` of `other`.
    void addRow(const ByteRows &other, qsizetype row)
    {
        const QByteArrayView from = other.rowBytes(row);
        const qsizetype first = other.rowStarts.at(row);
        const qsizetype count = other.cellCount(row);
        const qsizetype shift = bytes.size() - (first == 0 ? 0 : other.cellEnds.at(first - 1));
        addRow();
        appendBytes(bytes, from);
        const qsizetype at = cellEnds.size();
        cellEnds.resize(at + count);
        for (qsizetype k = 0; k < count; ++k)
            cellEnds[at + k] = other.cellEnds.at(first + k) + shift;
    }
    void addRow(const QStringList &cells)
    {
        addRow();
        for (const QString &cell : cells)
            addCell(cell.toUtf8());
    }

    void clear() { *this = ByteRows(); }

    // Each row as the text of its cells.
    Rows texts() const
    {
        Rows texts;
        texts.reserve(size());
        for (qsizetype row = 0; row < size(); ++row) {
            QStringList cells;
            cells.reserve(cellCount(row));
            for (qsizetype k = 0; k < cellCount(row); ++k)
                cells.append(decodedUtf8(cell(row, k)));
            texts.append(cells);
        }
        return texts;
    }

private:
    QByteArray bytes;
    QList<qsizetype> cellEnds;  // where each cell ends in `bytes`
    QList<qsizetype> rowStarts; // the index of each row's first cell in cellEnds
};

// The rows as CSV in UTF-8, as appendRow writes them.
QByteArray csvOf(const ByteRows &table)
{
    QByteArray csv;
    csv.reserve(table.byteCount() + table.cellTotal() + 64); // a comma or a line end after each cell
    QList<QByteArrayView> cells;
    for (qsizetype row = 0; row < table.size(); ++row) {
        const QByteArrayView bytes = table.rowBytes(row);
        table.rowInto(row, cells);
        appendCsvRow(csv, cells, bytes.contains('"') || bytes.contains(','));
    }
    return csv;
}

// The table of the entries as the reader hands them over, each row checked
// as the conversion checks it. An alias given as bytes (the reader's
// AliasesDetail::FullAsBytes) whose cells are plain (isPlainCell) is taken
// as its bytes; any other entry as text, the same row either way. Kept as
// rows (keepRows), the table is left for the caller to write and warn
// about: only its size is counted as CSV.
class Importer
{
public:
    Importer(const QString &fileName, bool keepRows, const ImportTarget &target)
        : fileName(fileName), warnings(target.format, target.name), keepRows(keepRows),
          keepCsv(target.format == TableFormat::Csv && !keepRows), checker(fileName, rowProblems)
    { }

    void take(const AliasesEntry &entry)
    {
        if (entry.line <= skippedLines)
            return;
        if (entry.kind != AliasesEntry::Alias || entry.nameBytes.isNull())
            return takeText(entry);
        if (takeBytes(entry))
            return;
        AliasesEntry text = entry;
        text.nameBytes = QByteArrayView();
        text.memberBytes.clear();
        text.name = decodedUtf8(entry.nameBytes);
        for (const QByteArrayView member : entry.memberBytes)
            text.members.append(decodedUtf8(member));
        takeText(text);
    }

    // Room for the CSV table of a file of `bytes` and for the names of
    // `aliases` aliases.
    void reserve(qsizetype bytes, qsizetype aliases)
    {
        if (keepCsv)
            csv.reserve(bytes + bytes / 8);
        if (keepRows) // a cell of some ten bytes at the least, most of the file's lines a row
            rows.reserve(bytes, bytes / 10, aliases + aliases / 4);
        checker.reserve(aliases);
    }

    // The CSV table (for TableFormat::Csv without keepRows), or "" with
    // `overBound` set.
    QByteArray table() const { return overBound.isEmpty() ? csv : QByteArray(); }

    const QString fileName;
    int skippedLines = 0;    // at the start of the file
    ByteRows rows;           // with keepRows only
    QList<bool> carriedRows; // the row gives back its entry
    Problems problems;
    QString overBound; // why there is no table
    SheetWarnings warnings;

private:
    void takeText(const AliasesEntry &entry)
    {
        const bool blank = entry.kind == AliasesEntry::Blank;
        if (!overBound.isEmpty() || (blank && previousBlank))
            return; // blank runs that the reader gives one after the other are one run
        previousBlank = blank;
        QStringList row = rowOf(entry);
        cells += row.size();
        aliasCount += entry.kind == AliasesEntry::Alias ? 1 : 0;
        ++rowCount;
        if (passesBound())
            return;
        const bool carried = blank || carries(entry, row);
        // The bound is the CSV table's, whatever the format it is written in.
        line.resize(0);
        appendRow(line, row);
        const QByteArray bytes = line.toUtf8();
        csvBytes += bytes.size();
        if (csvBytes > maxTableFileBytes())
            return over(maxTableFileBytes(), QStringLiteral("bytes"));
        if (keepCsv)
            csv += bytes;
        if (!keepRows)
            warnings.take(rowCount, row);
        if (keepRows) {
            rows.addRow(row);
            carriedRows.append(carried);
        }
    }

    // takeText() for an alias given as bytes, when its cells are plain;
    // false, having done nothing, when they are not.
    bool takeBytes(const AliasesEntry &entry)
    {
        bool csvMark = false;
        if (!isPlainCell(entry.nameBytes, !entry.nameQuoted, csvMark))
            return false;
        for (const QByteArrayView member : entry.memberBytes)
            if (!isPlainCell(member, false, csvMark))
                return false;
        if (!overBound.isEmpty())
            return true;
        // The name's place in the checker's index is fetched while the row
        // is written: the checks come last. Past a bound the table is
        // dropped, and the problems with it.
        checker.prefetch(entry.line - 1, entry.keyDigest);
        previousBlank = false;
        rowCells.resize(0);
        rowCells.append("A");
        rowCells.append(entry.nameBytes);
        rowCells.append(entry.memberBytes);
        cells += rowCells.size();
        ++aliasCount;
        ++rowCount;
        if (passesBound())
            return true;
        QByteArray &text = keepCsv ? csv : lineBytes;
        const qsizetype start = keepCsv ? csv.size() : 0;
        lineBytes.resize(0);
        appendCsvRow(text, rowCells, csvMark);
        csvBytes += text.size() - start;
        if (csvBytes > maxTableFileBytes()) {
            over(maxTableFileBytes(), QStringLiteral("bytes"));
            return true;
        }
        if (!keepRows)
            warnings.take(rowCount, rowCells);
        bool quote = false;
        const bool carried = checked(entry.line, checker.accepts(entry.line - 1, rowCells, quote));
        if (keepRows) {
            rows.addRow(rowCells);
            carriedRows.append(carried);
        }
        return true;
    }

    // True when converting `row` gives back `entry`; else says why. A
    // control character is escaped, so that the row stays one line.
    bool carries(const AliasesEntry &entry, QStringList &row)
    {
        for (qsizetype j = 1; j < row.size(); ++j)
            if (const qsizetype at = firstControlCharacter(row.at(j)); at >= 0) {
                const QChar c = row.at(j).at(at);
                row[j] = escapeControls(row.at(j));
                if (isFormControl(c) && entry.kind == AliasesEntry::Alias)
                    return false; // its line is reported already
                return report(
                        entry.line,
                        QStringLiteral("a cell can't hold the control character U+%1; the "
                                       "table has \"%2\"")
                                .arg(QString::number(c.unicode(), 16).rightJustified(4, u'0'), row.at(j)));
            }
        if (entry.kind != AliasesEntry::Alias)
            return true;
        const QString &name = row.at(1); // as the mail system reads its white space
        if (name.startsWith(u'#'))
            return report(entry.line,
                          QStringLiteral("the name \"%1\" begins with \"#\", which ends a row of "
                                         "the table")
                                  .arg(name));
        if (const QString why = entry.nameQuoted ? QString() : unquotedNameProblem(name); !why.isEmpty())
            return report(entry.line, why);
        bool quote = false;
        return checked(entry.line, checker.accepts(entry.line - 1, row, quote));
    }

    // `accepted`, what the checker said of the alias row of file line
    // `line`, its problems reported unless it was accepted.
    bool checked(int line, bool accepted)
    {
        if (accepted) {
            rowProblems = Problems(); // a warning about a line the file has as well
            return true;
        }
        for (const Problem &problem : std::as_const(rowProblems))
            report(line, problem.text);
        rowProblems = Problems();
        return false;
    }

    // A line of a million characters is quoted cut (withLongQuotesCut).
    bool report(int line, const QString &why)
    {
        problems.append({Problem::Error, fileName, line, QString(), withLongQuotesCut(cantCarry + why)});
        return false;
    }

    void over(qsizetype bound, const QString &what)
    {
        overBound = QStringLiteral("its table would hold %1; nothing is written").arg(pastBound(bound, what));
        csv.clear();
        rows.clear();
    }

    // True, with overBound set, where the rows, aliases and cells counted
    // pass a bound of a table.
    bool passesBound()
    {
        if (aliasCount > readBounds().aliases)
            over(readBounds().aliases, QStringLiteral("aliases"));
        else if (rowCount > maxTableRows())
            over(maxTableRows(), QStringLiteral("rows"));
        else if (cells > maxTableCells())
            over(maxTableCells(), QStringLiteral("cells"));
        return !overBound.isEmpty();
    }

    const bool keepRows;
    const bool keepCsv;
    Problems rowProblems; // what the checker found on the row at hand
    AliasRowChecker checker;
    QByteArray csv;
    QString line;                   // the row at hand as CSV text
    QByteArray lineBytes;           // the row at hand as CSV, when no CSV is kept
    QList<QByteArrayView> rowCells; // the row at hand, taken as bytes
    qsizetype csvBytes = 0;
    qsizetype rowCount = 0;
    qsizetype aliasCount = 0;
    qsizetype cells = 0;
    bool previousBlank = false;
};

// The members of an alias row: its cells after the name.
bool sameMembers(const ByteRows &rows, qsizetype a, qsizetype b)
{
    const qsizetype count = rows.cellCount(a);
    if (count != rows.cellCount(b))
        return false;
    for (qsizetype k = 2; k < count; ++k)
        if (rows.cell(a, k) != rows.cell(b, k))
            return false;
    return true;
}

// The alias rows of `rows` that were carried and have two or more members,
// by member list, in the order of their first row; only lists that more
// than one row has. The rows are sorted by the hash of their members, so
// that those that may share them stand together: a hash of a list per row
// would cost an allocation and a look far into memory each.
QList<QList<qsizetype>> rowsSharingMembers(const ByteRows &rows, const QList<bool> &carried)
{
    std::vector<std::pair<size_t, qsizetype>> byHash; // the hash of its members, the row
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!carried.at(i) || rows.cellCount(i) < 4 || rows.cell(i, 0) != "A")
            continue;
        ListHash members;
        for (qsizetype k = 2; k < rows.cellCount(i); ++k)
            members.add(rows.cell(i, k));
        byHash.emplace_back(members.value(), i);
    }
    std::sort(byHash.begin(), byHash.end());
    QList<QList<qsizetype>> users;
    QList<QList<qsizetype>> lists; // of one hash, in the order of their first row
    for (size_t start = 0; start < byHash.size();) {
        size_t end = start + 1;
        while (end < byHash.size() && byHash[end].first == byHash[start].first)
            ++end;
        if (end - start > 1) {
            lists.clear();
            for (size_t k = start; k < end; ++k) {
                const qsizetype i = byHash[k].second;
                const auto same = std::find_if(lists.begin(), lists.end(), [&](const QList<qsizetype> &list) {
                    return sameMembers(rows, list.first(), i);
                });
                if (same != lists.end())
                    same->append(i);
                else
                    lists.append(QList<qsizetype>{i});
            }
            for (const QList<qsizetype> &list : std::as_const(lists))
                if (list.size() > 1)
                    users.append(list);
        }
        start = end;
    }
    std::sort(users.begin(), users.end(),
              [](const QList<qsizetype> &a, const QList<qsizetype> &b) { return a.first() < b.first(); });
    return users;
}

// A name for the list of the alias `aliasName` that equals no cell of the
// table, ignoring case, so that expansion replaces nothing else.
QString listName(const QString &aliasName, QSet<QString> &taken)
{
    const QString base = aliasName + QStringLiteral("-members");
    QString name = base;
    for (int n = 2; taken.contains(aliasKey(name)); ++n)
        name = base + u'-' + QString::number(n);
    taken.insert(aliasKey(name));
    return name;
}

// Whether `cell` holds "-members", ignoring the case of ASCII letters.
bool holdsMembersWord(QByteArrayView cell)
{
    const QByteArrayView word = "-members";
    const char *const end = cell.data() + cell.size();
    for (const char *at = cell.data();
         (at = static_cast<const char *>(memchr(at, '-', size_t(end - at)))) && end - at >= word.size(); ++at)
        if (qstrnicmp(at, word.size(), word.data(), word.size()) == 0)
            return true;
    return false;
}

// A table with shared member lists, and its CSV.
struct ListedTable
{
    ByteRows rows;
    QByteArray csv;
};

// `rows` with shared member lists (ImportLists::Shared); nothing when none
// are shared or when the table with them would not expand back to `rows`
// exactly.
std::optional<ListedTable> withSharedLists(const ByteRows &rows, const QList<bool> &carried,
                                           const QString &fileName)
{
    const QList<QList<qsizetype>> shared = rowsSharingMembers(rows, carried);
    if (shared.isEmpty())
        return std::nullopt;
    // A list's name ends in "-members" or "-members-2" and so on: only a
    // cell holding "-members", ignoring case, may take it.
    QSet<QString> taken;
    for (qsizetype row = 0; row < rows.size(); ++row)
        for (qsizetype k = 0; k < rows.cellCount(row); ++k)
            if (holdsMembersWord(rows.cell(row, k)))
                taken.insert(aliasKey(decodedUtf8(rows.cell(row, k))));
    std::vector<qsizetype> listOf(size_t(rows.size()), -1); // the index in `shared` of the list a row names
    QList<QByteArray> names;
    for (const QList<qsizetype> &users : shared) {
        for (qsizetype i : users)
            listOf[size_t(i)] = names.size();
        names.append(listName(decodedUtf8(rows.cell(users.first(), 1)), taken).toUtf8());
    }
    ListedTable table;
    table.rows.reserve(rows.byteCount(), rows.cellTotal(), rows.size() + shared.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qsizetype list = listOf[size_t(i)];
        if (list < 0) {
            table.rows.addRow(rows, i);
            continue;
        }
        if (shared.at(list).first() == i) { // the "R" row goes before the first alias naming it
            table.rows.addRow();
            table.rows.addCell("R");
            table.rows.addCell(names.at(list));
            for (qsizetype k = 2; k < rows.cellCount(i); ++k)
                table.rows.addCell(rows.cell(i, k));
        }
        table.rows.addRow();
        table.rows.addCell("A");
        table.rows.addCell(rows.cell(i, 1));
        table.rows.addCell(names.at(list));
    }

    // The conversion's own reading of the table with its lists, which
    // must not be larger than it reads (long names that share a short
    // list make it larger).
    table.csv = csvOf(table.rows);
    if (table.csv.size() > maxTableFileBytes())
        return std::nullopt;
    Problems loadProblems, expansionProblems;
    AliasTable loaded = csvTable(table.csv, fileName, loadProblems);
    if (!checkAndExpandReferences(loaded, fileName, expansionProblems) || !expansionProblems.isEmpty())
        return std::nullopt;
    // Its rows but the lists' compared with `rows` cell by cell.
    qsizetype next = 0;
    for (qsizetype row = 0; row < loaded.size(); ++row) {
        const qsizetype count = loaded.cellCount(row);
        if (count > 0 && loaded.cell(row, 0) == "R")
            continue;
        if (next == rows.size() || rows.cellCount(next) != count)
            return std::nullopt;
        for (qsizetype k = 0; k < count; ++k)
            if (loaded.cell(row, k) != rows.cell(next, k))
                return std::nullopt;
        ++next;
    }
    if (next != rows.size())
        return std::nullopt;
    return table;
}

} // namespace

ImportedTable importAliases(const QByteArray &content, const QString &fileName, ImportLists lists,
                            const ImportTarget &target)
{
    ImportedTable imported;
    qsizetype entryLines = 0;
    if (const int line = firstInvalidUtf8Line(content, entryLines)) {
        imported.problems.append({Problem::Error, fileName, line, QString(),
                                  QStringLiteral("not valid UTF-8; convert the file to UTF-8 first (iconv -f "
                                                 "LATIN1 -t UTF-8, for one written in Latin-1); nothing is "
                                                 "written")});
        return imported;
    }
    const bool csv = target.format == TableFormat::Csv;
    const bool keepRows = lists == ImportLists::Shared || !csv;
    Importer importer(fileName, keepRows, target);
    importer.skippedLines = rostrelHeaderLines(content);
    importer.reserve(content.size(), entryLines);
    AliasesReader reader(
            fileName, [&importer](const AliasesEntry &entry) { importer.take(entry); },
            AliasesDetail::FullAsBytes);
    reader.readLines(content);
    imported.problems = reader.finish();
    addFormControlProblems(content, fileName, imported.problems);
    imported.csv = importer.table();
    if (!importer.overBound.isEmpty()) {
        imported.problems = Problems();
        imported.problems.append(problemOf(Problem::Error, fileName, importer.overBound));
        return imported;
    }
    imported.problems.append(importer.problems);
    SheetWarnings warnings = importer.warnings;
    if (keepRows) {
        ByteRows rows = std::move(importer.rows);
        bool listed = false;
        if (lists == ImportLists::Shared) {
            if (std::optional<ListedTable> table = withSharedLists(rows, importer.carriedRows, fileName)) {
                rows = std::move(table->rows);
                if (csv)
                    imported.csv = std::move(table->csv);
                listed = true;
            }
        }
        QList<QByteArrayView> cells;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            rows.rowInto(i, cells);
            warnings.take(i + 1, cells);
        }
        // A sheet that a spreadsheet would cut is not made.
        if (const Problems refusal = warnings.refusal(); !refusal.isEmpty()) {
            imported.csv.clear();
            imported.problems.append(refusal);
            imported.tableProblems = refusal;
            return imported;
        }
        if (csv && !listed)
            imported.csv = csvOf(rows);
        if (!csv)
            imported.rows = rows.texts();
    }
    if (target.warned) {
        imported.tableProblems = warnings.problems();
        imported.problems.append(imported.tableProblems);
    }
    imported.made = true;
    return imported;
}

} // namespace rostrel
