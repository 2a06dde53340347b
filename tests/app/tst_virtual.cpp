// The real program writing virtual alias tables (--virtual), judged by
// Postfix's postmap: for every key of the table, the file (texthash: and
// hash:) and the SQLite table give exactly the members the sheet shows;
// an unchanged table leaves the file alone, a change shows in --diff, the
// guard refuses a wipe, and a row virtual(5) can't deliver is refused. The
// privileged names under every domain and the catch-alls are marked in the
// summary and the audit trail, whatever the change.

#include "logsocket.h"
#include "postmap.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QSqlDatabase>
#include <QtTest>

namespace {

// As cron runs it: no display, no settings file.
Result runRostrel(const QString &dir, const QStringList &arguments)
{
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments,
               {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
}

// The same, its lines told to `log`.
Result runRostrel(const QString &dir, const QStringList &arguments, const LogSocket &log)
{
    QProcessEnvironment environment = log.environment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    return run(dir, QStringLiteral(ROSTREL_EXECUTABLE), QStringList{"-c", "/dev/null"} + arguments, environment);
}

// Several domains, a member list, a catch-all, a plain name, a domain in
// capitals, a comment and a blank row.
const QByteArray sheet = "C,Virtual aliases of example.org and example.net\n"
                         "R,sales-team,ann@example.org,bob@example.net\n"
                         "A,sales@Example.ORG,sales-team,carl@example.com\n"
                         "A,info@example.net,dora@example.com\n"
                         "A,@catchall.example.com,postmaster@example.org\n"
                         "B\n"
                         "A,root,admin@example.org\n"
                         "A,Ann.Smith@mail-1.example.org,ann@example.org,ann@[192.0.2.1]\n"
                         "A,sales@example.net,sales-team\n";

// What the sheet says, key by key, as Postfix is asked for it.
QMap<QString, QString> sheetSays()
{
    return {{"sales@example.org", "ann@example.org, bob@example.net, carl@example.com"},
            {"info@example.net", "dora@example.com"},
            {"@catchall.example.com", "postmaster@example.org"},
            {"root", "admin@example.org"},
            {"ann.smith@mail-1.example.org", "ann@example.org, ann@[192.0.2.1]"},
            {"sales@example.net", "ann@example.org, bob@example.net"}};
}

const QStringList writeTable{"-r", "t.csv", "-w", "-x", "--virtual", "-o", "virtual"};

} // namespace

class TestVirtual : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void postmapFindsWhatTheSheetSays_data();
    void postmapFindsWhatTheSheetSays();
    void unchangedChangedAndWiped();
    void databaseTable();
    void rowsVirtualCantDeliver();
    void privilegedKeysAndCatchAllsAreMarked_data();
    void privilegedKeysAndCatchAllsAreMarked();

private:
    QString path(const QString &name) const { return dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestVirtual::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    writeFile(path("t.csv"), sheet);
}

void TestVirtual::postmapFindsWhatTheSheetSays_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("texthash") << "texthash";
    QTest::newRow("hash") << "hash";
}

void TestVirtual::postmapFindsWhatTheSheetSays()
{
    QFETCH(QString, type);
    SKIP_UNLESS_POSTMAP(type);
    const Result result = runRostrel(dir->path(), writeTable);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QVERIFY2(result.output.startsWith("Aliases changed: 6 added"), qPrintable(result.output));
    const QByteArray file = readFile(path("virtual"));
    QVERIFY2(file.startsWith("#\n#aliases made by Rostrel\n#   from t.csv\n"), file.constData());
    QVERIFY2(file.contains("\n# Virtual aliases of example.org and example.net \n"), file.constData());

    const Postmap postmap(dir->path());
    // Postfix waits a second or two before it reads a file written just now.
    Postmap::dateBack(path("virtual"));
    if (type == "hash") {
        const Result built = run(dir->path(), Postmap::program(),
                                 {"-c", path("postfix-config"), "hash:" + path("virtual")});
        QVERIFY2(built.exitCode == 0 && built.errors.isEmpty(), qPrintable(built.errors));
    }
    const QMap<QString, QString> says = sheetSays();
    QString errors;
    const QMap<QString, QString> found
            = postmap.query(type + ":" + path("virtual"), says.keys() + QStringList{"nosuch@example.org"}, &errors);
    QCOMPARE(errors, QString());
    QCOMPARE(found, says);
    // Postfix folds the key it looks for.
    QCOMPARE(postmap.lookup(type + ":" + path("virtual"), "SALES@EXAMPLE.ORG").output,
             says.value("sales@example.org") + "\n");
}

