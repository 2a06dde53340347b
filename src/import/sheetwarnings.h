// What a spreadsheet program would do to an imported table as it opens it,
// told before it does: the table is written all the same, but for a sheet
// that a spreadsheet would cut (refusal()).
//
// Contract: SheetWarnings takes the rows of a table in order, as they are
// written, and keeps no more of them than it names. Its problems are
// problems of the table file (`tableName`, no line), at most one of each
// kind, each naming the first maxNamedCells cells or rows by their line of
// the table (the row a spreadsheet shows them on) and telling how many
// there are in all. The warnings (problems()):
//  - CSV only, as it carries no cell types: the names and members (the
//    cells of "A" and "R" rows after the first) that a spreadsheet takes
//    for a number, a date or another type (celltyping.h) and saves changed;
//    it recommends writing an .ods or .xlsx file, where every cell is text;
//  - CSV only: more rows than a spreadsheet keeps (spreadsheetRows), and a
//    row of more than maxSheetColumns cells, as many as a spreadsheet
//    program has columns (16,384): it drops the rest as it opens the file;
//  - CSV and .xlsx: a cell of more than maxExcelCellCharacters characters,
//    as many as Excel keeps in a cell; it cuts the rest, and so does Calc
//    as it saves an .xlsx file (an .ods keeps them);
//  - .ods: a name or member holding a tab, which Calc drops as it opens an
//    .ods file (Calc 7.4, its own files too); an .xlsx keeps it. The import
//    leaves a tab only inside parentheses, a comment of an address, where
//    the mail system keeps it. A comment row loses its tabs there unsaid:
//    the mail system reads no comment.
// A sheet (.ods, .xlsx) of more rows than a spreadsheet keeps, or with a
// row of more cells than it has columns, is not to be written at all: a
// spreadsheet opening it would drop aliases or members, and readSheet
// reads no sheet with a cell past the last column. refusal() is then one
// error saying which limits and which rows, suggesting CSV, and
// problems() says nothing of those limits.
// Each cell named is quoted as a message quotes it (quotedForMessage), its
// control characters escaped.

#ifndef ROSTREL_SHEETWARNINGS_H
#define ROSTREL_SHEETWARNINGS_H

#include "sheet/spreadsheet.h"
#include "table/problem.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace rostrel {

// The characters Excel keeps in a cell.
inline constexpr qsizetype maxExcelCellCharacters = 32'767;

class SheetWarnings
{
public:
    static constexpr int maxNamedCells = 5;

    SheetWarnings(TableFormat format, const QString &tableName);

    // Row `line` (from 1) of the table.
    void take(qsizetype line, const QStringList &row);
    // The same for a row given as its cells' UTF-8.
    void take(qsizetype line, const QList<QByteArrayView> &row);

    // The warnings, in the order above.
    Problems problems() const;
    // For a sheet past a spreadsheet's rows or columns, the error that
    // refuses it; else nothing.
    Problems refusal() const;

private:
    // The cells or rows of one kind: the first few named, all counted.
    struct Found
    {
        QStringList named; // "\"007\" (line 2)"
        qsizetype count = 0;

        void add(const QString &what);
        QString listed() const;
    };

    void takeCells(qsizetype line, const QStringList &row);

    // Whether the table is written as a sheet, not CSV.
    bool isSheet() const;
    // The rows taken past a spreadsheet's last one, called `one` or `many`:
    // "lines 1,048,577 to 1,060,001".
    QString rowsPast(const QString &one, const QString &many) const;

    TableFormat format;
    QString tableName;
    qsizetype rows = 0; // the last line taken
    Found retyped, longRows, longCells, tabs;
};

} // namespace rostrel

#endif // ROSTREL_SHEETWARNINGS_H
