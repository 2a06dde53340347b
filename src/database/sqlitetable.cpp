// The SQLite side, through QtSql's QSQLITE driver: in process, so a
// prepared statement per row costs no round trip.

#include "database/tablebackend_p.h"

#include "text/text.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace rostrel {

namespace {

class SqliteTable : public TableBackend
{
public:
    explicit SqliteTable(const DatabaseTarget &target);
    ~SqliteTable() override;

    bool connect() override;
    bool inspect(TableShape &shape) override;
    bool read(TableRows &rows, const TableReadBounds &bounds) override;
    bool write(const DatabaseDifference &difference) override;
    void moveToThread(QThread *thread) override;

private:
    bool openFile();
    bool tableExists(bool &exists);
    bool run(QSqlQuery &query, const QString &sql);
    bool failed(const QSqlError &sqlError);
    bool rollBack();
    bool writeRows(const DatabaseDifference &difference);
    bool changeRow(QSqlQuery &query, const QString &name, RowsChanged &changed);
    bool inspectColumns(TableShape &shape);
    bool inspectKeys(TableShape &shape);
    bool inspectRowChangers(TableShape &shape);
    bool readRows(sqlite3 *connection, const QString &sql, TableRows &rows, const TableReadBounds &limits);

    DatabaseTarget target;
    QString connectionName;
    QSqlDatabase database;
    bool fileMissing = false;
};

SqliteTable::SqliteTable(const DatabaseTarget &target) : target(target)
{
    static QAtomicInteger<quint64> made;
    connectionName = QStringLiteral("rostrel-sqlite-%1").arg(made.fetchAndAddRelaxed(1));
}

SqliteTable::~SqliteTable()
{
    if (database.isValid()) {
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

bool SqliteTable::connect()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error = QStringLiteral("Qt's SQLite driver is not installed (Debian: libqt6sql6-sqlite)");
        return false;
    }
    const QFileInfo file(target.path);
    if (file.exists())
        return openFile();
    // Made by the first apply(), so that a dry run leaves no file behind.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        // The path comes from the URL: sqlite://user:password@host/... is a
        // path too.
        error = withoutSecrets(QStringLiteral("no such file, and %1 can't take a new one")
                                       .arg(QDir::toNativeSeparators(folder.filePath())),
                               target.url);
        return false;
    }
    fileMissing = true;
    return true;
}

bool SqliteTable::openFile()
{
    database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(target.path);
    // Postfix's readers hold a shared lock while they look up; the commit
    // waits for them rather than fail, as long as the deadlines allow.
    database.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(target.deadlines.lockWaitMilliseconds()));
    if (!database.open())
        return failed(database.lastError());
    fileMissing = false;
    return true;
}

bool SqliteTable::read(TableRows &rows, const TableReadBounds &limits)
{
    if (fileMissing)
        return true;
    bool exists = false;
    if (!tableExists(exists))
        return false;
    rows.exists = exists;
    if (!exists)
        return true;
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3")
                                .arg(quotedIdentifier(target.aliasColumn),
                                     quotedIdentifier(target.membersColumn), quotedIdentifier(target.table));
    const QVariant handle = database.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return readRows(*static_cast<sqlite3 *const *>(handle.constData()), sql, rows, limits);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!run(query, sql))
        return false;
    RowBounds bounds(limits);
    while (query.next()) {
        const QVariant alias = query.value(0);
        const QVariant members = query.value(1);
        const QByteArray aliasText = alias.isNull() ? QByteArray() : alias.toString().toUtf8();
        if (!bounds.admit(aliasText, members.toString().toUtf8(), error))
            return false;
        rows.take(alias.isNull() ? QString() : alias.toString(),
                  members.isNull() ? QString() : members.toString());
    }
    if (query.lastError().isValid())
        return failed(query.lastError());
    return true;
}

// A cell as the driver would give it, in UTF-8: a number as QVariant
// writes it, text and bytes as they are.
QByteArrayView cellText(sqlite3_stmt *statement, int column, QByteArray &buffer)
{
    if (sqlite3_column_type(statement, column) == SQLITE_FLOAT) {
        buffer = QByteArray::number(sqlite3_column_double(statement, column), 'g',
                                    QLocale::FloatingPointShortest);
        return buffer;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(statement, column));
}

