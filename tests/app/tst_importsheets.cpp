// rostrel --import to a spreadsheet, run as a user runs it: -o TABLE.ods or
// TABLE.xlsx gives a workbook whose cells are the cells of the CSV table,
// every one text, that converts back to what the mail system reads from
// the original; LibreOffice Calc opens and saves it without changing a
// cell. Importing to CSV tells what a spreadsheet would re-type or cut.

#include "libreoffice.h"
#include "postalias.h"
#include "runprocess.h"
#include "scratchfiles.h"
#include "../sheet/sheettesting.h"

#include "sheet/spreadsheet.h"
#include "text/text.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rostrel;

Q_DECLARE_METATYPE(rostrel::TableFormat)

namespace {

const QString corpus = QStringLiteral(ROSTREL_CORPUS);

// The program as cron runs it, without a display (rostrelprocess.h names
// its function after the namespace this test uses).
Result runRostrel(const QString &dir, const QStringList &arguments)
{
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

QString extensionOf(TableFormat format)
{
    return format == TableFormat::Ods ? "ods" : "xlsx";
}

// The texts of the first sheet of `path`, each cell checked to be text.
QList<QStringList> textCells(const QString &path, TableFormat format)
{
    const ReadSheet read = readAll(path, format);
    if (!read.reading.read) {
        QTest::qFail(qPrintable(read.reading.error), __FILE__, __LINE__);
        return {};
    }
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
    writeFile(dir + "/back.csv", csvOf(rows));
    const Result converted = runRostrel(dir, {"-r", "back.csv", "-w", "-x", "-o", "back"});
    QCOMPARE(converted.exitCode, 0);
    SKIP_UNLESS_POSTALIAS();
    const Postalias postalias(dir);
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("back", errors), qPrintable(errors));
    const QMap<QString, QString> expected = postalias.dump("original");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(postalias.dump("back"), expected);
}

} // namespace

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
    void refusesSpreadsheetsItDoesNotWrite_data();
    void refusesSpreadsheetsItDoesNotWrite();
    void replacesASheetOnlyWithF();

private:
    QTemporaryDir *dir = nullptr;
};

void TestImportSheets::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(dir->filePath("config.cfg"), "");
}

void TestImportSheets::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestImportSheets::writesTheCellsOfTheCsvTableAsText_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("table");
    QTest::addColumn<TableFormat>("format");
    QTest::addColumn<QStringList>("importSwitches");

    const QStringList literal, lists{"--import-lists"};
    for (const char *name : {"sendmail", "quoting"}) {
        const QByteArray original = readFile(corpus + "/" + name + ".aliases");
        QVERIFY(!original.isEmpty());
        QTest::addRow("%s to ods", name) << original << "table.ods" << TableFormat::Ods << literal;
        QTest::addRow("%s to xlsx", name) << original << "table.xlsx" << TableFormat::Xlsx << literal;
        QTest::addRow("%s to ods, shared lists", name) << original << "table.ods" << TableFormat::Ods << lists;
        QTest::addRow("%s to xlsx, shared lists", name) << original << "table.xlsx" << TableFormat::Xlsx << lists;
    }
    QTest::newRow("re-typed texts to ods") << retypedTexts << "table.ods" << TableFormat::Ods << literal;
    QTest::newRow("re-typed texts to xlsx") << retypedTexts << "table.xlsx" << TableFormat::Xlsx << literal;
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

    const Result asCsv = runRostrel(dir->path(), QStringList{"--import", "original", "-o", "table.csv"} + importSwitches);
    QCOMPARE(asCsv.exitCode, 0);
    const Result asSheet = runRostrel(dir->path(), QStringList{"--import", "original", "-o", table} + importSwitches);
    QCOMPARE(asSheet.errors, QString());
    QCOMPARE(asSheet.output, QString());
    QCOMPARE(asSheet.exitCode, 0);

    QString mismatch;
    QCOMPARE(detectTableFormat(readFile(dir->filePath(table)), table, mismatch), format);
    QCOMPARE(mismatch, QString());
    const QList<QStringList> cells = textCells(dir->filePath(table), format);
    QVERIFY(!cells.isEmpty());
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
    QCOMPARE(cells.value(1), QStringList({"A", "007", "ann"}));
    QCOMPARE(cells.value(9), QStringList({"A", "tab", "\"a b\"", "x"}));

    QVERIFY(QDir(dir->path()).mkdir("saved"));
    const QString made = convertWithCalc(dir->filePath(table), extensionOf(saved), dir->filePath("saved"),
                                         dir->filePath("profile"));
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
    if (target.isEmpty())
        QVERIFY(imported.output.startsWith("C,007 and =sum in a comment\nA,007,ann\n"));
    else
        QVERIFY(QFileInfo(dir->filePath(target.last())).size() > 0);
}

