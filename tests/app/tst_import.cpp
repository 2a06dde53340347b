// rostrel --import, run as a user runs it: an existing aliases file turned
// into a table that converts back (-r TABLE -w -x) to a file that the mail
// system reads as it reads the original, with the comments and blank runs
// where they were; and what it refuses.

#include "postalias.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRandomGenerator>
#include <QtTest>

#include <unistd.h>

namespace {

const QString corpus = QStringLiteral(ROSTREL_CORPUS);

// A site's file of `count` aliases as people write them by hand: names in
// upper and lower case, some quoted, members on continuation lines, lists
// that several aliases share, comments and runs of blank lines.
QByteArray generatedAliasesFile(int count)
{
    QRandomGenerator random(4242);
    const QStringList destinations{"ann", "Bob", "carl@example.org", "\"|/usr/bin/vacation dora\"",
                                   "/dev/null", "/var/mail/archive", ":include:/etc/mail/lists/all",
                                   "\"a, b\"", "Erin Example <erin@example.net>", "frank (Frank F.)"};
    QList<QStringList> sharedLists;
    for (int i = 0; i < 5; ++i)
        sharedLists.append({"list" + QString::number(i) + "@example.org", "ann", "Bob"});
    QByteArray file = "# Aliases of example.org, written by hand since 1998\n\n";
    for (int i = 0; i < count; ++i) {
        if (i % 40 == 0)
            file += "# Section " + QByteArray::number(i / 40) + ": \"quoted\", with commas\n";
        QString name = (i % 7 == 0 ? "Team-" : "alias-") + QString::number(i);
        if (i % 11 == 0)
            name = "\"team " + QString::number(i) + "\"";
        QStringList members;
        if (i % 9 == 0) {
            members = sharedLists.at(random.bounded(sharedLists.size()));
        } else {
            for (int j = random.bounded(1, 6); j > 0; --j)
                members.append(destinations.at(random.bounded(destinations.size())));
        }
        const QString separator = i % 5 == 0 ? ",\n\t" : i % 3 == 0 ? " ,  " : ", ";
        file += (name + (i % 2 ? ":\t" : ": ") + members.join(separator)).toUtf8() + '\n';
        if (random.bounded(25) == 0)
            file += QByteArray("\n").repeated(random.bounded(1, 4));
    }
    return file;
}

// The outline of an aliases file, read line by line on its own: the name
// on each alias's first line, "# " and the text of each comment without the
// white space around it, and "" for each run of blank lines. Continuation
// lines are skipped, and so are the first `skip` lines.
QStringList outline(const QByteArray &file, int skip = 0)
{
    QStringList items;
    const QStringList lines = QString::fromUtf8(file).split('\n');
    for (qsizetype i = skip; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (i + 1 < lines.size() && (items.isEmpty() || items.last() != ""))
                items.append("");
        } else if (trimmed.startsWith('#')) {
            items.append("# " + trimmed.mid(1).trimmed());
        } else if (!line.front().isSpace()) {
            items.append(line.startsWith('"') ? line.section('"', 1, 1) : line.section(':', 0, 0).trimmed());
        }
    }
    return items;
}

const int headerLines = 5; // of a file that Rostrel writes

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void convertsBackToTheSameAliases_data();
    void convertsBackToTheSameAliases();
    void tableToStandardOutput();
    void linesTheTableCantCarry();
    void nothingWritten_data();
    void nothingWritten();
    void replacesATableOnlyWithF();
    void wrongCommandLine_data();
    void wrongCommandLine();

private:
    QTemporaryDir *dir = nullptr;
};

void TestImport::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    writeFile(dir->filePath("config.cfg"), "");
}

void TestImport::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestImport::convertsBackToTheSameAliases_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QStringList>("importSwitches");

    const QStringList literal, lists{"--import-lists"};
    for (const char *name : {"stock", "continued", "quoting", "sendmail"}) {
        const QByteArray original = readFile(corpus + "/" + name + ".aliases");
        QVERIFY(!original.isEmpty());
        QTest::addRow("%s", name) << original << literal;
        QTest::addRow("%s, shared lists", name) << original << lists;
    }
    QTest::newRow("1000 generated") << generatedAliasesFile(1000) << literal;
    QTest::newRow("1000 generated, shared lists") << generatedAliasesFile(1000) << lists;
}

void TestImport::convertsBackToTheSameAliases()
{
    QFETCH(QByteArray, original);
    QFETCH(QStringList, importSwitches);
    writeFile(dir->filePath("original"), original);

    const Result imported = rostrel(dir->path(), QStringList{"--import", "original", "-o", "table.csv"}
                                                         + importSwitches);
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.output, QString());
    QCOMPARE(imported.exitCode, 0);
    const QByteArray table = readFile(dir->filePath("table.csv"));
    QCOMPARE(table.contains("\nR,"), importSwitches.contains("--import-lists") && original.contains("list0@"));

    const Result converted = rostrelFromCron(dir->path(), {"-r", "table.csv", "-w", "-x"});
    QCOMPARE(converted.errors, QString());
    QCOMPARE(converted.exitCode, 0);
    const QByteArray aliases = readFile(dir->filePath("aliases"));
    QCOMPARE(outline(aliases, headerLines), outline(original));

    checkWithPostalias(dir->path(), {}); // skips the rest where postalias is not installed
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("original", errors), qPrintable(errors));
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    const QMap<QString, QString> expected = postalias.dump("original");
    QVERIFY(!expected.isEmpty());
    QCOMPARE(postalias.dump("aliases"), expected);
}

