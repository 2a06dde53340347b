// The checks of alias rows (declared in aliaschecks.h).

#include "table/aliaschecks.h"

#include "table/aliastable.h"
#include "table/names.h"
#include "text/text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace rostrel {

namespace {

// A character that hides what a name or an address is, where it stands.
struct HiddenCharacter
{
    char32_t c;
    const char *why; // "which does not show" and the like
};

// Why `c`, above U+007F, hides what the text around it is, or nullptr.
const char *whyHidden(char32_t c)
{
    if (u_hasBinaryProperty(UChar32(c), UCHAR_BIDI_CONTROL))
        return "which changes the order in which the text around it shows";
    switch (u_charType(UChar32(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return "which looks like a plain space";
    case U_FORMAT_CHAR:
        return "which does not show";
    default:
        return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ? "which does not show"
                                                                                   : nullptr;
    }
}

// Calls `take` with each character of `text` above U+007F that hides what
// the text is, its index and its size in code units; stops when `take`
// returns false.
template <typename Take>
void forEachHiddenCharacter(QStringView text, Take take)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (c < 0x80)
            continue;
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i + 1).unicode());
        if (const char *why = whyHidden(c); why && !take(HiddenCharacter{c, why}, i, pair ? 2 : 1))
            return;
        i += pair ? 1 : 0;
    }
}

// "U+200B", the way Unicode writes a code point.
QString codePoint(char32_t c)
{
    return QStringLiteral("U+%1").arg(QString::number(c, 16).toUpper().rightJustified(4, u'0'));
}

// "U+200B ZERO WIDTH SPACE"; the code point alone where Unicode gives no name.
QString describedCharacter(char32_t c)
{
    QString text = codePoint(c);
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = u_charName(UChar32(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_SUCCESS(status) && size > 0)
        text += u' ' + QString::fromLatin1(name, size);
    return text;
}

// `text` with each character that hides itself written as <U+200B>: a
// message holding a bidi control as it is would show garbled.
// shownWithHiddenCharacters(u"a\u200bb") == "a<U+200B>b"
QString shownWithHiddenCharacters(QStringView text)
{
    QString shown;
    qsizetype copied = 0;
    forEachHiddenCharacter(text, [&](const HiddenCharacter &hidden, qsizetype at, qsizetype size) {
        shown += text.sliced(copied, at - copied);
        shown += u'<' + codePoint(hidden.c) + u'>';
        copied = at + size;
        return true;
    });
    shown += text.sliced(copied);
    return shown;
}

// What the first character that hides itself makes of `text`, `what`
// being "name" or "address": "holds U+200B ZERO WIDTH SPACE, which does not
// show: the name is not what it seems"; "" when there is none. An ASCII
// text costs one quick pass.
QString hiddenCharacterProblem(QStringView text, const char *what)
{
    if (!isOutsideAscii(text))
        return QString();
    QString problem;
    forEachHiddenCharacter(text, [&](const HiddenCharacter &hidden, qsizetype, qsizetype) {
        problem = QStringLiteral("holds %1, %2: the %3 is not what it seems")
                          .arg(describedCharacter(hidden.c), QLatin1String(hidden.why), QLatin1String(what));
        return false;
    });
    return problem;
}

// What makes the mail system read `name` otherwise than written, or "".
// Sets `quote` when the name must be written in double quotes.
QString nameProblem(const QString &name, bool &quote)
{
    if (isItemWhiteSpace(name.front()))
        return QStringLiteral("alias name \"%1\" starts with white space: the mail system would read "
                              "the line as part of the alias above it")
                .arg(name);
    if (isItemWhiteSpace(name.back()))
        return QStringLiteral("alias name \"%1\" ends with white space, which the mail system would "
                              "drop")
                .arg(name);
    quote = false;
    for (QChar c : name) {
        switch (c.unicode()) {
        case u'\t':
            return QStringLiteral("alias name \"%1\" holds a tab, which the mail system would read as "
                                  "a space")
                    .arg(name);
        case u':':
        case u'"':
        case u',':
        case u'@':
        case u'%':
        case u'\\':
            return QStringLiteral("alias name \"%1\" holds \"%2\": an alias name is a local name, "
                                  "without : \" , @ % or \\")
                    .arg(name, QString(c));
        case u' ':
        case u'(':
        case u')':
        case u'<':
        case u'>':
        case u'[':
        case u']':
            quote = true; // the mail system would read these otherwise, unquoted
        }
    }
    const QString hidden = hiddenCharacterProblem(name, "name");
    if (!hidden.isEmpty())
        return QStringLiteral("alias name \"%1\" %2").arg(shownWithHiddenCharacters(name), hidden);
    return QString();
}

// A user's name as "\name" takes it: no white space, nothing that would
// make it a command, a file, an include, an address or a comment.
bool isPlainLocalName(QStringView name)
{
    const QStringView special = u"\\|/:@()<>[]\",;";
    return !name.isEmpty() && std::none_of(name.begin(), name.end(), [&special](QChar c) {
        return isItemWhiteSpace(c) || special.contains(c) || isControlCharacter(c);
    });
}

// What makes the mail system read `member` as something else, or take the
// members after it along, or "". It reads members as addresses: text in
// double quotes or in parentheses (a comment) runs to its closing mark, a
// backslash escapes the next character, and brackets enclose a domain.
QString memberProblem(const QString &member)
{
    bool quoted = false, bracket = false;
    int parentheses = 0;
    for (qsizetype i = 0; i < member.size(); ++i) {
        const char16_t c = member.at(i).unicode();
        if (quoted || parentheses > 0) {
            if (c == u'\\')
                ++i;
            else if (quoted && c == u'"')
                quoted = false;
            else if (!quoted)
                parentheses += c == u'(' ? 1 : c == u')' ? -1 : 0;
            continue;
        }
        switch (c) {
        case u'"':
            quoted = true;
            break;
        case u'(':
            parentheses = 1;
            break;
        case u'[':
            bracket = true;
            break;
        case u']':
            if (!bracket)
                return QStringLiteral("an unmatched \"]\", which the mail system would read otherwise");
            bracket = false;
            break;
        case u')':
            return QStringLiteral("an unmatched \")\", which the mail system would read otherwise");
        case u'\\':
            // "\bob": delivery to the user bob, skipping alias expansion.
            if (i == 0 && isPlainLocalName(QStringView(member).sliced(1)))
                return QString();
            return QStringLiteral("a backslash outside double quotes, which the mail system reads as an "
                                  "escape");
        }
    }
    if (quoted)
        return QStringLiteral("an unmatched double quote, which would take the members after it along");
    if (parentheses > 0)
        return QStringLiteral("an unmatched \"(\", which would take the members after it along");
    if (bracket)
        return QStringLiteral("an unmatched \"[\", which would take the members after it along");
    return QString();
}

bool isBlank(const QString &cell)
{
    return std::all_of(cell.begin(), cell.end(), isItemWhiteSpace);
}

} // namespace

