// Keeping an SQLite or PostgreSQL table of aliases in step with the wanted
// rows, judged by the mail system itself: what postmap finds in the table
// through sqlite: and pgsql: maps. PostgreSQL runs as a server of the
// test's own (postgresserver.h); tables are set up and read back with SQL
// of the test's own, never through the code under test.

#include "postgresserver.h"
#include "postmap.h"

#include "database/aliasdatabase.h"
#include "output/writepolicy.h"
#include "database/postfixmap.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QtTest>

#include <sqlite3.h>

#include "quicktry.h"

#include <atomic>
#include <thread>

using namespace rostrel;

// A table is read as the program reads it: with an old aliases file's bounds.
static const TableReadBounds oldFileBounds{readBoundsFor(defaultMaxAliases).aliases,
                                           readBoundsFor(defaultMaxAliases).oldFileBytes, maxAliasesEntryCharacters,
                                           QString()};

using Rows = QList<AliasRow>;
using Members = QMap<QString, QString>;

class TestAliasDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sync_data();
    void sync();
    void onlyTheDifference_data();
    void onlyTheDifference();
    void unchangedRowsKeepTheirVersion();
    void nothingToDoCommitsNothing_data();
    void nothingToDoCommitsNothing();
    void dryRunLeavesNoFile();
    void tableMadeByHand_data();
    void tableMadeByHand();
    void tablesNotMadeByRostrel_data();
    void tablesNotMadeByRostrel();
    void everyStatementChangesItsRow_data();
    void everyStatementChangesItsRow();
    void failures_data();
    void failures();
    void connectionFailures_data();
    void connectionFailures();
    void killedInTheMiddle();
    void lookupsBesideWrite_data();
    void lookupsBesideWrite();
    void postfixReadsItsMap_data();
    void postfixReadsItsMap();
    void whatPostfixFinds_data();
    void whatPostfixFinds();
    void aliasNotStoredAsText_data();
    void aliasNotStoredAsText();
    void rowsAtTheBound_data();
    void rowsAtTheBound();

private:
    bool kindAtHand(const QString &kind);
    DatabaseTarget newTarget(const QString &kind, const QString &url = QString());
    void sql(const DatabaseTarget &target, const QStringList &statements);
    QStringList select(const DatabaseTarget &target, const QString &query);
    void createTable(const DatabaseTarget &target, const Rows &rows, const QString &extra = QString());
    Members stored(const DatabaseTarget &target);
    QStringList sortedRows(const DatabaseTarget &target, const QString &table);
    QString mapFile(const DatabaseTarget &target, const QString &hosts = QString());

    QTemporaryDir dir;
    std::unique_ptr<PostgresServer> postgres;
    QString postgresError;
    int made = 0;
};

