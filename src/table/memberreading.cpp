// A member as the mail system reads it (declared in memberreading.h).

#include "table/memberreading.h"

#include <algorithm>
#include <cstring>

namespace rostrel {

namespace {

bool isWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The operators of the address parser; "," and ";" among them part
// addresses.
bool isOperator(char c)
{
    switch (c) {
    case '<':
    case '>':
    case '@':
    case ':':
    case '.':
    case '%':
    case '!':
    case '|':
    case ',':
    case ';':
    case ')':
    case ']':
        return true;
    default:
        return false;
    }
}

struct Token
{
    enum Kind {
        Word,
        Operator,
    };
    Kind kind;
    qsizetype start;
    qsizetype end;
    char op = 0; // the operator, for an Operator
};

// The index just past the text from `i` that `close` ends, a backslash
// escaping the next character, `nests` telling whether `open` opens one
// more level (comments nest); the end of `text` when nothing ends it.
qsizetype pastClosing(QByteArrayView text, qsizetype i, char open, char close, bool nests)
{
    int depth = 1;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            ++i;
        else if (nests && c == open)
            ++depth;
        else if (c == close && --depth == 0)
            return i + 1;
    }
    return text.size();
}

// The tokens of `member`, comments and white space dropped.
QList<Token> tokensOf(QByteArrayView member)
{
    QList<Token> tokens;
    for (qsizetype i = 0; i < member.size();) {
        const char c = member[i];
        if (isWhiteSpace(c)) {
            ++i;
        } else if (c == '(') {
            i = pastClosing(member, i, '(', ')', true);
        } else if (c == '"' || c == '[') {
            const qsizetype end = pastClosing(member, i, c, c == '"' ? '"' : ']', false);
            tokens.append({Token::Word, i, end});
            i = end;
        } else if (isOperator(c)) {
            tokens.append({Token::Operator, i, i + 1, c});
            ++i;
        } else {
            const qsizetype start = i;
            for (; i < member.size(); ++i) {
                const char d = member[i];
                if (d == '\\')
                    ++i;
                else if (isWhiteSpace(d) || isOperator(d) || d == '(' || d == '"' || d == '[')
                    break;
            }
            tokens.append({Token::Word, start, qMin(i, member.size())});
        }
    }
    return tokens;
}

// An address the mail system reads in a list of tokens: the tokens
// [first, last] give it (a display name and angle brackets with it), the
// tokens [from, to) are its address; `inGroup` tells whether a ";" after it
// ends an RFC 822 group.
struct ReadAddress
{
    qsizetype first;
    qsizetype last;
    qsizetype from;
    qsizetype to;
    bool inGroup;
};

// What ends a display name, read backwards from its "<".
bool endsDisplayName(char op)
{
    return op == ',' || op == ';' || op == ':' || op == '>';
}

// The addresses of `tokens`, read as Postfix's address parser reads a list:
// from its end backwards (checked against sendmail -bv in the tests).
//  - "," parts addresses; ";" does too, and ends a group: from there on
//    backwards, a ":" starts the group, and the group's name before it, up
//    to a ",", delivers nothing;
//  - ">" ends an address in angle brackets, which runs back to the nearest
//    "<" (or the start, where there is none); a display name before the
//    "<" runs back to a ",", ";", ":" or ">"; a ":" that ends it is
//    dropped, and in a group starts the group;
//  - otherwise an address runs back to a ",", ";" or ">", or a ":" in a
//    group, or to a word that follows a word.
// `groupEnded` is set where a ";" ends a group.
QList<ReadAddress> addressesOf(const QList<Token> &tokens, bool &groupEnded)
{
    QList<ReadAddress> found;
    bool group = groupEnded;
    const auto opAt
            = [&tokens](qsizetype k) { return tokens.at(k).kind == Token::Operator ? tokens.at(k).op : 0; };
    const auto skipGroupName = [&](qsizetype &i) {
        while (i >= 0 && opAt(i) != ',')
            --i;
    };
    for (qsizetype i = tokens.size() - 1; i >= 0;) {
        const char op = opAt(i);
        if (op == ';') {
            group = true;
            --i;
        } else if (op == ',') {
            --i;
        } else if (op == ':' && group) {
            --i;
            skipGroupName(i);
        } else if (op == '>') {
            const qsizetype close = i;
            qsizetype open = i - 1;
            while (open >= 0 && opAt(open) != '<')
                --open;
            qsizetype first = 0;
            i = open - 1;
            if (open >= 0) {
                while (i >= 0 && !endsDisplayName(opAt(i)))
                    --i;
                first = i + 1;
                if (i >= 0 && opAt(i) == ':') {
                    --i;
                    if (group)
                        skipGroupName(i);
                }
            }
            if (close > open + 1)
                found.append({first, close, open + 1, close, group});
        } else {
            const qsizetype last = i;
            for (; i >= 0; --i) {
                const char o = opAt(i);
                if (o == ',' || o == ';' || o == '>' || (o == ':' && group))
                    break;
                if (tokens.at(i).kind == Token::Word && i < last && tokens.at(i + 1).kind == Token::Word)
                    break;
            }
            found.append({i + 1, last, i + 1, last + 1, group});
        }
    }
    std::reverse(found.begin(), found.end());
    groupEnded = group;
    return found;
}

// The text of the tokens [first, last] of `text`.
QByteArrayView textOf(QByteArrayView text, const QList<Token> &tokens, qsizetype first, qsizetype last)
{
    return text.sliced(tokens.at(first).start, tokens.at(last).end - tokens.at(first).start);
}

} // namespace

