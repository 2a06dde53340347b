// Reading one sheet of a spreadsheet (.ods, .fods, .xlsx) into an alias
// table.
//
// Contract: row i of the table is row i + 1 of the sheet, made as the
// sheet's CSV export would be read (csvtable.h): empty cells are dropped,
// a cell that begins with "#" ends the row, a row with no cell left is the
// blank row. Each cell's text is the text the sheet shows. The checks of a
// CSV line apply, each problem naming the row and the cell
// ("Sheet1!B7"): a control character (a line break among them), an empty
// name cell, a tag that only looks like one, a first cell that holds a
// whole A or R row in semicolons or tabs, text read in the wrong
// character set. Besides, a cell holding an error value (#NAME?, Err:502)
// is an error, and so is a text that is exactly one; in the name and
// member cells of A and R rows, a cell that is not text (a number, date,
// time, percentage, currency, boolean or formula) is a warning saying
// what it is and what it shows, which is what the table takes. A sheet
// at a spreadsheet program's limits (spreadsheet.h) may have been cut by
// one that saved it: content in its last row (spreadsheetRows) is a
// warning of the file, and an A or R row whose cells reach its last
// column (XFD, before any "#" ending the row) a warning of that cell. A
// sheet that can't be read leaves the table empty, with one error naming
// the file.

#ifndef ROSTREL_SHEETTABLE_H
#define ROSTREL_SHEETTABLE_H

#include "sheet/spreadsheet.h"
#include "table/aliastable.h"
#include "table/csvtable.h"
#include "table/problem.h"

#include <QList>
#include <QString>

namespace rostrel {

// Where the rows of a table came from: for a sheet, its name and the
// column of each row's name cell, which a problem found later in the row
// names (placeInSheet); for a CSV file, the character set it was read in.
// For a file that can't be opened, the format its name says and why it
// can't.
struct TableOrigin
{
    TableFormat format = TableFormat::Csv;
    QString sheet;          // the sheet read; "" for a CSV table
    QList<int> nameColumns; // per row of a sheet
    QString openError;      // LoadResult::NotOpened: "No such file or directory"
    QString encoding;       // of a CSV table, as csvEncodingOf() says it; "" for a sheet
};

// Replaces `table` by the rows of sheet `sheet` ("" for the first) of file
// `fileName` in `format`; its problems are appended to `problems`.
LoadResult loadSheet(const QString &fileName, TableFormat format, const QString &sheet, AliasTable &table,
                     Problems &problems, TableOrigin &origin);

// Gives each problem of a row of a sheet that names no cell the row's name
// cell: "t.ods:7: Sheet1!B7: ...". Leaves the problems of a CSV table as
// they are.
void placeInSheet(Problems &problems, const TableOrigin &origin);

} // namespace rostrel

#endif // ROSTREL_SHEETTABLE_H
