// The real program against another user of the same machine: files planted
// in a folder where root runs Rostrel, settings files others could have
// written, links that lead to root's files. Each is refused with a message
// naming the file, and what was planted is neither read nor written
// through. Files of "another user" are made by root and given to nobody,
// so the cases that need one are skipped when the suite does not run as
// root. The audit trail each write leaves in the system log is read back
// from a log socket of the test's own (ROSTREL_SYSLOG_SOCKET).

#include "logsocket.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRegularExpression>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray table = "A,root,ann\nA,postmaster,root\nA,staff,ann,bob\n";
const QByteArray victimBytes = "root-only: do not touch\n";

uid_t nobody()
{
    const passwd *entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : uid_t(65534);
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

class TestTrust : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void plantedFiles_data();
    void plantedFiles();
    void writableAliasesFileIsClosed();
    void auditTrail();
    void auditLineTooLong();
    void auditLineNotTaken();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    QTemporaryDir *dir = nullptr;
};

// A private folder of root's holding the table and a root-only file; in it
// "shared", where anyone may write (sticky, as /tmp), and "open", where
// anyone may write and remove (not sticky).
void TestTrust::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(path("t.csv"), table);
    writeFile(path("victim"), victimBytes);
    QVERIFY(setMode(path("victim"), 0600));
    writeFile(path("old.aliases"), "root: ann\n");
    for (const char *folder : {"shared", "open", "own"})
        QVERIFY(QDir(dir->path()).mkdir(folder));
    QVERIFY(setMode(path("shared"), 01777));
    QVERIFY(setMode(path("open"), 0777));
}

void TestTrust::cleanup()
{
    delete dir;
    dir = nullptr;
}

// `setup` runs in the scratch folder (NOBODY stands for nobody's uid);
// the program runs in `where` with `arguments`. `message` must be on
// standard error; afterwards the victim is as it was, and `untouched`
// holds what it held before the run.
void TestTrust::plantedFiles_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("untouched");

    const QStringList write{"-r", "../t.csv", "-w", "-x"};
    QTest::newRow("a config.cfg left by another user")
            << "printf -- '-r ../victim\\n-f\\n' > shared/config.cfg && chown NOBODY shared/config.cfg" << true
            << "shared" << write << 1
            << "rostrel: error: not reading the settings file config.cfg: it is owned by nobody, not by root\n"
            << "shared/config.cfg";
    QTest::newRow("an INCLUDE writable by others")
            << "printf 'INCLUDE inc.cfg\\n' > own/site.cfg && printf -- '-f\\n' > own/inc.cfg && chmod 666 own/inc.cfg"
            << false << "own" << QStringList{"-c", "site.cfg", "-r", "../t.csv", "-w", "-x"} << 1
            << "rostrel: error: site.cfg:1: not reading the settings file inc.cfg: it is writable by its group or others "
               "(mode 0666); chmod "
               "go-w inc.cfg"
            << "own/inc.cfg";
    QTest::newRow("a settings file in a folder others can change")
            << "printf -- '-w\\n' > open/site.cfg" << false << "own"
            << QStringList{"-c", "../open/site.cfg", "-r", "../t.csv", "-x"} << 1
            << "is writable by others (mode 0777) and not sticky" << "open/site.cfg";
    QTest::newRow("a settings file of one's own in /tmp's kind of folder")
            << "printf -- '-w\\n-x\\n' > shared/site.cfg" << false << "shared"
            << QStringList{"-c", "site.cfg", "-r", "../t.csv"} << 0 << "" << "";
    QTest::newRow("a link planted as the aliases file")
            << "ln -s ../victim shared/aliases && chown -h NOBODY shared/aliases" << true << "shared" << write << 1
            << "it is a link owned by nobody in " << "shared/aliases";
    QTest::newRow("a link planted further down a chain")
            << "ln -s ../victim open/hop && chown -h NOBODY open/hop && ln -s ../open/hop own/aliases" << true
            << "own" << write << 1 << "it is a link owned by nobody in " << "";
    QTest::newRow("an aliases file of another user, mode 0666")
            << "printf 'root: eve\\n' > shared/aliases && chown NOBODY shared/aliases && chmod 666 shared/aliases"
            << true << "shared" << write << 1 << "it is owned by nobody in " << "shared/aliases";
    QTest::newRow("a link planted as the backup")
            << "printf 'root: ann\\n' > shared/aliases && ln -s ../victim shared/aliases~ && chown -h NOBODY "
               "shared/aliases~"
            << true << "shared" << QStringList{"-r", "../t.csv", "-w", "-b", "-x"} << 1
            << "its backup " << "shared/aliases";
    QTest::newRow("a link planted as the imported table")
            << "ln -s ../victim shared/t.csv && chown -h NOBODY shared/t.csv" << true << "shared"
            << QStringList{"--import", "../old.aliases", "-o", "t.csv", "-f"} << 1 << "it is a link owned by nobody in "
            << "";
    QTest::newRow("no settings at all") << "" << false << "shared" << QStringList{"-c", "/dev/null", "-r", "../t.csv", "-w", "-x"}
                                        << 0 << "" << "";
}

