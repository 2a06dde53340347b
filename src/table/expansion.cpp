// Reference expansion (declared in expansion.h).
//
// Cells are compared as the table holds them, UTF-8 bytes; a replacement
// copies references to cells, never their text, so that the table's bytes
// stay as they are while it runs and its views of them hold.

#include "table/expansion.h"

#include "text/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace rostrel {

namespace {

using Cell = AliasTable::Cell;
using Cells = QList<Cell>;

// Which cells could be a list's name: a cell whose length or first byte
// no name has is not looked up, which spares the lookup of nearly every
// member of a large table.
class NameFilter
{
public:
    void add(QByteArrayView name)
    {
        shortest = std::min(shortest, name.size());
        longest = std::max(longest, name.size());
        firstBytes[uchar(name.front())] = true;
    }

    bool mayBe(QByteArrayView cell) const
    {
        return !cell.isEmpty() && cell.size() >= shortest && cell.size() <= longest
                && firstBytes[uchar(cell.front())];
    }

private:
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
    qsizetype longest = 0;
    bool firstBytes[256] = {};
};

class Expander
{
public:
    Expander(AliasTable &table, const QString &source, Problems &problems)
        : table(table), source(source), problems(problems)
    {
        indexReferenceNames();
        // The bounds matter only where there is something to expand.
        if (referenceRows.isEmpty())
            return;
        lastPending.fill(-1, table.size());
        // A table of ASCII alone, as most are, has a character a byte.
        const bool ascii = table.holdsAsciiOnly();
        for (qsizetype row = 0; row < table.size(); ++row) {
            cells += table.cellCount(row);
            for (qsizetype k = 0; k < table.cellCount(row); ++k)
                characters += ascii ? table.cellsOf(row)[k].size : utf16Length(table.cell(row, k));
        }
    }

    // False when expansion had to stop.
    bool run()
    {
        const qsizetype maxPasses = table.size() + 2;
        for (qsizetype pass = 0; pass < maxPasses; ++pass) {
            replacedThisPass = 0;
            for (int i = 0; i < table.size(); ++i) {
                // Earlier references of this pass may have made or unmade
                // this row's tag or name.
                if (!pendingRows.isEmpty() && lastPending.at(i) >= 0)
                    materialize(i);
                if (table.hasTag(i, "R") && !apply(i)) {
                    // Half done as replacing one list after the other
                    // leaves it: the lists applied so far are in.
                    materializeAll();
                    return false;
                }
            }
            materializeAll();
            applied.clear();
            if (replacedThisPass == 0)
                return true;
        }
        problems.append(problemOf(Problem::Error, source,
                                  QStringLiteral("references still change after %1 "
                                                 "passes; expansion stopped")
                                          .arg(maxPasses)));
        return false;
    }

    // Reports the names that expansion would put to another use than the
    // table shows (see checkReferenceNames), in line order. Must run before
    // run(), while the index still says where each name stood.
    void checkNames()
    {
        QList<std::pair<int, QString>> found; // row and text
        QHash<QByteArrayView, int> firstLists;
        for (int i : std::as_const(referenceRows)) {
            const QByteArrayView name = table.cell(i, 1);
            if (isRowTag(name))
                found.append({i,
                              QStringLiteral("member list \"%1\" is named like a row tag; it would "
                                             "replace the tag of every \"%1\" row")
                                      .arg(decodedUtf8(name))});
            const auto first = firstLists.constFind(name);
            if (first == firstLists.constEnd())
                firstLists.insert(name, i);
            else
                found.append({i,
                              QStringLiteral("member list \"%1\" is defined on line %2 already; that "
                                             "list would replace this one's name")
                                      .arg(decodedUtf8(name), QString::number(*first + 1))});
        }
        for (auto it = holders.cbegin(); it != holders.cend(); ++it)
            for (int j : it.value()) {
                if (table.hasTag(j, "A") && table.cellCount(j) > 1 && table.cell(j, 1) == it.key())
                    found.append({j,
                                  QStringLiteral("alias \"%1\" is named like the member list on line "
                                                 "%2, which would replace the name; give the list "
                                                 "another name")
                                          .arg(decodedUtf8(it.key()),
                                               QString::number(firstLists.value(it.key()) + 1))});
            }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const auto &[row, text] : std::as_const(found))
            problems.append(problemAt(Problem::Error, source, row, text));
    }

private:
    qsizetype countIn(qsizetype row, QByteArrayView name) const
    {
        qsizetype count = 0;
        for (qsizetype k = 0; k < table.cellCount(row); ++k)
            count += table.cell(row, k) == name;
        return count;
    }

    qsizetype charactersIn(const Cells &cellList) const
    {
        qsizetype count = 0;
        for (const Cell cell : cellList)
            count += utf16Length(table.view(cell));
        return count;
    }

    bool holdsName(const Cells &cellList, QByteArrayView name) const
    {
        return std::any_of(cellList.cbegin(), cellList.cend(),
                           [&](const Cell cell) { return table.view(cell) == name; });
    }

