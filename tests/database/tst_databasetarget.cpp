// Naming a database table, showing its URL without the password, the
// difference between a table and the wanted rows, and the Postfix map
// definition: all without a database.

#include "database/aliasdifference.h"
#include "database/databasetarget.h"
#include "database/postfixmap.h"
#include "output/aliasesfile.h"
#include "run/databasewrite.h"

#include <QtTest>

using namespace rostrel;

class TestDatabaseTarget : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data();
    void parsing();
    void timeouts_data();
    void timeouts();
    void refusalsShowTheUrlOnce_data();
    void refusalsShowTheUrlOnce();
    void shownUrls_data();
    void shownUrls();
    void blankedUrls_data();
    void blankedUrls();
    void librarySecrets_data();
    void librarySecrets();
    void difference_data();
    void difference();
    void bytesTakenAsText_data();
    void bytesTakenAsText();
    void rowsOfLines_data();
    void rowsOfLines();
    void sqliteMap();
    void postgresMap_data();
    void postgresMap();
    void postgresMapSecrets_data();
    void postgresMapSecrets();
    void misreadRows();
};

void TestDatabaseTarget::parsing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("tableOption");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("names");  // table:alias:members when accepted
    QTest::addColumn<QString>("error");  // a part of the refusal otherwise

    QTest::newRow("sqlite, default table") << "sqlite:/var/lib/mail.db" << "" << true << "aliases:alias:members" << "";
    QTest::newRow("sqlite, relative path") << "sqlite:mail.db" << "mail" << true << "mail:alias:members" << "";
    QTest::newRow("postgresql URI") << "postgresql://ann:pw@db.example:5433/mail?sslmode=require" << "" << true << "aliases:alias:members" << "";
    QTest::newRow("postgres scheme") << "postgres:///mail?host=/run/postgresql" << "" << true << "aliases:alias:members" << "";
    QTest::newRow("three names") << "sqlite:x.db" << "mail_aliases:name:goes_to" << true << "mail_aliases:name:goes_to" << "";
    QTest::newRow("folded as PostgreSQL folds") << "sqlite:x.db" << "Aliases:Name:Members" << true << "aliases:name:members" << "";
    QTest::newRow("a keyword is a name") << "sqlite:x.db" << "user:select:from" << true << "user:select:from" << "";
    QTest::newRow("63 characters") << "sqlite:x.db" << QString(63, u'a') << true << QString(63, u'a') + ":alias:members" << "";

    QTest::newRow("64 characters") << "sqlite:x.db" << QString(64, u'a') << false << "" << "not a plain SQL name";
    QTest::newRow("SQL in the table") << "sqlite:x.db" << "aliases; DROP TABLE x" << false << "" << "not a plain SQL name";
    QTest::newRow("quote in a column") << "sqlite:x.db" << "aliases:a\"b:members" << false << "" << "alias column name";
    QTest::newRow("schema-qualified") << "sqlite:x.db" << "mail.aliases" << false << "" << "not a plain SQL name";
    QTest::newRow("leading digit") << "sqlite:x.db" << "1aliases" << false << "" << "not a plain SQL name";
    QTest::newRow("non-ASCII letter") << "sqlite:x.db" << "alïases" << false << "" << "not a plain SQL name";
    QTest::newRow("two names") << "sqlite:x.db" << "aliases:alias" << false << "" << "TABLE:ALIASCOLUMN:MEMBERSCOLUMN";
    QTest::newRow("empty column") << "sqlite:x.db" << "aliases::members" << false << "" << "alias column name";
    QTest::newRow("one column twice") << "sqlite:x.db" << "aliases:name:Name" << false << "" << "must differ";
    QTest::newRow("sqlite without path") << "sqlite:" << "" << false << "" << "needs the path";
    QTest::newRow("another database") << "mysql://db/mail" << "" << false << "" << "not a database Rostrel writes";
    QTest::newRow("a bare path") << "/var/lib/mail.db" << "" << false << "" << "not a database Rostrel writes";
    QTest::newRow("bad encoding, password hidden") << "postgresql://ann:hunter2@db/mail%zz" << "" << false << "" << "postgresql://ann:***@db/mail%zz: ";
    QTest::newRow("bad URI, password hidden") << "postgresql://ann:hunter2@[::1/mail" << "" << false << "" << "postgresql://ann:***@[::1/mail: ";
}

