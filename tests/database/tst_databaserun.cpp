// The real program writing database tables (--database), SQLite and
// PostgreSQL alike: what postmap then finds is what postalias finds in the
// aliases file written from the same table; the guard, the dry run and a
// failure leave the rows as they were; no message shows a password.

#include "postalias.h"
#include "postmap.h"
#include "runprocess.h"
#include "scratchfiles.h"
#include "silentproxy.h"
#include "testdatabases.h"
#include "longruns.h"

#include <QSqlError>
#include <QtTest>

#include <sys/stat.h>

namespace {

// As cron runs it: no display, no settings file.
Result runRostrel(const QString &dir, const QStringList &arguments)
{
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments,
               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
}

// The same, given up after `seconds`: exit code -1 then.
Result runRostrelWithin(const QString &dir, const QStringList &arguments, int seconds)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments);
    Result result;
    if (!process.waitForFinished(seconds * 1000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The names the aliases file `file` holds, as postalias lists them.
QStringList namesIn(const QString &dir, const QString &file)
{
    return Postalias(dir).dump(file).keys();
}

} // namespace

class TestDatabaseRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void postmapFindsWhatPostaliasFinds_data();
    void postmapFindsWhatPostaliasFinds();
    void guardDryRunAndDiff_data();
    void guardDryRunAndDiff();
    void failuresLeaveEverything_data();
    void failuresLeaveEverything();
    void noMessageShowsThePassword_data();
    void noMessageShowsThePassword();
    void postfixConfigSaysWhereThePasswordGoes();
    void tableNotMadeByRostrel_data();
    void tableNotMadeByRostrel();
    void tableWithATrigger_data();
    void tableWithATrigger();
    void serverTextIsEscaped_data();
    void serverTextIsEscaped();
    void silentServerIsGivenUp_data();
    void silentServerIsGivenUp();
    void endlessRowsAreGivenUp_data();
    void endlessRowsAreGivenUp();
    void silentListenerIsGivenUp_data();
    void silentListenerIsGivenUp();
    void tablePastABound_data();
    void tablePastABound();

private:
    QString newUrl(const QString &kind) { return databases.newUrl(kind, QDir(dir->path())); }
    // The rows of the table, "alias|members", in the order of the names.
    QStringList rows(const QString &kind, const QString &url) const { return databases.rows(kind, url); }

    TestDatabases databases;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestDatabaseRun::initTestCase()
{
    databases.start();
}

void TestDatabaseRun::cleanupTestCase()
{
    databases.stop();
}

void TestDatabaseRun::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

#define SKIP_UNLESS_KIND(kind) SKIP_UNLESS_DATABASE(databases, kind)

void TestDatabaseRun::postmapFindsWhatPostaliasFinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("table");

    QFile example(ROSTREL_EXAMPLE);
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QByteArray exampleTable = example.readAll();
    // Names in upper case and in quotes, commands, files and includes,
    // members holding commas and quotes.
    const QByteArray odd = "A,Root,ann\nA,john smith,john\nA,vac,\"\"\"|/usr/bin/vacation carl\"\"\"\n"
                           "A,log,/var/log/mail.copy\nA,news,:include:/etc/mail/news\nA,pair,\"x,y\",z\n"
                           "A,BIG,\"Ann <ann@example.org>\"\nC,a comment\nB\nA,last,\\last\n";
    // Members holding backslashes, which PostgreSQL's COPY escapes, and
    // quotes; names differing in case alone.
    const QByteArray escaped = "A,esc,\"\"\"|/bin/echo a\\\\b c\"\"\",\\ann\n"
                               "A,Case,ann\nA,case2,CASE\nA,quoted,\"\"\"/var/mail/a b\"\"\",root\n"
                               "A,bs,\"\"\"/tmp/\\\\x\"\"\",y\n";
    for (const char *kind : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, the example", kind) << kind << exampleTable;
        QTest::addRow("%s, odd names and members", kind) << kind << odd;
        QTest::addRow("%s, backslashes and quotes", kind) << kind << escaped;
    }
    // Names and members beyond ASCII; PostgreSQL is left out: Postfix talks
    // to it in LATIN1.
    QTest::newRow("sqlite, names beyond ASCII")
            << "sqlite"
            << QByteArray("A,j\xc3\xb6rg,j\xc3\xb6rg@example.org\nA,zo\xc3\xab,\"\"\"|/bin/echo Zo\xc3\xab\"\"\"\n"
                          "A,\xce\xb1\xce\xb2,root\nA,abuse,zo\xc3\xab\nA,team,\xce\xb1\xce\xb2\n");
}