// A row whose alias is stored as another type than text: the mail
// system's lookup (alias = 'name', a text) never finds it, and no
// statement of Rostrel's names it.
QString aliasNotText(QByteArrayView alias, int type)
{
    const char *stored = type == SQLITE_INTEGER ? "an integer"
            : type == SQLITE_FLOAT              ? "a real number"
                                                : "a BLOB";
    return QStringLiteral("the row of alias %1 holds its alias as %2, not as text, which the mail system's "
                          "lookup never finds; store it as text or remove the row")
            .arg(quotedForMessage(escapeControls(QString::fromUtf8(alias))), QLatin1String(stored));
}

// The rows read straight from SQLite through the driver's connection: no
// QVariant or QString per cell. Its failures say what the driver's would.
bool SqliteTable::readRows(sqlite3 *connection, const QString &sql, TableRows &rows,
                           const TableReadBounds &limits)
{
    const auto sqliteError = [&](const QString &driverText) {
        return failed(QSqlError(driverText, QString::fromUtf8(sqlite3_errmsg(connection)),
                                QSqlError::StatementError));
    };
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return sqliteError(QStringLiteral("Unable to execute statement"));
    }
    QByteArray aliasBuffer, membersBuffer;
    RowBounds bounds(limits);
    // No value of more bytes than a row may hold characters is loaded at
    // all: SQLite says SQLITE_TOOBIG rather than read it.
    const int lengthBefore = sqlite3_limit(connection, SQLITE_LIMIT_LENGTH,
                                           int(qMin<qsizetype>(4 * limits.rowCharacters, INT_MAX)));
    int status = SQLITE_ROW;
    bool admitted = true;
    while (admitted && (status = sqlite3_step(statement)) == SQLITE_ROW) {
        const int aliasType = sqlite3_column_type(statement, 0);
        const bool aliasNull = aliasType == SQLITE_NULL;
        const QByteArrayView alias = aliasNull ? QByteArrayView() : cellText(statement, 0, aliasBuffer);
        const bool membersNull = sqlite3_column_type(statement, 1) == SQLITE_NULL;
        const QByteArrayView members = membersNull ? QByteArrayView() : cellText(statement, 1, membersBuffer);
        admitted = bounds.admit(alias, members, error);
        if (admitted && !aliasNull && aliasType != SQLITE_TEXT) {
            error = aliasNotText(alias, aliasType);
            admitted = false;
        }
        if (admitted && !aliasNull)
            rows.take(alias, members, membersNull);
    }
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, lengthBefore);
    const bool done = admitted && status == SQLITE_DONE;
    if (status == SQLITE_TOOBIG)
        error = bounds.rowTooLong();
    else if (admitted && !done)
        sqliteError(QStringLiteral("Unable to fetch row"));
    sqlite3_finalize(statement);
    return done;
}

void SqliteTable::moveToThread(QThread *thread)
{
    if (database.isValid())
        database.driver()->moveToThread(thread);
}

// Whether the table is there with both columns. SQLite takes a quoted name
// it can't find as a string, so a missing column must be caught here
// rather than read as a column of constants.
bool SqliteTable::tableExists(bool &exists)
{
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)")))
        return failed(query.lastError());
    query.addBindValue(target.table);
    if (!query.exec())
        return failed(query.lastError());
    QStringList columns;
    while (query.next())
        columns.append(query.value(0).toString().toLower());
    if (query.lastError().isValid())
        return failed(query.lastError());
    exists = !columns.isEmpty();
    for (const QString &column : {target.aliasColumn, target.membersColumn}) {
        if (exists && !columns.contains(column)) {
            error = QStringLiteral("the table has no column %1").arg(column);
            return false;
        }
    }
    return true;
}

