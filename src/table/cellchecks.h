// The checks of a table's cells as they are read, before any row is
// expanded, whether the table is a CSV file or a sheet: what the aliases
// file could not carry, and what a spreadsheet left in a cell in place of
// what was typed there.
//
// Contract: stateless; each check either gives the problem's text or
// appends the problem, naming the row and the cell, to the problems given.
// The control characters of a cell are found by controlCharacterIn
// (text/bytes.h), which allows a tab alone.

#ifndef ROSTREL_CELLCHECKS_H
#define ROSTREL_CELLCHECKS_H

#include "table/aliastable.h"
#include "table/problem.h"

#include <QByteArrayView>
#include <QString>

namespace rostrel {

// The tag that `tag` looks like in a sheet ("a", "A ", a byte-order mark
// before it), or "" when it looks like none.
// meantTag("a ") == "A", meantTag("A") == "", meantTag("X") == ""
QString meantTag(QByteArrayView tag);

// The delimiter, ';' or '\t', of a whole A or R row that stands in the
// row's first cell `tag`: the tag, that delimiter, and at least two more
// pieces, one of them not blank ("A;postmaster;root", "R\tstaff\tann",
// "A;;root"); else 0. So a spreadsheet writes a row when the sheet is
// saved with that delimiter, or pasted into one cell; read so, the row is
// a row of no tag, and gives nothing. Semicolons and tabs are the other
// delimiters that spreadsheets save CSV with; a colon or a space could
// be a note ("A: see below"), and a cell with one piece only
// ("A; see below", "Admins", "Alias;list") is no such row.
// rowInOtherDelimiter("A;postmaster;root") == ';', rowInOtherDelimiter("A; see below") == 0
char rowInOtherDelimiter(QByteArrayView tag);

// The same delimiter for a row that only looks like one: its tag as
// meantTag() reads it ("a;low;root", " A;lead;x"), or an A row of a name
// alone ("A;two"); a warning, as each is in a table of commas too. Not for
// a row that rowInOtherDelimiter() gives, nor for one of empty pieces, nor
// for a list of a name alone ("R;staff", which gives nothing either way).
// rowLikeOtherDelimiter("a;low;root") == ';', rowLikeOtherDelimiter("A;;") == 0
char rowLikeOtherDelimiter(QByteArrayView tag);

// The texts of the problems above, the same for every kind of table.
// controlCharacterProblem(10) == "a cell holds the control character U+000a; only a tab may stand in a cell"
QString controlCharacterProblem(int code);
QString emptyNameProblem(const QString &nextCell);
QString meantTagProblem(const QString &tag, const QString &meant);
// `cell` is the first cell, `delimiter` what rowInOtherDelimiter gave;
// `inSheet` tells a sheet's cell from a CSV file's.
// `exact` tells rowInOtherDelimiter's rows from rowLikeOtherDelimiter's.
QString rowInOtherDelimiterProblem(const QString &cell, char delimiter, bool inSheet, bool exact = true);

// Where a cell of a table read from file `source` stands: its sheet ("" for
// a CSV file) and column.
struct CellPlace
{
    const QString &source;
    const QString &sheet;
    int column = 0;
};

// The address of the cell in row `row` (0-based) at `place`: "C7" in a CSV
// file, "Sheet1!C7" in a sheet.
QString cellName(const CellPlace &place, qsizetype row);

// Appends the problems of cell `k` of row `row`, standing at `place`, to
// `problems`: a spreadsheet's error value in any cell is an error; in the
// name and member cells of A and R rows, text read in the wrong character
// set (looked for only when `mayBeNonAscii`) and, unless a sheet says the
// cell is text (`typedAsText`), a number in scientific notation are
// warnings.
void checkCellText(const AliasTable &table, qsizetype row, qsizetype k, bool mayBeNonAscii,
                   const CellPlace &place, Problems &problems, bool typedAsText = false);

} // namespace rostrel

#endif // ROSTREL_CELLCHECKS_H
