// rostrel --import to a spreadsheet, run as a user runs it: -o TABLE.ods or
// TABLE.xlsx gives a workbook whose cells are the cells of the CSV table,
// every one text, that converts back to what the mail system reads from
// the original; LibreOffice Calc opens and saves it without changing a
// cell. Importing to CSV tells what a spreadsheet would re-type or cut.

#include "libreoffice.h"
#include "longruns.h"
#include "postalias.h"
#include "runprocess.h"
#include "scratchfiles.h"
#include "../sheet/sheettesting.h"

#include "sheet/spreadsheet.h"
#include "text/text.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rostrel;

// Runs the rostrel program as a child process on alias files in a scratch directory and judges it
// by its exit code, the exact text of its messages and the files it leaves. Each test writes the
// file "original" first, imports it to a table, and reads a workbook back through textCells, which
// also checks the cell types. csvOf turns those cells into CSV again, and
// convertsBackToTheOriginal feeds that to a second run of rostrel and compares the resulting
// aliases through postalias. The Calc tests put a LibreOffice conversion between the import and
// the reading. The scratch directory is new for each data row, while the Calc session is shared by
// the whole test object.
Q_DECLARE_METATYPE(rostrel::TableFormat)

namespace {

// The build must define ROSTREL_CORPUS as a string literal, since QStringLiteral takes nothing
// else; ROSTREL_EXECUTABLE below is used the same way.
const QString corpus = QStringLiteral(ROSTREL_CORPUS);

// The program as cron runs it, without a display (rostrelprocess.h names
// its function after the namespace this test uses).
Result runRostrel(const QString &dir, const QStringList &arguments)
{
    // These variables lead a Qt program to an X11 or Wayland display or choose its platform
    // plugin. A value left from a developer's desktop session could hide that the program needs
    // one.
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), arguments,
               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
}

// What a spreadsheet takes for something else when it opens a CSV file, in
// names, members and a comment, and a tab in double quotes, which the mail
// system reads as a space.
const QByteArray retypedTexts = "# 007 and =sum in a comment\n"
                                "007: ann\n"
                                "0800: bob\n"
                                "+1555: carl\n"
                                "2024-01-02: dora\n"
                                "=sum: erin\n"
                                "\xc5\x82: \xc3\xbc\n"
                                "numbers: 1e5, 1.50, +1555, 007, 0800\n"
                                "times: 12:30, 50%, true, =sum\n"
                                "tab: \"a\tb\", x\n";

// Gives both the file name extension and the target that Calc is asked to convert to. Every value
// but Ods yields "xlsx", so it suits only the two workbook formats that the Calc tests pass.
QString extensionOf(TableFormat format)
{
    return format == TableFormat::Ods ? "ods" : "xlsx";
}

// The texts of the first sheet of `path`, each cell checked to be text.
QList<QStringList> textCells(const QString &path, TableFormat format)
{
    // QFAIL can't be used in this function, because it expands to a return without a value. qFail
    // only records the failure, so the caller runs on with an empty list and needs its own check
    // to stop.
    const ReadSheet read = readAll(path, format);
    if (!read.reading.read) {
        QTest::qFail(qPrintable(read.reading.error), __FILE__, __LINE__);
        return {};
    }
    // The type is checked apart from the text, since a number cell could show the same text as a
    // text cell. A cell without text must be Empty, any other must be Text: "007" stored as a
    // number fails here even if it reads back as "007".
    for (const QList<SheetCell> &row : read.cells)
        for (const SheetCell &cell : row)
            if (cell.type != (cell.text.isEmpty() ? CellType::Empty : CellType::Text)) {
                QTest::qFail(qPrintable("a cell is no text: " + shown(cell)), __FILE__, __LINE__);
                return {};
            }
    return trimmedTexts(read.texts);
}

