// The names and members of a virtual alias table (declared in virtualkeys.h).

#include "table/virtualkeys.h"

#include "text/bytes.h"
#include "text/text.h"

namespace rostrel {

namespace {

// Checks the keys and members of a virtual alias table and makes the written form of a key,
// working on UTF-8 bytes. Both checks stop at the first thing they refuse and return one finished
// sentence, or an empty string, so the order of their tests decides which reason is reported. A
// key's domain is tested label by label, while its user part is only cut out for other checks. No
// state is kept between calls.
bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Why `domain` is not a host name, or "".
QString domainProblem(QByteArrayView domain)
{
    const qsizetype maxDomain = 253, maxLabel = 63;
    // Reached for a name such as "ann@", whose slice after the "@" is empty. Tested first, so that
    // the loop below does not report it as an empty label.
    if (domain.isEmpty())
        return QStringLiteral("has no domain after the \"@\"");
    if (domain.size() > maxDomain)
        return QStringLiteral("has a domain of more than %1 characters").arg(maxDomain);
    qsizetype start = 0;
    // The bound includes domain.size() on purpose: after "example.org." start is 12, the size, and
    // one more round finds the empty label behind the last dot. Without a trailing dot the last
    // round sets start to size + 1, which ends the loop.
    while (start <= domain.size()) {
        qsizetype dot = domain.indexOf('.', start);
        if (dot < 0)
            dot = domain.size();
        const QByteArrayView label = domain.sliced(start, dot - start);
        if (label.isEmpty())
            return QStringLiteral("has an empty label in its domain (a dot at its start, its end or "
                                  "beside another)");
        if (label.size() > maxLabel)
            return QStringLiteral("has a label of more than %1 characters in its domain").arg(maxLabel);
        // Bytes from 0x80 up are sorted out first, so the byte quoted in the second message is
        // ASCII and decodes on its own.
        for (const char c : label)
            if (uchar(c) >= 0x80)
                return QStringLiteral("holds a character beyond ASCII in its domain; write the domain as "
                                      "Postfix looks it up, in its ASCII form (xn--...)");
            else if (!isAsciiLetterOrDigit(c) && c != '-')
                return QStringLiteral("holds \"%1\" in its domain, where only ASCII letters, digits, "
                                      "hyphens and dots stand")
                        .arg(decodedUtf8(QByteArrayView(&c, 1)));
        // front() and back() need a label that is not empty, which the test above ensures.
        if (label.front() == '-' || label.back() == '-')
            return QStringLiteral("has a label beginning or ending with a hyphen in its domain");
        start = dot + 1;
    }
    return QString();
}

} // namespace

// The result is a view into the bytes of `name`, not a copy, so it is valid only as long as they
// are.
QByteArrayView virtualUserPart(QByteArrayView name)
{
    const qsizetype at = name.indexOf('@');
    return at < 0 ? name : name.first(at);
}

QString virtualNameProblem(QByteArrayView name)
{
    const auto refused = [&name](const QString &why) {
        // Both texts go into one arg() call, which fills the places in a single pass: a "%2"
        // inside the name stays as it is. Chained calls would replace it.
        return QStringLiteral("virtual alias key \"%1\" %2").arg(decodedUtf8(name), why);
    };
    if (name.startsWith('#'))
        return refused(QStringLiteral("starts with \"#\", which makes its line a comment"));
    for (const char c : name) {
        if (isItemSpaceByte(c))
            return refused(QStringLiteral("holds white space, which ends a key of a virtual alias table"));
        if (QByteArrayView("()<>[]").contains(c))
            return refused(QStringLiteral("holds \"%1\", which an address holds only in quotes, and a key "
                                          "of a virtual alias table has none")
                                   .arg(QLatin1Char(c)));
    }
    const qsizetype at = name.indexOf('@');
    // A name without "@" is the plain user form and has no domain to check; an empty name ends
    // here too, with no problem.
    if (at < 0)
        return QString();
    if (name.indexOf('@', at + 1) >= 0)
        return refused(QStringLiteral("holds more than one \"@\""));
    // Holds the reason the domain is refused, not the domain itself.
    const QString domain = domainProblem(name.sliced(at + 1));
    return domain.isEmpty() ? QString() : refused(domain);
}

QString virtualMemberProblem(QByteArrayView member, QByteArrayView name)
{
    const auto refused = [&](const QString &why) {
        return QStringLiteral("member \"%1\" of virtual alias \"%2\" %3")
                .arg(decodedUtf8(member), decodedUtf8(name), why);
    };
    // Starts with a colon because it follows straight on the reason: "is a command: a virtual
    // alias table ...".
    const QString undelivered = QStringLiteral(": a virtual alias table delivers to addresses only");
    // The four tests of the beginning come before the scan, which would refuse ":include:" and
    // "\name" too, but only for their ":" or "\".
    if (member.startsWith('|'))
        return refused(QStringLiteral("is a command") + undelivered);
    if (member.startsWith('/'))
        return refused(QStringLiteral("is a file") + undelivered);
    if (member.startsWith(":include:"))
        return refused(QStringLiteral("is an include") + undelivered);
    if (member.startsWith('\\'))
        return refused(QStringLiteral("is a local delivery (\\name)") + undelivered);
    const qsizetype literal = member.indexOf("@[");
    for (qsizetype i = 0; i < member.size(); ++i) {
        const char c = member[i];
        if (isItemSpaceByte(c))
            return refused(QStringLiteral("holds white space, which would part it into two addresses"));
        if (QByteArrayView("\"()<>,;:\\").contains(c))
            return refused(QStringLiteral("holds \"%1\", which Postfix would read as something else than "
                                          "part of an address")
                                   .arg(QLatin1Char(c)));
        const bool literalBracket = (c == '[' && i == literal + 1) || (c == ']' && i == member.size() - 1);
        // Without "@[" literal is -1 and literal + 1 is 0, which would let a "[" at the very start
        // pass; hence the test of literal >= 0. The endsWith() refuses an opening bracket that is
        // never closed.
        if ((c == '[' || c == ']') && !(literal >= 0 && literalBracket && member.endsWith(']')))
            return refused(QStringLiteral("holds \"%1\" other than around the domain of an address "
                                          "literal (ann@[192.0.2.1])")
                                   .arg(QLatin1Char(c)));
    }
    return QString();
}

QByteArray virtualKey(QByteArrayView name)
{
    QByteArray key = name.toByteArray();
    const qsizetype at = key.indexOf('@');
    if (at < 0)
        return key;
    // Only A to Z after the "@" change; the user part keeps its case, and bytes of UTF-8 sequences
    // are left alone.
    for (qsizetype i = at + 1; i < key.size(); ++i)
        if (key[i] >= 'A' && key[i] <= 'Z')
            key[i] = char(key[i] + ('a' - 'A'));
    return key;
}

} // namespace rostrel
