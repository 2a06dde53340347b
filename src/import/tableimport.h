// Importing an aliases file: the table that converts back to it.
//
// Contract: every entry of the file, as the aliases reader reads it,
// becomes one row, in the reader's order:
//  - an alias an "A" row: its name, then one cell per member;
//  - a comment a "C" row holding its text, without the "#", the one space
//    after it and the white space at its end (Rostrel writes "# " before a
//    comment's text and a space after it);
//  - a run of blank lines one "B" row.
// Cells are written as the loader reads them back: in double quotes, each
// quote doubled, when they hold a comma or a double quote. A member or a
// comment's text that begins with "#", which would end the row, gets one
// space before it: the mail system drops white space around a member.
// White space in a name or a member that the mail system reads as a space
// is a space in its cell, so that no spreadsheet drops it: a tab, and a
// carriage return that white space follows (that of a CR LF line end before
// a continuation line); inside parentheses, a comment of an address, where
// the mail system keeps them, they stay, and a carriage return is reported.
// No member list is made unless asked for (ImportLists::Shared).
//
// The header that Rostrel writes at the top of every aliases file gives no
// rows: converting the table writes a new one.
//
// What the conversion of the table would not give back is reported, each
// problem naming the file line, "FILE:LINE: the table can't carry this
// line: WHY", and the row is written all the same: an alias row that fails
// the conversion's checks of alias rows (aliaslines.h; a later alias of the
// same name among them, which the conversion leaves out as the mail system
// does); a name that begins with "#"; a name without double quotes that
// the mail system reads otherwise (one holding ( ) < > [ ], two white
// space characters in a row, or white space next to . ; ! or |); an alias
// line holding a vertical tab or a form feed, which the mail system reads
// as part of an address and the reader as white space; and a cell holding
// another control character than tab (written escaped, see
// escapeControls, so that the row stays one line). The lines the reader itself could not take are reported as the
// reader says them, first, and give no row. A text that a problem quotes
// is cut after its first 200 characters, its length told (withLongQuotesCut,
// text.h), so that a line of a million characters makes a readable message.
//
// The table is given as CSV or, to be written as a spreadsheet
// (ImportTarget), as the same rows before CSV quoting, so that a workbook
// of them holds the very cells the loader reads from the CSV table. After
// the problems of the lines come the warnings about the table in that
// format (sheetwarnings.h): what a spreadsheet program opening it would
// re-type or cut. They stop nothing. The table's own problems, those
// warnings or the error below that refuses a sheet, are also given apart
// (tableProblems); a table that has no name yet gets no warnings
// (ImportTarget::warned).
//
// A file that is not valid UTF-8, or whose table would hold more than a
// table may (aliastable.h, its size as CSV whatever the format), gives no
// table at all; a problem says why. Nor is a spreadsheet made that would
// hold more rows than a spreadsheet program keeps (spreadsheetRows), or a
// row of more cells than it has columns (maxSheetColumns): after the
// problems of the lines, an error of the table names the limits and the
// rows past them, and suggests CSV (SheetWarnings::refusal). The save of
// an imported table (tablesave.h), the command line's and the window's,
// writes nothing then.

#ifndef ROSTREL_TABLEIMPORT_H
#define ROSTREL_TABLEIMPORT_H

#include "sheet/spreadsheet.h"
#include "table/problem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rostrel {

enum class ImportLists {
    Literal, // one cell per member, as the file has them
    // A member list of two or more members that several aliases have in
    // the same order is written once, as an "R" row named after the first
    // of them ("staff-members") before it, and their rows name it; kept only
    // when expanding the table gives back the literal rows exactly.
    Shared,
};

// Where the table goes: its format, and its name in the warnings.
struct ImportTarget
{
    TableFormat format = TableFormat::Csv;
    QString name; // "table.csv", "standard output"
    // False for a table that has no name yet (the window's import, before
    // it is saved): no warnings about the table are made, as its save
    // (tablesave.h) makes them, naming it.
    bool warned = true;
};

struct ImportedTable
{
    bool made = false;       // false: there is no table, and `problems` says why
    QByteArray csv;          // TableFormat::Csv: the table, CSV UTF-8, one row per line
    QList<QStringList> rows; // a spreadsheet: the same rows, each cell as the loader reads it from the CSV
    Problems problems;       // in the order above, then the table's warnings; bounded as a table's are
    // The last of `problems`, those of the table itself (its warnings, or
    // the error that refuses a sheet), kept apart as well, never bounded
    // away: at most one of each kind.
    Problems tableProblems;
};

// The table of the aliases file content `content`, read from `fileName`,
// to be written as `target` says.
// importAliases("# site\nroot: ann,\n  \"|/bin/x y\"\n", "aliases").csv ==
//     "C,site\nA,root,ann,\"\"\"|/bin/x y\"\"\"\n"
// importAliases("root: 007\n", "aliases", ImportLists::Literal, {TableFormat::Ods, "t.ods"}).rows ==
//     {{"A", "root", "007"}}
ImportedTable importAliases(const QByteArray &content, const QString &fileName,
                            ImportLists lists = ImportLists::Literal, const ImportTarget &target = {});

} // namespace rostrel

#endif // ROSTREL_TABLEIMPORT_H
