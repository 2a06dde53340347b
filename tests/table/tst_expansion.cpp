// Reference expansion: worked example, order effects, endless references,
// growth, and agreement with the plain method on generated tables.

#include "table/expansion.h"
#include "longruns.h"
#include "maxaliases.h"
#include "table/csvtable.h"
#include "problems.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace rostrel;

namespace {

using Rows = QList<QStringList>;

// The bounds the cases near them take: 200,000,000 characters and
// 10,000,000 cells, small enough to reach quickly.
constexpr qsizetype boundsAliases = 500'000;

// The library's expansion of `rows`, as rows again.
bool expandRows(Rows &rows, const QString &source, Problems &problems)
{
    AliasTable table = AliasTable::fromRows(rows);
    const bool ended = expandReferences(table, source, problems);
    rows = table.toRows();
    return ended;
}

int substituteInRows(Rows &rows, int referenceRow, const QString &name, const QStringList &members)
{
    AliasTable table = AliasTable::fromRows(rows);
    const int replaced = substituteReference(table, referenceRow, name, members);
    rows = table.toRows();
    return replaced;
}

// The plain method, written out step by step: every pass scans every row for
// every reference. Returns false when it would not end: members that hold
// the name bring it back with every replacement, and any other endless case
// shows as a replacement count far beyond what these small tables need.
bool plainExpansion(Rows &table)
{
    if (table.isEmpty())
        return true;
    for (int pass = 0; pass < 1000; ++pass) {
        int count = 0;
        for (int i = 0; i < table.size(); ++i) {
            if (table[i].isEmpty() || table[i][0] != "R" || table[i].size() < 2)
                continue;
            const QStringList members = table[i].mid(2);
            const QString name = table[i][1];
            for (int j = 0; j < table.size(); ++j) {
                if (j == i)
                    continue;
                if (members.contains(name) && table[j].contains(name))
                    return false;
                for (qsizetype k; (k = table[j].indexOf(name)) >= 0;) {
                    table[j] = table[j].mid(0, k) + members + table[j].mid(k + 1);
                    if (++count > 2000)
                        return false;
                }
            }
        }
        if (count == 0)
            return true;
    }
    return false;
}

} // namespace

class TestExpansion : public QObject
{
    Q_OBJECT

private slots:
    void expand_data();
    void expand();
    void substituteReference_data();
    void substituteReference();
    void endlessReferencesEnd_data();
    void endlessReferencesEnd();
    void doublingIsBounded_data();
    void doublingIsBounded();
    void largeListsAreNoRunaway();
    void aSitesMillionAliasesAreWithinTheBounds();
    void boundsCountReferenceByReference_data();
    void boundsCountReferenceByReference();
    void referenceNames_data();
    void referenceNames();
    void agreesWithThePlainMethod_data();
    void agreesWithThePlainMethod();
};