void TestImport::tableToStandardOutput()
{
    const QByteArray original = "# site\nroot: ann,\n  \"|/bin/x y\"\n";
    writeFile(dir->filePath("aliases"), original);
    const Result result = rostrel(dir->path(), {"--import", "aliases"});
    QCOMPARE(result.errors, QString());
    QCOMPARE(result.output, "C,site\nA,root,ann,\"\"\"|/bin/x y\"\"\"\n");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"aliases", "config.cfg"}));

    const Result fromInput = run(dir->path(), ROSTREL_EXECUTABLE, {"--import", "-", "-o", "-"},
                                 QProcessEnvironment::systemEnvironment(), original);
    QCOMPARE(fromInput.errors, QString());
    QCOMPARE(fromInput.output, result.output);
    QCOMPARE(fromInput.exitCode, 0);
}

// Nothing is lost silently: the row is in the table, and the line is named.
void TestImport::linesTheTableCantCarry()
{
    writeFile(dir->filePath("aliases"), "postmaster: root\nroot: \\root,\n  ann\n");
    const Result result = rostrel(dir->path(), {"--import", "aliases", "-o", "table.csv"});
    QCOMPARE(result.errors, "aliases:2: the table can't carry this line: member \"\\root\" of alias \"root\" "
                            "holds a backslash outside double quotes, which the mail system reads as an "
                            "escape\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,postmaster,root\nA,root,\\root,ann\n");
}

void TestImport::nothingWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errors");

    QTest::newRow("missing") << QStringList{"--import", "missing", "-o", "table.csv"}
                             << "missing: can't be read: No such file or directory\n";
    QTest::newRow("a folder") << QStringList{"--import", "folder", "-o", "table.csv"}
                              << "folder: can't be read: file to open is a directory\n";
    QTest::newRow("not UTF-8") << QStringList{"--import", "latin1", "-o", "table.csv"}
                               << "latin1:2: not valid UTF-8; convert the file to UTF-8 first (iconv -f "
                                  "LATIN1 -t UTF-8, for one written in Latin-1); nothing is written\n";
    QTest::newRow("not UTF-8, to standard output") << QStringList{"--import", "latin1"}
            << "latin1:2: not valid UTF-8; convert the file to UTF-8 first (iconv -f LATIN1 -t UTF-8, for "
               "one written in Latin-1); nothing is written\n";
    QTest::newRow("a folder that is not there")
            << QStringList{"--import", "aliases", "-o", "nowhere/table.csv"}
            << "nowhere/table.csv: can't be written: No such file or directory\n";
}

void TestImport::nothingWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errors);
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    writeFile(dir->filePath("latin1"), "root: ann\n# caf\xe9\n");
    writeFile(dir->filePath("aliases"), "root: ann\n");
    const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.errors, errors);
    QCOMPARE(result.output, QString());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestImport::replacesATableOnlyWithF()
{
    writeFile(dir->filePath("aliases"), "root: ann\n");
    writeFile(dir->filePath("table.csv"), "A,kept,x\n");
    Result result = rostrel(dir->path(), {"--import", "aliases", "-o", "table.csv"});
    QCOMPARE(result.errors, "table.csv: exists already; -f replaces it\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,kept,x\n");

    // Not even -f writes the table over the file it comes from.
    QVERIFY(QFile::link("aliases", dir->filePath("link")));
    result = rostrel(dir->path(), {"--import", "aliases", "-o", "link", "-f"});
    QCOMPARE(result.errors, "link: is the aliases file being imported; give the table another name\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("aliases")), "root: ann\n");
    QVERIFY(::link(QFile::encodeName(dir->filePath("aliases")).constData(),
                   QFile::encodeName(dir->filePath("hard-link")).constData()) == 0);
    result = rostrel(dir->path(), {"--import", "aliases", "-o", "hard-link", "-f"});
    QCOMPARE(result.errors, "hard-link: is the aliases file being imported; give the table another name\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir->filePath("aliases")), "root: ann\n");

    result = rostrel(dir->path(), {"--import", "aliases", "-f", "-o", "table.csv"});
    QCOMPARE(result.errors, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir->filePath("table.csv")), "A,root,ann\n");
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files),
             QStringList({"aliases", "config.cfg", "hard-link", "link", "table.csv"}));
}

void TestImport::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("no file") << QStringList{"--import"} << "--import needs a file name";
    QTest::newRow("no table name") << QStringList{"--import", "aliases", "-o"} << "-o needs a file name";
    QTest::newRow("a switch of the conversion")
            << QStringList{"--import", "aliases", "-w"}
            << "with --import, only -o TABLE.csv, -f and --import-lists may be given, not \"-w\"";
    QTest::newRow("lists without a file") << QStringList{"--import-lists"}
                                          << "--import-lists goes with --import FILE";
}

void TestImport::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    writeFile(dir->filePath("aliases"), "root: ann\n");
    const Result result = rostrel(dir->path(), arguments);
    QCOMPARE(result.errors, "rostrel: " + problem
                                    + "\nUsage: rostrel --import FILE [-o TABLE.csv] [-f] [--import-lists]\n");
    QCOMPARE(result.output, QString());
    QCOMPARE(result.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
