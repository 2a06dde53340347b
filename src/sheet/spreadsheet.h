// Spreadsheets in and out: the table kept as an OpenDocument spreadsheet
// (.ods, or flat .fods) or an Excel workbook (.xlsx), where every cell says
// what it is, rather than as CSV, which carries no cell types (so that Calc
// re-types 007 as 7, 1e5 as 100000 and 2024-01-02 as a date).
//
// Contract, reading: a file is hostile until read. readSheet reads one
// sheet as a stream, a row at a time, and hands each row to the caller as
// the CSV export of that sheet would give it. Whatever the file holds, it
// either reads the sheet or says why not, in one error naming the file; it
// never builds the whole sheet in memory (only the shared texts of an
// Excel workbook are held), and what it reads is bounded: the inflated
// size of the zip members it reads (inflationBound), the length of one
// piece of XML, the shape of the XML (how deep it nests, the attributes of
// an element and of the elements open together, checked on the bytes
// before the XML reader sees them: sheetinput_p.h), the rows
// (maxSheetRows), the cells (maxSheetCells), the columns
// (maxSheetColumns), the characters of a cell and of a row. Repeated empty
// rows and columns cost nothing unless content follows them. A document
// type declaration (DTD) is refused wherever it appears, before it is
// parsed, so no entity is ever expanded or fetched. A password-protected
// file is said to be one.
//
// Contract, writing: writeSheet gives a workbook of one sheet in which
// every cell is text, stored and formatted as text, so that Calc or Excel
// opening and saving it again keeps 007, +1555, 1e5, =sum, 2024-01-02, 50%
// and true exactly as they are.

#ifndef ROSTREL_SPREADSHEET_H
#define ROSTREL_SPREADSHEET_H

#include "files/readbounds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace rostrel {

enum class TableFormat {
    Csv,
    Ods,
    Fods,
    Xlsx
};

// What a spreadsheet program keeps of a sheet: rows 1 to 1,048,576, and
// columns A to XFD (maxSheetColumns). Excel has no more; LibreOffice Calc
// 7.4 keeps as many as it comes (more rows only with its JumboSheets
// setting, which is off). Both drop the cells past them as they open a
// file (a sheet or a CSV file), and keep them dropped when they save it;
// Calc converting without a window (--headless --convert-to) says nothing
// of it.
constexpr qsizetype spreadsheetRows = 1'048'576;
// The programs of those limits, as messages name them.
constexpr char spreadsheetPrograms[] = "Excel and LibreOffice Calc";

// The bounds of what readSheet reads. A sheet past one of them is an error,
// read no further. The rows and cells are those handed on, the empty ones
// between rows and cells of content included: as many as a table's
// (files/readbounds.h, --max-aliases).
inline qsizetype maxSheetRows()
{
    return readBounds().rows;
}
inline qsizetype maxSheetCells()
{
    return readBounds().cells;
}
constexpr int maxSheetColumns = 16'384;                // column XFD, the last one Excel and Calc have
constexpr qsizetype maxCellCharacters = 1'048'576;     // far above what Excel keeps (32,767)
constexpr qsizetype maxRowCharacters = 16 * 1'048'576; // repeated cells counted each time
constexpr qint64 maxSheetFileBytes = qint64(1) << 30;  // the file itself (a .fods is read as it is)
constexpr qint64 maxInflatedBytes = qint64(1) << 30;   // all that is read out of a zip file
constexpr qint64 minInflatedBytes = qint64(64) << 20;  // allowed whatever the file's size
constexpr qint64 inflationRatio = 64;                  // allowed per byte of the file, between the two

// The bound of what may be read out of a zip file of `fileBytes` bytes:
// inflationRatio times its size, but never less than minInflatedBytes
// (the XML of a sheet repeats itself a lot, so that a small file can
// rightly inflate past 64 times its size) nor more than maxInflatedBytes;
// rounded up to whole MiB.
// inflationBound(200 * 1024) == 64 MiB, inflationBound(10 << 20) == 640 MiB,
// inflationBound(3'000'000) == 184 MiB
qint64 inflationBound(qint64 fileBytes);

// The format of a file by its content, of which `head` is the start (the
// first 64 KiB or more; the whole file is fine): a zip holding a "mimetype"
// of application/vnd.oasis.opendocument.spreadsheet is Ods, a zip holding
// xl/ members (xl/workbook.xml) is Xlsx, an OLE compound file (what Excel
// writes for a password-protected workbook, and for the old .xls) is Xlsx
// too, so that reading it says which it is, and XML (its first character
// "<", in UTF-8, UTF-16 or UTF-32, as the XML reader tells them) is Fods,
// whatever its root: the sheet reader refuses XML that is no spreadsheet,
// and no XML is read as CSV, whose rows its comments could hold. Anything
// else is Csv. `mismatch` says when the extension of `fileName` (.csv, .txt, .ods,
// .fods, .xlsx, .xlsm) says otherwise, and when a zip is neither
// spreadsheet; it is "" otherwise.
// detectTableFormat(bytesOf("t.ods"), "t.csv", m) == TableFormat::Ods,
//     m == "t.csv is an OpenDocument spreadsheet (a zip file)"
// detectTableFormat("A,root,ann\n", "t.csv", m) == TableFormat::Csv, m == ""
TableFormat detectTableFormat(QByteArrayView head, const QString &fileName, QString &mismatch);

