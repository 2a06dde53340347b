// rostrel --import FILE [-o TABLE.csv] [-f] [--import-lists]: the table of
// an existing aliases file, for a site that starts using Rostrel.
//
// Contract: FILE ("-": standard input) is read whole and imported
// (aliases/tableimport.h). The table goes to TABLE.csv, which is replaced
// whole or not at all, or to standard output without -o. An existing
// TABLE.csv is replaced only with -f, only when it is a regular file (or a
// link to one), and never when it is FILE itself.
// What goes wrong is said on standard error, "FILE:LINE: ..." for a line
// of FILE. Exit status: 0 when the table carries every line of FILE; 1 when
// a line can't be carried (the table is written all the same) or no table
// can be written, and then nothing is. The command line is the options
// parser's (options.h).

#ifndef ROSTREL_IMPORTCOMMAND_H
#define ROSTREL_IMPORTCOMMAND_H

namespace rostrel {

struct Options;

// Runs the import that `options` ask for; returns the exit status.
int runImport(const Options &options);

} // namespace rostrel

#endif // ROSTREL_IMPORTCOMMAND_H
