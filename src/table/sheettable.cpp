// Reading a sheet into a table (declared in sheettable.h).

#include "table/sheettable.h"

#include "sheet/celltexts.h"
#include "table/cellchecks.h"
#include "text/bytes.h"
#include "text/text.h"

#include <algorithm>

namespace rostrel {

namespace {

// What a cell that is not text is, in a message.
QString whatCellIs(const SheetCell &cell)
{
    // A formula is quoted as it is written instead of going by a type name, so the warning reads
    // "the cell holds the formula ...".
    if (cell.type == CellType::Formula)
        return QStringLiteral("the formula %1").arg(cell.formula);
    const QString type = cellTypeName(cell.type);
    return (type.startsWith(u'a') || type.startsWith(u'e') || type.startsWith(u'i') || type.startsWith(u'o')
                            || type.startsWith(u'u')
                    ? QStringLiteral("an ")
                    : QStringLiteral("a "))
            + type;
}

// Makes the rows of the sheet as readSheet hands them on.
class SheetRows
{
public:
    SheetRows(AliasTable &table, const QString &source, Problems &problems, TableOrigin &origin)
        : table(table), source(source), problems(problems), origin(origin)
    {
        // The cells of a blank row are made once and appended again for each row left without any.
        // The table must be cleared before this object is made, as loadSheet does, because these
        // cells belong to the table.
        blankRow = {table.newCell("B"), table.newCell(""), table.newCell("")};
    }

    // The last row taken, or -1.
    qsizetype lastRowTaken() const { return lastRow; }

    // Rows must come in order from 0 without a gap: appendRow puts the row at the end, while the
    // checks look it up again as `row`. A return of false asks for no more rows.
    bool take(qsizetype row, const QList<SheetCell> &sheetCells)
    {
        // `cells` and `kept` grow in step, so kept.at(k) is the sheet column of the table's cell
        // k. A row of "", "A", "", "ann" gives two cells with kept = {1, 3}, a tagColumn of 1 and
        // an empty name cell in column 2.
        cells.resize(0);
        kept.resize(0);
        int tagColumn = -1;
        bool nameEmpty = false;
        for (int column = 0; column < sheetCells.size(); ++column) {
            const SheetCell &cell = sheetCells.at(column);
            const QByteArrayView text = utf8Of(cell.text);
            // An error value such as #NAME? begins with "#" too, but must not end the row as a
            // comment does: it is kept as a cell so that check() can report it.
            if (text.startsWith('#') && cell.type != CellType::Error && !isSpreadsheetError(text))
                break;
            // This stands before empty cells are skipped, or an empty name cell would go unseen. A
            // row that ends right after its tag never gets here, and so counts as having no name
            // cell rather than an empty one.
            if (tagColumn >= 0 && column == tagColumn + 1)
                nameEmpty = text.isEmpty();
            if (text.isEmpty())
                continue;
            if (tagColumn < 0)
                tagColumn = column;
            cells.append(table.newCell(text));
            kept.append(column);
            textBytes += text.size();
        }
        // A row without cells is appended as well, which keeps row i of the table on row i + 1 of
        // the sheet.
        table.appendRow(cells.isEmpty() ? blankRow : cells);
        // The name cell is the one right of the tag; a blank row gets column 1, which is B. Each
        // row adds one entry, since placeInSheet finds it by line number.
        origin.nameColumns.append(tagColumn < 0 ? 1 : tagColumn + 1);
        if (!cells.isEmpty())
            check(row, sheetCells, nameEmpty ? tagColumn + 1 : -1);
        if (!kept.isEmpty() && kept.last() == maxSheetColumns - 1
            && (table.hasTag(row, "A") || table.hasTag(row, "R")))
            problems.append(
                    {Problem::Warning, source, row + 1, cellName({source, noSheet, kept.last()}, row),
                     QStringLiteral("the row reaches column %1, the last one %2 keep: if one of them "
                                    "saved this file, it dropped any cells past it, and their members "
                                    "are not in the table; keep a row this long in a CSV table")
                             .arg(columnName(maxSheetColumns - 1), QLatin1String(spreadsheetPrograms))});
        lastRow = row;
        aliases += table.hasTag(row, "A") ? 1 : 0;
        // The bounds are tested after the row is in the table, so the row that passes one stays
        // there: with a bound of 1000, the 1001st A row is taken and reading then stops with an
        // error. When both bounds are passed, the message names the one on aliases.
        const QString past = aliases > readBounds().aliases
                ? pastBound(readBounds().aliases, QStringLiteral("aliases"))
                : textBytes > maxTableFileBytes()
                ? pastBound(maxTableFileBytes(), QStringLiteral("bytes of text"))
                : QString();
        if (!past.isEmpty()) {
            problems.append(problemAt(Problem::Error, source, row,
                                      QStringLiteral("the sheet holds %1; the rest is not read").arg(past)));
            return false;
        }
        return true;
    }

private:
    // `text` as UTF-8, valid until the next call: most cells are ASCII,
    // and are converted without an allocation of their own.
    QByteArrayView utf8Of(const QString &text)
    {
        if (!isAscii(text)) {
            other = text.toUtf8();
            return other;
        }
        // A character below 0x80 is the same single byte in UTF-8, so narrowing each one is the
        // whole conversion. The buffer is used again from cell to cell.
        ascii.resize(text.size());
        std::transform(text.cbegin(), text.cend(), ascii.begin(), [](QChar c) { return char(c.unicode()); });
        return ascii;
    }