qsizetype aliasLineSize(const QStringList &row)
{
    qsizetype size = row.at(1).size() + 4;
    for (qsizetype j = 2; j < row.size(); ++j)
        size += row.at(j).size() + 2;
    return size;
}

AliasRowChecker::AliasRowChecker(const QString &source, Problems &problems)
    : source(source), problems(problems)
{ }

bool AliasRowChecker::accepts(qsizetype i, const QStringList &row, bool &quote)
{
    if (row.size() < 2 || row.at(1).isEmpty())
        return warn(i, QStringLiteral("alias row without a name; no line written"));
    const QString &name = row.at(1);
    const QString why = nameProblem(name, quote);
    if (!why.isEmpty())
        return fail(i, why);
    bool blank = true;
    QStringList hiddenInMembers; // warnings, given once the row is known to give its line
    for (qsizetype j = 2; j < row.size(); ++j) {
        const QString &member = row.at(j);
        const QString problem = memberProblem(member);
        if (!problem.isEmpty())
            return fail(i,
                        QStringLiteral("member \"%1\" of alias \"%2\" holds %3").arg(member, name, problem));
        const QString hidden = hiddenCharacterProblem(member, "address");
        if (!hidden.isEmpty())
            hiddenInMembers.append(QStringLiteral("member \"%1\" of alias \"%2\" %3")
                                           .arg(shownWithHiddenCharacters(member), name, hidden));
        blank = blank && isBlank(member);
    }
    if (aliasLineSize(row) > maxAliasesEntryCharacters)
        return fail(i,
                    QStringLiteral("alias \"%1\" would give a line of more than %2 characters, more "
                                   "than Rostrel reads back from an aliases file")
                            .arg(name, QString::number(maxAliasesEntryCharacters)));
    if (blank)
        return warn(i,
                    QStringLiteral("alias \"%1\" has no members, and the mail system would "
                                   "ignore it; its line is left out")
                            .arg(name));
    const QString key = aliasKey(name);
    const auto first = firstRows.constFind(key);
    if (first != firstRows.constEnd())
        return warn(i,
                    QStringLiteral("alias \"%1\" has the name of the alias on line %2 (names "
                                   "are compared ignoring case); the mail system keeps the "
                                   "first, so this line is left out")
                            .arg(name, QString::number(*first + 1)));
    firstRows.insert(key, i);
    if (name != key)
        spellings.insert(key, name);
    for (const QString &text : std::as_const(hiddenInMembers))
        warn(i, text);
    const QString shadowing = firstOfFoldedName(name, key);
    if (!shadowing.isEmpty())
        warn(i,
             QStringLiteral("alias \"%1\" is shadowed by the alias \"%2\" on line %3: both fold to \"%4\", "
                            "differing only in the case of letters other than ASCII, and a mail system "
                            "that compares names in UTF-8 (postfix with smtputf8_enable = yes) keeps "
                            "only the first")
                     .arg(name, spellings.value(shadowing, shadowing),
                          QString::number(firstRows.value(shadowing) + 1), foldedName(name)));
    return true;
}

QString AliasRowChecker::firstOfFoldedName(const QString &name, const QString &key)
{
    // An ASCII name folds to its key; a table of such names costs no more
    // than this check.
    if (!isOutsideAscii(name))
        return foldedKeys.isEmpty() ? QString() : foldedKeys.value(key);
    const QString folded = foldedName(name);
    const auto found = foldedKeys.constFind(folded);
    if (found != foldedKeys.constEnd())
        return *found;
    // An earlier ASCII name has the folded name as its key.
    const bool ascii = folded != key && firstRows.contains(folded);
    foldedKeys.insert(folded, ascii ? folded : key);
    return ascii ? folded : QString();
}

bool AliasRowChecker::warn(qsizetype i, const QString &text)
{
    problems.append(problemAt(Problem::Warning, source, i, text));
    return false;
}

bool AliasRowChecker::fail(qsizetype i, const QString &text)
{
    problems.append(problemAt(Problem::Error, source, i, text));
    return false;
}

} // namespace rostrel