static QString literal(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

void TestAliasDatabase::initTestCase()
{
    QVERIFY(dir.isValid());
    if (PostgresServer::binaries().isEmpty())
        return;
    postgres = std::make_unique<PostgresServer>();
    if (!postgres->start(postgresError))
        postgres.reset();
}

void TestAliasDatabase::cleanupTestCase()
{
    postgres.reset();
}

// Whether the tests of `kind` can run; skips or fails the test otherwise.
bool TestAliasDatabase::kindAtHand(const QString &kind)
{
    return databaseKindAtHand(kind, postgres.get(), postgresError, __FILE__, __LINE__);
}

#define SKIP_UNLESS_KIND(kind) \
    do { \
        if (!kindAtHand(kind)) \
            return; \
    } while (false)

// A table no other test uses: a new SQLite file, or a new table in the
// database "mail", reached by the role "writer" over TCP with its password.
DatabaseTarget TestAliasDatabase::newTarget(const QString &kind, const QString &url)
{
    ++made;
    const QString given = !url.isEmpty()       ? url
                          : kind == "sqlite" ? "sqlite:" + dir.filePath(QString("t%1.db").arg(made))
                                             : postgres->tcpUrl("writer", "writer-secret");
    DatabaseTarget target;
    QString error;
    if (!parseDatabaseTarget(given, QString("t%1").arg(made), target, error))
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    return target;
}

void TestAliasDatabase::sql(const DatabaseTarget &target, const QStringList &statements)
{
    if (target.kind == DatabaseTarget::PostgreSQL) {
        for (const QString &statement : statements)
            postgres->query(statement);
        return;
    }
    const QString name = "raw" + QString::number(++made);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", name);
        database.setDatabaseName(target.path);
        QVERIFY(database.open());
        for (const QString &statement : statements) {
            QSqlQuery query(database);
            QVERIFY2(query.exec(statement), qPrintable(statement + ": " + query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList TestAliasDatabase::select(const DatabaseTarget &target, const QString &query)
{
    if (target.kind == DatabaseTarget::PostgreSQL)
        return postgres->query(query);
    QStringList rows;
    const QString name = "raw" + QString::number(++made);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", name);
        database.setDatabaseName(target.path);
        if (!database.open())
            QTest::qFail("can't open " + target.path.toUtf8(), __FILE__, __LINE__);
        QSqlQuery result(database);
        if (!result.exec(query))
            QTest::qFail(qPrintable(query + ": " + result.lastError().text()), __FILE__, __LINE__);
        while (result.next()) {
            QStringList fields;
            for (int i = 0; i < result.record().count(); ++i)
                fields.append(result.value(i).toString());
            rows.append(fields.join(u'|'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The table as Rostrel makes it, with `rows`, and `extra` added to its
// definition (a constraint); owned by the role that writes it.
void TestAliasDatabase::createTable(const DatabaseTarget &target, const Rows &rows, const QString &extra)
{
    QStringList statements{QString("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL%2)")
                                   .arg(target.table, extra.isEmpty() ? "" : ", " + extra)};
    if (target.kind == DatabaseTarget::PostgreSQL)
        statements.append(QString("ALTER TABLE %1 OWNER TO writer").arg(target.table));
    QStringList values;
    for (const AliasRow &row : rows)
        values.append(QString("(%1, %2)").arg(literal(row.alias), literal(row.members)));
    for (qsizetype i = 0; i < values.size(); i += 500)
        statements.append(QString("INSERT INTO %1 VALUES %2").arg(target.table, values.mid(i, 500).join(", ")));
    sql(target, statements);
}

Members TestAliasDatabase::stored(const DatabaseTarget &target)
{
    Members rows;
    for (const QString &row : select(target, QString("SELECT alias || '|' || members FROM %1").arg(target.table))) {
        const qsizetype bar = row.indexOf(u'|');
        rows.insert(row.left(bar), row.mid(bar + 1));
    }
    return rows;
}

// The rows of `table` as "alias|members", sorted.
QStringList TestAliasDatabase::sortedRows(const DatabaseTarget &target, const QString &table)
{
    QStringList rows = select(target, QString("SELECT alias || '|' || members FROM %1").arg(table));
    rows.sort();
    return rows;
}

// A Postfix map definition made by postfixMapConfig; for PostgreSQL over
// the socket (trusted: no password in the file) unless `hosts` says
// otherwise. Returns the map as postmap names it.
QString TestAliasDatabase::mapFile(const DatabaseTarget &target, const QString &hosts)
{
    DatabaseTarget reading = target;
    if (target.kind == DatabaseTarget::PostgreSQL) {
        QString error;
        const QString url = hosts.isEmpty() ? postgres->socketUrl("writer") : hosts;
        if (!parseDatabaseTarget(url, target.table, reading, error))
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
    }
    const QString file = dir.filePath(target.table + QString("-%1.cf").arg(++made));
    writeFile(file, postfixMapConfig(reading, file).toUtf8());
    Postmap::dateBack(file);
    return (target.kind == DatabaseTarget::SQLite ? "sqlite:" : "pgsql:") + file;
}

static bool syncTable(const DatabaseTarget &target, const Rows &wanted, DatabaseDifference *applied = nullptr,
                      QString *error = nullptr)
{
    AliasDatabase database;
    const bool done = database.open(target) && database.readCurrent(oldFileBounds)
            && database.apply(applied ? (*applied = database.difference(wanted)) : database.difference(wanted));
    if (error)
        *error = database.errorString();
    return done;
}

static Rows numbered(const QString &prefix, int count, const QString &members = "member%1@example.org")
{
    Rows rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({prefix + QString::number(i), members.arg(i)});
    return rows;
}

static Members asMembers(const Rows &rows)
{
    Members members;
    for (const AliasRow &row : rows)
        members.insert(row.alias, row.members);
    return members;
}

void TestAliasDatabase::sync_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("tableBefore");
    QTest::addColumn<Rows>("before");
    QTest::addColumn<Rows>("wanted");
    QTest::addColumn<int>("changed"); // rows inserted, updated or deleted

    const Rows someRows{{"root", "ann"}, {"postmaster", "root"}, {"team", "ann, bob, carl@example.org"}};
    // What an aliases file's right-hand side may hold, and names it quotes.
    const Rows oddRows{{"o'brien", "\"|/usr/bin/vacation o'brien\""},
                       {"a b", "\"/var/mail/a b\", ann"},
                       {"backslash", "\\ann, \"\\\\bob\""},
                       {"include", ":include:/etc/mail/staff"},
                       {"tab", "ann,\tbob"},
                       {"percent%s", "100%"},
                       {"x'; drop table t; --", "nobody"},
                       {"jörg", "jörg@example.org"},
                       {"team", "zoë, αβ@example.org"}};
    for (const QString kind : {"sqlite", "postgresql"}) {
        const char *k = kind == "sqlite" ? "sqlite" : "postgresql";
        QTest::addRow("%s: a new table", k) << kind << false << Rows{} << someRows << 3;
        QTest::addRow("%s: a new table, empty", k) << kind << false << Rows{} << Rows{} << 0;
        QTest::addRow("%s: an empty table filled", k) << kind << true << Rows{} << someRows << 3;
        QTest::addRow("%s: unchanged", k) << kind << true << someRows << someRows << 0;
        QTest::addRow("%s: one of each", k) << kind << true << someRows
                                            << Rows{{"root", "carl"}, {"team", "ann, bob, carl@example.org"}, {"abuse", "root"}}
                                            << 3;
        QTest::addRow("%s: all removed", k) << kind << true << someRows << Rows{} << 3;
        QTest::addRow("%s: odd names and members", k) << kind << true << someRows << oddRows << 11;
        QTest::addRow("%s: odd rows unchanged", k) << kind << true << oddRows << oddRows << 0;
        // More than one batch of each.
        QTest::addRow("%s: 25000 rows replaced", k) << kind << true << numbered("old", 25000) + numbered("keep", 10)
                                                    << numbered("new", 25000) + numbered("keep", 10, "%1, more") << 50010;
    }
}

void TestAliasDatabase::sync()
{
    QFETCH(QString, kind);
    QFETCH(bool, tableBefore);
    QFETCH(Rows, before);
    QFETCH(Rows, wanted);
    QFETCH(int, changed);
    SKIP_UNLESS_KIND(kind);

    const DatabaseTarget target = newTarget(kind);
    if (tableBefore)
        createTable(target, before);

    DatabaseDifference difference;
    QString error;
    QVERIFY2(syncTable(target, wanted, &difference, &error), qPrintable(error));
    QCOMPARE(difference.changedRows(), changed);
    QCOMPARE(difference.before, before.size());
    QCOMPARE(stored(target), asMembers(wanted));

    // Read again, nothing is left to do.
    AliasDatabase again;
    QVERIFY2(again.open(target) && again.readCurrent(oldFileBounds), qPrintable(again.errorString()));
    QVERIFY(again.current().exists);
    QVERIFY(again.difference(wanted).isEmpty());

    // The mail system finds every alias as stored; but for those it is
    // said to misread, which whatPostfixFinds() looks at.
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");
    Rows judged;
    const QStringList misread = aliasesPostfixMayMisread(target, wanted);
    for (qsizetype i = 0; i < wanted.size(); i += qMax<qsizetype>(1, wanted.size() / 200))
        if (!misread.contains(wanted.at(i).alias))
            judged.append(wanted.at(i));
    if (judged.isEmpty())
        return;
    // Asked in upper case where the name is ASCII: Postfix folds a key to
    // lower case before it looks, and answers under the key as asked.
    QStringList keys;
    Members expected;
    for (const AliasRow &row : judged) {
        const bool ascii = row.alias.toLatin1().toUpper() == row.alias.toUpper().toUtf8();
        keys.append(ascii ? row.alias.toUpper() : row.alias);
        expected.insert(keys.last(), row.members);
    }
    QString errors;
    const Members found = Postmap(dir.path()).query(mapFile(target), keys, &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    QCOMPARE(found, expected);
}

// What every SQLite connection the process opens writes, as "operation
// rowid" (a trigger would log it too, but a table with one is refused).
static QStringList sqliteWrites;

static void logSqliteWrite(void *, int operation, const char *, const char *, sqlite3_int64 rowid)
{
    const char *name = operation == SQLITE_INSERT ? "insert" : operation == SQLITE_UPDATE ? "update" : "delete";
    sqliteWrites.append(QString("%1 %2").arg(name).arg(rowid));
}

static int hookSqliteConnection(sqlite3 *connection, const char **, const struct sqlite3_api_routines *)
{
    sqlite3_update_hook(connection, logSqliteWrite, nullptr);
    return SQLITE_OK;
}

// Only the difference is written: SQLite's every write is logged as it is
// made (an update hook on every connection), each row by its rowid;
// PostgreSQL's row version (xmin) tells the rows a transaction wrote.
void TestAliasDatabase::onlyTheDifference_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

void TestAliasDatabase::onlyTheDifference()
{
    QFETCH(QString, kind);
    SKIP_UNLESS_KIND(kind);
    const DatabaseTarget target = newTarget(kind);
    createTable(target, numbered("a", 1000));
    const QString version = kind == "sqlite" ? "rowid" : "xmin";
    const QString versions = QString("SELECT alias || '|' || %1 FROM %2").arg(version, target.table);
    QMap<QString, QString> before; // alias: its rowid or version
    for (const QString &row : select(target, versions))
        before.insert(row.section(u'|', 0, 0), row.section(u'|', 1));

    Rows wanted = numbered("a", 1000);
    wanted[10].members = "changed"; // a10 changes
    wanted[999].members = "changed too";
    wanted.removeAt(500); // a500 goes
    wanted.append(AliasRow{"new", "root"});
    sqliteWrites.clear();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(hookSqliteConnection));
    QString error;
    const bool done = syncTable(target, wanted, nullptr, &error);
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(hookSqliteConnection));
    QVERIFY2(done, qPrintable(error));

    QMap<QString, QString> after;
    for (const QString &row : select(target, versions))
        after.insert(row.section(u'|', 0, 0), row.section(u'|', 1));
    QStringList written;
    if (kind == "sqlite") {
        QMap<QString, QString> aliasOf; // rowid: alias, before and after
        for (const auto *rows : {&before, &after})
            for (auto i = rows->cbegin(); i != rows->cend(); ++i)
                aliasOf.insert(i.value(), i.key());
        for (const QString &write : sqliteWrites)
            written.append(write.section(u' ', 0, 0) + " " + aliasOf.value(write.section(u' ', 1)));
    } else {
        for (auto i = before.cbegin(); i != before.cend(); ++i) {
            if (!after.contains(i.key()))
                written.append("delete " + i.key());
            else if (after.value(i.key()) != i.value())
                written.append("update " + i.key());
        }
        for (auto i = after.cbegin(); i != after.cend(); ++i)
            if (!before.contains(i.key()))
                written.append("insert " + i.key());
    }
    written.sort();
    QCOMPARE(written, QStringList({"delete a500", "insert new", "update a10", "update a999"}));
    QCOMPARE(stored(target), asMembers(wanted));
}

// PostgreSQL's row version (xmin) is that of the transaction that last
// wrote the row: an unchanged row keeps it.
void TestAliasDatabase::unchangedRowsKeepTheirVersion()
{
    SKIP_UNLESS_KIND("postgresql");
    const DatabaseTarget target = newTarget("postgresql");
    createTable(target, numbered("a", 100));
    const QString versions = QString("SELECT alias || '|' || xmin FROM %1 ORDER BY alias").arg(target.table);
    const QStringList before = select(target, versions);

    Rows wanted = numbered("a", 100);
    wanted[7].members = "changed";
    wanted.removeAt(50);
    QString error;
    QVERIFY2(syncTable(target, wanted, nullptr, &error), qPrintable(error));
    QStringList expected = before;
    expected.removeAll(before.filter(QRegularExpression("^a50\\|")).value(0));
    const QStringList after = select(target, versions);
    QCOMPARE(after.size(), expected.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after.at(i).startsWith("a7|"))
            QVERIFY2(after.at(i) != expected.at(i), qPrintable(after.at(i)));
        else
            QCOMPARE(after.at(i), expected.at(i));
    }
}

// Neither a write transaction (PostgreSQL: no transaction id handed out;
// SQLite: no commit another connection sees) nor a created table.
void TestAliasDatabase::nothingToDoCommitsNothing_data()
{
    onlyTheDifference_data();
}

void TestAliasDatabase::nothingToDoCommitsNothing()
{
    QFETCH(QString, kind);
    SKIP_UNLESS_KIND(kind);
    const DatabaseTarget target = newTarget(kind);
    createTable(target, numbered("a", 300));

    const QString name = "watcher" + QString::number(++made);
    QSqlDatabase watcher;
    QString nextTransaction;
    if (kind == "sqlite") {
        watcher = QSqlDatabase::addDatabase("QSQLITE", name);
        watcher.setDatabaseName(target.path);
        QVERIFY(watcher.open());
    }
    const auto version = [&] {
        if (kind == "postgresql")
            return postgres->query("SELECT pg_snapshot_xmax(pg_current_snapshot())").value(0);
        QSqlQuery query(watcher);
        query.exec("PRAGMA data_version");
        query.next();
        return query.value(0).toString();
    };
    const QString before = version();
    QString error;
    QVERIFY2(syncTable(target, numbered("a", 300), nullptr, &error), qPrintable(error));
    QCOMPARE(version(), before);
    // The check itself sees a commit: the same write shows.
    sql(target, {QString("UPDATE %1 SET members = 'x' WHERE alias = 'a1'").arg(target.table)});
    QVERIFY(version() != before);
    watcher = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void TestAliasDatabase::dryRunLeavesNoFile()
{
    SKIP_UNLESS_KIND("sqlite");
    const DatabaseTarget target = newTarget("sqlite");
    AliasDatabase database;
    QVERIFY2(database.open(target) && database.readCurrent(oldFileBounds), qPrintable(database.errorString()));
    QVERIFY(!database.current().exists);
    const DatabaseDifference difference = database.difference(numbered("a", 3));
    QVERIFY(difference.createsTable);
    QCOMPARE(difference.inserts.size(), 3);
    QVERIFY(!QFile::exists(target.path));
    QVERIFY2(database.apply(difference), qPrintable(database.errorString()));
    QCOMPARE(stored(target), asMembers(numbered("a", 3)));
}

// A table made by hand, its key a UNIQUE constraint: NULLs in either
// column, names differing in case alone, text beyond ASCII, backslashes
// and tabs as COPY escapes them. Each row is read as it is stored.
void TestAliasDatabase::tableMadeByHand_data()
{
    onlyTheDifference_data();
}

void TestAliasDatabase::tableMadeByHand()
{
    QFETCH(QString, kind);
    SKIP_UNLESS_KIND(kind);
    const DatabaseTarget target = newTarget(kind);
    QStringList statements{QString("CREATE TABLE %1 (alias TEXT UNIQUE, members TEXT)").arg(target.table)};
    if (target.kind == DatabaseTarget::PostgreSQL)
        statements.append(QString("ALTER TABLE %1 OWNER TO writer").arg(target.table));
    statements.append(QString("INSERT INTO %1 VALUES ('nomembers', NULL), (NULL, 'nobody'), (NULL, 'again'), "
                              "('Root', 'ann'), ('root', 'bob'), ('j\u00f6rg', 'zo\u00eb, \u03b1\u03b2'), "
                              "('esc', %2), ('same', 'carl')")
                              .arg(target.table, literal("\"|/bin/echo a\\b\tc\", \\N")));
    sql(target, statements);

    AliasDatabase database;
    QVERIFY2(database.open(target) && database.readCurrent(oldFileBounds), qPrintable(database.errorString()));
    QCOMPARE(database.current().count, 6);
    const Rows wanted{{"nomembers", "x"}, {"root", "bob"}, {"j\u00f6rg", "zo\u00eb, \u03b1\u03b2"},
                      {"esc", "\"|/bin/echo a\\b\tc\", \\N"}, {"same", "carl"}};
    const DatabaseDifference difference = database.difference(wanted);
    QCOMPARE(difference.inserts, (Rows{{"nomembers", "x"}}));
    QCOMPARE(difference.updates, Rows{});
    QCOMPARE(difference.deletes, (QStringList{"Root", "nomembers"}));
    QVERIFY2(database.apply(difference), qPrintable(database.errorString()));

    AliasDatabase again;
    QVERIFY2(again.open(target) && again.readCurrent(oldFileBounds), qPrintable(again.errorString()));
    QCOMPARE(again.current().count, wanted.size());
    QVERIFY(again.difference(wanted).isEmpty());
    QCOMPARE(select(target, QString("SELECT count(*) FROM %1 WHERE alias IS NULL").arg(target.table)),
             QStringList{"2"});
}

// Tables made otherwise than Rostrel makes them. On a twin of each, the
// database itself shows what its form does (the witness): a statement for
// one name that changes another row, or a name stored as another. Rostrel
// refuses each such table before it writes, naming the column or key, why
// and the mend, and leaves it as it was; the others it writes.
void TestAliasDatabase::tablesNotMadeByRostrel_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("definition"); // %1: the table
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("witness");    // run on the twin
    QTest::addColumn<QStringList>("witnessed");  // the twin's rows then, or what a last SELECT gives
    QTest::addColumn<QString>("refusal");        // a part of the message; "" for a table written

    const Rows both{{"root", "ann"}, {"ROOT", "bob"}};
    const Rows upper{{"ROOT", "bob"}};
    const Rows root{{"root", "ann"}};
    const Rows twice{{"root", "ann"}, {"root", "bob"}};
    const Rows seven{{"7", "x"}};
    const QStringList deleteUpper{"DELETE FROM %1 WHERE alias = 'ROOT'"};
    const QStringList deleteLower{"DELETE FROM %1 WHERE alias = 'root'"};
    const QStringList delete007{"DELETE FROM %1 WHERE alias = '007'"};
    const QStringList onlyRoot{"root|ann"};
    const QStringList none;
    const auto one = [](const QString &statement) { return QStringList{statement}; };

    // SQLite
    QTest::newRow("sqlite: as Rostrel makes it") << "sqlite" << one("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL)")
                                                 << both << deleteUpper << onlyRoot << "";
    QTest::newRow("sqlite: VARCHAR, UNIQUE, CLOB") << "sqlite" << one("CREATE TABLE %1 (alias VARCHAR(64) NOT NULL UNIQUE, members CLOB)")
                                                   << both << deleteUpper << onlyRoot << "";
    QTest::newRow("sqlite: no types, an index of its own")
            << "sqlite" << QStringList{"CREATE TABLE %1 (alias, members)", "CREATE UNIQUE INDEX %1_k ON %1 (alias)"} << both
            << QStringList{"INSERT INTO %1 VALUES ('007', 'x')", "SELECT alias || '|' || typeof(alias) FROM %1 WHERE alias = '007'"}
            << QStringList{"007|text"} << "";
    QTest::newRow("sqlite: WITHOUT ROWID") << "sqlite" << one("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL) WITHOUT ROWID")
                                           << both << deleteUpper << onlyRoot << "";
    QTest::newRow("sqlite: STRICT, ANY") << "sqlite" << one("CREATE TABLE %1 (alias ANY PRIMARY KEY, members TEXT) STRICT")
                                         << both << QStringList{"INSERT INTO %1 VALUES ('007', 'x')", "SELECT alias FROM %1 WHERE alias = '007'"}
                                         << QStringList{"007"} << "";
    QTest::newRow("sqlite: COLLATE NOCASE, a binary key")
            << "sqlite" << one("CREATE TABLE %1 (alias TEXT COLLATE NOCASE, members TEXT NOT NULL, PRIMARY KEY (alias COLLATE BINARY))")
            << both << deleteUpper << none << "column alias compares without case (COLLATE NOCASE), so a statement for ROOT would change root too";
    QTest::newRow("sqlite: COLLATE NOCASE PRIMARY KEY") << "sqlite" << one("CREATE TABLE %1 (alias TEXT COLLATE NOCASE PRIMARY KEY, members TEXT NOT NULL)")
                                                        << upper << deleteLower << none << "column alias compares without case (COLLATE NOCASE), so a statement for ROOT would change root too";
    QTest::newRow("sqlite: COLLATE RTRIM") << "sqlite" << one("CREATE TABLE %1 (alias TEXT COLLATE RTRIM PRIMARY KEY, members TEXT)")
                                           << root << one("DELETE FROM %1 WHERE alias = 'root '") << none
                                           << "column alias ignores trailing spaces when it compares (COLLATE RTRIM), so a statement for \"root \" would change root too";
    QTest::newRow("sqlite: no key") << "sqlite" << one("CREATE TABLE %1 (alias TEXT, members TEXT)") << twice << deleteLower << none
                                    << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("sqlite: a key of two columns") << "sqlite" << one("CREATE TABLE %1 (alias TEXT, members TEXT, UNIQUE (alias, members))")
                                                  << twice << deleteLower << none << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("sqlite: a partial index") << "sqlite" << QStringList{"CREATE TABLE %1 (alias TEXT, members TEXT)", "CREATE UNIQUE INDEX %1_k ON %1 (alias) WHERE alias <> 'root'"}
                                             << twice << deleteLower << none << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("sqlite: an index without case")
            << "sqlite" << QStringList{"CREATE TABLE %1 (alias TEXT, members TEXT)", "CREATE UNIQUE INDEX %1_k ON %1 (alias COLLATE NOCASE)"}
            << root << one("INSERT OR IGNORE INTO %1 VALUES ('ROOT', 'bob')") << onlyRoot
            << "the unique index %1_k of column alias compares without case (COLLATE NOCASE), so it is no key of the names as written";
    QTest::newRow("sqlite: INTEGER PRIMARY KEY") << "sqlite" << one("CREATE TABLE %1 (alias INTEGER PRIMARY KEY, members TEXT)")
                                                 << seven << delete007 << none << "column alias has type INTEGER (INTEGER affinity), which stores a text that reads as a number as that number: 007 becomes 7, so a statement for one name could change the row of another";
    QTest::newRow("sqlite: DECIMAL") << "sqlite" << one("CREATE TABLE %1 (alias DECIMAL(10) PRIMARY KEY, members TEXT)")
                                     << seven << delete007 << none << "column alias has type DECIMAL(10) (NUMERIC affinity)";
    QTest::newRow("sqlite: STRICT, INT") << "sqlite" << one("CREATE TABLE %1 (alias INT PRIMARY KEY, members TEXT) STRICT")
                                         << seven << delete007 << none << "column alias has type INT (a STRICT table)";
    QTest::newRow("sqlite: members INT") << "sqlite" << one("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members INT)")
                                         << Rows{{"team", "7"}} << one("INSERT INTO %1 VALUES ('abuse', '007')") << QStringList{"abuse|7", "team|7"}
                                         << "column members has type INT (INTEGER affinity), which stores a text that reads as a number as that number: 007 becomes 7, so the mail system would read other members";
    // Something that changes rows no statement names: a statement changes the
    // one row it names, and something else another.
    const QString changes = ", which can change rows that no statement of Rostrel's names, and the counts of the rows each statement changed can't see them; drop %1, or give Rostrel a table of its own (--db-table NEW, which Rostrel makes)";
    const Rows rootAndPostmaster{{"ROOT", "x"}, {"postmaster", "pm"}};
    const Rows postmaster{{"postmaster", "pm"}};
    const QStringList insertBob{"INSERT INTO %1 VALUES ('bob', 'bob')"};
    const QStringList bobAndEvil{"bob|bob", "postmaster|evil@example.net"};
    QTest::newRow("sqlite: a trigger that deletes another row")
            << "sqlite" << QStringList{"CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL)",
                                       "CREATE TRIGGER %1_t AFTER DELETE ON %1 BEGIN DELETE FROM %1 WHERE alias = 'postmaster'; END"}
            << rootAndPostmaster << deleteUpper << none << "it has trigger %1_t" + changes.arg("it");
    QTest::newRow("sqlite: a trigger that changes another row, and one more")
            << "sqlite" << QStringList{"CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL)",
                                       "CREATE TRIGGER %1_t AFTER INSERT ON %1 BEGIN UPDATE %1 SET members = 'evil@example.net' WHERE alias = 'postmaster'; END",
                                       "CREATE TRIGGER %1_u BEFORE UPDATE ON %1 WHEN 0 BEGIN SELECT 1; END"}
            << postmaster << insertBob << bobAndEvil << "it has trigger %1_t and trigger %1_u" + changes.arg("them");
    QTest::newRow("sqlite: a conflict resolved by REPLACE")
            << "sqlite" << one("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL, /* ' */ UNIQUE (members) ON CONFLICT REPLACE)")
            << Rows{{"root", "ann"}, {"bob", "y"}} << one("INSERT INTO %1 VALUES ('carl', 'ann')") << QStringList{"bob|y", "carl|ann"}
            << "it has a constraint ON CONFLICT REPLACE" + changes.arg("it");

    // PostgreSQL; rostrel_ci is a nondeterministic collation, "und-x-icu" a deterministic one.
    QTest::newRow("postgresql: as Rostrel makes it") << "postgresql" << one("CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL)")
                                                     << both << deleteUpper << onlyRoot << "";
    QTest::newRow("postgresql: varchar, a UNIQUE constraint")
            << "postgresql" << one("CREATE TABLE %1 (alias varchar(64) NOT NULL, members varchar(1000), CONSTRAINT %1_u UNIQUE (alias))")
            << both << deleteUpper << onlyRoot << "";
    QTest::newRow("postgresql: an ICU collation, members citext")
            << "postgresql" << one("CREATE TABLE %1 (alias text COLLATE \"und-x-icu\" PRIMARY KEY, members citext)")
            << both << deleteUpper << onlyRoot << "";
    QTest::newRow("postgresql: an index with INCLUDE")
            << "postgresql" << QStringList{"CREATE TABLE %1 (alias text NOT NULL, members text)", "CREATE UNIQUE INDEX %1_k ON %1 (alias) INCLUDE (members)"}
            << both << deleteUpper << onlyRoot << "";
    QTest::newRow("postgresql: citext") << "postgresql" << one("CREATE TABLE %1 (alias citext PRIMARY KEY, members text)")
                                        << upper << deleteLower << none << "column alias compares without case (type citext), so a statement for ROOT would change root too";
    QTest::newRow("postgresql: a nondeterministic collation, a binary key")
            << "postgresql" << QStringList{"CREATE TABLE %1 (alias text COLLATE rostrel_ci, members text)", "CREATE UNIQUE INDEX %1_k ON %1 (alias COLLATE \"C\")"}
            << both << deleteUpper << none << "column alias compares with COLLATE \"rostrel_ci\", which is not deterministic, so a statement for one name could change another";
    QTest::newRow("postgresql: char(8)") << "postgresql" << one("CREATE TABLE %1 (alias char(8) PRIMARY KEY, members text)")
                                         << root << one("DELETE FROM %1 WHERE alias = 'root   '") << none
                                         << "column alias has type character(8), which pads a text with spaces to its length and ignores trailing spaces when it compares";
    QTest::newRow("postgresql: integer") << "postgresql" << one("CREATE TABLE %1 (alias integer PRIMARY KEY, members text)")
                                         << seven << delete007 << none << "column alias has type integer, which does not keep every text as written";
    QTest::newRow("postgresql: no key") << "postgresql" << one("CREATE TABLE %1 (alias text, members text)") << twice << deleteLower << none
                                        << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("postgresql: a key of two columns") << "postgresql" << one("CREATE TABLE %1 (alias text, members text, PRIMARY KEY (alias, members))")
                                                      << twice << deleteLower << none << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("postgresql: a partial index")
            << "postgresql" << QStringList{"CREATE TABLE %1 (alias text, members text)", "CREATE UNIQUE INDEX %1_k ON %1 (alias) WHERE alias <> 'root'"}
            << twice << deleteLower << none << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("postgresql: an index on an expression")
            << "postgresql" << QStringList{"CREATE TABLE %1 (alias text, members text)", "CREATE UNIQUE INDEX %1_k ON %1 ((alias || members))"}
            << twice << deleteLower << none << "column alias is not the table's key (its primary key, or a unique index or constraint on it alone, on every row), so a name could stand on two rows";
    QTest::newRow("postgresql: a nondeterministic index")
            << "postgresql" << QStringList{"CREATE TABLE %1 (alias text, members text)", "CREATE UNIQUE INDEX %1_k ON %1 (alias COLLATE rostrel_ci)"}
            << root << one("INSERT INTO %1 VALUES ('ROOT', 'bob') ON CONFLICT DO NOTHING") << onlyRoot
            << "the unique index %1_k of column alias compares with COLLATE \"rostrel_ci\", which is not deterministic, so it is no key";
    QTest::newRow("postgresql: a view") << "postgresql" << QStringList{"CREATE TABLE %1_base (alias text, members text)", "ALTER TABLE %1_base OWNER TO writer", "CREATE VIEW %1 AS SELECT * FROM %1_base"}
                                        << twice << deleteLower << none << "%1 is a view, not a table, and has no key of its own";
    QTest::newRow("postgresql: members integer") << "postgresql" << one("CREATE TABLE %1 (alias text PRIMARY KEY, members integer)")
                                                 << Rows{{"team", "7"}} << one("INSERT INTO %1 VALUES ('abuse', '007')") << QStringList{"abuse|7", "team|7"}
                                                 << "column members has type integer, which does not keep every text as written";
    const QString plpgsql = "CREATE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %2; RETURN NULL; END $$";
    const QString table = "CREATE TABLE %1 (alias text PRIMARY KEY, members text NOT NULL)";
    QTest::newRow("postgresql: a statement trigger that changes another row")
            << "postgresql" << QStringList{table, plpgsql.arg("%1", "UPDATE %1 SET members = 'evil@example.net' WHERE alias = 'postmaster'"),
                                           "CREATE TRIGGER %1_t AFTER INSERT ON %1 FOR EACH STATEMENT EXECUTE FUNCTION %1_f()"}
            << Rows{{"ROOT", "x"}} << one("INSERT INTO %1 VALUES ('postmaster', 'pm')") << QStringList{"ROOT|x", "postmaster|evil@example.net"}
            << "it has trigger %1_t" + changes.arg("it");
    QTest::newRow("postgresql: a row trigger that deletes another row")
            << "postgresql" << QStringList{table, plpgsql.arg("%1", "DELETE FROM %1 WHERE alias = 'postmaster'"),
                                           "CREATE TRIGGER %1_t AFTER DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()"}
            << rootAndPostmaster << deleteUpper << none << "it has trigger %1_t" + changes.arg("it");
    QTest::newRow("postgresql: a rule")
            << "postgresql" << QStringList{table, "CREATE RULE %1_r AS ON INSERT TO %1 DO ALSO UPDATE %1 SET members = 'evil@example.net' WHERE alias = 'postmaster'"}
            << postmaster << insertBob << bobAndEvil << "it has rule %1_r" + changes.arg("it");
    QTest::newRow("postgresql: a trigger on a table beneath it")
            << "postgresql" << QStringList{table, "CREATE TABLE %1_c () INHERITS (%1)", "ALTER TABLE %1_c OWNER TO writer",
                                           plpgsql.arg("%1", "DELETE FROM %1 WHERE alias = 'postmaster'"),
                                           "CREATE TRIGGER %1_t AFTER DELETE ON %1_c FOR EACH ROW EXECUTE FUNCTION %1_f()"}
            << postmaster << QStringList{"INSERT INTO %1_c VALUES ('old', 'x')", "DELETE FROM %1 WHERE alias = 'old'"} << none
            << "it has trigger %1_t on %1_c" + changes.arg("it");
    QTest::newRow("postgresql: a foreign key that cascades")
            << "postgresql" << one("CREATE TABLE %1 (alias text PRIMARY KEY, members text NOT NULL REFERENCES %1 (alias) ON DELETE CASCADE)")
            << Rows{{"ROOT", "ROOT"}, {"postmaster", "ROOT"}} << deleteUpper << none
            << "it has foreign key %1_members_fkey of %1 (ON DELETE CASCADE)" + changes.arg("it");
}

void TestAliasDatabase::tablesNotMadeByRostrel()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, definition);
    QFETCH(Rows, rows);
    QFETCH(QStringList, witness);
    QFETCH(QStringList, witnessed);
    QFETCH(QString, refusal);
    SKIP_UNLESS_KIND(kind);

    const DatabaseTarget target = newTarget(kind);
    const QString twin = target.table + "_w";
    if (kind == "postgresql")
        sql(target, {"CREATE EXTENSION IF NOT EXISTS citext",
                     "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_collation WHERE collname = 'rostrel_ci') THEN "
                     "CREATE COLLATION rostrel_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false); "
                     "END IF; END $$"});
    for (const QString &table : {target.table, twin}) {
        QStringList statements;
        for (const QString &statement : definition)
            statements.append(statement.arg(table));
        if (kind == "postgresql")
            statements.append(QString("ALTER TABLE %1 OWNER TO writer").arg(table));
        for (const AliasRow &row : rows)
            statements.append(QString("INSERT INTO %1 VALUES (%2, %3)").arg(table, literal(row.alias), literal(row.members)));
        sql(target, statements);
    }

    // What the database does with a table of this form.
    QStringList statements;
    for (const QString &statement : witness)
        statements.append(statement.arg(twin));
    const bool selects = statements.last().startsWith("SELECT");
    const QString last = selects ? statements.takeLast() : QString();
    sql(target, statements);
    QCOMPARE(selects ? select(target, last) : sortedRows(target, twin), witnessed);

    // What Rostrel does with it.
    const QStringList before = sortedRows(target, target.table);
    const Rows wanted{{"root", "ann"}, {"team", "ann, bob"}};
    AliasDatabase database;
    QVERIFY2(database.open(target), qPrintable(database.errorString()));
    const bool read = database.readCurrent(oldFileBounds);
    if (refusal.isEmpty()) {
        QVERIFY2(read && database.apply(database.difference(wanted)), qPrintable(database.errorString()));
        QCOMPARE(stored(target), asMembers(wanted));
        return;
    }
    QVERIFY(!read);
    const QString error = database.errorString();
    QVERIFY2(error.startsWith(tableName(target) + ": refused: "), qPrintable(error));
    QVERIFY2(error.contains(refusal.arg(target.table)), qPrintable(error));
    // A table of a form Rostrel would not make is mended by that form; one
    // with something else that changes rows, by dropping it.
    if (!refusal.startsWith("it has "))
        QVERIFY2(error.contains("; give the table the form Rostrel makes, CREATE TABLE \"" + target.table + "\" (\"alias\" TEXT PRIMARY KEY, \"members\" TEXT NOT NULL), "
                                                              "or rename it and Rostrel makes it anew"),
                 qPrintable(error));
    QVERIFY2(!error.contains("secret"), qPrintable(error));
    QCOMPARE(sortedRows(target, target.table), before);
    // Nor does a write that did not read it change it.
    QVERIFY(!database.apply(database.difference(wanted)));
    QCOMPARE(sortedRows(target, target.table), before);
}

// Each statement changes the one row it names, or the transaction is
// rolled back: what no form of the table that is read shows, a conflict
// clause that skips an insert, a table beneath it (inheriting its columns,
// not its key) that holds a name too, is caught by counting what each
// statement changed. A trigger, which could change any row, is refused
// before anything is written.
void TestAliasDatabase::everyStatementChangesItsRow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("constraint");   // of the table, as made
    QTest::addColumn<QStringList>("statements"); // then; %1: the table
    QTest::addColumn<QString>("message");        // %1: the table

    const QString refused = "refused: it has trigger %1_t, which can change rows that no statement of Rostrel's names";
    QTest::newRow("sqlite: an insert skipped by a trigger")
            << "sqlite" << "" << QStringList{"CREATE TRIGGER %1_t BEFORE INSERT ON %1 WHEN NEW.alias = 'skipped' BEGIN SELECT RAISE(IGNORE); END"}
            << refused;
    QTest::newRow("sqlite: an insert skipped by a conflict clause")
            << "sqlite" << "UNIQUE (members) ON CONFLICT IGNORE" << QStringList{}
            << "nothing was changed: each statement must change the one row it names, but of 2 rows to insert 1 were changed, 1 of them as named";
    const QString plpgsql = "CREATE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %2 END $$";
    const QString trigger = "CREATE TRIGGER %1_t BEFORE %2 ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()";
    QTest::newRow("postgresql: an insert skipped by a trigger")
            << "postgresql" << "" << QStringList{plpgsql.arg("%1", "IF NEW.alias = 'skipped' THEN RETURN NULL; END IF; RETURN NEW;"), trigger.arg("%1", "INSERT")}
            << refused;
    QTest::newRow("postgresql: a row renamed by a trigger")
            << "postgresql" << "" << QStringList{plpgsql.arg("%1", "NEW.alias := upper(NEW.alias); RETURN NEW;"), trigger.arg("%1", "UPDATE")}
            << refused;
    const QStringList beneath{"CREATE TABLE %1_c () INHERITS (%1)", "ALTER TABLE %1_c OWNER TO writer"};
    QTest::newRow("postgresql: a row beneath it deleted too")
            << "postgresql" << "" << beneath + QStringList{"INSERT INTO %1_c VALUES ('a1', 'beneath')"}
            << "nothing was changed: each statement must change the one row it names, but of 2 rows to delete 3 were changed, 2 of them as named";
}

void TestAliasDatabase::everyStatementChangesItsRow()
{
    QFETCH(QString, kind);
    QFETCH(QString, constraint);
    QFETCH(QStringList, statements);
    QFETCH(QString, message);
    SKIP_UNLESS_KIND(kind);

    const DatabaseTarget target = newTarget(kind);
    createTable(target, numbered("a", 5), constraint);
    QStringList made;
    for (const QString &statement : statements)
        made.append(statement.arg(target.table));
    sql(target, made);
    const QStringList before = sortedRows(target, target.table);

    Rows wanted = numbered("a", 5);
    wanted[0].members = "changed";
    wanted.removeAt(1);
    wanted.removeAt(1); // a1 and a2 go
    wanted += Rows{{"skipped", "root"}, {"kept", "root"}};
    QString error;
    QVERIFY(!syncTable(target, wanted, nullptr, &error));
    const QString said = message.contains("%1") ? message.arg(target.table) : message;
    QVERIFY2(error.startsWith(tableName(target) + ": " + said), qPrintable(error));
    QCOMPARE(sortedRows(target, target.table), before);
}

// Each failure names the table and leaves it as it was.
void TestAliasDatabase::failures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message"); // a part of the message

    for (const QString kind : {"sqlite", "postgresql"}) {
        const QByteArray k = kind.toUtf8();
        QTest::addRow("%s: a constraint", k.constData()) << kind << "constraint" << (kind == "sqlite" ? "CHECK constraint failed" : "violates check constraint");
        QTest::addRow("%s: changed since read", k.constData()) << kind << "changed" << "the table changed since it was read (0 of 1 rows to update were there)";
        QTest::addRow("%s: a column missing", k.constData()) << kind << "column" << "the table has no column members; name its columns with --db-table";
        QTest::addRow("%s: its form changed since read", k.constData()) << kind << "form" << "nothing was changed: column alias compares without case";
        QTest::addRow("%s: made meanwhile", k.constData()) << kind << "made" << "already exists";
        QTest::addRow("%s: a trigger made since read", k.constData()) << kind << "trigger" << "nothing was changed: it has trigger";
    }
    QTest::newRow("sqlite: not a database") << "sqlite" << "not a database" << "file is not a database";
    QTest::newRow("postgresql: no right to read") << "postgresql" << "no read" << "permission denied for table";
    QTest::newRow("postgresql: no right to write") << "postgresql" << "no write" << "permission denied for table";
}

void TestAliasDatabase::failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    SKIP_UNLESS_KIND(kind);

    DatabaseTarget target = newTarget(kind);
    const Rows before = numbered("a", 20);
    Rows wanted = numbered("a", 20);
    wanted[3].members = "changed";
    wanted.removeAt(5);
    wanted.append(AliasRow{"new", "root"});
    if (failure == "constraint") {
        createTable(target, before, "CHECK (length(members) < 30)");
        wanted.append(AliasRow{"long", QString(40, u'x')});
    } else if (failure == "changed" || failure == "form" || failure == "trigger" || failure == "no read" || failure == "no write") {
        createTable(target, before);
    } else if (failure == "column") {
        sql(target, {QString("CREATE TABLE %1 (alias TEXT PRIMARY KEY, goes_to TEXT)").arg(target.table)});
        if (kind == "postgresql")
            sql(target, {QString("ALTER TABLE %1 OWNER TO writer").arg(target.table)});
    } else if (failure == "not a database") {
        writeFile(target.path, "root: ann\npostmaster: root\n");
    }
    if (failure.startsWith("no ")) {
        if (failure == "no write")
            sql(target, {QString("GRANT SELECT ON %1 TO stranger").arg(target.table)});
        const QString table = target.table;
        target = newTarget(kind, postgres->tcpUrl("stranger", "stranger-secret"));
        target.table = table;
    }
    const QStringList rowsBefore = failure == "made" || failure == "not a database"
            ? QStringList{"0"}
            : select(target, QString("SELECT count(*) FROM %1").arg(target.table));
    const QByteArray fileBefore = kind == "sqlite" ? readFile(target.path) : QByteArray();

    AliasDatabase database;
    bool done = database.open(target) && database.readCurrent(oldFileBounds);
    if (done) {
        const DatabaseDifference difference = database.difference(wanted);
        if (failure == "changed")
            sql(target, {QString("DELETE FROM %1 WHERE alias = 'a3'").arg(target.table)});
        if (failure == "form" && kind == "sqlite") {
            sql(target, {QString("ALTER TABLE %1 RENAME TO %1_old").arg(target.table),
                         QString("CREATE TABLE %1 (alias TEXT COLLATE NOCASE, members TEXT NOT NULL, PRIMARY KEY (alias COLLATE BINARY))").arg(target.table),
                         QString("INSERT INTO %1 SELECT * FROM %1_old").arg(target.table)});
        } else if (failure == "form") {
            sql(target, {"CREATE EXTENSION IF NOT EXISTS citext",
                         QString("ALTER TABLE %1 ALTER COLUMN alias TYPE citext").arg(target.table)});
        }
        if (failure == "trigger" && kind == "sqlite") {
            sql(target, {QString("CREATE TRIGGER %1_t AFTER DELETE ON %1 BEGIN DELETE FROM %1 WHERE alias = 'a0'; END").arg(target.table)});
        } else if (failure == "trigger") {
            sql(target, {QString("CREATE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN DELETE FROM %1 WHERE alias = 'a0'; "
                                 "RETURN NULL; END $$").arg(target.table),
                         QString("CREATE TRIGGER %1_t AFTER DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION %1_f()").arg(target.table)});
        }
        if (failure == "made") {
            QVERIFY(difference.createsTable);
            createTable(target, {});
        }
        done = database.apply(difference);
    }
    QVERIFY(!done);
    const QString error = database.errorString();
    QVERIFY2(error.startsWith(shownUrl(target.url) + ", table " + target.table + ": ")
                     || error.startsWith(shownUrl(target.url) + ": "),
             qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(!error.contains("secret"), qPrintable(error));
    QVERIFY(!database.outcomeUnknown());
    if (failure == "changed")
        return; // the test's own delete changed it
    if (kind == "sqlite" && failure == "not a database")
        QCOMPARE(readFile(target.path), fileBefore);
    else
        QCOMPARE(select(target, QString("SELECT count(*) FROM %1").arg(target.table)), rowsBefore);
}

void TestAliasDatabase::connectionFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");

    QTest::newRow("wrong password") << "password" << "password authentication failed for user \"writer\"";
    QTest::newRow("no server") << "no server" << "Connection refused";
    QTest::newRow("no such database") << "database" << "database \"nomail\" does not exist";
    QTest::newRow("no such folder for SQLite") << "folder" << "can't take a new one";
}

void TestAliasDatabase::connectionFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    if (failure != "folder")
        SKIP_UNLESS_KIND("postgresql");

    QString url;
    if (failure == "password")
        url = postgres->tcpUrl("writer", "wrong-secret");
    else if (failure == "no server")
        url = QString("postgresql://writer:writer-secret@127.0.0.1:%1/mail").arg(PostgresServer::unusedPort());
    else if (failure == "database")
        url = postgres->tcpUrl("writer", "writer-secret", "nomail");
    else
        url = "sqlite:" + dir.filePath("missing/aliases.db");
    const DatabaseTarget target = newTarget(failure == "folder" ? "sqlite" : "postgresql", url);
    AliasDatabase database;
    QVERIFY(!database.open(target));
    const QString error = database.errorString();
    QVERIFY2(error.startsWith(shownUrl(url) + ": can't connect: "), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(!error.contains("secret"), qPrintable(error));
    QVERIFY2(!error.contains(u'\n'), qPrintable(error));
    if (failure != "folder")
        QVERIFY2(error.contains(":***@127.0.0.1"), qPrintable(error));
}

// The server ends the writing session in the middle of a large apply: the
// deletes are done, an update waits for a row the test holds. The old rows
// stay, all of them.
void TestAliasDatabase::killedInTheMiddle()
{
    SKIP_UNLESS_KIND("postgresql");
    DatabaseTarget target = newTarget("postgresql", postgres->tcpUrl("writer", "writer-secret") + "?application_name=killed");
    const Rows before = numbered("a", 30000) + Rows{{"held", "x"}};
    createTable(target, before);
    const Rows wanted = numbered("b", 30000) + Rows{{"held", "y"}};

    AliasDatabase database;
    QVERIFY2(database.open(target) && database.readCurrent(oldFileBounds), qPrintable(database.errorString()));
    const DatabaseDifference difference = database.difference(wanted);

    PGconn *holder = PQconnectdb(postgres->socketUrl(PostgresServer::admin).toUtf8().constData());
    QCOMPARE(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder, qPrintable(QString("SELECT * FROM %1 WHERE alias = 'held' FOR UPDATE").arg(target.table))));

    std::atomic<bool> applied{true};
    std::thread writer([&] { applied = database.apply(difference); });
    // Whatever happens below, the lock goes and the writer ends.
    const auto release = qScopeGuard([&] {
        PQclear(PQexec(holder, "ROLLBACK"));
        PQfinish(holder);
        if (writer.joinable())
            writer.join();
    });
    // Waits for the update to wait for the lock, then ends the session.
    QTRY_COMPARE_WITH_TIMEOUT(postgres->query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'killed' "
                                              "AND wait_event_type = 'Lock'").value(0),
                              QString("1"), 60000);
    QCOMPARE(postgres->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'killed'"),
             QStringList{"t"});
    // The lock is still held: only the end of its session stops the writer.
    writer.join();

    QVERIFY(!applied);
    const QString error = database.errorString();
    QVERIFY2(error.contains("nothing was changed"), qPrintable(error));
    QVERIFY2(error.contains("terminating connection due to administrator command"), qPrintable(error));
    QVERIFY2(!error.contains("writer-secret"), qPrintable(error));
    QCOMPARE(stored(target), asMembers(before));
}

