// Sheets of spreadsheets read as tables: rows as their CSV export would
// read, each problem naming its cell, cell types and error values checked;
// and the format of a table file told by its content.

#include "flatsheet.h"
#include "problems.h"
#include "../sheet/sheettesting.h"
#include "sheet/spreadsheet.h"
#include "table/tablefile.h"

#include <QtTest>

#include <unistd.h>

using namespace rostrel;

namespace {

// Replaces a file of that name and returns false if it can't be opened or takes fewer bytes than
// given. The file is closed on return, so a test can load it at once. A relative name goes to the
// current folder, which is why tests that use one call QDir::setCurrent first.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A text cell of a sheet at its row and column (from 0).
struct PlacedCell
{
    qsizetype row;
    int column;
    QString text;
};
using PlacedCells = QList<PlacedCell>;

// The rows of `cells`, given in order, each a list of its cells in order.
QList<PlacedCells> rowsOf(const PlacedCells &cells)
{
    // A new row starts where the row number changes, so cells at rows 0, 0 and 5 give a list of
    // two cells and a list of one. Cells out of order would split a row in two. No list stays
    // empty, as a cell is appended right after the list is made; the callers rely on that when
    // they take first().
    QList<PlacedCells> rows;
    for (const PlacedCell &cell : cells) {
        if (rows.isEmpty() || rows.last().first().row != cell.row)
            rows.append(PlacedCells());
        rows.last().append(cell);
    }
    return rows;
}

// An .ods of one sheet, "First", holding `cells` and nothing between them:
// the empty rows and cells repeated, as Calc writes them.
QByteArray odsOfCells(const PlacedCells &cells)
{
    QByteArray xml = "<table:table table:name=\"First\">";
    // The first row not yet written, counted from 0; nextColumn does the same for the cells within
    // a row.
    qsizetype nextRow = 0;
    for (const PlacedCells &row : rowsOf(cells)) {
        // One element stands for the whole gap: after row 0, a cell at row 1,048,575 needs
        // 1,048,574 empty rows, which would make a huge file if written one by one.
        if (row.first().row > nextRow)
            xml += "<table:table-row table:number-rows-repeated=\"" + QByteArray::number(row.first().row - nextRow)
                    + "\"><table:table-cell/></table:table-row>";
        xml += "<table:table-row>";
        int nextColumn = 0;
        for (const PlacedCell &cell : row) {
            // Without this element the cell would move left to the next free column, as an .ods
            // cell has no address of its own: after column 2, a cell at column 16,383 needs 16,380
            // empty ones before it.
            if (cell.column > nextColumn)
                xml += "<table:table-cell table:number-columns-repeated=\"" + QByteArray::number(cell.column - nextColumn) + "\"/>";
            // The text is escaped so that "&" or "<" in a cell does not break the XML.
            xml += "<table:table-cell office:value-type=\"string\"><text:p>" + cell.text.toHtmlEscaped().toUtf8()
                    + "</text:p></table:table-cell>";
            nextColumn = cell.column + 1;
        }
        xml += "</table:table-row>";
        nextRow = row.first().row + 1;
    }
    return odsOf(xml + "</table:table>");
}

// An .xlsx whose first sheet, "First", holds `cells`.
QByteArray xlsxOfCells(const PlacedCells &cells)
{
    QByteArray xml = "<sheetData>";
    // Rows and cells carry their addresses here, so gaps between them need no elements, unlike in
    // odsOfCells.
    for (const PlacedCells &row : rowsOf(cells)) {
        // Rows count from 1 in the file and from 0 in PlacedCell.
        xml += "<row r=\"" + QByteArray::number(row.first().row + 1) + "\">";
        // cellAddress puts the sheet's name in front, as in "First!C1" for row 0 and column 2; the
        // part after the "!" is what the attribute takes.
        for (const PlacedCell &cell : row)
            xml += "<c r=\"" + cellAddress("First", cell.row, cell.column).section('!', 1).toUtf8()
                    + "\" t=\"inlineStr\"><is><t>" + cell.text.toHtmlEscaped().toUtf8() + "</t></is></c>";
        xml += "</row>";
    }
    return xlsxOf(xml + "</sheetData>");
}

} // namespace

