// Look-alike names (declared in lookalikes.h).

#include "table/lookalikes.h"

#include "table/names.h"
#include "text/text.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <unicode/localpointer.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <algorithm>

namespace rostrel {

namespace {

// The names whose mail every site must get right, and that a look-alike
// could take mail from at a glance.
const QStringList wellKnownNames{QStringLiteral("root"), QStringLiteral("postmaster"),
                                 QStringLiteral("abuse"), QStringLiteral("MAILER-DAEMON")};

// `text` with its ASCII letters in upper case, the others as they are.
QString withAsciiInUpperCase(QString text)
{
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return text;
}

// A name's look-alike keys: two names look alike when either is equal.
struct Keys
{
    QString lower;
    QString upper;
};

// ICU's spoof checker, opened once per table that needs it.
class SpoofChecker
{
public:
    SpoofChecker()
    {
        UErrorCode status = U_ZERO_ERROR;
        checker.adoptInstead(uspoof_open(&status));
        uspoof_setChecks(checker.getAlias(), USPOOF_RESTRICTION_LEVEL, &status);
        // Latin with Han, kana, Hangul or one other script, as names are
        // written in much of the world, passes; Latin with Cyrillic does not.
        uspoof_setRestrictionLevel(checker.getAlias(), USPOOF_MODERATELY_RESTRICTIVE);
        opened = U_SUCCESS(status);
    }

    bool isOpen() const { return opened; }

    // Where look-alikes meet: the skeletons of the NFKC form, its ASCII
    // letters in lower case and in upper case, which the mail system holds
    // for one name. Each case has look-alikes of its own: "r\u043e\u043et"
    // (a Cyrillic o) looks like "root", "ROO\u0422" (a Cyrillic T) like
    // "ROOT", and "roo\u0442" like neither. The lower-case skeleton is put in
    // lower case again for a name that mixes cases, "\u0410nna" and "anna".
    Keys keysOf(const QString &name) const
    {
        const QString plain = name.normalized(QString::NormalizationForm_KC);
        return {aliasKey(skeleton(aliasKey(plain))), skeleton(withAsciiInUpperCase(plain))};
    }

    // True when `name` is less than moderately restrictive.
    bool mixesScripts(const QString &name) const
    {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t found
                = uspoof_check2(checker.getAlias(), utf16(name), int32_t(name.size()), nullptr, &status);
        return U_SUCCESS(status) && (found & USPOOF_RESTRICTION_LEVEL) != 0;
    }

private:
    static const UChar *utf16(const QString &text) { return reinterpret_cast<const UChar *>(text.utf16()); }

    QString skeleton(const QString &text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result;
        uspoof_getSkeletonUnicodeString(checker.getAlias(), 0,
                                        icu::UnicodeString(false, utf16(text), int32_t(text.size())), result,
                                        &status);
        if (U_FAILURE(status))
            return text;
        return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
    }

    icu::LocalUSpoofCheckerPointer checker;
    bool opened = false;
};

// The scripts of `name` in the order their letters come, Common and
// Inherited left out: {"Latin", "Cyrillic"}.
QStringList scriptsOf(const QString &name)
{
    QList<UScriptCode> seen;
    QStringList names;
    for (char32_t c : name.toUcs4()) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(c), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED
            || seen.contains(script))
            continue;
        seen.append(script);
        names.append(QString::fromLatin1(uscript_getName(script)));
    }
    return names;
}

// What is wrong with `name` itself, outside ASCII, as clauses of a
// warning: its scripts and its forms.
QStringList nameClauses(const SpoofChecker &spoof, const QString &name)
{
    QStringList clauses;
    if (spoof.mixesScripts(name)) {
        QStringList scripts = scriptsOf(name);
        if (scripts.size() < 2) {
            clauses.append(QStringLiteral("mixes scripts"));
        } else {
            const QString last = scripts.takeLast();
            clauses.append(QStringLiteral("mixes the scripts %1 and %2")
                                   .arg(scripts.join(QStringLiteral(", ")), last));
        }
    }
    const QString compatible = name.normalized(QString::NormalizationForm_KC);
    if (compatible != name.normalized(QString::NormalizationForm_C))
        clauses.append(QStringLiteral("is written with compatibility characters (fullwidth letters, "
                                      "ligatures and the like) for \"%1\"")
                               .arg(compatible));
    return clauses;
}

// The first row of each look-alike key.
class FirstRows
{
public:
    // The first row under either key of `keys` whose name does not fold as
    // `name` does (those are warned about as one name), or -1.
    template <typename NameOf>
    qsizetype lookalikeOf(const Keys &keys, const QString &name, NameOf nameOf) const
    {
        qsizetype found = -1;
        for (qsizetype row : {lower.value(keys.lower, -1), upper.value(keys.upper, -1)})
            if (row >= 0 && (found < 0 || row < found) && foldedName(nameOf(row)) != foldedName(name))
                found = row;
        return found;
    }

    void add(const Keys &keys, qsizetype row)
    {
        lower.insert(keys.lower, lower.value(keys.lower, row));
        upper.insert(keys.upper, upper.value(keys.upper, row));
    }

private:
    QHash<QString, qsizetype> lower;
    QHash<QString, qsizetype> upper;
};

} // namespace

void findLookalikes(const AliasTable &table, const NameIndex &aliasRows, const QString &source,
                    Problems &problems)
{
    // The names are those of the rows: an index of ASCII names alone has
    // no look-alikes.
    if (aliasRows.holdsAsciiOnly())
        return;
    QList<qsizetype> rows = aliasRows.rows();
    const SpoofChecker spoof;
    if (!spoof.isOpen())
        return;
    const auto nameOf = [&table](qsizetype row) { return table.text(row, 1); };
    std::sort(rows.begin(), rows.end());
    FirstRows wellKnown; // by the index of the name in wellKnownNames
    for (qsizetype k = 0; k < wellKnownNames.size(); ++k)
        wellKnown.add(spoof.keysOf(wellKnownNames.at(k)), k);
    FirstRows firstRows;             // of every name
    FirstRows firstRowsOutsideAscii; // of the names outside ASCII
    for (qsizetype row : std::as_const(rows)) {
        const QString name = nameOf(row);
        const bool outside = !isAscii(name);
        const Keys keys = spoof.keysOf(name);
        QStringList clauses = outside ? nameClauses(spoof, name) : QStringList();
        // An ASCII name looks only like names outside ASCII.
        const qsizetype earlier
                = (outside ? firstRows : firstRowsOutsideAscii).lookalikeOf(keys, name, nameOf);
        if (earlier >= 0) {
            clauses.append(QStringLiteral("looks like the alias \"%1\" on line %2")
                                   .arg(nameOf(earlier), QString::number(earlier + 1)));
        } else if (outside) {
            const qsizetype known
                    = wellKnown.lookalikeOf(keys, name, [](qsizetype k) { return wellKnownNames.at(k); });
            if (known >= 0)
                clauses.append(QStringLiteral("looks like \"%1\"").arg(wellKnownNames.at(known)));
        }
        firstRows.add(keys, row);
        if (outside)
            firstRowsOutsideAscii.add(keys, row);
        if (!clauses.isEmpty())
            problems.append(problemAt(
                    Problem::Warning, source, row,
                    QStringLiteral("alias \"%1\" %2").arg(name, clauses.join(QStringLiteral("; it ")))));
    }
}

} // namespace rostrel
