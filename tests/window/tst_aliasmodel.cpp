// The table view's model: its rows and columns against a small table, the
// filter, the sorting, and the place of a row in a sheet.

#include "window/aliasmodel.h"

#include "run/textload.h"

#include <QSignalSpy>
#include <QtTest>

#include "quicktry.h"

#include <numeric>

using namespace rostrel;

namespace {

// Lists, aliases, a comment, a row of another tag, problems of both kinds.
const QByteArray table = "R,staff,ann,bob\n"      // 1
                         "A,team,staff,carl\n"    // 2
                         "C,Aliases\n"            // 3
                         "A,Root,ann\n"           // 4
                         "A,caf\xc3\xa9,Zo\xc3\xab\n" // 5
                         "A,empty\n"              // 6: a warning
                         "R,loop,loop,x\n"        // 7: an error
                         "A,uses,loop\n"          // 8
                         "X,note,ann\n";          // 9: shown nowhere

// Goes the whole way from CSV text to the rows the model shows. Each call builds a new object, so
// passing the same text twice gives the model a new table, as the sort test does.
std::shared_ptr<const AliasRows> rowsOf(const QByteArray &csv)
{
    return std::make_shared<AliasRows>(aliasRowsOf(loadCsvText(csv, "t.csv")));
}

// Reads the texts through the model's own indexes, so the list follows the current filter and
// order and not the order of the file.
QStringList column(const AliasModel &model, AliasColumn which)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, int(which)).data().toString());
    return texts;
}

} // namespace

// Tests the model from outside, through its indexes and its arranged signal. Without a sort or
// filter asked for, setRows shows the rows at once in file order; sort and setFilter start work
// that ends later with the signal. So a test sets up its QSignalSpy first, then asks, then waits,
// and reads rows only after that. The last slot leaves the model out and calls arrangeRows
// directly.
class TestAliasModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndColumns_data();
    void rowsAndColumns();
    void counts();
    void filter_data();
    void filter();
    void sort_data();
    void sort();
    void newestFilterWins();
    void placeInASheet();
    void viewRowOf();
    void largeTableInSlices_data();
    void largeTableInSlices();
};

// The row column counts the rows shown, from 0, while place is the row in the file, from 1. They
// drift apart at the comment in file row 3: shown row 2 is file row 4.
void TestAliasModel::rowsAndColumns_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("list");

    QTest::newRow("a list") << 0 << "staff" << "ann, bob" << "1" << "" << true;
    // The list staff is replaced by its members, in its own place before carl.
    QTest::newRow("an alias, its list expanded") << 1 << "team" << "ann, bob, carl" << "2" << "" << false;
    QTest::newRow("case kept") << 2 << "Root" << "ann" << "4" << "" << false;
    QTest::newRow("UTF-8") << 3 << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("Zo\u00eb") << "5" << ""
                           << false;
    QTest::newRow("a warning") << 4 << "empty" << "" << "6" << "warning" << false;
    // A list that contains itself is not expanded: its members appear as written, and the alias
    // that uses it shows just its name without a problem of its own.
    QTest::newRow("an error") << 5 << "loop" << "loop, x" << "7" << "error" << true;
    QTest::newRow("after the error") << 6 << "uses" << "loop" << "8" << "" << false;
}

void TestAliasModel::rowsAndColumns()
{
    QFETCH(int, row);
    QFETCH(QString, alias);
    QFETCH(QString, members);
    QFETCH(QString, place);
    QFETCH(QString, problem);
    QFETCH(bool, list);

    AliasModel model;
    model.setRows(rowsOf(table));
    QCOMPARE(model.rowCount(), 7); // no comment, no row of another tag
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Row"));
    QCOMPARE(model.index(row, 0).data().toString(), alias);
    QCOMPARE(model.index(row, 1).data().toString(), members);
    QCOMPARE(model.index(row, 2).data().toString(), place);
    QCOMPARE(model.index(row, 3).data().toString(), problem);
    QCOMPARE(model.index(row, 0).data(Qt::FontRole).value<QFont>().italic(), list);
    // The icon must be there exactly when there is a problem text, and the tooltip then has to say
    // something.
    QCOMPARE(model.index(row, 3).data(Qt::DecorationRole).isValid(), !problem.isEmpty());
    if (!problem.isEmpty())
        QVERIFY(!model.index(row, 3).data(Qt::ToolTipRole).toString().isEmpty());
    // tableRowAt counts from 0 and the place from 1, so "6" stands for table row 5.
    QCOMPARE(model.tableRowAt(row), place.toLongLong() - 1);
}

