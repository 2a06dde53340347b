// The real program, run unattended as a cron job would run it, in a
// temporary working directory: the aliases file it writes, its exit status,
// and what it keeps when something fails.

#include "postalias.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QByteArray exampleTable = "R,all,staff,boss\n"
                                "R,staff,ann,bob\n"
                                "A,everyone,all\n"
                                "A,team,staff,carl\n"
                                "\n"
                                "#two blank rows give one blank line\n"
                                "C,Staff lists\n"
                                "A,caf\xc3\xa9,\"x,y\",z\n";

const QByteArray exampleLines = "everyone:\tann, bob, boss\n"
                                "team:\tann, bob, carl\n"
                                "\n"
                                "# Staff lists \n"
                                "caf\xc3\xa9:\tx,y, z\n";

const QByteArray oldAliases = "root:\tkeep, these\n";


Result rostrel(const QString &dir, const QStringList &arguments, const QStringList &unset = {})
{
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), arguments, unset);
}

// The aliases file split into its header, with the time line checked and
// dropped, and the alias lines.
QByteArray withoutTimeLine(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    if (lines.size() < 5)
        return file;
    if (!QRegularExpression("^#   on   \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                 .match(QString::fromUtf8(lines.at(3)))
                 .hasMatch())
        return file;
    lines.removeAt(3);
    return lines.join('\n');
}

QByteArray expectedFile(const QByteArray &source, const QByteArray &lines)
{
    return "#\n#aliases made by Rostrel\n#   from " + source + "\n#\n" + lines;
}

} // namespace

class TestRostrel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void convertsATable();
    void batchSteps_data();
    void batchSteps();
    void settingsFiles_data();
    void settingsFiles();
    void bundledExample();
    void helpAndVersion_data();
    void helpAndVersion();
    void runsWithoutADisplay();
    void fullDiskKeepsTheOldFile();
    void unwritableAliasesFile();
    void runawayExpansionKeepsTheOldFile();
    void aliasesThatIsADirectory();

private:
    QTemporaryDir *dir = nullptr;
};

void TestRostrel::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(dir->filePath("table.csv"), exampleTable);
}

void TestRostrel::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestRostrel::convertsATable()
{
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 0);
    const QByteArray written = readFile(dir->filePath("aliases"));
    QCOMPARE(withoutTimeLine(written), expectedFile("table.csv", exampleLines));
    // No temporary file left behind.
    QVERIFY(!QDir(dir->path()).entryList(QDir::Files).contains(QRegularExpression("^aliases.+")));
    // The cell "x,y" holds two addresses for the mail system.
    checkWithPostalias(dir->path(), {{"everyone", "ann, bob, boss"},
                                     {"team", "ann, bob, carl"},
                                     {QString::fromUtf8("caf\u00e9"), "x, y, z"}});
}

void TestRostrel::batchSteps_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("aliases");
    QTest::addColumn<QString>("message");

    const QByteArray converted = expectedFile("table.csv", exampleLines);
    QTest::newRow("-x alone") << QStringList{"-x"} << 0 << oldAliases << "";
    QTest::newRow("-w before -r") << QStringList{"-w", "-x", "-r", "table.csv"} << 0 << converted << "";
    QTest::newRow("-r without -w") << QStringList{"-r", "table.csv", "-x"} << 0 << oldAliases << "";
    QTest::newRow("-w without -r writes the header")
            << QStringList{"-w", "-x"} << 0 << expectedFile("", "") << "";
    QTest::newRow("upper-case switches do nothing")
            << QStringList{"-R", "table.csv", "-W", "-x"} << 0 << oldAliases << "";
    QTest::newRow("missing table")
            << QStringList{"-r", "gone.csv", "-x"} << 1 << oldAliases
            << "\"Can't open gone.csv as a CSV file to read.\"";
    QTest::newRow("missing table keeps the old aliases")
            << QStringList{"-r", "gone.csv", "-w", "-x"} << 1 << oldAliases
            << "Not writing aliases: the table gone.csv could not be converted; the old file is kept";
    QTest::newRow("-r without a value keeps the old aliases")
            << QStringList{"-w", "-x", "-r"} << 1 << oldAliases
            << "\"Can't open  as a CSV file to read.\"";
}

void TestRostrel::batchSteps()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, aliases);
    QFETCH(QString, message);

    writeFile(dir->filePath("aliases"), oldAliases);
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))), aliases);
    if (!message.isEmpty())
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    if (aliases != oldAliases)
        checkWithPostalias(dir->path(), {});
}

void TestRostrel::settingsFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loaded");

    // config.cfg names default.csv, site.cfg names site.csv (and includes
    // write.cfg, which carries -w), other.cfg names other.csv; all carry -x.
    QTest::newRow("config.cfg") << QStringList{} << "default.csv";
    QTest::newRow("-c") << QStringList{"-c", "site.cfg"} << "site.csv";
    QTest::newRow("-config") << QStringList{"-config", "other.cfg"} << "other.csv";
    QTest::newRow("-config wins over -c") << QStringList{"-config", "other.cfg", "-c", "site.cfg"}
                                          << "other.csv";
    QTest::newRow("the command line's -r loses to the file's")
            << QStringList{"-r", "table.csv", "-c", "site.cfg"} << "site.csv";
    QTest::newRow("no settings file") << QStringList{"-c", "none.cfg", "-r", "table.csv", "-w", "-x"}
                                      << "table.csv";
}

