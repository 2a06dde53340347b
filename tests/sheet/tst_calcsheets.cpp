// Spreadsheets as LibreOffice Calc makes and opens them: the files Calc
// makes of a flat sheet read as Calc's own CSV export of them gives them;
// the workbooks writeSheet makes, opened and saved again by Calc, keep
// every text; Calc's password-protected files are refused. One Calc, with
// a profile of its own in a temporary folder, serves the whole program
// (CalcSession). Each file Calc made is read whole and again cut into the
// smallest pieces (readAllInPieces), which must give the same.
//
// Where LibreOffice is not installed the tests are skipped, saying so;
// with ROSTREL_NEED_LIBREOFFICE=1 they fail instead.

#include "libreoffice.h"
#include "sheet/spreadsheet.h"
#include "sheettesting.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rostrel;

Q_DECLARE_METATYPE(rostrel::TableFormat)

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString extensionOf(TableFormat format)
{
    return format == TableFormat::Ods ? "ods" : "xlsx";
}

} // namespace

class TestCalcSheets : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void calcMadeFilesReadAsCalcExportsThem_data();
    void calcMadeFilesReadAsCalcExportsThem();
    void writtenTextsSurviveCalc_data();
    void writtenTextsSurviveCalc();
    void passwordProtectedFilesAreRefused();

private:
    CalcSession calc;
};

void TestCalcSheets::calcMadeFilesReadAsCalcExportsThem_data()
{
    QTest::addColumn<TableFormat>("format");

    QTest::newRow("ods") << TableFormat::Ods;
    QTest::newRow("xlsx") << TableFormat::Xlsx;
}

// typed.fods holds numbers of several formats, dates, times, truth
// values, formulas and their errors, texts with runs of spaces, a tab, two
// lines, a merged range, repeated cells and rows, and a second sheet.
void TestCalcSheets::calcMadeFilesReadAsCalcExportsThem()
{
    QFETCH(TableFormat, format);
    SKIP_UNLESS_LIBREOFFICE();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString made = calc.convert(QStringLiteral(ROSTREL_SHEET_FIXTURES "/typed.fods"), extensionOf(format), dir.path());
    QVERIFY(!made.isEmpty());

    const ReadSheet read = readAll(made, format);
    COMPARE_READ_IN_PIECES(read, made, format, QString());
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, "Aliases");
    QCOMPARE(read.lines, typedLines(false));

    for (const auto &[sheet, number] : QList<QPair<QString, int>>{{"Aliases", 1}, {"Other sheet", 2}}) {
        QDir(dir.path()).mkpath(sheet);
        const QString csv = calc.convert(made, calcCsvFilter.arg(number), dir.filePath(sheet));
        QVERIFY(!csv.isEmpty());
        QList<QStringList> expected = csvRows(readText(csv));
        if (number == 1) {
            // Calc's CSV gives the content that a merged range covers; the
            // sheet shows none.
            QCOMPARE(expected.value(4).value(2), "hidden");
            expected[4][2].clear();
        }
        const ReadSheet sheetRead = readAll(made, format, sheet);
        COMPARE_READ_IN_PIECES(sheetRead, made, format, sheet);
        QVERIFY2(sheetRead.reading.read, qPrintable(sheetRead.reading.error));
        QCOMPARE(trimmedTexts(sheetRead.texts), expected);
    }
}

void TestCalcSheets::writtenTextsSurviveCalc_data()
{
    QTest::addColumn<TableFormat>("written");
    QTest::addColumn<TableFormat>("saved");

    QTest::newRow("ods saved as ods") << TableFormat::Ods << TableFormat::Ods;
    QTest::newRow("xlsx saved as xlsx") << TableFormat::Xlsx << TableFormat::Xlsx;
    QTest::newRow("ods saved as xlsx") << TableFormat::Ods << TableFormat::Xlsx;
    QTest::newRow("xlsx saved as ods") << TableFormat::Xlsx << TableFormat::Ods;
}

void TestCalcSheets::writtenTextsSurviveCalc()
{
    QFETCH(TableFormat, written);
    QFETCH(TableFormat, saved);
    SKIP_UNLESS_LIBREOFFICE();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString original = dir.filePath("table." + extensionOf(written));
    {
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(writeSheet(written, "aliases", trickyRows));
    }
    QDir(dir.path()).mkpath("saved");
    const QString made = calc.convert(original, extensionOf(saved), dir.filePath("saved"));
    QVERIFY(!made.isEmpty());

    const ReadSheet read = readAll(made, saved);
    COMPARE_READ_IN_PIECES(read, made, saved, QString());
    QVERIFY2(read.reading.read, qPrintable(read.reading.error));
    QCOMPARE(read.reading.sheet, "aliases");
    QList<QStringList> expected = trimmedTexts(trickyRows);
    // Calc (7.4) drops a tab written as <text:tab/> as it loads an .ods,
    // its own ones too; an .xlsx keeps it.
    if (written == TableFormat::Ods)
        expected[1][1] = "ab";
    // Calc keeps all 70,000 characters, but writes an .xlsx cell cut at
    // Excel's 32,767.
    if (saved == TableFormat::Xlsx)
        expected[4][1].truncate(32767);
    QCOMPARE(read.texts, expected);
    for (const QList<SheetCell> &row : read.cells)
        for (const SheetCell &cell : row)
            QVERIFY2(cell.type == (cell.text.isEmpty() ? CellType::Empty : CellType::Text), qPrintable(cell.text.left(40)));
}

// Calc saves with a password only when asked over UNO, as the session
// asks it (CalcSession::protect).
void TestCalcSheets::passwordProtectedFilesAreRefused()
{
    SKIP_UNLESS_LIBREOFFICE();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ods = dir.filePath("locked.ods"), xlsx = dir.filePath("locked.xlsx");
    QVERIFY(calc.protect(ROSTREL_SHEET_FIXTURES "/typed.ods", ods, xlsx, "secret"));

    QString mismatch;
    for (const auto &[path, format] : QList<QPair<QString, TableFormat>>{{ods, TableFormat::Ods}, {xlsx, TableFormat::Xlsx}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(detectTableFormat(file.read(65536), path, mismatch), format);
        QCOMPARE(mismatch, QString());
        const ReadSheet read = readAll(path, format);
        COMPARE_READ_IN_PIECES(read, path, format, QString());
        QVERIFY(!read.reading.read);
        QCOMPARE(read.reading.error, path + ": it is password-protected (encrypted); save it without a password");
        QVERIFY(read.lines.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestCalcSheets)
// The sheets were read in pieces indeed.
void TestCalcSheets::cleanupTestCase()
{
    QVERIFY(rostrel::SplittingDevice::piecesMade() > 0);
}

#include "tst_calcsheets.moc"
