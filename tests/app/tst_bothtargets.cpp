// A database table and the aliases file written as one (run/write.h),
// alike through the program without a window (-w -x, -n --diff) and
// through the window (-w, and Make Aliases with its review): both guards
// are asked before anything is written; with -f both are written, without
// it neither, and the message names the guard that refused. A file that
// fails once the rows are committed is said (the failio shim makes its
// sync fail). SQLite, and PostgreSQL where the suite can start it.

#include "window/body.h"
#include "offscreen.h"
#include "options.h"
#include "steps.h"
#include "window/reviewdialog.h"

#include "database/databasetarget.h"
#include "run/write.h"

#include "failio.h"
#include "messagecapture.h"
#include "runprocess.h"
#include "scratchfiles.h"
#include "testdatabases.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "quicktry.h"

using namespace rostrel;

namespace {

// Four aliases, of which the new table keeps one: each guard refuses.
const QByteArray fourAliases = "a:\told\nb:\ty\nc:\tz\nd:\tw\n";
const QByteArray fourRows = "A,a,old\nA,b,y\nA,c,z\nA,d,w\n";
// One alias that the new table changes: each guard lets it go.
const QByteArray oneAlias = "a:\told\n";
const QByteArray oneRow = "A,a,old\n";
const QByteArray newTable = "A,a,x\n";

// As cron runs it: no display, no settings file; the failio shim only
// where `environment` preloads it (withFailio).
Result runRostrel(const QStringList &arguments,
                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return run(QDir::currentPath(), QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments,
               environment);
}

// The database table as messages name it.
QString targetName(const QString &url)
{
    DatabaseTarget target;
    QString error;
    if (!parseDatabaseTarget(url, QString(), target, error))
        qWarning("%s", qPrintable(error));
    return tableName(target);
}

QString fileRefusal()
{
    return "Not replacing aliases: the new table removes 3 of 4 aliases (b, c, d)";
}

QString rowsRefusal(const QString &target)
{
    return "Not replacing the rows of " + target + ": the new table removes 3 of 4 aliases (b, c, d)";
}

} // namespace

class TestBothTargets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void guardsAskedBeforeAnythingIsWritten_data();
    void guardsAskedBeforeAnythingIsWritten();
    void windowAsksEachGuardInTurn();
    void fileFailingAfterTheRowsIsSaid_data();
    void fileFailingAfterTheRowsIsSaid();
    void planDetailsHideThePassword();

private:
    // The table aliases at `url` made to hold `table`'s rows, by the program.
    void fillDatabase(const QString &url, const QByteArray &table);
    // Writes the new table as `way` does: through the program, or through
    // the window and its guard's question, answered with Cancel.
    // `succeeded` tells whether the write succeeded; `said` gets what it
    // said (the program's standard error, or the window's messages),
    // `shown` the program's standard output, `question` the guard's.
    void writeAs(const QString &way, const QString &url, bool force, bool &succeeded, QString &said,
                 QString &shown, QString &question);

    TestDatabases databases;
    ScratchWorkingDir *dir = nullptr;
    bool failio = false;
};

void TestBothTargets::initTestCase()
{
    // The window remembers where it writes: not in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    if (runsOffscreen())
        quietenQtOffscreen();
    // ctest preloads the shim into this process, for the window's write;
    // the server and the program get it only where a case asks.
    failio = failioLoaded();
    qunsetenv("LD_PRELOAD");
    databases.start();
}

void TestBothTargets::cleanupTestCase()
{
    databases.stop();
}

void TestBothTargets::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestBothTargets::cleanup()
{
    qunsetenv("ROSTREL_FAIL_FSYNC");
    delete dir;
}

void TestBothTargets::fillDatabase(const QString &url, const QByteArray &table)
{
    writeFile("before.csv", table);
    const Result filled = runRostrel({"-r", "before.csv", "--database", url, "-w", "-x", "-f"});
    QVERIFY2(filled.exitCode == 0, qPrintable(filled.errors));
}

void TestBothTargets::writeAs(const QString &way, const QString &url, bool force, bool &succeeded, QString &said,
                              QString &shown, QString &question)
{
    if (way == "program" || way == "dry run") {
        QStringList arguments{"-r", "t.csv", "--database", url, "-o", "aliases"};
        arguments += way == "program" ? QStringList{"-w", "-x"} : QStringList{"-n", "--diff"};
        if (force)
            arguments += "-f";
        const Result result = runRostrel(arguments);
        said = result.errors;
        shown = result.output;
        succeeded = result.exitCode == 0;
        return;
    }
    MessageCapture capture;
    Body body;
    body.show();
    Options options;
    options.database = url;
    options.output = "aliases";
    options.force = force;
    QSignalSpy loaded(&body, &Body::tableLoaded);
    QSignalSpy finished(&body, &Body::writeFinished);
    if (way == "window, -w") {
        options.table = "t.csv";
        options.write = true;
        startSteps(body, options);
    } else {
        startSteps(body, options);
        body.csvFileSelected("t.csv");
        QVERIFY(loaded.wait(10000));
        QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
        ReviewDialog *review = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((review = body.reviewDialog()) && review->isVisible(), 10000);
        QTest::keyClick(review, Qt::Key_Return);
    }
    QMessageBox *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1
                                     || ((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible()),
                             10000);
    if (box) {
        question = box->text();
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    }
    said = capture.messages().join('\n');
    succeeded = body.writeSucceeded();
}

