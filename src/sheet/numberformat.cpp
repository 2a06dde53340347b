// What a number shows in an Excel number format (declared in numberformat.h).

#include "sheet/numberformat.h"

#include <QDate>
#include <QList>

#include <cmath>

namespace rostrel {

namespace {

struct Token
{
    enum Kind {
        Literal,
        Digit, // 0, # or ?, in `text`
        Point,
        Comma,
        Percent,
        Exponent,
        Year,
        Month,
        Minute,
        Day,
        Hour,
        Second,
        SubSecond,
        ElapsedHours,
        ElapsedMinutes,
        ElapsedSeconds,
        AmPm,
        TextValue,
        General,
        Fraction,
    };
    Kind kind;
    QString text;
    int count = 1;
};

struct Section
{
    QList<Token> tokens;
    bool dated = false;
    bool hasCondition = false;
};

bool isDateKind(Token::Kind kind)
{
    return kind >= Token::Year && kind <= Token::AmPm;
}

// The sections of `code`, split at the semicolons that are not quoted.
QStringList sectionsOf(const QString &code)
{
    QStringList sections;
    QString current;
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'\\' && i + 1 < code.size() && !quoted) {
            current += c;
            current += code.at(++i);
            continue;
        }
        if (c == u'"' && !bracket)
            quoted = !quoted;
        else if (c == u'[' && !quoted)
            bracket = true;
        else if (c == u']' && !quoted)
            bracket = false;
        if (c == u';' && !quoted && !bracket) {
            sections.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.append(current);
    return sections;
}

qsizetype runLength(const QString &code, qsizetype at)
{
    const QChar c = code.at(at).toLower();
    qsizetype end = at;
    while (end < code.size() && code.at(end).toLower() == c)
        ++end;
    return end - at;
}

// "[$€-407]" gives "€"; "[h]" counts hours past a day; colors and
// conditions show nothing.
void readBracket(const QString &inside, Section &section)
{
    if (inside.startsWith(u'$')) {
        const QString symbol = inside.mid(1).section(u'-', 0, 0);
        section.tokens.append(Token{Token::Literal, symbol});
        return;
    }
    const QString lower = inside.toLower();
    if (!lower.isEmpty() && lower.count(lower.at(0)) == lower.size()) {
        const QChar unit = lower.at(0);
        const int count = int(lower.size());
        if (unit == u'h')
            section.tokens.append(Token{Token::ElapsedHours, QString(), count});
        else if (unit == u'm')
            section.tokens.append(Token{Token::ElapsedMinutes, QString(), count});
        else if (unit == u's')
            section.tokens.append(Token{Token::ElapsedSeconds, QString(), count});
        if (unit == u'h' || unit == u'm' || unit == u's')
            section.dated = true;
        return;
    }
    if (lower.startsWith(u'<') || lower.startsWith(u'>') || lower.startsWith(u'='))
        section.hasCondition = true;
}

Section tokenized(const QString &code)
{
    Section section;
    auto literal = [&section](const QString &text) { section.tokens.append(Token{Token::Literal, text}); };
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        const QChar lower = c.toLower();
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            literal(code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1));
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' && i + 1 < code.size()) {
            literal(code.at(++i));
        } else if (c == u'_' && i + 1 < code.size()) {
            literal(QStringLiteral(" "));
            ++i;
        } else if (c == u'*' && i + 1 < code.size()) {
            ++i; // fills the cell's width: nothing in a text
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            readBracket(code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1), section);
            i = end < 0 ? code.size() : end;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            section.tokens.append(Token{Token::Digit, c});
        } else if (c == u'.') {
            section.tokens.append(Token{Token::Point, QString()});
        } else if (c == u',') {
            section.tokens.append(Token{Token::Comma, QString()});
        } else if (c == u'%') {
            section.tokens.append(Token{Token::Percent, QString()});
        } else if (lower == u'e' && i + 1 < code.size()
                   && (code.at(i + 1) == u'+' || code.at(i + 1) == u'-')) {
            section.tokens.append(Token{Token::Exponent, code.at(++i)});
        } else if (code.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            section.tokens.append(Token{Token::General, QString()});
            i += 6;
        } else if (code.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            section.tokens.append(Token{Token::AmPm, QString(), 2});
            section.dated = true;
            i += 4;
        } else if (code.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            section.tokens.append(Token{Token::AmPm, QString(), 1});
            section.dated = true;
            i += 2;
        } else if (lower == u'y' || lower == u'm' || lower == u'd' || lower == u'h' || lower == u's') {
            const int count = int(runLength(code, i));
            const Token::Kind kind = lower == u'y' ? Token::Year
                    : lower == u'm'                ? Token::Month
                    : lower == u'd'                ? Token::Day
                    : lower == u'h'                ? Token::Hour
                                                   : Token::Second;
            section.tokens.append(Token{kind, QString(), count});
            section.dated = true;
            i += count - 1;
        } else if (c == u'@') {
            section.tokens.append(Token{Token::TextValue, QString()});
        } else if (c == u'/' && !section.tokens.isEmpty() && section.tokens.last().kind == Token::Digit) {
            section.tokens.append(Token{Token::Fraction, QString()});
        } else {
            literal(c);
        }
    }
    return section;
}

