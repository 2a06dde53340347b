// CSV lines to alias table rows, and whole files.

#include "aliases/csvtable.h"

#include <QtTest>

namespace {

const QStringList blankRow{"B", "", ""};

} // namespace

class TestCsvTable : public QObject
{
    Q_OBJECT

private slots:
    void csvRow_data();
    void csvRow();
    void loadCsv_data();
    void loadCsv();
    void unreadableFileEmptiesTheTable_data();
    void unreadableFileEmptiesTheTable();
};

void TestCsvTable::csvRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("row");

    QTest::newRow("alias") << "A,staff,ann,bob" << QStringList{"A", "staff", "ann", "bob"};
    QTest::newRow("reference") << "R,admins,carl,dora" << QStringList{"R", "admins", "carl", "dora"};
    QTest::newRow("empty cell and comment cell")
            << "A,root,admins,,#old entry" << QStringList{"A", "root", "admins"};
    QTest::newRow("comment row") << "C,Staff lists" << QStringList{"C", "Staff lists"};
    QTest::newRow("spaces kept") << "A, ann ,x" << QStringList{"A", " ann ", "x"};
    QTest::newRow("quoted comma") << "\"A\",\"a,b\",c" << QStringList{"A", "a,b", "c"};
    QTest::newRow("empty line") << "" << blankRow;
    QTest::newRow("comment line") << "#note" << blankRow;
    QTest::newRow("commas only") << ",,," << blankRow;
    QTest::newRow("hash inside a cell") << "x#y,z" << QStringList{"x#y", "z"};
    QTest::newRow("trailing comma") << "A,x," << QStringList{"A", "x"};
    QTest::newRow("leading and double commas") << ",A,,x" << QStringList{"A", "x"};
    QTest::newRow("spaces only") << "   " << QStringList{"   "};
    QTest::newRow("quoted hash starts a comment") << "\"#A\",x" << blankRow;
    QTest::newRow("two quotes are an empty cell") << "A,\"\",x" << QStringList{"A", "x"};
    QTest::newRow("hash after a space is text") << "A,x #y" << QStringList{"A", "x #y"};
    QTest::newRow("comment cell after a quote") << "A,x,\"\"#y,z" << QStringList{"A", "x"};
    QTest::newRow("unclosed quote runs to the end") << "A,\"x,y" << QStringList{"A", "x,y"};
    QTest::newRow("lower-case tag kept") << "a,x" << QStringList{"a", "x"};
}

void TestCsvTable::csvRow()
{
    QFETCH(QString, line);
    QFETCH(QStringList, row);
    QCOMPARE(::csvRow(line), row);
}

void TestCsvTable::loadCsv_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AliasTable>("table");

    QTest::newRow("empty file") << QByteArray() << AliasTable{};
    QTest::newRow("three empty lines") << QByteArray("\n\n\n") << AliasTable{blankRow, blankRow, blankRow};
    QTest::newRow("rows in file order")
            << QByteArray("A,a,x\nC,c\n") << AliasTable{{"A", "a", "x"}, {"C", "c"}};
    QTest::newRow("no line end at the end")
            << QByteArray("A,a,x\nA,b,y") << AliasTable{{"A", "a", "x"}, {"A", "b", "y"}};
    QTest::newRow("CR LF") << QByteArray("A,a,x\r\nA,b,y\r\n")
                           << AliasTable{{"A", "a", "x"}, {"A", "b", "y"}};
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "A,a,x\n") << AliasTable{{"A", "a", "x"}};
    QTest::newRow("UTF-8") << QByteArray("A,caf\xc3\xa9,\xc5\x82ukasz\n")
                           << AliasTable{{"A", QString::fromUtf8("caf\u00e9"), QString::fromUtf8("\u0142ukasz")}};
}

void TestCsvTable::loadCsv()
{
    QFETCH(QByteArray, content);
    QFETCH(AliasTable, table);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath("table.csv");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    AliasTable loaded{{"old", "row"}};
    QVERIFY(::loadCsv(name, loaded));
    QCOMPARE(loaded, table);
}

void TestCsvTable::unreadableFileEmptiesTheTable_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing") << "/no/such/table.csv";
    QTest::newRow("empty name") << "";
    QTest::newRow("a directory") << QDir::tempPath();
}

void TestCsvTable::unreadableFileEmptiesTheTable()
{
    QFETCH(QString, name);

    AliasTable table{{"A", "old", "x"}};
    QVERIFY(!::loadCsv(name, table));
    QCOMPARE(table, AliasTable{});
}

QTEST_GUILESS_MAIN(TestCsvTable)
#include "tst_csvtable.moc"
