// A member as the mail system reads it (declared in memberreading.h).

#include "table/memberreading.h"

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

// Appends the addresses of the tokens [from, to) of one part of the list
// (between "," or ";"): display names before "<", words without one.
void addAddresses(QByteArrayView member, const QList<Token> &tokens, qsizetype from, qsizetype to,
                  QList<QByteArrayView> &addresses)
{
    const auto add = [&](qsizetype first, qsizetype last) {
        addresses.append(member.sliced(tokens.at(first).start, tokens.at(last).end - tokens.at(first).start));
    };
    while (from < to) {
        qsizetype angle = from;
        while (angle < to && tokens.at(angle).op != '<')
            ++angle;
        if (angle < to) {
            qsizetype close = angle;
            while (close < to && tokens.at(close).op != '>')
                ++close;
            close = qMin(close, to - 1);
            add(from, close);
            from = close + 1;
            continue;
        }
        qsizetype first = from;
        for (qsizetype k = from + 1; k < to; ++k) {
            if (tokens.at(k).kind == Token::Word && tokens.at(k - 1).kind == Token::Word) {
                add(first, k - 1);
                first = k;
            }
        }
        add(first, to - 1);
        return;
    }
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
    const QList<Token> tokens = tokensOf(member);
    QList<QByteArrayView> addresses;
    qsizetype from = 0;
    for (qsizetype k = 0; k <= tokens.size(); ++k) {
        if (k < tokens.size() && tokens.at(k).op != ',' && tokens.at(k).op != ';')
            continue;
        addAddresses(member, tokens, from, k, addresses);
        from = k + 1;
    }
    return addresses;
}

QByteArray deliveredAddress(QByteArrayView delivery)
{
    const QList<Token> tokens = tokensOf(delivery);
    // The address between angle brackets, where there are some.
    qsizetype from = 0, to = tokens.size();
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        if (tokens.at(k).op == '<') {
            from = k + 1;
            to = from;
            while (to < tokens.size() && tokens.at(to).op != '>')
                ++to;
            break;
        }
    }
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