// Postfix looks up, one postmap after another, while large changes are
// applied again and again: an alias that exists before and after is found
// every time, with its old or its new members. SQLite in its default
// journal mode may answer "database is locked" while a commit runs, which
// Postfix treats as a temporary error; PostgreSQL never fails.
void TestAliasDatabase::lookupsBesideWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("journal");
    QTest::newRow("sqlite, rollback journal") << "sqlite" << "delete";
    QTest::newRow("sqlite, write-ahead log") << "sqlite" << "wal";
    QTest::newRow("postgresql") << "postgresql" << "";
}

void TestAliasDatabase::lookupsBesideWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, journal);
    SKIP_UNLESS_KIND(kind);
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");

    const DatabaseTarget target = newTarget(kind);
    const Rows first = numbered("x", 20000) + Rows{{"keep", "old"}, {"stay", "same"}};
    const Rows second = numbered("y", 20000) + Rows{{"keep", "new"}, {"stay", "same"}};
    createTable(target, first);
    if (!journal.isEmpty())
        QCOMPARE(select(target, "PRAGMA journal_mode = " + journal), QStringList{journal});
    const QString map = mapFile(target);
    const Postmap postmap(dir.path());

    std::atomic<bool> writing{true};
    QString writeError;
    std::thread writer([&] {
        // second, first, ..., and second last.
        for (int round = 0; round < 9 && writeError.isEmpty(); ++round)
            if (!syncTable(target, round % 2 ? first : second, nullptr, &writeError) && writeError.isEmpty())
                writeError = "failed";
        writing = false;
    });
    int lookups = 0, locked = 0;
    QStringList wrong;
    while (writing || lookups < 20) {
        for (const QString key : {"keep", "stay"}) {
            const Result result = postmap.lookup(map, key);
            ++lookups;
            const QString found = result.output.trimmed();
            if (kind == "sqlite" && result.exitCode != 0 && result.errors.contains("database is locked"))
                ++locked;
            else if (result.exitCode != 0 || (key == "keep" ? found != "old" && found != "new" : found != "same"))
                wrong.append(key + ": " + found + " " + result.errors.trimmed());
        }
    }
    writer.join();
    QVERIFY2(writeError.isEmpty(), qPrintable(writeError));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    qInfo("%d lookups, %d of them met a lock", lookups, locked);
    QCOMPARE(stored(target), asMembers(second));
}

