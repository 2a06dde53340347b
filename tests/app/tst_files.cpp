// The real program and the files around it, as a careful administrator
// tries a tool that rewrites a site's aliases from cron: tables and settings
// through pipes, reads that fail, links and special files where "aliases"
// is, a folder it can't write, syncs and closes that fail, and kills in the
// middle of a large write. Whatever happens, "aliases" is the complete old
// file or the complete new one, and no temporary file is left behind.

#include "exampletable.h"
#include "postalias.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString rostrelProgram = QStringLiteral(ROSTREL_EXECUTABLE);
const QString failio = QStringLiteral(ROSTREL_FAILIO);

// A UNIX socket at `path`: a file that is there, and that not even root can
// open.
bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// `count` aliases of two members each, as a table and as the lines it gives.
QByteArray manyAliasesTable(int count)
{
    QByteArray table;
    for (int i = 0; i < count; ++i)
        table += "A,alias" + QByteArray::number(i) + ",ann,bob\n";
    return table;
}

QByteArray manyAliasesLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "alias" + QByteArray::number(i) + ":\tann, bob\n";
    return lines;
}

// What follows the four header lines (the time line checked and dropped).
QByteArray aliasLinesOf(const QByteArray &file)
{
    const QByteArray kept = withoutTimeLine(file);
    qsizetype at = 0;
    for (int line = 0; line < 4 && at >= 0; ++line)
        at = kept.indexOf('\n', at) + 1;
    return at > 0 ? kept.mid(at) : QByteArray();
}

// Runs `script` with bash in `dir`; in it, "$0" is the program and "$1" the
// failio shim.
Result runScript(const QString &dir, const QString &script, const QByteArray &input = {})
{
    return run(dir, "bash", {"-c", script, rostrelProgram, failio},
               QProcessEnvironment::systemEnvironment(), input);
}

// The files in `dir` whose names begin with "aliases".
QStringList aliasesFilesIn(const QString &dir)
{
    return QDir(dir).entryList({"aliases*"}, QDir::Files | QDir::System | QDir::Hidden);
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool runAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsThroughPipes_data();
    void readsThroughPipes();
    void failedReadsKeepTheOldFile_data();
    void failedReadsKeepTheOldFile();
    void settingsFilesIncludingThemselves_data();
    void settingsFilesIncludingThemselves();
    void refusedTargets_data();
    void refusedTargets();
    void linkedFileKeepsItsModeAndOwner_data();
    void linkedFileKeepsItsModeAndOwner();
    void folderNotWritableKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();
    void failedSyncOrCloseKeepsTheOldFile_data();
    void failedSyncOrCloseKeepsTheOldFile();
    void stoppedWhileWritingLeavesAWholeFile_data();
    void stoppedWhileWritingLeavesAWholeFile();

private:
    QTemporaryDir *dir = nullptr;
};

void TestFiles::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(dir->filePath("table.csv"), exampleTable);
}

void TestFiles::cleanup()
{
    delete dir;
    dir = nullptr;
}

// Pipes, FIFOs and process substitutions hold their bytes until they are
// read: the table or settings file is read to the end its read() reports.
void TestFiles::readsThroughPipes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("members");

    const auto example = [](const char *name, const QString &script, const QByteArray &input = {}) {
        QTest::newRow(name) << script << input << exampleLines << "team" << "ann, bob, carl";
    };
    example("-r - from a pipe", "exec \"$0\" -r - -w -x", exampleTable);
    example("-r /dev/stdin from a pipe", "exec \"$0\" -r /dev/stdin -w -x", exampleTable);
    example("-r /dev/stdin in a shell pipeline", "cat table.csv | \"$0\" -r /dev/stdin -w -x");
    example("-r /proc/self/fd/0 in a shell pipeline", "cat table.csv | \"$0\" -r /proc/self/fd/0 -w -x");
    example("process substitution", "\"$0\" -r <(cat table.csv) -w -x");
    example("FIFO", "mkfifo table.fifo && { cat table.csv >table.fifo & } && \"$0\" -r table.fifo -w -x");
    example("settings file by process substitution", "\"$0\" -c <(printf '%s\\n' '-r table.csv' -w -x)");
    example("settings file on standard input", "exec \"$0\" -c -", "-r table.csv\n-w\n-x\n");
    // A file under /proc says it holds 0 bytes; a process's name is one the
    // test chooses: that of its program.
    QTest::newRow("a file under /proc")
            << "cp /bin/sleep A,x,y && { ./A,x,y 30 & } && \"$0\" -r /proc/$!/comm -w -x; status=$?; "
               "kill $!; exit $status"
            << QByteArray() << QByteArray("x:\ty\n") << "x" << "y";
    QTest::newRow("a table many times a pipe's buffer")
            << "exec \"$0\" -r - -w -x" << manyAliasesTable(40000) << manyAliasesLines(40000) << "alias39999"
            << "ann, bob";
}