void TestVirtual::unchangedChangedAndWiped()
{
    QVERIFY(runRostrel(dir->path(), writeTable).exitCode == 0);
    const QByteArray first = readFile(path("virtual"));
    const QDateTime written = QFileInfo(path("virtual")).lastModified();

    // The same table again: nothing said, the file left as it is.
    const Result again = runRostrel(dir->path(), writeTable);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.output, QString());
    QCOMPARE(readFile(path("virtual")), first);
    QCOMPARE(QFileInfo(path("virtual")).lastModified(), written);

    // A changed member shows in the diff of a dry run, which writes nothing.
    QByteArray changed = sheet;
    changed.replace("A,info@example.net,dora@example.com", "A,info@example.net,erin@example.com");
    writeFile(path("t.csv"), changed);
    const Result diff = runRostrel(dir->path(), {"-r", "t.csv", "-n", "--diff", "-x", "--virtual", "-o", "virtual"});
    QCOMPARE(diff.exitCode, 0);
    QVERIFY2(diff.output.contains("Aliases changed: 1 changed (info@example.net)"), qPrintable(diff.output));
    QVERIFY2(diff.output.contains("\n-info@example.net\tdora@example.com\n+info@example.net\terin@example.com\n"),
             qPrintable(diff.output));
    QCOMPARE(readFile(path("virtual")), first);

    // A table that keeps one key of six is refused, and -f lets it through.
    writeFile(path("t.csv"), "A,root,admin@example.org\n");
    const Result wipe = runRostrel(dir->path(), writeTable);
    QCOMPARE(wipe.exitCode, 1);
    QVERIFY2(wipe.errors.contains("Not replacing virtual: the new table removes 5 of 6 aliases"),
             qPrintable(wipe.errors));
    QCOMPARE(readFile(path("virtual")), first);
    const Result forced = runRostrel(dir->path(), writeTable + QStringList{"-f"});
    QCOMPARE(forced.exitCode, 0);
    QVERIFY(readFile(path("virtual")).endsWith("#\nroot\tadmin@example.org\n"));
}

void TestVirtual::databaseTable()
{
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
        QSKIP("Qt's SQLite driver is not installed (libqt6sql6-sqlite)");
    SKIP_UNLESS_POSTMAP("sqlite");
    const QString url = "sqlite:" + path("v.db");
    const QStringList toDatabase{"-r", "t.csv", "-w", "-x", "--virtual", "--database", url};
    const Result result = runRostrel(dir->path(), toDatabase);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QVERIFY(!QFile::exists(path("virtual")));

    const Result config = runRostrel(dir->path(), {"--virtual", "--database", url, "--postfix-config"});
    QCOMPARE(config.exitCode, 0);
    QVERIFY2(config.output.contains("#   virtual_alias_maps = sqlite:"), qPrintable(config.output));
    writeFile(path("map.cf"), config.output.toUtf8());
    Postmap::dateBack(path("map.cf"));
    const Postmap postmap(dir->path());
    const QMap<QString, QString> says = sheetSays();
    QString errors;
    const QMap<QString, QString> found
            = postmap.query("sqlite:" + path("map.cf"), says.keys() + QStringList{"nosuch@example.org"}, &errors);
    QCOMPARE(errors, QString());
    QCOMPARE(found, says);

    // Unchanged: nothing said; changed: the diff shows the keys as the file
    // would, and the marks are those of the file.
    QCOMPARE(runRostrel(dir->path(), toDatabase).output, QString());
    QByteArray changed = sheet;
    changed.replace("A,root,admin@example.org", "A,root,hostmaster@example.org");
    changed.replace("A,@catchall.example.com,postmaster@example.org", "A,@catchall.example.com,out@example.net");
    writeFile(path("t.csv"), changed);
    const Result diff = runRostrel(dir->path(), {"-r", "t.csv", "-n", "--diff", "-x", "--virtual", "--database", url});
    QCOMPARE(diff.exitCode, 0);
    QVERIFY2(diff.output.contains("\n! catch-all @catchall.example.com changed: postmaster@example.org -> "
                                  "out@example.net\n! privileged alias root changed: admin@example.org -> "
                                  "hostmaster@example.org\n"),
             qPrintable(diff.output));
    QVERIFY2(diff.output.contains("\n-root\tadmin@example.org\n+root\thostmaster@example.org\n"),
             qPrintable(diff.output));
}