// m is minutes right after an hour or right before a second, else months;
// ".00" after seconds are their fractions.
void settleTimeTokens(Section &section)
{
    QList<Token> &tokens = section.tokens;
    auto neighbour = [&tokens](qsizetype from, int step) {
        for (qsizetype j = from + step; j >= 0 && j < tokens.size(); j += step)
            if (isDateKind(tokens.at(j).kind))
                return tokens.at(j).kind;
        return Token::Literal;
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        Token &token = tokens[i];
        if (token.kind == Token::Month) {
            const Token::Kind before = neighbour(i, -1), after = neighbour(i, 1);
            if (before == Token::Hour || before == Token::ElapsedHours || after == Token::Second
                || after == Token::ElapsedSeconds)
                token.kind = Token::Minute;
        } else if (token.kind == Token::Point && i > 0
                   && (tokens.at(i - 1).kind == Token::Second
                       || tokens.at(i - 1).kind == Token::ElapsedSeconds)) {
            int digits = 0;
            while (i + 1 < tokens.size() && tokens.at(i + 1).kind == Token::Digit) {
                tokens.removeAt(i + 1);
                ++digits;
            }
            token = Token{Token::SubSecond, QString(), digits};
        }
    }
}

const char *const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char *const dayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString padded(qint64 number, int width)
{
    return QString::number(number).rightJustified(width, u'0');
}

// The day a serial number falls on. Excel counts 1900 as a leap year, as
// Lotus did: its day 60 is 29 February 1900, which was no day; the days
// before it are one later than the count says.
QDate dateOf(qint64 days, bool from1904)
{
    if (from1904)
        return QDate(1904, 1, 1).addDays(days);
    if (days < 60)
        return QDate(1899, 12, 31).addDays(days);
    return QDate(1899, 12, 30).addDays(days);
}

