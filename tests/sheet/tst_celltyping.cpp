// Which texts a spreadsheet program re-types as it opens a CSV file: the
// answers for texts that Calc was seen to type or keep in one locale or
// another, and, where LibreOffice is installed, Calc itself as the judge:
// opening a CSV file of all of them in each locale, it types none that
// spreadsheetRetypes says it keeps.

#include "libreoffice.h"
#include "sheet/celltyping.h"
#include "sheet/spreadsheet.h"
#include "text/text.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rostrel;

namespace {

struct Case
{
    const char *text;
    bool retyped;
};

// The locale in which Calc types it, or "Excel", after each.
const Case cases[] = {
        // numbers
        {"007", true}, {"0800", true}, {"0", true}, {"2024", true}, {"00", true},
        {"+1555", true}, {"-5", true}, {"+0", true}, {"5-", true}, {"(5)", true},
        {"1e5", true}, {"1E+05", true}, {"2e-3", true}, {"123456789012345678901234", true},
        {"1.50", true},      // en
        {"1,50", true},      // de, fr
        {"1,000", true},     // en 1000, de 1
        {"1.000.000", true}, // de
        {"1 000", true},     // fr
        {"1'000", true},     // de-CH
        {"1.234,5", true}, {"1,234.5", true}, {"1 234,5", true},
        {".5", true}, {"5.", true}, {"0.", true}, {"1 1/2", true}, {"-0", true}, {"1.e5", true},
        {"0,5", true}, {",5", true}, {"1,5e3", true}, {"5,-", true}, // de, fr, es, it, nl, pt
        {" 7", true}, {"7 ", true},
        // percentages and money
        {"50%", true}, {"1%", true}, {"100 %", true}, {"5 %", true}, {"1.5%", true}, {"1,5 %", true}, {"-5%", true},
        {"$5", true}, {"$-5", true}, {"-$5", true}, {"5 $", true}, // en-US
        {"€5", true}, {"5€", true}, {"5 €", true},           // de, fr
        {"£5", true},                                        // en-GB
        // dates
        {"2024-01-02", true}, {"2024-1-2", true}, {"24-01-02", true},
        {"1/2/2024", true}, {"1/2/24", true}, {"1/2", true}, // en, fr
        {"31/12", true},                                     // fr
        {"1.2.2024", true}, {"2.1.", true}, {"1.2.3", true}, // de, fr
        {"1-2-3", true},                                     // fr
        {"1.5.", true}, {"1/2/3", true}, {"12/31/2024", true}, {"01.01.2024 12:30", true},
        {"1-2", true}, {"2024/01/02", true},                 // Excel
        {"2024-01-02 12:30", true}, {"2024-01-02T12:30", true}, {"1/2/2024 12:30", true},
        {"jan-2", true}, {"Jan 2", true}, {"January 2024", true}, {"dec-99", true}, {"2-Jan-2024", true},
        {"Jan-2024", true}, {"Jan. 2", true}, {"2 Jan", true}, {"2. Jan", true}, {"2. Januar 2024", true},
        {"1. Mai", true}, {"Mai 2", true}, {"mai-2", true}, {"2 mai", true}, {"Okt 3", true}, {"MÄRZ 3", true}, // de
        {"2-jan", true}, {"MARCH1", true}, {"sept2", true}, {"mar1", true},                    // Excel
        // times
        {"12:30", true}, {"1:2", true}, {"100:30", true}, {"12:30:15", true}, {"12:30:15.5", true},
        {"1:05 PM", true}, {"12:30 pm", true}, {"1:05PM", true}, {"10:00:00 AM", true}, {"00:00", true},
        {"24:00", true}, {"2024-01-02 12:30:00", true},
        // truth values
        {"true", true}, {"FALSE", true}, {"True", true},
        {"wahr", true}, {"FALSCH", true}, {"VRAI", true}, {"faux", true}, {"verdadero", true},
        {"falso", true}, {"vero", true}, {"waar", true}, {"onwaar", true}, {"verdadeiro", true},
        // formulas, and what Excel takes for one
        {"=sum", true}, {"=1", true}, {"-x", true}, {"+x", true}, {"@x", true}, {"=a=b", true},

        // addresses and names
        {"ann@example.org", false}, {"user123@example.org", false}, {"123@example.org", false},
        {"a-b", false}, {"x1", false}, {"1a", false}, {"a1b2", false}, {"1-a", false}, {"list-2024", false},
        {"root", false}, {"postmaster", false}, {"Ann Smith <ann@example.org>", false}, {"a b", false},
        {"\\root", false}, {"/dev/null", false}, {"/var/mail/2024", false}, {"|/bin/x 1", false},
        {"\"|/bin/x 1\"", false}, {":include:/etc/mail/list2", false}, {"[10.0.0.1]", false},
        {"ł", false}, {"ü", false}, {"v1.2", false}, {"3com", false}, {"1st", false},
        // look like numbers, dates or times, but are text to every program
        {"10.0.0.1", false}, {"12,30.5", false}, {"3.14.15", false}, {"13/13", false}, {"2/30", false},
        {"12-34", false}, {"2024-13-45", false}, {"02/30/2024", false}, {"0x10", false}, {"1e", false},
        {"e5", false}, {"1e5x", false}, {"USD 5", false}, {"'007", false}, {"#N/A", false},
        {"\u0661\u0662\u0663", false}, {"\uff11\uff12\uff13", false}, {"nan", false}, {"inf", false},
        {"yes", false}, {"may", false}, {"march", false}, {"junior1", false}, {"dec2hex", false},
        {"2024-01", false}, {"12.30.", false}, {"1.5.2024.", false}, {"2024-01-02Z", false}, {"T12:30", false},
        {"2024-W01", false}, {"12h30", false}, {"5e", false}, {"x%", false}, {"%5", false}, {"EUR 5", false},
        {"\u22125", false}, // a minus sign, not a hyphen
        {"=", false}, {"@", false}, {"+", false}, {"-", false}, {"", false}, {"   ", false},
};

QString textOf(const Case &c)
{
    return QString::fromUtf8(c.text);
}

} // namespace