// Lets a test column hold the cells. It stands after the unnamed namespace because the macro needs
// the global one.
Q_DECLARE_METATYPE(PlacedCells)

class TestSheetTable : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each row of each test, so no row sees files left by another.
    void init();
    void rowsAsTheExportReadsThem_data();
    void rowsAsTheExportReadsThem();
    void cellProblems_data();
    void cellProblems();
    void formatByContent_data();
    void formatByContent();
    void chosenSheet();
    void problemsOfLaterStagesNameTheNameCell();
    void warnsOfASheetAtASpreadsheetsLimits_data();
    void warnsOfASheetAtASpreadsheetsLimits();
    void tableNotOpened_data();
    void tableNotOpened();
    void tableNotOpenedForPermission();

private:
    // Owns the folder of the current row; replacing or destroying it removes the folder with its
    // files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSheetTable::init()
{
    // The old folder goes away here, even if the process still has it as its current folder. A
    // test that uses relative names therefore has to set the current folder again.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSheetTable::rowsAsTheExportReadsThem_data()
{
    QTest::addColumn<Rows>("sheet");
    QTest::addColumn<Rows>("table");

    QTest::newRow("empty cells dropped") << Rows{{"A", "", "team", "", "ann", "", "", "bob"}}
                                         << Rows{{"A", "team", "ann", "bob"}};
    // The "#" cell drops itself and the cells after it, "carl" too. A row that starts with one
    // becomes a blank row instead of vanishing.
    QTest::newRow("a cell beginning with # ends the row")
            << Rows{{"A", "team", "ann", "#old: bob", "carl"}, {"#note", "A", "x", "y"}}
            << Rows{{"A", "team", "ann"}, {"B", "", ""}};
    // Blank rows keep their place, so a row's index in the table is still its row in the sheet:
    // "b" is at index 3, sheet row 4. Problems found later count on this to name the right cell.
    QTest::newRow("empty rows are blank rows") << Rows{{"A", "a", "x"}, {}, {"", "", ""}, {"A", "b", "y"}}
                                               << Rows{{"A", "a", "x"}, {"B", "", ""}, {"B", "", ""}, {"A", "b", "y"}};
    QTest::newRow("spaces and tabs kept") << Rows{{"A", "a", " x ", "y\tz"}} << Rows{{"A", "a", " x ", "y\tz"}};
    // flatSheet takes a prefix as the type of the cell: "n:7" is a number that shows 7, "f:ann" a
    // formula that shows ann, "d:" starts a date. The table gets the text shown.
    QTest::newRow("what a number or a formula shows") << Rows{{"A", "agent", "n:7", "f:ann", "d:2024-01-02"}}
                                                      << Rows{{"A", "agent", "7", "ann", "2024-01-02"}};
    // The cell shows text that begins with "#", but its type is an error, so the row goes on and
    // "bob" stays.
    QTest::newRow("an error value is no comment") << Rows{{"A", "calc", "e:#NAME?", "bob"}}
                                                  << Rows{{"A", "calc", "#NAME?", "bob"}};
}

void TestSheetTable::rowsAsTheExportReadsThem()
{
    QFETCH(Rows, sheet);
    QFETCH(Rows, table);
    const QString file = dir->filePath("t.fods");
    QVERIFY(writeFile(file, flatSheet(sheet)));
    AliasTable loaded;
    Problems problems;
    TableOrigin origin;
    // The empty sheet name asks for no sheet in particular; origin then tells which one was read.
    // The result is Loaded even where cells give warnings or errors, which cellProblems checks.
    QCOMPARE(loadTable(file, QString(), loaded, problems, origin), LoadResult::Loaded);
    QCOMPARE(loaded.toRows(), table);
    QCOMPARE(origin.format, TableFormat::Fods);
    QCOMPARE(origin.sheet, QStringLiteral("Sheet1"));
}

void TestSheetTable::cellProblems_data()
{
    QTest::addColumn<Rows>("sheet");
    QTest::addColumn<QStringList>("problems");

    // The markers take the row, the cell, its type and the text it shows. They are filled in one
    // call of arg, so the "%" of a shown "50%" is not searched for markers again.
    const QString notText = "warning: t.fods:%1: Sheet1!%2: the cell holds %3, not text, and shows \"%4\": the "
                            "alias takes what it shows; make the cell text (in Calc, Format Cells, Text, and "
                            "type it again; in Excel, a ' before it)";
    // Each cell gets a warning of its own, by rows and then from left to right. The name of a list
    // counts like its members: B3 holds the number 1.
    QTest::newRow("cells that are not text")
            << Rows{{"A", "agent", "n:7", "ann"}, {"A", "when", "d:2024-01-02", "b:TRUE", "p:50%"}, {"R", "n:1", "f:bob"}}
            << QStringList{notText.arg("1", "C1", "a number", "7"), notText.arg("2", "C2", "a date", "2024-01-02"),
                           notText.arg("2", "D2", "a truth value", "TRUE"),
                           notText.arg("2", "E2", "a percentage", "50%"),
                           notText.arg("3", "B3", "a number", "1"),
                           notText.arg("3", "C3", "the formula =\"bob\"", "bob")};
    // These rows give neither an alias nor a list, so the type of a cell in them changes nothing
    // in the table.
    QTest::newRow("types outside alias and list rows are no matter")
            << Rows{{"C", "n:7", "d:2024-01-02"}, {"X", "n:1"}, {"n:5"}} << QStringList{};
    // An error value is reported in a "C" row too, where the type of a cell would not be: compare
    // the row above.
    QTest::newRow("an error value")
            << Rows{{"A", "calc", "bob", "e:#NAME?"}, {"C", "e:Err:502"}}
            << QStringList{"error: t.fods:1: Sheet1!D1: the cell holds the error #NAME? (its formula: =foo()), so "
                           "the sheet shows no content there; mend it in the sheet",
                           "error: t.fods:2: Sheet1!B2: the cell holds the error Err:502 (its formula: =foo()), "
                           "so the sheet shows no content there; mend it in the sheet"};
    // Here the cell is plain text and has no formula to name. Its "#" must not be taken for the
    // start of a comment, which would drop the member without a word.
    QTest::newRow("a text that is an error value")
            << Rows{{"A", "calc", "#VALUE!"}}
            << QStringList{"error: t.fods:1: Sheet1!C1: the cell holds the spreadsheet error #VALUE!: what the "
                           "cell held was lost when the sheet was saved; mend it in the sheet"};
    // The prefix "2:" makes a cell of two lines, split at the "|", which are read with a line feed
    // between them. The address counts the empty cell before it, hence D1.
    QTest::newRow("a line break in a cell")
            << Rows{{"A", "team", "", "2:ann|bob"}}
            << QStringList{"error: t.fods:1: Sheet1!D1: a cell holds the control character U+000a; only a tab "
                           "may stand in a cell"};
    // The tag may stand after empty cells: here it is in B1, so the name cell is the next one, C1.
    // Dropping that empty cell as elsewhere would turn the member "bob" into the name.
    QTest::newRow("an empty name cell names that cell")
            << Rows{{"", "A", "", "bob"}}
            << QStringList{"error: t.fods:1: Sheet1!C1: the name cell is empty, so \"bob\" would be read as the name"};
    QTest::newRow("a tag that only looks like one") << Rows{{"a", "x", "y"}}
                                                    << QStringList{"warning: t.fods:1: Sheet1!A1: the row's tag \"a\" "
                                                                   "is not \"A\", so the row gives no line"};
    // A row pasted whole into one cell, or a CSV file of semicolons opened
    // with commas and saved as a sheet.
    QTest::newRow("alias and list rows in one cell")
            << Rows{{"A;postmaster;root"}, {"", "R\tstaff\tann", "x"}, {"Alias;list", "x"}, {"Admins"}, {"a;low;root"}}
            << QStringList{"error: t.fods:1: Sheet1!A1: \"A;postmaster;root\" is an alias row with semicolons between "
                           "its cells, all in one cell: the row gives no line; split it into cells (in Calc and "
                           "Excel, Data, Text to Columns)",
                           "error: t.fods:2: Sheet1!B2: \"R\\tstaff\\tann\" is a member list row with tabs between "
                           "its cells, all in one cell: the row makes no list; split it into cells (in Calc and "
                           "Excel, Data, Text to Columns)",
                           "warning: t.fods:5: Sheet1!A5: \"a;low;root\" looks like an alias row with semicolons "
                           "between its cells, all in one cell: the row gives no line; split it into cells (in "
                           "Calc and Excel, Data, Text to Columns)"};
    // The type of the cell decides, not the look of its text; without a prefix flatSheet writes
    // text.
    QTest::newRow("scientific notation typed as text is text") << Rows{{"A", "big", "1E+05"}} << QStringList{};
    QTest::newRow("text read in the wrong character set")
            << Rows{{"A", QString::fromUtf8("m\xc3\x83\xc2\xbcller"), "x"}}
            << QStringList{QString::fromUtf8("warning: t.fods:1: Sheet1!B1: \"m\xc3\x83\xc2\xbcller\" holds "
                                             "\"\xc3\x83\xc2\xbc\", which is how \"\xc3\xbc\" reads in the wrong "
                                             "character set: the sheet was probably opened or saved as Western "
                                             "Europe (Windows-1252 or Latin-1) rather than UTF-8")};
}

void TestSheetTable::cellProblems()
{
    QFETCH(Rows, sheet);
    QFETCH(QStringList, problems);
    QVERIFY(writeFile(dir->filePath("t.fods"), flatSheet(sheet)));
    // The table is loaded by its bare name, so the messages begin with "t.fods" and not with the
    // path of a temporary folder.
    QVERIFY(QDir::setCurrent(dir->path()));
    AliasTable loaded;
    Problems found;
    TableOrigin origin;
    QCOMPARE(loadTable("t.fods", QString(), loaded, found, origin), LoadResult::Loaded);
    // Compares text, number and order of the problems at once; described puts the severity in
    // front, which formatted leaves out.
    QCOMPARE(described(found), problems);
}

void TestSheetTable::formatByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // LoadResult is kept as an int, as no meta type is declared for it here; the test casts its
    // result to match.
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<Rows>("table");

    const QByteArray ods = writeSheet(TableFormat::Ods, "aliases", {{"A", "root", "ann"}});
    const QByteArray xlsx = writeSheet(TableFormat::Xlsx, "aliases", {{"A", "root", "ann"}});
    const Rows root{{"A", "root", "ann"}};
    QTest::newRow("ods") << "t.ods" << ods << int(LoadResult::Loaded) << QStringList{} << root;
    QTest::newRow("xlsx") << "t.xlsx" << xlsx << int(LoadResult::Loaded) << QStringList{} << root;
    // The content decides how the file is read; an ending that disagrees costs a warning, and the
    // row is loaded all the same.
    QTest::newRow("a .csv that is an .ods")
            << "t.csv" << ods << int(LoadResult::Loaded)
            << QStringList{"warning: t.csv: is an OpenDocument spreadsheet (a zip file), and is read as such"} << root;
    QTest::newRow("an .ods that is CSV")
            << "t.ods" << QByteArray("A,root,ann\n") << int(LoadResult::Loaded)
            << QStringList{"warning: t.ods: is no spreadsheet but text (CSV), and is read as such"} << root;
    QByteArray otherZip = ods;
    otherZip.replace("opendocument.spreadsheet", "opendocument.text\0\0\0\0\0\0\0");
    QTest::newRow("a zip that is no spreadsheet")
            << "t.csv" << otherZip << int(LoadResult::NotRead)
            << QStringList{"error: t.csv: is a zip file, but neither an OpenDocument spreadsheet nor an Excel "
                           "workbook"}
            << Rows{};
    // Half the file lacks the directory that a zip keeps at its end. The empty list does not mean
    // that no problem is expected: with a result other than Loaded, the test wants exactly one
    // error, in words it does not fix.
    QTest::newRow("a truncated spreadsheet") << "t.ods" << ods.left(ods.size() / 2) << int(LoadResult::NotRead)
                                             << QStringList{} << Rows{};
}