QString shownDate(double value, const Section &section, bool from1904)
{
    int subDigits = 0;
    bool twelveHour = false;
    for (const Token &token : section.tokens) {
        if (token.kind == Token::SubSecond)
            subDigits = qMax(subDigits, qMin(token.count, 3));
        if (token.kind == Token::AmPm)
            twelveHour = true;
    }
    const double scale = std::pow(10.0, subDigits);
    const double ticks = std::round(std::fabs(value) * 86400.0 * scale);
    if (!std::isfinite(ticks) || ticks > 9e15)
        return plainNumber(value);
    const qint64 allTicks = qint64(ticks);
    const qint64 seconds = allTicks / qint64(scale);
    const qint64 fraction = allTicks % qint64(scale);
    const qint64 days = seconds / 86400;
    const qint64 hour = (seconds / 3600) % 24, minute = (seconds / 60) % 60, second = seconds % 60;
    const QDate date = dateOf(days, from1904);
    QString shown = value < 0 ? QStringLiteral("-") : QString();
    for (const Token &token : section.tokens) {
        switch (token.kind) {
        case Token::Year:
            shown += token.count <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4);
            break;
        case Token::Month:
            if (token.count <= 2)
                shown += padded(date.month(), token.count);
            else if (token.count == 3)
                shown += QLatin1String(monthNames[date.month() - 1], 3);
            else if (token.count == 4)
                shown += QLatin1String(monthNames[date.month() - 1]);
            else
                shown += QLatin1String(monthNames[date.month() - 1], 1);
            break;
        case Token::Day:
            if (token.count <= 2)
                shown += padded(date.day(), token.count);
            else
                shown += token.count == 3 ? QLatin1String(dayNames[date.dayOfWeek() - 1], 3)
                                          : QLatin1String(dayNames[date.dayOfWeek() - 1]);
            break;
        case Token::Hour: {
            const qint64 clock = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
            shown += padded(clock, qMin(token.count, 2));
            break;
        }
        case Token::Minute:
            shown += padded(minute, qMin(token.count, 2));
            break;
        case Token::Second:
            shown += padded(second, qMin(token.count, 2));
            break;
        case Token::SubSecond:
            shown += u'.' + padded(fraction, subDigits).left(token.count);
            break;
        case Token::ElapsedHours:
            shown += padded(seconds / 3600, token.count);
            break;
        case Token::ElapsedMinutes:
            shown += padded(seconds / 60, token.count);
            break;
        case Token::ElapsedSeconds:
            shown += padded(seconds, token.count);
            break;
        case Token::AmPm:
            shown += token.count == 2 ? QLatin1String(hour < 12 ? "AM" : "PM")
                                      : QLatin1String(hour < 12 ? "A" : "P");
            break;
        case Token::Literal:
            shown += token.text;
            break;
        case Token::Comma:
            shown += u',';
            break;
        case Token::Point:
            shown += u'.';
            break;
        case Token::Percent:
            shown += u'%';
            break;
        default:
            break;
        }
    }
    return shown;
}

// The digits of the whole part, grouped in thousands where `grouped`,
// filled into the placeholders from the right: a 0 shows a zero where no
// digit is left, a ? a space, a # nothing.
QString wholePart(const QString &digits, const QList<QChar> &placeholders, bool grouped)
{
    QString shown = digits == u"0" ? QString() : digits;
    for (qsizetype i = placeholders.size() - 1 - shown.size(); i >= 0; --i) {
        if (placeholders.at(i) == u'0')
            shown.prepend(u'0');
        else if (placeholders.at(i) == u'?')
            shown.prepend(u' ');
    }
    if (grouped) {
        const qsizetype start = shown.size() - shown.trimmed().size();
        for (qsizetype at = shown.size() - 3; at > start; at -= 3)
            shown.insert(at, u',');
    }
    return shown;
}

// The decimals, their trailing zeros dropped where the placeholders are #,
// and shown as spaces where they are ?.
QString decimalPart(QString digits, const QList<QChar> &placeholders)
{
    for (qsizetype i = placeholders.size() - 1; i >= 0 && digits.at(i) == u'0'; --i) {
        if (placeholders.at(i) == u'#')
            digits.chop(1);
        else if (placeholders.at(i) == u'?')
            digits[i] = u' ';
        else
            break;
    }
    return digits;
}

QString shownDigits(double value, const Section &section, bool signed_)
{
    QList<QChar> whole, decimals, exponent;
    bool grouped = false, pointSeen = false, exponentSeen = false;
    int percents = 0, scaleCommas = 0;
    QString exponentSign;
    const QList<Token> &tokens = section.tokens;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind == Token::Fraction || token.kind == Token::General)
            return (signed_ && value < 0 ? QStringLiteral("-") : QString()) + plainNumber(std::fabs(value));
        if (token.kind == Token::Digit)
            (exponentSeen ? exponent : pointSeen ? decimals : whole).append(token.text.at(0));
        else if (token.kind == Token::Point)
            pointSeen = true;
        else if (token.kind == Token::Percent)
            ++percents;
        else if (token.kind == Token::Exponent) {
            exponentSeen = true;
            exponentSign = token.text;
        } else if (token.kind == Token::Comma) {
            const bool digitAfter = i + 1 < tokens.size() && tokens.at(i + 1).kind == Token::Digit;
            if (digitAfter && !pointSeen && !exponentSeen)
                grouped = true;
            else if (!digitAfter)
                ++scaleCommas;
        }
    }
    double number = std::fabs(value) * std::pow(100.0, percents) / std::pow(1000.0, scaleCommas);
    int power = 0;
    if (exponentSeen && number != 0) {
        power = int(std::floor(std::log10(number)));
        number /= std::pow(10.0, power);
        if (std::round(number * std::pow(10.0, decimals.size())) >= 10 * std::pow(10.0, decimals.size())) {
            number /= 10;
            ++power;
        }
    }
    const QString fixed = QString::number(number, 'f', int(decimals.size()));
    const qsizetype point = fixed.indexOf(u'.');
    const QString wholeShown = wholePart(point < 0 ? fixed : fixed.left(point), whole, grouped);
    const QString decimalsShown = point < 0 ? QString() : decimalPart(fixed.mid(point + 1), decimals);
    const bool negative = signed_ && value < 0 && (fixed.toDouble() != 0);

    QString shown = negative ? QStringLiteral("-") : QString();
    bool numberDone = false;
    for (const Token &token : tokens) {
        if (token.kind == Token::Literal) {
            shown += token.text;
        } else if (token.kind == Token::Percent) {
            shown += u'%';
        } else if (token.kind == Token::TextValue) {
            shown += plainNumber(value);
        } else if ((token.kind == Token::Digit || token.kind == Token::Point) && !numberDone) {
            numberDone = true;
            shown += wholeShown;
            if (pointSeen)
                shown += u'.' + decimalsShown;
        } else if (token.kind == Token::Exponent) {
            shown += u'E';
            if (power < 0)
                shown += u'-';
            else if (exponentSign == u"+")
                shown += u'+';
            shown += padded(std::abs(power), int(qMax<qsizetype>(1, exponent.size())));
        }
    }
    return shown;
}

} // namespace

