// The real program as an administrator types it: what each command line
// does to the aliases file (left alone to the inode and the second,
// replaced, or written elsewhere), what it prints, and its exit status.
// Typos and missing values must stop the run before anything is read or
// written; a dry run and a diff show a change without making it.

#include "postalias.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The table the old file was written from, and the table of the change:
// carl added, dave removed, bob changed, root made to run a command.
const QByteArray oldTable = "A,root,ann\nA,bob,ann\nA,dave,ann\nA,erin,ann\nA,fred,ann\n";
const QByteArray newTable = "A,root,ann,\"\"\"|/tmp/x.sh\"\"\"\nA,bob,ann,carl\nA,erin,ann\nA,fred,ann\n"
                            "A,carl,ann\n";
const QString firstWrite = "Aliases changed: 5 added (root, bob, erin, ...)\n"
                           "! privileged alias root added: ann, \"|/tmp/x.sh\"\n"
                           "! root newly delivers to a command: \"|/tmp/x.sh\"\n";
const QString changeSummary = "Aliases changed: 1 added (carl), 1 removed (dave), 2 changed (root, bob)\n"
                              "! privileged alias root changed: ann -> ann, \"|/tmp/x.sh\"\n"
                              "! root newly delivers to a command: \"|/tmp/x.sh\"\n";

enum class FileState {
    Untouched, // the same bytes, inode and modification time
    Replaced,  // the new table's file
};

struct Stamp
{
    ino_t inode = 0;
    qint64 modified = 0; // ns
};

Stamp stampOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {status.st_ino, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace

Q_DECLARE_METATYPE(FileState)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLines_data();
    void commandLines();
    void withoutAnyDisplay();
    void diffAppliesWithPatch();
    void backupKeepsTheOldFile();
    void secondRunLeavesTheFileAlone();
    void settingsFilesThatCantBeRead_data();
    void settingsFilesThatCantBeRead();
    void settingsFromStandardInput();
    void withoutSettingsFileNothingIsSaid_data();
    void withoutSettingsFileNothingIsSaid();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    QTemporaryDir *dir = nullptr;
    QByteArray oldFile;
    Stamp oldStamp;
};

void TestCommandLine::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(path("old.csv"), oldTable);
    writeFile(path("t.csv"), newTable);
    writeFile(path("tiny.csv"), "A,root,ann\n");
    writeFile(path("config.cfg"), "");
    QDir(dir->path()).mkdir("folder");
    QCOMPARE(rostrel(dir->path(), {"-r", "old.csv", "-w", "-x"}).exitCode, 0);
    oldFile = readFile(path("aliases"));
    QVERIFY(!oldFile.isEmpty());
    // Back a second, so that a rewrite would show in the time stamp.
    QVERIFY(run(dir->path(), "touch", {"-d", "1 minute ago", "aliases"}).exitCode == 0);
    oldStamp = stampOf(path("aliases"));
}

void TestCommandLine::cleanup()
{
    delete dir;
    dir = nullptr;
}