void TestDatabaseTarget::parsing()
{
    QFETCH(QString, url);
    QFETCH(QString, tableOption);
    QFETCH(bool, accepted);
    QFETCH(QString, names);
    QFETCH(QString, error);

    DatabaseTarget target;
    QString why;
    QCOMPARE(parseDatabaseTarget(url, tableOption, target, why), accepted);
    if (accepted) {
        QCOMPARE(QStringList({target.table, target.aliasColumn, target.membersColumn}).join(u':'), names);
        QCOMPARE(target.url, url);
        QCOMPARE(target.kind, url.startsWith("sqlite:") ? DatabaseTarget::SQLite : DatabaseTarget::PostgreSQL);
    } else {
        QVERIFY2(why.contains(error), qPrintable(why));
        QVERIFY2(!why.contains("hunter2"), qPrintable(why));
    }
}

void TestDatabaseTarget::timeouts_data()
{
    QTest::addColumn<QString>("option"); // --db-timeout
    QTest::addColumn<int>("seconds");    // the deadline taken, or 0 for a refusal
    QTest::addColumn<QString>("libpq");  // connect_timeout, keepalives_idle, keepalives_interval
    QTest::addColumn<int>("server");     // the server's statement_timeout, in ms
    QTest::addColumn<int>("lockWait");   // SQLite's busy timeout, in ms

    QTest::newRow("none: under a minute") << "" << 50 << "10 10 5" << 45000 << 10000;
    QTest::newRow("shorter") << "1" << 1 << "1 1 1" << 900 << 1000;
    QTest::newRow("longer") << "3600" << 3600 << "10 720 360" << 3240000 << 10000;
    QTest::newRow("zero") << "0" << 0 << "" << 0 << 0;
    QTest::newRow("past an hour") << "3601" << 0 << "" << 0 << 0;
    QTest::newRow("a fraction") << "1.5" << 0 << "" << 0 << 0;
    QTest::newRow("a word") << "soon" << 0 << "" << 0 << 0;
}

// One number sets every bound of time; a value that is no whole number of
// seconds from 1 to 3600 is refused, naming the switch.
void TestDatabaseTarget::timeouts()
{
    QFETCH(QString, option);
    QFETCH(int, seconds);
    QFETCH(QString, libpq);
    QFETCH(int, server);
    QFETCH(int, lockWait);

    DatabaseTarget target;
    QString why;
    QCOMPARE(parseDatabaseTarget("sqlite:x.db", "", target, why, option), seconds != 0);
    if (seconds == 0) {
        QCOMPARE(why, QString("--db-timeout takes whole seconds from 1 to 3600, not \"%1\"").arg(option));
        return;
    }
    const DatabaseDeadlines &deadlines = target.deadlines;
    QCOMPARE(deadlines.clientMilliseconds(), seconds * 1000);
    QCOMPARE(deadlines.serverMilliseconds(), server);
    QCOMPARE(QString("%1 %2 %3").arg(deadlines.connectSeconds()).arg(deadlines.keepaliveIdleSeconds()).arg(
                     deadlines.keepaliveIntervalSeconds()),
             libpq);
    QCOMPARE(deadlines.lockWaitMilliseconds(), lockWait);
}