// Five aliases, from team to uses, and the lists staff and loop make the seven rows shown; the
// comment is counted apart though it isn't shown.
void TestAliasModel::counts()
{
    const auto rows = rowsOf(table);
    QCOMPARE(rows->aliases, 5);
    QCOMPARE(rows->lists, 2);
    QCOMPARE(rows->comments, 1);
    QCOMPARE(rows->errors, 1);
    QCOMPARE(rows->warnings, 1);
    QVERIFY(!rows->problemsCut);

    // Past the problems a table keeps, the count says so.
    QByteArray many;
    // An alias without members gives one warning, as the row "empty" does, so this makes 1200
    // problems. The number has to stay above the limit of problems kept.
    for (int i = 0; i < 1200; ++i)
        many += "A,a" + QByteArray::number(i) + "\n";
    QVERIFY(rowsOf(many)->problemsCut);
}

void TestAliasModel::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("nothing") << "" << QStringList{"staff", "team", "Root", QString::fromUtf8("caf\u00e9"), "empty", "loop", "uses"};
    // team is found through the list it uses: ann is no member in its own row, only after
    // expansion.
    QTest::newRow("a member, any case") << "ANN" << QStringList{"staff", "team", "Root"};
    QTest::newRow("a name, any case") << "root" << QStringList{"Root"};
    QTest::newRow("part of a name") << "oo" << QStringList{"Root", "loop", "uses"};
    QTest::newRow("outside ASCII, any case") << QString::fromUtf8("ZO\u00cb") << QStringList{QString::fromUtf8("caf\u00e9")};
    QTest::newRow("no row") << "nobody" << QStringList{};
    // The tag isn't searched. If it were, "empty" and "uses" would match too, as their rows also
    // begin with A.
    QTest::newRow("not the tag") << "A" << QStringList{"staff", "team", "Root", QString::fromUtf8("caf\u00e9")};
}

void TestAliasModel::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);

    AliasModel model;
    model.setRows(rowsOf(table));
    QSignalSpy arranged(&model, &AliasModel::arranged);
    // Starts from a narrowed view, with only loop left, so the row with empty text shows that
    // clearing the filter brings all rows back.
    model.setFilter("x");
    QVERIFY(model.isArranging());
    QVERIFY(arranged.wait(5000));
    model.setFilter(text);
    // Waits only if work is still running. If the change was done at once, no further signal would
    // come and the wait would run out.
    if (model.isArranging())
        QVERIFY(arranged.wait(5000));
    QCOMPARE(column(model, AliasColumn::Alias), shown);
}

void TestAliasModel::sort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("names");

    const QString cafe = QString::fromUtf8("caf\u00e9");
    QTest::newRow("alias, ignoring case") << 0 << false << "" << QStringList{cafe, "empty", "loop", "Root", "staff", "team", "uses"};
    QTest::newRow("alias, descending") << 0 << true << "" << QStringList{"uses", "team", "staff", "Root", "loop", "empty", cafe};
    // Compares the member texts as shown, ignoring case, so no members come first, "ann" before
    // "ann, bob", and "loop" before "loop, x".
    QTest::newRow("members") << 1 << false << "" << QStringList{"empty", "Root", "staff", "team", "uses", "loop", cafe};
    QTest::newRow("row, descending") << 2 << true << "" << QStringList{"uses", "loop", "empty", cafe, "Root", "team", "staff"};
    // Errors come before warnings and warnings before rows without a problem; equal rows keep the
    // order of the file.
    QTest::newRow("problems first, then file order") << 3 << false << "" << QStringList{"loop", "empty", "staff", "team", "Root", cafe, "uses"};
    QTest::newRow("sorted and filtered") << 0 << true << "ann" << QStringList{"team", "staff", "Root"};
}