    // `emptyName` is the column of an empty name cell, or -1.
    void check(qsizetype row, const QList<SheetCell> &sheetCells, int emptyName)
    {
        // The sheet's name is put before the cells once it is known.
        const auto at = [&](qsizetype k) { return CellPlace{source, noSheet, kept.at(k)}; };
        // Here `k` counts the cells of the table's row, not the sheet's columns; at(k) turns it
        // into the column that the message names.
        const auto add = [&](Problem::Severity severity, qsizetype k, const QString &text) {
            problems.append({severity, source, row + 1, cellName(at(k), row), text});
        };
        // One control character is reported per row, the first; the checks below still run.
        for (qsizetype k = 0; k < table.cellCount(row); ++k)
            if (const int c = controlCharacterIn(table.cell(row, k)); c >= 0) {
                add(Problem::Error, k, controlCharacterProblem(c));
                break;
            }
        const bool aliasRow = table.hasTag(row, "A") || table.hasTag(row, "R");
        // The empty cell has no `k`, having been dropped, so this problem is built without add().
        // Cell 1 of the table is then the first one after the gap: "A", "", "ann" leaves "ann"
        // there, and the message quotes it. A row with nothing after the gap has no cell 1 to
        // quote.
        if (emptyName >= 0 && aliasRow && table.cellCount(row) >= 2)
            problems.append({Problem::Error, source, row + 1, cellName({source, noSheet, emptyName}, row),
                             emptyNameProblem(table.text(row, 1))});
        // Cell 0 exists because take() calls check() only for a row that kept a cell.
        if (const QString meant = meantTag(table.cell(row, 0)); !meant.isEmpty())
            add(Problem::Warning, 0, meantTagProblem(table.text(row, 0), meant));
        if (const char delimiter = rowInOtherDelimiter(table.cell(row, 0)))
            add(Problem::Error, 0, rowInOtherDelimiterProblem(table.text(row, 0), delimiter, true));
        else if (const char like = rowLikeOtherDelimiter(table.cell(row, 0)))
            add(Problem::Warning, 0, rowInOtherDelimiterProblem(table.text(row, 0), like, true, false));
        for (qsizetype k = 0; k < table.cellCount(row); ++k) {
            const SheetCell &cell = sheetCells.at(kept.at(k));
            if (cell.type == CellType::Error) {
                add(Problem::Error, k,
                    QStringLiteral("the cell holds the error %1%2, so the sheet shows no content there; "
                                   "mend it in the sheet")
                            .arg(cell.text,
                                 cell.formula.isEmpty()
                                         ? QString()
                                         : QStringLiteral(" (its formula: %1)").arg(cell.formula)));
                // The error says enough about this cell: its text is not checked further, and it
                // gets no second message for not being text.
                continue;
            }
            checkCellText(table, row, k, !isAscii(table.cell(row, k)), at(k), problems,
                          cell.type == CellType::Text);
            // The tag cell, k == 0, is left out: the warning is about names and members, whose
            // shown text goes into the alias.
            if (aliasRow && k > 0 && cell.type != CellType::Text)
                add(Problem::Warning, k,
                    QStringLiteral("the cell holds %1, not text, and shows \"%2\": the alias takes what it "
                                   "shows; make the cell text (in Calc, Format Cells, Text, and type it "
                                   "again; in Excel, a ' before it)")
                            .arg(whatCellIs(cell), cell.text));
        }
    }

