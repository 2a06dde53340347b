// rostrel --import FILE [-o TABLE] [-f] [--import-lists]: the table of an
// existing aliases file, for a site that starts using Rostrel.
//
// Contract: FILE ("-": standard input) is read whole and imported
// (import/tableimport.h). The table goes to TABLE, which is replaced whole
// or not at all, or to standard output, as CSV, without -o or with -o -.
// TABLE is written in the format its extension names, in any case: .ods an
// OpenDocument spreadsheet, .xlsx an Excel workbook, each cell text in
// both (sheet/spreadsheet.h, writeSheet), so that a spreadsheet keeps 007
// and 2024-01-02 as they are; any other name CSV, but .fods, .xlsm, .xls
// and .xlsb, spreadsheets it does not write, which are refused. An
// existing TABLE is replaced only with -f, only when it is a regular file
// (or a link to one), and never when it is FILE itself. That check and
// the save are the window's too (import/tablesave.h); the command line
// makes the check before it reads FILE, so that a table refused reads
// nothing, standard input included.
// What goes wrong is said on standard error, "FILE:LINE: ..." for a line
// of FILE, and so is what a spreadsheet would change in the table
// (import/sheetwarnings.h), "TABLE: ...". A sheet that a spreadsheet would
// cut, past its rows or columns, is not written (import/tableimport.h).
// Exit status: 0 when the table carries every line of FILE and was
// written, warnings or not; 1 when a line can't be carried (the table is
// written all the same) or no table can be written, and then nothing is.
// The command line is the options parser's (options.h).

#ifndef ROSTREL_IMPORTCOMMAND_H
#define ROSTREL_IMPORTCOMMAND_H

namespace rostrel {

struct Options;

// Runs the import that `options` ask for; returns the exit status.
int runImport(const Options &options);

} // namespace rostrel

#endif // ROSTREL_IMPORTCOMMAND_H