// One run writes the database and the aliases file: for every alias of the
// file, postmap finds in the table what postalias finds in the file, and
// no more.
void TestDatabaseRun::postmapFindsWhatPostaliasFinds()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, table);
    SKIP_UNLESS_KIND(kind);
    SKIP_UNLESS_POSTALIAS();
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");
    writeFile(dir->filePath("t.csv"), table);
    const QString url = newUrl(kind);
    const Result result = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x", "-o", "aliases"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.output.contains(", table aliases: Aliases changed: "), qPrintable(result.output));

    const Result config = runRostrel(dir->path(), {"--database", url, "--postfix-config"});
    QCOMPARE(config.exitCode, 0);
    writeFile(dir->filePath("map.cf"), config.output.toUtf8());
    Postmap::dateBack(dir->filePath("map.cf"));
    const Postmap postmap(dir->path());
    const Postalias postalias(dir->path());
    QString errors;
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    const QStringList names = namesIn(dir->path(), "aliases");
    QVERIFY(names.size() >= 5);
    const QString map = (kind == "sqlite" ? "sqlite:" : "pgsql:") + dir->filePath("map.cf");
    const QMap<QString, QString> found = postmap.query(map, names + QStringList{"nosuch"}, &errors);
    QCOMPARE(errors, QString());
    for (const QString &name : names)
        QCOMPARE(found.value(name), postalias.query("aliases", name));
    QCOMPARE(found.size(), names.size());

    // Run again: nothing changes, nothing is said.
    const Result again = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x", "-o", "aliases"});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.output, QString());
}

void TestDatabaseRun::guardDryRunAndDiff_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// A table that would remove most aliases is refused, a dry run writes
// nothing, and --diff shows the rows as the file would; -f goes through.
void TestDatabaseRun::guardDryRunAndDiff()
{
    QFETCH(QString, kind);
    SKIP_UNLESS_KIND(kind);
    const QString url = newUrl(kind);
    writeFile(dir->filePath("full.csv"), "A,a,x\nA,b,y\nA,c,z\nA,root,ann\n");
    writeFile(dir->filePath("less.csv"), "A,a,x2\n");
    QCOMPARE(runRostrel(dir->path(), {"-r", "full.csv", "--database", url, "-w", "-x"}).exitCode, 0);
    const QStringList before{"a|x", "b|y", "c|z", "root|ann"};
    QCOMPARE(rows(kind, url), before);
    QVERIFY(!QFile::exists(dir->filePath("aliases"))); // --database alone writes no file

    const Result dry = runRostrel(dir->path(), {"-r", "less.csv", "--database", url, "-n", "--diff", "-f"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.output.contains("Aliases changed: 3 removed (b, c, root), 1 changed (a)"), qPrintable(dry.output));
    QVERIFY2(dry.output.contains("! privileged alias root removed; it had: ann"), qPrintable(dry.output));
    QVERIFY2(dry.output.contains("@@ -1,4 +1 @@\n-a:\tx\n-b:\ty\n-c:\tz\n-root:\tann\n+a:\tx2\n"),
             qPrintable(dry.output));
    QCOMPARE(rows(kind, url), before);

    const Result guarded = runRostrel(dir->path(), {"-r", "less.csv", "--database", url, "-w", "-x"});
    QCOMPARE(guarded.exitCode, 1);
    QVERIFY2(guarded.errors.contains(": the new table removes 3 of 4 aliases (b, c, root); give -f to replace them "
                                     "anyway"),
             qPrintable(guarded.errors));
    QCOMPARE(rows(kind, url), before);

    const Result forced = runRostrel(dir->path(), {"-r", "less.csv", "--database", url, "-w", "-x", "-f"});
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(rows(kind, url), (QStringList{"a|x2"}));
}

void TestDatabaseRun::failuresLeaveEverything_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("sqlite, a folder that is not there") << "sqlite" << "nofolder";
    QTest::newRow("sqlite, a file that is no database") << "sqlite" << "notadatabase";
    QTest::newRow("postgresql, a wrong password") << "postgresql" << "password";
    QTest::newRow("postgresql, no server") << "postgresql" << "noserver";
    QTest::newRow("table with errors") << "sqlite" << "tableerrors";
    QTest::newRow("sqlite, a folder others may write") << "sqlite" << "openfolder";
    QTest::newRow("sqlite, below a folder others may write") << "sqlite" << "belowopenfolder";
    QTest::newRow("sqlite, a sticky folder others may make files in") << "sqlite" << "stickyfolder";
}

// Whatever goes wrong, the run says so naming the database without its
// password, exits 1, and neither the database nor the aliases file (-o)
// changes.
void TestDatabaseRun::failuresLeaveEverything()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    SKIP_UNLESS_KIND(kind);
    writeFile(dir->filePath("t.csv"), problem == "tableerrors" ? "A,a,x\x01y\n" : "A,a,x\n");
    // An old file that the guard lets go: the database's failure alone keeps it.
    writeFile(dir->filePath("aliases"), "a:\tkept\n");
    QString url = newUrl(kind);
    if (problem == "nofolder")
        url = "sqlite:" + dir->filePath("no/such/folder/t.db");
    if (problem == "notadatabase") {
        writeFile(url.mid(7), "this is not a database, but it is long enough to look like a file of one\n");
    }
    const QStringList shared{"openfolder", "stickyfolder"};
    if (shared.contains(problem)) {
        QVERIFY(QDir(dir->path()).mkdir("shared"));
        QVERIFY(::chmod(QFile::encodeName(dir->filePath("shared")).constData(),
                        problem == "openfolder" ? 0777 : 01777)
                == 0);
        url = "sqlite:" + dir->filePath("shared/t.db");
    }
    if (problem == "belowopenfolder") {
        QVERIFY(QDir(dir->path()).mkpath("open/own"));
        QVERIFY(::chmod(QFile::encodeName(dir->filePath("open")).constData(), 0777) == 0);
        url = "sqlite:" + dir->filePath("open/own/t.db");
        QVERIFY(!QFile::exists(url.mid(7)));
    }
    if (problem == "password")
        url = databases.postgres()->tcpUrl("writer", "not-the-secret");
    if (problem == "noserver")
        url = QString("postgresql://writer:top-secret@127.0.0.1:%1/mail").arg(PostgresServer::unusedPort());
    const QByteArray fileBefore = readFile(dir->filePath("aliases"));
    const Result result = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x", "-o", "aliases"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(!result.errors.contains("not-the-secret") && !result.errors.contains("top-secret"),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("Not writing aliases: "), qPrintable(result.errors));
    if (problem == "password" || problem == "noserver")
        QVERIFY2(result.errors.contains("writer:***@127.0.0.1"), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), fileBefore);
    if (shared.contains(problem))
        QVERIFY2(result.errors.contains(QString("(mode %1), where they could plant the journal SQLite rolls back into it")
                                                .arg(problem == "openfolder" ? "0777" : "1777")),
                 qPrintable(result.errors));
    if (problem == "belowopenfolder")
        QVERIFY2(result.errors.contains(QRegularExpression("open on its way is writable by its group .* and by others "
                                                           "and not sticky")),
                 qPrintable(result.errors));
    if (problem == "tableerrors" || problem == "belowopenfolder" || shared.contains(problem))
        QVERIFY(!QFile::exists(url.mid(7)));
}