// `rows` as a CSV table.
QByteArray csvOf(const QList<QStringList> &rows)
{
    // Each row ends in a newline, the last one too, and each cell goes through the program's own
    // quoteCsvItem. This lets a test compare the result byte for byte with the CSV table that
    // rostrel writes. No rows give no bytes at all.
    QString csv;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(quoteCsvItem(cell));
        csv += cells.join(',') + '\n';
    }
    return csv.toUtf8();
}

// The table `rows`, converted in `dir` (as "back.csv", to "back"), gives
// the aliases that postalias reads from `dir`/original.
void convertsBackToTheOriginal(const QString &dir, const QList<QStringList> &rows)
{
    // The caller must have written "original" to the same directory. A failed check in here leaves
    // only this function, not the test that called it, so the tests call it as their last step.
    writeFile(dir + "/back.csv", csvOf(rows));
    const Result converted = runRostrel(dir, {"-r", "back.csv", "-w", "-x", "-o", "back"});
    QCOMPARE(converted.exitCode, 0);
    // This comes after the conversion, so that a machine without postalias still checks that
    // rostrel accepts the table and exits with 0.
    SKIP_UNLESS_POSTALIAS();
    const Postalias postalias(dir);
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("back", errors), qPrintable(errors));
    const QMap<QString, QString> expected = postalias.dump("original");
    // Two empty maps would compare equal, so a dump that returned nothing for both files must not
    // pass for agreement.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(postalias.dump("back"), expected);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the test of the same name and runs once, before init(), so `dir` is still
// null in it. init() and cleanup() then run around every row, which gives each row an empty
// directory of its own.
class TestImportSheets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesTheCellsOfTheCsvTableAsText_data();
    void writesTheCellsOfTheCsvTableAsText();
    void calcKeepsEveryCell_data();
    void calcKeepsEveryCell();
    void warnsOfWhatASpreadsheetRetypes_data();
    void warnsOfWhatASpreadsheetRetypes();
    void warnsOfWhatASpreadsheetCuts_data();
    void warnsOfWhatASpreadsheetCuts();
    void refusesASheetASpreadsheetWouldCut_data();
    void refusesASheetASpreadsheetWouldCut();
    void calcKeepsNoMoreThanItsLimits_data();
    void calcKeepsNoMoreThanItsLimits();
    void refusesSpreadsheetsItDoesNotWrite_data();
    void refusesSpreadsheetsItDoesNotWrite();
    void replacesASheetOnlyWithF();

private:
    QTemporaryDir *dir = nullptr;
    // Lives as long as the test object, so the rows that need Calc share one session, unlike
    // `dir`, which is replaced for each row.
    CalcSession calc;
};

void TestImportSheets::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    // The directory listings compared in later tests name config.cfg too, so a change here has to
    // be made there as well.
    writeFile(dir->filePath("config.cfg"), "");
}

void TestImportSheets::cleanup()
{
    delete dir;
    // Reset so that no later code can reach the deleted directory, and so that a second delete
    // would do nothing.
    dir = nullptr;
}

void TestImportSheets::writesTheCellsOfTheCsvTableAsText_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("table");
    // The column type has to be known to Qt's metatype system, hence the Q_DECLARE_METATYPE at the
    // top. The declaration stands outside the unnamed namespace, as it specializes a template of
    // Qt's.
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QStringList>("importSwitches");

    const QStringList literal, lists{"--import-lists"};
    for (const char *name : {"sendmail", "quoting"}) {
        const QByteArray original = readFile(corpus + "/" + name + ".aliases");
        // A missing or empty corpus file fails here, instead of giving rows that would compare one
        // empty table with another.
        QVERIFY(!original.isEmpty());
        QTest::addRow("%s to ods", name) << original << "table.ods" << TableFormat::Ods << literal;
        QTest::addRow("%s to xlsx", name) << original << "table.xlsx" << TableFormat::Xlsx << literal;
        QTest::addRow("%s to ods, shared lists", name) << original << "table.ods" << TableFormat::Ods << lists;
        QTest::addRow("%s to xlsx, shared lists", name) << original << "table.xlsx" << TableFormat::Xlsx << lists;
    }
    QTest::newRow("re-typed texts to ods") << retypedTexts << "table.ods" << TableFormat::Ods << literal;
    QTest::newRow("re-typed texts to xlsx") << retypedTexts << "table.xlsx" << TableFormat::Xlsx << literal;
    // The names in capitals check that the format is chosen from the extension whatever its case:
    // "TABLE.ODS" must give an Ods workbook, "Table.Xlsx" an Xlsx one.
    QTest::newRow("extension in capitals, ods") << retypedTexts << "TABLE.ODS" << TableFormat::Ods << literal;
    QTest::newRow("extension in capitals, xlsx") << retypedTexts << "Table.Xlsx" << TableFormat::Xlsx << literal;
}

