// Reading a table file, whatever its format: CSV, or a sheet of an
// OpenDocument spreadsheet (.ods, .fods) or Excel workbook (.xlsx).
//
// Contract: the format is told by the file's content, not its name
// (detectTableFormat); a name that says otherwise is a warning, and a zip
// file that is no spreadsheet an error. Standard input ("-") is read as
// CSV. A sheet is chosen by name only in a spreadsheet: asked of a CSV
// table, it is an error. Problems, results and the table as loadCsv and
// loadSheet give them; `origin` (sheettable.h) says the format found, and
// the sheet read or the character set of a CSV table. A file that can't
// be opened is reported by the caller, in the words of notOpenedMessage.

#ifndef ROSTREL_TABLEFILE_H
#define ROSTREL_TABLEFILE_H

#include "table/aliastable.h"
#include "table/csvtable.h"
#include "table/problem.h"
#include "table/sheettable.h"

#include <QString>

namespace rostrel {

// Replaces `table` by the rows of file `fileName` ("-": standard input),
// of its sheet `sheet` ("" for the first) when it is a spreadsheet.
// loadTable("t.ods", "", table, problems, origin) reads the first sheet of t.ods
LoadResult loadTable(const QString &fileName, const QString &sheet, AliasTable &table, Problems &problems,
                     TableOrigin &origin);

// What a table that loadTable could not open (LoadResult::NotOpened, with
// `origin` as it left it) gives, in the window and on standard error alike:
// the kind of table its name says, and the reason.
// notOpenedMessage("t.ods", origin) == "Can't open t.ods as a spreadsheet to read: No such file or directory"
QString notOpenedMessage(const QString &fileName, const TableOrigin &origin);

} // namespace rostrel

#endif // ROSTREL_TABLEFILE_H