// `settings` is config.cfg. `output` is the whole of standard output, or,
// starting with "~", a pattern it must match; `errors` is a text that
// standard error must hold ("" for none at all). `written` names a file
// that must then hold the new table's lines.
void TestCommandLine::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<FileState>("aliases");
    QTest::addColumn<QString>("written");

    const QByteArray none;
    const auto untouched = FileState::Untouched;
    const auto replaced = FileState::Replaced;
    const QString help = "Try 'rostrel --help' for the switches.";

    QTest::newRow("-W, a typo for -w") << QStringList{"-r", "t.csv", "-W", "-x"} << none << 2 << ""
                                       << "rostrel: unknown switch -W (did you mean -w? switches are "
                                          "case-sensitive)\n" + help
                                       << untouched << "";
    QTest::newRow("-R beside -r") << QStringList{"-r", "t.csv", "-R", "old.csv", "-w", "-x"} << none << 2 << ""
                                  << "unknown switch -R (did you mean -r?" << untouched << "";
    QTest::newRow("-X over ssh") << QStringList{"-r", "t.csv", "-X"} << none << 2 << ""
                                 << "unknown switch -X (did you mean -x?" << untouched << "";
    QTest::newRow("an unknown long switch") << QStringList{"-r", "t.csv", "-w", "-x", "--dryrun"} << none << 2
                                            << "" << "unknown switch --dryrun (did you mean --dry-run?)\n"
                                            << untouched << "";
    QTest::newRow("a stray argument") << QStringList{"t.csv", "-w", "-x"} << none << 2 << ""
                                      << "unexpected argument \"t.csv\"" << untouched << "";
    QTest::newRow("-c last") << QStringList{"-r", "t.csv", "-w", "-x", "-c"} << none << 2 << ""
                             << "rostrel: -c needs a file name\n" << untouched << "";
    QTest::newRow("-r followed by a switch") << QStringList{"-r", "-w", "-x"} << none << 2 << ""
                                             << "-r needs a file name, not the switch -w" << untouched << "";
    QTest::newRow("-r twice") << QStringList{"-r", "t.csv", "-r", "old.csv", "-w", "-x"} << none << 2 << ""
                              << "-r is given twice" << untouched << "";
    QTest::newRow("-w without a table") << QStringList{"-w", "-x"} << none << 2 << ""
                                        << "-w needs a table: give -r TABLE" << untouched << "";
    QTest::newRow("-o -") << QStringList{"-r", "t.csv", "-w", "-x", "-o", "-"} << none << 2 << ""
                          << "-o - is for --import" << untouched << "";
    QTest::newRow("the table on standard input, written over")
            << QStringList{"-r", "-", "-w", "-x", "-o", "t.csv"} << none << 2 << "" << "is the table - itself"
            << untouched << "";
    QTest::newRow("-o naming the table") << QStringList{"-r", "t.csv", "-w", "-x", "-o", "./t.csv"} << none << 2
                                         << "" << "is the table t.csv itself" << untouched << "";
    QTest::newRow("the settings file's -R")
            << QStringList{"-r", "t.csv", "-w", "-x"} << QByteArray("# site\n-R t.csv\n") << 2 << ""
            << "rostrel: config.cfg:2: unknown switch -R (did you mean -r?" << untouched << "";
    QTest::newRow("two switches on one settings line")
            << QStringList{"-r", "t.csv", "-x"} << QByteArray("-w -f\n") << 2 << ""
            << "config.cfg:1: -w takes no value, but \"-f\" follows it" << untouched << "";
    QTest::newRow("a settings line without its value") << QStringList{"-x"} << QByteArray("-r\n-w\n") << 2
                                                       << "" << "config.cfg:1: -r needs a file name"
                                                       << untouched << "";
    QTest::newRow("the settings file and the command line disagree")
            << QStringList{"-r", "t.csv", "-w", "-x"} << QByteArray("-r old.csv\n") << 2 << ""
            << "config.cfg:1: -r is given twice (t.csv and old.csv)" << untouched << "";
    QTest::newRow("--help in a settings file") << QStringList{"-x"} << QByteArray("--help\n") << 2 << ""
                                               << "config.cfg:1: --help can't stand in a settings file"
                                               << untouched << "";

    QTest::newRow("-w") << QStringList{"-r", "t.csv", "-w", "-x"} << none << 0 << changeSummary << ""
                        << replaced << "aliases";
    QTest::newRow("-w from the settings file") << QStringList{} << QByteArray("-r t.csv\n-w\n-x\n") << 0
                                               << changeSummary << "" << replaced << "aliases";
    QTest::newRow("-o") << QStringList{"-r", "t.csv", "-w", "-x", "-o", "folder/mail.aliases"} << none << 0
                        << firstWrite << "" << untouched << "folder/mail.aliases";
    QTest::newRow("--output=") << QStringList{"-r", "t.csv", "-w", "-x", "--output=folder/a"} << none << 0
                               << firstWrite << "" << untouched << "folder/a";
    QTest::newRow("-o from the settings file") << QStringList{"-r", "t.csv", "-w", "-x"}
                                               << QByteArray("-o \"folder/my aliases\"\n") << 0 << firstWrite
                                               << "" << untouched << "folder/my aliases";
    QTest::newRow("-o in a folder that is not there")
            << QStringList{"-r", "t.csv", "-w", "-x", "-o", "gone/aliases"} << none << 1 << ""
            << "error: Can't open \"gone/aliases\" to write: its folder " + QString() << untouched << "";
    QTest::newRow("-o naming a folder") << QStringList{"-r", "t.csv", "-w", "-x", "-o", "folder"} << none << 1
                                        << "" << "it is a directory, not a regular file" << untouched << "";
    QTest::newRow("unchanged") << QStringList{"-r", "old.csv", "-w", "-x"} << none << 0 << "" << ""
                               << untouched << "";

    QTest::newRow("--dry-run") << QStringList{"--dry-run", "-r", "t.csv", "-w", "-x"} << none << 0
                               << changeSummary << "" << untouched << "";
    QTest::newRow("-n without -x opens no window") << QStringList{"-r", "t.csv", "-n"} << none << 0
                                                   << changeSummary << "" << untouched << "";
    QTest::newRow("-n refused by the guard") << QStringList{"-r", "tiny.csv", "-n"} << none << 1 << ""
                                             << "Not replacing aliases: the new table removes 4 of 5 aliases "
                                                "(bob, dave, erin, ...); give -f to replace it anyway\n"
                                             << untouched << "";
    QTest::newRow("-n -f") << QStringList{"-r", "tiny.csv", "-n", "-f"} << none << 0
                           << "Aliases changed: 4 removed (bob, dave, erin, ...)\n" << "" << untouched << "";
    QTest::newRow("-n with errors in the table")
            << QStringList{"-r", "bad.csv", "-n"} << none << 1 << ""
            << "Not writing aliases: the table bad.csv has errors; the old file is kept" << untouched << "";
    QTest::newRow("-n to a folder that is not there")
            << QStringList{"-r", "t.csv", "-n", "-o", "gone/aliases"} << none << 1 << ""
            << "its folder " << untouched << "";
    QTest::newRow("-n unchanged") << QStringList{"-r", "old.csv", "-n"} << none << 0 << "" << "" << untouched
                                  << "";
    QTest::newRow("--diff") << QStringList{"-r", "t.csv", "--diff"} << none << 0
                            << "~^" + QRegularExpression::escape(changeSummary) + "--- aliases\t.*\n\\+\\+\\+ "
                               "aliases \\(new\\)\t.*\n@@ -1,10 \\+1,10 @@\n(.*\n)+$"
                            << "" << untouched << "";
    QTest::newRow("--diff -w") << QStringList{"-r", "t.csv", "--diff", "-w", "-x"} << none << 0
                               << "~^" + QRegularExpression::escape(changeSummary) + "--- aliases\t(.*\n)+$"
                               << "" << replaced << "aliases";
    QTest::newRow("--diff unchanged") << QStringList{"-r", "old.csv", "--diff"} << none << 0 << "" << ""
                                      << untouched << "";
}

