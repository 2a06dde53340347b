// The writes a front end asks for: when one is refused at once, what a
// review's answer does, that the write after a review carries out the plan
// reviewed, the guard's "Replace anyway", and what the last write changed.

#include "run/writesession.h"

#include "run/textload.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

Q_DECLARE_METATYPE(rostrel::TableState)
Q_DECLARE_METATYPE(rostrel::WriteSession::Start)
Q_DECLARE_METATYPE(rostrel::WriteSession::Answer)
Q_DECLARE_METATYPE(rostrel::WriteSession::Ending)

namespace {

AliasLines linesOf(const QByteArray &csv)
{
    return loadCsvText(csv, "t.csv").lines;
}

// The review of `lines`, as the front end has it made off its thread.
bool review(WriteSession &session, const AliasLines &lines)
{
    return session.reviewMade(session.startReview(TableState::Usable, "t.csv", lines)());
}

// The write as `request` asks it, carried out; what the session says of it.
WriteSession::Ending write(WriteSession &session, const WriteRequest &request, CarriedOutWrite *done = nullptr)
{
    const CarriedOutWrite carried = session.writeJob(request, TableState::Usable, "t.csv")();
    if (done)
        *done = carried;
    return session.finished(carried.write, carried.outcome);
}

DatabaseTarget sqliteAt(const QString &path)
{
    DatabaseTarget target;
    QString error;
    if (!parseDatabaseTarget("sqlite:" + path, QString(), target, error))
        qWarning("%s", qPrintable(error));
    return target;
}

} // namespace

class TestWriteSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void whenAsked_data();
    void whenAsked();
    void reviewAnswered_data();
    void reviewAnswered();
    void writeCarriesOutThePlanReviewed_data();
    void writeCarriesOutThePlanReviewed();
    void refusedBeyondTheGuards();
    void replaceAnywayTheFile();
    void replaceAnywayTheDatabase();

private:
    ScratchWorkingDir *dir = nullptr;
};

void TestWriteSession::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestWriteSession::cleanup()
{
    delete dir;
    dir = nullptr;
}

// Only a usable table is written; any other is refused at once, even while
// other work is under way, before anything is read.
void TestWriteSession::whenAsked_data()
{
    QTest::addColumn<TableState>("state");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<WriteSession::Start>("start");

    for (const bool busy : {false, true}) {
        const char *under = busy ? ", busy" : "";
        QTest::addRow("nothing loaded%s", under) << TableState::NothingLoaded << busy << WriteSession::RefuseAtOnce;
        QTest::addRow("unreadable%s", under) << TableState::Unreadable << busy << WriteSession::RefuseAtOnce;
        QTest::addRow("has errors%s", under) << TableState::HasErrors << busy << WriteSession::RefuseAtOnce;
        QTest::addRow("loading%s", under) << TableState::Loading << busy << WriteSession::RefuseAtOnce;
    }
    QTest::newRow("usable") << TableState::Usable << false << WriteSession::Go;
    QTest::newRow("usable, busy") << TableState::Usable << true << WriteSession::Ignore;
}

void TestWriteSession::whenAsked()
{
    QFETCH(TableState, state);
    QFETCH(bool, busy);
    QFETCH(WriteSession::Start, start);
    QCOMPARE(WriteSession::whenAsked(state, busy), start);
}

// A review that changes nothing is done, whatever the answer; else only
// Write writes. Neither answer leaves a change said.
void TestWriteSession::reviewAnswered_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<WriteSession::Answer>("answer");
    QTest::addColumn<bool>("succeeded");

    const QByteArray same = "#\n#aliases made by Rostrel\n#   from t.csv\n#   on   2024/01/01 00:00:00\n#\na:\tx\n";
    QTest::newRow("no changes, written") << same << true << WriteSession::NothingToWrite << true;
    QTest::newRow("no changes, cancelled") << same << false << WriteSession::NothingToWrite << true;
    QTest::newRow("a change, cancelled") << QByteArray("a: y\n") << false << WriteSession::Cancelled << false;
    QTest::newRow("a change, written") << QByteArray("a: y\n") << true << WriteSession::Write << false;
}

void TestWriteSession::reviewAnswered()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, accepted);
    QFETCH(WriteSession::Answer, answer);
    QFETCH(bool, succeeded);

    writeFile("aliases", old);
    WriteSession session;
    QVERIFY(review(session, linesOf("A,a,x\n")));
    QVERIFY(session.review());
    QCOMPARE(session.answerReview(accepted), answer);
    QCOMPARE(session.succeeded(), succeeded);
    QCOMPARE(session.changesWritten(), QString());
    QCOMPARE(readFile("aliases"), old);
}

// The write after the review is of the lines reviewed, refused where the
// file changed since; a write without a review is planned anew.
void TestWriteSession::writeCarriesOutThePlanReviewed_data()
{
    QTest::addColumn<bool>("reviewed");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::addColumn<WriteSession::Ending>("ending");

    QTest::newRow("as reviewed") << true << false << WriteSession::Finished;
    QTest::newRow("changed since the review") << true << true << WriteSession::NotWritten;
    QTest::newRow("no review, changed meanwhile") << false << true << WriteSession::Finished;
}

