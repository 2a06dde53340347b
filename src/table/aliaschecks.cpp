// The checks of alias rows (declared in aliaschecks.h).
//
// The checks read a row's cells as UTF-8 bytes: every character they look
// for is ASCII. Only a cell holding a byte above 0x7F is decoded, to look
// for characters that hide what it is.

#include "table/aliaschecks.h"

#include "table/aliastable.h"
#include "table/cellchecks.h"
#include "table/deliveries.h"
#include "table/memberreading.h"
#include "table/names.h"
#include "table/virtualkeys.h"
#include "text/bytes.h"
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
    if (isAscii(text))
        return QString();
    QString problem;
    forEachHiddenCharacter(text, [&](const HiddenCharacter &hidden, qsizetype, qsizetype) {
        problem = QStringLiteral("holds %1, %2: the %3 is not what it seems")
                          .arg(describedCharacter(hidden.c), QLatin1String(hidden.why), QLatin1String(what));
        return false;
    });
    return problem;
}

// What a byte may mean to the checks, as bits: one look at each byte of
// a cell tells whether the cell needs the full checks above. Most cells
// are plain ASCII addresses, which need none.
enum ByteClass : uchar {
    OutsideAscii = 0x01,
    ItemSpace = 0x02,
    AddressMark = 0x04, // " ( ) [ ] \: memberProblem reads on
    Comma = 0x08,
    At = 0x10,
    NameMark = 0x20,   // a tab, : " , @ % \: nameProblem reads on
    QuotedName = 0x40, // a space, ( ) < > [ ]: the name goes in quotes
    Parting = 0x80,    // ; < >: the mail system may read a member as several
};

struct ByteClasses
{
    uchar of[256] = {};

    constexpr ByteClasses()
    {
        for (int b = 0x80; b < 0x100; ++b)
            of[b] = OutsideAscii;
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[uchar(c)] |= ItemSpace;
        for (const char c : {'"', '(', ')', '[', ']', '\\'})
            of[uchar(c)] |= AddressMark;
        of[uchar(',')] |= Comma;
        of[uchar('@')] |= At;
        for (const char c : {'\t', ':', '"', ',', '@', '%', '\\'})
            of[uchar(c)] |= NameMark;
        for (const char c : {' ', '(', ')', '<', '>', '[', ']'})
            of[uchar(c)] |= QuotedName;
        for (const char c : {';', '<', '>'})
            of[uchar(c)] |= Parting;
    }
};

constexpr ByteClasses byteClasses;

// The classes of the bytes of `cell`: those that any byte has, and those
// that every byte has.
struct CellClasses
{
    uchar any = 0;
    uchar every = 0xff;
};

CellClasses classesOf(QByteArrayView cell)
{
    CellClasses classes;
    const auto *const bytes = reinterpret_cast<const uchar *>(cell.data());
    const uchar *const of = byteClasses.of;
    qsizetype i = 0;
    // Four bytes a turn: addresses are some twenty bytes long.
    for (; i + 4 <= cell.size(); i += 4) {
        const uchar a = of[bytes[i]], b = of[bytes[i + 1]], c = of[bytes[i + 2]], d = of[bytes[i + 3]];
        classes.any |= a | b | c | d;
        classes.every &= a & b & c & d;
    }
    for (; i < cell.size(); ++i) {
        classes.any |= of[bytes[i]];
        classes.every &= of[bytes[i]];
    }
    return classes;
}

// mayNameAnAlias for a cell of the classes `classes`, without quotes or
// backslashes: its commas and "@" are known.
bool mayNameAnAlias(QByteArrayView cell, CellClasses classes)
{
    while (!cell.isEmpty() && isItemSpaceByte(cell.front()))
        cell = cell.sliced(1);
    if (cell.isEmpty())
        return false;
    if (classes.any & Comma)
        return true;
    const char first = cell.front();
    return first != '|' && first != '/' && first != ':' && !(classes.any & At);
}