void TestBothTargets::guardsAskedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("refusing"); // which guard keeps its target
    QTest::addColumn<bool>("force");

    for (const char *kind : {"sqlite", "postgresql"})
        for (const char *way : {"program", "dry run", "window, -w", "window, reviewed"}) {
            QTest::addRow("%s, %s, both guards let it go", kind, way) << kind << way << "neither" << false;
            for (const char *refusing : {"file", "database", "both"})
                for (bool force : {false, true})
                    QTest::addRow("%s, %s, %s refused%s", kind, way, refusing, force ? ", -f" : "")
                            << kind << way << refusing << force;
        }
}

// An old file of four aliases, a table of four rows, or both, and a new
// table of one: without -f neither target is written, and each refusal is
// said; with -f both are written (a dry run writes nothing, and says what
// it would).
void TestBothTargets::guardsAskedBeforeAnythingIsWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, way);
    QFETCH(QString, refusing);
    QFETCH(bool, force);
    SKIP_UNLESS_DATABASE(databases, kind);
    const bool fileRefuses = refusing == "file" || refusing == "both";
    const bool rowsRefuse = refusing == "database" || refusing == "both";
    const QString url = databases.newUrl(kind, QDir::current());
    const QString target = targetName(url);
    fillDatabase(url, rowsRefuse ? fourRows : oneRow);
    writeFile("aliases", fileRefuses ? fourAliases : oneAlias);
    writeFile("t.csv", newTable);
    const QStringList rowsBefore = databases.rows(kind, url);
    const QByteArray fileBefore = readFile("aliases");

    bool succeeded = false;
    QString said, shown, question;
    writeAs(way, url, force, succeeded, said, shown, question);
    if (QTest::currentTestFailed())
        return;
    const bool goesThrough = force || refusing == "neither";
    QCOMPARE(succeeded, goesThrough);
    if (goesThrough && way != "dry run") {
        QCOMPARE(databases.rows(kind, url), QStringList{"a|x"});
        QVERIFY(readFile("aliases").endsWith("#\na:\tx\n"));
        QVERIFY2(!said.contains("Not "), qPrintable(said));
        return;
    }
    QCOMPARE(databases.rows(kind, url), rowsBefore);
    QCOMPARE(readFile("aliases"), fileBefore);
    QVERIFY2(!said.contains("was written"), qPrintable(said));
    if (way == "dry run") {
        // What a write would change, for both: the file's diff, and the
        // rows' where their guard would let them go.
        QVERIFY2(shown.contains("+++ aliases (new)"), qPrintable(shown));
        QCOMPARE(shown.contains("+++ " + target + " (as written)"), force || !rowsRefuse);
    }
    if (goesThrough) {
        QVERIFY2(shown.contains(target + ": Aliases changed: ") && shown.contains("\nAliases changed: "),
                 qPrintable(shown));
        return;
    }

    // Each refusal is said, and no other.
    const bool program = way == "program" || way == "dry run";
    QCOMPARE(said.contains(fileRefusal()), fileRefuses);
    QCOMPARE(said.contains(rowsRefusal(target)), rowsRefuse);
    if (program) {
        QCOMPARE(said.contains(fileRefusal() + "; give -f to replace it anyway"), fileRefuses);
        QCOMPARE(said.contains(rowsRefusal(target) + "; give -f to replace them anyway"), rowsRefuse);
        // The target that its guard lets go is kept for the other's sake.
        QCOMPARE(said.contains("Not writing aliases: the database was not written; the old file is kept"),
                 !fileRefuses);
        QCOMPARE(said.contains("Not writing " + target + ": aliases was not written; it is left as it is"),
                 !rowsRefuse);
        QVERIFY2(!shown.contains("Aliases changed"), qPrintable(shown));
    } else {
        // The window asks, the database's guard first.
        QCOMPARE(question, rowsRefuse ? rowsRefusal(target) : fileRefusal());
    }
}

