// The state of the table a front end shows: what a write may do with it
// while it loads, while its lines are shown and after each step of a load.

#include "run/loadstate.h"

#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

Q_DECLARE_METATYPE(rostrel::TableState)

class TestLoadState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nothingLoaded();
    void loadShownInSlices();
    void tableChosenWhileLoading();
    void loadedAtOnce_data();
    void loadedAtOnce();
    void steps_data();
    void steps();
    void expansionFindsErrorsInAUsableTable();
    void keepsNoShareOfTheTable();
    void importShownUnsaved();

private:
    ScratchWorkingDir *dir = nullptr;
};

void TestLoadState::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestLoadState::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestLoadState::nothingLoaded()
{
    const LoadState load;
    QCOMPARE(load.state(), TableState::NothingLoaded);
    QVERIFY(load.succeeded());
    QVERIFY(!load.hasTable());
    QVERIFY(!load.isLoading());
}

// Loading until the last line is shown, whatever the load found; then what
// it found, the line problems handed over once.
void TestLoadState::loadShownInSlices()
{
    writeFile("t.csv", "A,a,x\nA,b,y\nA,c,z\nA\nA,e,v\n");
    LoadState load;
    QVERIFY(load.choose("t.csv"));
    load.begin();
    QCOMPARE(load.state(), TableState::Loading);
    QVERIFY(load.isLoading());
    QVERIFY(!load.succeeded());

    LoadedTable loaded = loadAliasTable("t.csv");
    QCOMPARE(tableStateOf(loaded), TableState::Usable);
    const qsizetype lines = loaded.lines.size();
    QCOMPARE(lines, 4);
    load.adopt(loaded);
    load.showLines(lines);
    QCOMPARE(load.loaded(), TableState::Usable);
    QVERIFY(load.hasTable());

    QList<std::pair<qsizetype, qsizetype>> slices;
    while (!load.allLinesShown()) {
        slices.append(load.nextLines(3));
        QCOMPARE(load.state(), TableState::Loading); // not written before every line is shown
        QVERIFY(load.isLoading());
    }
    QCOMPARE(slices, (QList<std::pair<qsizetype, qsizetype>>{{0, 3}, {3, 4}}));
    const Problems said = load.linesShownAll();
    QCOMPARE(said.size(), 1); // the row without a name: a warning
    QCOMPARE(said.first().severity, Problem::Warning);
    QCOMPARE(load.state(), TableState::Usable);
    QVERIFY(!load.isLoading());
    QVERIFY(load.succeeded());
    QVERIFY(load.linesShownAll().isEmpty());
}

// The last table chosen while one loads is loaded next, once.
void TestLoadState::tableChosenWhileLoading()
{
    LoadState load;
    QVERIFY(load.choose("first.csv"));
    load.begin();
    QVERIFY(!load.choose("second.csv"));
    QVERIFY(!load.choose("third.csv"));
    load.adopt(loadAliasTable("first.csv"));
    load.showLines(0);
    QVERIFY(load.allLinesShown());
    load.linesShownAll();
    QCOMPARE(load.state(), TableState::Unreadable);
    QVERIFY(!load.hasTable());
    QCOMPARE(load.takeNext(), QStringLiteral("third.csv"));
    QCOMPARE(load.takeNext(), QString());
    QVERIFY(load.choose("fourth.csv"));
}

void TestLoadState::loadedAtOnce_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<TableState>("state");
    QTest::addColumn<bool>("hasTable");

    QTest::newRow("usable") << QByteArray("A,a,x\n") << TableState::Usable << true;
    QTest::newRow("errors in a row") << QByteArray("A,a:b,x\n") << TableState::HasErrors << true;
    QTest::newRow("a list that lists itself") << QByteArray("R,l,l\nA,a,l\n") << TableState::HasErrors << true;
    QTest::newRow("not a table") << QByteArray() << TableState::Unreadable << false;
}