void TestExpansion::expand_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<Rows>("expanded");

    const Rows example{
        {"R", "all", "staff", "boss"},
        {"R", "staff", "ann", "bob"},
        {"A", "everyone", "all"},
        {"A", "team", "staff", "carl"},
    };
    QTest::newRow("worked example") << example << Rows{
        {"R", "all", "ann", "bob", "boss"},
        {"R", "staff", "ann", "bob"},
        {"A", "everyone", "ann", "bob", "boss"},
        {"A", "team", "ann", "bob", "carl"},
    };
    QTest::newRow("no references") << Rows{{"A", "a", "x"}, {"C", "x"}}
                                   << Rows{{"A", "a", "x"}, {"C", "x"}};
    QTest::newRow("empty table") << Rows{} << Rows{};
    QTest::newRow("reference after its use")
            << Rows{{"A", "team", "staff"}, {"R", "staff", "ann", "bob"}}
            << Rows{{"A", "team", "ann", "bob"}, {"R", "staff", "ann", "bob"}};
    QTest::newRow("used twice in a row")
            << Rows{{"A", "x", "s", "y", "s"}, {"R", "s", "a", "b"}}
            << Rows{{"A", "x", "a", "b", "y", "a", "b"}, {"R", "s", "a", "b"}};
    QTest::newRow("whole cells, case-sensitive")
            << Rows{{"A", "x", "Staff", "staff2", "staff ", "staff"}, {"R", "staff", "ann"}}
            << Rows{{"A", "x", "Staff", "staff2", "staff ", "ann"}, {"R", "staff", "ann"}};
    QTest::newRow("name equal to a tag")
            << Rows{{"R", "A", "C"}, {"A", "x", "y"}, {"B", "A"}}
            << Rows{{"R", "A", "C"}, {"C", "x", "y"}, {"B", "C"}};
    QTest::newRow("two references with one name")
            << Rows{{"R", "s", "a", "b"}, {"R", "s", "c"}, {"A", "x", "s"}}
            << Rows{{"R", "s", "b", "c", "b"}, {"R", "a", "b", "c"}, {"A", "x", "b", "c", "b"}};
    QTest::newRow("comment row")
            << Rows{{"C", "see", "staff"}, {"R", "staff", "ann"}}
            << Rows{{"C", "see", "ann"}, {"R", "staff", "ann"}};
    QTest::newRow("self-listing, unused")
            << Rows{{"R", "s", "s", "a"}, {"A", "x", "y"}}
            << Rows{{"R", "s", "s", "a"}, {"A", "x", "y"}};
    QTest::newRow("no members removes the cell")
            << Rows{{"R", "gone"}, {"A", "x", "gone", "y"}}
            << Rows{{"R", "gone"}, {"A", "x", "y"}};
    QTest::newRow("a row left with no cell")
            << Rows{{"R", "x"}, {"x"}, {"A", "y", "x"}}
            << Rows{{"R", "x"}, {}, {"A", "y"}};
    QTest::newRow("reference without a name")
            << Rows{{"R"}, {"A", "a", "R"}} << Rows{{"R"}, {"A", "a", "R"}};
    QTest::newRow("a cell removal makes a reference")
            << Rows{{"R", "drop"}, {"drop", "R", "new", "n1"}, {"A", "a", "new"}}
            << Rows{{"R", "drop"}, {"R", "new", "n1"}, {"A", "a", "n1"}};
    QTest::newRow("three levels")
            << Rows{{"A", "top", "l3"}, {"R", "l3", "l2", "z"}, {"R", "l2", "l1", "y"},
                          {"R", "l1", "x"}}
            << Rows{{"A", "top", "x", "y", "z"}, {"R", "l3", "x", "y", "z"},
                          {"R", "l2", "x", "y"}, {"R", "l1", "x"}};
}

void TestExpansion::expand()
{
    QFETCH(Rows, table);
    QFETCH(Rows, expanded);

    Rows plain = table;
    QVERIFY(plainExpansion(plain));
    QCOMPARE(plain, expanded);

    Problems problems;
    QVERIFY(expandRows(table, "t.csv", problems));
    QCOMPARE(described(problems), QStringList());
    QCOMPARE(table, expanded);
}

void TestExpansion::substituteReference_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<int>("count");
    QTest::addColumn<Rows>("after");

    const Rows table{{"R", "s", "a", "b"}, {"A", "x", "s", "y", "s"}, {"C", "s"}};
    QTest::newRow("every other row") << table << "s" << QStringList{"a", "b"} << 3
                                     << Rows{{"R", "s", "a", "b"}, {"A", "x", "a", "b", "y", "a", "b"},
                                                   {"C", "a", "b"}};
    QTest::newRow("no members") << table << "s" << QStringList{} << 3
                                << Rows{{"R", "s", "a", "b"}, {"A", "x", "y"}, {"C"}};
    QTest::newRow("unused name") << table << "t" << QStringList{"a"} << 0 << table;
    QTest::newRow("members holding the name") << table << "s" << QStringList{"s", "z"} << 0 << table;
}

void TestExpansion::substituteReference()
{
    QFETCH(Rows, table);
    QFETCH(QString, name);
    QFETCH(QStringList, members);
    QFETCH(int, count);
    QFETCH(Rows, after);

    QCOMPARE(substituteInRows(table, 0, name, members), count);
    QCOMPARE(table, after);
}

void TestExpansion::endlessReferencesEnd_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<Rows>("expanded");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("lists itself")
            << Rows{{"A", "x", "s"}, {"R", "s", "s", "a"}}
            << Rows{{"A", "x", "s"}, {"R", "s", "s", "a"}}
            << QStringList{"error: t.csv:2: reference \"s\" lists itself, directly or through other "
                           "references; it is not expanded"};
    QTest::newRow("list each other")
            << Rows{{"R", "a", "b"}, {"R", "b", "a"}, {"A", "x", "a"}}
            << Rows{{"R", "a", "b"}, {"R", "b", "b"}, {"A", "x", "b"}}
            << QStringList{"error: t.csv:2: reference \"b\" lists itself, directly or through other "
                           "references; it is not expanded"};
    QTest::newRow("three in a ring")
            << Rows{{"R", "a", "b"}, {"R", "b", "c"}, {"R", "c", "a"}, {"A", "x", "a"}}
            << Rows{{"R", "a", "c"}, {"R", "b", "c"}, {"R", "c", "c"}, {"A", "x", "c"}}
            << QStringList{"error: t.csv:3: reference \"c\" lists itself, directly or through other "
                           "references; it is not expanded"};
    QTest::newRow("others still expand")
            << Rows{{"R", "s", "s"}, {"R", "t", "ann"}, {"A", "x", "s", "t"}}
            << Rows{{"R", "s", "s"}, {"R", "t", "ann"}, {"A", "x", "s", "ann"}}
            << QStringList{"error: t.csv:1: reference \"s\" lists itself, directly or through other "
                           "references; it is not expanded"};
}