class TestCellTyping : public QObject
{
    Q_OBJECT

private slots:
    void retypes_data();
    void retypes();
    void retypesGivenAsUtf8_data();
    void retypesGivenAsUtf8();
    void calcTypesNoneOfTheTextsKept_data();
    void calcTypesNoneOfTheTextsKept();

private:
    CalcSession calc;
};

void TestCellTyping::retypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("retyped");

    for (const Case &c : cases)
        QTest::addRow("%s", *c.text ? c.text : "(empty)") << textOf(c) << c.retyped;
}

void TestCellTyping::retypes()
{
    QFETCH(QString, text);
    QFETCH(bool, retyped);
    QCOMPARE(spreadsheetRetypes(text), retyped);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(spreadsheetRetypes(QByteArrayView(utf8)), retyped);
}

// What the UTF-8 form tells without decoding: white space around a text,
// a formula's first character, a byte-order mark that the cell keeps.
void TestCellTyping::retypesGivenAsUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("retyped");

    QTest::newRow("spaces around a number") << QByteArray(" 007\t") << true;
    QTest::newRow("a formula after white space") << QByteArray("\t=a@b") << true;
    QTest::newRow("an address begun with @") << QByteArray(" @ann.example") << true;
    QTest::newRow("an address ended with @") << QByteArray("12@") << false;
    QTest::newRow("a byte-order mark before a number") << QByteArray("\xef\xbb\xbf" "007") << false;
    QTest::newRow("a no-break space in a number") << QByteArray("1\xc2\xa0" "000") << true;
    QTest::newRow("a month name outside ASCII") << QByteArray("1 M\xc3\xa4rz") << true;
}

void TestCellTyping::retypesGivenAsUtf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, retyped);
    QCOMPARE(spreadsheetRetypes(QByteArrayView(utf8)), retyped);
    QCOMPARE(spreadsheetRetypes(decodedUtf8(utf8)), retyped);
}

void TestCellTyping::calcTypesNoneOfTheTextsKept_data()
{
    QTest::addColumn<int>("language"); // Windows language id

    QTest::newRow("English (United States)") << 1033;
    QTest::newRow("English (United Kingdom)") << 2057;
    QTest::newRow("German") << 1031;
    QTest::newRow("German (Switzerland)") << 2055;
    QTest::newRow("French") << 1036;
    QTest::newRow("Spanish") << 3082;
    QTest::newRow("Italian") << 1040;
    QTest::newRow("Dutch") << 1043;
    QTest::newRow("Portuguese (Brazil)") << 1046;
}

// Every text in column B of a CSV file, one a row; Calc opens it as a
// person would in that locale and saves it as .ods, where every cell says
// what Calc took it for.
void TestCellTyping::calcTypesNoneOfTheTextsKept()
{
    QFETCH(int, language);
    SKIP_UNLESS_LIBREOFFICE();

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray csv;
    for (const Case &c : cases)
        csv += "x," + quoteCsvItem(textOf(c)).toUtf8() + '\n';
    {
        QFile file(dir.filePath("texts.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv);
    }
    QDir(dir.path()).mkpath("typed");
    const QString made = calc.convert(dir.filePath("texts.csv"), "ods", dir.filePath("typed"), calcCsvReading.arg(language));
    QVERIFY(!made.isEmpty());

    QList<QList<SheetCell>> rows;
    const SheetReading reading = readSheet(made, TableFormat::Ods, QString(), [&rows](qsizetype, const QList<SheetCell> &cells) {
        rows.append(cells);
        return true;
    });
    QVERIFY2(reading.read, qPrintable(reading.error));
    QCOMPARE(rows.size(), qsizetype(std::size(cases)));
    int typed = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString text = textOf(cases[i]);
        const SheetCell cell = rows.at(i).value(1);
        if (cell.type == CellType::Empty || cell.type == CellType::Text)
            continue;
        ++typed;
        QVERIFY2(spreadsheetRetypes(text), qPrintable(QString("Calc took \"%1\" for a %2, shown as \"%3\"")
                                                              .arg(text, cellTypeName(cell.type), cell.text)));
    }
    // Calc was told to type what it can: in each locale most of the cases.
    QCOMPARE_GT(typed, 40);
}

QTEST_GUILESS_MAIN(TestCellTyping)
#include "tst_celltyping.moc"