// SQLite's affinity of a declared type, by its rules in their order
// ("Determination Of Column Affinity"): what it makes of a text stored.
Storage affinityStorage(const QString &declared, QString &affinity)
{
    const QString type = declared.toUpper();
    const auto holds = [&type](const char *part) { return type.contains(QLatin1String(part)); };
    if (holds("INT"))
        affinity = QStringLiteral("INTEGER affinity");
    else if (holds("CHAR") || holds("CLOB") || holds("TEXT"))
        return Storage::KeepsText;
    else if (holds("BLOB") || type.trimmed().isEmpty())
        return Storage::KeepsText; // BLOB affinity: stored as bound, text
    else if (holds("REAL") || holds("FLOA") || holds("DOUB"))
        affinity = QStringLiteral("REAL affinity");
    else
        affinity = QStringLiteral("NUMERIC affinity");
    return Storage::MakesNumbers;
}

// A STRICT table's types (TEXT, ANY, INT, INTEGER, REAL, BLOB) are not
// affinities: ANY keeps what is bound, BLOB refuses a text.
Storage strictStorage(const QString &declared, QString &detail)
{
    const QString type = declared.toUpper();
    detail = QStringLiteral("a STRICT table");
    if (type == QLatin1String("TEXT") || type == QLatin1String("ANY"))
        return Storage::KeepsText;
    return type == QLatin1String("BLOB") ? Storage::OtherType : Storage::MakesNumbers;
}

Comparison sqliteComparison(const QString &collation)
{
    const QString name = collation.toUpper();
    if (name == QLatin1String("BINARY"))
        return Comparison::Exact;
    if (name == QLatin1String("NOCASE"))
        return Comparison::IgnoresCase;
    if (name == QLatin1String("RTRIM"))
        return Comparison::IgnoresTrailingSpaces;
    return Comparison::Unknown;
}

sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool SqliteTable::inspect(TableShape &shape)
{
    if (fileMissing)
        return true;
    return inspectColumns(shape) && (!shape.exists || (inspectKeys(shape) && inspectRowChangers(shape)));
}

// The columns' declared types (pragma_table_info) and collations (the
// column metadata of SQLite's C interface, which alone gives them).
bool SqliteTable::inspectColumns(TableShape &shape)
{
    QSqlQuery query(database);
    if (!query.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)")))
        return failed(query.lastError());
    query.addBindValue(target.table);
    if (!query.exec())
        return failed(query.lastError());
    QHash<QString, QString> types;
    while (query.next())
        types.insert(query.value(0).toString().toLower(), query.value(1).toString());
    if (query.lastError().isValid())
        return failed(query.lastError());
    shape.exists = !types.isEmpty();
    if (!shape.exists)
        return true;
    // What it is, and whether STRICT (SQLite 3.37 on; before, no table is).
    bool strict = false;
    if (query.prepare(QStringLiteral("SELECT type, strict FROM pragma_table_list(?)"))) {
        query.addBindValue(target.table);
        if (query.exec() && query.next()) {
            const QString type = query.value(0).toString();
            if (type != QLatin1String("table")) {
                shape.notATable = QStringLiteral("a ") + type; // a view, a virtual table
                return true;
            }
            strict = query.value(1).toInt() == 1;
        }
    }
    sqlite3 *connection = sqliteHandle(database);
    if (!connection) {
        error = QStringLiteral("Qt's SQLite driver gives no SQLite connection to inspect the table with");
        return false;
    }
    const QByteArray table = target.table.toUtf8();
    for (const auto &[column, name] :
         {std::pair{&shape.alias, &target.aliasColumn}, std::pair{&shape.members, &target.membersColumn}}) {
        column->found = types.contains(*name);
        if (!column->found)
            continue;
        column->type = types.value(*name);
        column->storage = strict ? strictStorage(column->type, column->typeDetail)
                                 : affinityStorage(column->type, column->typeDetail);
        const char *collation = nullptr;
        if (sqlite3_table_column_metadata(connection, nullptr, table.constData(), name->toUtf8().constData(),
                                          nullptr, &collation, nullptr, nullptr, nullptr)
            != SQLITE_OK) {
            return failed(QSqlError(QStringLiteral("Unable to inspect the table"),
                                    QString::fromUtf8(sqlite3_errmsg(connection)),
                                    QSqlError::StatementError));
        }
        column->collation = QStringLiteral("COLLATE ") + QString::fromUtf8(collation);
        column->comparison = sqliteComparison(QString::fromUtf8(collation));
    }
    return true;
}