// What makes the mail system read `name` otherwise than written, or "".
// Sets `quote` when the name must be written in double quotes.
QString nameProblem(QByteArrayView name, bool &quote)
{
    const auto text = [&name] { return decodedUtf8(name); };
    if (isItemSpaceByte(name.front()))
        return QStringLiteral("alias name \"%1\" starts with white space: the mail system would read "
                              "the line as part of the alias above it")
                .arg(text());
    if (isItemSpaceByte(name.back()))
        return QStringLiteral("alias name \"%1\" ends with white space, which the mail system would "
                              "drop")
                .arg(text());
    quote = false;
    const CellClasses classes = classesOf(name);
    if (!(classes.any & NameMark)) {
        quote = classes.any & QuotedName;
        if (!(classes.any & OutsideAscii))
            return QString();
    }
    for (const char c : name) {
        switch (c) {
        case '\t':
            return QStringLiteral("alias name \"%1\" holds a tab, which the mail system would read as "
                                  "a space")
                    .arg(text());
        case ':':
        case '"':
        case ',':
        case '@':
        case '%':
        case '\\':
            return QStringLiteral("alias name \"%1\" holds \"%2\": an alias name is a local name, "
                                  "without : \" , @ % or \\")
                    .arg(text(), QString(QLatin1Char(c)));
        case ' ':
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
            quote = true; // the mail system would read these otherwise, unquoted
        }
    }
    if (isAscii(name))
        return QString();
    const QString decoded = text();
    const QString hidden = hiddenCharacterProblem(decoded, "name");
    if (!hidden.isEmpty())
        return QStringLiteral("alias name \"%1\" %2").arg(shownWithHiddenCharacters(decoded), hidden);
    return QString();
}

// A user's name as "\name" takes it: no white space, nothing that would
// make it a command, a file, an include, an address or a comment.
bool isPlainLocalName(QByteArrayView name)
{
    const QByteArrayView special = "\\|/:@()<>[]\",;";
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isItemSpaceByte(name[i]) || special.contains(name[i]) || controlCharacterAt(name, i) >= 0)
            return false;
    return true;
}

// What makes the mail system read `member` as something else, or take the
// members after it along, or "". It reads members as addresses: text in
// double quotes or in parentheses (a comment) runs to its closing mark, a
// backslash escapes the next character, and brackets enclose a domain.
QString memberProblem(QByteArrayView member, qsizetype &units)
{
    bool quoted = false, bracket = false;
    int parentheses = 0;
    qsizetype angles = 0;
    for (qsizetype i = 0; i < member.size(); ++i) {
        const char c = member[i];
        // The length in UTF-16 code units, counted on the way (aliastable.h).
        units += (uchar(c) & 0xc0) != 0x80;
        units += uchar(c) >= 0xf0;
        if (quoted || parentheses > 0) {
            if (c == '\\' && i + 1 < member.size()) {
                ++i;
                units += (uchar(member[i]) & 0xc0) != 0x80;
                units += uchar(member[i]) >= 0xf0;
            } else if (quoted && c == '"')
                quoted = false;
            else if (!quoted)
                parentheses += c == '(' ? 1 : c == ')' ? -1 : 0;
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            break;
        case '(':
            parentheses = 1;
            break;
        case '[':
            bracket = true;
            break;
        case ']':
            if (!bracket)
                return QStringLiteral("an unmatched \"]\", which the mail system would read otherwise");
            bracket = false;
            break;
        case ')':
            return QStringLiteral("an unmatched \")\", which the mail system would read otherwise");
        case '<':
            angles += !bracket;
            break;
        case '>':
            // The mail system reads from a ">" back to the nearest "<", or to
            // the start of the alias's list, across the members before it.
            if (!bracket && angles-- == 0)
                return QStringLiteral(
                        "an unmatched \">\", from which the mail system reads an address in angle "
                        "brackets back to the start of the alias's members");
            break;
        case '\\':
            // "\bob": delivery to the user bob, skipping alias expansion.
            if (i == 0 && isPlainLocalName(member.sliced(1))) {
                units = utf16Length(member); // counted whole: the scan stops here
                return QString();
            }
            return QStringLiteral("a backslash outside double quotes, which the mail system reads as an "
                                  "escape");
        default:
            break;
        }
    }
    if (quoted)
        return QStringLiteral("an unmatched double quote, which would take the members after it along");
    if (parentheses > 0)
        return QStringLiteral("an unmatched \"(\", which would take the members after it along");
    if (bracket)
        return QStringLiteral("an unmatched \"[\", which would take the members after it along");
    if (angles > 0)
        return QStringLiteral("an unmatched \"<\", which would take the members after it along");
    return QString();
}