void TestAliasModel::sort()
{
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QString, filter);
    QFETCH(QStringList, names);

    AliasModel model;
    model.setRows(rowsOf(table));
    QSignalSpy arranged(&model, &AliasModel::arranged);
    // Filter and sort are asked for without returning to the event loop between them, and the
    // first signal must already bring both.
    model.setFilter(filter);
    model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QVERIFY(arranged.wait(5000));
    // The local variable named column hides the function, hence the "::".
    QCOMPARE(::column(model, AliasColumn::Alias), names);
    // A new table keeps the order asked for.
    model.setRows(rowsOf(table));
    // With an order already asked for, even setRows finishes later, so a second wait is needed.
    QVERIFY(arranged.wait(5000));
    QCOMPARE(::column(model, AliasColumn::Alias), names);
}

// Typing goes on while an arrangement runs: only the last text is shown.
void TestAliasModel::newestFilterWins()
{
    QByteArray big;
    // Enough rows to keep an arrangement busy while the next request comes in. "m3" alone would
    // leave 28,571 rows, so a result of the older filter couldn't be taken for the last one.
    for (int i = 0; i < 200000; ++i)
        big += "A,alias" + QByteArray::number(i) + ",m" + QByteArray::number(i % 7) + "\n";
    AliasModel model;
    model.setRows(rowsOf(big));
    QSignalSpy arranged(&model, &AliasModel::arranged);
    model.sort(0, Qt::DescendingOrder);
    model.setFilter("m3");
    model.setFilter("alias19999");
    QVERIFY(arranged.wait(10000));
    QTRY_VERIFY(!model.isArranging());
    // Three requests but one signal: the requests that were overtaken must not report.
    QCOMPARE(arranged.size(), 1);
    QCOMPARE(column(model, AliasColumn::Alias).first(), QStringLiteral("alias199999"));
    // alias19999 itself and alias199990 to alias199999 make eleven.
    QCOMPARE(model.rowCount(), 11);
}

// Rows of a sheet are placed by their name cell.
void TestAliasModel::placeInASheet()
{
    // The text is read as CSV and its origin is then rewritten to that of a sheet, so no real
    // spreadsheet is needed.
    LoadedTable loaded = loadCsvText("A,root,ann\nA,team,bob\n", "t.ods");
    loaded.origin.format = TableFormat::Ods;
    loaded.origin.sheet = "My sheet";
    // One column for each table row, counted from 0: 1 is B and 2 is C, which gives B1 and C2
    // below.
    loaded.origin.nameColumns = {1, 2};
    AliasModel model;
    model.setRows(std::make_shared<AliasRows>(aliasRowsOf(loaded)));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Cell"));
    // The sheet name holds a space and is therefore put in single quotes. The extra parentheses
    // keep the macro from splitting the list at its comma.
    QCOMPARE(column(model, AliasColumn::Place), (QStringList{"'My sheet'!B1", "'My sheet'!C2"}));
}

// Goes from a table row, counted from 0 in the file, to the row where it is shown now. It gives -1
// for a row that is never shown, one past the end and one filtered out.
void TestAliasModel::viewRowOf()
{
    AliasModel model;
    model.setRows(rowsOf(table));
    QSignalSpy arranged(&model, &AliasModel::arranged);
    model.sort(0, Qt::AscendingOrder);
    QVERIFY(arranged.wait(5000));
    QCOMPARE(model.viewRowOf(6), 2);  // loop
    QCOMPARE(model.viewRowOf(2), -1); // the comment
    QCOMPARE(model.viewRowOf(99), -1);
    model.setFilter("carl");
    QVERIFY(arranged.wait(5000));
    QCOMPARE(model.viewRowOf(1), 0);  // team
    QCOMPARE(model.viewRowOf(6), -1); // filtered out
}