QString builtinNumberFormat(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("$#,##0_);($#,##0)");
    case 6:
        return QStringLiteral("$#,##0_);[Red]($#,##0)");
    case 7:
        return QStringLiteral("$#,##0.00_);($#,##0.00)");
    case 8:
        return QStringLiteral("$#,##0.00_);[Red]($#,##0.00)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/??");
    case 14:
        return QStringLiteral("m/d/yyyy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yyyy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mmss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return QString();
    }
}

CellType numberFormatType(const QString &code)
{
    Section section = tokenized(sectionsOf(code).first());
    settleTimeTokens(section);
    bool date = false, time = false, percent = false, currency = false;
    for (const Token &token : section.tokens) {
        switch (token.kind) {
        case Token::Year:
        case Token::Month:
        case Token::Day:
            date = true;
            break;
        case Token::Hour:
        case Token::Minute:
        case Token::Second:
        case Token::ElapsedHours:
        case Token::ElapsedMinutes:
        case Token::ElapsedSeconds:
        case Token::AmPm:
            time = true;
            break;
        case Token::Percent:
            percent = true;
            break;
        case Token::Literal:
            for (QChar c : token.text)
                if (c.category() == QChar::Symbol_Currency)
                    currency = true;
            break;
        default:
            break;
        }
    }
    return date        ? CellType::Date
            : time     ? CellType::Time
            : percent  ? CellType::Percent
            : currency ? CellType::Currency
                       : CellType::Number;
}

QString shownNumber(double value, const QString &code, bool from1904)
{
    if (!std::isfinite(value))
        return plainNumber(value);
    const QStringList sections = sectionsOf(code);
    // One section serves all numbers; of two, the second is for negative
    // ones; of three or more, the third is for zero. A section of its own
    // shows a negative number without its sign.
    qsizetype chosen = 0;
    if (sections.size() >= 2 && value < 0)
        chosen = 1;
    else if (sections.size() >= 3 && value == 0)
        chosen = 2;
    Section section = tokenized(sections.at(chosen));
    if (section.hasCondition) // [>100] and the like: not followed; the first section shows all
        section = tokenized(sections.first());
    settleTimeTokens(section);
    if (section.tokens.isEmpty())
        return chosen == 0 ? plainNumber(value) : QString();
    if (section.dated)
        return value < 0 ? plainNumber(value) : shownDate(value, section, from1904);
    return shownDigits(chosen == 1 ? std::fabs(value) : value, section, chosen == 0);
}

QString plainNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    QString shown = QString::number(value, 'g', 15);
    const qsizetype e = shown.indexOf(u'e');
    if (e < 0)
        return shown;
    // "1e+20" is written "1E+20", and "1e-07" "1E-07", as spreadsheets do.
    return shown.left(e) + u'E' + shown.mid(e + 1);
}

} // namespace rostrel