// Whether a member cell could hold the name of an alias: loops need a
// look only at the rows that have one (loops.h says which members lead
// on). A cell holding a comma may hold several members, and is looked at.
bool mayNameAnAlias(QByteArrayView cell)
{
    while (!cell.isEmpty() && isItemSpaceByte(cell.front()))
        cell = cell.sliced(1);
    if (cell.isEmpty())
        return false;
    if (cell.contains(','))
        return true;
    // "\\name": Postfix drops the backslash and looks name up.
    if (cell.size() > 1 && cell.front() == '\\' && cell.at(1) != '\\' && cell.at(1) != '"')
        cell = cell.sliced(1);
    const char first = cell.front();
    return first != '\\' && first != '|' && first != '/' && first != '"' && first != ':'
            && !cell.contains('@');
}

// What makes `name` no key of a virtual alias table, or "": its own checks
// (virtualkeys.h), then those of an alias name for its user part.
QString virtualKeyProblem(QByteArrayView name)
{
    const QString why = virtualNameProblem(name);
    const QByteArrayView user = virtualUserPart(name);
    bool quote = false;
    return why.isEmpty() && !user.isEmpty() ? nameProblem(user, quote) : why;
}

bool isBlank(QByteArrayView cell)
{
    return std::all_of(cell.begin(), cell.end(), isItemSpaceByte);
}

// "\"bob\"", or "\"|/usr/bin/x\" (a command)": a delivery as a message
// names it.
QString namedDelivery(QByteArrayView delivery)
{
    const Delivery kind = deliveryOf(delivery);
    const QString text = u'"' + decodedUtf8(delivery) + u'"';
    return kind == Delivery::Command    ? text + QStringLiteral(" (a command)")
            : kind == Delivery::File    ? text + QStringLiteral(" (a file)")
            : kind == Delivery::Include ? text + QStringLiteral(" (an :include: list)")
                                        : text;
}

// "\"a\", \"b\" and \"c\"", the first ten named and the rest counted.
template <typename Each>
QString namedDeliveries(qsizetype count, Each named)
{
    const qsizetype shown = 10;
    QStringList names;
    for (qsizetype k = 0; k < count && k < shown; ++k)
        names.append(named(k));
    if (count > shown)
        names.append(QStringLiteral("%1 more").arg(count - shown));
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// What makes the mail system read a member of `cell` otherwise than as one
// delivery of its own, or "": memberreading.h says how it reads one. Several
// deliveries; RFC 822 group syntax, where a ";" ends a group and a ":"
// before it starts one, which delivers to the members in it (and whose
// ";" would make a ":" in an earlier cell start one); a member in which it
// reads no address. A cell holding a control character other than a tab
// is refused as it is read (cellchecks.h), and not again here.
QString deliveriesProblem(QByteArrayView cell, QByteArrayView name)
{
    if (controlCharacterIn(cell) >= 0)
        return QString();
    const QList<QByteArrayView> members = membersIn(cell);
    bool group = false;
    QByteArrayView empty;
    for (const QByteArrayView member : members) {
        const QList<QByteArrayView> deliveries = deliveriesIn(member);
        if (deliveries.size() > 1)
            return QStringLiteral("member \"%1\" of alias \"%2\" is %3 deliveries to the mail system, %4: "
                                  "put each in a cell of its own (a command or a file whose name holds white "
                                  "space goes in double quotes)")
                    .arg(decodedUtf8(member), decodedUtf8(name), QString::number(deliveries.size()),
                         namedDeliveries(deliveries.size(), [&](qsizetype k) {
                             return u'"' + decodedUtf8(deliveries.at(k)) + u'"';
                         }));
        group = group || endsGroup(member);
        if (deliveries.isEmpty() && empty.isNull())
            empty = member;
    }
    if (group) {
        const QList<ListedDelivery> deliveries = deliveriesInList(members);
        if (deliveries.isEmpty())
            return QStringLiteral("member \"%1\" of alias \"%2\" is an empty RFC 822 group, which the mail "
                                  "system delivers nothing to: leave it out")
                    .arg(decodedUtf8(cell), decodedUtf8(name));
        return QStringLiteral("member \"%1\" of alias \"%2\" is an RFC 822 group to the mail system, which "
                              "delivers to what is in it: %3; put each in a cell of its own, without the "
                              "group's name, \":\" and \";\"")
                .arg(decodedUtf8(cell), decodedUtf8(name),
                     namedDeliveries(deliveries.size(),
                                     [&](qsizetype k) { return namedDelivery(deliveries.at(k).text); }));
    }
    if (!empty.isNull())
        return QStringLiteral("member \"%1\" of alias \"%2\" holds no address but a comment, which the mail "
                              "system delivers nothing to: leave it out")
                .arg(decodedUtf8(empty), decodedUtf8(name));
    return QString();
}

// A member cell of the classes `classes`, without quotes or backslashes,
// that is one member as the mail system reads it, delivering to an address.
bool isPlainMember(QByteArrayView cell, CellClasses classes)
{
    if (cell.isEmpty() || (classes.any & Comma) || isItemSpaceByte(cell.front())
        || isItemSpaceByte(cell.back()))
        return false;
    const char first = cell.front();
    return first != '|' && first != '/' && first != ':';
}

// A row's cells as the checks read them: in a table, or given apart.
struct TableRow
{
    const AliasTable &table;
    const AliasTable::Cell *cells;
    qsizetype count;

    qsizetype size() const { return count; }
    QByteArrayView at(qsizetype k) const { return table.view(cells[k]); }
    // The name, kept as its cell: the table outlives the checks.
    qsizetype addName(NameIndex &names, qsizetype row, size_t hash) const
    {
        return names.add(table, cells[1], row, hash);
    }
};

struct GivenRow
{
    const QList<QByteArrayView> &cells;

    qsizetype size() const { return cells.size(); }
    QByteArrayView at(qsizetype k) const { return cells.at(k); }
    qsizetype addName(NameIndex &names, qsizetype row, size_t hash) const
    {
        return names.add(cells.at(1), row, hash);
    }
};

} // namespace

