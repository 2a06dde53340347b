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

// The name as the summary shows it, its control characters escaped.
QString shownName(QByteArrayView kept, bool whole)
{
    QString name = escapeControls(decodedUtf8(kept));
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

// A delivery to a command, a file or an include, as a mark names it.
struct MarkedDelivery
{
    QString text;       // as the member writes it
    QByteArray address; // as the local delivery agent reads it: compared
    Delivery kind = Delivery::Address;
    qsizetype among = 1;  // the deliveries the mail system reads in its member
    bool inGroup = false; // in an RFC 822 group
    QString member;       // that member, as postalias keeps it, where they are more than one or in a group
};

// The deliveries of `members`, the members of one alias, to commands,
// files and includes, as the mail system reads the list they make
// (deliveries.h). Most lists hold none, nor anything read across members:
// one quick look at each member tells.
QList<MarkedDelivery> markedDeliveries(const QStringList &members)
{
    QList<QByteArray> bytes;
    bool worthReading = false;
    for (const QString &member : members) {
        bytes.append(member.toUtf8());
        worthReading = worthReading || mayDeliverBeyondAddresses(bytes.last());
    }
    if (!worthReading)
        return {};
    const QList<QByteArrayView> views(bytes.cbegin(), bytes.cend());
    const QList<ListedDelivery> deliveries = deliveriesInList(views);
    QList<qsizetype> among(bytes.size(), 0);
    for (const ListedDelivery &delivery : deliveries)
        ++among[delivery.member];
    QList<MarkedDelivery> found;
    for (const ListedDelivery &delivery : deliveries) {
        const Delivery kind = deliveryOf(QByteArrayView(delivery.text));
        if (kind == Delivery::Address)
            continue;
        const qsizetype count = among.at(delivery.member);
        const bool shown = count > 1 || delivery.inGroup;
        found.append(
                {escapeControls(decodedUtf8(delivery.text)), deliveredAddress(delivery.text), kind, count,
                 delivery.inGroup,
                 shown ? escapeControls(decodedUtf8(memberAsRead(bytes.at(delivery.member)))) : QString()});
    }
    return found;
}

bool isAmong(const MarkedDelivery &delivery, const QList<MarkedDelivery> &deliveries)
{
    return std::any_of(deliveries.cbegin(), deliveries.cend(), [&delivery](const MarkedDelivery &other) {
        return other.address == delivery.address;
    });
}

// "! carl newly delivers to a command: |/usr/bin/x", and where its member
// holds more deliveries or an RFC 822 group, that member. The texts of a
// file come as they are: their control characters are escaped (text.h).
QString deliveryMark(const QString &name, const char *how, const MarkedDelivery &delivery)
{
    const char *what = delivery.kind == Delivery::Command ? "a command"
            : delivery.kind == Delivery::File             ? "a file"
                                                          : "an :include: list";
    QString mark = QStringLiteral("! %1 %2 %3: %4")
                           .arg(escapeControls(name), QLatin1String(how), QLatin1String(what), delivery.text);
    if (delivery.member.isEmpty())
        return mark;
    if (!delivery.inGroup)
        return mark
                + QStringLiteral(" (one of the %1 deliveries the mail system reads in the member %2)")
                          .arg(QString::number(delivery.among), delivery.member);
    if (delivery.among > 1)
        return mark
                + QStringLiteral(
                          " (one of the %1 deliveries the mail system reads in the member %2, in an RFC "
                          "822 group)")
                          .arg(QString::number(delivery.among), delivery.member);
    return mark
            + QStringLiteral(" (the mail system reads it in an RFC 822 group, in the member %1)")
                      .arg(delivery.member);
}

// The marks of what the alias `name` delivers to, with the members
// `before` and `after` its change (none before, for an alias added; none
// after, for one removed): each command, file and include that comes, each
// that goes, and each that stays but was hidden among the deliveries of
// one member.
void markDeliveries(const QString &name, const QStringList &before, const QStringList &after,
                    QStringList &marks)
{
    const QList<MarkedDelivery> old = markedDeliveries(before), now = markedDeliveries(after);
    for (const MarkedDelivery &delivery : now)
        if (!isAmong(delivery, old))
            marks.append(deliveryMark(name, "newly delivers to", delivery));
    for (const MarkedDelivery &delivery : old) {
        if (!isAmong(delivery, now))
            marks.append(deliveryMark(name, "no longer delivers to", delivery));
        else if (!delivery.member.isEmpty())
            marks.append(deliveryMark(name, "still delivers to", delivery));
    }
}

// The mark of a change of an alias whose every change is marked
// (markedName): `before` is null for an alias added, `after` for one
// removed.
QString nameMark(MarkedName marked, const QString &text, const QStringList *before, const QStringList *after)
{
    const QString name = escapeControls(text);
    if (marked == MarkedName::Privileged) {
        if (!before)
            return QStringLiteral("! privileged alias %1 added: %2").arg(name, shownMembers(*after));
        if (!after)
            return QStringLiteral("! privileged alias %1 removed; it had: %2")
                    .arg(name, shownMembers(*before));
        return QStringLiteral("! privileged alias %1 changed: %2 -> %3")
                .arg(name, shownMembers(*before), shownMembers(*after));
    }
    // The catch-all "@example.org".
    if (!before)
        return QStringLiteral(
                       "! catch-all %1 added: %2 (mail to any address of %3 that no other key names goes "
                       "there)")
                .arg(name, shownMembers(*after), name.mid(1));
    if (!after)
        return QStringLiteral("! catch-all %1 removed; it had: %2").arg(name, shownMembers(*before));
    return QStringLiteral("! catch-all %1 changed: %2 -> %3")
            .arg(name, shownMembers(*before), shownMembers(*after));
}

// Counts a name; only the first few are put into words, their control
// characters escaped.
void tally(NameTally &names, QByteArrayView name)
{
    if (names.first.size() < NameTally::kept)
        names.add(escapeControls(decodedUtf8(name)));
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
    const MarkedName marked = markedName(name, entry.form);
    const bool deliveriesMarked = marksDeliveriesOf(entry.form);
    if (entry.members.isEmpty()
        || (marked == MarkedName::None
            && !(deliveriesMarked
                 && std::any_of(entry.members.cbegin(), entry.members.cend(),
                                [](const QString &m) { return mayDeliverBeyondAddresses(m.toUtf8()); }))))
        return;
    oldListed.insert(old.size() - 1, entry.members);
    oldNamed.append({old.size() - 1, textOf(entry), marked, deliveriesMarked});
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
    const MarkedName marked = markedName(name, entry.form);
    if (marked != MarkedName::None)
        found.marks.append(nameMark(marked, textOf(entry), oldMembers, &entry.members));
    // Most aliases have no members listed on either side: nothing to mark.
    const bool listedBefore = oldMembers && !oldMembers->isEmpty();
    if (marksDeliveriesOf(entry.form) && (listedBefore || !entry.members.isEmpty()))
        markDeliveries(textOf(entry), listedBefore ? *oldMembers : QStringList(), entry.members, found.marks);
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
    for (const OldNamed &named : std::as_const(oldNamed)) {
        if (!old[named.at].first || old[named.at].inNew)
            continue;
        const QStringList members = oldListed.value(named.at);
        if (named.marked != MarkedName::None)
            changes.marks.append(nameMark(named.marked, named.name, &members, nullptr));
        if (named.deliveriesMarked)
            markDeliveries(named.name, members, QStringList(), changes.marks);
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
    QStringList escaped;
    for (qsizetype k = 0; k < members.size() && k < shown; ++k)
        escaped.append(escapeControls(members.at(k)));
    QString text = escaped.join(QStringLiteral(", "));
    if (members.size() > shown)
        text += QStringLiteral(", ... (%1 in all)").arg(members.size());
    return text;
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