void TestSheetTable::formatByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QStringList, problems);
    QFETCH(Rows, table);
    QVERIFY(QDir::setCurrent(dir->path()));
    QVERIFY(writeFile(name, content));
    AliasTable loaded;
    Problems found;
    TableOrigin origin;
    QCOMPARE(int(loadTable(name, QString(), loaded, found, origin)), result);
    if (problems.isEmpty() && result != int(LoadResult::Loaded)) {
        // The reader's own words; what matters is that one error names the file.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().severity, Problem::Error);
        QVERIFY2(found.first().formatted().startsWith(name + ": "), qPrintable(found.first().formatted()));
    } else {
        QCOMPARE(described(found), problems);
    }
    // Holds for failures too: a file that is not read must leave the table empty.
    QCOMPARE(loaded.toRows(), table);
}

void TestSheetTable::chosenSheet()
{
    QVERIFY(QDir::setCurrent(dir->path()));
    QByteArray two = flatSheet({{"A", "first", "x"}}, "One");
    // flatSheet writes one sheet, so the second is put in between the end of the first and the end
    // of the document. This relies on the exact closing tags that flatSheet writes: if they
    // change, nothing is replaced and the sheet asked for below is missing.
    two.replace("</table:table></office:spreadsheet>",
                "</table:table><table:table table:name=\"Two and more\"><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>A</text:p></table:table-cell>"
                "<table:table-cell office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p></table:table-cell>"
                "</table:table-row></table:table></office:spreadsheet>");
    QVERIFY(writeFile("t.fods", two));
    AliasTable loaded;
    Problems found;
    TableOrigin origin;
    QCOMPARE(loadTable("t.fods", "Two and more", loaded, found, origin), LoadResult::Loaded);
    // The extra parentheses keep the macro from taking the commas inside the braces for its own.
    QCOMPARE(loaded.toRows(), (Rows{{"A", "2"}}));
    QCOMPARE(origin.sheet, QStringLiteral("Two and more"));
    // The row counts from the start of the chosen sheet, and a sheet name with spaces stands in
    // quotes in the address.
    QCOMPARE(described(found),
             QStringList{"warning: t.fods:1: 'Two and more'!B1: the cell holds a number, not text, and shows \"2\": "
                         "the alias takes what it shows; make the cell text (in Calc, Format Cells, Text, and "
                         "type it again; in Excel, a ' before it)"});
    // Starts afresh, so that the count below is that of the next load alone.
    found = Problems();

    // A sheet that is not there is an error; no other sheet is read in its place. The row left in
    // loaded by the load before must be gone.
    QCOMPARE(loadTable("t.fods", "Three", loaded, found, origin), LoadResult::NotRead);
    QVERIFY(loaded.isEmpty());
    QCOMPARE(found.size(), 1);

    QVERIFY(writeFile("t.csv", "A,a,x\n"));
    Problems csvProblems;
    QCOMPARE(loadTable("t.csv", "One", loaded, csvProblems, origin), LoadResult::NotRead);
    QCOMPARE(described(csvProblems),
             QStringList{"error: t.csv: has no sheet \"One\": it is a CSV file, not a spreadsheet"});
    QVERIFY(loaded.isEmpty());
}

