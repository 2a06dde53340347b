// The rows of the table view (declared in aliasrows.h).

#include "window/aliasrows.h"

#include "sheet/spreadsheet.h"
#include "text/text.h"

#include <QByteArrayView>

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace rostrel {

namespace {

const qsizetype nameCell = 1;
const qsizetype firstMember = 2;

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
        : text(filter), ascii(isAscii(filter)), needle(filter.toLower().toUtf8())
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

// Cells in the order of their bytes, ASCII letters ignoring case (other
// bytes, UTF-8, by code point); cells that differ only in case, by case.
int compareCells(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const uchar x = uchar(asciiLower(a[i])), y = uchar(asciiLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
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

namespace {

// The start of a cell, for sorting: its first 16 bytes, ASCII letters in
// lower case, in big-endian order, padded with zero bytes; and where the
// row is.
struct SortKey
{
    quint64 high = 0;
    quint64 low = 0;
    quint32 position = 0;
};

SortKey keyOf(QByteArrayView cell)
{
    SortKey key;
    for (qsizetype i = 0; i < 16; ++i) {
        const quint64 byte = i < cell.size() ? uchar(asciiLower(cell[i])) : 0;
        (i < 8 ? key.high : key.low) |= byte << (8 * (7 - i % 8));
    }
    return key;
}

// Rows a thread is given at least: fewer are not worth a thread.
const qsizetype rowsPerThread = 65'536;

// The slices [from, to) that `size` rows are cut into, one per thread.
QList<std::pair<qsizetype, qsizetype>> slicesOf(qsizetype size)
{
    const qsizetype threads
            = std::clamp<qsizetype>(size / rowsPerThread, 1, std::max(1, QThread::idealThreadCount()));
    QList<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype t = 0; t < threads; ++t)
        slices.append({size * t / threads, size * (t + 1) / threads});
    return slices;
}

// Runs work(i) for each i below `count`, on threads of their own but the
// first, and returns once every one has. (Threads of their own, not the
// pool's: the arrangement runs on a thread of the pool itself.)
void inParallel(qsizetype count, const std::function<void(qsizetype)> &work)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (qsizetype i = 1; i < count; ++i)
        threads.emplace_back(work, i);
    if (count > 0)
        work(0);
    for (std::thread &thread : threads)
        thread.join();
}

// Sorts data[] stably by `before`: each slice on a thread, then
// neighbours merged, in rounds, until one slice is left. Stable, as each
// step is.
template <typename Before>
void sortInSlices(SortKey *data, QList<std::pair<qsizetype, qsizetype>> slices, const Before &before)
{
    inParallel(slices.size(), [&](qsizetype i) {
        std::stable_sort(data + slices.at(i).first, data + slices.at(i).second, before);
    });
    while (slices.size() > 1) {
        QList<std::pair<qsizetype, qsizetype>> merged;
        for (qsizetype i = 0; i + 1 < slices.size(); i += 2)
            merged.append({slices.at(i).first, slices.at(i + 1).second});
        inParallel(merged.size(), [&](qsizetype i) {
            std::inplace_merge(data + slices.at(2 * i).first, data + slices.at(2 * i).second,
                               data + slices.at(2 * i + 1).second, before);
        });
        if (slices.size() % 2)
            merged.append(slices.last());
        slices = merged;
    }
}

} // namespace

QList<quint32> arrangeRows(const AliasRows &rows, const Arrangement &arrangement,
                           const std::function<bool()> &cancelled)
{
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    QList<quint32> order(rows.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    QList<std::pair<qsizetype, qsizetype>> slices = slicesOf(order.size());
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
        // A row's first compared cell begins its key, 16 bytes of it in
        // the order compareCells gives, so that most comparisons read no
        // table: a sort of a million rows in random order would wait for
        // memory at each. Rows of equal keys are then compared whole.
        const qsizetype keyCell = arrangement.column == AliasColumn::Alias ? nameCell
                : arrangement.column == AliasColumn::Members               ? firstMember
                                                                           : -1;
        QList<SortKey> keys(order.size());
        SortKey *const data = keys.data();
        inParallel(slices.size(), [&](qsizetype s) {
            for (qsizetype i = slices.at(s).first; i < slices.at(s).second; ++i) {
                const quint32 row = rows.rows.at(i);
                data[i] = keyCell >= 0 && keyCell < table.cellCount(row) ? keyOf(table.cell(row, keyCell))
                                                                         : SortKey();
                data[i].position = quint32(i);
            }
        });
        const auto rowBefore = [&](const SortKey &a, const SortKey &b) {
            return descending ? compare(b.position, a.position) < 0 : compare(a.position, b.position) < 0;
        };
        if (keyCell < 0) {
            sortInSlices(data, slices, rowBefore);
        } else {
            // By the keys first, then each run of equal keys by its rows.
            const auto sameKey
                    = [](const SortKey &a, const SortKey &b) { return a.high == b.high && a.low == b.low; };
            sortInSlices(data, slices, [descending](const SortKey &a, const SortKey &b) {
                if (a.high != b.high)
                    return descending ? a.high > b.high : a.high < b.high;
                return descending ? a.low > b.low : a.low < b.low;
            });
            if (stop())
                return {};
            const qsizetype size = keys.size();
            inParallel(slices.size(), [&](qsizetype s) {
                // The runs that begin in this slice.
                qsizetype at = slices.at(s).first;
                while (at > 0 && at < size && sameKey(data[at - 1], data[at]))
                    ++at;
                while (at < slices.at(s).second) {
                    qsizetype end = at + 1;
                    while (end < size && sameKey(data[at], data[end]))
                        ++end;
                    if (end - at > 1)
                        std::stable_sort(data + at, data + end, rowBefore);
                    at = end;
                }
            });
        }
        if (stop())
            return {};
        for (qsizetype i = 0; i < order.size(); ++i)
            order[i] = data[i].position;
    }
    if (stop())
        return {};
    if (arrangement.filter.isEmpty())
        return order;
    // Each slice filtered on a thread; the slices' rows joined in order.
    const Matcher matcher(arrangement.filter);
    QList<QList<quint32>> found(slices.size());
    inParallel(slices.size(), [&](qsizetype s) {
        QList<quint32> &shown = found[s];
        for (qsizetype i = slices.at(s).first; i < slices.at(s).second; ++i) {
            if ((i & 0xfff) == 0 && stop())
                return;
            if (matcher.matches(rows.table, rows.rows.at(order[i])))
                shown.append(order[i]);
        }
    });
    if (stop())
        return {};
    QList<quint32> shown;
    for (const QList<quint32> &part : std::as_const(found))
        shown.append(part);
    return shown;
}

} // namespace rostrel
