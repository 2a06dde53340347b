// Writing a table to a database (declared in databasewrite.h).

#include "run/databasewrite.h"

#include "database/postfixmap.h"
#include "output/aliasesreader.h"
#include "output/unifieddiff.h"
#include "output/writepolicy.h"
#include "table/names.h"

#include <QSet>

#include <algorithm>

namespace rostrel {

namespace {

// A member as postalias stores it: a name written \name (delivered
// without further expansion in sendmail) loses its backslash, which
// Postfix drops when it reads the aliases file.
QString storedMember(const QString &member)
{
    if (member.size() > 1 && member.front() == u'\\' && member.at(1) != u'\\' && member.at(1) != u'"')
        return member.mid(1);
    return member;
}

// The members as postalias stores an alias's right-hand side: the
// members, without white space around them, parted by a comma and a
// space.
QString storedMembers(const QStringList &members)
{
    QStringList stored;
    stored.reserve(members.size());
    for (const QString &member : members)
        stored.append(storedMember(member));
    return stored.join(QStringLiteral(", "));
}

// The entry an alias of `name` with the right-hand side `members` is, as
// the reader makes it: what the change summary's marks look at.
AliasesEntry entryOf(const QString &name, const QString &members)
{
    const AliasesText text = readAliases(QByteArray("x: ") + members.toUtf8(), QString());
    AliasesEntry entry = text.entries.isEmpty() ? AliasesEntry() : text.entries.first();
    entry.kind = AliasesEntry::Alias;
    entry.name = name;
    entry.memberCount = 0; // the digest is made of the members' list
    entry.keyDigest = 0;
    return entry;
}

// The summary of `difference`, as for the aliases file: what is added,
// removed and changed, and the marks of what deserves a second look.
AliasChanges changesOf(const DatabaseDifference &difference)
{
    AliasChanges changes;
    ChangeFinder marks;
    for (const AliasRow &row : difference.updates)
        marks.takeOld(entryOf(row.alias, difference.oldMembers.value(row.alias)));
    for (const QString &alias : difference.deletes)
        marks.takeOld(entryOf(alias, difference.oldMembers.value(alias)));
    for (const AliasRow &row : difference.inserts)
        marks.takeNew(entryOf(row.alias, row.members));
    for (const AliasRow &row : difference.updates)
        marks.takeNew(entryOf(row.alias, row.members));
    changes.marks = marks.changes().marks;
    for (const AliasRow &row : difference.inserts)
        changes.added.add(row.alias);
    for (const AliasRow &row : difference.updates)
        changes.changed.add(row.alias);
    for (const QString &alias : difference.deletes)
        changes.removed.add(alias);
    changes.before = difference.before;
    return changes;
}

WriteOutcome outcomeOf(WriteOutcome::Kind kind, const QString &message = QString())
{
    WriteOutcome made;
    made.kind = kind;
    made.message = message;
    return made;
}

WriteOutcome refusalOf(const DatabasePlan &plan)
{
    WriteOutcome made = outcomeOf(plan.failed ? WriteOutcome::Failed : WriteOutcome::Refused, plan.refusal);
    made.forceAllows = plan.forceAllows;
    return made;
}

// The rows as an aliases file would show them, in the order of the names.
QByteArrayList shownRows(QList<AliasRow> rows)
{
    std::sort(rows.begin(), rows.end(),
              [](const AliasRow &a, const AliasRow &b) { return a.alias < b.alias; });
    QByteArrayList lines;
    lines.reserve(rows.size());
    for (const AliasRow &row : rows)
        lines.append(row.alias.toUtf8() + ":\t" + row.members.toUtf8());
    return lines;
}

} // namespace

QList<AliasRow> databaseRows(const LineChunks &lines)
{
    QList<AliasRow> rows;
    QSet<QString> seen;
    AliasesReader reader(QString(), [&](const AliasesEntry &entry) {
        if (!isMailAlias(entry))
            return;
        const QString key = foldedName(entry.name);
        if (seen.contains(key))
            return;
        seen.insert(key);
        rows.append({key, storedMembers(entry.members)});
    });
    lines([&reader](QByteArrayView chunk) {
        reader.readLines(chunk);
        return true;
    });
    reader.finish();
    return rows;
}

DatabasePlan planDatabaseWrite(TableState state, const QString &tableName, const AliasLines &lines,
                               const DatabaseTarget &target, bool force)
{
    DatabasePlan plan;
    plan.tableName = tableName;
    plan.target = rostrel::tableName(target);
    plan.refusal = tableRefusal(state, tableName, plan.target, QStringLiteral("the rows it holds are kept"));
    if (!plan.refusal.isEmpty())
        return plan;
    plan.wanted = databaseRows([&lines](const ChunkSink &take) { return lines.forEachChunk(take); });
    plan.database = std::make_shared<AliasDatabase>();
    if (!plan.database->open(target) || !plan.database->readCurrent()) {
        plan.refusal = plan.database->errorString();
        plan.failed = true;
        return plan;
    }
    plan.difference = plan.database->difference(plan.wanted);
    plan.changes = changesOf(plan.difference);
    plan.misread = aliasesPostfixMayMisread(target, plan.wanted);
    if (removesTooMany(plan.changes) && !force) {
        plan.refusal
                = QStringLiteral("Not replacing the rows of %1: the new table removes %2 of %3 aliases (%4)")
                          .arg(plan.target, QString::number(plan.changes.removed.count),
                               QString::number(plan.changes.before), firstNames(plan.changes.removed));
        plan.forceAllows = true;
    }
    return plan;
}

WriteOutcome carryOutDatabaseWrite(const DatabasePlan &plan)
{
    if (!plan.refusal.isEmpty())
        return refusalOf(plan);
    if (plan.difference.isEmpty())
        return outcomeOf(WriteOutcome::Unchanged);
    if (!plan.database->apply(plan.difference)) {
        WriteOutcome failed = outcomeOf(WriteOutcome::Failed, plan.database->errorString());
        failed.replaced = plan.database->outcomeUnknown();
        return failed;
    }
    WriteOutcome written = outcomeOf(WriteOutcome::Written);
    written.replaced = true;
    return written;
}

WriteOutcome tryOutDatabaseWrite(const DatabasePlan &plan)
{
    if (!plan.refusal.isEmpty())
        return refusalOf(plan);
    return outcomeOf(plan.difference.isEmpty() ? WriteOutcome::Unchanged : WriteOutcome::Written);
}

QByteArray databaseDiff(const DatabasePlan &plan)
{
    if (!plan.refusal.isEmpty() || plan.difference.isEmpty())
        return QByteArray();
    QList<AliasRow> current;
    const TableRows &rows = plan.database->current();
    current.reserve(rows.members.size());
    for (auto it = rows.members.cbegin(); it != rows.members.cend(); ++it)
        current.append({it.key(), it.value()});
    return unifiedDiff(shownRows(current), shownRows(plan.wanted), DiffLabel{plan.target, QDateTime()},
                       DiffLabel{plan.target + QStringLiteral(" (as written)"), QDateTime()});
}

QString misreadWarning(const DatabasePlan &plan)
{
    if (plan.misread.isEmpty())
        return QString();
    const qsizetype shown = 3;
    QString names = plan.misread.mid(0, shown).join(QStringLiteral(", "));
    if (plan.misread.size() > shown)
        names += QStringLiteral(", ...");
    return QStringLiteral("%1: Postfix may not find %2 of its aliases as they are stored (%3): it talks to "
                          "PostgreSQL in LATIN1, so that a name or member beyond ASCII reaches the server "
                          "as other bytes, or not at all")
            .arg(plan.target, QString::number(plan.misread.size()), names);
}

} // namespace rostrel
