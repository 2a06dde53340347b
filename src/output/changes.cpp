// Comparing aliases files (declared in changes.h).

#include "output/changes.h"

#include "table/deliveries.h"
#include "table/memberreading.h"
#include "table/nameindex.h"
#include "text/text.h"

#include <algorithm>
#include <cstring>

namespace rostrel {

namespace {

// Only the summary shows an old alias's name, and only a few of them, cut
// after 100 characters. Its first bytes are kept, enough for more than
// that: no character takes more than four bytes.
const qsizetype maxKeptNameCharacters = 100;
const qsizetype maxKeptNameBytes = 4 * maxKeptNameCharacters + 4;
static_assert(maxKeptNameBytes < 0x2000, "a kept name's length takes 13 bits");

// The name as the summary shows it.
QString shownName(QByteArrayView kept, bool whole)
{
    QString name = decodedUtf8(kept);
    if (!whole || name.size() > maxKeptNameCharacters)
        name = name.left(maxKeptNameCharacters - 1) + QChar(0x2026);
    return name;
}

// The name of an alias entry in UTF-8: as the reader gave it, or made of
// its text (an entry made by hand) in `storage`.
QByteArrayView nameOf(const AliasesEntry &entry, QByteArray &storage)
{
    if (!entry.nameBytes.isNull())
        return entry.nameBytes;
    storage = entry.name.toUtf8();
    return storage;
}

// The name as text, wherever the entry holds it.
QString textOf(const AliasesEntry &entry)
{
    return entry.nameBytes.isNull() ? entry.name : decodedUtf8(entry.nameBytes);
}

// The reader's hash of the name's key; an entry made by hand has none.
size_t keyOf(const AliasesEntry &entry, QByteArrayView name)
{
    return entry.keyDigest != 0 ? entry.keyDigest : keyHash(name);
}

// Whether `member` is one of `members` as the mail system reads them
// (memberAsRead): "|/bin/x<TAB>y" is "|/bin/x y".
bool isAmong(const QString &member, const QStringList &members)
{
    if (members.contains(member))
        return true;
    const QByteArray read = memberAsRead(member.toUtf8());
    return std::any_of(members.cbegin(), members.cend(),
                       [&read](const QString &other) { return memberAsRead(other.toUtf8()) == read; });
}

// Counts a name; only the first few are put into words.
void tally(NameTally &names, QByteArrayView name)
{
    if (names.first.size() < NameTally::kept)
        names.add(decodedUtf8(name));
    else
        ++names.count;
}

} // namespace

ChangeFinder::Members ChangeFinder::digest(const AliasesEntry &entry)
{
    return entry.memberCount > 0 ? entry.membersDigest : membersDigest(entry.members);
}

void ChangeFinder::listFirst(qsizetype count)
{
    listed = count;
}

// What the mail system ignores is no alias. Of a name given twice, the
// first counts: which one is first, the index tells.
void ChangeFinder::takeOld(const AliasesEntry &entry)
{
    if (!isMailAlias(entry))
        return;
    QByteArray storage;
    const QByteArrayView name = nameOf(entry, storage);
    OldAlias alias;
    alias.key = keyOf(entry, name);
    alias.nameStart = quint32(namePool.size());
    alias.nameLength = quint16(qMin(name.size(), maxKeptNameBytes)) & 0x1fff;
    alias.nameWhole = alias.nameLength == name.size();
    alias.members = digest(entry);
    namePool.resize(alias.nameStart + alias.nameLength);
    if (alias.nameLength > 0)
        std::memcpy(namePool.data() + alias.nameStart, name.data(), alias.nameLength);
    old.append(alias);
    if (listed > 0)
        oldLines.append(qint32(entry.line));
    indexed = false;
    const bool privileged = isPrivilegedAlias(name);
    if (!entry.members.isEmpty()
        && (privileged || std::any_of(entry.members.cbegin(), entry.members.cend(), [](const QString &m) {
                return deliveryOf(m) != Delivery::Address;
            })))
        oldListed.insert(old.size() - 1, entry.members);
    if (privileged)
        oldPrivileged.append({old.size() - 1, textOf(entry)});
}

// One pass over the old aliases in file order, asking the memory for each
// bucket a few aliases ahead; marks the names given a second time.
void ChangeFinder::buildIndex()
{
    qsizetype capacity = 16;
    while (capacity < 2 * old.size())
        capacity *= 2;
    index = QList<Bucket>(capacity);
    const size_t mask = size_t(capacity - 1);
    const qsizetype ahead = 8;
    Bucket *const buckets = index.data();
    oldAliases = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (i + ahead < old.size())
            __builtin_prefetch(buckets + (old[i + ahead].key & mask));
        OldAlias &alias = old[i];
        size_t slot = alias.key & mask;
        while (buckets[slot].alias >= 0 && old[buckets[slot].alias].key != alias.key)
            slot = (slot + 1) & mask;
        alias.first = buckets[slot].alias < 0;
        if (alias.first) {
            buckets[slot].alias = qint32(i);
            ++oldAliases;
        }
    }
    indexed = true;
}