void TestAliasModel::largeTableInSlices_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("filter");

    QTest::newRow("by alias") << int(AliasColumn::Alias) << false << "";
    QTest::newRow("by alias, descending") << int(AliasColumn::Alias) << true << "";
    QTest::newRow("by member") << int(AliasColumn::Members) << false << "";
    QTest::newRow("by member, descending") << int(AliasColumn::Members) << true << "";
    // Place, ascending, is the order of the file, so this row tests the filter alone. The capital
    // N must find names in both cases.
    QTest::newRow("filtered") << int(AliasColumn::Place) << false << "N7";
    QTest::newRow("sorted and filtered") << int(AliasColumn::Members) << true << "m12";
}

// A table large enough to be sorted and filtered in slices on several
// threads gives what one stable sort and one pass give: names that differ
// in case, members alike in their first 16 bytes, and equal members kept
// in the order of the file.
void TestAliasModel::largeTableInSlices()
{
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QString, filter);

    const int size = 200'000;
    QList<QByteArrayList> cells; // the name and the member
    QByteArray csv;
    // The members come in 148 spellings for 200,000 rows, so each occurs many times and the order
    // of equal ones is really tested. The long ones differ only after their first 22 bytes.
    for (int i = 0; i < size; ++i) {
        // 7919 is prime to 200,000: every name once.
        const int n = int((qint64(i) * 7919) % size);
        const QByteArray name = (n % 3 ? "N" : "n") + QByteArray::number(n);
        // Short members, and long ones alike in their first 16 bytes.
        const QByteArray member = (i % 2 ? "M" : "m") + QByteArray(i % 3 ? "" : "ember-of-a-long-list-")
                + QByteArray::number(i % 37);
        cells.append({name, member});
        csv += "A," + name + "," + member + "\n";
    }
    const auto rows = std::make_shared<AliasRows>(aliasRowsOf(loadCsvText(csv, "big.csv")));
    QCOMPARE(rows->size(), size);

    QList<quint32> expected(size);
    std::iota(expected.begin(), expected.end(), 0);
    // Sorting by alias compares the name and then the member; sorting by member skips the name.
    const int from = column == int(AliasColumn::Alias) ? 0 : 1;
    // Compares without case first and uses the exact bytes only to break a tie: "M5" and "m5" are
    // equal when folded, and then "M5" goes first, as a capital has the smaller byte.
    const auto compare = [&cells, from](quint32 a, quint32 b) {
        for (int k = from; k < 2; ++k) {
            const QByteArray &x = cells.at(a).at(k), &y = cells.at(b).at(k);
            if (const int folded = x.toLower().compare(y.toLower())) // ASCII alone here
                return folded;
            if (const int exact = x.compare(y))
                return exact;
        }
        return 0;
    };
    if (column != int(AliasColumn::Place))
        std::stable_sort(expected.begin(), expected.end(), [&](quint32 a, quint32 b) {
            // Descending swaps the arguments instead of reversing the sorted list. Reversing would
            // also turn round equal members, which must stay in file order both ways.
            return descending ? compare(b, a) < 0 : compare(a, b) < 0;
        });
    if (!filter.isEmpty()) {
        const QByteArray needle = filter.toLower().toUtf8();
        QList<quint32> kept;
        for (const quint32 at : std::as_const(expected))
            if (cells.at(at).at(0).toLower().contains(needle) || cells.at(at).at(1).toLower().contains(needle))
                kept.append(at);
        expected = kept;
        // Guards the test itself: if the filter matched nothing, two empty lists would agree and
        // prove nothing.
        QVERIFY(!expected.isEmpty());
    }

    Arrangement arrangement;
    arrangement.column = AliasColumn(column);
    arrangement.descending = descending;
    arrangement.filter = filter;
    // Returns the finished order directly, so no signal or event loop is involved here.
    const QList<quint32> order = arrangeRows(*rows, arrangement);
    QCOMPARE(order.size(), expected.size());
    QVERIFY(order == expected);
}

// Unlike the text helpers, the model needs an application object: its results arrive through the
// event loop.
QTEST_MAIN(TestAliasModel)
#include "tst_aliasmodel.moc"