// Read back, the workbook holds the rows of the CSV table that the same
// import writes, each cell text; and they convert back to the aliases the
// mail system reads from the original.
void TestImportSheets::writesTheCellsOfTheCsvTableAsText()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, table);
    QFETCH(TableFormat, format);
    QFETCH(QStringList, importSwitches);
    writeFile(dir->filePath("original"), original);

    // The same import is run twice with the same switches, once to CSV and once to the workbook,
    // so that the CSV table serves as the expected content. Its warnings aren't compared here,
    // because the re-typed texts do cause one for CSV; the workbook must cause none.
    const Result asCsv = runRostrel(dir->path(), QStringList{"--import", "original", "-o", "table.csv"} + importSwitches);
    QCOMPARE(asCsv.exitCode, 0);
    const Result asSheet = runRostrel(dir->path(), QStringList{"--import", "original", "-o", table} + importSwitches);
    QCOMPARE(asSheet.errors, QString());
    QCOMPARE(asSheet.output, QString());
    QCOMPARE(asSheet.exitCode, 0);

    QString mismatch;
    // Looks at the bytes as well as the name: a CSV table written under the name table.ods must
    // not pass. `mismatch` has to stay empty, so content and extension agree.
    QCOMPARE(detectTableFormat(readFile(dir->filePath(table)), table, mismatch), format);
    QCOMPARE(mismatch, QString());
    const QList<QStringList> cells = textCells(dir->filePath(table), format);
    QVERIFY(!cells.isEmpty());
    // The first comparison is of parsed cells and shows which one differs. The second is of bytes,
    // so it also holds the quoting and the line ends of the CSV table to what csvOf writes.
    QCOMPARE(cells, csvRows(QString::fromUtf8(readFile(dir->filePath("table.csv")))));
    QCOMPARE(csvOf(cells), readFile(dir->filePath("table.csv")));
    convertsBackToTheOriginal(dir->path(), cells);
}

void TestImportSheets::calcKeepsEveryCell_data()
{
    QTest::addColumn<TableFormat>("written");
    QTest::addColumn<TableFormat>("saved");

    QTest::newRow("ods saved as ods") << TableFormat::Ods << TableFormat::Ods;
    QTest::newRow("xlsx saved as xlsx") << TableFormat::Xlsx << TableFormat::Xlsx;
    QTest::newRow("ods saved as xlsx") << TableFormat::Ods << TableFormat::Xlsx;
    QTest::newRow("xlsx saved as ods") << TableFormat::Xlsx << TableFormat::Ods;
}