void TestCommandLine::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QFETCH(FileState, aliases);
    QFETCH(QString, written);

    writeFile(path("config.cfg"), settings);
    writeFile(path("bad.csv"), "A,ro:ot,ann\n");
    const Result result = arguments.contains("-")
            ? run(dir->path(), "sh", QStringList{"-c", "exec \"$0\" \"$@\" < t.csv", ROSTREL_EXECUTABLE} + arguments)
            : rostrelFromCron(dir->path(), arguments);
    if (output.startsWith(u'~'))
        QVERIFY2(QRegularExpression(output.mid(1)).match(result.output).hasMatch(), qPrintable(result.output));
    else
        QCOMPARE(result.output, output);
    if (errors.isEmpty())
        QCOMPARE(result.errors, QString());
    else
        QVERIFY2(result.errors.contains(errors), qPrintable(result.errors));
    QCOMPARE(result.exitCode, exitCode);

    const Stamp now = stampOf(path("aliases"));
    if (aliases == FileState::Untouched) {
        QCOMPARE(readFile(path("aliases")), oldFile);
        QCOMPARE(now.inode, oldStamp.inode);
        QCOMPARE(now.modified, oldStamp.modified);
    } else {
        QVERIFY(now.inode != oldStamp.inode);
    }
    if (!written.isEmpty()) {
        QVERIFY2(withoutTimeLine(readFile(path(written))).endsWith("root:\tann, \"|/tmp/x.sh\"\nbob:\tann, carl\n"
                                                                  "erin:\tann\nfred:\tann\ncarl:\tann\n"),
                 qPrintable(written));
    }
    // Nothing else was made: no temporary file, no file in a folder that
    // was not there.
    QVERIFY(!QDir(dir->path()).exists("gone"));
    const QStringList left = QDir(dir->path()).entryList(QDir::Files);
    QVERIFY2(!left.join(' ').contains(QRegularExpression("aliases\\.|~")), qPrintable(left.join(' ')));
}