    AliasTable &table;
    const QString source;
    Problems &problems;
    TableOrigin &origin;
    QList<AliasTable::Cell> cells;
    QList<int> kept; // the column of each cell kept
    QList<AliasTable::Cell> blankRow;
    const QString noSheet;
    qsizetype textBytes = 0;
    qsizetype aliases = 0;
    qsizetype lastRow = -1;
    QByteArray ascii, other; // the room of utf8Of
};

} // namespace

LoadResult loadSheet(const QString &fileName, TableFormat format, const QString &sheet, AliasTable &table,
                     Problems &problems, TableOrigin &origin)
{
    table.clear();
    origin = TableOrigin();
    origin.format = format;
    // The problems of this sheet are gathered apart, because their cells get the sheet's name only
    // after reading, and those already in `problems` must not be given it.
    Problems found;
    SheetRows rows(table, fileName, found, origin);
    const SheetReading reading
            = readSheet(fileName, format, sheet, [&rows](qsizetype row, const QList<SheetCell> &cells) {
                  return rows.take(row, cells);
              });
    // The sheet may fail after some rows were taken. Those rows, their name columns and the
    // problems in `found` are dropped, which leaves an empty table and one error.
    if (!reading.read) {
        table.clear();
        origin.nameColumns.clear();
        problems.append(problemOf(Problem::Error, fileName, reading.error));
        return LoadResult::NotRead;
    }
    origin.sheet = reading.sheet;
    // The address of row 0, column 0 ends in "A1"; without these two characters it is the prefix,
    // with the name written as cellAddress writes it. "B7" then becomes "Sheet1!B7".
    const QString sheetPrefix = cellAddress(reading.sheet, 0, 0).chopped(2); // "Sheet1!"
    found.mendEach([&sheetPrefix](Problem &problem) {
        // A problem without a cell stays so, which lets placeInSheet give it the row's name cell
        // later.
        if (!problem.cell.isEmpty())
            problem.cell.prepend(sheetPrefix);
    });
    // A spreadsheet saving a sheet of more rows or columns than it keeps
    // leaves it at its last row or column.
    if (rows.lastRowTaken() == spreadsheetRows - 1)
        found.append(problemOf(
                Problem::Warning, fileName,
                QStringLiteral("sheet \"%1\" reaches row %2, the last one %3 keep: if one of them saved "
                               "this file, it dropped any rows past it, and their aliases are not in the "
                               "table; keep a table this large as CSV")
                        .arg(reading.sheet, groupThousands(QString::number(spreadsheetRows)),
                             QLatin1String(spreadsheetPrograms))));
    problems.append(found);
    // Loaded means that the sheet was read, not that its rows are free of errors; those are in
    // `problems`.
    return LoadResult::Loaded;
}

// The file of a problem is not compared, so `problems` should hold those of the table that
// `origin` describes.
void placeInSheet(Problems &problems, const TableOrigin &origin)
{
    if (origin.format == TableFormat::Csv)
        return;
    problems.mendEach([&origin](Problem &problem) {
        if (problem.line < 1 || !problem.cell.isEmpty() || problem.line > origin.nameColumns.size())
            return;
        problem.cell = cellAddress(origin.sheet, problem.line - 1, origin.nameColumns.at(problem.line - 1));
    });
}

} // namespace rostrel
