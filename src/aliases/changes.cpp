// Comparing aliases files (declared in changes.h).

#include "aliases/changes.h"

#include <algorithm>

// The order of the members counts: ann, bob is not the same as bob, ann. The fixed seed keeps
// digests of the old and the new file comparable.
ChangeFinder::Members ChangeFinder::digest(const QStringList &members)
{
    return qHashRange(members.begin(), members.end(), 0x5eed);
}

// An alias without members is none: the mail system ignores it. Of a name
// given twice, the first counts.
void ChangeFinder::takeOld(const AliasesEntry &entry)
{
    if (entry.kind != AliasesEntry::Alias || entry.members.isEmpty())
        return;
    const QString key = aliasKey(entry.name);
    // The size is taken before the insertion, so it numbers the aliases 0, 1, 2 in file order for
    // the sort in changes.
    if (!old.contains(key))
        old.insert(key, {entry.name, digest(entry.members), old.size()});
}

// Needs the whole old file taken first, or an old alias still to come would count as added. Of a
// name given twice only the first with members counts, by addedKeys or inNew. Names are reported
// in the new file's spelling, but a change of case alone is no change.
void ChangeFinder::takeNew(const AliasesEntry &entry)
{
    if (entry.kind != AliasesEntry::Alias || entry.members.isEmpty())
        return;
    const QString key = aliasKey(entry.name);
    const auto it = old.find(key);
    if (it == old.end()) {
        if (!addedKeys.contains(key)) {
            addedKeys.insert(key);
            found.added.append(entry.name);
        }
        return;
    }
    if (it->inNew)
        return;
    it->inNew = true;
    if (it->members != digest(entry.members))
        found.changed.append(entry.name);
}

// Old aliases that takeNew never marked are the removed ones. They go into a copy of found, so a
// second call doesn't list them twice.
AliasChanges ChangeFinder::changes() const
{
    QList<const OldAlias *> removed;
    for (const OldAlias &alias : old)
        if (!alias.inNew)
            removed.append(&alias);
    std::sort(removed.begin(), removed.end(),
              [](const OldAlias *a, const OldAlias *b) { return a->order < b->order; });
    AliasChanges changes = found;
    changes.before = old.size();
    for (const OldAlias *alias : std::as_const(removed))
        changes.removed.append(alias->name);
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
    const qsizetype removed = changes.removed.size();
    // More than half is too many: of 4 old aliases, removing 2 gives false and 3 gives true.
    return removed > 0 && (2 * removed > changes.before || removed == changes.before);
}

QString firstNames(const QStringList &names)
{
    const int shown = 3;
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(", ...");
    return text;
}

// The counts are full even where firstNames cuts the list: four removed aliases give "Aliases
// changed: 4 removed (a, b, c, ...)".
QString describeChanges(const AliasChanges &changes)
{
    QStringList parts;
    const auto part = [&parts](const QStringList &names, const char *what) {
        if (!names.isEmpty())
            parts.append(QStringLiteral("%1 %2 (%3)").arg(QString::number(names.size()),
                                                         QLatin1String(what), firstNames(names)));
    };
    part(changes.added, "added");
    part(changes.removed, "removed");
    part(changes.changed, "changed");
    return QStringLiteral("Aliases changed: ")
            + (parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", ")));
}