void TestVirtual::rowsVirtualCantDeliver()
{
    writeFile(path("t.csv"), "A,ann@example.org,ann@example.net\n"
                             "A,bob@example.org,|/usr/bin/vacation bob\n"
                             "A,carl@example..org,carl@example.net\n");
    const Result result = runRostrel(dir->path(), writeTable);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("t.csv:2: error: member \"|/usr/bin/vacation bob\" of virtual alias "
                                    "\"bob@example.org\" is a command"),
             qPrintable(result.errors));
    QVERIFY2(result.errors.contains("t.csv:3: error: virtual alias key \"carl@example..org\" has an empty label"),
             qPrintable(result.errors));
    QVERIFY(!QFile::exists(path("virtual")));
    // The same rows make an aliases file refuse the name with "@" instead.
    const Result aliases = runRostrel(dir->path(), {"-r", "t.csv", "-w", "-x", "-o", "aliases"});
    QCOMPARE(aliases.exitCode, 1);
    QVERIFY2(aliases.errors.contains("t.csv:1: error: alias name \"ann@example.org\" holds \"@\""),
             qPrintable(aliases.errors));
}

// Postmaster and abuse of a domain and its catch-all redirected elsewhere:
// each change is marked as that of root in an aliases file is, in the
// summary and in the audit trail; the privileged names are those of an
// aliases file, under every domain and in any case, and a catch-all is
// marked whatever its change. Each row writes the file of `before`, then
// that of `table` over it.
void TestVirtual::privilegedKeysAndCatchAllsAreMarked_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QStringList>("said");

    const QByteArray kept = "A,info@example.org,ann@example.com\nA,sales@example.net,bob@example.com\n";
    const QByteArray inside = "A,postmaster@example.org,admin@example.org\nA,Abuse@example.org,admin@example.org\n"
                              "A,@example.org,admin@example.org\nA,root@example.net,admin@example.org\n" + kept;
    const QByteArray outside = "A,postmaster@example.org,out@elsewhere.example\n"
                               "A,Abuse@example.org,out@elsewhere.example\n"
                               "A,@example.org,out@elsewhere.example\nA,root@example.net,admin@example.org\n" + kept;
    QTest::newRow("added")
            << QByteArray() << inside << "6 added, 0 removed, 0 changed"
            << QStringList{"Aliases changed: 6 added (postmaster@example.org, Abuse@example.org, @example.org, ...)",
                           "! privileged alias postmaster@example.org added: admin@example.org",
                           "! privileged alias Abuse@example.org added: admin@example.org",
                           "! catch-all @example.org added: admin@example.org (mail to any address of example.org "
                           "that no other key names goes there)",
                           "! privileged alias root@example.net added: admin@example.org"};
    QTest::newRow("redirected to an outside address")
            << inside << outside << "0 added, 0 removed, 3 changed"
            << QStringList{"Aliases changed: 3 changed (postmaster@example.org, Abuse@example.org, @example.org)",
                           "! privileged alias postmaster@example.org changed: admin@example.org -> "
                           "out@elsewhere.example",
                           "! privileged alias Abuse@example.org changed: admin@example.org -> "
                           "out@elsewhere.example",
                           "! catch-all @example.org changed: admin@example.org -> out@elsewhere.example"};
    QTest::newRow("removed")
            << outside
            << "A,postmaster@example.org,out@elsewhere.example\nA,Abuse@example.org,out@elsewhere.example\n"
               "A,info@example.net,carl@example.com\n" + kept
            << "1 added, 2 removed, 0 changed"
            << QStringList{"Aliases changed: 1 added (info@example.net), 2 removed (@example.org, root@example.net)",
                           "! catch-all @example.org removed; it had: out@elsewhere.example",
                           "! privileged alias root@example.net removed; it had: admin@example.org"};
}

void TestVirtual::privilegedKeysAndCatchAllsAreMarked()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, table);
    QFETCH(QString, counts);
    QFETCH(QStringList, said);

    LogSocket log(dir->path() + "/log");
    if (!log.isValid())
        QSKIP("no log socket in the scratch folder (its path may be too long for one)");
    if (!before.isEmpty()) {
        writeFile(path("t.csv"), before);
        QVERIFY(runRostrel(dir->path(), writeTable, log).exitCode == 0);
        log.received();
    }
    writeFile(path("t.csv"), table);
    const Result result = runRostrel(dir->path(), writeTable, log);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QCOMPARE(result.output.split(u'\n', Qt::SkipEmptyParts), said);

    // The audit trail: the counts, then each marked change.
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), said.size());
    QVERIFY2(lines.first().endsWith("target=virtual: written: " + counts), qPrintable(lines.first()));
    for (qsizetype i = 1; i < said.size(); ++i)
        QCOMPARE(lines.at(i), "target=virtual: " + said.at(i));
}

QTEST_GUILESS_MAIN(TestVirtual)
#include "tst_virtual.moc"