void TestFiles::readsThroughPipes()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, lines);
    QFETCH(QString, alias);
    QFETCH(QString, members);

    const Result result = runScript(dir->path(), script, input);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(aliasLinesOf(readFile(dir->filePath("aliases"))), lines);
    checkWithPostalias(dir->path(), {{alias, members}});
}

// A read that fails, at once or after some of the file came, or a file
// without end: the load fails, and nothing is written.
void TestFiles::failedReadsKeepTheOldFile_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");

    QTest::newRow("table that gives EIO") << "exec \"$0\" -r /proc/self/mem -w -x"
                                          << "/proc/self/mem: error: can't be read: Input/output error";
    QTest::newRow("table without end") << "exec \"$0\" -r /dev/zero -w -x --max-aliases 10"
                                       << "/dev/zero: error: can't be read: it holds more than 2000 bytes, the most "
                                          "Rostrel reads of a table (--max-aliases raises it)";
    QTest::newRow("table whose first read fails")
            << "LD_PRELOAD=\"$1\" ROSTREL_FAIL_READ='*/table.csv' exec \"$0\" -r table.csv -w -x"
            << "table.csv: error: can't be read: Input/output error";
    QTest::newRow("table in a pipe that fails from the 4th read on")
            << "cat big.csv | LD_PRELOAD=\"$1\" ROSTREL_FAIL_READ='pipe:*' ROSTREL_FAIL_READ_FROM=4 "
               "\"$0\" -r - -w -x"
            << "-: error: can't be read: Input/output error";
    QTest::newRow("old aliases file whose read fails")
            << "LD_PRELOAD=\"$1\" ROSTREL_FAIL_READ='*/aliases' exec \"$0\" -r table.csv -w -x"
            << "aliases: can't be read: Input/output error); give -f to replace it anyway";
    QTest::newRow("settings file that gives EIO")
            << "exec \"$0\" -c /proc/self/mem -r table.csv -w -x"
            << "rostrel: error: the settings file /proc/self/mem can't be read: Input/output error\n";
    QTest::newRow("settings file without end") << "exec \"$0\" -c /dev/zero -r table.csv -w -x"
                                               << "rostrel: error: the settings file /dev/zero can't be read: settings "
                                                  "files may hold 16 MiB in all\n";
    QTest::newRow("included settings file whose read fails")
            << "LD_PRELOAD=\"$1\" ROSTREL_FAIL_READ='*/more.cfg' exec \"$0\" -c site.cfg"
            << "rostrel: error: site.cfg:4: the settings file more.cfg can't be read: Input/output error\n";
    QTest::newRow("settings file that is there but can't be opened")
            << "exec \"$0\" -c socket.cfg -r table.csv -w -f -x"
            << "rostrel: error: the settings file socket.cfg can't be read: ";
    QTest::newRow("included settings file that is there but can't be opened")
            << "exec \"$0\" -c socket-including.cfg"
            << "rostrel: error: socket-including.cfg:5: the settings file socket.cfg can't be read: ";
}