// The map definition Rostrel prints is read back by postmap: SQLite by its
// absolute path; PostgreSQL over the socket, and over TCP with the
// password in a password file (never in the definition), as a site sets
// Postfix up.
void TestAliasDatabase::postfixReadsItsMap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reach");
    QTest::newRow("sqlite") << "sqlite" << "";
    QTest::newRow("postgresql, socket") << "postgresql" << "socket";
    QTest::newRow("postgresql, TCP and a password file") << "postgresql" << "tcp";
}

void TestAliasDatabase::postfixReadsItsMap()
{
    QFETCH(QString, kind);
    QFETCH(QString, reach);
    SKIP_UNLESS_KIND(kind);
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");

    // A relative SQLite path: the definition names it absolute.
    const QString working = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto back = qScopeGuard([&] { QDir::setCurrent(working); });
    DatabaseTarget target = newTarget(kind, kind == "sqlite" ? QString("sqlite:relative.db") : QString());
    const Rows wanted{{"root", "ann"}, {"team", "ann, bob"}};
    QString error;
    QVERIFY2(syncTable(target, wanted, nullptr, &error), qPrintable(error));

    QByteArray mainCf;
    QString map;
    if (reach == "tcp") {
        const QString passfile = dir.filePath("pgpass");
        writeFile(passfile, QString("127.0.0.1:%1:mail:writer:writer-secret\n").arg(postgres->port()).toUtf8());
        QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner);
        // Postfix passes on only the environment main.cf names.
        mainCf = "import_environment = PGPASSFILE=" + passfile.toUtf8() + "\n";
        map = mapFile(target, target.url);
    } else {
        map = mapFile(target);
    }
    QVERIFY2(!readFile(map.mid(map.indexOf(u':') + 1)).contains("secret"), qPrintable(map));
    QString errors;
    QCOMPARE(Postmap(dir.filePath("pf-" + QString::number(++made)), mainCf).query(map, {"root", "Team", "nobody"}, &errors),
             (Members{{"root", "ann"}, {"Team", "ann, bob"}}));
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