// The imported workbook, opened and saved by Calc, still holds every cell
// as it was, as text, and converts back to the original's aliases.
void TestImportSheets::calcKeepsEveryCell()
{
    QFETCH(TableFormat, written);
    QFETCH(TableFormat, saved);
    SKIP_UNLESS_LIBREOFFICE();
    writeFile(dir->filePath("original"), retypedTexts);
    const QString table = "table." + extensionOf(written);
    const Result imported = runRostrel(dir->path(), {"--import", "original", "-o", table});
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    const QList<QStringList> cells = textCells(dir->filePath(table), written);
    // Spot checks that the table holds what the test is about before Calc gets it. Row 0 is the
    // comment, so "007: ann" is row 1, and the tab line, the tenth, is row 9 with its tab now a
    // space. value() gives an empty list past the end, so a short table fails the comparison and
    // doesn't crash.
    QCOMPARE(cells.value(1), QStringList({"A", "007", "ann"}));
    QCOMPARE(cells.value(9), QStringList({"A", "tab", "\"a b\"", "x"}));

    // Calc saves to a directory of its own. With the same format on both sides, the saved file
    // could otherwise land on the imported one, and the test would compare a file with itself.
    QVERIFY(QDir(dir->path()).mkdir("saved"));
    const QString made = calc.convert(dir->filePath(table), extensionOf(saved), dir->filePath("saved"));
    QVERIFY(!made.isEmpty());
    QCOMPARE(textCells(made, saved), cells);
    convertsBackToTheOriginal(dir->path(), textCells(made, saved));
}

void TestImportSheets::warnsOfWhatASpreadsheetRetypes_data()
{
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QString>("warning");

    const QString cells = "14 cells for numbers, dates, times, truth values or formulas, and saves them changed: "
                          "\"007\" (line 2), \"0800\" (line 3), \"+1555\" (line 4), \"2024-01-02\" (line 5), "
                          "\"=sum\" (line 6) and 9 more";
    QTest::newRow("CSV") << QStringList{"-o", "table.csv"}
                         << "table.csv: warning: a spreadsheet program opening this CSV file takes " + cells
                                    + "; written as an .ods or .xlsx file (-o table.ods), every cell stays text\n";
    // Standard output has no file name to build the suggestion from, so the message says TABLE.ods
    // in capitals where the row above has table.ods.
    QTest::newRow("standard output") << QStringList()
                                     << "standard output: warning: a spreadsheet program opening this CSV file takes " + cells
                                                + "; written as an .ods or .xlsx file (-o TABLE.ods), every cell stays text\n";
    QTest::newRow("ods") << QStringList{"-o", "table.ods"} << QString();
    QTest::newRow("xlsx") << QStringList{"-o", "table.xlsx"} << QString();
}

// One warning, and the table written: the exit status is 0.
void TestImportSheets::warnsOfWhatASpreadsheetRetypes()
{
    QFETCH(QStringList, target);
    QFETCH(QString, warning);
    writeFile(dir->filePath("original"), retypedTexts);
    const Result imported = runRostrel(dir->path(), QStringList{"--import", "original"} + target);
    QCOMPARE(imported.errors, warning);
    QCOMPARE(imported.exitCode, 0);
    // With no -o the table goes to standard output, and its first two rows are compared there.
    // Otherwise the last item of `target` is the name of the file, which must exist and not be
    // empty.
    if (target.isEmpty())
        QVERIFY(imported.output.startsWith("C,007 and =sum in a comment\nA,007,ann\n"));
    else
        QVERIFY(QFileInfo(dir->filePath(target.last())).size() > 0);
}

void TestImportSheets::warnsOfWhatASpreadsheetCuts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("warnings");

    const QString wide = "table.csv: warning: 1 row holds more than 16,384 cells, the columns a spreadsheet program has; it drops "
                         "the cells past them as it opens the file: line 1 (17,002 cells)";
    const QString tall = "%1: warning: 1 cell holds more than 32,767 characters, as many as Excel keeps in a cell, and Calc "
                         "as it saves an .xlsx file; the rest is cut: line %2 (40,000 characters); an .ods file keeps "
                         "them (-o table.ods)";
    QTest::newRow("CSV") << "table.csv" << QStringList{wide, tall.arg("table.csv", "2")};
    QTest::newRow("xlsx") << "table.xlsx" << QStringList{tall.arg("table.xlsx", "1")};
    QTest::newRow("ods") << "table.ods" << QStringList();
}