// A refused URL is named once, as shownUrl() shows it, whatever is wrong
// with it, and nothing of its password is said.
void TestDatabaseTarget::refusalsShowTheUrlOnce_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("secrets");

    QTest::newRow("another scheme") << "ldap://admin:PASSWORD@host/dc=example" << "ldap://admin:***@host/dc=example" << QStringList{"PASSWORD"};
    QTest::newRow("no scheme") << "admin:PASSWORD@host" << "admin:***@host" << QStringList{"PASSWORD"};
    QTest::newRow("encoded characters") << "mysql://u:P%40SS%3AW%2FRD@h/db" << "mysql://u:***@h/db" << QStringList{"P%40SS%3AW%2FRD", "P@SS:W/RD"};
    QTest::newRow("libpq quotes the URL") << "postgresql://ann:PASSWORD@[::1/mail" << "postgresql://ann:***@[::1/mail" << QStringList{"PASSWORD"};
    QTest::newRow("libpq quotes a part") << "postgresql://ann:PASSWORD@db/mail%zz" << "postgresql://ann:***@db/mail%zz" << QStringList{"PASSWORD"};
    QTest::newRow("libpq quotes the password") << "postgresql://ann:PASS%zzWORD@db/mail" << "postgresql://ann:***@db/mail" << QStringList{"PASS%zzWORD"};
    QTest::newRow("libpq quotes it decoded") << "postgresql://ann:PASS%00WORD@db/mail" << "postgresql://ann:***@db/mail" << QStringList{"PASS%00WORD", "PASS", "WORD"};
}

void TestDatabaseTarget::refusalsShowTheUrlOnce()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QStringList, secrets);

    DatabaseTarget target;
    QString error;
    QVERIFY(!parseDatabaseTarget(url, "", target, error));
    QCOMPARE(error.count(shown), 1);
    for (const QString &secret : secrets)
        QVERIFY2(!error.contains(secret), qPrintable(error));
}