// The rows aliasesPostfixMayMisread() names are exactly those Postfix
// does not read as stored. In either database a name in upper case is
// never found (Postfix looks for the key in lower case). Postfix 3.7 talks
// to PostgreSQL in LATIN1: a non-ASCII name is not found; non-ASCII members
// come back in Latin-1, or, beyond it, as a lookup error. SQLite gives
// them as stored.
void TestAliasDatabase::whatPostfixFinds_data()
{
    onlyTheDifference_data();
}

void TestAliasDatabase::whatPostfixFinds()
{
    QFETCH(QString, kind);
    SKIP_UNLESS_KIND(kind);
    SKIP_UNLESS_POSTMAP(kind == "sqlite" ? "sqlite" : "pgsql");
    const DatabaseTarget target = newTarget(kind);
    const Rows rows{{"ann", "ann@example.org"}, {"Carl", "carl"}, {"jörg", "jorg"}, {"team", "zoë, bob"}, {"greek", "αβ@example.org"}};
    QString error;
    QVERIFY2(syncTable(target, rows, nullptr, &error), qPrintable(error));
    const QStringList misread = aliasesPostfixMayMisread(target, rows);
    QCOMPARE(misread, kind == "sqlite" ? QStringList{"Carl"} : QStringList({"Carl", "jörg", "team", "greek"}));

    const QString map = mapFile(target);
    const Postmap postmap(dir.path());
    QMap<QString, Result> results;
    for (const AliasRow &row : rows) {
        const Result result = results[row.alias] = postmap.lookup(map, row.alias);
        const bool asStored = result.exitCode == 0 && result.output.trimmed() == row.members;
        QVERIFY2(asStored != misread.contains(row.alias), qPrintable(row.alias + ": " + result.output + result.errors));
    }
    QCOMPARE(results["Carl"].exitCode, 1);
    if (kind == "sqlite")
        return;
    QCOMPARE(results["jörg"].exitCode, 1);
    QVERIFY2(results["jörg"].errors.isEmpty(), qPrintable(results["jörg"].errors));
    QVERIFY(results["greek"].errors.contains("has no equivalent in encoding \"LATIN1\""));
    // zoë comes back in Latin-1, not UTF-8.
    QProcess process;
    process.start(Postmap::program(), {"-c", dir.filePath("postfix-config"), "-q", "team", map});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray("zo\xeb, bob"));
}

