// What a member of an alias delivers to, and which aliases are the site's
// own, as a mail administrator reads a change: the members and names that
// deserve a second look before a new aliases file goes live.
//
// Contract: members are read as the mail system reads them. A member (as
// the aliases reader gives it: white space around it dropped, quotes kept)
// is split into its deliveries by deliveriesIn (memberreading.h), the
// mail system's own reading, so that `bob "|/usr/bin/x"` is a user and a
// command; what one delivery delivers to is told by the address the local
// delivery agent takes from it (deliveredAddress): `Joe <"|/usr/bin/x">`
// and `(c) /var/mail/x` are a command and a file. The members of one alias
// are one list to the mail system, in which an RFC 822 group or angle
// brackets may span members (deliveriesInList). Names are compared as
// the mail system compares them, ignoring the case of ASCII letters.

#ifndef ROSTREL_DELIVERIES_H
#define ROSTREL_DELIVERIES_H

#include "table/virtualkeys.h"

#include <QByteArrayView>
#include <QStringView>

namespace rostrel {

enum class Delivery {
    Address, // a mailbox or another alias
    Command, // "|/usr/bin/vacation carl": the mail system runs it
    File,    // "/var/mail/archive": the mail system appends to it
    Include, // ":include:/etc/mail/lists/news": members read from a file
};

// What one delivery delivers to: a command where its address begins with
// "|", a file where it begins with "/", an include where it begins with
// ":include:" in any case; an address that begins with a backslash is a
// user's ("\"\\\\|x\"" is the user \|x).
// deliveryOf(u"\"|/usr/bin/vacation carl\"") == Delivery::Command
// deliveryOf(u"Joe <\"|/usr/bin/x\">") == Delivery::Command, deliveryOf(u"\\|/usr/bin/x") == Delivery::Command
// deliveryOf(u":INCLUDE:/etc/list") == Delivery::Include, deliveryOf(u"ann") == Delivery::Address
Delivery deliveryOf(QStringView delivery);
// The same for a delivery in UTF-8.
Delivery deliveryOf(QByteArrayView delivery);

// Whether the mail system reads a command, a file or an include among
// the deliveries of `member`. One quick pass over a member that is one
// plain address, as nearly all are.
// deliversBeyondAddresses("bob \"|/usr/bin/x\"") == true, deliversBeyondAddresses("ann@example.org") == false
bool deliversBeyondAddresses(QByteArrayView member);

// Whether the mail system may read a command, a file or an include in
// `member`, read alone or in the list of its alias's members: it delivers
// beyond addresses alone, or may be read with the members around it (an
// RFC 822 group, angle brackets: mayBeReadWithOthers in memberreading.h).
// A summary keeps such members to read the whole list. One quick pass over
// a plain member.
// mayDeliverBeyondAddresses("g: \"|/usr/bin/x\"") == false, mayDeliverBeyondAddresses("bob;") == true
bool mayDeliverBeyondAddresses(QByteArrayView member);

// Whether a summary marks the commands, files and includes of a table of
// `form`: those of an aliases file; a virtual alias table delivers to
// addresses only (virtual(5)), and what looks like a command there is an
// address.
bool marksDeliveriesOf(MapForm form);

// True for the aliases whose mail every site must get right: root,
// postmaster, abuse, MAILER-DAEMON, hostmaster, webmaster and security.
// isPrivilegedAlias(u"Postmaster") == true, isPrivilegedAlias(u"staff") == false
bool isPrivilegedAlias(QStringView name);
// The same for a name in UTF-8.
bool isPrivilegedAlias(QByteArrayView name);

// The names whose every change a summary marks. In an aliases file, the
// privileged aliases. In a virtual alias table (virtualkeys.h), a key
// whose user part is a privileged name, under any domain
// ("Postmaster@example.org") or none ("abuse", the user at the local
// domains), and a catch-all ("@example.org"), which takes the mail of
// every address of its domain that no other key names (virtual(5)), theirs
// among them.
enum class MarkedName {
    None,
    Privileged,
    CatchAll,
};
// markedName("abuse@example.org", MapForm::Virtual) == MarkedName::Privileged
// markedName("abuse@example.org", MapForm::Aliases) == MarkedName::None (no alias name holds "@")
// markedName("@example.org", MapForm::Virtual) == MarkedName::CatchAll
MarkedName markedName(QByteArrayView name, MapForm form);

} // namespace rostrel

#endif // ROSTREL_DELIVERIES_H
