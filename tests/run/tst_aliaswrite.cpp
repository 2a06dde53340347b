// Writing the aliases file of a loaded table: which tables may write at
// all, whatever -f says, and what a planned write leaves behind when it is
// only tried.

#include "run/aliaswrite.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

Q_DECLARE_METATYPE(TableState)

class TestAliasWrite : public QObject
{
    Q_OBJECT

private slots:
    void tablesThatMayNotWrite_data();
    void tablesThatMayNotWrite();
    void tryingWritesNothing();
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
    QVERIFY(plan.fileLines.isEmpty());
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

QTEST_GUILESS_MAIN(TestAliasWrite)
#include "tst_aliaswrite.moc"