void TestTrust::plantedFiles()
{
    QFETCH(QString, setup);
    QFETCH(bool, needsRoot);
    QFETCH(QString, where);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, untouched);

    if (needsRoot && ::geteuid() != 0)
        QSKIP("another user's files can only be made as root");
    if (!setup.isEmpty())
        QCOMPARE(run(dir->path(), "sh", {"-c", QString(setup).replace("NOBODY", QString::number(nobody()))})
                         .exitCode,
                 0);
    const QByteArray before = untouched.isEmpty() ? QByteArray() : readFile(path(untouched));
    const bool aliasesBefore = QFileInfo::exists(path(where + "/aliases")) || QFileInfo(path(where + "/aliases")).isSymLink();
    const Result result = rostrel(path(where), arguments, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    if (message.isEmpty())
        QCOMPARE(result.errors.contains("not reading the settings file"), false);
    else
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(readFile(path("victim")), victimBytes);
    if (!untouched.isEmpty())
        QCOMPARE(readFile(path(untouched)), before);
    if (exitCode != 0 && !aliasesBefore)
        QVERIFY(!QFileInfo::exists(path(where + "/aliases")));
}

// The old file's write permission for others is not passed on to the new
// one, and the run says so; group write stays where the group is the
// folder's.
void TestTrust::writableAliasesFileIsClosed()
{
    writeFile(path("own/aliases"), "root: ann\n");
    QVERIFY(setMode(path("own/aliases"), 0666));
    const Result result = rostrel(path("own"), {"-r", "../t.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.errors.contains("warning: aliases was writable by others (mode 0666; now 0664): the new file is not"),
             qPrintable(result.errors));
    QCOMPARE(modeOf(path("own/aliases")), mode_t(0664));
}

// Every write tells the system log who wrote which table to which file,
// the counts and each marked change; a refused write is told too.
void TestTrust::auditTrail()
{
    LogSocket log(path("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");
    const QProcessEnvironment environment = log.environment();
    const auto received = [&log] { return log.received(); };

    QCOMPARE(run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../t.csv", "-w", "-x"}, environment)
                     .exitCode,
             0);
    QStringList lines = received();
    QCOMPARE(lines.size(), 3);
    // "<21>" is LOG_MAIL with LOG_NOTICE.
    QVERIFY2(lines.at(0).startsWith("<21>"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(0).contains(QRegularExpression(
                     "rostrel\\[\\d+\\]: user=\\S+( login=\\S+)? table=\\.\\./t\\.csv target=aliases: written: 3 added, "
                     "0 removed, 0 changed$")),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith("target=aliases: ! privileged alias root added: ann"), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).endsWith("target=aliases: ! privileged alias postmaster added: root"), qPrintable(lines.at(2)));

    // Unchanged: nothing written, nothing told. A dry run tells nothing.
    run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../t.csv", "-w", "-x"}, environment);
    run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../old.aliases", "-n"}, environment);
    QCOMPARE(received(), QStringList());

    // Refused, with a table name that tries to start a line of its own:
    // "<20>" is LOG_MAIL with LOG_WARNING.
    writeFile(path("own/evil\nrostrel: forged.csv"), "A,x,y\n");
    QCOMPARE(run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "evil\nrostrel: forged.csv", "-w", "-x"},
                 environment)
                     .exitCode,
             1);
    lines = received();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith("<20>"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(0).contains("table=evil\\nrostrel: forged.csv target=aliases: refused: Not replacing aliases: "
                                  "the new table removes"),
             qPrintable(lines.at(0)));
    QVERIFY(!lines.at(0).contains(u'\n'));
}

// A member of 300,000 characters: the line of the privileged alias that
// holds it is cut to fit one datagram of the system log, keeping the alias
// and the kind of change and saying how long it was; the run says nothing
// of it on standard error, since the log took it.
void TestTrust::auditLineTooLong()
{
    LogSocket log(path("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");

    const QByteArray member = "/var/mail/" + QByteArray(300000 - 10, 'm');
    writeFile(path("long.csv"), "A,root," + member + "\n");
    const Result result = run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../long.csv", "-w", "-x"},
                              log.environment());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.errors.contains("audit"), qPrintable(result.errors.left(500)));
    const QStringList lines = log.received(512 * 1024);
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QVERIFY2(line.toUtf8().size() <= 2048 + 100, qPrintable(QString::number(line.toUtf8().size())));
    QVERIFY2(lines.at(0).endsWith("written: 1 added, 0 removed, 0 changed"), qPrintable(lines.at(0)));
    for (const QString &line : lines.mid(1)) {
        QVERIFY2(line.contains(QRegularExpression("target=aliases: ! (privileged alias root added|root newly delivers to a file): /var/mail/mmm+ … \\(cut: \\d+ characters in all\\)$")),
                 qPrintable(line.left(300) + " ... " + line.right(100)));
        const qsizetype all = QRegularExpression("cut: (\\d+) ").match(line).captured(1).toLongLong();
        QVERIFY2(all > 300000 && all < 300100, qPrintable(QString::number(all)));
    }
}

// A log that does not take a line: the line is said on standard error,
// with why, and the write stands.
void TestTrust::auditLineNotTaken()
{
    // A socket's name that no one listens on: a plain file.
    writeFile(path("deaf"), "");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ROSTREL_SYSLOG_SOCKET", path("deaf"));
    const Result result = run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../t.csv", "-w", "-x"},
                              environment);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.errors.contains(QStringLiteral("rostrel: warning: the system log (%1) did not take this line of the "
                                                   "audit trail: Connection refused: user=").arg(path("deaf"))),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("target=aliases: ! privileged alias root added: ann\n"), qPrintable(result.errors));
    QCOMPARE(readFile(path("own/aliases")).contains("root:"), true);
}

QTEST_GUILESS_MAIN(TestTrust)
#include "tst_trust.moc"