void TestDatabaseRun::noMessageShowsThePassword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings"); // s.cfg, given with -c
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown");       // the URL as standard error must show it, once ("" for not at all)
    QTest::addColumn<QStringList>("secrets"); // none of them on standard error

    const QStringList run{"-r", "t.csv", "-w", "-x", "--database"};
    const QByteArray none;
    const QStringList password{"PASSWORD"};
    const QStringList pieces{"PASS", "WORD"};
    // 127.0.0.1:1: nothing listens there; libpq gives up at once.
    QTest::newRow("another scheme") << run + QStringList{"ldap://admin:PASSWORD@host/dc=example"} << none << 2
                                    << "ldap://admin:***@host/dc=example" << password;
    QTest::newRow("another scheme's parameter") << run + QStringList{"ldap://host/dc=x?password=PASSWORD"} << none << 2
                                                << "ldap://host/dc=x?password=***" << password;
    QTest::newRow("no scheme") << run + QStringList{"admin:PASSWORD@host"} << none << 2 << "admin:***@host" << password;
    QTest::newRow("libpq's keywords") << run + QStringList{"host=db password=PASSWORD"} << none << 2
                                      << "host=db password=***" << password;
    QTest::newRow("encoded @ : / in the password") << run + QStringList{"mysql://u:P%40SS%3AW%2FRD@h/db"} << none << 2
                                                   << "mysql://u:***@h/db" << QStringList{"P%40SS%3AW%2FRD", "P@SS:W/RD"};
    QTest::newRow("a URI libpq can't read") << run + QStringList{"postgresql://ann:PASSWORD@[::1/mail"} << none << 2
                                            << "postgresql://ann:***@[::1/mail" << password;
    QTest::newRow("a password libpq can't decode") << run + QStringList{"postgresql://ann:PASS%zzWORD@db/mail"} << none
                                                   << 2 << "postgresql://ann:***@db/mail" << QStringList{"PASS%zzWORD"};
    QTest::newRow("the password as the user name too")
            << run + QStringList{"postgresql://PASSWORD:PASSWORD@127.0.0.1:1/mail"} << none << 1
            << "postgresql://***:***@127.0.0.1:1/mail" << password;
    QTest::newRow("an unencoded / in the password, libpq's port")
            << run + QStringList{"postgresql://ann:PASS/WORD@127.0.0.1:1/mail"} << none << 1
            << "postgresql://ann:***@127.0.0.1:1/mail" << pieces;
    QTest::newRow("an unencoded @ in the password, libpq's host")
            << run + QStringList{"postgresql://ann:PASS@WORD@127.0.0.1:1/mail"} << none << 1
            << "postgresql://ann:***@127.0.0.1:1/mail" << pieces;
    QTest::newRow("sqlite with a user part, its folder")
            << run + QStringList{"sqlite://u:PASSWORD@host/x.db"} << none << 1 << "sqlite://u:***@host/x.db" << password;
    QTest::newRow("given twice") << run + QStringList{"sqlite:x.db"} << QByteArray("--database postgresql://ann:PASSWORD@db/mail\n")
                                 << 2 << "postgresql://ann:***@db/mail" << password;
    QTest::newRow("a settings line cut at a space")
            << QStringList{"-r", "t.csv", "-w", "-x"} << QByteArray("--database postgresql://ann:PASS WORD@db/mail\n")
            << 2 << "" << pieces;
    QTest::newRow("a settings line of an unclosed quote")
            << QStringList{"-r", "t.csv", "-w", "-x"} << QByteArray("--database \"postgresql://ann:PASSWORD@db/mail\n")
            << 2 << "" << password;
    QTest::newRow("a settings line of a quote that closes nothing")
            << QStringList{"-r", "t.csv", "-w", "-x"} << QByteArray("--database postgresql://ann:PASSWORD@db/mail\"\n")
            << 2 << "" << password;
    QTest::newRow("a command line cut at a space")
            << run + QStringList{"postgresql://ann:PASS", "WORD@db/mail"} << none << 2 << "" << pieces;
}