// A check after loading knows the row only: the problem names the row's
// name cell, wherever the row starts.
void TestSheetTable::problemsOfLaterStagesNameTheNameCell()
{
    QVERIFY(QDir::setCurrent(dir->path()));
    QVERIFY(writeFile("t.fods", flatSheet({{"A", "a", "x"}, {"", "", "A", "b", "y"}}, "My sheet")));
    AliasTable loaded;
    Problems found;
    TableOrigin origin;
    // This load fills origin, which placeInSheet needs below to find the cells.
    QCOMPARE(loadTable("t.fods", QString(), loaded, found, origin), LoadResult::Loaded);
    Problems later;
    // problemAt counts rows from 0: row 0 is shown as "t.fods:1". In the second row the tag stands
    // in C2, so its name cell is D2.
    later.append(problemAt(Problem::Error, "t.fods", 0, "first"));
    later.append(problemAt(Problem::Error, "t.fods", 1, "second"));
    // A problem of the whole file has no row, so placeInSheet leaves it without a cell.
    later.append(problemOf(Problem::Warning, "t.fods", "whole"));
    placeInSheet(later, origin);
    QCOMPARE(formatted(later), (QStringList{"t.fods:1: 'My sheet'!B1: first", "t.fods:2: 'My sheet'!D2: second",
                                            "t.fods: whole"}));
}

