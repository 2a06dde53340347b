// A member of an alias as the mail system reads it: how many deliveries it
// is, and the text Postfix keeps of it.
//
// Contract: the local delivery agent reads an alias's value as a list of
// addresses, the way Postfix's address parser reads a header (RFC 822, with
// Postfix's own leniencies; checked against `sendmail -bv` in the tests):
//  - white space (space, tab, CR, LF, VT, FF) outside double quotes parts
//    tokens; text in double quotes is one word, a backslash escaping the
//    next character; text in parentheses is a comment, nested, which the
//    mail system drops; text in brackets is a domain literal, one word; a
//    backslash outside them escapes the next character into a word;
//  - "," and ";" part addresses; < > @ : . % ! | and a stray ) or ] are
//    operators; any other run of characters is a word (an atom);
//  - the list is read from its end backwards: an address in angle brackets
//    runs from its ">" back to the nearest "<", a display name before it
//    back to a "," ";" ":" or ">" ("Joe User <joe@example.org>" is one
//    delivery; "a > b" is a and b); what follows ">" is another address;
//  - otherwise two words with nothing between them but white space or a
//    comment are two addresses: "/var/mail/x  y" is the file /var/mail/x
//    and the user y, `bob "|/usr/bin/x"` is bob and a command, x"y" is x
//    and y; an operator between two words joins them ("a . b" is a.b,
//    "| y" the command y, "a : b" the user a:b);
//  - RFC 822 group syntax, "name: members;": a ";" ends a group, and from
//    there on backwards a ":" starts one; the group's name and ":" deliver
//    nothing, the members in it are delivered ("grp: \"|/usr/bin/x\";" is
//    the command), and an empty group ("Undisclosed: ;") delivers nothing.
//    A group may span the members of an alias ("g: \"|/usr/bin/x\", bob;"),
//    as angle brackets may ("<ann, bob>"): the mail system reads an alias's
//    members as one list (deliveriesInList). In angle brackets, quotes,
//    comments and domain literals, ":" and ";" are text.
// The functions are stateless and linear in the member.

#ifndef ROSTREL_MEMBERREADING_H
#define ROSTREL_MEMBERREADING_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace rostrel {

// The members of `cell`: its parts between commas outside double quotes,
// comments and domain literals, each without the white space around it;
// empty ones left out.
// membersIn("ann, bob (Bob, Jr.)") == {"ann", "bob (Bob, Jr.)"}
QList<QByteArrayView> membersIn(QByteArrayView cell);

// The deliveries the mail system reads in `member`, each as the text that
// gives it, from its first token to its last, in order; none for a member
// of white space or comments only.
// deliveriesIn("/var/mail/x  y") == {"/var/mail/x", "y"}
// deliveriesIn("Joe User <joe@example.org>") == {"Joe User <joe@example.org>"}
// deliveriesIn("\"|/usr/bin/x --a b\"") == {"\"|/usr/bin/x --a b\""}
QList<QByteArrayView> deliveriesIn(QByteArrayView member);
// The same, `groupEnded` telling whether a later member of the alias ends
// an RFC 822 group (a ":" in `member` then starts one); set when `member`
// holds a ";" that ends one.
// deliveriesIn("grp: \"|/usr/bin/x\";", g) == {"\"|/usr/bin/x\""}, g == true
QList<QByteArrayView> deliveriesIn(QByteArrayView member, bool &groupEnded);

// Whether the mail system reads a ";" in `member`, read alone, as the end
// of an RFC 822 group: the members before it, and what comes before the
// ";" in it, are then read as in a group.
// endsGroup("Undisclosed: ;") == true, endsGroup("bob;") == true, endsGroup("\"a;b\"") == false
bool endsGroup(QByteArrayView member);

// Whether the mail system may read `member` together with the members
// around it, so that only deliveriesInList tells its deliveries: it holds
// a ";" or angle brackets. One quick pass.
bool mayBeReadWithOthers(QByteArrayView member);

// A delivery of the members of an alias read as one list.
struct ListedDelivery
{
    qsizetype member; // the index of the member where it begins
    QByteArray
            text; // the text that gives it; for angle brackets around a comma, the members' parts joined by ", "
    bool inGroup; // whether a ";" after it ends an RFC 822 group
};

// The deliveries of `members`, the members of one alias in order, as the
// mail system reads the list they make: a group or angle brackets may span
// members.
// deliveriesInList({"g: \"|/usr/bin/x\"", "bob;"}) == {{0, "\"|/usr/bin/x\"", true}, {1, "bob", true}}
QList<ListedDelivery> deliveriesInList(const QList<QByteArrayView> &members);

// The address the local delivery agent takes from `delivery`, one of the
// deliveries deliveriesIn() gives, to tell what it delivers to (deliveries.h):
// comments dropped, the part between angle brackets where it has one (from
// its ">" back to the nearest "<"), the
// quotes of a quoted word taken away, a backslash's character kept without
// the backslash, white space between tokens dropped, and white space in
// quotes a space (as memberAsRead reads it). Checked against sendmail -bv
// in the tests.
// deliveredAddress("Joe <\"|/bin/x a\">") == "|/bin/x a", deliveredAddress("(c) /var/mail/x") == "/var/mail/x",
// deliveredAddress("\\|/bin/x") == "|/bin/x", deliveredAddress("\"\\\\|x\"") == "\\|x"
QByteArray deliveredAddress(QByteArrayView delivery);

// Whether `member` may be read otherwise than written, so that
// memberAsRead() would change it: it holds white space other than a lone
// space. One quick pass.
bool mayReadOtherwise(QByteArrayView member);

// `member` as postalias keeps it, for comparing members as the mail system
// reads them: each tab, CR, LF, VT and FF is a space, in double quotes
// too, and outside double quotes a run of white space is one space; white
// space around the member is dropped.
// memberAsRead("\"|/bin/x\ty\"") == "\"|/bin/x y\"", memberAsRead("a \t b") == "a b",
// memberAsRead("\"|/bin/x  y\"") == "\"|/bin/x  y\""
QByteArray memberAsRead(QByteArrayView member);

} // namespace rostrel

#endif // ROSTREL_MEMBERREADING_H