void TestWriteSession::writeCarriesOutThePlanReviewed()
{
    QFETCH(bool, reviewed);
    QFETCH(bool, changedMeanwhile);
    QFETCH(WriteSession::Ending, ending);

    writeFile("aliases", "a: x\n");
    WriteSession session;
    const AliasLines lines = linesOf("A,a,x\nA,b,y\n");
    if (reviewed) {
        QVERIFY(review(session, lines));
        QCOMPARE(session.answerReview(true), WriteSession::Write);
    } else {
        session.writeWithoutReview(lines);
    }
    if (changedMeanwhile)
        writeFile("aliases", "a: x\nc: z\n");
    session.beginWrite(false);
    CarriedOutWrite done;
    QCOMPARE(write(session, session.request(), &done), ending);
    session.forgetReview();
    QCOMPARE(session.succeeded(), ending == WriteSession::Finished);
    if (ending == WriteSession::Finished) {
        QVERIFY(readFile("aliases").endsWith("\na:\tx\nb:\ty\n"));
        QCOMPARE(session.changesWritten(),
                 changedMeanwhile ? QStringLiteral("Aliases changed: 1 added (b), 1 removed (c)")
                                  : QStringLiteral("Aliases changed: 1 added (b)"));
    } else {
        QVERIFY(done.outcome.file);
        QVERIFY(done.outcome.file->message.contains("it changed since the review"));
        QCOMPARE(readFile("aliases"), QByteArray("a: x\nc: z\n"));
        QCOMPARE(session.changesWritten(), QString());
    }
}

// A review refused for what no answer changes is not shown; what the
// write before it changed is not said of it.
void TestWriteSession::refusedBeyondTheGuards()
{
    WriteSession session;
    session.writeWithoutReview(linesOf("A,a,x\n"));
    session.beginWrite(false);
    QCOMPARE(write(session, session.request()), WriteSession::Finished);
    QCOMPARE(session.changesWritten(), QStringLiteral("Aliases changed: 1 added (a)"));

    QVERIFY(QDir().mkdir("folder"));
    WriteRequest request;
    request.path = "folder";
    session.setRequest(request);
    QVERIFY(!review(session, linesOf("A,a,x\nA,b,y\n")));
    const PlannedWrites refused = session.review()->write;
    QCOMPARE(session.finished(refused, carryOutWrites(refused)), WriteSession::NotWritten);
    QVERIFY(!session.succeeded());
    QCOMPARE(session.changesWritten(), QString());
}

// The guard keeps the old file; "Replace anyway" writes the change
// reviewed, answering the guard.
void TestWriteSession::replaceAnywayTheFile()
{
    const QByteArray old = "a: x\nb: y\nc: z\n";
    writeFile("aliases", old);
    WriteSession session;
    QVERIFY(review(session, linesOf("A,a,y\n")));
    QVERIFY(session.review()->file.guardRefuses());
    QCOMPARE(session.answerReview(true), WriteSession::Write);

    session.beginWrite(false);
    const CarriedOutWrite kept = session.writeJob(session.request(), TableState::Usable, "t.csv")();
    QVERIFY(kept.outcome.guardRefusal());
    QCOMPARE(readFile("aliases"), old);

    const WriteRequest forced = session.replaceAnyway(false);
    QVERIFY(forced.force);
    QVERIFY(!session.request().force); // asked this once
    session.beginWrite(true);
    QVERIFY(session.answeringTheGuard());
    QCOMPARE(write(session, forced), WriteSession::Finished);
    QVERIFY(readFile("aliases").endsWith("\na:\ty\n"));
    QCOMPARE(session.changesWritten(), QStringLiteral("Aliases changed: 2 removed (b, c), 1 changed (a)"));
}

// Answered for the database, the force holds for the rows alone, until
// the next review.
void TestWriteSession::replaceAnywayTheDatabase()
{
    WriteSession session;
    session.setDatabase(sqliteAt(QDir::current().absoluteFilePath("m.db")));
    QVERIFY(!session.targets(session.request()).forceDatabase);

    const WriteRequest again = session.replaceAnyway(true);
    QVERIFY(!again.force);
    const WriteTargets targets = session.targets(again);
    QVERIFY(targets.forceDatabase);
    QVERIFY(!targets.request.force);
    QVERIFY(targets.database);

    const ReviewJob next = session.startReview(TableState::Usable, "t.csv", linesOf("A,a,x\n"));
    QVERIFY(!next.targets.forceDatabase);
    QVERIFY(next.targets.keep.oldFile);
    QVERIFY(!session.targets(session.request()).forceDatabase);

    session.replaceAnyway(true);
    session.writeWithoutReview(linesOf("A,a,x\n"));
    QVERIFY(!session.targets(session.request()).forceDatabase);
}

QTEST_GUILESS_MAIN(TestWriteSession)
#include "tst_writesession.moc"