void TestSheetTable::warnsOfASheetAtASpreadsheetsLimits_data()
{
    QTest::addColumn<PlacedCells>("cells");
    QTest::addColumn<QStringList>("problems"); // %1 the file

    // Both count from 0: row 1,048,575 is the sheet's row 1,048,576, and column 16,383 is XFD.
    const qsizetype lastRow = spreadsheetRows - 1, lastColumn = maxSheetColumns - 1;
    const PlacedCells root{{0, 0, "A"}, {0, 1, "root"}, {0, 2, "ann"}};
    const QString cutRows = "warning: %1: sheet \"First\" reaches row 1,048,576, the last one Excel and LibreOffice "
                            "Calc keep: if one of them saved this file, it dropped any rows past it, and their aliases "
                            "are not in the table; keep a table this large as CSV";
    // The rows below fill %2 with the sheet row and put "%1" back in place of %1, so that the test
    // can still fill in the file name: it runs each row with two files.
    const QString cutCells = "warning: %1:%2: First!XFD%2: the row reaches column XFD, the last one Excel and "
                             "LibreOffice Calc keep: if one of them saved this file, it dropped any cells past it, and "
                             "their members are not in the table; keep a row this long in a CSV table";
    QTest::newRow("an alias in the last row")
            << root + PlacedCells{{lastRow, 0, "A"}, {lastRow, 1, "last"}, {lastRow, 2, "bob"}}
            << QStringList{cutRows};
    // A row that gives no alias still shows that the sheet reached the limit, so it warns as well.
    QTest::newRow("a comment in the last row") << root + PlacedCells{{lastRow, 0, "# end"}} << QStringList{cutRows};
    QTest::newRow("an alias in the row before the last")
            << root + PlacedCells{{lastRow - 1, 0, "A"}, {lastRow - 1, 1, "last"}, {lastRow - 1, 2, "bob"}}
            << QStringList();
    // Each row that reaches the last column gets a warning of its own, while the warning for the
    // last row is given once for the sheet.
    QTest::newRow("a member in the last column, of an alias and of a list")
            << PlacedCells{{0, 0, "A"}, {0, 1, "wide"}, {0, 2, "ann"}, {0, lastColumn, "bob"},
                           {1, 0, "R"}, {1, 1, "list"}, {1, lastColumn, "carl"}}
            << QStringList{cutCells.arg("%1", "1"), cutCells.arg("%1", "2")};
    QTest::newRow("a member in the column before the last")
            << PlacedCells{{0, 0, "A"}, {0, 1, "wide"}, {0, 2, "ann"}, {0, lastColumn - 1, "bob"}} << QStringList();
    // The "#" in D1 ends the row, so the cell in XFD is not read and anything past it would not
    // have been either.
    QTest::newRow("the last column after a # that ends the row")
            << PlacedCells{{0, 0, "A"}, {0, 1, "wide"}, {0, 2, "ann"}, {0, 3, "# old"}, {0, lastColumn, "bob"}}
            << QStringList();
    QTest::newRow("the last column of a row that is no alias nor list")
            << root + PlacedCells{{1, 0, "C"}, {1, 1, "note"}, {1, lastColumn, "x"}} << QStringList();
    // The warning for a row comes before the one for the whole sheet.
    QTest::newRow("both")
            << PlacedCells{{0, 0, "A"}, {0, 1, "wide"}, {0, lastColumn, "bob"}, {lastRow, 0, "A"}, {lastRow, 1, "last"}, {lastRow, 2, "carl"}}
            << QStringList{cutCells.arg("%1", "1"), cutRows};
}