// Whatever is wrong, and wherever the URL was given, standard error names
// it once, without its password, and says nothing of the password: not
// even the debug messages, shown here.
void TestDatabaseRun::noMessageShowsThePassword()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    QFETCH(QStringList, secrets);

    writeFile(dir->filePath("t.csv"), "A,a,x\n");
    writeFile(dir->filePath("s.cfg"), settings);
    // Its owner's alone: one that others may read is not used at all.
    QVERIFY(QFile::setPermissions(dir->filePath("s.cfg"), QFile::ReadOwner | QFile::WriteOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    const Result result = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "s.cfg"} + arguments,
                              environment);
    QCOMPARE(result.exitCode, exitCode);
    for (const QString &secret : secrets)
        QVERIFY2(!result.errors.contains(secret), qPrintable(result.errors));
    if (!shown.isEmpty())
        QVERIFY2(result.errors.count(shown) == 1, qPrintable(result.errors));
    environment.insert("QT_LOGGING_RULES", "default.debug=true");
    const Result debugged = run(dir->path(), QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "s.cfg"} + arguments,
                                environment);
    QCOMPARE(debugged.exitCode, exitCode);
    for (const QString &secret : secrets)
        QVERIFY2(!debugged.errors.contains(secret), qPrintable(debugged.errors));
    QVERIFY(!QFile::exists(dir->filePath("aliases")));
}

// --postfix-config of a URL with a password prints no password, but says
// where it goes; Postfix, told so, finds the aliases, and not without it.
void TestDatabaseRun::postfixConfigSaysWhereThePasswordGoes()
{
    SKIP_UNLESS_KIND("postgresql");
    SKIP_UNLESS_POSTMAP("pgsql");
    writeFile(dir->filePath("t.csv"), "A,root,ann\n");
    const QString url = databases.postgres()->tcpUrl("writer", "writer-secret");
    QCOMPARE(runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"}).exitCode, 0);

    const Result config = runRostrel(dir->path(), {"--database", url, "--postfix-config"});
    QCOMPARE(config.exitCode, 0);
    QVERIFY2(!config.output.contains("writer-secret"), qPrintable(config.output));
    const QString mapFile = "/etc/postfix/rostrel-aliases.cf";
    QVERIFY2(config.output.contains("# The --database URL holds password, left out of hosts here. Postfix needs\n"
                                    "# it there: add password=... to the query of hosts (after ? or &),\n"
                                    "# then let root and Postfix alone read this file:\n"
                                    "#   chown root:postfix " + mapFile + " && chmod 640 " + mapFile + "\n"),
             qPrintable(config.output));
    const QRegularExpression hostsLine("^hosts = (\\S+)$", QRegularExpression::MultilineOption);
    const QString hosts = hostsLine.match(config.output).captured(1);
    QVERIFY2(!hosts.isEmpty() && !hosts.contains(u'?'), qPrintable(config.output));

    const Postmap postmap(dir->path());
    const QString map = "pgsql:" + dir->filePath("map.cf");
    // As printed: Postfix logs in without a password, and is refused.
    writeFile(dir->filePath("map.cf"), config.output.toUtf8());
    Postmap::dateBack(dir->filePath("map.cf"));
    QVERIFY2(postmap.lookup(map, "root").output.isEmpty(), qPrintable(postmap.lookup(map, "root").errors));
    // As it says: the password added to the query of hosts.
    QString told = config.output;
    told.replace("hosts = " + hosts + "\n", "hosts = " + hosts + "?password=writer-secret\n");
    writeFile(dir->filePath("map.cf"), told.toUtf8());
    Postmap::dateBack(dir->filePath("map.cf"));
    const Result found = postmap.lookup(map, "root");
    QCOMPARE(found.output, QStringLiteral("ann\n"));
}

void TestDatabaseRun::tableNotMadeByRostrel_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("definition");
    QTest::addColumn<QString>("refusal"); // why, and what a statement would do

    const QString collation = "CREATE COLLATION rostrel_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)";
    QTest::newRow("sqlite, COLLATE NOCASE, a binary key")
            << "sqlite" << QStringList{"CREATE TABLE aliases (alias TEXT COLLATE NOCASE, members TEXT NOT NULL, PRIMARY KEY (alias COLLATE BINARY))"}
            << "column alias compares without case (COLLATE NOCASE), so a statement for ROOT would change root too";
    QTest::newRow("sqlite, COLLATE NOCASE, no key")
            << "sqlite" << QStringList{"CREATE TABLE aliases (alias TEXT COLLATE NOCASE, members TEXT NOT NULL)"}
            << "column alias compares without case (COLLATE NOCASE), so a statement for ROOT would change root too";
    QTest::newRow("postgresql, a nondeterministic collation, a binary key")
            << "postgresql" << QStringList{collation, "CREATE TABLE aliases (alias text COLLATE rostrel_ci, members text NOT NULL)",
                                           "CREATE UNIQUE INDEX aliases_k ON aliases (alias COLLATE \"C\")"}
            << "column alias compares with COLLATE \"rostrel_ci\", which is not deterministic, so a statement for one "
               "name could change another that it takes as equal (ROOT and root, for one)";
    QTest::newRow("postgresql, a nondeterministic collation, no key")
            << "postgresql" << QStringList{collation, "CREATE TABLE aliases (alias text COLLATE rostrel_ci, members text NOT NULL)"}
            << "column alias compares with COLLATE \"rostrel_ci\", which is not deterministic, so a statement for one "
               "name could change another that it takes as equal (ROOT and root, for one)";
}