void TestDatabaseTarget::shownUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("withoutPassword");

    QTest::newRow("no password") << "postgresql://ann@db/mail" << "postgresql://ann@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("in the user part") << "postgresql://ann:s3cret@db:5432/mail" << "postgresql://ann:***@db:5432/mail" << "postgresql://ann@db:5432/mail";
    QTest::newRow("encoded @ and /") << "postgresql://ann:a%40b%2Fc@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("empty password") << "postgresql://ann:@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("only parameter") << "postgresql://db/mail?password=x" << "postgresql://db/mail?password=***" << "postgresql://db/mail";
    QTest::newRow("first parameter") << "postgresql://db/mail?password=x&sslmode=require" << "postgresql://db/mail?password=***&sslmode=require" << "postgresql://db/mail?sslmode=require";
    QTest::newRow("last parameter") << "postgresql:///mail?host=/run/postgresql&password=x" << "postgresql:///mail?host=/run/postgresql&password=***" << "postgresql:///mail?host=/run/postgresql";
    QTest::newRow("encoded key") << "postgresql://db/mail?pass%77ord=x" << "postgresql://db/mail?pass%77ord=***" << "postgresql://db/mail";
    QTest::newRow("both places") << "postgresql://ann:a@db/mail?password=b&user=ann" << "postgresql://ann:***@db/mail?password=***&user=ann" << "postgresql://ann@db/mail?user=ann";
    QTest::newRow("a colon after the host is a port") << "postgresql://db:5432/mail" << "postgresql://db:5432/mail" << "postgresql://db:5432/mail";
    QTest::newRow("@ in a parameter is no user part") << "postgresql://db/mail?application_name=a:b@c" << "postgresql://db/mail?application_name=a:b@c" << "postgresql://db/mail?application_name=a:b@c";
    QTest::newRow("sqlite") << "sqlite:/a:b@c/x.db" << "sqlite:/a:b@c/x.db" << "sqlite:/a:b@c/x.db";
    QTest::newRow("password= and sslpassword=, the last") << "postgresql://db/mail?password=x&sslpassword=y" << "postgresql://db/mail?password=***&sslpassword=***" << "postgresql://db/mail";
    QTest::newRow("sslpassword= between") << "postgresql://db/mail?sslmode=require&sslpassword=y&user=ann" << "postgresql://db/mail?sslmode=require&sslpassword=***&user=ann" << "postgresql://db/mail?sslmode=require&user=ann";
    QTest::newRow("the file of passwords is no secret to libpq") << "postgresql://db/mail?passfile=/etc/pgpass" << "postgresql://db/mail?passfile=/etc/pgpass" << "postgresql://db/mail?passfile=/etc/pgpass";

    // Whatever the scheme, and however broken the URL: where in doubt,
    // more is hidden.
    QTest::newRow("another scheme") << "ldap://admin:PASSWORD@host/dc=example" << "ldap://admin:***@host/dc=example" << "ldap://admin@host/dc=example";
    QTest::newRow("another scheme's parameter") << "ldap://host/dc=example?password=PASSWORD" << "ldap://host/dc=example?password=***" << "ldap://host/dc=example";
    QTest::newRow("sqlite with a user part") << "sqlite://u:PASSWORD@host/x.db" << "sqlite://u:***@host/x.db" << "sqlite://u@host/x.db";
    QTest::newRow("no scheme") << "admin:PASSWORD@host" << "admin:***@host" << "admin@host";
    QTest::newRow("libpq's keywords") << "host=db password=PASSWORD" << "host=db password=***" << "host=db";
    QTest::newRow("an = first") << "=x password=PASSWORD" << "=x password=***" << "=x";
    QTest::newRow("unencoded @") << "postgresql://ann:PASS@WORD@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("unencoded /") << "postgresql://ann:PASS/WORD@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("unencoded ?") << "postgresql://ann:PASS?WORD@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("unencoded :") << "postgresql://ann:PASS:WORD@db/mail" << "postgresql://ann:***@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("@ in the user name") << "postgresql://ann@example.org:PASSWORD@db/mail" << "postgresql://ann@example.org:***@db/mail" << "postgresql://ann@example.org@db/mail";
    QTest::newRow("a parameter without a path") << "postgresql://db?password=PASSWORD" << "postgresql://db?password=***" << "postgresql://db";
    QTest::newRow("the key password for a client key") << "postgresql://db/mail?sslpassword=PASSWORD" << "postgresql://db/mail?sslpassword=***" << "postgresql://db/mail";
    QTest::newRow("the password as the user name too") << "postgresql://PASSWORD:PASSWORD@db/mail" << "postgresql://***:***@db/mail" << "postgresql://PASSWORD@db/mail";
    QTest::newRow("the password decoded elsewhere") << "postgresql://ann:P%41SS@db/PASS" << "postgresql://ann:***@db/***" << "postgresql://ann@db/PASS";
}

void TestDatabaseTarget::shownUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QFETCH(QString, withoutPassword);

    QCOMPARE(shownUrl(url), shown);
    QCOMPARE(urlWithoutPassword(url), withoutPassword);
}

void TestDatabaseTarget::blankedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("blanked");

    QTest::newRow("no secret") << "postgresql://ann@db/mail" << "postgresql://ann@db/mail";
    QTest::newRow("the user part's") << "postgresql://ann:pw@db/mail" << "postgresql://ann:**@db/mail";
    QTest::newRow("parameters") << "postgresql://db/mail?password=abc&sslpassword=de&sslmode=require"
                                << "postgresql://db/mail?password=***&sslpassword=**&sslmode=require";
    QTest::newRow("an unencoded @") << "postgresql://ann:PA@SS@db/mail" << "postgresql://ann:*****@db/mail";
    QTest::newRow("sqlite") << "sqlite:/a:b@c/x.db" << "sqlite:/a:b@c/x.db";
}

// What the command line keeps of a URL: as long, its secrets all *.
void TestDatabaseTarget::blankedUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, blanked);
    QCOMPARE(blankedUrl(url), blanked);
}