// As cron over ssh runs it: not one display variable, and Qt's plugin
// loader, when told to speak, names no platform plugin.
void TestCommandLine::withoutAnyDisplay()
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("QT_DEBUG_PLUGINS", "1");
    const Result result = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "t.csv", "-w", "-x"},
                              environment);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, changeSummary);
    QVERIFY2(!result.errors.contains("platforms"), qPrintable(result.errors));

    // The window, asked for with no display, says so instead of aborting.
    const Result window = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "t.csv"}, environment);
    QCOMPARE(window.exitCode, 1);
    QVERIFY2(window.errors.contains("no display for the window"), qPrintable(window.errors));
    // A database table is the window's output too: taken, and then the
    // display is missed as before; nothing is written.
    const Result withDatabase = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE),
                                    {"-r", "t.csv", "-w", "--database", "sqlite:m.db"}, environment);
    QCOMPARE(withDatabase.exitCode, 1);
    QVERIFY2(withDatabase.errors.contains("no display for the window"), qPrintable(withDatabase.errors));
    QVERIFY(!QFile::exists(dir->filePath("m.db")));
}

// The diff is what GNU patch takes: applied to a copy of the old file, it
// gives the file that -w then writes, byte for byte but the date line.
void TestCommandLine::diffAppliesWithPatch()
{
    const QString patch = QStandardPaths::findExecutable("patch");
    if (patch.isEmpty())
        QSKIP("patch is not installed: the diff is not applied");
    QByteArray table = newTable;
    for (int i = 0; i < 40; ++i)
        table += "A,user" + QByteArray::number(i) + ",ann\n";
    table.replace("A,user20,ann", "C,a comment\nA,user20,bob");
    writeFile(path("t.csv"), table + "A,caf\xc3\xa9,\xc5\x82ukasz\t<lukasz@example.org>\n");
    // The second old file is one kept by hand: a comment in Latin-1, and no
    // line end at its end.
    const QByteArray byHand = "# caf\xe9 list\nroot: ann\nbob: ann";
    for (const QByteArray &old : {oldFile, byHand}) {
        writeFile(path("aliases"), old);
        writeFile(path("patched"), old);
        // Through the shell, so that the diff's bytes reach the file as they are.
        const Result diff = run(dir->path(), "sh", {"-c", "exec \"$0\" -r t.csv --diff -f > change.diff",
                                                    QStringLiteral(ROSTREL_EXECUTABLE)});
        QCOMPARE(diff.exitCode, 0);
        QVERIFY(readFile(path("change.diff")).contains("\n@@ -1,"));
        const Result patched = run(dir->path(), patch, {"--quiet", "patched", "change.diff"});
        QVERIFY2(patched.exitCode == 0, qPrintable(patched.output + patched.errors));
        QCOMPARE(rostrel(dir->path(), {"-r", "t.csv", "-w", "-f", "-x"}).exitCode, 0);
        QCOMPARE(withoutTimeLine(readFile(path("patched"))), withoutTimeLine(readFile(path("aliases"))));
    }
}

