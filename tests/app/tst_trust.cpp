// The real program against another user of the same machine: files planted
// in a folder where root runs Rostrel, settings files others could have
// written, links that lead to root's files. Each is refused with a message
// naming the file, and what was planted is neither read nor written
// through. Files of "another user" are made by root and given to nobody,
// so the cases that need one are skipped when the suite does not run as
// root. A folder that its group or others may write, not sticky, is not
// written at all: the attack on it is run by nobody itself, a process of
// the test's own that swaps a file of its own for Rostrel's new file. The audit trail each write leaves in the system log is read back
// from a log socket of the test's own (ROSTREL_SYSLOG_SOCKET).

#include "logsocket.h"
#include "longruns.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray table = "A,root,ann\nA,postmaster,root\nA,staff,ann,bob\n";
const QByteArray victimBytes = "root-only: do not touch\n";

uid_t nobody()
{
    const passwd *entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : uid_t(65534);
}

gid_t nobodysGroup()
{
    const passwd *entry = ::getpwnam("nobody");
    return entry ? entry->pw_gid : gid_t(65534);
}

const QByteArray plantedBytes = "root: \"|/usr/bin/touch /tmp/owned-by-nobody\"\n";

// The attacker, in a child process: in `folder`, as nobody, it plants a
// file of its own, says it is ready on `report`, and as soon as a name
// "aliases.*" appears there (Rostrel's new file before its rename), renames
// its own file onto that name and says "swapped". Only system calls here:
// nothing of Qt in a forked child.
[[noreturn]] void attack(const char *folder, uid_t uid, gid_t gid, int report)
{
    if (::chdir(folder) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(2);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, ".", IN_CREATE) < 0)
        ::_exit(3);
    const int own = ::open("planted", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (own < 0 || ::write(own, plantedBytes.constData(), size_t(plantedBytes.size())) != plantedBytes.size()
        || ::close(own) != 0 || ::write(report, "ready\n", 6) != 6)
        ::_exit(4);
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0)
            ::_exit(5);
        for (const char *at = events; at < events + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if (event->len && std::strncmp(event->name, "aliases.", 8) == 0
                && ::rename("planted", event->name) == 0) {
                (void)!::write(report, "swapped\n", 8);
                ::_exit(0);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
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
    void sharedFolders_data();
    void sharedFolders();
    void foldersOfAnotherUser_data();
    void foldersOfAnotherUser();
    void newFileSwappedBeforeTheRename();
    void auditTrail();
    void auditLineTooLong();
    void auditLineNotTaken();
    void logThatStopsReadingHoldsNoSummaryBack();
    void logThatStopsReadingStallsNoRun();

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

// Where the file goes, by the mode of its folder (or of one on its way):
// one that its group or others may write, not sticky, is refused before
// anything is written, naming the folder and the mend (`refusedIn`, under
// the scratch folder; "" when written); a sticky one such as /tmp is
// written with care, as any other. A group that only root is in is a group
// all the same. `setup` runs in the scratch folder first.
void TestTrust::sharedFolders_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusedIn");
    QTest::addColumn<QString>("mend");
    QTest::addColumn<QString>("untouched");

    const QString old = "printf 'root: ann\\n' > f/aliases && ";
    const QStringList write{"-r", "t.csv", "-o", "f/aliases", "-w", "-x"};
    QTest::newRow("0755") << old + "chmod 0755 f" << write << "" << "" << "";
    QTest::newRow("0775") << old + "chmod 0775 f" << write << "f" << "chmod g-w " << "f/aliases";
    QTest::newRow("0757") << old + "chmod 0757 f" << write << "f" << "chmod o-w " << "f/aliases";
    QTest::newRow("0770") << old + "chmod 0770 f" << write << "f" << "chmod g-w " << "f/aliases";
    QTest::newRow("0777, no old file") << "chmod 0777 f" << write << "f" << "chmod go-w " << "";
    QTest::newRow("1777, sticky") << old + "chmod 1777 f" << write << "" << "" << "";
    QTest::newRow("1775, sticky") << old + "chmod 1775 f" << write << "" << "" << "";
    QTest::newRow("0775 further up") << "mkdir f/mail && printf 'root: ann\\n' > f/mail/aliases && chmod 0775 f"
                                     << QStringList{"-r", "t.csv", "-o", "f/mail/aliases", "-w", "-x"} << "f"
                                     << "chmod g-w " << "f/mail/aliases";
    QTest::newRow("a link to a file in a 0775 folder")
            << "mkdir g && printf 'root: ann\\n' > g/aliases && chmod 0775 g && ln -s ../g/aliases f/aliases"
            << write << "g" << "chmod g-w " << "g/aliases";
    QTest::newRow("a dry run") << old + "chmod 0775 f" << QStringList{"-r", "t.csv", "-o", "f/aliases", "-n"} << "f"
                               << "chmod g-w " << "f/aliases";
    QTest::newRow("with -f") << old + "chmod 0775 f" << QStringList{"-r", "t.csv", "-o", "f/aliases", "-w", "-f", "-x"}
                             << "f" << "chmod g-w " << "f/aliases";
    QTest::newRow("with a backup") << old + "chmod 0775 f"
                                   << QStringList{"-r", "t.csv", "-o", "f/aliases", "-w", "-b", "-x"} << "f"
                                   << "chmod g-w " << "f/aliases";
    QTest::newRow("an imported table") << "printf 'A,x,y\\n' > f/t.csv && chmod 0775 f"
                                       << QStringList{"--import", "old.aliases", "-o", "f/t.csv", "-f"} << "f"
                                       << "chmod g-w " << "f/t.csv";
}

void TestTrust::sharedFolders()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusedIn);
    QFETCH(QString, mend);
    QFETCH(QString, untouched);

    QVERIFY(QDir(dir->path()).mkdir("f"));
    QCOMPARE(run(dir->path(), "sh", {"-c", setup}).exitCode, 0);
    const QByteArray before = untouched.isEmpty() ? QByteArray() : readFile(path(untouched));
    const QStringList entriesBefore = QDir(path("f")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    const Result result = rostrelFromCron(dir->path(), arguments);
    if (refusedIn.isEmpty()) {
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY(readFile(path("f/aliases")).startsWith("#\n#aliases made by Rostrel\n"));
        return;
    }
    const QString folder = QDir(path(refusedIn)).canonicalPath();
    QVERIFY2(result.errors.contains(QRegularExpression(QRegularExpression::escape(folder) + "( on its way)? is writable by ")),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains(mend + folder + ", or chmod +t " + folder), qPrintable(result.errors));
    QCOMPARE(result.exitCode, 1);
    if (!untouched.isEmpty())
        QCOMPARE(readFile(path(untouched)), before);
    QCOMPARE(QDir(path("f")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), entriesBefore);
}