// Where both guards refuse, the window asks for the table's rows, then,
// once they may go, for the file; "Replace anyway" twice writes both.
void TestBothTargets::windowAsksEachGuardInTurn()
{
    SKIP_UNLESS_DATABASE(databases, "sqlite");
    const QString url = databases.newUrl("sqlite", QDir::current());
    fillDatabase(url, fourRows);
    writeFile("aliases", fourAliases);
    writeFile("t.csv", newTable);
    Body body;
    body.show();
    Options options;
    options.database = url;
    startSteps(body, options);
    QSignalSpy loaded(&body, &Body::tableLoaded);
    QSignalSpy finished(&body, &Body::writeFinished);
    body.csvFileSelected("t.csv");
    QVERIFY(loaded.wait(10000));
    QTest::mouseClick(body.findChild<QPushButton *>("MakeAliases"), Qt::LeftButton);
    ReviewDialog *review = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((review = body.reviewDialog()) && review->isVisible(), 10000);
    QTest::keyClick(review, Qt::Key_Return);
    for (const QString &asked : {rowsRefusal(targetName(url)), fileRefusal()}) {
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = body.findChild<QMessageBox *>("ReplaceAnyway")) && box->isVisible()
                                         && box->text() == asked,
                                 10000);
        QCOMPARE(finished.size(), 0);
        QPushButton *replace = nullptr;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace anyway")
                replace = qobject_cast<QPushButton *>(button);
        QVERIFY(replace);
        QTest::mouseClick(replace, Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(body.writeSucceeded());
    QCOMPARE(databases.rows("sqlite", url), QStringList{"a|x"});
    QVERIFY(readFile("aliases").endsWith("#\na:\tx\n"));
}

void TestBothTargets::fileFailingAfterTheRowsIsSaid_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("way");
    for (const char *kind : {"sqlite", "postgresql"})
        for (const char *way : {"program", "window, -w"})
            QTest::addRow("%s, %s", kind, way) << kind << way;
}

// The rows are committed, then the new file can't be synced to disk: the
// old file stays, and the run says that the two now differ.
void TestBothTargets::fileFailingAfterTheRowsIsSaid()
{
    QFETCH(QString, kind);
    QFETCH(QString, way);
    SKIP_UNLESS_DATABASE(databases, kind);
    const QString url = databases.newUrl(kind, QDir::current());
    const QString target = targetName(url);
    fillDatabase(url, oneRow);
    writeFile("aliases", oneAlias);
    writeFile("t.csv", newTable);
    QString said;
    bool succeeded = false;
    if (way == "program") {
        const Result result = runRostrel({"-r", "t.csv", "--database", url, "-o", "aliases", "-w", "-x"},
                                         withFailio("ROSTREL_FAIL_FSYNC", "*/aliases.*"));
        said = result.errors;
        succeeded = result.exitCode == 0;
        QVERIFY2(result.output.contains(target + ": Aliases changed: 1 changed (a)"), qPrintable(result.output));
    } else {
        if (!failio)
            QSKIP("needs the failio shim preloaded, as ctest runs this test");
        qputenv("ROSTREL_FAIL_FSYNC", "*/aliases.*");
        QString shown, question;
        writeAs(way, url, false, succeeded, said, shown, question);
        QCOMPARE(question, QString());
    }
    QVERIFY(!succeeded);
    QCOMPARE(databases.rows(kind, url), QStringList{"a|x"});
    QCOMPARE(readFile("aliases"), oneAlias);
    const qsizetype failed = said.indexOf("Can't write aliases: ");
    const qsizetype split = said.indexOf("The database was written, but aliases was not");
    QVERIFY2(failed >= 0 && split > failed, qPrintable(said));
}

// What the plan tells the log (the window's "Verbose"): the old file by
// its absolute path, the database by its URL without the password.
void TestBothTargets::planDetailsHideThePassword()
{
    SKIP_UNLESS_DATABASE(databases, "postgresql");
    const QString url = databases.postgres()->tcpUrl("writer", "writer-secret");
    fillDatabase(url, oneRow);
    writeFile("aliases", oneAlias);
    Problems problems;
    const AliasLines lines = AliasLines::build(AliasTable{{"A", "a", "x"}}, "t.csv", problems);
    WriteTargets targets;
    DatabaseTarget database;
    QString error;
    QVERIFY(parseDatabaseTarget(url, QString(), database, error));
    targets.database = database;
    PlannedWrites write = planWrites(TableState::Usable, "t.csv", lines, targets);
    write.closeDatabase();
    const QString shownTarget = QString("postgresql://writer:***@127.0.0.1:%1/mail, table aliases")
                                        .arg(databases.postgres()->port());
    QVERIFY2(write.details.size() == 3, qPrintable(write.details.join('\n')));
    QCOMPARE(write.details.at(0), "Connected to " + shownTarget + "; rows read: 1");
    QCOMPARE(write.details.at(1), "Compared with the old file " + QDir::current().absoluteFilePath("aliases"));
    QVERIFY2(QRegularExpression("^Stage times: database read \\d+\\.\\d\\d ms, old file compared \\d+\\.\\d\\d ms$")
                     .match(write.details.at(2))
                     .hasMatch(),
             qPrintable(write.details.at(2)));
    QVERIFY(!write.details.join('\n').contains("writer-secret"));

    // No old file, and the table not there yet.
    QVERIFY(QFile::remove("aliases"));
    targets.database->table = "fresh";
    write = planWrites(TableState::Usable, "t.csv", lines, targets);
    write.closeDatabase();
    QCOMPARE(write.details.mid(0, 2),
             (QStringList{"Connected to " + QString(shownTarget).replace("table aliases", "table fresh")
                                  + "; the table is not there yet: the write makes it",
                          "No old file at " + QDir::current().absoluteFilePath("aliases") + ": every alias is new"}));
}

QTEST_MAIN(TestBothTargets)
#include "tst_bothtargets.moc"
