#include "database/aliasdifference.h"

#include <algorithm>

namespace rostrel {

void TableRows::take(const QString &alias, const QString &members)
{
    if (alias.isNull())
        return;
    ++count;
    const auto found = this->members.constFind(alias);
    if (found != this->members.constEnd() || members.isNull())
        rewritten.insert(alias);
    if (found == this->members.constEnd())
        this->members.insert(alias, members);
}

DatabaseDifference differenceOf(const TableRows &current, const QList<AliasRow> &wanted)
{
    DatabaseDifference difference;
    difference.createsTable = !current.exists;
    difference.before = current.count;

    // The index of the row that counts for each alias: the last one.
    QHash<QString, qsizetype> counted;
    counted.reserve(wanted.size());
    for (qsizetype i = 0; i < wanted.size(); ++i)
        counted.insert(wanted.at(i).alias, i);

    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const AliasRow &row = wanted.at(i);
        if (counted.value(row.alias) != i)
            continue;
        const auto old = current.members.constFind(row.alias);
        if (old == current.members.constEnd() || current.rewritten.contains(row.alias)) {
            difference.inserts.append(row);
        } else if (*old != row.members) {
            difference.updates.append(row);
            difference.oldMembers.insert(row.alias, *old);
        }
    }
    for (auto old = current.members.constBegin(); old != current.members.constEnd(); ++old) {
        if (!counted.contains(old.key()) || current.rewritten.contains(old.key())) {
            difference.deletes.append(old.key());
            difference.oldMembers.insert(old.key(), old.value());
        }
    }
    std::sort(difference.deletes.begin(), difference.deletes.end());
    return difference;
}

} // namespace rostrel
