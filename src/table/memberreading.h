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
//  - an address holding "<" is a display name, then the address up to ">"
//    ("Joe User <joe@example.org>" is one delivery), and what follows ">"
//    is another address;
//  - otherwise two words with nothing between them but white space or a
//    comment are two addresses: "/var/mail/x  y" is the file /var/mail/x
//    and the user y, `bob "|/usr/bin/x"` is bob and a command, x"y" is x
//    and y; an operator between two words joins them ("a . b" is a.b,
//    "| y" the command y).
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

// The address the local delivery agent takes from `delivery`, one of the
// deliveries deliveriesIn() gives, to tell what it delivers to (deliveries.h):
// comments dropped, the part between angle brackets where it has one, the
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