QList<QByteArrayView> membersIn(QByteArrayView cell)
{
    QList<QByteArrayView> members;
    const auto add = [&](qsizetype start, qsizetype end) {
        while (start < end && isWhiteSpace(cell[start]))
            ++start;
        while (end > start && isWhiteSpace(cell[end - 1]))
            --end;
        if (end > start)
            members.append(cell.sliced(start, end - start));
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < cell.size();) {
        const char c = cell[i];
        if (c == '"' || c == '(' || c == '[') {
            i = pastClosing(cell, i, c, c == '"' ? '"' : c == '(' ? ')' : ']', c == '(');
        } else if (c == ',') {
            add(start, i);
            start = ++i;
        } else {
            i += c == '\\' ? 2 : 1;
        }
    }
    add(start, cell.size());
    return members;
}

QList<QByteArrayView> deliveriesIn(QByteArrayView member)
{
    bool groupEnded = false;
    return deliveriesIn(member, groupEnded);
}

QList<QByteArrayView> deliveriesIn(QByteArrayView member, bool &groupEnded)
{
    const QList<Token> tokens = tokensOf(member);
    QList<QByteArrayView> deliveries;
    for (const ReadAddress &address : addressesOf(tokens, groupEnded))
        deliveries.append(textOf(member, tokens, address.first, address.last));
    return deliveries;
}

bool endsGroup(QByteArrayView member)
{
    bool groupEnded = false;
    if (member.contains(';'))
        addressesOf(tokensOf(member), groupEnded);
    return groupEnded;
}

bool mayBeReadWithOthers(QByteArrayView member)
{
    return member.contains(';') || member.contains('<') || member.contains('>');
}

QList<ListedDelivery> deliveriesInList(const QList<QByteArrayView> &members)
{
    // The tokens of every member, a "," between two members, each token
    // knowing its member.
    QList<Token> tokens;
    QList<qsizetype> memberOf;
    for (qsizetype m = 0; m < members.size(); ++m) {
        if (m > 0) {
            tokens.append({Token::Operator, 0, 0, ','});
            memberOf.append(-1);
        }
        for (const Token &token : tokensOf(members.at(m))) {
            tokens.append(token);
            memberOf.append(m);
        }
    }
    bool groupEnded = false;
    QList<ListedDelivery> deliveries;
    for (const ReadAddress &address : addressesOf(tokens, groupEnded)) {
        const qsizetype firstMember = memberOf.at(address.first), lastMember = memberOf.at(address.last);
        ListedDelivery delivery{firstMember, QByteArray(), address.inGroup};
        if (firstMember == lastMember) {
            delivery.text
                    = textOf(members.at(firstMember), tokens, address.first, address.last).toByteArray();
        } else {
            // Angle brackets around a comma: the members' parts, joined.
            for (qsizetype m = firstMember; m <= lastMember; ++m) {
                const QByteArrayView text = members.at(m);
                const qsizetype from = m == firstMember ? tokens.at(address.first).start : 0;
                const qsizetype to = m == lastMember ? tokens.at(address.last).end : text.size();
                if (m > firstMember)
                    delivery.text += ", ";
                delivery.text += text.sliced(from, to - from);
            }
        }
        deliveries.append(delivery);
    }
    return deliveries;
}

QByteArray deliveredAddress(QByteArrayView delivery)
{
    const QList<Token> tokens = tokensOf(delivery);
    bool groupEnded = false;
    const QList<ReadAddress> addresses = addressesOf(tokens, groupEnded);
    if (addresses.isEmpty())
        return QByteArray();
    // A delivery is one address; of a text that is more, the last.
    const qsizetype from = addresses.last().from, to = addresses.last().to;
    QByteArray address;
    address.reserve(delivery.size());
    for (qsizetype k = from; k < to; ++k) {
        const Token &token = tokens.at(k);
        const QByteArrayView text = delivery.sliced(token.start, token.end - token.start);
        const bool quoted = text.startsWith('"');
        for (qsizetype i = quoted ? 1 : 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\\' && i + 1 < text.size())
                c = text[++i];
            else if (quoted && c == '"') // the closing quote
                break;
            else if (quoted && isWhiteSpace(c))
                c = ' ';
            address += c;
        }
    }
    return address;
}

bool mayReadOtherwise(QByteArrayView member)
{
    // Most members hold no byte up to the space: eight bytes at a time to
    // the first word that may.
    const quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    qsizetype from = 0;
    for (quint64 word; from + 8 <= member.size(); from += 8) {
        memcpy(&word, member.data() + from, 8);
        if (((word - 0x21 * ones) & ~word & highs) != 0)
            break;
    }
    for (qsizetype i = from; i < member.size(); ++i) {
        const char c = member[i];
        if (c >= '\t' && c <= '\r')
            return true;
        if (c == ' ' && (i == 0 || i + 1 == member.size() || member[i + 1] == ' ' || member[i - 1] == ' '))
            return true;
    }
    return false;
}

QByteArray memberAsRead(QByteArrayView member)
{
    QByteArray read;
    read.reserve(member.size());
    bool quoted = false;
    for (qsizetype i = 0; i < member.size(); ++i) {
        const char c = member[i];
        if (!isWhiteSpace(c)) {
            if (c == '\\' && i + 1 < member.size()) { // an escaped character is no white space
                read += c;
                read += member[++i];
                continue;
            }
            quoted = quoted != (c == '"');
            read += c;
        } else if (quoted) {
            read += ' ';
        } else if (!read.isEmpty() && !read.endsWith(' ')) {
            read += ' ';
        }
    }
    if (!quoted && read.endsWith(' '))
        read.chop(1);
    return read;
}

} // namespace rostrel
