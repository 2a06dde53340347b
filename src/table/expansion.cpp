// Reference expansion (declared in expansion.h).

#include "table/expansion.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace rostrel {

namespace {

qsizetype charactersIn(const QStringList &cells)
{
    qsizetype count = 0;
    for (const QString &cell : cells)
        count += cell.size();
    return count;
}

bool isReferenceRow(const QStringList &row)
{
    return hasTag(row, u"R");
}

// Replaces every cell of `row` equal to `name` by `members`, left to right;
// returns how many were replaced. With `members` free of `name` this is what
// replacing the first such cell until none is left gives.
int replaceCells(QStringList &row, const QString &name, const QStringList &members)
{
    const int found = int(row.count(name));
    if (found == 0)
        return 0;
    QStringList rebuilt;
    rebuilt.reserve(row.size() + found * (members.size() - 1));
    for (const QString &cell : std::as_const(row)) {
        if (cell == name)
            rebuilt += members;
        else
            rebuilt.append(cell);
    }
    row = rebuilt;
    return found;
}

class Expander
{
public:
    Expander(AliasTable &table, const QString &source, Problems &problems)
        : table(table), source(source), problems(problems)
    {
        for (const QStringList &row : std::as_const(table)) {
            cells += row.size();
            characters += charactersIn(row);
        }
        indexReferenceNames();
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
                if (!pending.isEmpty())
                    materialize(i);
                if (isReferenceRow(table.at(i)) && !apply(i)) {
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
        QHash<QString, int> firstLists;
        for (int i : std::as_const(referenceRows)) {
            const QString &name = table.at(i).at(1);
            if (rowTags.contains(name))
                found.append({i,
                              QStringLiteral("member list \"%1\" is named like a row tag; it would "
                                             "replace the tag of every \"%1\" row")
                                      .arg(name)});
            const auto first = firstLists.constFind(name);
            if (first == firstLists.constEnd())
                firstLists.insert(name, i);
            else
                found.append({i,
                              QStringLiteral("member list \"%1\" is defined on line %2 already; that "
                                             "list would replace this one's name")
                                      .arg(name, QString::number(*first + 1))});
        }
        for (auto it = holders.cbegin(); it != holders.cend(); ++it)
            for (int j : it.value()) {
                const QStringList &row = table.at(j);
                if (hasTag(row, u"A") && row.size() > 1 && row.at(1) == it.key())
                    found.append({j,
                                  QStringLiteral("alias \"%1\" is named like the member list on line "
                                                 "%2, which would replace the name; give the list "
                                                 "another name")
                                          .arg(it.key(), QString::number(firstLists.value(it.key()) + 1))});
            }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const auto &[row, text] : std::as_const(found))
            problems.append(problemAt(Problem::Error, source, row, text));
    }

private:
    // Indexes, in one walk, every cell equal to a name that an "R" row has
    // now, and counts them.
    void indexReferenceNames()
    {
        for (int i = 0; i < table.size(); ++i)
            if (isReferenceRow(table.at(i)) && table.at(i).size() > 1) {
                referenceRows.append(i);
                holders.insert(table.at(i).at(1), {});
            }
        for (int j = 0; j < table.size(); ++j)
            for (const QString &cell : table.at(j)) {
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
    QList<int> &rowsHolding(const QString &name)
    {
        auto it = holders.find(name);
        if (it == holders.end()) {
            materializeAll();
            QList<int> rows;
            qsizetype count = 0;
            for (int j = 0; j < table.size(); ++j)
                if (const qsizetype here = table.at(j).count(name)) {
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
        const QStringList &row = table.at(i);
        if (row.size() < 2)
            return true; // a reference without a name
        const QString name = row.at(1);
        const QStringList members = row.mid(2);

        QList<int> &holding = rowsHolding(name);
        const qsizetype ownCount = row.count(name);
        const qsizetype found = occurrences.value(name) - ownCount;
        if (found == 0)
            return true;
        if (members.contains(name)) {
            if (!reportedCycles.contains(i)) {
                reportedCycles.insert(i);
                problems.append(problemAt(
                        Problem::Error, source, i,
                        QStringLiteral("reference \"%1\" lists itself, directly or through other references; "
                                       "it is not expanded")
                                .arg(name)));
            }
            return true;
        }

        // Overflow is out of reach, both bounds being far below 2^63.
        const qsizetype memberCharacters = charactersIn(members);
        const qsizetype grownCells = cells + found * (members.size() - 1);
        const qsizetype grownCharacters = characters + found * (memberCharacters - name.size());
        if (grownCells > maxTableCells || grownCharacters > maxTableCharacters) {
            const bool byCells = grownCells > maxTableCells;
            problems.append(problemAt(
                    Problem::Error, source, i,
                    QStringLiteral("reference \"%1\" would grow the table past %2 %3; expansion stopped")
                            .arg(name, QString::number(byCells ? maxTableCells : maxTableCharacters),
                                 byCells ? QStringLiteral("cells") : QStringLiteral("characters"))));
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
            pending[j].append(reference);
            noteMembers(j, members);
        }
        for (const QString &member : members) {
            const auto count = occurrences.find(member);
            if (count != occurrences.end())
                *count += found;
        }
        // Only the reference's own row still holds the name.
        holders[name] = {i};
        occurrences[name] = ownCount;
        return true;
    }

    void materializeAll()
    {
        while (!pending.isEmpty())
            materialize(pending.constBegin().key());
    }

    // Rebuilds row `j` with the references it was given in this pass, in
    // the order they were given: what replacing each one's name in turn
    // gives, since a cell that a reference brings in can only be replaced
    // by a later one. The growth was counted when the references were
    // applied.
    void materialize(int j)
    {
        const auto found = pending.constFind(j);
        if (found == pending.constEnd())
            return;
        const QList<int> references = *found;
        pending.erase(found);
        if (references.size() == 1) {
            const Applied &only = applied.at(references.first());
            replaceCells(table[j], only.name, only.members);
            return;
        }

        // For each name, the positions in `references` that replace it.
        QHash<QString, QList<int>> positions;
        for (int p = 0; p < references.size(); ++p)
            positions[applied.at(references.at(p)).name].append(p);
        // The first position from `from` on that replaces `cell`, or -1.
        const auto replacing = [&](const QString &cell, int from) {
            const auto it = positions.constFind(cell);
            if (it == positions.constEnd())
                return -1;
            const auto p = std::lower_bound(it->cbegin(), it->cend(), from);
            return p == it->cend() ? -1 : *p;
        };

        struct Frame
        {
            const QStringList *cells;
            qsizetype next;
            int from; // the first position that may still replace these cells
        };
        const QStringList &row = table.at(j);
        QStringList rebuilt;
        rebuilt.reserve(row.size());
        QList<Frame> stack{{&row, 0, 0}};
        while (!stack.isEmpty()) {
            Frame &frame = stack.last();
            if (frame.next == frame.cells->size()) {
                stack.removeLast();
                continue;
            }
            const QString &cell = frame.cells->at(frame.next++);
            const int p = replacing(cell, frame.from);
            if (p >= 0)
                stack.append({&applied.at(references.at(p)).members, 0, p + 1});
            else
                rebuilt.append(cell);
        }
        table[j] = std::move(rebuilt);
    }

    // Row `j` now holds `members`; the indexed ones among them must know it.
    void noteMembers(int j, const QStringList &members)
    {
        for (const QString &member : members) {
            const auto it = holders.find(member);
            if (it != holders.end())
                it->append(j);
        }
    }

    // A reference as this pass gave it to the rows holding its name.
    struct Applied
    {
        QString name;
        QStringList members;
    };

    AliasTable &table;
    const QString source;
    QHash<QString, QList<int>> holders;    // the rows that may hold each indexed name
    QHash<QString, qsizetype> occurrences; // how many cells hold it now
    QList<int> referenceRows;              // with a name, when the expansion began
    QSet<int> reportedCycles;
    QList<Applied> applied;         // in this pass, in order
    QHash<int, QList<int>> pending; // row -> what it takes of `applied`, in order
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
    int replaced = 0;
    for (int j = 0; j < table.size(); ++j)
        if (j != referenceRow)
            replaced += replaceCells(table[j], name, members);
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