// A sheet that a spreadsheet would cut is refused (refusesASheetASpreadsheetWouldCut):
// the row of too many cells goes to CSV only.
void TestImportSheets::warnsOfWhatASpreadsheetCuts()
{
    QFETCH(QString, table);
    QFETCH(QStringList, warnings);
    QByteArray members;
    for (int i = 0; i < 17000; ++i)
        members += (i > 0 ? ", m" : "m") + QByteArray::number(i) + "@example.org";
    const QByteArray wide = table.endsWith(".csv") ? "everyone: " + members + "\n" : QByteArray();
    writeFile(dir->filePath("original"), wide + "long: " + QByteArray(40000, 'x') + "\n");
    const Result imported = runRostrel(dir->path(), {"--import", "original", "-o", table});
    QCOMPARE(imported.errors.split('\n', Qt::SkipEmptyParts), warnings);
    QCOMPARE(imported.exitCode, 0);
    QVERIFY(QFileInfo(dir->filePath(table)).size() > 0);
    if (table.endsWith(".csv"))
        return;
    const QList<QStringList> cells = textCells(dir->filePath(table), table.endsWith(".ods") ? TableFormat::Ods : TableFormat::Xlsx);
    // Cell 2 follows the type and the name. All 40,000 characters must be there in the .xlsx file
    // too: rostrel warns of what Excel keeps, but doesn't shorten the text itself.
    QCOMPARE(cells.value(0).value(2).size(), 40000);
}

void TestImportSheets::refusesASheetASpreadsheetWouldCut_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("csvWarning");

    QByteArray tall;
    // The loop includes spreadsheetRows, so it writes one alias more than a sheet has rows:
    // 1,048,577 lines, a0 to a1048576.
    for (qsizetype i = 0; i <= spreadsheetRows; ++i)
        tall += 'a' + QByteArray::number(i) + ": m" + QByteArray::number(i) + '\n';
    QTest::newRow("rows, ods")
            << tall << "aliases.ods"
            << "aliases.ods: error: this sheet would hold 1,048,577 rows; Excel and LibreOffice Calc keep 1,048,576 and drop "
               "the rest, row 1,048,577: import to a .csv file instead (-o aliases.csv); nothing is written\n"
            << "aliases.csv: warning: this CSV file holds 1,048,577 rows; Excel and LibreOffice Calc keep 1,048,576 and drop "
               "the rest as they open it, line 1,048,577; edit it with a text editor instead\n";
    QTest::newRow("columns, xlsx")
            << "root: ann\neveryone: " + QByteArray("m, ").repeated(maxSheetColumns - 1) + "m\n" << "aliases.xlsx"
            << "aliases.xlsx: error: 1 row would hold more than 16,384 cells, the columns Excel and LibreOffice Calc have; "
               "they drop the cells past them, and Rostrel reads no sheet with a cell past them: line 2 (16,386 "
               "cells): import to a .csv file instead (-o aliases.csv); nothing is written\n"
            << "aliases.csv: warning: 1 row holds more than 16,384 cells, the columns a spreadsheet program has; it drops the "
               "cells past them as it opens the file: line 2 (16,386 cells)\n";
}

// Past a spreadsheet's last row or column, no sheet is written, not even
// with -f over an old one; the CSV table it suggests is.
void TestImportSheets::refusesASheetASpreadsheetWouldCut()
{
    LONG_RUN();
    QFETCH(QByteArray, original);
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    QFETCH(QString, csvWarning);
    writeFile(dir->filePath("original"), original);
    // The old file and -f are there to show that the refusal comes before anything is replaced:
    // its content must still be "kept" after the run.
    writeFile(dir->filePath(table), "kept");
    const Result refused = runRostrel(dir->path(), {"--import", "original", "-o", table, "-f"});
    QCOMPARE(refused.errors, refusal);
    QCOMPARE(refused.output, QString());
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(readFile(dir->filePath(table)), "kept");
    // entryList sorts by name, and "aliases" comes before "config.cfg" and "original". An exact
    // list also catches a temporary file left beside the table.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({table, "config.cfg", "original"}));

    const Result asCsv = runRostrel(dir->path(), {"--import", "original", "-o", "aliases.csv"});
    QCOMPARE(asCsv.errors, csvWarning);
    QCOMPARE(asCsv.exitCode, 0);
    // Each line of these originals becomes one row, so equal counts of newlines show that the CSV
    // table holds them all.
    QCOMPARE(readFile(dir->filePath("aliases.csv")).count('\n'), qsizetype(original.count('\n')));
}