// -b keeps the replaced file as aliases~, with its bytes, its mode and,
// where it is a link, beside the file it leads to.
void TestCommandLine::backupKeepsTheOldFile()
{
    QVERIFY(QFile::setPermissions(path("aliases"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const Result result = rostrel(dir->path(), {"-r", "t.csv", "-w", "-b", "-x"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(path("aliases~")), oldFile);
    QCOMPARE(QFileInfo(path("aliases~")).permissions(), QFileInfo(path("aliases")).permissions());
    QCOMPARE(QFileInfo(path("aliases~")).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);

    // SIMPLE_BACKUP_SUFFIX, as GNU tools read it; one that would lead
    // elsewhere is not taken.
    const QByteArray second = readFile(path("aliases"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SIMPLE_BACKUP_SUFFIX", ".orig");
    QCOMPARE(run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "old.csv", "-w", "-b", "-x"},
                 environment).exitCode, 0);
    QCOMPARE(readFile(path("aliases.orig")), second);
    environment.insert("SIMPLE_BACKUP_SUFFIX", "/../escaped");
    QCOMPARE(run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), {"-r", "t.csv", "-w", "-b", "-x"},
                 environment).exitCode, 0);
    QVERIFY(!QFile::exists(QFileInfo(dir->path()).dir().filePath("escaped")));
    QVERIFY(QFile::exists(path("aliases~")));

    // Through a link: the file the link leads to is replaced, and kept.
    QDir(dir->path()).mkdir("mail");
    QVERIFY(QFile::rename(path("aliases"), path("mail/aliases")));
    QVERIFY(QFile::link("mail/aliases", path("aliases")));
    const QByteArray linked = readFile(path("mail/aliases"));
    QCOMPARE(rostrel(dir->path(), {"-r", "old.csv", "-w", "-b", "-x"}).exitCode, 0);
    QCOMPARE(readFile(path("mail/aliases~")), linked);
    QVERIFY(QFileInfo(path("aliases")).isSymLink());

    // A link where the backup goes is replaced, not written through.
    writeFile(path("victim"), "precious\n");
    QVERIFY(QFile::remove(path("mail/aliases~")));
    QVERIFY(QFile::link(path("victim"), path("mail/aliases~")));
    const QByteArray kept = readFile(path("mail/aliases"));
    QCOMPARE(rostrel(dir->path(), {"-r", "t.csv", "-w", "-b", "-x"}).exitCode, 0);
    QCOMPARE(readFile(path("victim")), QByteArray("precious\n"));
    QVERIFY(!QFileInfo(path("mail/aliases~")).isSymLink());
    QCOMPARE(readFile(path("mail/aliases~")), kept);
}

// The nightly run of a table that did not change: nothing to say, and the
// file, its inode and its time stamp as they were.
void TestCommandLine::secondRunLeavesTheFileAlone()
{
    QCOMPARE(rostrel(dir->path(), {"-r", "t.csv", "-w", "-x"}).exitCode, 0);
    QVERIFY(run(dir->path(), "touch", {"-d", "1 minute ago", "aliases"}).exitCode == 0);
    const Stamp first = stampOf(path("aliases"));
    const QByteArray written = readFile(path("aliases"));
    const Result again = rostrelFromCron(dir->path(), {"-r", "t.csv", "-w", "-b", "-x"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.output, QString());
    QCOMPARE(again.errors, QString());
    QCOMPARE(readFile(path("aliases")), written);
    QCOMPARE(stampOf(path("aliases")).inode, first.inode);
    QCOMPARE(stampOf(path("aliases")).modified, first.modified);
    QVERIFY(!QFile::exists(path("aliases~")));
}

// A settings file that was named (with -c, -config or INCLUDE) and can't be
// read, or the default one that is there and can't be read: the run says
// which and why, and stops before the table is read, with or without a
// window. `make` runs in the folder first; with `anotherUser`, Rostrel runs
// as nobody where the test runs as root, who may read any file.
void TestCommandLine::settingsFilesThatCantBeRead_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<bool>("anotherUser");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("-c naming no file")
            << "" << false << QStringList{"-c", "gone.cfg"}
            << "rostrel: error: the settings file gone.cfg can't be read: No such file or directory\n";
    QTest::newRow("-config naming no file")
            << "" << false << QStringList{"-config", "gone/site.cfg"}
            << "rostrel: error: the settings file gone/site.cfg can't be read: No such file or directory\n";
    QTest::newRow("-c naming config.cfg, not there")
            << "rm config.cfg" << false << QStringList{"-c", "config.cfg"}
            << "rostrel: error: the settings file config.cfg can't be read: No such file or directory\n";
    QTest::newRow("-c naming a folder") << "" << false << QStringList{"-c", "folder"}
                                        << "rostrel: error: the settings file folder can't be read: ";
    QTest::newRow("-c naming a file without read permission")
            << "printf -- '-f\\n' > secret.cfg && chmod 0200 secret.cfg" << true << QStringList{"-c", "secret.cfg"}
            << "rostrel: error: the settings file secret.cfg can't be read: Permission denied\n";
    QTest::newRow("config.cfg that is a folder")
            << "rm config.cfg && mkdir config.cfg" << false << QStringList{}
            << "rostrel: error: the settings file config.cfg can't be read: ";
    QTest::newRow("config.cfg that is a link to nothing")
            << "rm config.cfg && ln -s gone.cfg config.cfg" << false << QStringList{}
            << "rostrel: error: the settings file config.cfg can't be read: No such file or directory\n";
    QTest::newRow("an INCLUDE naming no file")
            << "printf 'INCLUDE gone.cfg\\n-f\\n' > config.cfg" << false << QStringList{}
            << "rostrel: error: config.cfg:1: the settings file gone.cfg can't be read: No such file or directory\n";
    QTest::newRow("an INCLUDE naming none")
            << "printf '# more\\nINCLUDE\\n' > site.cfg" << false << QStringList{"-c", "site.cfg"}
            << "rostrel: error: site.cfg:2: the settings file \"\" can't be read: no file name\n";
}

void TestCommandLine::settingsFilesThatCantBeRead()
{
    QFETCH(QString, make);
    QFETCH(bool, anotherUser);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    if (!make.isEmpty())
        QCOMPARE(run(dir->path(), "sh", {"-c", make}).exitCode, 0);
    QStringList program{QStringLiteral(ROSTREL_EXECUTABLE)};
    if (anotherUser && ::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed: root reads the file all the same");
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadOther | QFile::ExeOther));
        program = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"} + program;
    }
    const QStringList filesBefore = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    const QStringList window{"-r", "t.csv", "-w", "-platform", "offscreen"};
    for (const QStringList &steps : {QStringList{"-r", "t.csv", "-w", "-x"}, window}) {
        const Result result = run(dir->path(), program.first(), program.mid(1) + arguments + steps, environment);
        const QString which = steps == window ? "the window: " : "without a window: ";
        QVERIFY2(result.errors.contains(message), qPrintable(which + result.errors));
        QVERIFY2(result.exitCode == 1, qPrintable(which + QString::number(result.exitCode)));
        QCOMPARE(result.output, QString());
        QCOMPARE(readFile(path("aliases")), oldFile);
        QCOMPARE(stampOf(path("aliases")).inode, oldStamp.inode);
        QCOMPARE(stampOf(path("aliases")).modified, oldStamp.modified);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    }
}

