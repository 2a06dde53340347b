// What a spreadsheet program would do to an imported table as it opens it,
// told before it does: the table is written all the same.
//
// Contract: SheetWarnings takes the rows of a table in order, as they are
// written, and keeps no more of them than it names. Its problems are
// warnings of the table file (`tableName`, no line), at most one of each
// kind, each naming the first maxNamedCells cells or rows by their line of
// the table (the row a spreadsheet shows them on) and telling how many
// there are in all:
//  - CSV only, as it carries no cell types: the names and members (the
//    cells of "A" and "R" rows after the first) that a spreadsheet takes
//    for a number, a date or another type (celltyping.h) and saves changed;
//    it recommends writing an .ods or .xlsx file, where every cell is text;
//  - every format: a row of more than maxSheetColumns cells, as many as a
//    spreadsheet program has columns (16,384): it drops the rest, and
//    readSheet refuses a sheet with a cell past them;
//  - CSV and .xlsx: a cell of more than maxExcelCellCharacters characters,
//    as many as Excel keeps in a cell; it cuts the rest, and so does Calc
//    as it saves an .xlsx file (an .ods keeps them);
//  - .ods: a name or member holding a tab, which Calc drops as it opens an
//    .ods file (Calc 7.4, its own files too); an .xlsx keeps it. The import
//    leaves a tab only inside parentheses, a comment of an address, where
//    the mail system keeps it. A comment row loses its tabs there unsaid:
//    the mail system reads no comment.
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

    TableFormat format;
    QString tableName;
    Found retyped, longRows, longCells, tabs;
};

} // namespace rostrel

#endif // ROSTREL_SHEETWARNINGS_H
