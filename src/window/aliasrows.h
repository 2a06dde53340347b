// The rows the window's table view shows: the alias ("A") and member list
// ("R") rows of a loaded table, each with its place in the file (the CSV
// line, or the sheet's name cell, "Sheet1!B7") and the problems found in
// it; and the order the view shows them in, sorted by a column and
// narrowed to the rows whose name or a member holds a text.
//
// Contract: nothing is copied out of the table: a row is its index into
// the loaded table (shared, not copied), and its texts are made when they
// are asked for. Building the rows and arranging them walk the whole table
// and are meant to run off the window's thread; they read only what they
// are given, which nothing changes meanwhile. Arranging stops early, with
// an empty result, once `cancelled` says so.

#ifndef ROSTREL_ALIASROWS_H
#define ROSTREL_ALIASROWS_H

#include "run/tableload.h"
#include "table/aliastable.h"
#include "table/problem.h"
#include "table/sheettable.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace rostrel {

struct AliasRows
{
    AliasTable table; // shared with the loaded table
    TableOrigin origin;
    QString fileName;
    QList<quint32> rows;                         // the table rows shown, in file order
    QList<Problem> problems;                     // of the load, the expansion and the lines, in that order
    QHash<quint32, QList<qint32>> problemsOfRow; // table row to indices into problems
    qsizetype aliases = 0, lists = 0, comments = 0;
    qsizetype errors = 0, warnings = 0;
    bool problemsCut = false; // more problems were found than kept (problem.h)

    qsizetype size() const { return rows.size(); }
    bool isList(qsizetype at) const { return table.hasTag(rows.at(at), "R"); }
    QString name(qsizetype at) const;
    // The members joined as the line writes them, cut after `maxCharacters`.
    QString members(qsizetype at, qsizetype maxCharacters) const;
    // "7" for a CSV table, "Sheet1!B7" for a sheet.
    QString place(qsizetype at) const;
    // The worst problem of the row: Error, Warning, or -1 for none.
    int severity(qsizetype at) const;
    QStringList problemTexts(qsizetype at) const;
    // Adds `more` to the problems, those of rows of this table to their rows.
    void takeProblems(const Problems &more);
    // The table row a problem names, or -1 for a problem of the whole file.
    static qsizetype rowOf(const Problem &problem) { return problem.line > 0 ? problem.line - 1 : -1; }
};

// The rows of `loaded` (its table shared).
AliasRows aliasRowsOf(const LoadedTable &loaded);

enum class AliasColumn {
    Alias,
    Members,
    Place,
    Problem,
};
inline constexpr int aliasColumnCount = 4;

struct Arrangement
{
    AliasColumn column = AliasColumn::Place;
    bool descending = false;
    QString filter; // "" shows every row

    bool sorts() const { return column != AliasColumn::Place || descending; }
};

// Positions into rows.rows, in the order `arrangement` asks. The filter
// matches a row whose name or one of whose members holds it, ignoring case.
// Sorting is stable (rows that compare equal keep the file's order) and
// compares cells by their bytes, ASCII letters ignoring case, then by
// case. A table of more than 65,536 rows is sorted and filtered in slices
// on threads of their own, one a core at most; `cancelled` is asked from
// each of them.
QList<quint32> arrangeRows(const AliasRows &rows, const Arrangement &arrangement,
                           const std::function<bool()> &cancelled = {});

} // namespace rostrel

#endif // ROSTREL_ALIASROWS_H
