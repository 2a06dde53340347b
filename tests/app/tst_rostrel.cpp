// The real program, run unattended as a cron job would run it, in a
// temporary working directory: the aliases file it writes, its exit status,
// and what it keeps when something fails.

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

struct Result
{
    int exitCode = -1;
    QString errors;
};

void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
    file.write(content);
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `program` with `arguments` in `dir`; the environment is this test's,
// less the variables named in `unset`.
Result run(const QString &dir, const QString &program, const QStringList &arguments,
           const QStringList &unset = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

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
    void settingsFileCarriesTheSwitches();
    void runsWithoutADisplay();
    void fullDiskKeepsTheOldFile();
    void unwritableAliasesFile();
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
    // Nothing but the table, the aliases file and what Qt may leave.
    QVERIFY(!QDir(dir->path()).entryList(QDir::Files).contains(QRegularExpression("^aliases.+")));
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
            << "Not writing aliases: the table gone.csv could not be read; the old file is kept";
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
}

void TestRostrel::settingsFileCarriesTheSwitches()
{
    writeFile(dir->filePath("config.cfg"), "-r table.csv  # the site's table\n-w\n-x\n");
    Result result = rostrel(dir->path(), {});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile("table.csv", exampleLines));

    QVERIFY(QFile::remove(dir->filePath("aliases")));
    QVERIFY(QDir(dir->path()).mkdir("etc"));
    writeFile(dir->filePath("etc/site.cfg"), "INCLUDE etc/batch.cfg\n-r table.csv\n");
    writeFile(dir->filePath("etc/batch.cfg"), "-w\n-x\n");
    result = rostrel(dir->path(), {"-c", "etc/site.cfg"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(withoutTimeLine(readFile(dir->filePath("aliases"))),
             expectedFile("table.csv", exampleLines));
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

void TestRostrel::aliasesThatIsADirectory()
{
    QVERIFY(QDir(dir->path()).mkdir("aliases"));
    const Result result = rostrel(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(QFileInfo(dir->filePath("aliases")).isDir());
    QCOMPARE(QDir(dir->path()).entryList({"aliases*"}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestRostrel)
#include "tst_rostrel.moc"
