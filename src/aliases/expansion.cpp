// Reference expansion (declared in expansion.h).

#include "aliases/expansion.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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
            qsizetype replaced = 0;
            for (int i = 0; i < table.size(); ++i) {
                if (!isReferenceRow(table.at(i)))
                    continue;
                const int count = apply(i);
                if (count < 0)
                    return false;
                replaced += count;
            }
            if (replaced == 0)
                return true;
        }
        problems.append({Problem::Error, QStringLiteral("%1: references still change after %2 passes; "
                                                        "expansion stopped")
                                                 .arg(source, QString::number(maxPasses)), source});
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
                found.append({i, QStringLiteral("member list \"%1\" is named like a row tag; it would "
                                                "replace the tag of every \"%1\" row").arg(name)});
            const auto first = firstLists.constFind(name);
            if (first == firstLists.constEnd())
                firstLists.insert(name, i);
            else
                found.append({i, QStringLiteral("member list \"%1\" is defined on line %2 already; that "
                                                "list would replace this one's name")
                                         .arg(name, QString::number(*first + 1))});
        }
        for (auto it = holders.cbegin(); it != holders.cend(); ++it)
            for (int j : it.value()) {
                const QStringList &row = table.at(j);
                if (hasTag(row, u"A") && row.size() > 1 && row.at(1) == it.key())
                    found.append({j, QStringLiteral("alias \"%1\" is named like the member list on line "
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
    // Indexes, in one walk, every cell equal to a name that an "R" row has now.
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
                if (it != holders.end())
                    it->append(j);
            }
    }

    // The rows that may hold `name` (a superset, possibly with repeats). A
    // name not indexed yet, such as one made by an earlier replacement, is
    // indexed by a walk through the table.
    QList<int> &rowsHolding(const QString &name)
    {
        auto it = holders.find(name);
        if (it == holders.end()) {
            QList<int> rows;
            for (int j = 0; j < table.size(); ++j)
                if (table.at(j).contains(name))
                    rows.append(j);
            it = holders.insert(name, rows);
        }
        return *it;
    }

    // The rows other than `referenceRow` that hold `name` now, in order.
    QList<int> targets(int referenceRow, const QString &name)
    {
        QList<int> rows = rowsHolding(name);
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        rows.removeIf([&](int j) { return j == referenceRow || !table.at(j).contains(name); });
        return rows;
    }

    // Substitutes the reference of row `i`; returns the replacements made,
    // or -1 when expansion must stop.
    int apply(int i)
    {
        const QStringList &row = table.at(i);
        if (row.size() < 2)
            return 0; // a reference without a name
        const QString name = row.at(1);
        const QStringList members = row.mid(2);

        const QList<int> rows = targets(i, name);
        if (rows.isEmpty())
            return 0;
        if (members.contains(name)) {
            if (!reportedCycles.contains(i)) {
                reportedCycles.insert(i);
                problems.append(problemAt(Problem::Error, source, i, QStringLiteral(
                        "reference \"%1\" lists itself, directly or through other references; "
                        "it is not expanded").arg(name)));
            }
            return 0;
        }

        qsizetype found = 0;
        for (int j : rows)
            found += table.at(j).count(name);
        // Counted before anything is copied, so that no table can grow past
        // what memory holds; overflow is out of reach, both bounds being far
        // below 2^63 / 2^31.
        const qsizetype grownCells = cells + found * (members.size() - 1);
        const qsizetype grownCharacters = characters + found * (charactersIn(members) - name.size());
        if (grownCells > maxTableCells || grownCharacters > maxTableCharacters) {
            const bool byCells = grownCells > maxTableCells;
            problems.append(problemAt(Problem::Error, source, i, QStringLiteral(
                    "reference \"%1\" would grow the table past %2 %3; expansion stopped")
                    .arg(name, QString::number(byCells ? maxTableCells : maxTableCharacters),
                         byCells ? QStringLiteral("cells") : QStringLiteral("characters"))));
            return -1;
        }
        cells = grownCells;
        characters = grownCharacters;

        int replaced = 0;
        for (int j : rows) {
            replaced += replaceCells(table[j], name, members);
            noteMembers(j, members);
        }
        // Only the reference's own row still holds the name.
        holders[name] = {i};
        return replaced;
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

    AliasTable &table;
    const QString source;
    QHash<QString, QList<int>> holders;
    QList<int> referenceRows; // with a name, when the expansion began
    QSet<int> reportedCycles;
    qsizetype cells = 0;
    qsizetype characters = 0;
    Problems &problems;
};

} // namespace

int substituteReference(AliasTable &table, int referenceRow, const QString &name,
                        const QStringList &members)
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