// "-c -": the settings come from standard input, and /dev/null is none at all.
void TestCommandLine::settingsFromStandardInput()
{
    const Result piped = run(dir->path(), "sh", {"-c", "printf -- '-r t.csv\\n-w\\n' | exec \"$0\" -c - -x",
                                                 QStringLiteral(ROSTREL_EXECUTABLE)});
    QCOMPARE(piped.errors, QString());
    QCOMPARE(piped.exitCode, 0);
    QCOMPARE(piped.output, changeSummary);
    QVERIFY(stampOf(path("aliases")).inode != oldStamp.inode);

    writeFile(path("config.cfg"), "-f\n");
    const Result none = rostrelFromCron(dir->path(), {"-c", "/dev/null", "-r", "tiny.csv", "-n"});
    QCOMPARE(none.exitCode, 1); // config.cfg's -f is not read
    QVERIFY2(none.errors.contains("give -f to replace it anyway"), qPrintable(none.errors));
}

// No config.cfg in the working folder: the default settings file is
// optional, and its absence is no news. Its debug message is there for
// whoever asks for debug messages.
void TestCommandLine::withoutSettingsFileNothingIsSaid_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("an unchanged table written") << QStringList{"-r", "old.csv", "-w", "-x"} << "";
    QTest::newRow("an unchanged table, -n") << QStringList{"-r", "old.csv", "-n"} << "";
    QTest::newRow("a change, -n") << QStringList{"-r", "t.csv", "-n"} << changeSummary;
    QTest::newRow("a change written") << QStringList{"-r", "t.csv", "-w", "-x"} << changeSummary;
}

void TestCommandLine::withoutSettingsFileNothingIsSaid()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    QVERIFY(QFile::remove(path("config.cfg")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "QT_LOGGING_RULES"})
        environment.remove(name);
    if (arguments.contains("-w"))
        QVERIFY(QFile::copy(path("aliases"), path("aliases.before")));
    const Result quiet = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), arguments, environment);
    QCOMPARE(quiet.errors, QString());
    QCOMPARE(quiet.output, output);
    QCOMPARE(quiet.exitCode, 0);

    // Asked for, the debug message is there; the rules of the environment
    // win over the program's own.
    if (arguments.contains("-w")) {
        QVERIFY(QFile::remove(path("aliases")));
        QVERIFY(QFile::rename(path("aliases.before"), path("aliases")));
    }
    environment.insert("QT_LOGGING_RULES", "default.debug=true");
    const Result asked = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), arguments, environment);
    QCOMPARE(asked.errors, QStringLiteral("Can't open config file :  \"config.cfg\"\n"));
    QCOMPARE(asked.output, output);
    QCOMPARE(asked.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
