// An imported table saved as a file: the one check of where it goes and
// the one save, for the command line's --import FILE -o TABLE and the
// window's save of an import alike.
//
// Contract: the table is saved in the format its name says, in any case
// of its extension (tableFormatOf): .ods an OpenDocument spreadsheet,
// .xlsx an Excel workbook, each cell text in both (sheet/spreadsheet.h,
// writeSheet), so that a spreadsheet keeps 007 and 2024-01-02 as they are;
// any other name CSV. A name is refused (refusedTable), each refusal
// "TABLE: why":
//  - .fods, .xlsm, .xls and .xlsb, spreadsheets the import does not write:
//    CSV text in a file of that name would be read as what the name says,
//    and refused;
//  - the aliases file being imported, through links and hard links;
//  - an existing file that is no regular file nor a link to one: replacing
//    a device, a FIFO or a folder by a file would break what uses it;
//  - an existing regular file, unless replacing it is allowed
//    (Replacing::Allowed): the command line allows it with -f, the window
//    once its save dialog has asked.
// saveImportedTable checks the name so, imports the aliases file's content
// for the table's format (import/tableimport.h: a sheet holds the very
// cells the CSV table would, and a sheet that a spreadsheet would cut is
// not made) and replaces the file whole or not at all, as the aliases file
// is replaced (files/filereplacement.h: mode, owner and group kept, links
// followed only to a regular file). Nothing is said here: SavedTable holds
// the import's problems, what the replacement changed, and why no file was
// saved, for the caller to say.

#ifndef ROSTREL_TABLESAVE_H
#define ROSTREL_TABLESAVE_H

#include "import/tableimport.h"
#include "sheet/spreadsheet.h"
#include "table/problem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rostrel {

// Whether an existing table file may be replaced.
enum class Replacing {
    Refused, // --import without -f
    Allowed, // -f; the window's save dialog, which asks first
};

// The format of a table saved as `tableFile`: Ods, Xlsx or Csv.
// tableFormatOf("t.ODS") == TableFormat::Ods, tableFormatOf("t.xls") == TableFormat::Csv
TableFormat tableFormatOf(const QString &tableFile);

// Why the table imported from `aliasesFile` must not be saved as
// `tableFile`, or "" when it may.
// refusedTable("t.csv", "aliases", Replacing::Refused) == "t.csv: exists already; -f replaces it"
//     where t.csv is a file
QString refusedTable(const QString &tableFile, const QString &aliasesFile, Replacing replacing);

struct SavedTable
{
    bool saved = false;     // false: the file is as it was, and `error` or `problems` say why
    Problems problems;      // the import's, ImportedTable::problems: its lines', then the table's
    Problems tableProblems; // the last of them, ImportedTable::tableProblems
    QStringList notes;      // saved: what the replacement changed (FileReplacement::warnings)
    QString error;          // "TABLE: why": refused (refusedTable), or not written; "" otherwise
};

// Saves the table of the aliases file content `content`, read from
// `aliasesFile`, as `tableFile`.
SavedTable saveImportedTable(const QByteArray &content, const QString &aliasesFile, ImportLists lists,
                             const QString &tableFile, Replacing replacing);

} // namespace rostrel

#endif // ROSTREL_TABLESAVE_H