void TestExpansion::endlessReferencesEnd()
{
    QFETCH(Rows, table);
    QFETCH(Rows, expanded);
    QFETCH(QStringList, problems);

    Problems found;
    QVERIFY(expandRows(table, "t.csv", found)); // the others are expanded to the end
    QCOMPARE(described(found), problems);
    QCOMPARE(table, expanded);
}

void TestExpansion::doublingIsBounded_data()
{
    QTest::addColumn<QStringList>("bottom"); // the members of the lowest level
    QTest::addColumn<QString>("bound");

    QTest::newRow("short cells") << QStringList{"x", "x"} << "cells";
    // A million copies of a 4,000-character cell: few cells, but lines of
    // gigabytes.
    QTest::newRow("one long cell") << QStringList{QString(4000, 'x')} << "characters";
}

// Each level lists the one below twice: 2^40 copies if nothing stopped it.
void TestExpansion::doublingIsBounded()
{
    QFETCH(QStringList, bottom);
    QFETCH(QString, bound);
    const MaxAliasesForCase bounds(boundsAliases); // the bounds of 500,000 aliases: 10,000,000 cells

    Rows table{QStringList{"R", "l0"} + bottom};
    for (int level = 1; level <= 40; ++level) {
        const QString below = QStringLiteral("l%1").arg(level - 1);
        table.append({"R", QStringLiteral("l%1").arg(level), below, below});
    }
    table.append({"A", "big", "l40"});

    Problems problems;
    QVERIFY(!expandRows(table, "t.csv", problems));
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().severity, Problem::Error);
    const QString message = problems.first().formatted();
    QVERIFY2(message.contains(QStringLiteral(" %1, the most Rostrel takes (--max-aliases raises it); expansion stopped")
                                      .arg(bound)),
             qPrintable(message));
    qsizetype cells = 0;
    qsizetype characters = 0;
    for (const QStringList &row : table) {
        cells += row.size();
        for (const QString &cell : row)
            characters += cell.size();
    }
    QVERIFY(cells <= maxTableCells());
    QVERIFY(characters <= maxTableCharacters());
}

// A site's "everyone" list on many aliases grows the table a thousandfold;
// that is no runaway and must be expanded to the end.
void TestExpansion::largeListsAreNoRunaway()
{
    QStringList everyone{"R", "everyone"};
    for (int m = 0; m < 5000; ++m)
        everyone.append(QStringLiteral("person%1").arg(m));
    Rows table{everyone};
    for (int a = 0; a < 500; ++a)
        table.append({"A", QStringLiteral("list%1").arg(a), "everyone"});

    Problems problems;
    QVERIFY(expandRows(table, "t.csv", problems));
    QCOMPARE(described(problems), QStringList());
    QCOMPARE(table.last().size(), 2 + 5000);
    QCOMPARE(table.last().at(2), QStringLiteral("person0"));
}