// What libpq says may hold the URL, or a password decoded from it; none
// of it may be shown.
void TestDatabaseTarget::librarySecrets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("shown");

    QTest::newRow("the whole URL") << "postgresql://ann:pw1@h:x/d" << "invalid URI: \"postgresql://ann:pw1@h:x/d\"\n"
                                   << "invalid URI: \"postgresql://ann:***@h:x/d\"";
    QTest::newRow("the password decoded") << "postgresql://ann:a%40b@h/d" << "bad value \"a@b\"" << "bad value \"***\"";
    QTest::newRow("the password alone") << "postgresql://h/d?password=zz9" << "option zz9 rejected" << "option *** rejected";
    QTest::newRow("several lines") << "postgresql://h/d" << "connection failed\n\tFATAL:  no\n" << "connection failed; FATAL:  no";
    // Where a password holds a character that ends it for libpq, libpq's
    // message shows a part of it.
    QTest::newRow("after an unencoded @") << "postgresql://ann:PASS@WORD@h/d" << "could not translate host name \"WORD@h\" to address"
                                          << "could not translate host name \"***@h\" to address";
    QTest::newRow("before an unencoded /") << "postgresql://ann:PASS/WORD@h/d" << "invalid integer value \"PASS\" for connection option \"port\""
                                           << "invalid integer value \"***\" for connection option \"port\"";
}

void TestDatabaseTarget::librarySecrets()
{
    QFETCH(QString, url);
    QFETCH(QString, said);
    QFETCH(QString, shown);

    QCOMPARE(withoutSecrets(said, url), shown);
}

using Rows = QList<AliasRow>;

static TableRows tableOf(const QList<std::pair<QString, QString>> &rows, bool exists = true)
{
    TableRows table;
    table.exists = exists;
    for (const auto &[alias, members] : rows)
        table.take(alias, members);
    return table;
}

void TestDatabaseTarget::difference_data()
{
    QTest::addColumn<TableRows>("current");
    QTest::addColumn<Rows>("wanted");
    QTest::addColumn<Rows>("inserts");
    QTest::addColumn<Rows>("updates");
    QTest::addColumn<QStringList>("deletes");
    QTest::addColumn<qsizetype>("before");

    const QString null;
    QTest::newRow("same rows, no change") << tableOf({{"a", "x"}, {"b", "y, z"}}) << Rows{{"b", "y, z"}, {"a", "x"}}
                                          << Rows{} << Rows{} << QStringList{} << qsizetype(2);
    QTest::newRow("one of each") << tableOf({{"a", "x"}, {"b", "y"}}) << Rows{{"a", "z"}, {"c", "w"}}
                                 << Rows{{"c", "w"}} << Rows{{"a", "z"}} << QStringList{"b"} << qsizetype(2);
    QTest::newRow("members compared exactly") << tableOf({{"a", "x, y"}}) << Rows{{"a", "x,y"}}
                                              << Rows{} << Rows{{"a", "x,y"}} << QStringList{} << qsizetype(1);
    QTest::newRow("names compared exactly") << tableOf({{"Root", "x"}}) << Rows{{"root", "x"}}
                                            << Rows{{"root", "x"}} << Rows{} << QStringList{"Root"} << qsizetype(1);
    QTest::newRow("all gone, sorted") << tableOf({{"c", "1"}, {"a", "2"}, {"b", "3"}}) << Rows{}
                                      << Rows{} << Rows{} << QStringList{"a", "b", "c"} << qsizetype(3);
    QTest::newRow("inserts in the wanted order") << tableOf({}) << Rows{{"z", "1"}, {"a", "2"}, {"m", "3"}}
                                                 << Rows{{"z", "1"}, {"a", "2"}, {"m", "3"}} << Rows{} << QStringList{} << qsizetype(0);
    QTest::newRow("repeated alias rewritten") << tableOf({{"a", "x"}, {"a", "x"}, {"b", "y"}}) << Rows{{"a", "x"}, {"b", "y"}}
                                              << Rows{{"a", "x"}} << Rows{} << QStringList{"a"} << qsizetype(3);
    QTest::newRow("repeated alias unwanted") << tableOf({{"a", "x"}, {"a", "y"}}) << Rows{}
                                             << Rows{} << Rows{} << QStringList{"a"} << qsizetype(2);
    QTest::newRow("NULL members rewritten") << tableOf({{"a", null}}) << Rows{{"a", ""}}
                                            << Rows{{"a", ""}} << Rows{} << QStringList{"a"} << qsizetype(1);
    QTest::newRow("NULL alias neither counted nor touched") << tableOf({{null, "x"}, {"a", "y"}}) << Rows{{"a", "y"}}
                                                            << Rows{} << Rows{} << QStringList{} << qsizetype(1);
    QTest::newRow("names beyond ASCII compared exactly") << tableOf({{"J\u00f6rg", "x"}, {"zo\u00eb", "y"}}) << Rows{{"j\u00f6rg", "x"}, {"zo\u00eb", "y"}}
                                                         << Rows{{"j\u00f6rg", "x"}} << Rows{} << QStringList{"J\u00f6rg"} << qsizetype(2);
    QTest::newRow("quotes and backslashes compared exactly") << tableOf({{"a", "\"|/bin/x \\\"y\\\"\""}, {"b", "\\\\ann"}})
                                                             << Rows{{"a", "\"|/bin/x \\\"y\\\"\""}, {"b", "\\ann"}}
                                                             << Rows{} << Rows{{"b", "\\ann"}} << QStringList{} << qsizetype(2);
    QTest::newRow("NULL members on a repeated alias") << tableOf({{"a", "x"}, {"a", null}}) << Rows{{"a", "x"}}
                                                      << Rows{{"a", "x"}} << Rows{} << QStringList{"a"} << qsizetype(2);
    QTest::newRow("wanted twice: the last counts") << tableOf({{"a", "x"}}) << Rows{{"a", "y"}, {"b", "1"}, {"a", "x"}, {"b", "2"}}
                                                   << Rows{{"b", "2"}} << Rows{} << QStringList{} << qsizetype(1);
}