// Where a sheet reaches a spreadsheet's last row or column, a spreadsheet
// that saved it may have dropped what stood past them: said, read all the
// same.
void TestSheetTable::warnsOfASheetAtASpreadsheetsLimits()
{
    QFETCH(PlacedCells, cells);
    QFETCH(QStringList, problems);
    QVERIFY(QDir::setCurrent(dir->path()));
    // The same cells go through both formats, whose gaps are written in different ways, and must
    // give the same problems apart from the file name.
    for (const auto &[name, bytes] : QList<QPair<QString, QByteArray>>{{"t.ods", odsOfCells(cells)}, {"t.xlsx", xlsxOfCells(cells)}}) {
        QVERIFY(writeFile(name, bytes));
        AliasTable loaded;
        Problems found;
        TableOrigin origin;
        QCOMPARE(loadTable(name, QString(), loaded, found, origin), LoadResult::Loaded);
        QStringList expected;
        for (const QString &problem : problems)
            expected.append(problem.arg(name));
        QCOMPARE(described(found), expected);
        // Rows in the gaps count as blank ones, so the size is the last row plus one: 1,048,576
        // with a cell in the last row, even if that cell is a comment.
        QCOMPARE(loaded.size(), cells.last().row + 1);
    }
}

// A table that can't be opened says why, and what kind of table its name
// says it is: its content can't tell.
void TestSheetTable::tableNotOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("message");

    QTest::newRow("a missing CSV file") << "gone.csv" << false
                                        << "Can't open gone.csv as a CSV file to read: No such file or directory";
    // A name without a known ending counts as CSV.
    QTest::newRow("a missing table of another name")
            << "gone" << false << "Can't open gone as a CSV file to read: No such file or directory";
    QTest::newRow("a missing .ods") << "gone.ods" << false
                                    << "Can't open gone.ods as a spreadsheet to read: No such file or directory";
    QTest::newRow("a missing .xlsx, in capitals")
            << "GONE.XLSX" << false << "Can't open GONE.XLSX as a spreadsheet to read: No such file or directory";
    QTest::newRow("a missing .fods") << "gone.fods" << false
                                     << "Can't open gone.fods as a spreadsheet to read: No such file or directory";
    QTest::newRow("a folder") << "folder.csv" << true << "Can't open folder.csv as a CSV file to read: Is a directory";
    QTest::newRow("a folder named as a sheet")
            << "folder.ods" << true << "Can't open folder.ods as a spreadsheet to read: Is a directory";
}