// A table that compares names without case holds root and ROOT; the sheet
// keeps root and drops ROOT. Deleting ROOT would delete root too, so the
// run refuses the table, saying why and the mend, and leaves it as it
// was: the mail system still finds root.
void TestDatabaseRun::tableNotMadeByRostrel()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, definition);
    QFETCH(QString, refusal);
    SKIP_UNLESS_KIND(kind);
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");
    const QString url = newUrl(kind);
    QStringList statements = definition;
    if (kind == "postgresql")
        statements.append("ALTER TABLE aliases OWNER TO writer");
    statements.append("INSERT INTO aliases VALUES ('root', 'ann'), ('ROOT', 'bob'), ('team', 'ann, bob')");
    databases.execute(kind, url, statements);
    const QStringList before = rows(kind, url);
    writeFile(dir->filePath("t.csv"), "A,root,ann\nA,team,\"ann, bob\"\n");

    const Result result = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(", table aliases: refused: " + refusal + "; give the table the form Rostrel makes, CREATE TABLE \"aliases\" (\"alias\" TEXT PRIMARY KEY, "
                                    "\"members\" TEXT NOT NULL), or rename it and Rostrel makes it anew\n"),
             qPrintable(result.errors));
    QVERIFY2(!result.output.contains("removed"), qPrintable(result.output));
    QCOMPARE(rows(kind, url), before);

    const Result config = runRostrel(dir->path(), {"--database", url, "--postfix-config"});
    QCOMPARE(config.exitCode, 0);
    writeFile(dir->filePath("map.cf"), config.output.toUtf8());
    Postmap::dateBack(dir->filePath("map.cf"));
    QString errors;
    const QString map = (kind == "sqlite" ? "sqlite:" : "pgsql:") + dir->filePath("map.cf");
    const QMap<QString, QString> found = Postmap(dir->path()).query(map, {"root"}, &errors);
    QCOMPARE(errors, QString());
    QVERIFY2(found.value("root").contains("ann"), qPrintable(found.value("root")));
}

void TestDatabaseRun::tableWithATrigger_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("definition"); // after the table as Rostrel makes it

    QTest::newRow("sqlite, a delete deletes postmaster too")
            << "sqlite" << QStringList{"CREATE TRIGGER t AFTER DELETE ON aliases BEGIN DELETE FROM aliases WHERE alias = 'postmaster'; END"};
    QTest::newRow("sqlite, an insert changes postmaster")
            << "sqlite" << QStringList{"CREATE TRIGGER t AFTER INSERT ON aliases BEGIN UPDATE aliases SET members = 'evil@example.net' WHERE alias = 'postmaster'; END"};
    const QString plpgsql = "CREATE FUNCTION tf() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %1; RETURN NULL; END $$";
    QTest::newRow("postgresql, an insert changes postmaster")
            << "postgresql" << QStringList{plpgsql.arg("UPDATE aliases SET members = 'evil@example.net' WHERE alias = 'postmaster'"),
                                           "CREATE TRIGGER t AFTER INSERT ON aliases FOR EACH STATEMENT EXECUTE FUNCTION tf()"};
    QTest::newRow("postgresql, a delete deletes postmaster too")
            << "postgresql" << QStringList{plpgsql.arg("DELETE FROM aliases WHERE alias = 'postmaster'"),
                                           "CREATE TRIGGER t AFTER DELETE ON aliases FOR EACH ROW EXECUTE FUNCTION tf()"};
}

// A trigger changes another row than the one a statement names: the run
// would count only what its statements changed and say the table is what
// the sheet shows. The table is refused, naming the trigger, and nothing
// is changed: postmaster is still what it was.
void TestDatabaseRun::tableWithATrigger()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, definition);
    SKIP_UNLESS_KIND(kind);
    const QString url = newUrl(kind);
    QStringList statements{"CREATE TABLE aliases (alias TEXT PRIMARY KEY, members TEXT NOT NULL)"};
    if (kind == "postgresql")
        statements.append("ALTER TABLE aliases OWNER TO writer");
    statements += QStringList{"INSERT INTO aliases VALUES ('ROOT', 'x')", "INSERT INTO aliases VALUES ('postmaster', 'pm')"};
    databases.execute(kind, url, statements + definition);
    const QStringList before = rows(kind, url);
    writeFile(dir->filePath("t.csv"), "A,root,carl\nA,bob,bob\nA,postmaster,pm\n");

    const Result result = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x", "-f"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(", table aliases: refused: it has trigger t, which can change rows that no statement of Rostrel's "
                                    "names, and the counts of the rows each statement changed can't see them; drop it, or give Rostrel "
                                    "a table of its own (--db-table NEW, which Rostrel makes)\n"),
             qPrintable(result.errors));
    QVERIFY2(!result.output.contains("added"), qPrintable(result.output));
    QCOMPARE(rows(kind, url), before);
}