void TestDatabaseTarget::difference()
{
    QFETCH(TableRows, current);
    QFETCH(Rows, wanted);
    QFETCH(Rows, inserts);
    QFETCH(Rows, updates);
    QFETCH(QStringList, deletes);
    QFETCH(qsizetype, before);

    const DatabaseDifference found = differenceOf(current, wanted);
    QCOMPARE(found.inserts, inserts);
    QCOMPARE(found.updates, updates);
    QCOMPARE(found.deletes, deletes);
    QCOMPARE(found.before, before);
    QCOMPARE(found.isEmpty(), inserts.isEmpty() && updates.isEmpty() && deletes.isEmpty());
    for (const AliasRow &row : updates)
        QCOMPARE(found.oldMembers.value(row.alias), current.members.value(row.alias));
    for (const QString &alias : deletes)
        QVERIFY(found.oldMembers.contains(alias));
}

// Members read as bytes compare as the text they read as: bytes that are
// not UTF-8 as the replacement character a text of them holds.
void TestDatabaseTarget::bytesTakenAsText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("unchanged");

    QTest::newRow("ASCII") << QByteArray("ann, bob") << "ann, bob" << true;
    QTest::newRow("UTF-8") << QByteArray("j\xc3\xb6rg") << "j\u00f6rg" << true;
    QTest::newRow("not UTF-8, its text") << QByteArray("j\xf6rg") << "j\ufffdrg" << true;
    QTest::newRow("not UTF-8, the letter it means in Latin-1") << QByteArray("j\xf6rg") << "j\u00f6rg" << false;
}

void TestDatabaseTarget::bytesTakenAsText()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, wanted);
    QFETCH(bool, unchanged);

    TableRows table;
    table.exists = true;
    table.take(QByteArrayView("a"), stored, false);
    table.take(stored, QByteArrayView("x"), false);
    const DatabaseDifference found = differenceOf(table, Rows{{"a", wanted}, {wanted, "x"}});
    QCOMPARE(found.isEmpty(), unchanged);
    QCOMPARE(found.changedRows(), unchanged ? 0 : 3); // a updated; the other alias deleted and inserted
    QCOMPARE(table.members.value("a"), QString::fromUtf8(stored));
}

