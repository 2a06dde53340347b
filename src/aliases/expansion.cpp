// Reference expansion (declared in expansion.h).

#include "aliases/expansion.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool isReferenceRow(const QStringList &row)
{
    return rowTag(row) == u"R";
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
        for (const QStringList &row : std::as_const(table))
            cells += row.size();
        cellLimit = growthLimit(cells);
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
                                                 .arg(source, QString::number(maxPasses))});
        return false;
    }

private:
    // Indexes, in one walk, every cell equal to a name that an "R" row has now.
    void indexReferenceNames()
    {
        for (const QStringList &row : std::as_const(table))
            if (isReferenceRow(row) && row.size() > 1)
                holders.insert(row.at(1), {});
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
        const qsizetype grown = cells + found * (members.size() - 1);
        if (grown > cellLimit) {
            problems.append(problemAt(Problem::Error, source, i, QStringLiteral(
                    "reference \"%1\" would grow the table past %2 cells; expansion stopped")
                                                       .arg(name, QString::number(cellLimit))));
            return -1;
        }
        cells = grown;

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
    QSet<int> reportedCycles;
    qsizetype cells = 0;
    qsizetype cellLimit = 0;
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
    static const QStringList tags{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("C"),
                                  QStringLiteral("B")};
    const auto error = [&](qsizetype row, const QString &text) {
        problems.append(problemAt(Problem::Error, source, row, text));
    };
    QHash<QString, qsizetype> lists; // name to the row that defines it first
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QStringList &row = table.at(i);
        if (!isReferenceRow(row) || row.size() < 2)
            continue;
        const QString &name = row.at(1);
        if (tags.contains(name))
            error(i, QStringLiteral("member list \"%1\" is named like a row tag; it would replace the "
                                    "tag of every \"%1\" row").arg(name));
        const auto first = lists.constFind(name);
        if (first != lists.constEnd())
            error(i, QStringLiteral("member list \"%1\" is defined on line %2 already; that list would "
                                    "replace this one's name").arg(name, QString::number(*first + 1)));
        else
            lists.insert(name, i);
    }
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QStringList &row = table.at(i);
        if (rowTag(row) != u"A" || row.size() < 2)
            continue;
        const auto list = lists.constFind(row.at(1));
        if (list != lists.constEnd())
            error(i, QStringLiteral("alias \"%1\" is named like the member list on line %2, which would "
                                    "replace the name; give the list another name")
                             .arg(row.at(1), QString::number(*list + 1)));
    }
}

// Twenty million cells take some 500 MB; a real site's lists stay well
// below (50,000 people on each of 100 lists is five million).
qsizetype growthLimit(qsizetype initialCells)
{
    return 16 * initialCells + 20'000'000;
}

bool expandReferences(AliasTable &table, const QString &source, Problems &problems)
{
    if (table.isEmpty())
        return true;
    return Expander(table, source, problems).run();
}