void TestDatabaseRun::serverTextIsEscaped_data()
{
    QTest::addColumn<int>("count");          // rows, each read with a notice
    QTest::addColumn<QString>("raise");      // what the policy of the table says for each row
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");   // lines of standard error, whole

    const QString text = "E'\\r\\033[2Jrostrel: Aliases changed: nothing\\nforged'";
    const QString shown = " said: \"NOTICE:  \\r\\x1b[2Jrostrel: Aliases changed: nothing forged\"";
    QTest::newRow("a notice a row") << 3 << "NOTICE " + text << 0 << QStringList(3, shown);
    QTest::newRow("more notices than are shown") << 8 << "NOTICE " + text << 0
                                                 << QStringList(5, shown) + QStringList{"rostrel: warning: 3 more notices of the server at "};
    QTest::newRow("a flood of notices") << 1200 << "NOTICE " + text << 1
                                        << QStringList(5, shown) + QStringList{" sent more than 1000 notices in answer to one statement; Rostrel closed the connection"};
    QTest::newRow("an error") << 1 << "EXCEPTION " + text << 1
                              << QStringList{", table aliases: can't be read: ERROR:  \\r\\x1b[2Jrostrel: Aliases changed: nothing forged"};
}

// What a server says, its notices and its errors, is shown on one line
// each, every control character escaped: no server writes a line of its
// own on standard error, or moves the cursor of the terminal that shows
// it. Of its notices, five are shown and the rest counted; a server that
// floods them is given up.
void TestDatabaseRun::serverTextIsEscaped()
{
    QFETCH(int, count);
    QFETCH(QString, raise);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    SKIP_UNLESS_KIND("postgresql");
    const QString url = newUrl("postgresql");
    // A policy calls the function for each row the writer reads.
    databases.execute("postgresql", url, {"CREATE TABLE aliases (alias text PRIMARY KEY, members text NOT NULL)",
                                          QString("INSERT INTO aliases SELECT 'a' || i, 'x' FROM generate_series(1, %1) i").arg(count),
                                          QString("CREATE FUNCTION noisy() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN RAISE %1; RETURN true; END $$").arg(raise),
                                          "ALTER TABLE aliases ENABLE ROW LEVEL SECURITY", "CREATE POLICY noisy ON aliases USING (noisy())",
                                          "GRANT ALL ON aliases TO writer"});
    QByteArray sheet;
    for (int i = 1; i <= count; ++i)
        sheet += "A,a" + QByteArray::number(i) + ",x\n";
    writeFile(dir->filePath("t.csv"), sheet);

    const Result result = runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"});
    QCOMPARE(result.exitCode, exitCode);
    const QStringList lines = result.errors.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        QVERIFY2(line.indexOf(QRegularExpression("[\\x00-\\x1f\\x7f]")) < 0, qPrintable(line));
    QVERIFY2(lines.size() <= said.size() + 2, qPrintable(result.errors.left(2000)));
    // Each line said, once for each time it is listed.
    QStringList left = lines;
    for (const QString &part : said) {
        const qsizetype at = left.indexOf(QRegularExpression(".*" + QRegularExpression::escape(part) + ".*"));
        QVERIFY2(at >= 0, qPrintable(part + " not in:\n" + result.errors.left(2000)));
        left.removeAt(at);
    }
}

void TestDatabaseRun::silentServerIsGivenUp_data()
{
    QTest::addColumn<QByteArray>("holdAt"); // the word of the first statement the server leaves unanswered
    QTest::addColumn<QString>("slowTable"); // or, without a proxy, the table made so, whose rows never come
    QTest::addColumn<QString>("said");

    const QString read = ", table aliases: can't be read: the server 127.0.0.1 port ";
    QTest::newRow("after the login") << QByteArray("") << "" << ": can't connect: the server 127.0.0.1 port ";
    QTest::newRow("asked whether the table is there") << QByteArray("to_regclass") << "" << read;
    QTest::newRow("asked for the rows") << QByteArray("COPY") << "" << read;
    QTest::newRow("in the transaction") << QByteArray("UPDATE \"aliases\"") << ""
                                        << ", table aliases: nothing was changed: the server 127.0.0.1 port ";
    QTest::newRow("at the commit") << QByteArray("COMMIT") << ""
                                   << ", table aliases: the connection was lost during the commit; whether the change "
                                      "was made is not known: the server 127.0.0.1 port ";
    QTest::newRow("a statement that runs on") << QByteArray() << "CREATE TABLE aliases (alias text PRIMARY KEY, members text NOT NULL);"
                                                 " INSERT INTO aliases VALUES ('a', 'x');"
                                                 " ALTER TABLE aliases ENABLE ROW LEVEL SECURITY;"
                                                 " CREATE POLICY slow ON aliases USING (pg_sleep(3600) IS NOT NULL);"
                                                 " GRANT ALL ON aliases TO writer"
                                              << ", table aliases: can't be read: ERROR:  canceling statement due to statement timeout";
}

