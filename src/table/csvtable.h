// Reading a CSV file into an alias table.
//
// Contract: one row per line; a line ends at LF, CR LF or a lone CR (what
// spreadsheet programs write for "CSV (Macintosh)"). Cells are separated by
// commas; a double quote toggles quoting and is dropped, except that inside
// a quoted run two double quotes stand for one literal quote (what
// spreadsheet programs write for a cell holding a quote). Empty cells are
// dropped; a cell that begins with "#" ends the row; a line with no cell
// left becomes the blank row "B", "", "". The file is UTF-8, with or without
// a byte-order mark; a UTF-16 or UTF-32 byte-order mark is honoured.
//
// Content the aliases file could not carry faithfully is reported, each as
// an error naming the line: a line that is not valid UTF-8 (or UTF-16 or
// UTF-32, as its byte-order mark says: half of a surrogate pair without the
// other half is no character), a cell holding a control character other
// than tab, a quoted cell that the line does not close (a cell holding a
// line break), an "A" or "R" row whose name cell is empty (the next cell
// would become the name), a first cell that holds a whole A or R row in
// semicolons or tabs ("A;postmaster;root", naming the cell), and a table
// whose cells are separated by semicolons or tabs rather than commas
// (said once, for a table where no row has a tag, instead of each such
// row). A tag that only looks like A, R, C or B ("a", "A ") is a warning. A table of more than
// maxTableRows() rows, maxTableCells() cells or readBounds().aliases aliases (A rows) is an
// error, and read no further. A file that can't be
// opened leaves the table empty; the caller reports it.

#ifndef ROSTREL_CSVTABLE_H
#define ROSTREL_CSVTABLE_H

#include "files/wholefile.h"
#include "table/aliastable.h"
#include "table/problem.h"

#include <QByteArray>
#include <QString>

namespace rostrel {

// The row that one CSV line gives.
// csvRow("A,root,admins,,#old entry") == {"A", "root", "admins"}
// csvRow("A,vac,\"\"\"|/usr/bin/vacation carl\"\"\"") == {"A", "vac", "\"|/usr/bin/vacation carl\""}
QStringList csvRow(const QString &line);

// The rows of the CSV text `content`, read from a file named `source`; its
// problems are appended to `problems`.
AliasTable csvTable(const QByteArray &content, const QString &source, Problems &problems);

// The character set csvTable() reads a text in, told by its start `head`.
// csvEncodingOf("A,root,ann") == "UTF-8"
// csvEncodingOf("\xef\xbb\xbfA,root,ann") == "UTF-8 with a byte-order mark"
// csvEncodingOf("\xff\xfeA\0") == "UTF-16LE (by its byte-order mark)"
QString csvEncodingOf(QByteArrayView head);

enum class LoadResult {
    Loaded,    // the whole file was read; its problems are reported
    NotOpened, // the file can't be opened; nothing is reported
    NotRead,   // a read failed or the file is too large; an error says so
};

// Reads table file `fileName` ("-": standard input) whole, as loadCsv and
// loadTable do: at most maxTableFileBytes() bytes. Where it was opened
// and can't be read, `problems` gets the error: "can't be read: it holds
// more than 1200000000 bytes, the most Rostrel reads of a table
// (--max-aliases raises it)".
WholeFile readTableFile(const QString &fileName, Problems &problems);

// Replaces `table` by the rows of file `fileName` ("-": standard input),
// read to its real end. Unless the file was read whole `table` is left
// empty. Problems as for csvTable. A file that can't be opened sets
// `whyNotOpened`, where given, to the reason ("Permission denied").
LoadResult loadCsv(const QString &fileName, AliasTable &table, Problems &problems,
                   QString *whyNotOpened = nullptr);

} // namespace rostrel

#endif // ROSTREL_CSVTABLE_H
