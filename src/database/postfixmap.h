// What Postfix needs to read a table Rostrel keeps: the map definition
// (the file that alias_maps = sqlite:FILE or pgsql:FILE names), and which
// rows it would not read as stored.
//
// Contract: the definition says where the table is and how to look up one
// alias: dbpath (absolute) and query for sqlite:; hosts, dbname, user and
// query for pgsql:, with query = SELECT members FROM table WHERE alias='%s'
// (names quoted as Rostrel writes them). No secret is ever written into
// it (those libpq marks secret: password, sslpassword). For PostgreSQL,
// hosts is the URL without them, so that everything else it says (a
// socket folder, sslmode, a search_path in options) reaches Postfix as
// well; Postfix then takes the user from it, and wants a dbname line all
// the same. Where the URL holds a secret, the definition's comment names
// it and says where it goes: a password to the passfile the URL names,
// else each into the query of hosts, the file then readable by root and
// Postfix alone (chown root:postfix, chmod 640); where it holds none, that
// a password goes to the ~/.pgpass of the user Postfix runs as.

#ifndef ROSTREL_POSTFIXMAP_H
#define ROSTREL_POSTFIXMAP_H

#include "database/aliasdifference.h"
#include "database/databasetarget.h"

#include <QStringList>

namespace rostrel {

// The map definition of `target`, for a file to be named in main.cf as
// `mapFile` (its comment shows the alias_maps line).
// For sqlite:mail.db run in /var/lib/rostrel:
//   dbpath = /var/lib/rostrel/mail.db
//   query = SELECT "members" FROM "aliases" WHERE "alias" = '%s'
// A table of virtual aliases (`VirtualAliasMaps`, keys that are addresses)
// is so too, its comment naming virtual_alias_maps in place of alias_maps.
enum class MapsParameter {
    AliasMaps,
    VirtualAliasMaps,
};
QString postfixMapConfig(const DatabaseTarget &target,
                         const QString &mapFile = QStringLiteral("/etc/postfix/rostrel-aliases.cf"),
                         MapsParameter parameter = MapsParameter::AliasMaps);

// The aliases of `rows` that Postfix 3.7 (Debian 12) may not find, or may
// read other members for, in `target`, in their order: a name with an
// upper-case letter anywhere, since Postfix folds the key to lower case
// before it looks; and for PostgreSQL a name or members with a character
// beyond ASCII, since its pgsql: client talks to the server in LATIN1, so
// that they reach it as other bytes, or not at all.
// aliasesPostfixMayMisread(pgsql, {{"ann", "a"}, {"jörg", "j"}, {"Bob", "b"}}) == {"jörg", "Bob"}
QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const QList<AliasRow> &rows);
// The same of rows in UTF-8.
QStringList aliasesPostfixMayMisread(const DatabaseTarget &target, const RowBytes &rows);

} // namespace rostrel

#endif // ROSTREL_POSTFIXMAP_H
