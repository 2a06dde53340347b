// Writing the aliases file of a loaded table: which tables may write at
// all, whatever -f says, and what a planned write leaves behind when it is
// only tried.

#include "run/aliaswrite.h"
#include "run/readahead.h"
#include "scratchfiles.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rostrel;

Q_DECLARE_METATYPE(TableState)

class TestAliasWrite : public QObject
{
    Q_OBJECT

private slots:
    void tablesThatMayNotWrite_data();
    void tablesThatMayNotWrite();
    void tryingWritesNothing();
    void neverOverTheTable_data();
    void neverOverTheTable();
    void readAhead_data();
    void readAhead();
};

void TestAliasWrite::tablesThatMayNotWrite_data()
{
    QTest::addColumn<TableState>("state");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("nothing loaded") << TableState::NothingLoaded << "Not writing aliases: no table was loaded";
    QTest::newRow("unreadable") << TableState::Unreadable
                                << "Not writing aliases: the table t.csv could not be read; the old file is kept";
    QTest::newRow("with errors") << TableState::HasErrors
                                 << "Not writing aliases: the table t.csv has errors; the old file is kept";
    QTest::newRow("still loading") << TableState::Loading
                                   << "Not writing aliases: the table t.csv is still being loaded; the old file "
                                      "is kept";
}

// Neither -f nor an old file that says nothing changes anything: the
// old file stays, and there is no new file to show a diff of.
void TestAliasWrite::tablesThatMayNotWrite()
{
    QFETCH(TableState, state);
    QFETCH(QString, refusal);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("aliases", "k1:\tm1\n");
    WriteRequest request;
    request.force = true;
    const WritePlan plan = planWrite(state, "t.csv", {"k1:\tm2"}, request);
    QCOMPARE(plan.decision.refusal, refusal);
    QVERIFY(!plan.decision.allowed);
    QVERIFY(!plan.decision.forceAllows);
    QVERIFY(plan.header.isEmpty());
    const WriteOutcome outcome = carryOut(plan, request);
    QCOMPARE(outcome.kind, WriteOutcome::Refused);
    QCOMPARE(outcome.message, refusal);
    QCOMPARE(readFile("aliases"), QByteArray("k1:\tm1\n"));
}

// tryOut answers what carryOut would, and leaves the folder as it was.
void TestAliasWrite::tryingWritesNothing()
{
    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    writeFile("aliases", "k1:\tm1\n");
    WriteRequest request;
    request.backup = true;
    const WritePlan plan = planWrite(TableState::Usable, "t.csv", {"k1:\tm2"}, request);
    QVERIFY(plan.decision.allowed);
    QCOMPARE(tryOut(plan, request).kind, WriteOutcome::Written);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{"aliases"});
    QCOMPARE(carryOut(plan, request).kind, WriteOutcome::Written);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden), (QStringList{"aliases", "aliases~"}));
    QCOMPARE(readFile("aliases~"), QByteArray("k1:\tm1\n"));
}

// However the output was chosen (a remembered path in the window, a link,
// a backup's name), the table is never what is written.
void TestAliasWrite::neverOverTheTable_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("the table") << "t.csv" << false << "Not writing t.csv: it is the table t.csv itself";
    QTest::newRow("a link to the table") << "link" << false << "Not writing link: it is the table t.csv itself";
    QTest::newRow("a backup onto the table") << "t.csv~" << true
            << "Not writing t.csv~: its backup t.csv~~ would replace the table t.csv";
    QTest::newRow("another file") << "aliases" << true << "";
}

void TestAliasWrite::neverOverTheTable()
{
    QFETCH(QString, output);
    QFETCH(bool, backup);
    QFETCH(QString, refusal);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    const QString table = backup && output == "t.csv~" ? "t.csv~~" : "t.csv";
    writeFile(table, "A,k1,m1\n");
    writeFile("t.csv~", "k1:\tm0\n");
    QVERIFY(QFile::link("t.csv", "link"));
    WriteRequest request;
    request.path = output;
    request.backup = backup;
    request.force = true;
    const WritePlan plan = planWrite(TableState::Usable, table, {"k1:\tm1"}, request);
    QCOMPARE(plan.decision.refusal, QString(refusal).replace("table t.csv", "table " + table));
    QCOMPARE(carryOut(plan, request).succeeded(), refusal.isEmpty());
    QCOMPARE(readFile(table), QByteArray("A,k1,m1\n"));
}

QTEST_GUILESS_MAIN(TestAliasWrite)
namespace {

// The plan's decision in words.
QString decided(const WritePlan &plan)
{
    const WriteDecision &decision = plan.decision;
    return decision.refusal + (decision.unchanged ? QStringLiteral("unchanged") : describeChanges(decision.changes));
}

} // namespace

void TestAliasWrite::readAhead_data()
{
    QTest::addColumn<QString>("setUp"); // the aliases file before the run
    QTest::addColumn<QString>("decision");

    QTest::newRow("changed") << "k1:\tm1\nk2:\tm2\n" << "Aliases changed: 1 removed (k2), 1 changed (k1)";
    QTest::newRow("none yet") << "" << "Aliases changed: 1 added (k1)";
    QTest::newRow("a FIFO, not read") << "fifo" << "Can't open \"aliases\" to write: it is a FIFO, not a regular fileAliases "
                                                  "changed: none";
}

// A plan with the old file read ahead is the plan without; a FIFO is not
// opened, so nothing waits for a writer to come.
void TestAliasWrite::readAhead()
{
    QFETCH(QString, setUp);
    QFETCH(QString, decision);

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    if (setUp == "fifo")
        QCOMPARE(::mkfifo("aliases", 0600), 0);
    else if (!setUp.isEmpty())
        writeFile("aliases", setUp.toUtf8());
    Problems problems;
    const AliasLines lines = AliasLines::build(AliasTable{{"A", "k1", "m2"}}, "t.csv", problems);
    const WriteRequest request;
    const QDateTime now = QDateTime::currentDateTime();
    OldFileReadAhead ahead;
    ahead.start("aliases");
    QCOMPARE(ahead.take("other"), nullptr);
    const WritePlan read = planWrite(TableState::Usable, "t.csv", lines, request, now);
    const WritePlan readAhead = planWrite(TableState::Usable, "t.csv", lines, request, now, &ahead);
    QCOMPARE(decided(readAhead), decided(read));
    QCOMPARE(decided(read), decision);
    // Taken once, by the plan; a plan refused before reading the file
    // leaves what the read-ahead did not read either.
    const OldAliases *left = ahead.take("aliases");
    if (setUp == "fifo")
        QVERIFY(left && !left->read);
    else
        QCOMPARE(left, nullptr);
}

#include "tst_aliaswrite.moc"