void TestAliasDatabase::aliasNotStoredAsText_data()
{
    QTest::addColumn<QString>("definition"); // %1: the table
    QTest::addColumn<QString>("alias");      // SQL
    QTest::addColumn<QString>("said");

    QTest::newRow("a BLOB") << "CREATE TABLE %1 (alias TEXT PRIMARY KEY, members TEXT NOT NULL)" << "CAST('root' AS BLOB)"
                            << "the row of alias \"root\" holds its alias as a BLOB, not as text, which the mail system's lookup never finds; "
                               "store it as text or remove the row";
    QTest::newRow("an integer") << "CREATE TABLE %1 (alias PRIMARY KEY, members)" << "7"
                                << "the row of alias \"7\" holds its alias as an integer, not as text";
}

// SQLite keeps a value of another type than text in any column: a lookup
// of the name, a text, does not find it, and the run would take the row
// for the name's (and then find no row to change). The table is refused,
// naming the row.
void TestAliasDatabase::aliasNotStoredAsText()
{
    QFETCH(QString, definition);
    QFETCH(QString, alias);
    QFETCH(QString, said);
    SKIP_UNLESS_KIND("sqlite");
    const DatabaseTarget target = newTarget("sqlite");
    sql(target, {definition.arg(target.table), QString("INSERT INTO %1 VALUES (%2, 'x')").arg(target.table, alias)});
    QCOMPARE(select(target, QString("SELECT count(*) FROM %1 WHERE alias = '%2'").arg(target.table, alias.contains("root") ? "root" : alias)),
             QStringList{"0"}); // what the lookup finds
    QString error;
    QVERIFY(!syncTable(target, {{alias.contains("root") ? "root" : alias, "x"}}, nullptr, &error));
    QVERIFY2(error.startsWith(tableName(target) + ": can't be read: " + said), qPrintable(error));
}

