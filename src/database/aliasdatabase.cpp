#include "database/aliasdatabase.h"

#include "database/tablebackend_p.h"

namespace rostrel {

AliasDatabase::AliasDatabase() = default;

AliasDatabase::~AliasDatabase() = default;

bool AliasDatabase::open(const DatabaseTarget &target)
{
    where = target;
    rows = TableRows();
    wasRead = false;
    backend = target.kind == DatabaseTarget::SQLite ? sqliteBackend(target) : postgresBackend(target);
    if (!backend->connect()) {
        const QString why = backend->error;
        backend.reset();
        return fail(shownUrl(target.url) + QStringLiteral(": can't connect: ") + why);
    }
    return true;
}

bool AliasDatabase::readCurrent()
{
    if (!backend)
        return fail(tableName(where) + QStringLiteral(": not connected"));
    rows = TableRows();
    if (!backend->read(rows)) {
        rows = TableRows();
        return fail(tableName(where) + QStringLiteral(": can't be read: ") + backend->error);
    }
    wasRead = true;
    return true;
}

bool AliasDatabase::apply(const DatabaseDifference &difference)
{
    unknown = false;
    if (!backend || !wasRead)
        return fail(tableName(where) + QStringLiteral(": not read, so not changed"));
    if (difference.isEmpty())
        return true;
    if (backend->write(difference))
        return true;
    unknown = backend->commitUnknown;
    if (unknown)
        return fail(tableName(where)
                    + QStringLiteral(": the connection was lost during the commit; whether the change "
                                     "was made is not known: ")
                    + backend->error);
    return fail(tableName(where) + QStringLiteral(": nothing was changed: ") + backend->error);
}

void AliasDatabase::moveToThread(QThread *thread)
{
    if (backend)
        backend->moveToThread(thread);
}

bool AliasDatabase::fail(const QString &what)
{
    error = what;
    return false;
}

QString createTableSql(const DatabaseTarget &target)
{
    return QStringLiteral("CREATE TABLE %1 (%2 TEXT PRIMARY KEY, %3 TEXT NOT NULL)")
            .arg(quotedIdentifier(target.table), quotedIdentifier(target.aliasColumn),
                 quotedIdentifier(target.membersColumn));
}

QString changedMeanwhile(const char *what, qsizetype expected, qsizetype touched)
{
    return QStringLiteral("the table changed since it was read (%1 of %2 rows to %3 were there); run again")
            .arg(QString::number(touched), QString::number(expected), QLatin1String(what));
}

} // namespace rostrel