void TestRostrel::settingsFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loaded);

    for (const char *name : {"default.csv", "site.csv", "other.csv"})
        QVERIFY(QFile::copy(dir->filePath("table.csv"), dir->filePath(name)));
    writeFile(dir->filePath("config.cfg"), "-r default.csv  # the site's table\n-w\n-x\n");
    writeFile(dir->filePath("site.cfg"), "-r \"site.csv\"\nINCLUDE write.cfg\n-x\n");
    writeFile(dir->filePath("write.cfg"), "%COMMENT 1\n-r never.csv\n%COMMENT 0\n-w\n");
    writeFile(dir->filePath("other.cfg"), "-r other.csv\n-w\n-x\n");

    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile(loaded.toUtf8(), exampleLines));
    checkWithPostalias(dir->path(), {{"team", "ann, bob, carl"}});
}

void TestRostrel::bundledExample()
{
    for (const char *name : {"aliases.csv", "example.cfg"})
        QVERIFY(QFile::copy(QStringLiteral(ROSTREL_EXAMPLES "/") + name, dir->filePath(name)));
    const Result result = rostrel(dir->path(), {"-c", "example.cfg"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile("aliases.csv",
                          "# Mail aliases of example.org kept by the mail team \n"
                          "\n"
                          "# Member lists: R rows name a list; other rows use it by name \n"
                          "\n"
                          "# Role accounts \n"
                          "postmaster:\troot\n"
                          "root:\tcarl, dora\n"
                          "abuse:\terin, frank, security@example.net\n"
                          "webmaster:\terin, frank\n"
                          "\n"
                          "# Lists \n"
                          "all-staff:\tcarl, dora, erin, frank, grace\n"
                          "board:\theidi@example.org, judy@example.org\n"
                          "news:\t:include:/etc/mail/lists/news\n"
                          "\n"
                          "# Caf\xc3\xa9 corner shown in red in the log pane \n"
                          "coffee:\tgrace, erin\n"));
    checkWithPostalias(dir->path(), {{"root", "carl, dora"},
                                     {"all-staff", "carl, dora, erin, frank, grace"},
                                     {"postmaster", "root"}});
}

void TestRostrel::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("--help") << QStringList{"--help"} << "Usage: rostrel [-r TABLE.csv] [-w] [-x]";
    QTest::newRow("--help among switches") << QStringList{"-r", "table.csv", "--help"}
                                           << "Usage: rostrel";
    QTest::newRow("--version") << QStringList{"--version"} << "rostrel " ROSTREL_VERSION "\n";
}

// Neither opens a window: without -x a window would wait for its user, and
// the run would time out.
void TestRostrel::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    writeFile(dir->filePath("config.cfg"), "-w\n");
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.output.startsWith(output), qPrintable(result.output));
    QCOMPARE(result.errors, QString());
    QVERIFY(!QFile::exists(dir->filePath("aliases")));
    if (arguments.contains("--help"))
        for (const char *word : {"-r", "-w", "-x", "-config", "A,name", "R,name", "C,text", "INCLUDE",
                                 "\"aliases\""})
            QVERIFY2(result.output.contains(word), word);
}

void TestRostrel::runsWithoutADisplay()
{
    writeFile(dir->filePath("config.cfg"), "-w\n");
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-x"},
                                  {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
    QCOMPARE(result.exitCode, 0);
    // Nothing for a cron job to mail.
    QCOMPARE(result.errors, QString());
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile("table.csv", exampleLines));
    checkWithPostalias(dir->path(), {{"everyone", "ann, bob, boss"}});
}

// A file-size limit of 1 KiB stands in for a full disk.
void TestRostrel::fullDiskKeepsTheOldFile()
{
    QByteArray big;
    for (int i = 0; i < 500; ++i)
        big += "A,list" + QByteArray::number(i) + ",ann,bob,carl\n";
    writeFile(dir->filePath("big.csv"), big);
    writeFile(dir->filePath("aliases"), oldAliases);

    const QString command = QStringLiteral("trap '' XFSZ; ulimit -f 1; exec \"$0\" -r big.csv -w -x");
    const Result result = run(dir->path(), "bash", {"-c", command, ROSTREL_EXECUTABLE});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't write \"aliases\" :"), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
    QCOMPARE(QDir(dir->path()).entryList({"aliases*"}, QDir::Files), QStringList{"aliases"});
}

// No file can be made in /proc, not even by root.
void TestRostrel::unwritableAliasesFile()
{
    const Result result = rostrel("/proc", {"-r", dir->filePath("table.csv"), "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write"), qPrintable(result.errors));
}

// References that double at each level: expansion stops, and the half-done
// table must not replace the site's aliases.
void TestRostrel::runawayExpansionKeepsTheOldFile()
{
    QByteArray table = "R,l0,x,x\n";
    for (int level = 1; level <= 40; ++level)
        table += QStringLiteral("R,l%1,l%2,l%2\n").arg(level).arg(level - 1).toUtf8();
    table += "A,big,l40\n";
    writeFile(dir->filePath("runaway.csv"), table);
    writeFile(dir->filePath("aliases"), oldAliases);

    const Result result = rostrel(dir->path(), {"-r", "runaway.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("expansion stopped"), qPrintable(result.errors));
    QVERIFY2(result.errors.contains("Not writing aliases: the table runaway.csv could not be converted"),
             qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), oldAliases);
}

void TestRostrel::aliasesThatIsADirectory()
{
    QVERIFY(QDir(dir->path()).mkdir("aliases"));
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("Can't open \"aliases\" to write"), qPrintable(result.errors));
    QVERIFY(QFileInfo(dir->filePath("aliases")).isDir());
    QCOMPARE(QDir(dir->path()).entryList({"aliases*"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestRostrel)
#include "tst_rostrel.moc"