void TestLoadState::loadedAtOnce()
{
    QFETCH(QByteArray, csv);
    QFETCH(TableState, state);
    QFETCH(bool, hasTable);

    if (!csv.isNull())
        writeFile("t.csv", csv);
    LoadState load;
    load.adopt(loadAliasTable("t.csv"));
    load.shownAtOnce();
    QCOMPARE(load.state(), state);
    QCOMPARE(load.loaded(), state);
    QCOMPARE(load.hasTable(), hasTable);
    QCOMPARE(load.succeeded(), state == TableState::Usable);
}

// Each step on the front end's own table; the table is not written
// before its lines are built.
void TestLoadState::steps_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<TableState>("afterRead");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<TableState>("afterLines");

    QTest::newRow("usable") << QByteArray("R,staff,ann,bob\nA,team,staff\n") << TableState::Loading
                            << QStringList{"team:\tann, bob"} << TableState::Usable;
    QTest::newRow("errors in a row") << QByteArray("A,a:b,x\n") << TableState::Loading << QStringList()
                                     << TableState::HasErrors;
    QTest::newRow("not a table") << QByteArray() << TableState::Unreadable << QStringList()
                                 << TableState::Unreadable;
}

void TestLoadState::steps()
{
    QFETCH(QByteArray, csv);
    QFETCH(TableState, afterRead);
    QFETCH(QStringList, lines);
    QFETCH(TableState, afterLines);

    if (!csv.isNull())
        writeFile("t.csv", csv);
    LoadState load;
    AliasTable table;
    load.readStep("t.csv", table);
    QCOMPARE(load.state(), afterRead);
    QCOMPARE(load.steps().fileName, QStringLiteral("t.csv"));
    QVERIFY(!load.succeeded());
    QVERIFY(load.steps().table.isEmpty()); // the front end's
    load.expandStep(table);
    QCOMPARE(load.state(), afterRead);
    const LoadedTable built = load.buildStep(table, MapForm::Aliases);
    QCOMPARE(built.lines.toStringList(), lines);
    QCOMPARE(built.table.size(), table.size());
    QCOMPARE(load.state(), afterLines);
    QCOMPARE(load.loaded(), afterLines);
    QVERIFY(load.steps().lines.isEmpty());
}

// Expanded again, a usable table whose lists now loop has errors: the
// write is refused until its lines are built again.
void TestLoadState::expansionFindsErrorsInAUsableTable()
{
    writeFile("t.csv", "R,l,x\nA,a,l\n");
    LoadState load;
    AliasTable table;
    load.readStep("t.csv", table);
    load.expandStep(table);
    load.buildStep(table, MapForm::Aliases);
    QCOMPARE(load.state(), TableState::Usable);

    // The front end's table, replaced by one whose list lists itself.
    writeFile("loop.csv", "R,l,l\nA,a,l\n");
    LoadState other;
    other.readStep("loop.csv", table);
    load.expandStep(table);
    QVERIFY(hasErrors(load.steps().expansionProblems));
    QCOMPARE(load.state(), TableState::HasErrors);
    QCOMPARE(load.loaded(), TableState::Usable);
    QVERIFY(!load.succeeded());
}

// A table replaced goes at once: nothing here shares it.
void TestLoadState::keepsNoShareOfTheTable()
{
    writeFile("t.csv", "A,a,x\n");
    LoadedTable loaded = loadAliasTable("t.csv");
    LoadState load;
    load.adopt(loaded);
    QVERIFY(load.steps().table.isEmpty());
    QVERIFY(load.steps().lines.isEmpty());
    QCOMPARE(load.steps().fileName, QStringLiteral("t.csv"));
    QCOMPARE(load.steps().result, LoadResult::Loaded);
}

// An import shown before it is saved has no table file to write from.
void TestLoadState::importShownUnsaved()
{
    writeFile("t.csv", "A,a,x\n");
    LoadState load;
    load.adopt(loadAliasTable("t.csv"));
    load.shownAtOnce();
    QVERIFY(load.hasTable());
    load.shownUnsaved();
    QCOMPARE(load.state(), TableState::NothingLoaded);
    QVERIFY(!load.hasTable());
    QVERIFY(load.succeeded());
}

QTEST_GUILESS_MAIN(TestLoadState)
#include "tst_loadstate.moc"