void TestDatabaseTarget::rowsOfLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("names folded, members parted as stored") << QStringList{"Root:\tann,bob", "team:  x ,y,   z "}
                                                            << Rows{{"root", "ann, bob"}, {"team", "x, y, z"}};
    QTest::newRow("a quoted name, a backslashed member") << QStringList{"\"john smith\":\t\\john"}
                                                          << Rows{{"john smith", "john"}};
    QTest::newRow("quotes and backslashes inside a member kept") << QStringList{"esc:\t\"|/bin/echo a\\\\b\", \\ann"}
                                                                  << Rows{{"esc", "\"|/bin/echo a\\\\b\", ann"}};
    QTest::newRow("names beyond ASCII folded") << QStringList{"J\u00d6RG:\tj\u00f6rg@example.org", "zo\u00eb:\tZo\u00eb"}
                                               << Rows{{"j\u00f6rg", "j\u00f6rg@example.org"}, {"zo\u00eb", "Zo\u00eb"}};
    QTest::newRow("two names folding into one: the first") << QStringList{"po\ufb06master:\troot", "postmaster:\tann", "abuse:\troot"}
                                                          << Rows{{"postmaster", "root"}, {"abuse", "root"}};
    QTest::newRow("comments, blanks and names that are no local alias") << QStringList{"# staff", "", "staff: ann", "x@y: z"}
                                                                        << Rows{{"staff", "ann"}};
}

void TestDatabaseTarget::rowsOfLines()
{
    QFETCH(QStringList, lines);
    QFETCH(Rows, rows);

    QCOMPARE(databaseRows(chunksOf(lines)), rows);
}

void TestDatabaseTarget::sqliteMap()
{
    DatabaseTarget target;
    QString error;
    QVERIFY(parseDatabaseTarget("sqlite:mail.db", "user:name:goes_to", target, error));
    const QString config = postfixMapConfig(target, "/etc/postfix/db-aliases.cf");
    QVERIFY2(config.contains("\ndbpath = " + QDir::current().absoluteFilePath("mail.db") + "\n"), qPrintable(config));
    QVERIFY2(config.contains("\nquery = SELECT \"goes_to\" FROM \"user\" WHERE \"name\" = '%s'\n"), qPrintable(config));
    QVERIFY2(config.contains("#   alias_maps = hash:/etc/aliases, sqlite:/etc/postfix/db-aliases.cf"), qPrintable(config));
}

void TestDatabaseTarget::postgresMap_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<QString>("dbname");
    QTest::addColumn<QString>("user"); // "" for no user line

    QTest::newRow("TCP with a password") << "postgresql://mailer:s3cret@db.example:5433/mail?sslmode=require"
                                         << "postgresql://mailer@db.example:5433/mail?sslmode=require" << "mail" << "mailer";
    QTest::newRow("socket, password parameter") << "postgresql:///mail?host=/run/postgresql&user=mailer&password=s3cret"
                                                << "postgresql:///mail?host=/run/postgresql&user=mailer" << "mail" << "mailer";
    QTest::newRow("no user") << "postgresql://db/aliasdb" << "postgresql://db/aliasdb" << "aliasdb" << "";
    QTest::newRow("the password's file kept") << "postgresql://mailer:s3cret@db/mail?passfile=/etc/postfix/pgpass"
                                              << "postgresql://mailer@db/mail?passfile=/etc/postfix/pgpass" << "mail" << "mailer";
}