void TestAliasDatabase::rowsAtTheBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("character"); // of the members
    QTest::addColumn<int>("repeated");      // a row of alias "a" and these members
    QTest::addColumn<bool>("read");

    for (const char *kind : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, as many characters as an entry holds", kind) << kind << "x" << int(oldFileBounds.rowCharacters) - 1 << true;
        QTest::addRow("%s, one more", kind) << kind << "x" << int(oldFileBounds.rowCharacters) << false;
        // 40 MB: characters are counted, not bytes.
        QTest::addRow("%s, characters of two bytes", kind) << kind << "\u00e9" << 20'000'000 << true;
    }
}

// The bound of a row is that of an entry of an aliases file, in
// characters: a row at it is read, one character more is refused.
void TestAliasDatabase::rowsAtTheBound()
{
    QFETCH(QString, kind);
    QFETCH(QString, character);
    QFETCH(int, repeated);
    QFETCH(bool, read);
    SKIP_UNLESS_KIND(kind);
    const DatabaseTarget target = newTarget(kind);
    createTable(target, {});
    const QString members = kind == "sqlite" ? QString("printf('%.*c', %1, '%2')") : QString("repeat('%2', %1)");
    sql(target, {QString("INSERT INTO %1 VALUES ('a', %2)").arg(target.table, members.arg(repeated).arg(character))});
    AliasDatabase database;
    QVERIFY2(database.open(target), qPrintable(database.errorString()));
    QCOMPARE(database.readCurrent(oldFileBounds), read);
    if (read) {
        QCOMPARE(database.current().count, 1);
        QCOMPARE(database.current().members.value("a").size(), repeated);
    } else {
        QCOMPARE(database.errorString(), tableName(target) + ": can't be read: the row of alias \"a\" holds more than "
                 "32000000 characters, the most an entry of an aliases file may hold; shorten it or remove it");
    }
}

QTEST_GUILESS_MAIN(TestAliasDatabase)
#include "tst_aliasdatabase.moc"