// A million aliases of a large site's shape (1 to 5 members each, one in
// ten also naming one of 100,000 lists of 3 to 50 members, one list in ten
// naming another: a file of about 130 MB, 11 million cells once expanded)
// load and expand with the default bounds, with room to spare: five times
// as many would too.
void TestExpansion::aSitesMillionAliasesAreWithinTheBounds()
{
    LONG_RUN();
    QRandomGenerator random(33);
    const auto person = [&random] {
        return "user" + QByteArray::number(random.bounded(50'000)) + "@example.org";
    };
    QByteArray csv;
    const int lists = 100'000;
    for (int k = 0; k < lists; ++k) {
        csv += "R,list-" + QByteArray::number(k);
        for (int m = random.bounded(3, 51); m > 0; --m)
            csv += "," + person();
        if (k > 0 && random.bounded(10) == 0)
            csv += ",list-" + QByteArray::number(random.bounded(k));
        csv += "\n";
    }
    for (int i = 0; i < 1'000'000; ++i) {
        csv += "A,user" + QByteArray::number(i);
        if (random.bounded(10) == 0)
            csv += ",list-" + QByteArray::number(random.bounded(lists));
        for (int m = random.bounded(1, 6); m > 0; --m)
            csv += "," + person();
        csv += "\n";
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("t.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size());
    file.close();

    AliasTable table;
    Problems problems;
    QCOMPARE(loadCsv(file.fileName(), table, problems), LoadResult::Loaded);
    QCOMPARE(described(problems), QStringList());
    QCOMPARE(table.size(), 1'100'000);
    QVERIFY(checkAndExpandReferences(table, "t.csv", problems));
    QCOMPARE(described(problems), QStringList());
    QVERIFY2(table.totalCells() > 10'000'000, qPrintable(QString::number(table.totalCells())));
    // Five times as large is still within every bound.
    const ReadBounds bounds = readBoundsFor(defaultMaxAliases);
    QVERIFY(5 * csv.size() < bounds.fileBytes);
    QVERIFY(5 * table.size() < bounds.rows);
    QVERIFY(5 * table.totalCells() < bounds.cells);
}

void TestExpansion::boundsCountReferenceByReference_data()
{
    QTest::addColumn<Rows>("table"); // a comment row filling it up follows
    QTest::addColumn<int>("room");         // characters left below the bound
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<int>("checkedRow"); // after a stop, this row is as replacing the lists
    QTest::addColumn<QStringList>("checkedCells"); // one after the other left it
    QTest::addColumn<QString>("fill");                // the character the comment row repeats

    const QString long300(304, 'm'); // replaces a 4-character name: 300 more
    const QStringList hundredGone = QStringList{"A", "y"} + QStringList(100, "gone"); // 400 fewer
    // Filled with ASCII, or with a character of three bytes, which counts
    // as one: the bound is on characters.
    for (const QString &fill : {QStringLiteral("f"), QStringLiteral("\u20ac")}) {
        const QByteArray outside = fill == "f" ? "" : ", filled outside ASCII";
        // Each pass applies the lists in row order: the table first shrinks by
        // 400 characters and then grows by 300, or the other way round.
        QTest::newRow("shrinks first, stays within" + outside)
                << Rows{{"R", "gone"}, {"R", "grow", long300}, {"A", "x", "grow"}, hundredGone} << 100
                << QStringList{} << -1 << QStringList{} << fill;
        QTest::newRow("grows first, past the bound" + outside)
                << Rows{{"R", "grow", long300}, {"R", "gone"}, hundredGone, {"A", "x", "grow"}} << 100
                << QStringList{"error: t.csv:1: reference \"grow\" would grow the table past 200000000 "
                               "characters, the most Rostrel takes (--max-aliases raises it); expansion stopped"}
                << 2 << hundredGone << fill;
        QTest::newRow("a list applied before the one past the bound is in" + outside)
                << Rows{{"R", "two", "x", "y"}, {"R", "big", QString(1003, 'b')}, {"A", "w", "big"},
                        {"A", "q", "two"}}
                << 500
                << QStringList{"error: t.csv:2: reference \"big\" would grow the table past 200000000 "
                               "characters, the most Rostrel takes (--max-aliases raises it); expansion stopped"}
                << 3 << QStringList{"A", "q", "x", "y"} << fill;
        // "big" adds 1000 characters, "small" takes 4 away: past the bound by
        // one character, which the row's own last cell would reach.
        QTest::newRow("a row taking two lists, the first one past the bound" + outside)
                << Rows{{"R", "big", QString(1003, 'b')}, {"R", "small", "s"}, {"A", "x", "big", "small", "t"}}
                << 995
                << QStringList{"error: t.csv:1: reference \"big\" would grow the table past 200000000 "
                               "characters, the most Rostrel takes (--max-aliases raises it); expansion stopped"}
                << 2 << QStringList{"A", "x", "big", "small", "t"} << fill;
    }
}

// Near the bound, what each list adds or takes away is counted in the order
// the lists are applied, as replacing them one after the other would; the
// table is filled with copies of one long cell, which take no memory of
// their own.
void TestExpansion::boundsCountReferenceByReference()
{
    QFETCH(Rows, table);
    QFETCH(int, room);
    QFETCH(QStringList, problems);
    QFETCH(int, checkedRow);
    QFETCH(QStringList, checkedCells);
    QFETCH(QString, fill);
    const MaxAliasesForCase bounds(boundsAliases); // 200,000,000 characters

    qsizetype characters = 0;
    for (const QStringList &row : std::as_const(table))
        for (const QString &cell : row)
            characters += cell.size();
    AliasTable expanded = AliasTable::fromRows(table);
    const qsizetype longCellCharacters = 4000;
    const AliasTable::Cell longCell = expanded.newCell(fill.repeated(longCellCharacters).toUtf8());
    qsizetype left = maxTableCharacters() - room - characters - 1; // the comment tag takes one
    QList<AliasTable::Cell> filler{expanded.newCell("C")};
    for (; left >= longCellCharacters; left -= longCellCharacters)
        filler.append(longCell);
    filler.append(expanded.newCell(fill.repeated(left).toUtf8()));
    expanded.appendRow(filler);

    Problems found;
    const bool ended = expandReferences(expanded, "t.csv", found);
    QCOMPARE(described(found), problems);
    QCOMPARE(ended, problems.isEmpty());
    if (ended) {
        Rows plain = table;
        QVERIFY(plainExpansion(plain));
        QCOMPARE(expanded.toRows().mid(0, table.size()), plain);
    } else {
        QCOMPARE(expanded.rowTexts(checkedRow), checkedCells);
    }
}

void TestExpansion::referenceNames_data()
{
    QTest::addColumn<Rows>("table");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("lists and aliases apart")
            << Rows{{"R", "staff", "ann"}, {"A", "team", "staff"}, {"A", "ann", "x"}, {"R"}, {"A"}}
            << QStringList{};
    QTest::newRow("an alias named like a list")
            << Rows{{"A", "staff", "staff"}, {"R", "staff", "ann"}}
            << QStringList{"error: t.csv:1: alias \"staff\" is named like the member list on line 2, which "
                           "would replace the name; give the list another name"};
    QTest::newRow("a list named like a tag")
            << Rows{{"R", "A"}, {"A", "x", "y"}, {"R", "C", "z"}}
            << QStringList{"error: t.csv:1: member list \"A\" is named like a row tag; it would replace the "
                           "tag of every \"A\" row",
                           "error: t.csv:3: member list \"C\" is named like a row tag; it would replace the "
                           "tag of every \"C\" row"};
    QTest::newRow("a list defined twice")
            << Rows{{"R", "s", "a"}, {"A", "x", "s"}, {"R", "s", "b"}}
            << QStringList{"error: t.csv:3: member list \"s\" is defined on line 1 already; that list would "
                           "replace this one's name"};
}

void TestExpansion::referenceNames()
{
    QFETCH(Rows, table);
    QFETCH(QStringList, problems);

    const Rows before = table;
    Problems found;
    checkReferenceNames(AliasTable::fromRows(table), "t.csv", found);
    QCOMPARE(described(found), problems);
    QCOMPARE(table, before);
}

void TestExpansion::agreesWithThePlainMethod_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<int>("maxCells");
    for (quint32 seed = 1; seed <= 1000; ++seed)
        QTest::addRow("seed %u", seed) << seed << 8 << 4;
    // Rows that name several references each, which a pass replaces one
    // after the other, the later ones in what the earlier ones brought in.
    for (quint32 seed = 1001; seed <= 2000; ++seed)
        QTest::addRow("seed %u, larger", seed) << seed << 16 << 10;
}

// Small tables of few distinct texts, so that names, tags and members collide
// in every way: reference rows named like tags or like each other, rows that
// lose cells or all of them, references made or unmade on the way. Tables the
// plain method can't finish are left out.
void TestExpansion::agreesWithThePlainMethod()
{
    QFETCH(quint32, seed);
    QFETCH(int, maxRows);
    QFETCH(int, maxCells);
    QRandomGenerator random(seed);
    const QStringList texts{"R", "A", "C", "B", "a", "b", "c", "d", "e"};

    Rows table;
    const int rows = random.bounded(1, maxRows + 1);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        if (random.bounded(3) == 0)
            row.append("R");
        const int cells = random.bounded(0, maxCells + 1);
        for (int c = 0; c < cells; ++c)
            row.append(texts.at(random.bounded(int(texts.size()))));
        table.append(row);
    }

    Rows plain = table;
    const bool plainEnds = plainExpansion(plain);
    Problems problems;
    const bool ended = expandRows(table, "t.csv", problems);
    if (!plainEnds) {
        // Where the plain method never ends, expansion must end and say why.
        QVERIFY(!problems.isEmpty());
        return;
    }
    QVERIFY(ended);
    QCOMPARE(described(problems), QStringList());
    QCOMPARE(table, plain);
}

QTEST_GUILESS_MAIN(TestExpansion)
#include "tst_expansion.moc"
