// The checks of alias rows (declared in aliaschecks.h).

#include "table/aliaschecks.h"

#include "table/aliastable.h"
#include "table/names.h"
#include "text/text.h"

#include <algorithm>

namespace rostrel {

namespace {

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
    for (qsizetype j = 2; j < row.size(); ++j) {
        const QString &member = row.at(j);
        const QString problem = memberProblem(member);
        if (!problem.isEmpty())
            return fail(i,
                        QStringLiteral("member \"%1\" of alias \"%2\" holds %3").arg(member, name, problem));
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
    const qsizetype sameInUtf8 = firstOfFoldedName(name, key, i);
    if (sameInUtf8 >= 0)
        warn(i,
             QStringLiteral("alias \"%1\" differs from the alias on line %2 only in the case of letters "
                            "other than ASCII; a mail system that compares names in UTF-8 (postfix with "
                            "smtputf8_enable = yes) keeps only the first")
                     .arg(name, QString::number(sameInUtf8 + 1)));
    return true;
}

qsizetype AliasRowChecker::firstOfFoldedName(const QString &name, const QString &key, qsizetype i)
{
    // An ASCII name folds as its key does; a table of such names costs no
    // more than this check.
    if (!isOutsideAscii(name))
        return foldedRows.isEmpty() ? -1 : foldedRows.value(key, -1);
    const QString folded = name.toCaseFolded();
    qsizetype first = foldedRows.value(folded, -1);
    if (first < 0) {
        const auto ascii = firstRows.constFind(folded);
        if (ascii != firstRows.constEnd() && *ascii != i)
            first = *ascii;
    }
    if (!foldedRows.contains(folded))
        foldedRows.insert(folded, i);
    return first;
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