void TestImportSheets::calcKeepsNoMoreThanItsLimits_data()
{
    QTest::addColumn<TableFormat>("saved");

    QTest::newRow("saved as ods") << TableFormat::Ods;
    QTest::newRow("saved as xlsx") << TableFormat::Xlsx;
}

// The limits the import keeps to are Calc's: opening a sheet with cells
// past row 1,048,576 and column XFD and saving it, Calc keeps those two
// and drops the rest. Read back, the sheet it saved warns of both.
void TestImportSheets::calcKeepsNoMoreThanItsLimits()
{
    LONG_RUN();
    QFETCH(TableFormat, saved);
    SKIP_UNLESS_LIBREOFFICE();
    // Builds OpenDocument XML by hand, because the import refuses to write a sheet this large and
    // so can't supply one. The text goes in unescaped, so it must not contain & or <.
    const auto cell = [](const QByteArray &text) {
        return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
    };
    const auto row = [](const QByteArray &cells) { return "<table:table-row>" + cells + "</table:table-row>"; };
    // "A", "wide" and "ann" fill three columns, and the repeated empty cell fills 16,380 more.
    // That puts "bob" in column 16,384, which is XFD, and "carl" one past it.
    const QByteArray emptyCells = "<table:table-cell table:number-columns-repeated=\""
            + QByteArray::number(maxSheetColumns - 4) + "\"/>";
    // Two rows stand before these 1,048,573 empty ones, so "last" falls on row 1,048,576 and
    // "past" on the one after. The repeat count keeps the file small.
    const QByteArray emptyRows = "<table:table-row table:number-rows-repeated=\"" + QByteArray::number(spreadsheetRows - 3)
            + "\"><table:table-cell/></table:table-row>";
    writeFile(dir->filePath("table.fods"),
              fodsOf("<table:table table:name=\"aliases\">" + row(cell("A") + cell("root") + cell("ann"))
                     + row(cell("A") + cell("wide") + cell("ann") + emptyCells + cell("bob") + cell("carl")) + emptyRows
                     + row(cell("A") + cell("last") + cell("dora")) + row(cell("A") + cell("past") + cell("erin"))
                     + "</table:table>"));
    QVERIFY(QDir(dir->path()).mkdir("saved"));
    const QString made = calc.convert(dir->filePath("table.fods"), extensionOf(saved), dir->filePath("saved"));
    QVERIFY(!made.isEmpty());

    const ReadSheet read = readAll(made, saved);
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    // The sizes show that Calc kept the sheet up to the very last row and column. The texts at the
    // edges, "bob" and "dora", show that it cut there and didn't move cells.
    QCOMPARE(read.texts.size(), spreadsheetRows);
    QCOMPARE(read.texts.value(1).size(), maxSheetColumns);
    QCOMPARE(read.texts.value(1).last(), "bob");
    QCOMPARE(read.texts.last(), QStringList({"A", "last", "dora"}));

    const QString table = "saved/" + QFileInfo(made).fileName();
    const Result converted = runRostrel(dir->path(), {"-r", table, "-w", "-x", "-o", "aliases"});
    // The conversion goes through with exit code 0: a sheet that ends exactly at a limit may be
    // complete, so rostrel can only warn that cells or rows may have been dropped.
    QCOMPARE(converted.errors.split('\n', Qt::SkipEmptyParts),
             QStringList({table + ":2: aliases!XFD2: warning: the row reaches column XFD, the last one Excel and LibreOffice "
                                  "Calc keep: if one of them saved this file, it dropped any cells past it, and their "
                                  "members are not in the table; keep a row this long in a CSV table",
                          table + ": warning: sheet \"aliases\" reaches row 1,048,576, the last one Excel and LibreOffice Calc "
                                  "keep: if one of them saved this file, it dropped any rows past it, and their aliases "
                                  "are not in the table; keep a table this large as CSV"}));
    QCOMPARE(converted.exitCode, 0);
    const QString aliases = QString::fromUtf8(readFile(dir->filePath("aliases")));
    // The 16,380 empty cells between "ann" and "bob" must not turn into members, so the alias
    // reads "ann, bob".
    QVERIFY2(aliases.contains("\nwide:\tann, bob\n") && aliases.contains("\nlast:\tdora\n"), qPrintable(aliases));
    QVERIFY(!aliases.contains("carl") && !aliases.contains("past"));
}

