// Look-alike names (declared in lookalikes.h).

#include "table/lookalikes.h"

#include "table/names.h"
#include "table/skeletons_p.h"
#include "text/bytes.h"
#include "text/text.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>

#include <unicode/uscript.h>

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

// Where look-alikes meet, through ICU: the skeletons of the NFKC form, its
// ASCII letters in lower case and in upper case, which the mail system
// holds for one name. Each case has look-alikes of its own: "r\u043e\u043et"
// (a Cyrillic o) looks like "root", "ROO\u0422" (a Cyrillic T) like "ROOT",
// and "roo\u0442" like neither. The lower-case skeleton is put in lower
// case again for a name that mixes cases, "\u0410nna" and "anna".
Keys keysOf(const SpoofChecker &spoof, const QString &name)
{
    const QString plain = name.normalized(QString::NormalizationForm_KC);
    return {aliasKey(spoof.skeleton(aliasKey(plain))), spoof.skeleton(withAsciiInUpperCase(plain))};
}

// The keys of names outside ASCII, each key on its own, by their hashes:
// a hash that is there may be another key's, one that is not there is no
// key's.
struct KeyHashes
{
    static size_t of(QStringView key) { return qHash(key); }
    void add(const Keys &keys)
    {
        lower.insert(of(keys.lower));
        upper.insert(of(keys.upper));
    }

    QSet<size_t> lower;
    QSet<size_t> upper;
};

// The same keys of ASCII names, without ICU: an ASCII name is its own NFKC
// form, and its keys are those of its characters one after the other, as
// its skeleton is (skeletons_p.h); aliasKey too maps each character on its
// own. A name with a character whose skeleton is not held goes to ICU.
class AsciiKeys
{
public:
    AsciiKeys(const SpoofChecker &spoof, const AsciiSkeletons &skeletons) : spoof(spoof)
    {
        for (qsizetype c = 0; c < 128; ++c) {
            const QString character{QChar(char16_t(c))};
            const char lowered = char(aliasKey(character).at(0).unicode());
            const char raised = char(withAsciiInUpperCase(character).at(0).unicode());
            lower[c] = pieceOf(skeletons, lowered, aliasKey);
            upper[c] = pieceOf(skeletons, raised, [](const QString &piece) { return piece; });
        }
    }

    // The keys of `name`, an ASCII name.
    Keys keysOf(QByteArrayView name) const
    {
        Units lowerKey;
        Units upperKey;
        if (!make(lower, name, lowerKey) || !make(upper, name, upperKey))
            return rostrel::keysOf(spoof, QString::fromLatin1(name));
        return {textOf(lowerKey), textOf(upperKey)};
    }

    // True unless no key of `name`, an ASCII name, is one of `keys`: an
    // ASCII name looks only like names outside ASCII, and the other ASCII
    // names are left out on this alone.
    bool mayLookLikeOneOf(QByteArrayView name, const KeyHashes &keys) const
    {
        Units key;
        if (!make(lower, name, key) || keys.lower.contains(KeyHashes::of(viewOf(key))))
            return true;
        return !make(upper, name, key) || keys.upper.contains(KeyHashes::of(viewOf(key)));
    }

private:
    using Units = QVarLengthArray<char16_t, 64>;

    // A character's key, in `units`; `held` false where ICU is asked.
    struct Piece
    {
        qsizetype start = 0;
        qsizetype size = 0;
        bool held = false;
    };

    template <typename Cased>
    Piece pieceOf(const AsciiSkeletons &skeletons, char c, Cased cased)
    {
        if (!skeletons.holds(c))
            return {};
        const QString piece = cased(skeletons.of(c).toString());
        const Piece made{units.size(), piece.size(), true};
        units += piece;
        return made;
    }

    // The key of `name` made of `pieces`, into `key`; false where a piece
    // is not held.
    bool make(const Piece (&pieces)[128], QByteArrayView name, Units &key) const
    {
        key.clear();
        for (char c : name) {
            const Piece &piece = pieces[uchar(c) & 0x7f];
            if (!piece.held)
                return false;
            key.append(reinterpret_cast<const char16_t *>(units.constData()) + piece.start, piece.size);
        }
        return true;
    }

    static QStringView viewOf(const Units &key) { return QStringView(key.constData(), key.size()); }
    static QString textOf(const Units &key) { return viewOf(key).toString(); }

    const SpoofChecker &spoof;
    QString units;
    Piece lower[128];
    Piece upper[128];
};

// A name outside ASCII, on its row, with its keys.
struct NameOutsideAscii
{
    qsizetype row = 0;
    QString name;
    Keys keys;
};

// The names outside ASCII of `rows`, in their order, with their keys: all
// that ICU is asked to skeleton.
QList<NameOutsideAscii> namesOutsideAscii(const AliasTable &table, const QList<qsizetype> &rows,
                                          const SpoofChecker &spoof, KeyHashes &keys)
{
    QList<NameOutsideAscii> names;
    for (qsizetype row : rows) {
        if (isAscii(table.cell(row, 1)))
            continue;
        NameOutsideAscii name{row, table.text(row, 1), {}};
        name.keys = keysOf(spoof, name.name);
        keys.add(name.keys);
        names.append(std::move(name));
    }
    return names;
}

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
    if (!std::is_sorted(rows.cbegin(), rows.cend())) // as the rows are checked, in order
        std::sort(rows.begin(), rows.end());
    const AsciiKeys asciiKeys(spoof, AsciiSkeletons::of(spoof));
    KeyHashes keysOutsideAscii;
    QList<NameOutsideAscii> outsideAscii = namesOutsideAscii(table, rows, spoof, keysOutsideAscii);
    FirstRows wellKnown; // by the index of the name in wellKnownNames
    for (qsizetype k = 0; k < wellKnownNames.size(); ++k)
        wellKnown.add(asciiKeys.keysOf(wellKnownNames.at(k).toLatin1()), k);
    FirstRows firstRows;             // of every name that may look like another
    FirstRows firstRowsOutsideAscii; // of the names outside ASCII
    auto nextOutside = outsideAscii.begin();
    for (qsizetype row : std::as_const(rows)) {
        const bool outside = nextOutside != outsideAscii.end() && nextOutside->row == row;
        QString name;
        Keys keys;
        if (outside) {
            name = std::move(nextOutside->name);
            keys = std::move(nextOutside->keys);
            ++nextOutside;
        } else {
            const QByteArrayView ascii = table.cell(row, 1);
            if (!asciiKeys.mayLookLikeOneOf(ascii, keysOutsideAscii))
                continue;
            name = nameOf(row);
            keys = asciiKeys.keysOf(ascii);
        }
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
