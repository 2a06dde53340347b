// The rows of the table view (declared in aliasrows.h).

#include "window/aliasrows.h"

#include "sheet/spreadsheet.h"
#include "text/text.h"

#include <QByteArrayView>

#include <algorithm>

namespace rostrel {

namespace {

const qsizetype nameCell = 1;
const qsizetype firstMember = 2;

bool isAsciiText(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `cell` holds `needle` (ASCII, in lower case), ignoring the case
// of ASCII letters.
bool holdsAscii(QByteArrayView cell, QByteArrayView needle)
{
    const qsizetype last = cell.size() - needle.size();
    for (qsizetype at = 0; at <= last; ++at) {
        qsizetype k = 0;
        while (k < needle.size() && asciiLower(cell[at + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

class Matcher
{
public:
    explicit Matcher(const QString &filter)
        : text(filter), ascii(isAsciiText(filter)), needle(filter.toLower().toUtf8())
    { }

    bool matches(const AliasTable &table, quint32 row) const
    {
        for (qsizetype k = nameCell; k < table.cellCount(row); ++k) {
            const QByteArrayView cell = table.cell(row, k);
            if (ascii ? holdsAscii(cell, needle) : decodedUtf8(cell).contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

private:
    QString text;
    bool ascii;
    QByteArray needle;
};

int compareCells(QByteArrayView a, QByteArrayView b)
{
    if (const int folded = qstrnicmp(a.data(), a.size(), b.data(), b.size()))
        return folded;
    return a.compare(b);
}

int compareFrom(const AliasTable &table, quint32 a, quint32 b, qsizetype from)
{
    const qsizetype cellsA = table.cellCount(a), cellsB = table.cellCount(b);
    for (qsizetype k = from; k < cellsA && k < cellsB; ++k)
        if (const int order = compareCells(table.cell(a, k), table.cell(b, k)))
            return order;
    return cellsA < cellsB ? -1 : cellsA > cellsB ? 1 : 0;
}

} // namespace

QString AliasRows::name(qsizetype at) const
{
    const quint32 row = rows.at(at);
    return table.cellCount(row) > nameCell ? table.text(row, nameCell) : QString();
}

QString AliasRows::members(qsizetype at, qsizetype maxCharacters) const
{
    const quint32 row = rows.at(at);
    QString joined;
    for (qsizetype k = firstMember; k < table.cellCount(row); ++k) {
        if (k > firstMember)
            joined += QStringLiteral(", ");
        joined += table.text(row, k);
        if (joined.size() > maxCharacters) {
            joined.truncate(maxCharacters);
            joined += QChar(0x2026);
            break;
        }
    }
    return joined;
}

QString AliasRows::place(qsizetype at) const
{
    const quint32 row = rows.at(at);
    if (origin.format == TableFormat::Csv || row >= quint32(origin.nameColumns.size()))
        return QString::number(row + 1);
    return cellAddress(origin.sheet, row, origin.nameColumns.at(row));
}

int AliasRows::severity(qsizetype at) const
{
    const auto found = problemsOfRow.constFind(rows.at(at));
    if (found == problemsOfRow.constEnd())
        return -1;
    int worst = Problem::Warning;
    for (const qint32 index : *found)
        worst = qMax(worst, int(problems.at(index).severity));
    return worst;
}

void AliasRows::takeProblems(const Problems &more)
{
    if (more.size() > Problems::maxProblemsKept)
        problemsCut = true;
    for (const Problem &problem : more) {
        const qint32 index = qint32(problems.size());
        problems.append(problem);
        (problem.severity == Problem::Error ? errors : warnings) += 1;
        const qsizetype row = rowOf(problem);
        if (row >= 0 && problem.file == fileName)
            problemsOfRow[quint32(row)].append(index);
    }
}

QStringList AliasRows::problemTexts(qsizetype at) const
{
    QStringList texts;
    for (const qint32 index : problemsOfRow.value(rows.at(at)))
        texts.append(problems.at(index).text);
    return texts;
}

AliasRows aliasRowsOf(const LoadedTable &loaded)
{
    AliasRows rows;
    rows.table = loaded.table;
    rows.origin = loaded.origin;
    rows.fileName = loaded.fileName;
    for (qsizetype row = 0; row < loaded.table.size(); ++row) {
        if (loaded.table.hasTag(row, "A"))
            ++rows.aliases;
        else if (loaded.table.hasTag(row, "R"))
            ++rows.lists;
        else if (loaded.table.hasTag(row, "C"))
            ++rows.comments;
        else
            continue;
        if (!loaded.table.hasTag(row, "C"))
            rows.rows.append(quint32(row));
    }
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        rows.takeProblems(*problems);
    return rows;
}

QList<quint32> arrangeRows(const AliasRows &rows, const Arrangement &arrangement,
                           const std::function<bool()> &cancelled)
{
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    QList<quint32> order(rows.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    if (arrangement.sorts()) {
        const AliasTable &table = rows.table;
        const auto compare = [&](quint32 a, quint32 b) {
            const quint32 rowA = rows.rows.at(a), rowB = rows.rows.at(b);
            switch (arrangement.column) {
            case AliasColumn::Alias:
                return compareFrom(table, rowA, rowB, nameCell);
            case AliasColumn::Members:
                return compareFrom(table, rowA, rowB, firstMember);
            case AliasColumn::Problem:
                return rows.severity(b) - rows.severity(a);
            case AliasColumn::Place:
                break;
            }
            return rowA < rowB ? -1 : rowA > rowB ? 1 : 0;
        };
        const bool descending = arrangement.descending;
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            return descending ? compare(b, a) < 0 : compare(a, b) < 0;
        });
    }
    if (stop())
        return {};
    if (arrangement.filter.isEmpty())
        return order;
    const Matcher matcher(arrangement.filter);
    QList<quint32> shown;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if ((i & 0xfff) == 0 && stop())
            return {};
        if (matcher.matches(rows.table, rows.rows.at(order[i])))
            shown.append(order[i]);
    }
    return shown;
}

} // namespace rostrel
