// Comment, item and CSV cell splitting (declared in text.h).
//
// Contract: pure functions of their arguments. takeItem reports unbalanced
// double quotes with qDebug(), naming the whole text it was given, and still
// takes the item; takeQuietItem takes it the same way and says nothing;
// unpairedQuote says the same in words of its own, for a caller that
// reports it as an error; nothing else here writes a message.

#include "text.h"
#include "itemspace_p.h"

#include <QDebug>

namespace rostrel {

namespace {

const QChar doubleQuote = u'"';

// A double quote in the middle of an unquoted item, as in a"b, still counts as Balanced: only the
// first and last characters of an item are looked at.
enum class Quotes {
    Balanced,
    NotClosed, // the item begins with a quote that no quote closes
    NotOpened, // the item ends with a quote, but does not begin with one
};

// takeItem's work: `quotes` says whether the item's quotes pair up.
QString takeCheckedItem(const QString &line, QString &item, Quotes &quotes)
{
    // Set before any return, because the callers pass an uninitialised variable and read it
    // afterwards.
    quotes = Quotes::Balanced;
    const qsizetype first = findItemSpace(line, 0, false);
    // Nothing but white space is left, so the item is empty and the rest is too. Trailing white
    // space thus yields one more, empty item, which splitItems drops and splitItemsAfter keeps.
    if (first < 0) {
        item.clear();
        return QString();
    }

    if (line.at(first) == doubleQuote) {
        const qsizetype close = line.indexOf(doubleQuote, first + 1);
        if (close < 0) {
            quotes = Quotes::NotClosed;
            // Without a closing quote the item runs to the end of the line, white space included.
            item = line.mid(first + 1);
            return QString();
        }
        // For "a b" c, first is 0 and close is 4, so the item is the 3 characters from 1 and the
        // rest starts at 5. `item` is written before `line` is read again, so the two must be
        // different objects.
        item = line.mid(first + 1, close - first - 1);
        return line.mid(close + 1);
    }

    // The white space that ends the item stays at the front of the rest; the next call skips it.
    const qsizetype end = findItemSpace(line, first, true);
    item = end < 0 ? line.mid(first) : line.mid(first, end - first);
    if (item.endsWith(doubleQuote))
        quotes = Quotes::NotOpened;
    return end < 0 ? QString() : line.mid(end);
}

} // namespace

QString splitComment(const QString &text, QString &comment)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == doubleQuote || c == u'\'')
            quoted = !quoted;
        else if (c == u'#' && !quoted) {
            // `comment` is stored before the body is cut from `text`, so it must not be the same
            // object as `text`.
            comment = text.mid(i + 1);
            return text.left(i);
        }
    }
    // A quote left open hides every later "#", so the whole text comes back as body.
    return text;
}

QString stripComment(const QString &text)
{
    QString scratch;
    return splitComment(text, scratch);
}

QString cutComment(QString &line)
{
    QString comment;
    line = splitComment(line, comment);
    return comment;
}

bool isBlankLine(const QString &line)
{
    return stripComment(line).simplified() == QLatin1String("");
}

QString takeItem(const QString &line, QString &item)
{
    Quotes quotes;
    const QString rest = takeCheckedItem(line, item, quotes);
    if (quotes == Quotes::NotClosed)
        qDebug() << QStringLiteral("In a line [%1] item is started from quote but not ended by quote")
                            .arg(line);
    else if (quotes == Quotes::NotOpened)
        qDebug() << QStringLiteral("In a line [%1] item is started from not quote but ended by quote")
                            .arg(line);
    return rest;
}

QString takeQuietItem(const QString &line, QString &item)
{
    Quotes quotes;
    return takeCheckedItem(line, item, quotes);
}

QString unpairedQuote(const QString &line)
{
    QString rest = line;
    QString item;
    while (rest != QLatin1String("")) {
        Quotes quotes;
        rest = takeCheckedItem(rest, item, quotes);
        if (quotes == Quotes::NotClosed)
            return QStringLiteral("the double quote before %1 is not closed").arg(item);
        // The item still holds its closing quote here, so the message shows it.
        if (quotes == Quotes::NotOpened)
            return QStringLiteral("the double quote that ends %1 opens nothing").arg(item);
    }
    return QString();
}

QStringList splitItems(const QString &line)
{
    QStringList items;
    QString rest = line;
    QString item;
    while (rest != QLatin1String("")) {
        // Each call gets only what is left, so a diagnostic names that remainder, not the whole of
        // `line`.
        rest = takeItem(rest, item);
        if (item != QLatin1String(""))
            items.append(item);
    }
    return items;
}

bool hasPrefix(const QString &line, const QString &prefix)
{
    // left() gives the whole line when it is shorter than the prefix, which then compares unequal.
    return QStringView(line).left(prefix.size()) == prefix;
}

QStringList splitItemsAfter(const QString &line, const QString &prefix)
{
    QStringList items;
    QString rest = line.mid(prefix.size());
    QString item;
    while (rest != QLatin1String("")) {
        rest = takeItem(rest, item);
        items.append(item);
    }
    return items;
}

bool matchKeyword(const QString &line, QStringList &items, int minCount, const QString &keyword)
{
    if (!hasPrefix(line, keyword))
        return false;
    // `items` is replaced even when there turn out to be too few. An empty last item counts: "KEY
    // a" followed by a space gives {"a", ""}, which satisfies a minCount of 2.
    items = splitItemsAfter(line, keyword);
    return items.size() >= minCount;
}

QString takeCsvItem(const QString &line, QString &cell)
{
    cell.clear();
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == doubleQuote)
            quoted = !quoted;
        else if (c == u',' && !quoted)
            return line.mid(i + 1);
        else
            cell.append(c);
    }
    return QString();
}

QString takeEscapedCsvItem(const QString &line, QString &cell)
{
    if (line.startsWith(u',')) {
        cell.clear();
        return line.mid(1);
    }

    // A cell that doesn't begin with a quote is taken literally up to the comma, so a"b,c gives
    // a"b.
    if (!line.startsWith(doubleQuote)) {
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0) {
            cell = line;
            return QString();
        }
        cell = line.left(comma);
        return line.mid(comma + 1);
    }

    cell.clear();
    // True after a quote whose meaning the next character decides: another quote makes the pair
    // one literal quote, anything else shows that the cell was closed. In "x""y",z the quote at 3
    // completes a pair, while the one at 5 is followed by the comma at 6, which ends the loop.
    bool quotePending = false;
    qsizetype i = 1;
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quotePending) {
            if (c != doubleQuote)
                break;
            cell.append(c);
            quotePending = false;
        } else if (c == doubleQuote) {
            quotePending = true;
        } else {
            cell.append(c);
        }
    }
    // The line ended with the closing quote or before one came; either way the cell keeps what was
    // gathered.
    if (i == line.size())
        return QString();
    // The search starts at the character after the closing quote, and what stands before the comma
    // is dropped: in "ab"xy,z, i is 4 and the comma is at 6, so xy is lost.
    const qsizetype comma = line.indexOf(u',', i);
    return comma < 0 ? QString() : line.mid(comma + 1);
}

} // namespace rostrel