void TestSheetTable::tableNotOpened()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QString, message);
    QVERIFY(QDir::setCurrent(dir->path()));
    if (folder)
        QVERIFY(QDir().mkdir(name));
    // Starts with a row in it, to show that a load that fails empties the table.
    AliasTable loaded{{"A", "old", "x"}};
    Problems found;
    TableOrigin origin;
    QCOMPARE(loadTable(name, QString(), loaded, found, origin), LoadResult::NotOpened);
    QVERIFY(loaded.isEmpty());
    // A file that can't be opened adds no problem. The caller gets the reason from
    // notOpenedMessage, which takes it from origin, so origin must be that of the failed load.
    QCOMPARE(described(found), QStringList());
    QCOMPARE(notOpenedMessage(name, origin), message);
}

// A file that is there but may not be read: the check of its format reads
// it first. Root reads it all the same.
void TestSheetTable::tableNotOpenedForPermission()
{
    if (::geteuid() == 0)
        QSKIP("root may read any file");
    QVERIFY(QDir::setCurrent(dir->path()));
    for (const QString name : {"closed.csv", "closed.ods"}) {
        QVERIFY(writeFile(name, "A,root,ann\n"));
        // Done after writing, as it leaves the owner only the right to write. The file can still
        // be removed with its folder, since that depends on the rights of the folder.
        QVERIFY(QFile::setPermissions(name, QFileDevice::WriteOwner));
        AliasTable loaded;
        Problems found;
        TableOrigin origin;
        QCOMPARE(loadTable(name, QString(), loaded, found, origin), LoadResult::NotOpened);
        // Both files hold the same CSV text, but it can't be read, so the ending alone makes
        // "closed.ods" a spreadsheet in the message.
        QCOMPARE(notOpenedMessage(name, origin),
                 QStringLiteral("Can't open %1 as %2 to read: Permission denied")
                         .arg(name, name.endsWith(".csv") ? "a CSV file" : "a spreadsheet"));
    }
}

// The moc file has to be included below, after the class: the class stands in a .cpp file, and its
// Q_OBJECT needs the code that moc writes for it.
QTEST_GUILESS_MAIN(TestSheetTable)
#include "tst_sheettable.moc"
