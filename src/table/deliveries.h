// What a member of an alias delivers to, and which aliases are the site's
// own, as a mail administrator reads a change: the members and names that
// deserve a second look before a new aliases file goes live.
//
// Contract: members are read as the aliases reader gives them (white space
// around them dropped, quotes kept); names are compared as the mail system
// compares them, ignoring the case of ASCII letters.

#ifndef ROSTREL_DELIVERIES_H
#define ROSTREL_DELIVERIES_H

#include <QByteArrayView>
#include <QStringView>

namespace rostrel {

enum class Delivery {
    Address, // a mailbox or another alias
    Command, // "|/usr/bin/vacation carl": the mail system runs it
    File,    // "/var/mail/archive": the mail system appends to it
    Include, // ":include:/etc/mail/lists/news": members read from a file
};

// What `member` delivers to, in double quotes or not.
// deliveryOf(u"\"|/usr/bin/vacation carl\"") == Delivery::Command
// deliveryOf(u":INCLUDE:/etc/list") == Delivery::Include, deliveryOf(u"ann") == Delivery::Address
Delivery deliveryOf(QStringView member);
// The same for a member in UTF-8.
Delivery deliveryOf(QByteArrayView member);

// True for the aliases whose mail every site must get right: root,
// postmaster, abuse, MAILER-DAEMON, hostmaster, webmaster and security.
// isPrivilegedAlias(u"Postmaster") == true, isPrivilegedAlias(u"staff") == false
bool isPrivilegedAlias(QStringView name);
// The same for a name in UTF-8.
bool isPrivilegedAlias(QByteArrayView name);

} // namespace rostrel

#endif // ROSTREL_DELIVERIES_H