    // Indexes, in one walk, every cell equal to a name that an "R" row has
    // now, and counts them.
    void indexReferenceNames()
    {
        NameFilter filter;
        for (int i = 0; i < table.size(); ++i)
            if (table.hasTag(i, "R") && table.cellCount(i) > 1) {
                referenceRows.append(i);
                holders.insert(table.cell(i, 1), {});
                filter.add(table.cell(i, 1));
            }
        if (referenceRows.isEmpty())
            return;
        for (int j = 0; j < table.size(); ++j)
            for (qsizetype k = 0; k < table.cellCount(j); ++k) {
                const QByteArrayView cell = table.cell(j, k);
                if (!filter.mayBe(cell))
                    continue;
                const auto it = holders.find(cell);
                if (it != holders.end()) {
                    it->append(j);
                    ++occurrences[cell];
                }
            }
    }

    // The rows that may hold `name` (a superset, possibly with repeats). A
    // name not indexed yet, such as one made by an earlier replacement, is
    // indexed by a walk through the table, brought up to date first.
    QList<int> &rowsHolding(QByteArrayView name)
    {
        auto it = holders.find(name);
        if (it == holders.end()) {
            materializeAll();
            QList<int> rows;
            qsizetype count = 0;
            for (int j = 0; j < table.size(); ++j)
                if (const qsizetype here = countIn(j, name)) {
                    rows.append(j);
                    count += here;
                }
            it = holders.insert(name, rows);
            occurrences.insert(name, count);
        }
        return *it;
    }

    // Substitutes the reference of row `i` into every other row that holds
    // its name. The rows are only told which references they take, in
    // order (see materialize), so that a row naming many references is
    // rebuilt once, not once for each; what the replacements add up to is
    // known from the count of each indexed name, so that the bounds are
    // checked reference by reference, before anything grows. False when
    // expansion must stop.
    bool apply(int i)
    {
        if (table.cellCount(i) < 2)
            return true; // a reference without a name
        const QByteArrayView name = table.cell(i, 1);
        const Cells members(table.cellsOf(i) + 2, table.cellsOf(i) + table.cellCount(i));

        QList<int> &holding = rowsHolding(name);
        const qsizetype ownCount = countIn(i, name);
        const qsizetype found = occurrences.value(name) - ownCount;
        if (found == 0)
            return true;
        if (holdsName(members, name)) {
            if (!reportedCycles.contains(i)) {
                reportedCycles.insert(i);
                problems.append(problemAt(
                        Problem::Error, source, i,
                        QStringLiteral("reference \"%1\" lists itself, directly or through other references; "
                                       "it is not expanded")
                                .arg(decodedUtf8(name))));
            }
            return true;
        }

        // Overflow is out of reach, both bounds being far below 2^63.
        const qsizetype memberCharacters = charactersIn(members);
        const qsizetype grownCells = cells + found * (members.size() - 1);
        const qsizetype grownCharacters = characters + found * (memberCharacters - utf16Length(name));
        if (grownCells > maxTableCells() || grownCharacters > maxTableCharacters()) {
            const bool byCells = grownCells > maxTableCells();
            problems.append(problemAt(
                    Problem::Error, source, i,
                    QStringLiteral("reference \"%1\" would grow the table past %2 %3, the most Rostrel "
                                   "takes (%4); expansion stopped")
                            .arg(decodedUtf8(name),
                                 QString::number(byCells ? maxTableCells() : maxTableCharacters()),
                                 byCells ? QStringLiteral("cells") : QStringLiteral("characters"),
                                 boundRaiser())));
            return false;
        }
        cells = grownCells;
        characters = grownCharacters;
        replacedThisPass += found;

        QList<int> rows = holding;
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        rows.removeAll(i);
        const int reference = int(applied.size());
        applied.append({name, members});
        for (int j : std::as_const(rows)) {
            addPending(j, reference);
            noteMembers(j, members);
        }
        for (const Cell member : members) {
            const auto count = occurrences.find(table.view(member));
            if (count != occurrences.end())
                *count += found;
        }
        // Only the reference's own row still holds the name.
        holders[name] = {i};
        occurrences[name] = ownCount;
        return true;
    }

    // Row `j` takes the reference applied as `reference`, after those it
    // took before in this pass.
    void addPending(int j, int reference)
    {
        if (lastPending.at(j) < 0)
            pendingRows.append(j);
        pendingItems.append({reference, lastPending.at(j)});
        lastPending[j] = int(pendingItems.size() - 1);
    }

    void materializeAll()
    {
        for (const int j : std::as_const(pendingRows))
            materialize(j);
        pendingRows.clear();
        pendingItems.clear();
    }