void TestImportSheets::refusesSpreadsheetsItDoesNotWrite_data()
{
    QTest::addColumn<QString>("table");

    QTest::newRow("flat OpenDocument") << "table.fods";
    QTest::newRow("Excel with macros") << "table.XLSM";
    QTest::newRow("old Excel") << "table.xls";
    QTest::newRow("binary Excel") << "table.xlsb";
}

void TestImportSheets::refusesSpreadsheetsItDoesNotWrite()
{
    QFETCH(QString, table);
    writeFile(dir->filePath("original"), "root: ann\n");
    // -f is given to show that it doesn't lift the refusal. The name is refused whatever its case,
    // as the row table.XLSM shows, and no file of that name may appear.
    const Result imported = runRostrel(dir->path(), {"--import", "original", "-o", table, "-f"});
    QCOMPARE(imported.errors, table + ": a table is written as CSV, .ods or .xlsx; give it one of those names\n");
    QCOMPARE(imported.exitCode, 1);
    QVERIFY(!QFileInfo::exists(dir->filePath(table)));
}

// A workbook is replaced as a CSV table is: only with -f, whole.
void TestImportSheets::replacesASheetOnlyWithF()
{
    writeFile(dir->filePath("original"), "root: ann\n");
    writeFile(dir->filePath("table.ods"), "kept");
    Result imported = runRostrel(dir->path(), {"--import", "original", "-o", "table.ods"});
    QCOMPARE(imported.errors, "table.ods: exists already; -f replaces it\n");
    QCOMPARE(imported.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("table.ods")), "kept");

    // A file created anew usually gets wider rights than 0600 from the umask. Setting 0600 on the
    // old file first lets the check below tell whether its rights were carried over to the new
    // workbook.
    QVERIFY(QFile::setPermissions(dir->filePath("table.ods"), QFile::ReadOwner | QFile::WriteOwner));
    imported = runRostrel(dir->path(), {"--import", "original", "-o", "table.ods", "-f"});
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(textCells(dir->filePath("table.ods"), TableFormat::Ods), QList<QStringList>({{"A", "root", "ann"}}));
    struct stat replaced;
    QCOMPARE(::stat(QFile::encodeName(dir->filePath("table.ods")).constData(), &replaced), 0);
    // The mask leaves only the permission bits, without the file type. The u suffix gives both
    // sides the same unsigned type, which QCOMPARE needs.
    QCOMPARE(replaced.st_mode & 0777, 0600u);
    // Nothing but the three expected files may remain, so a temporary file from the replacement
    // would fail here.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"config.cfg", "original", "table.ods"}));
}

// Starts the tests with a QCoreApplication, so that they run without a display. The .moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// compiled in the same file.
QTEST_GUILESS_MAIN(TestImportSheets)
#include "tst_importsheets.moc"
