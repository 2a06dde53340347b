// Comparing aliases files (declared in changes.h).

#include "aliases/changes.h"

#include <QHash>

namespace {

QHash<QString, QStringList> membersByKey(const QList<AliasesEntry> &aliases)
{
    QHash<QString, QStringList> members;
    members.reserve(aliases.size());
    for (const AliasesEntry &alias : aliases)
        members.insert(aliasKey(alias.name), alias.members);
    return members;
}

} // namespace

AliasChanges compareAliases(const AliasesText &before, const AliasesText &after)
{
    const QList<AliasesEntry> oldAliases = mailAliases(before);
    const QList<AliasesEntry> newAliases = mailAliases(after);
    const QHash<QString, QStringList> oldMembers = membersByKey(oldAliases);
    const QHash<QString, QStringList> newMembers = membersByKey(newAliases);

    AliasChanges changes;
    changes.before = oldAliases.size();
    for (const AliasesEntry &alias : newAliases) {
        const auto old = oldMembers.constFind(aliasKey(alias.name));
        if (old == oldMembers.constEnd())
            changes.added.append(alias.name);
        else if (*old != alias.members)
            changes.changed.append(alias.name);
    }
    for (const AliasesEntry &alias : oldAliases)
        if (!newMembers.contains(aliasKey(alias.name)))
            changes.removed.append(alias.name);
    return changes;
}

bool removesTooMany(const AliasChanges &changes)
{
    const qsizetype removed = changes.removed.size();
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