    // Rebuilds row `j` with the references it was given in this pass, in
    // the order they were given: what replacing each one's name in turn
    // gives, since a cell that a reference brings in can only be replaced
    // by a later one. The growth was counted when the references were
    // applied.
    void materialize(int j)
    {
        if (lastPending.at(j) < 0)
            return;
        QList<int> references;
        for (int item = lastPending.at(j); item >= 0; item = pendingItems.at(item).before)
            references.append(pendingItems.at(item).reference);
        std::reverse(references.begin(), references.end());
        lastPending[j] = -1;
        const Cells row(table.cellsOf(j), table.cellsOf(j) + table.cellCount(j));
        if (references.size() == 1) {
            const Applied &only = applied.at(references.first());
            Cells rebuilt;
            rebuilt.reserve(row.size() + only.members.size());
            for (const Cell cell : row) {
                if (table.view(cell) == only.name)
                    rebuilt += only.members;
                else
                    rebuilt.append(cell);
            }
            table.replaceRow(j, rebuilt);
            return;
        }

        // For each name, the positions in `references` that replace it.
        QHash<QByteArrayView, QList<int>> positions;
        for (int p = 0; p < references.size(); ++p)
            positions[applied.at(references.at(p)).name].append(p);
        // The first position from `from` on that replaces `cell`, or -1.
        const auto replacing = [&](QByteArrayView cell, int from) {
            const auto it = positions.constFind(cell);
            if (it == positions.constEnd())
                return -1;
            const auto p = std::lower_bound(it->cbegin(), it->cend(), from);
            return p == it->cend() ? -1 : *p;
        };

        struct Frame
        {
            const Cells *cells;
            qsizetype next;
            int from; // the first position that may still replace these cells
        };
        Cells rebuilt;
        rebuilt.reserve(row.size());
        QList<Frame> stack{{&row, 0, 0}};
        while (!stack.isEmpty()) {
            Frame &frame = stack.last();
            if (frame.next == frame.cells->size()) {
                stack.removeLast();
                continue;
            }
            const Cell cell = frame.cells->at(frame.next++);
            const int p = replacing(table.view(cell), frame.from);
            if (p >= 0)
                stack.append({&applied.at(references.at(p)).members, 0, p + 1});
            else
                rebuilt.append(cell);
        }
        table.replaceRow(j, rebuilt);
    }

    // Row `j` now holds `members`; the indexed ones among them must know it.
    void noteMembers(int j, const Cells &members)
    {
        for (const Cell member : members) {
            const auto it = holders.find(table.view(member));
            if (it != holders.end())
                it->append(j);
        }
    }

    // A reference as this pass gave it to the rows holding its name.
    struct Applied
    {
        QByteArrayView name;
        Cells members;
    };

    AliasTable &table;
    const QString source;
    QHash<QByteArrayView, QList<int>> holders;    // the rows that may hold each indexed name
    QHash<QByteArrayView, qsizetype> occurrences; // how many cells hold it now
    QList<int> referenceRows;                     // with a name, when the expansion began
    QSet<int> reportedCycles;
    QList<Applied> applied; // in this pass, in order
    // What each row takes of `applied`, in order: a list through
    // `pendingItems` back from the row's last item, -1 when it takes none.
    struct PendingItem
    {
        int reference; // into `applied`
        int before;    // the row's item before, or -1
    };
    QList<int> lastPending; // by row
    QList<PendingItem> pendingItems;
    QList<int> pendingRows; // the rows with items, in the order they got their first
    qsizetype replacedThisPass = 0;
    qsizetype cells = 0;
    qsizetype characters = 0;
    Problems &problems;
};

} // namespace

int substituteReference(AliasTable &table, int referenceRow, const QString &name, const QStringList &members)
{
    if (members.contains(name))
        return 0;
    Cells memberCells;
    for (const QString &member : members)
        memberCells.append(table.newCell(member.toUtf8()));
    const QByteArray wanted = name.toUtf8();
    int replaced = 0;
    for (int j = 0; j < table.size(); ++j) {
        if (j == referenceRow)
            continue;
        Cells rebuilt;
        int here = 0;
        for (qsizetype k = 0; k < table.cellCount(j); ++k) {
            const Cell cell = table.cellsOf(j)[k];
            if (table.view(cell) == wanted) {
                rebuilt += memberCells;
                ++here;
            } else {
                rebuilt.append(cell);
            }
        }
        if (here > 0)
            table.replaceRow(j, rebuilt);
        replaced += here;
    }
    return replaced;
}

void checkReferenceNames(const AliasTable &table, const QString &source, Problems &problems)
{
    AliasTable unchanged = table; // the checker reads it only
    Expander(unchanged, source, problems).checkNames();
}

bool checkAndExpandReferences(AliasTable &table, const QString &source, Problems &problems)
{
    if (table.isEmpty())
        return true;
    Expander expander(table, source, problems);
    expander.checkNames();
    return expander.run();
}

bool expandReferences(AliasTable &table, const QString &source, Problems &problems)
{
    if (table.isEmpty())
        return true;
    return Expander(table, source, problems).run();
}

} // namespace rostrel