// Every unique index, the primary key's and UNIQUE constraints' among
// them (a rowid's INTEGER PRIMARY KEY has none, and the INTEGER affinity
// refuses it).
bool SqliteTable::inspectKeys(TableShape &shape)
{
    QSqlQuery indexes(database);
    if (!indexes.prepare(
                QStringLiteral("SELECT name, origin, partial FROM pragma_index_list(?) WHERE \"unique\"")))
        return failed(indexes.lastError());
    indexes.addBindValue(target.table);
    if (!indexes.exec())
        return failed(indexes.lastError());
    QSqlQuery columns(database);
    if (!columns.prepare(QStringLiteral("SELECT cid, name, coll FROM pragma_index_xinfo(?) WHERE key")))
        return failed(columns.lastError());
    while (indexes.next()) {
        KeyShape key;
        const QString origin = indexes.value(1).toString();
        key.name = origin == QLatin1String("pk") ? QStringLiteral("primary key")
                : origin == QLatin1String("u")
                ? QStringLiteral("UNIQUE constraint")
                : QStringLiteral("unique index ") + indexes.value(0).toString();
        key.partial = indexes.value(2).toInt() != 0;
        columns.bindValue(0, indexes.value(0));
        if (!columns.exec())
            return failed(columns.lastError());
        int keyColumns = 0;
        while (columns.next()) {
            ++keyColumns;
            // cid -2: an expression
            key.aliasAlone = key.aliasAlone && columns.value(0).toInt() >= 0
                    && columns.value(1).toString().toLower() == target.aliasColumn;
            key.collation = QStringLiteral("COLLATE ") + columns.value(2).toString();
            key.comparison = sqliteComparison(columns.value(2).toString());
        }
        if (columns.lastError().isValid())
            return failed(columns.lastError());
        key.aliasAlone = key.aliasAlone && keyColumns == 1;
        shape.uniqueKeys.append(key);
    }
    if (indexes.lastError().isValid())
        return failed(indexes.lastError());
    return true;
}

