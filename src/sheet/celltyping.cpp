// Which texts a spreadsheet program re-types (declared in celltyping.h).
//
// The forms are those that Calc 7.4 was seen to take, in the locales the
// header names, for numbers, dates, times, percentages, money and truth
// values, and those Excel is known to take besides (a leading sign or "@"
// as a formula, a month name run into a number as in "MARCH1"). Each form
// is matched whole; a date's month and day must be ones a calendar has, as
// the programs check them ("2024-13-45" and "13/13" stay text).

#include "sheet/celltyping.h"

#include "text/bytes.h"
#include "text/text.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <iterator>

namespace rostrel {

namespace {

QRegularExpression caseless(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

QRegularExpression caseless(const char *pattern)
{
    return caseless(QString::fromUtf8(pattern));
}

bool matches(const QRegularExpression &form, QStringView text)
{
    return form.match(text).hasMatch();
}

// The forms below all hold an ASCII digit (other digits stay text).
bool hasDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A number with or without grouping (1,000 1.000.000 1 000 1'000), a
// decimal point or comma, an exponent, a sign before or after it, in
// parentheses (negative), with a percent sign or a currency symbol.
bool isNumber(QStringView text)
{
    static const QRegularExpression number
            = caseless("^\\(?[-+]?(?:[$€£¥][ \\x{a0}]?)?[-+]?"
                       "(?:\\d+(?:[.,' \\x{a0}\\x{202f}]\\d{3})*(?:[.,]\\d*)?|[.,]\\d+)"
                       "(?:e[-+]?\\d+)?"
                       "(?:[ \\x{a0}]?(?:%|[$€£¥]))?[-+]?\\)?$");
    // A whole number and a fraction: 1 1/2.
    static const QRegularExpression fraction = caseless("^[-+]?\\d+ +\\d+/\\d+$");
    return matches(number, text) || matches(fraction, text);
}

bool isDay(int month, int day)
{
    static constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 && day >= 1 && day <= days.at(size_t(month - 1));
}

// Two or three groups of digits with one separator between them, in one
// of the orders the programs read with that separator: 2024-01-02, 24-01-02,
// 1/2/2024, 31/12, 1.2.2024, 2.1. and 1-2.
bool isNumericDate(QStringView text)
{
    static const QRegularExpression date = caseless("^(\\d{1,4})([-/.])(\\d{1,2})(?:\\2(\\d{1,4}))?(\\.?)$");
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch())
        return false;
    const QStringView first = match.capturedView(1), separator = match.capturedView(2);
    const int a = first.toInt(), b = match.capturedView(3).toInt();
    const bool threeGroups = match.hasCaptured(4);
    const int c = threeGroups ? match.capturedView(4).toInt() : 0;
    if (match.capturedLength(5) > 0 && (separator != u"." || threeGroups))
        return false; // a trailing dot only ends a day and a month: 2.1.
    if (!threeGroups) {
        if (first.size() > 2)
            return false;
        return isDay(b, a) || (separator != u"." && isDay(a, b)); // day first, or month first
    }
    const bool yearFirst = isDay(b, c);                       // 2024-01-02, 24-01-02, 2024.01.02
    const bool dayFirst = isDay(b, a);                        // 1.2.2024, 31/12/2024
    const bool monthFirst = separator != u"." && isDay(a, b); // 1/2/2024
    return yearFirst || (first.size() <= 2 && (dayFirst || monthFirst));
}

// The names of months in English, German and French, and their short
// forms, as the programs read them in dates.
constexpr QStringView monthNames[] = {
        u"jan",       u"january", u"januar",   u"jänner",  u"janv",     u"janvier", u"feb",     u"february",
        u"februar",   u"févr",    u"fév",      u"février", u"mar",      u"march",   u"märz",    u"mär",
        u"mrz",       u"mars",    u"apr",      u"april",   u"avr",      u"avril",   u"may",     u"mai",
        u"jun",       u"june",    u"juni",     u"juin",    u"jul",      u"july",    u"juli",    u"juil",
        u"juillet",   u"aug",     u"august",   u"août",    u"aoû",      u"sep",     u"sept",    u"september",
        u"septembre", u"oct",     u"october",  u"okt",     u"oktober",  u"octobre", u"nov",     u"november",
        u"novembre",  u"dec",     u"december", u"dez",     u"dezember", u"déc",     u"décembre"};

// The other words a number, a date or a time may hold: an exponent's e,
// the T between a date and a time, a clock's AM or PM (a.m. too).
constexpr QStringView numberWords[] = {u"e", u"t", u"am", u"pm", u"a", u"p", u"m"};

// TRUE and FALSE in the languages of the header.
constexpr QStringView truthValues[] = {u"true",      u"false", u"wahr", u"falsch", u"vrai",   u"faux",
                                       u"verdadero", u"falso", u"vero", u"waar",   u"onwaar", u"verdadeiro"};

template <size_t N>
bool isOneOf(QStringView word, const QStringView (&words)[N])
{
    return std::any_of(std::begin(words), std::end(words), [word](QStringView w) {
        return w.size() == word.size() && w.compare(word, Qt::CaseInsensitive) == 0;
    });
}

// A date with the name of a month before or after a day or a year: Jan 2,
// 2-Jan-2024, January 2024, dec-99, 1. Mai, and as Excel reads a name run
// into a number, MARCH1.
bool isNamedDate(QStringView text)
{
    static const QRegularExpression date = [] {
        QStringList names;
        for (QStringView name : monthNames)
            names.append(name.toString());
        return caseless("^(?:\\d{1,2}[-/ .]*)?(?:" + names.join(u'|')
                        + ")\\.?(?:[-/ .,]*\\d{1,4})?(?:[-/ .,]+\\d{1,4})?$");
    }();
    return hasDigit(text) && matches(date, text);
}

// Hours and minutes, seconds and their fractions, a 12-hour clock's AM or
// PM: 12:30, 1:2, 100:30, 12:30:15.5, 1:05 PM.
bool isTime(QStringView text)
{
    static const QRegularExpression time
            = caseless("^\\d+:\\d{1,2}(?::\\d{1,2})?(?:[.,]\\d+)?(?: ?(?:am|pm|a\\.m\\.|p\\.m\\.|a|p))?$");
    return matches(time, text);
}

// A date and a time after it: 2024-01-02 12:30, 2024-01-02T12:30.
bool isDateTime(QStringView text)
{
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c == u' ' || c == u'T' || c == u't') && isTime(text.sliced(i + 1)))
            return isNumericDate(text.first(i)) || isNamedDate(text.first(i));
    }
    return false;
}