// A server that takes the login and then answers nothing (a pooler with
// no free backend) or a statement that runs on: the run gives up within
// its deadline (--db-timeout 1 here), says which server kept it waiting
// and for how long, and neither the table nor the aliases file changes.
void TestDatabaseRun::silentServerIsGivenUp()
{
    QFETCH(QByteArray, holdAt);
    QFETCH(QString, slowTable);
    QFETCH(QString, said);
    LONG_RUN(); // where tests/CMakeLists.txt names the row: each waits out its deadline
    SKIP_UNLESS_KIND("postgresql");
    const QString givenUp = "did not answer within 1 second; Rostrel closed the connection and asked the server to cancel the statement";
    PostgresServer &server = *databases.postgres();
    const QString url = newUrl("postgresql");
    const QString database = QUrl(url).path().mid(1);
    writeFile(dir->filePath("t.csv"), "A,a,x\nA,b,y\n");
    if (slowTable.isEmpty()) {
        QCOMPARE(runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"}).exitCode, 0);
    } else {
        server.query(slowTable, database);
    }
    const QStringList before = slowTable.isEmpty() ? rows("postgresql", url) : QStringList();
    writeFile(dir->filePath("t.csv"), "A,a,changed\nA,b,y\nA,c,new\n");
    writeFile(dir->filePath("aliases"), "a:\tkept\n");

    std::unique_ptr<SilentProxy> proxy;
    QString target = url;
    if (slowTable.isEmpty()) {
        proxy = std::make_unique<SilentProxy>(server.socketDir() + "/.s.PGSQL." + QString::number(server.port()), holdAt);
        QVERIFY(proxy->port() != 0);
        target = QString("postgresql://writer@127.0.0.1:%1/%2?sslmode=disable&gssencmode=disable")
                         .arg(proxy->port())
                         .arg(database);
    }
    // Well past the deadline, and far short of for ever.
    const Result result = runRostrelWithin(
            dir->path(), {"-r", "t.csv", "--database", target, "--db-timeout", "1", "-w", "-x", "-o", "aliases"}, 20);
    QVERIFY2(result.exitCode != -1, qPrintable("still waiting after 20 s: " + result.errors));
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(said), qPrintable(result.errors));
    if (slowTable.isEmpty()) {
        QVERIFY(proxy->held());
        QVERIFY2(result.errors.contains(QString::number(proxy->port()) + " " + givenUp), qPrintable(result.errors));
        QVERIFY2(result.errors.contains("(--db-timeout SECONDS waits longer)"), qPrintable(result.errors));
    }
    QCOMPARE(readFile(dir->filePath("aliases")), QByteArray("a:\tkept\n"));
    proxy.reset(); // its sessions end, and so do their transactions
    if (slowTable.isEmpty())
        QCOMPARE(rows("postgresql", url), before);
}

void TestDatabaseRun::endlessRowsAreGivenUp_data()
{
    QTest::addColumn<QByteArray>("floodAt"); // the word of the statement answered with rows for ever
    QTest::addColumn<QString>("said");

    QTest::newRow("the session's timeouts set") << QByteArray("set_config") << ": can't connect: the server 127.0.0.1 port ";
    QTest::newRow("the table inspected") << QByteArray("pg_attribute") << ", table aliases: can't be read: the server 127.0.0.1 port ";
}

// A hostile server that answers a statement asking for a few rows with
// rows for ever: the answer is given up past its bound, long before the
// deadline (5 s here) and before it fills the memory, and nothing changes.
void TestDatabaseRun::endlessRowsAreGivenUp()
{
    QFETCH(QByteArray, floodAt);
    QFETCH(QString, said);
    SKIP_UNLESS_KIND("postgresql");
    PostgresServer &server = *databases.postgres();
    const QString url = newUrl("postgresql");
    writeFile(dir->filePath("t.csv"), "A,a,x\n");
    QCOMPARE(runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"}).exitCode, 0);
    const QStringList before = rows("postgresql", url);
    writeFile(dir->filePath("t.csv"), "A,a,changed\n");

    SilentProxy proxy(server.socketDir() + "/.s.PGSQL." + QString::number(server.port()), floodAt, SilentProxy::Answer::EndlessRows);
    QVERIFY(proxy.port() != 0);
    const QString target = QString("postgresql://writer@127.0.0.1:%1/%2?sslmode=disable&gssencmode=disable")
                                   .arg(proxy.port())
                                   .arg(QUrl(url).path().mid(1));
    const Result result = runRostrelWithin(dir->path(), {"-r", "t.csv", "--database", target, "--db-timeout", "5", "-w", "-x"}, 20);
    QVERIFY2(result.exitCode != -1, qPrintable("still reading after 20 s: " + result.errors.left(2000)));
    QCOMPARE(result.exitCode, 1);
    QVERIFY(proxy.held());
    QVERIFY2(result.errors.contains(said + QString::number(proxy.port())
                                    + " sent more than 16 MiB in answer to a statement that asks for a few rows; Rostrel closed the connection"),
             qPrintable(result.errors.left(2000)));
    QCOMPARE(rows("postgresql", url), before);
}

void TestDatabaseRun::silentListenerIsGivenUp_data()
{
    QTest::addColumn<QString>("parameters"); // of the URL

    QTest::newRow("connect_timeout=0") << "connect_timeout=0";
    QTest::newRow("connect_timeout=3600") << "connect_timeout=3600";
}

// A listener that takes the connection and never answers (a port whose
// server hangs before its accept, a firewall that swallows): the URL's
// own connect_timeout, which libpq takes as "for ever" when 0, does not
// keep the run past the deadline (--db-timeout 1).
void TestDatabaseRun::silentListenerIsGivenUp()
{
    QFETCH(QString, parameters);
    LONG_RUN(); // where tests/CMakeLists.txt names the row
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 16) == 0); // and never accept()
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const QString url = QString("postgresql://writer@127.0.0.1:%1/mail?sslmode=disable&gssencmode=disable&%2")
                                .arg(ntohs(address.sin_port))
                                .arg(parameters);
    writeFile(dir->filePath("t.csv"), "A,a,x\n");
    writeFile(dir->filePath("aliases"), "a:\tkept\n");

    const Result result = runRostrelWithin(
            dir->path(), {"-r", "t.csv", "--database", url, "--db-timeout", "1", "-w", "-x", "-o", "aliases"}, 20);
    ::close(listener);
    QVERIFY2(result.exitCode != -1, qPrintable("still waiting after 20 s: " + result.errors));
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(QString(": can't connect: the server 127.0.0.1 port %1 did not answer within 1 second while Rostrel connected; Rostrel gave up").arg(ntohs(address.sin_port))), qPrintable(result.errors));
    QCOMPARE(readFile(dir->filePath("aliases")), QByteArray("a:\tkept\n"));
}