// The table's definition without its comments, string literals and
// quoted names, whose words are no SQL.
QString definitionWords(const QString &sql)
{
    static const QRegularExpression quoted(
            QStringLiteral(R"(--[^\n]*|/\*.*?(\*/|$)|'[^']*'?|"[^"]*"?|`[^`]*`?|\[[^\]]*\]?)"),
            QRegularExpression::DotMatchesEverythingOption);
    return QString(sql).replace(quoted, QStringLiteral(" "));
}

// What changes rows besides the statements that name them: the triggers
// on the table (whose names SQLite compares without case, as the
// table's), and a constraint of the table that resolves a conflict by
// REPLACE, which deletes the row in the way, uncounted.
bool SqliteTable::inspectRowChangers(TableShape &shape)
{
    QSqlQuery query(database);
    if (!query.prepare(
                QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE "
                               "AND type IN ('table', 'trigger') ORDER BY type, name")))
        return failed(query.lastError());
    query.addBindValue(target.table);
    if (!query.exec())
        return failed(query.lastError());
    static const QRegularExpression replace(QStringLiteral(R"(\bCONFLICT\s+REPLACE\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    while (query.next()) {
        if (query.value(0).toString() == QLatin1String("trigger"))
            shape.rowChangers.append(QStringLiteral("trigger ") + escapeControls(query.value(1).toString()));
        else if (definitionWords(query.value(2).toString()).contains(replace))
            shape.rowChangers.append(QStringLiteral("a constraint ON CONFLICT REPLACE"));
    }
    if (query.lastError().isValid())
        return failed(query.lastError());
    return true;
}

bool SqliteTable::write(const DatabaseDifference &difference)
{
    if (fileMissing && !openFile())
        return false;
    QSqlQuery query(database);
    // The write lock at once, waited for as long as the busy timeout, and
    // kept to the commit: no other writer comes between.
    if (!run(query, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // Under the write lock, no one changes the table's form until the
    // commit.
    if (!difference.createsTable && !shapeAllowsWrite(target))
        return rollBack();
    if (!writeRows(difference))
        return rollBack();
    if (!run(query, QStringLiteral("COMMIT"))) {
        // A commit that could not take the lock leaves the transaction
        // open; the rollback undoes it.
        const QString why = error;
        rollBack();
        error = why;
        return false;
    }
    return true;
}

bool SqliteTable::writeRows(const DatabaseDifference &difference)
{
    const QString table = quotedIdentifier(target.table);
    const QString alias = quotedIdentifier(target.aliasColumn);
    const QString members = quotedIdentifier(target.membersColumn);
    QSqlQuery query(database);
    if (difference.createsTable && !run(query, createTableSql(target)))
        return false;

    // A delete or an update gives back the aliases of the rows it changed,
    // as stored.
    if (!difference.deletes.isEmpty()) {
        if (!query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ? RETURNING %2").arg(table, alias)))
            return failed(query.lastError());
        RowsChanged changed;
        for (const QString &name : difference.deletes) {
            query.bindValue(0, name);
            if (!changeRow(query, name, changed))
                return false;
        }
        error = unmeantChange("delete", difference.deletes.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    if (!difference.updates.isEmpty()) {
        if (!query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? RETURNING %3")
                                   .arg(table, members, alias)))
            return failed(query.lastError());
        RowsChanged changed;
        for (const AliasRow &row : difference.updates) {
            query.bindValue(0, row.members);
            query.bindValue(1, row.alias);
            if (!changeRow(query, row.alias, changed))
                return false;
        }
        error = unmeantChange("update", difference.updates.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    // An insert adds the row it is given, as given where the table's form
    // allowed it: counted, not read back (a row each through QtSql would
    // double the time of a large fill).
    if (!difference.inserts.isEmpty()) {
        if (!query.prepare(
                    QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)").arg(table, alias, members)))
            return failed(query.lastError());
        RowsChanged changed;
        for (const AliasRow &row : difference.inserts) {
            query.bindValue(0, row.alias);
            query.bindValue(1, row.members);
            if (!query.exec())
                return failed(query.lastError());
            const int added = query.numRowsAffected(); // sqlite3_changes()
            changed += {added, qMin(added, 1)};
        }
        error = unmeantChange("insert", difference.inserts.size(), changed);
        if (!error.isEmpty())
            return false;
    }
    return true;
}

// Runs the prepared statement for `name` and counts the rows it changed.
bool SqliteTable::changeRow(QSqlQuery &query, const QString &name, RowsChanged &changed)
{
    if (!query.exec())
        return failed(query.lastError());
    bool named = false;
    while (query.next()) {
        ++changed.rows;
        const QVariant alias = query.value(0);
        named = named || (alias.typeId() == QMetaType::QString && alias.toString() == name);
    }
    if (query.lastError().isValid())
        return failed(query.lastError());
    changed.named += named;
    return true;
}

bool SqliteTable::run(QSqlQuery &query, const QString &sql)
{
    return query.exec(sql) || failed(query.lastError());
}

bool SqliteTable::failed(const QSqlError &sqlError)
{
    // The driver's words and SQLite's, the latter naming the cause
    // ("database is locked", "UNIQUE constraint failed: aliases.alias").
    QString text = sqlError.databaseText();
    if (!sqlError.driverText().isEmpty() && !text.contains(sqlError.driverText()))
        text = text.isEmpty() ? sqlError.driverText() : sqlError.driverText() + QStringLiteral(": ") + text;
    // The file's own names (a constraint's) are in it: shown on one line.
    error = withoutSecrets(text.isEmpty() ? QStringLiteral("unknown SQLite error") : escapeControls(text),
                           target.url);
    return false;
}

bool SqliteTable::rollBack()
{
    QSqlQuery query(database);
    query.exec(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

std::unique_ptr<TableBackend> sqliteBackend(const DatabaseTarget &target)
{
    return std::make_unique<SqliteTable>(target);
}

} // namespace rostrel