// A folder of nobody's, mode 0755: nobody may not write in it now, but
// may open it or swap what it holds at any moment; nothing is written
// there, nor below such a folder.
void TestTrust::foldersOfAnotherUser_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("the file's own folder") << "f/aliases" << "its folder %1 is owned by nobody";
    QTest::newRow("a folder further up") << "f/mail/aliases" << "the folder %1 on its way is owned by nobody";
}

void TestTrust::foldersOfAnotherUser()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to nobody");

    QVERIFY(QDir(dir->path()).mkpath("f/mail"));
    writeFile(path(target), "root: ann\n");
    QCOMPARE(run(dir->path(), "sh", {"-c", QString("chown %1 f && chmod 0755 f").arg(nobody())}).exitCode, 0);
    const QByteArray before = readFile(path(target));
    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-o", target, "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    const QString folder = QDir(path("f")).canonicalPath();
    QVERIFY2(result.errors.contains(message.arg(folder) + ", who can replace what it holds at any moment"),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("; write where only root owns the folders\n"), qPrintable(result.errors));
    QCOMPARE(readFile(path(target)), before);
    QCOMPARE(QDir(QFileInfo(path(target)).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"aliases"});
}

// The attack itself: a folder of root's that the group nogroup may write
// (0775, not sticky) holds the aliases file, and nobody, who is in that
// group, waits there to rename a file of its own onto Rostrel's new file
// before Rostrel renames that into place. Rostrel refuses to write there at
// all: the old file stays as it was, byte for byte, and nobody never sees a
// new file to swap.
void TestTrust::newFileSwappedBeforeTheRename()
{
    if (::geteuid() != 0)
        QSKIP("the attacker runs as nobody, which only root can start");
    const QString shared = path("shared-by-group");
    QVERIFY(QDir(dir->path()).mkdir("shared-by-group"));
    const QByteArray folder = QFile::encodeName(shared);
    QVERIFY(::chown(folder.constData(), 0, nobodysGroup()) == 0);
    QVERIFY(setMode(shared, 0775));
    const QByteArray old = "root: ann\npostmaster: root\n";
    writeFile(shared + "/aliases", old);

    int report[2];
    QVERIFY(::pipe2(report, O_CLOEXEC) == 0);
    const pid_t attacker = ::fork();
    QVERIFY(attacker >= 0);
    if (attacker == 0) {
        ::close(report[0]);
        attack(folder.constData(), nobody(), nobodysGroup(), report[1]);
    }
    ::close(report[1]);
    const auto stopAttacker = qScopeGuard([attacker, &report] {
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, nullptr, 0);
        ::close(report[0]);
    });
    char said[16] = {};
    QCOMPARE(::read(report[0], said, 6), ssize_t(6)); // waits until it watches
    QCOMPARE(QByteArray(said, 6), QByteArray("ready\n"));

    const Result result = rostrelFromCron(dir->path(), {"-r", "t.csv", "-o", "shared-by-group/aliases", "-w", "-x"});
    const QByteArray now = readFile(shared + "/aliases");
    QVERIFY2(now == old, qPrintable("the aliases file now holds: " + now + "\nRostrel exited " + QString::number(result.exitCode)
                                    + " and said: " + result.errors));
    QVERIFY2(result.errors.contains(QStringLiteral("its folder %1 is writable by its group nogroup")
                                            .arg(QDir(shared).canonicalPath())),
             qPrintable(result.errors));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"aliases", "planted"}));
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

