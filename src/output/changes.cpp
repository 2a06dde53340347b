// Comparing aliases files (declared in changes.h).

#include "output/changes.h"

#include "table/deliveries.h"

#include <algorithm>

namespace rostrel {

namespace {

// Only the summary shows an old alias's name, and only a few of them.
const qsizetype maxKeptNameCharacters = 100;
static_assert(maxKeptNameCharacters <= 255, "a kept name's length is a byte");

size_t keyDigest(const QString &name)
{
    return qHash(aliasKey(name), 0x5eed);
}

} // namespace

ChangeFinder::Members ChangeFinder::digest(const AliasesEntry &entry)
{
    return entry.memberCount > 0 ? entry.membersDigest : membersDigest(entry.members);
}

// What the mail system ignores is no alias. Of a name given twice, the
// first counts.
void ChangeFinder::takeOld(const AliasesEntry &entry)
{
    if (!isMailAlias(entry))
        return;
    const size_t key = keyDigest(entry.name);
    if (old.contains(key))
        return;
    QString name = entry.name;
    if (name.size() > maxKeptNameCharacters)
        name = name.left(maxKeptNameCharacters - 1) + QChar(0x2026);
    OldAlias alias;
    alias.nameStart = namePool.size();
    alias.nameLength = quint8(name.size());
    alias.order = quint32(old.size());
    alias.members = digest(entry);
    namePool += name;
    old.insert(key, alias);
    if (!entry.members.isEmpty()
        && (isPrivilegedAlias(entry.name)
            || std::any_of(entry.members.cbegin(), entry.members.cend(),
                           [](const QString &m) { return deliveryOf(m) != Delivery::Address; })))
        oldListed.insert(key, entry.members);
    if (isPrivilegedAlias(entry.name))
        oldPrivileged.append({key, entry.name});
}

QString ChangeFinder::oldName(const OldAlias &alias) const
{
    return namePool.sliced(alias.nameStart, alias.nameLength);
}

void ChangeFinder::takeNew(const AliasesEntry &entry)
{
    if (!isMailAlias(entry))
        return;
    const size_t key = keyDigest(entry.name);
    const auto it = old.find(key);
    if (it == old.end()) {
        if (!addedKeys.contains(key)) {
            addedKeys.insert(key);
            found.added.add(entry.name);
            markNew(entry, nullptr);
        }
        return;
    }
    if (it->inNew)
        return;
    it->inNew = true;
    if (it->members != digest(entry)) {
        found.changed.add(entry.name);
        const auto listed = oldListed.constFind(key);
        static const QStringList none;
        markNew(entry, listed == oldListed.constEnd() ? &none : &*listed);
    }
}

// `oldMembers` is null for an alias the old file did not have.
void ChangeFinder::markNew(const AliasesEntry &entry, const QStringList *oldMembers)
{
    if (isPrivilegedAlias(entry.name)) {
        found.marks.append(
                oldMembers ? QStringLiteral("! privileged alias %1 changed: %2 -> %3")
                                     .arg(entry.name, shownMembers(*oldMembers), shownMembers(entry.members))
                           : QStringLiteral("! privileged alias %1 added: %2")
                                     .arg(entry.name, shownMembers(entry.members)));
    }
    for (const QString &member : entry.members) {
        const Delivery delivery = deliveryOf(member);
        if (delivery == Delivery::Address || (oldMembers && oldMembers->contains(member)))
            continue;
        const char *what = delivery == Delivery::Command ? "a command"
                : delivery == Delivery::File             ? "a file"
                                                         : "an :include: list";
        found.marks.append(
                QStringLiteral("! %1 newly delivers to %2: %3").arg(entry.name, QLatin1String(what), member));
    }
}

AliasChanges ChangeFinder::changes() const
{
    QList<const OldAlias *> removed;
    for (const OldAlias &alias : old)
        if (!alias.inNew)
            removed.append(&alias);
    const auto shown = removed.begin() + std::min<qsizetype>(NameTally::kept, removed.size());
    std::partial_sort(removed.begin(), shown, removed.end(),
                      [](const OldAlias *a, const OldAlias *b) { return a->order < b->order; });
    AliasChanges changes = found;
    changes.before = old.size();
    for (auto it = removed.begin(); it != shown; ++it)
        changes.removed.add(oldName(**it));
    changes.removed.count = removed.size();
    for (const auto &[key, name] : oldPrivileged) {
        const auto alias = old.constFind(key);
        if (alias != old.constEnd() && !alias->inNew)
            changes.marks.append(QStringLiteral("! privileged alias %1 removed; it had: %2")
                                         .arg(name, shownMembers(oldListed.value(key))));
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
