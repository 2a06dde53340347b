#include "database/postfixmap.h"

#include "text/bytes.h"
#include "text/text.h"

#include <QFileInfo>

#include <algorithm>

#include "database/libpq.h"

namespace rostrel {

namespace {

QString lookupQuery(const DatabaseTarget &target)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%s'")
            .arg(quotedIdentifier(target.membersColumn), quotedIdentifier(target.table),
                 quotedIdentifier(target.aliasColumn));
}

// The connection options libpq reads from the URL: dbname and user.
void urlOptions(const QString &url, QString &dbname, QString &user)
{
    QString why;
    if (!pq::load(why))
        return; // a URL that was read had loaded it
    PQconninfoOption *options = pq::PQconninfoParse(url.toUtf8().constData(), nullptr);
    for (PQconninfoOption *option = options; option && option->keyword; ++option) {
        if (!option->val)
            continue;
        if (qstrcmp(option->keyword, "dbname") == 0)
            dbname = QString::fromUtf8(option->val);
        else if (qstrcmp(option->keyword, "user") == 0)
            user = QString::fromUtf8(option->val);
    }
    pq::PQconninfoFree(options);
}

// The map is added to those main.cf lists already: alone, it would take
// the place of the local aliases file (Debian's alias_maps is
// hash:/etc/aliases), and the mail system searches them in order.
QString whereItGoes(const QString &maps, const QString &map)
{
    const QString before
            = maps == QLatin1String("alias_maps") ? QStringLiteral("hash:/etc/aliases, ") : QString();
    return QStringLiteral("# In main.cf, after the maps it lists already (postconf -n %1):\n"
                          "#   %1 = %2%3\n")
            .arg(maps, before, map);
}

} // namespace

QString postfixMapConfig(const DatabaseTarget &target, const QString &mapFile, MapsParameter parameter)
{
    const bool virtualAliases = parameter == MapsParameter::VirtualAliasMaps;
    const QString maps = virtualAliases ? QStringLiteral("virtual_alias_maps") : QStringLiteral("alias_maps");
    QString config = QStringLiteral("# The %1 Rostrel keeps in %2.\n")
                             .arg(virtualAliases ? QStringLiteral("virtual aliases (virtual(5))")
                                                 : QStringLiteral("aliases"),
                                  tableName(target));
    if (target.kind == DatabaseTarget::SQLite) {
        config += whereItGoes(maps, QStringLiteral("sqlite:") + mapFile);
        config += QStringLiteral("dbpath = %1\n").arg(QFileInfo(target.path).absoluteFilePath());
        return config + QStringLiteral("query = %1\n").arg(lookupQuery(target));
    }
    QString dbname, user;
    urlOptions(target.url, dbname, user);
    config += whereItGoes(maps, QStringLiteral("pgsql:") + mapFile);
    config += QStringLiteral("# Postfix connects as hosts says, with the user it names; the password, if\n"
                             "# one is needed, goes to ~/.pgpass of the user Postfix runs as, never here.\n");
    config += QStringLiteral("hosts = %1\n").arg(urlWithoutPassword(target.url));
    config += QStringLiteral("dbname = %1\n").arg(dbname);
    if (!user.isEmpty())
        config += QStringLiteral("user = %1\n").arg(user);
    return config + QStringLiteral("query = %1\n").arg(lookupQuery(target));
}

QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const QList<AliasRow> &rows)
{
    const bool latin1 = target.kind == DatabaseTarget::PostgreSQL;
    QStringList risky;
    for (const AliasRow &row : rows)
        if (row.alias != row.alias.toLower() || (latin1 && (!isAscii(row.alias) || !isAscii(row.members))))
            risky.append(row.alias);
    return risky;
}

QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const RowBytes &rows)
{
    const bool latin1 = target.kind == DatabaseTarget::PostgreSQL;
    const auto hasUpper = [](QByteArrayView ascii) {
        return std::any_of(ascii.begin(), ascii.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    QStringList risky;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArrayView alias = rows.alias(i);
        bool misread = false;
        if (isAscii(alias)) {
            misread = hasUpper(alias) || (latin1 && !isAscii(rows.members(i)));
        } else {
            const QString name = QString::fromUtf8(alias);
            misread = latin1 || name != name.toLower();
        }
        if (misread)
            risky.append(QString::fromUtf8(alias));
    }
    return risky;
}

} // namespace rostrel