void TestFiles::failedReadsKeepTheOldFile()
{
    QFETCH(QString, script);
    QFETCH(QString, message);

    writeFile(dir->filePath("big.csv"), manyAliasesTable(40000));
    writeFile(dir->filePath("site.cfg"), "-r table.csv\n-w\n-x\nINCLUDE more.cfg\n");
    writeFile(dir->filePath("more.cfg"), "-f\n");
    writeFile(dir->filePath("socket-including.cfg"), "-r table.csv\n-w\n-f\n-x\nINCLUDE socket.cfg\n");
    QVERIFY(makeSocket(dir->filePath("socket.cfg")));
    writeFile(dir->filePath("aliases"), oldAliases);

    const Result result = runScript(dir->path(), script);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
    QCOMPARE(aliasesFilesIn(dir->path()), QStringList{"aliases"});
}

// Each file at most once on the include chain: the run ends, converts, and
// says so once.
void TestFiles::settingsFilesIncludingThemselves_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("other");

    const QByteArray settings = "-r table.csv\n-w\n-x\n";
    QTest::newRow("includes itself twice") << settings + "INCLUDE site.cfg\nINCLUDE site.cfg\n" << QByteArray();
    QTest::newRow("includes itself four times")
            << settings + QByteArray("INCLUDE site.cfg\n").repeated(4) << QByteArray();
    QTest::newRow("two files that include each other, twice each")
            << settings + "INCLUDE other.cfg\nINCLUDE other.cfg\n"
            << QByteArray("INCLUDE site.cfg\nINCLUDE site.cfg\n");
}

void TestFiles::settingsFilesIncludingThemselves()
{
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, other);

    writeFile(dir->filePath("site.cfg"), site);
    if (!other.isEmpty())
        writeFile(dir->filePath("other.cfg"), other);

    const Result result = rostrel(dir->path(), {"-c", "site.cfg"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors.count("rostrel: warning: "), 1);
    QCOMPARE(result.errors.count("not following INCLUDE of "), 1);
    QVERIFY2(result.errors.size() < 1000, qPrintable(result.errors));
    QCOMPARE(aliasLinesOf(readFile(dir->filePath("aliases"))), exampleLines);
}

// "aliases" as a link to something that is not a regular file, or itself a
// special file: refused, and what is there stays as it was.
void TestFiles::refusedTargets_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("link to /dev/null") << "ln -s /dev/null aliases" << "/dev/null"
                                       << "it is a link to /dev/null, which is a device, not a regular file";
    QTest::newRow("link to a FIFO") << "mkfifo pipe && ln -s pipe aliases" << "pipe"
                                    << "which is a FIFO, not a regular file";
    QTest::newRow("a FIFO") << "mkfifo aliases" << "aliases" << "it is a FIFO, not a regular file";
    QTest::newRow("link to a folder") << "mkdir folder && ln -s folder aliases" << "folder"
                                      << "which is a directory, not a regular file";
    QTest::newRow("dangling link") << "ln -s missing aliases" << "missing" << "which does not exist";
}

void TestFiles::refusedTargets()
{
    QFETCH(QString, make);
    QFETCH(QString, target);
    QFETCH(QString, message);

    QCOMPARE(runScript(dir->path(), make).exitCode, 0);
    const QString targetPath = QDir(dir->path()).absoluteFilePath(target);
    const struct stat before = statusOf(targetPath);
    const bool link = target != "aliases";

    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.errors.count("to write"), 1); // one line says it
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write: it is "), qPrintable(result.errors));
    QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    const struct stat after = statusOf(targetPath);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_rdev, before.st_rdev);
    if (link)
        QCOMPARE(QFile::symLinkTarget(dir->filePath("aliases")), targetPath);
    if (target == "/dev/null")
        QVERIFY(S_ISCHR(statusOf("/dev/null").st_mode));
    QCOMPARE(QDir(dir->path()).entryList({"aliases.*"}, QDir::Files | QDir::System), QStringList());
}