void TestDatabaseTarget::postgresMap()
{
    QFETCH(QString, url);
    QFETCH(QString, hosts);
    QFETCH(QString, dbname);
    QFETCH(QString, user);

    DatabaseTarget target;
    QString error;
    QVERIFY2(parseDatabaseTarget(url, "", target, error), qPrintable(error));
    const QString config = postfixMapConfig(target);
    QVERIFY2(!config.contains("s3cret"), qPrintable(config));
    QVERIFY2(config.contains("\nhosts = " + hosts + "\n"), qPrintable(config));
    QVERIFY2(config.contains("\ndbname = " + dbname + "\n"), qPrintable(config));
    QCOMPARE(config.contains("\nuser = " + user + "\n"), !user.isEmpty());
    QVERIFY2(config.contains("\nquery = SELECT \"members\" FROM \"aliases\" WHERE \"alias\" = '%s'\n"), qPrintable(config));
}

void TestDatabaseTarget::postgresMapSecrets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said"); // the comment before hosts

    const QString where = "#   chown root:postfix /etc/postfix/rostrel-aliases.cf && chmod 640 /etc/postfix/rostrel-aliases.cf\n";
    QTest::newRow("none") << "postgresql://mailer@db/mail"
                          << "# Postfix connects as hosts says, with the user it names; the password, if\n"
                             "# one is needed, goes to ~/.pgpass of the user Postfix runs as, never here.\n";
    QTest::newRow("the user part's password") << "postgresql://mailer:s3cret@db/mail"
                                              << "# The --database URL holds password, left out of hosts here. Postfix needs\n"
                                                 "# it there: add password=... to the query of hosts (after ? or &),\n"
                                                 "# then let root and Postfix alone read this file:\n" + where;
    QTest::newRow("password= and sslpassword=") << "postgresql://mailer@db/mail?password=s3cret&sslpassword=s3cret2"
                                                << "# The --database URL holds password and sslpassword, left out of hosts here. Postfix needs\n"
                                                   "# them there: add password=...&sslpassword=... to the query of hosts (after ? or &),\n"
                                                   "# then let root and Postfix alone read this file:\n" + where;
    QTest::newRow("a password and a passfile") << "postgresql://mailer:s3cret@db/mail?passfile=/etc/postfix/pgpass"
                                               << "# The password of the --database URL is left out here: it goes in the passfile\n"
                                                  "# the URL names, /etc/postfix/pgpass, where libpq looks for it\n"
                                                  "# (a line HOST:PORT:DBNAME:USER:PASSWORD; mode 0600, owned by the user\n"
                                                  "# Postfix reads the map as).\n";
    QTest::newRow("an empty password: none") << "postgresql://mailer:@db/mail"
                                             << "# Postfix connects as hosts says, with the user it names; the password, if\n";
}

// Which secrets the map needs and where they go, never their values.
void TestDatabaseTarget::postgresMapSecrets()
{
    QFETCH(QString, url);
    QFETCH(QString, said);
    DatabaseTarget target;
    QString error;
    QVERIFY2(parseDatabaseTarget(url, "", target, error), qPrintable(error));
    const QString config = postfixMapConfig(target);
    QVERIFY2(!config.contains("s3cret"), qPrintable(config));
    QVERIFY2(config.contains(said), qPrintable(config));
}

void TestDatabaseTarget::misreadRows()
{
    const Rows rows{{"ann", "ann@example.org"}, {"jörg", "jorg"}, {"team", "zoë, bob"}, {"bob", "\\bob"},
                    {"Carl", "carl"}, {"JÖRG", "j"}};
    DatabaseTarget postgres, sqlite;
    QString error;
    QVERIFY(parseDatabaseTarget("postgresql://db/mail", "", postgres, error));
    QVERIFY(parseDatabaseTarget("sqlite:x.db", "", sqlite, error));
    QCOMPARE(aliasesPostfixMayMisread(postgres, rows), QStringList({"jörg", "team", "Carl", "JÖRG"}));
    QCOMPARE(aliasesPostfixMayMisread(sqlite, rows), QStringList({"Carl", "JÖRG"}));
}

QTEST_GUILESS_MAIN(TestDatabaseTarget)
#include "tst_databasetarget.moc"
