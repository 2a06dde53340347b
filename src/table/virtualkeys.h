// The names and members of a virtual alias table (Postfix virtual(5),
// virtual_alias_maps), whose keys are addresses: what --virtual writes.
//
// Contract: a name is a key of one of three forms, all of which Postfix
// looks up in virtual_alias_maps: "user@domain" (one address), "@domain"
// (every address of the domain that no other key names, the catch-all),
// and "user" (the user at $myorigin and at the local domains). The user
// part is checked as an alias name is (aliaschecks.h), the domain must be a
// host name: labels of 1 to 63 ASCII letters, digits and hyphens, none
// beginning or ending with a hyphen, parted by dots, 253 characters at most
// in all. Postfix reads a key up to the first white space and a line whose
// first character is "#" as a comment, and has no quotes for a key: a name
// holding white space or one of ( ) < > [ ], or starting with "#", is
// refused. Members are addresses: a command ("|..."), a file ("/...") and
// an include (":include:...") are refused, as virtual(5) does not deliver
// to them, and so is "\name"; a member holding white space or one of
// " ( ) < > , ; : \ is refused too, as Postfix would read it as
// something else or as several addresses. Brackets stand only around the
// domain of an address literal ("ann@[192.0.2.1]").
// Each refusal is one sentence naming the name or member; "" when there is
// none. The messages name no row: the checks (aliaschecks.h) do.

#ifndef ROSTREL_VIRTUALKEYS_H
#define ROSTREL_VIRTUALKEYS_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace rostrel {

// The file and the database tables Rostrel writes: an aliases file
// (aliases(5)), or a virtual alias table (virtual(5)).
enum class MapForm {
    Aliases,
    Virtual,
};

// Why `name` can't be a key of a virtual alias table, or "". The user part
// (before the "@") is left to the checks of alias names.
// virtualNameProblem("sales@Example.org") == "", virtualNameProblem("@example.org") == ""
// virtualNameProblem("ann@example..org") names the empty label
QString virtualNameProblem(QByteArrayView name);

// The part of `name` before its "@", which is checked as an alias name is:
// "sales" of "sales@example.org", "" of "@example.org", all of "root".
QByteArrayView virtualUserPart(QByteArrayView name);

// Why `member`, of the alias `name`, can't be a value of a virtual alias
// table, or "".
// virtualMemberProblem("|/usr/bin/vacation", "ann@example.org") names the command
QString virtualMemberProblem(QByteArrayView member, QByteArrayView name);

// The key of `name` as it is written, its domain in lower case, as Postfix
// looks it up: virtualKey("Sales@Example.ORG") == "Sales@example.org".
QByteArray virtualKey(QByteArrayView name);

} // namespace rostrel

#endif // ROSTREL_VIRTUALKEYS_H