void TestImportSheets::warnsOfWhatASpreadsheetCuts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("warnings");

    const QString wide = "%1: warning: 1 row holds more than 16384 cells, the columns a spreadsheet program has; it drops "
                         "the cells past them as it opens the file%2: line 1 (17002 cells)";
    const QString unread = ", and Rostrel reads no sheet with a cell past them";
    const QString tall = "%1: warning: 1 cell holds more than 32767 characters, as many as Excel keeps in a cell, and Calc "
                         "as it saves an .xlsx file; the rest is cut: line 2 (40000 characters); an .ods file keeps "
                         "them (-o table.ods)";
    QTest::newRow("CSV") << "table.csv" << QStringList{wide.arg("table.csv", ""), tall.arg("table.csv")};
    QTest::newRow("xlsx") << "table.xlsx" << QStringList{wide.arg("table.xlsx", unread), tall.arg("table.xlsx")};
    QTest::newRow("ods") << "table.ods" << QStringList{wide.arg("table.ods", unread)};
}

void TestImportSheets::warnsOfWhatASpreadsheetCuts()
{
    QFETCH(QString, table);
    QFETCH(QStringList, warnings);
    QByteArray members;
    for (int i = 0; i < 17000; ++i)
        members += (i > 0 ? ", m" : "m") + QByteArray::number(i) + "@example.org";
    writeFile(dir->filePath("original"), "everyone: " + members + "\nlong: " + QByteArray(40000, 'x') + "\n");
    const Result imported = runRostrel(dir->path(), {"--import", "original", "-o", table});
    QCOMPARE(imported.errors.split('\n', Qt::SkipEmptyParts), warnings);
    QCOMPARE(imported.exitCode, 0);
    QVERIFY(QFileInfo(dir->filePath(table)).size() > 0);
    if (table.endsWith(".csv"))
        return;
    // As the warning says, the sheet written is not read back.
    const ReadSheet read = readAll(dir->filePath(table), table.endsWith(".ods") ? TableFormat::Ods : TableFormat::Xlsx);
    QVERIFY(!read.reading.read);
    QVERIFY2(read.reading.error.contains("past column XFD"), qPrintable(read.reading.error));
}

void TestImportSheets::refusesSpreadsheetsItDoesNotWrite_data()
{
    QTest::addColumn<QString>("table");

    QTest::newRow("flat OpenDocument") << "table.fods";
    QTest::newRow("Excel with macros") << "table.XLSM";
    QTest::newRow("old Excel") << "table.xls";
}

void TestImportSheets::refusesSpreadsheetsItDoesNotWrite()
{
    QFETCH(QString, table);
    writeFile(dir->filePath("original"), "root: ann\n");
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

    QVERIFY(QFile::setPermissions(dir->filePath("table.ods"), QFile::ReadOwner | QFile::WriteOwner));
    imported = runRostrel(dir->path(), {"--import", "original", "-o", "table.ods", "-f"});
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(textCells(dir->filePath("table.ods"), TableFormat::Ods), QList<QStringList>({{"A", "root", "ann"}}));
    struct stat replaced;
    QCOMPARE(::stat(QFile::encodeName(dir->filePath("table.ods")).constData(), &replaced), 0);
    QCOMPARE(replaced.st_mode & 0777, 0600u);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"config.cfg", "original", "table.ods"}));
}

QTEST_GUILESS_MAIN(TestImportSheets)
#include "tst_importsheets.moc"