// Sites link /etc/aliases to /etc/mail/aliases: the link stays, the file it
// names is replaced, with its mode and, as root, its owner and group.
void TestFiles::linkedFileKeepsItsModeAndOwner_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("0644") << 0644;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0444") << 0444;
    QTest::newRow("0400") << 0400;
}

void TestFiles::linkedFileKeepsItsModeAndOwner()
{
    QFETCH(int, mode);
    if (!runAsRoot() && !(mode & 0200))
        QSKIP("only root replaces a file without write permission, and this test does not run as root");

    QVERIFY(QDir(dir->path()).mkdir("mail"));
    const QString target = dir->filePath("mail/aliases");
    writeFile(target, oldAliases);
    QVERIFY(QFile::link("mail/aliases", dir->filePath("aliases")));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    if (runAsRoot())
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);

    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-f", "-x"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QFile::symLinkTarget(dir->filePath("aliases")), target);
    QCOMPARE(aliasLinesOf(readFile(target)), exampleLines);
    const struct stat status = statusOf(target);
    QCOMPARE(int(status.st_mode & 07777), mode);
    QCOMPARE(QDir(dir->filePath("mail")).entryList(QDir::Files | QDir::System), QStringList{"aliases"});
    if (!runAsRoot())
        QSKIP("the owner and group are kept only when Rostrel runs as root, and this test does not run "
              "as root");
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(status.st_gid, gid_t(65534));
}

// A usual set-up without root: "aliases" belongs to the user who runs
// Rostrel, the folder does not. The file is only ever replaced whole, so
// nothing is written.
void TestFiles::folderNotWritableKeepsTheOldFile()
{
    if (!runAsRoot())
        QSKIP("needs root, to run Rostrel as nobody in a folder of root's");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    writeFile(dir->filePath("aliases"), oldAliases);
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
    QCOMPARE(::chown(QFile::encodeName(dir->filePath("aliases")).constData(), 65534, 65534), 0);
    QCOMPARE(::chown(QFile::encodeName(dir->path()).constData(), 0, 0), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    environment.insert("HOME", dir->path());
    const Result result = run(dir->path(), setpriv,
                              {"--reuid=65534", "--regid=65534", "--clear-groups", rostrelProgram, "-r",
                               "table.csv", "-w", "-f", "-x"},
                              environment);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write: can't make a new file in " + dir->path()),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("make that folder writable"), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
    QCOMPARE(aliasesFilesIn(dir->path()), QStringList{"aliases"});
}

// A folder on a file system with no room for the new file.
void TestFiles::fullDiskKeepsTheOldFile()
{
    const QString small = dir->filePath("small");
    QVERIFY(QDir(dir->path()).mkdir("small"));
    if (!runAsRoot())
        QSKIP("needs root, to mount a small file system");
    if (run(dir->path(), "mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", small}).exitCode != 0)
        QSKIP("a small tmpfs could not be mounted here");
    const auto unmount = qScopeGuard([&] { run(dir->path(), "umount", {small}); });
    writeFile(dir->filePath("big.csv"), manyAliasesTable(10000));
    writeFile(small + "/aliases", oldAliases);

    const Result result = rostrel(small, {"-r", "../big.csv", "-w", "-f", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't write aliases: not all of it could be written (No space left "
                                    "on device); the old file is kept"),
             qPrintable(result.errors));
    QCOMPARE(readFile(small + "/aliases"), oldAliases);
    QCOMPARE(aliasesFilesIn(small), QStringList{"aliases"});
}

// Network file systems report write errors at fsync() or close(): the new
// file is dropped and the old one kept. A failing sync of the folder comes
// after the rename: the new file is in place, and the run says it may not
// last a crash.
void TestFiles::failedSyncOrCloseKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("fsync of the new file") << "ROSTREL_FAIL_FSYNC" << "*/aliases.*"
                                           << "it could not be synced to disk (Input/output error)"
                                           << false;
    QTest::newRow("close of the new file") << "ROSTREL_FAIL_CLOSE" << "*/aliases.*"
                                           << "it could not be closed (Input/output error)" << false;
    QTest::newRow("fsync of the folder") << "ROSTREL_FAIL_FSYNC" << "DIR"
                                         << "its folder could not be synced (Input/output error)" << true;
}