// The format the extension of `fileName` names, in any case (.csv and
// .txt, .ods, .fods, .xlsx and .xlsm); false for other names.
// formatOfName("t.ODS", f) == true, f == TableFormat::Ods
bool formatOfName(const QString &fileName, TableFormat &format);

// "an OpenDocument spreadsheet (a zip file)", "an Excel workbook", ...
QString formatDescription(TableFormat format);

enum class CellType {
    Empty,
    Text,
    Number,
    Date,
    Time,
    Percent,
    Currency,
    Boolean,
    Formula,
    Error
};

// "text", "number", "date", ... for messages.
QString cellTypeName(CellType type);

struct SheetCell
{
    QString text;                    // what the sheet shows; for a formula its shown result; for an
                                     // error the error ("#NAME?", "Err:502")
    CellType type = CellType::Empty; // Formula, or Error, for any cell holding a formula
    QString formula;                 // "=1/0" for Formula and Error cells, "" for the others

    bool operator==(const SheetCell &other) const
    {
        return text == other.text && type == other.type && formula == other.formula;
    }
};

// Takes row `row` (0-based) of the sheet: its cells from column A, in
// column order, repeated rows and columns expanded, the covered cells of a
// merged range empty, trailing empty cells left out. A cell is empty when
// it shows nothing and holds no formula. Every row up to the last one with
// content is handed on, an empty one as an empty list; the empty rows after
// it are not. Returns false to stop the reading there.
using SheetRowSink = std::function<bool(qsizetype row, const QList<SheetCell> &cells)>;

struct SheetReading
{
    bool read = false; // the sheet was read to its end, or to where the sink stopped it
    QString error;     // "t.ods: ...", naming the file, when not
    QString sheet;     // the name of the sheet read
};

// Reads the first sheet of file `fileName` in `format` (Ods, Fods or Xlsx),
// or the one named `sheet` where that is not "", and hands its rows to
// `take`. The text of a cell is kept as the sheet holds it: runs of spaces,
// tabs, line breaks (several paragraphs of an ODS cell are joined with
// "\n", as Calc does), the runs of rich text joined; comments attached to
// cells are left out. What is shown of a number is the text the file
// stores with it (ODS); an Excel workbook stores none, so it is made from
// the number and its number format (numberformat.h).
// readSheet("t.ods", TableFormat::Ods, "", take).sheet == "Sheet1"
// readSheet("t.ods", TableFormat::Ods, "Other", take).error == "t.ods: no sheet \"Other\"; it has \"Sheet1\""
SheetReading readSheet(const QString &fileName, TableFormat format, const QString &sheet,
                       const SheetRowSink &take);

// The name of column `column` (0-based).
// columnName(0) == "A", columnName(26) == "AA", columnName(16383) == "XFD"
QString columnName(int column);

// The address of the cell at `row` and `column` (0-based) of sheet `sheet`,
// its name quoted as spreadsheets quote it where it is more than letters,
// digits and "_" (a quote inside doubled).
// cellAddress("Sheet1", 6, 1) == "Sheet1!B7", cellAddress("My sheet", 6, 1) == "'My sheet'!B7"
QString cellAddress(const QString &sheet, qsizetype row, int column);

// The file, in `format` (Xlsx; any other gives Ods), of a workbook of one
// sheet named `sheetName` (the characters []*?:/\ that no spreadsheet
// allows in a name become "_", and an Excel name is cut to its 31
// characters) holding `rows`, every cell a text stored and formatted as
// text, so that a cell typed into it later is text too. The columns are
// wide enough to read; the first, a one-letter type column, is narrow and
// stays in view (frozen). Characters that XML can't carry (control
// characters other than tab, line feed and carriage return) become U+FFFD;
// a carriage return, kept in .xlsx, ends a line in .ods as a line feed
// does, as no ODS cell holds one. Texts longer than a spreadsheet keeps are
// written whole: Calc keeps them in an .ods, but cuts them at 32,767
// characters in an .xlsx, as many as Excel takes.
// writeSheet(TableFormat::Ods, "aliases", {{"A", "root", "007"}}) == the bytes of an .ods
QByteArray writeSheet(TableFormat format, const QString &sheetName, const QList<QStringList> &rows);

} // namespace rostrel

#endif // ROSTREL_SPREADSHEET_H