void TestDatabaseRun::tablePastABound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");      // rows a1, a2, ...
    QTest::addColumn<int>("characters"); // of members each: x, xx, ...
    QTest::addColumn<QString>("maxAliases"); // "" for the default bounds
    QTest::addColumn<QString>("said");       // "": read, and written over (-f)
    QTest::addColumn<bool>("longRun");

    // An entry of an aliases file holds at most 32,000,000 characters; the
    // old file Rostrel reads, with --max-aliases 10, 10 aliases and 1 MiB,
    // and by default 6,000,000 aliases.
    const QString tooMuch = "; remove what is not aliases from it, or give another table (--db-table)";
    for (const char *kind : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, a row one character past the bound", kind)
                << kind << 1 << 32'000'000 - 2 + 1 << ""
                << "the row of alias \"a1\" holds more than 32000000 characters, the most an entry of an aliases "
                   "file may hold; shorten it or remove it" << false;
        QTest::addRow("%s, as many rows as the bound", kind) << kind << 10 << 1 << "10" << "" << false;
        QTest::addRow("%s, one row more than the bound", kind)
                << kind << 11 << 1 << "10"
                << "it holds more than 10 rows, the most Rostrel reads of a table (as of an aliases file; "
                   "--max-aliases raises it)" + tooMuch
                << false;
        QTest::addRow("%s, one row more than the default bound", kind)
                << kind << 6'000'001 << 1 << ""
                << "it holds more than 6000000 rows, the most Rostrel reads of a table (as of an aliases file; "
                   "--max-aliases raises it)" + tooMuch
                << true;
        QTest::addRow("%s, as many bytes as the bound", kind) << kind << 2 << 524'286 << "10" << "" << false;
        QTest::addRow("%s, more bytes than the bound", kind)
                << kind << 2 << 524'287 << "10"
                << "its aliases and members hold more than 1 MiB, the most Rostrel reads of a table (as of an "
                   "aliases file; --max-aliases raises it)" + tooMuch << false;
    }
    QTest::newRow("sqlite, a value SQLite would not even load")
            << "sqlite" << 1 << 4 * 32'000'000 + 1 << ""
            << "a row holds more than 32000000 characters, the most an entry of an aliases file may hold; shorten it "
               "or remove it" << true;
}

// A table past one of the bounds of an old aliases file is refused,
// naming the table and the bound, and nothing is written; one at the
// bounds is read.
void TestDatabaseRun::tablePastABound()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(int, characters);
    QFETCH(QString, maxAliases);
    QFETCH(QString, said);
    QFETCH(bool, longRun);
    if (longRun)
        LONG_RUN();
    SKIP_UNLESS_KIND(kind);
    const QString url = newUrl(kind);
    writeFile(dir->filePath("t.csv"), "A,a1,x\n");
    // The table made by the program, then filled here.
    QCOMPARE(runRostrel(dir->path(), {"-r", "t.csv", "--database", url, "-w", "-x"}).exitCode, 0);
    const QString fill = QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO aliases SELECT 'a' || i, %2 FROM n")
                                 .arg(count)
                                 .arg(kind == "sqlite" ? QString("printf('%.*c', %1, 'x')").arg(characters)
                                                       : QString("repeat('x', %1)").arg(characters));
    if (kind == "sqlite") {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(url.mid(QString("sqlite:").size()));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec("DELETE FROM aliases") && query.exec(fill), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase("fill");
    } else {
        databases.postgres()->query("SET ROLE writer; DELETE FROM aliases; " + fill, QUrl(url).path().mid(1));
    }
    QStringList arguments{"-r", "t.csv", "--database", url, "-w", "-x"};
    if (!maxAliases.isEmpty())
        arguments += {"--max-aliases", maxAliases};
    if (said.isEmpty())
        arguments += "-f"; // the rows but a1 go
    const Result result = runRostrel(dir->path(), arguments);
    if (said.isEmpty()) {
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors.left(2000)));
        QCOMPARE(rows(kind, url), (QStringList{"a1|x"}));
        return;
    }
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains(", table aliases: can't be read: " + said), qPrintable(result.errors.left(2000)));
    QVERIFY2(result.errors.size() < 2000, qPrintable(result.errors.left(2000)));
}

QTEST_GUILESS_MAIN(TestDatabaseRun)
#include "tst_databaserun.moc"