qsizetype aliasLineSize(const QList<QByteArrayView> &cells)
{
    qsizetype size = utf16Length(cells.at(1)) + 4;
    for (qsizetype j = 2; j < cells.size(); ++j)
        size += utf16Length(cells.at(j)) + 2;
    return size;
}

AliasRowChecker::AliasRowChecker(const QString &source, Problems &problems, MapForm form)
    : source(source), problems(problems), form(form)
{ }

bool AliasRowChecker::accepts(const AliasTable &table, qsizetype row, bool &quote)
{
    bool plain = false;
    return accepts(table, row, quote, plain);
}

bool AliasRowChecker::accepts(const AliasTable &table, qsizetype row, bool &quote, bool &plain)
{
    return acceptsRow(row, TableRow{table, table.cellsOf(row), table.cellCount(row)}, quote, plain);
}

bool AliasRowChecker::accepts(qsizetype i, const QStringList &row, bool &quote)
{
    QList<QByteArray> bytes;
    QList<QByteArrayView> cells;
    for (const QString &cell : row)
        bytes.append(cell.toUtf8());
    for (const QByteArray &cell : std::as_const(bytes))
        cells.append(cell);
    return accepts(i, cells, quote);
}

bool AliasRowChecker::accepts(qsizetype i, const QList<QByteArrayView> &row, bool &quote)
{
    bool plain = false;
    return acceptsRow(i, GivenRow{row}, quote, plain);
}

