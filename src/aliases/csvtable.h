// Reading a CSV file into an alias table.
//
// Contract: one row per line, cells cut by takeCsvItem (a double quote
// toggles quoting and is dropped); empty cells are dropped; a cell that
// begins with "#" ends the row; a line with no cell left becomes the blank
// row "B", "", "". A file that can't be opened leaves the table empty; the
// caller reports it.

#ifndef ROSTREL_CSVTABLE_H
#define ROSTREL_CSVTABLE_H

#include "aliases/aliastable.h"

#include <QString>

// The row that one CSV line gives.
// csvRow("A,root,admins,,#old entry") == {"A", "root", "admins"}
QStringList csvRow(const QString &line);

// Replaces `table` by the rows of file `fileName`; false when it can't be
// opened (then `table` is empty).
bool loadCsv(const QString &fileName, AliasTable &table);

#endif // ROSTREL_CSVTABLE_H