namespace {

// A table of 1,500 aliases, each delivering to a command: 1,501 lines of
// the audit trail, the count and a mark each.
QByteArray commandsTable()
{
    QByteArray table;
    for (int i = 0; i < 1500; ++i)
        table += "A,a" + QByteArray::number(i) + ",\"\"\"|/usr/bin/x" + QByteArray::number(i) + "\"\"\"\n";
    return table;
}

// What the run prints of a write of commandsTable(): the summary line,
// then a mark for each alias.
QByteArray commandsSummary()
{
    QByteArray summary = "Aliases changed: 1500 added (a0, a1, a2, ...)\n";
    for (int i = 0; i < 1500; ++i)
        summary += "! a" + QByteArray::number(i) + " newly delivers to a command: \"|/usr/bin/x" + QByteArray::number(i) + "\"\n";
    return summary;
}

} // namespace

// A system log bound to its socket but never reading it (its queue full
// after a few lines): the change summary is printed whole before the
// trail is told, so that a run killed while it waits for the log has said
// it. Before, the summary came after the trail, each line of which waited
// 5 s: none of it in the first minutes.
void TestTrust::logThatStopsReadingHoldsNoSummaryBack()
{
    LogSocket log(path("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");
    writeFile(path("commands.csv"), commandsTable());
    QProcess rostrel;
    rostrel.setWorkingDirectory(path("own"));
    rostrel.setProcessEnvironment(log.environment());
    rostrel.start(ROSTREL_EXECUTABLE, {"-r", "../commands.csv", "-w", "-x"});
    const auto kill = qScopeGuard([&rostrel] { rostrel.kill(); rostrel.waitForFinished(); });
    const QByteArray summary = commandsSummary();
    QByteArray out;
    while (out.size() < summary.size() && rostrel.waitForReadyRead(30000))
        out += rostrel.readAllStandardOutput();
    QCOMPARE(out, summary);
    rostrel.kill();
    rostrel.waitForFinished();
    QVERIFY(readFile(path("own/aliases")).contains("a1499:\t\"|/usr/bin/x1499\""));
}

// The same log, the run let finish: it waits for the log 5 s in all, not
// 5 s a line, and says on standard error what the log did not take, the
// first lines each and the rest in one line with their count.
void TestTrust::logThatStopsReadingStallsNoRun()
{
    LONG_RUN();
    LogSocket log(path("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");
    writeFile(path("commands.csv"), commandsTable());
    const Result result = run(path("own"), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "../commands.csv", "-w", "-x"},
                              log.environment());
    QCOMPARE(result.exitCode, 0); // -1 for a run that took more than a minute
    QCOMPARE(result.output, QString::fromUtf8(commandsSummary()));
    const QStringList said = result.errors.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 11);
    const QString notTaken = QStringLiteral("rostrel: warning: the system log (%1) did not take this line of the audit trail: "
                                            "it took no more lines within the 5 s a run waits for it: target=aliases: ! a")
                                     .arg(path("log"));
    for (const QString &line : said.mid(0, 10))
        QVERIFY2(line.startsWith(notTaken) && line.contains(" newly delivers to a command: \"|/usr/bin/x"), qPrintable(line));
    const QRegularExpressionMatch counted
            = QRegularExpression(QStringLiteral("^rostrel: warning: the system log \\(%1\\) did not take (\\d+) more lines of "
                                                "the audit trail, not shown here: it took no more lines within the 5 s a run "
                                                "waits for it; see that the system log runs and reads its socket$")
                                         .arg(QRegularExpression::escape(path("log"))))
                      .match(said.last());
    QVERIFY2(counted.hasMatch(), qPrintable(said.last()));
    // The log's queue took a few lines before it was full.
    const int rest = counted.captured(1).toInt();
    QVERIFY2(rest > 1000 && rest <= 1501 - 10, qPrintable(said.last()));
    QVERIFY(readFile(path("own/aliases")).contains("a1499:\t\"|/usr/bin/x1499\""));
}

QTEST_GUILESS_MAIN(TestTrust)
#include "tst_trust.moc"