// Row is TableRow or GivenRow.
template <typename Row>
bool AliasRowChecker::acceptsRow(qsizetype i, const Row &row, bool &quote, bool &plain)
{
    plain = true;
    if (row.size() < 2 || row.at(1).isEmpty())
        return warn(i, QStringLiteral("alias row without a name; no line written"));
    const QByteArrayView name = row.at(1);
    const QString why = form == MapForm::Virtual ? virtualKeyProblem(name) : nameProblem(name, quote);
    if (!why.isEmpty())
        return fail(i, why);
    bool blank = true;
    localCellsOfRow.clear(); // the cells of members that may name another alias
    qsizetype lineSize = utf16Length(name) + 4 + 2 * (row.size() - 2); // as aliasLineSize counts it
    QStringList hiddenInMembers; // warnings, given once the row is known to give its line
    for (qsizetype j = 2; j < row.size(); ++j) {
        const QByteArrayView member = row.at(j);
        const CellClasses classes = classesOf(member);
        if (form == MapForm::Aliases && !(classes.any & (AddressMark | OutsideAscii | ItemSpace | Parting))) {
            // Plain ASCII, without quotes, comments, brackets, escapes,
            // white space or what parts addresses: no problem, one
            // delivery, one unit a byte, nothing hidden. (A virtual alias
            // table's members are looked at in full below.)
            lineSize += member.size();
            blank = blank && (classes.every & ItemSpace);
            if (mayNameAnAlias(member, classes))
                localCellsOfRow.append(qint32(j));
            plain = plain && isPlainMember(member, classes);
            continue;
        }
        plain = false;
        qsizetype units = 0;
        const QString problem = memberProblem(member, units);
        lineSize += units;
        if (!problem.isEmpty())
            return fail(i,
                        QStringLiteral("member \"%1\" of alias \"%2\" holds %3")
                                .arg(decodedUtf8(member), decodedUtf8(name), problem));
        if (form == MapForm::Virtual)
            if (const QString refused = virtualMemberProblem(member, name); !refused.isEmpty())
                return fail(i, refused);
        // Only white space, quotes, comments, brackets and what parts
        // addresses part deliveries.
        if (form == MapForm::Aliases && (classes.any & (ItemSpace | Parting | AddressMark)))
            if (const QString read = deliveriesProblem(member, name); !read.isEmpty())
                return fail(i, read);
        if (classes.any & OutsideAscii) {
            const QString decoded = decodedUtf8(member);
            const QString hidden = hiddenCharacterProblem(decoded, "address");
            if (!hidden.isEmpty())
                hiddenInMembers.append(
                        QStringLiteral("member \"%1\" of alias \"%2\" %3")
                                .arg(shownWithHiddenCharacters(decoded), decodedUtf8(name), hidden));
        }
        blank = blank && isBlank(member);
        if (mayNameAnAlias(member))
            localCellsOfRow.append(qint32(j));
    }
    if (lineSize > maxAliasesEntryCharacters)
        return fail(i,
                    QStringLiteral("alias \"%1\" would give a line of more than %2 characters, more "
                                   "than Rostrel reads back from an aliases file")
                            .arg(decodedUtf8(name), QString::number(maxAliasesEntryCharacters)));
    if (blank)
        return warn(i,
                    QStringLiteral("alias \"%1\" has no members, and the mail system would "
                                   "ignore it; its line is left out")
                            .arg(decodedUtf8(name)));
    const qsizetype first = row.addName(names, i, hashOf(i, name));
    if (first != i)
        return warn(i,
                    QStringLiteral("alias \"%1\" has the name of the alias on line %2 (names "
                                   "are compared ignoring case); the mail system keeps the "
                                   "first, so this line is left out")
                            .arg(decodedUtf8(name), QString::number(first + 1)));
    for (const qint32 cell : std::as_const(localCellsOfRow))
        localMembers.append({qint32(names.size() - 1), cell}); // its name is the last added
    for (const QString &text : std::as_const(hiddenInMembers))
        warn(i, text);
    const qsizetype shadowing = firstOfFoldedName(name, i);
    if (shadowing >= 0) {
        const QString text = decodedUtf8(name);
        warn(i,
             QStringLiteral("alias \"%1\" is shadowed by the alias \"%2\" on line %3: both fold to \"%4\", "
                            "differing only in the case of letters other than ASCII, and a mail system "
                            "that compares names in UTF-8 (postfix with smtputf8_enable = yes) keeps "
                            "only the first")
                     .arg(text, decodedUtf8(shadowingName), QString::number(shadowing + 1),
                          foldedName(text)));
    }
    return true;
}

// An ASCII name folds to its key: a table of such names costs no more than
// a look at the first name outside ASCII. The first name of each fold is
// kept from that name on.
qsizetype AliasRowChecker::firstOfFoldedName(QByteArrayView name, qsizetype row)
{
    if (isAscii(name)) {
        if (firstOfFold.isEmpty())
            return -1;
        const auto found = firstOfFold.constFind(aliasKey(QString::fromLatin1(name)));
        if (found == firstOfFold.constEnd() || found->row == row)
            return -1;
        shadowingName = found->name;
        return found->row;
    }
    const QString folded = foldedName(decodedUtf8(name));
    const auto found = firstOfFold.constFind(folded);
    if (found != firstOfFold.constEnd()) {
        shadowingName = found->name;
        return found->row;
    }
    // An earlier ASCII name has the folded name as its key.
    const QByteArray foldedBytes = folded.toUtf8();
    const qsizetype ascii = isAscii(foldedBytes) ? names.find(foldedBytes) : -1;
    if (ascii >= 0 && ascii != row) {
        const QByteArray asciiName = names.nameOf(foldedBytes).toByteArray();
        firstOfFold.insert(folded, {ascii, asciiName});
        shadowingName = asciiName;
        return ascii;
    }
    firstOfFold.insert(folded, {row, name.toByteArray()});
    return -1;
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