bool isTruthValue(QStringView text)
{
    return isOneOf(text, truthValues);
}

// Whether `text` is made only of what numbers, dates and times are
// written with, a digit among them: digits, signs, separators, currency
// symbols, and words of monthNames and numberWords. Most cells, addresses
// ("ann@example.org") and names ("alias-12"), are not, and are passed over
// without a look at each form.
bool mayBeNumberOrDate(QStringView text)
{
    // First the characters alone: a digit, and nothing but letters, digits
    // and separators; the words are looked up only then.
    const QStringView separators(u" .,'-+/:()%$€£¥\u00a0\u202f");
    bool anyDigit = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            anyDigit = true;
        else if (!c.isLetter() && !separators.contains(c))
            return false;
    }
    if (!anyDigit)
        return false;
    bool digit = false;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c >= u'0' && c <= u'9') {
            digit = true;
            ++i;
        } else if (c.isLetter()) {
            qsizetype end = i + 1;
            while (end < text.size() && text.at(end).isLetter())
                ++end;
            const QStringView word = text.sliced(i, end - i);
            if (!isOneOf(word, numberWords) && !isOneOf(word, monthNames))
                return false;
            i = end;
        } else if (separators.contains(c)) {
            ++i;
        } else {
            return false;
        }
    }
    return digit;
}

// "=" begins a formula anywhere; Excel reads "+", "-" and "@" as its start too.
bool beginsFormula(QStringView text)
{
    return text.size() > 1 && QStringView(u"=+-@").contains(text.front());
}

} // namespace

bool spreadsheetRetypes(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    if (beginsFormula(text) || isTruthValue(text))
        return true;
    if (!mayBeNumberOrDate(text))
        return false;
    return isNumber(text) || isNumericDate(text) || isTime(text) || isNamedDate(text) || isDateTime(text);
}

bool spreadsheetRetypes(QByteArrayView utf8)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    QByteArrayView text = utf8;
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    // After an ASCII first character that begins no formula, an ASCII
    // character that is no letter, digit, separator of mayBeNumberOrDate
    // or white space makes the text no number, date, time or truth value
    // (letters only), whatever else it holds: such a character is not
    // trimmed away, and the rest of the checks would say no.
    static constexpr auto others = [] {
        std::array<bool, 256> other{};
        for (int c = 0x21; c < 0x7f; ++c)
            other[c] = !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        for (const char c : {'.', ',', '\'', '-', '+', '/', ':', '(', ')', '%', '$'})
            other[uchar(c)] = false;
        return other;
    }();
    if (!text.isEmpty() && uchar(text.front()) < 0x80 && text.front() != '=' && text.front() != '+'
        && text.front() != '-' && text.front() != '@') {
        for (const char c : text)
            if (others[uchar(c)])
                return false;
    }
    // A short ASCII text is widened on the stack, one unit a byte.
    char16_t units[64];
    if (utf8.size() <= qsizetype(std::size(units)) && isAscii(utf8)) {
        std::transform(utf8.begin(), utf8.end(), units, [](char c) { return char16_t(uchar(c)); });
        return spreadsheetRetypes(QStringView(units, utf8.size()));
    }
    return spreadsheetRetypes(decodedUtf8(utf8)); // a byte-order mark kept, as a cell keeps it
}

} // namespace rostrel