qsizetype ChangeFinder::oldAt(size_t key) const
{
    const size_t mask = size_t(index.size() - 1);
    for (size_t slot = key & mask;; slot = (slot + 1) & mask) {
        const qint32 at = index[slot].alias;
        if (at < 0 || old[at].key == key)
            return at;
    }
}

QString ChangeFinder::oldName(const OldAlias &alias) const
{
    return shownName(QByteArrayView(namePool).sliced(alias.nameStart, alias.nameLength), alias.nameWhole);
}

void ChangeFinder::takeNew(const AliasesEntry &entry)
{
    if (!isMailAlias(entry))
        return;
    if (!indexed)
        buildIndex();
    QByteArray storage;
    const QByteArrayView name = nameOf(entry, storage);
    const size_t key = keyOf(entry, name);
    qsizetype at = nextOld;
    if (at >= old.size() || old[at].key != key || !old[at].first)
        at = oldAt(key);
    if (at < 0) {
        if (!addedKeys.contains(key)) {
            addedKeys.insert(key);
            if (found.places.added.size() < listed)
                found.places.added.append(entry.line);
            tally(found.added, name);
            markNew(entry, name, nullptr);
        }
        return;
    }
    nextOld = at + 1;
    OldAlias &alias = old[at];
    if (alias.inNew)
        return;
    alias.inNew = true;
    if (alias.members != digest(entry)) {
        if (found.places.changed.size() < listed)
            found.places.changed.append({entry.line, oldLines.at(at)});
        tally(found.changed, name);
        const auto listed = oldListed.constFind(at);
        static const QStringList none;
        markNew(entry, name, listed == oldListed.constEnd() ? &none : &*listed);
    }
}

// `oldMembers` is null for an alias the old file did not have.
void ChangeFinder::markNew(const AliasesEntry &entry, QByteArrayView name, const QStringList *oldMembers)
{
    if (isPrivilegedAlias(name)) {
        found.marks.append(oldMembers ? QStringLiteral("! privileged alias %1 changed: %2 -> %3")
                                                .arg(textOf(entry), shownMembers(*oldMembers),
                                                     shownMembers(entry.members))
                                      : QStringLiteral("! privileged alias %1 added: %2")
                                                .arg(textOf(entry), shownMembers(entry.members)));
    }
    for (const QString &member : entry.members) {
        const Delivery delivery = deliveryOf(member);
        if (delivery == Delivery::Address || (oldMembers && isAmong(member, *oldMembers)))
            continue;
        const char *what = delivery == Delivery::Command ? "a command"
                : delivery == Delivery::File             ? "a file"
                                                         : "an :include: list";
        found.marks.append(QStringLiteral("! %1 newly delivers to %2: %3")
                                   .arg(textOf(entry), QLatin1String(what), member));
    }
}

AliasChanges ChangeFinder::changes()
{
    if (!indexed)
        buildIndex();
    AliasChanges changes = found;
    changes.before = oldAliases;
    for (qsizetype at = 0; at < old.size(); ++at) {
        const OldAlias &alias = old.at(at);
        if (!alias.first || alias.inNew)
            continue;
        if (changes.places.removed.size() < listed)
            changes.places.removed.append(oldLines.at(at));
        if (changes.removed.count < NameTally::kept)
            changes.removed.add(oldName(alias));
        else
            ++changes.removed.count;
    }
    for (const auto &[at, name] : oldPrivileged) {
        if (old[at].first && !old[at].inNew)
            changes.marks.append(QStringLiteral("! privileged alias %1 removed; it had: %2")
                                         .arg(name, shownMembers(oldListed.value(at))));
    }
    return changes;
}

AliasChanges compareAliases(const AliasesText &before, const AliasesText &after)
{
    ChangeFinder finder;
    for (const AliasesEntry &entry : before.entries)
        finder.takeOld(entry);
    for (const AliasesEntry &entry : after.entries)
        finder.takeNew(entry);
    return finder.changes();
}

bool removesTooMany(const AliasChanges &changes)
{
    const qsizetype removed = changes.removed.count;
    return removed > 0 && (2 * removed > changes.before || removed == changes.before);
}

QString firstNames(const NameTally &names)
{
    QString text = names.first.join(QStringLiteral(", "));
    if (names.count > names.first.size())
        text += QStringLiteral(", ...");
    return text;
}

QString shownMembers(const QStringList &members)
{
    const qsizetype shown = 10;
    if (members.isEmpty())
        return QStringLiteral("(none)");
    if (members.size() <= shown)
        return members.join(QStringLiteral(", "));
    return members.first(shown).join(QStringLiteral(", "))
            + QStringLiteral(", ... (%1 in all)").arg(members.size());
}

QString describeChanges(const AliasChanges &changes)
{
    QStringList parts;
    const auto part = [&parts](const NameTally &names, const char *what) {
        if (names.count > 0)
            parts.append(QStringLiteral("%1 %2 (%3)")
                                 .arg(QString::number(names.count), QLatin1String(what), firstNames(names)));
    };
    part(changes.added, "added");
    part(changes.removed, "removed");
    part(changes.changed, "changed");
    return QStringLiteral("Aliases changed: ")
            + (parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", ")));
}

} // namespace rostrel