void TestFiles::failedSyncOrCloseKeepsTheOldFile()
{
    QFETCH(QString, variable);
    QFETCH(QString, pattern);
    QFETCH(QString, message);
    QFETCH(bool, replaced);

    writeFile(dir->filePath("aliases"), oldAliases);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", failio);
    environment.insert(variable, pattern == "DIR" ? QDir(dir->path()).canonicalPath() : pattern);

    const Result result = run(dir->path(), rostrelProgram, {"-r", "table.csv", "-w", "-f", "-x"}, environment);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't write aliases: "), qPrintable(result.errors));
    QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    if (replaced) {
        QCOMPARE(aliasLinesOf(readFile(dir->filePath("aliases"))), exampleLines);
        QVERIFY2(result.errors.contains("the new file is in place"), qPrintable(result.errors));
        QVERIFY2(result.output.startsWith("Aliases changed: 3 added"), qPrintable(result.output));
    } else
        QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
    QCOMPARE(aliasesFilesIn(dir->path()), QStringList{"aliases"});
}

// Stopped at any moment of the write, the run leaves the complete old file
// or the complete new one; stopped by any signal but SIGKILL, it removes
// its temporary file too. The moments come from the failio shim, which
// stops the run there and says so through a FIFO: after the first part of
// the new file is written, just before it takes the old one's name, and
// just after.
void TestFiles::stoppedWhileWritingLeavesAWholeFile_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("replaced");

    const QList<std::pair<const char *, int>> stops{
            {"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    for (const auto &[name, signal] : stops) {
        QTest::addRow("%s in the middle", name) << signal << "write" << false;
        QTest::addRow("%s before the rename", name) << signal << "rename" << false;
        QTest::addRow("%s after the rename", name) << signal << "renamed" << true;
    }
}

void TestFiles::stoppedWhileWritingLeavesAWholeFile()
{
    QFETCH(int, signal);
    QFETCH(QString, moment);
    QFETCH(bool, replaced);

    // Several chunks of the new file, so that the first write is a part.
    writeFile(dir->filePath("staff.csv"), manyAliasesTable(10000));
    QCOMPARE(rostrel(dir->path(), {"-r", "staff.csv", "-w", "-f", "-x"}).exitCode, 0);
    const QByteArray oldFile = readFile(dir->filePath("aliases"));
    writeFile(dir->filePath("staff.csv"), manyAliasesTable(10000).replace("bob", "carl"));
    const QByteArray newLines = manyAliasesLines(10000).replace("bob", "carl");

    const QString fifo = dir->filePath("paused");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int told = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(told >= 0);
    const auto closeFifo = qScopeGuard([told] { ::close(told); });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", failio);
    environment.insert("ROSTREL_PAUSE_AT", moment);
    environment.insert("ROSTREL_PAUSE_PATH", "*/aliases*");
    environment.insert("ROSTREL_PAUSE_FIFO", fifo);
    QProcess process;
    process.setWorkingDirectory(dir->path());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(rostrelProgram, {"-r", "staff.csv", "-w", "-f", "-x"});
    QVERIFY(process.waitForStarted());
    pollfd ready{told, POLLIN, 0};
    QVERIFY2(::poll(&ready, 1, 30000) == 1, "the run did not reach the moment");
    char line[16];
    QVERIFY(::read(told, line, sizeof line) > 0);
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    const QByteArray left = readFile(dir->filePath("aliases"));
    if (replaced)
        QCOMPARE(withoutTimeLine(left), expectedFile("staff.csv", newLines));
    else
        QCOMPARE(left, oldFile);
    const QStringList leftovers = QDir(dir->path()).entryList({"aliases.*"}, QDir::Files);
    if (signal != SIGKILL || replaced)
        QCOMPARE(leftovers, QStringList());
    else
        QCOMPARE(leftovers.size(), 1); // killed outright, it can't clean up
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
