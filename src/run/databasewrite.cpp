// Writing a table to a database (declared in databasewrite.h).

#include "run/databasewrite.h"

#include "run/audit.h"
#include "run/changereview.h"
#include "database/postfixmap.h"
#include "files/trust.h"
#include "output/aliasesreader.h"
#include "output/unifieddiff.h"
#include "output/virtualform.h"
#include "output/writepolicy.h"
#include "table/names.h"
#include "text/bytes.h"
#include "text/lines.h"
#include "text/text.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <utility>

namespace rostrel {

namespace {

// What follows the name's colon (outside double quotes), without the
// white space around it.
QByteArrayView rightHandSide(QByteArrayView line)
{
    bool quoted = false;
    qsizetype colon = 0;
    for (; colon < line.size(); ++colon) {
        if (line[colon] == '"')
            quoted = !quoted;
        else if (line[colon] == ':' && !quoted)
            break;
    }
    QByteArrayView rest = colon < line.size() ? line.sliced(colon + 1) : QByteArrayView();
    while (!rest.isEmpty() && isItemSpaceByte(rest.front()))
        rest = rest.sliced(1);
    while (!rest.isEmpty() && isItemSpaceByte(rest.back()))
        rest.chop(1);
    return rest;
}

// Whether `side` is written as postalias stores it already: members
// parted by a comma and one space, none empty, none beginning or ending
// with white space, no quote or backslash that postalias might rewrite.
// The lines of a table are almost always so.
bool isStoredForm(QByteArrayView side)
{
    for (qsizetype i = 0; i < side.size(); ++i) {
        const char c = side[i];
        if (c == '"' || c == '\\' || (isItemSpaceByte(c) && c != ' '))
            return false;
        if (c == ','
            && (i == 0 || side[i - 1] == ' ' || i + 2 >= side.size() || side[i + 1] != ' '
                || isItemSpaceByte(side[i + 2]) || side[i + 2] == ','))
            return false;
    }
    return true;
}

// A member as postalias stores it: a name written \name (delivered
// without further expansion in sendmail) loses its backslash, which
// Postfix drops when it reads the aliases file.
QString storedMember(const QString &member)
{
    if (member.size() > 1 && member.front() == u'\\' && member.at(1) != u'\\' && member.at(1) != u'"')
        return member.mid(1);
    return member;
}

// The right-hand side `side` as postalias stores it, in UTF-8: the
// members, without white space around them, parted by a comma and a
// space. Bytes that are not UTF-8 are given as their text reads them.
QByteArrayView storedMembers(QByteArrayView side, QByteArray &buffer)
{
    if (isStoredForm(side)) {
        if (isAscii(side))
            return side;
        buffer = QString::fromUtf8(side).toUtf8();
        return buffer;
    }
    const AliasesText text = readAliases(QByteArray("x: ") + side.toByteArray(), QString());
    QStringList stored;
    for (const QString &member : text.entries.isEmpty() ? QStringList() : text.entries.first().members)
        stored.append(storedMember(member));
    buffer = stored.join(QStringLiteral(", ")).toUtf8();
    return buffer;
}

// Of each name as Postfix folds it, the first row.
RowBytes firstOfEachName(const RowBytes &rows)
{
    RowBytes first;
    QSet<QByteArrayView> seen;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (seen.contains(rows.alias(i)))
            continue;
        seen.insert(rows.alias(i));
        first.append(rows.alias(i), rows.members(i));
    }
    return first;
}

// The entry an alias of `name` with the right-hand side `members` is, as
// the reader makes it of a file of `form`: what the change summary's marks
// look at.
AliasesEntry entryOf(const QString &name, const QString &members, MapForm form)
{
    const AliasesText text = readAliases(QByteArray("x: ") + members.toUtf8(), QString());
    AliasesEntry entry = text.entries.isEmpty() ? AliasesEntry() : text.entries.first();
    entry.kind = AliasesEntry::Alias;
    entry.form = form;
    entry.name = name;
    entry.memberCount = 0; // the digest is made of the members' list
    entry.keyDigest = 0;
    return entry;
}

// The summary of `difference`, as for the aliases file: what is added,
// removed and changed, and the marks of what deserves a second look.
AliasChanges changesOf(const DatabaseDifference &difference, MapForm form)
{
    AliasChanges changes;
    ChangeFinder marks;
    for (const AliasRow &row : difference.updates)
        marks.takeOld(entryOf(row.alias, difference.oldMembers.value(row.alias), form));
    for (const QString &alias : difference.deletes)
        marks.takeOld(entryOf(alias, difference.oldMembers.value(alias), form));
    for (const AliasRow &row : difference.inserts)
        marks.takeNew(entryOf(row.alias, row.members, form));
    for (const AliasRow &row : difference.updates)
        marks.takeNew(entryOf(row.alias, row.members, form));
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

// Why a SQLite file may not be opened where it lies: SQLite makes its
// journal beside the file by name, and rolls back into the file a journal
// it finds there, so no other user may make names in its folder (sticky or
// not), nor swap a folder on the way. "" for a server's table.
QString sqliteFolderProblem(const DatabaseTarget &target)
{
    if (target.kind != DatabaseTarget::SQLite || target.path.isEmpty())
        return QString();
    const QString folder = QFileInfo(QFileInfo(target.path).absolutePath()).canonicalFilePath();
    struct stat status;
    if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &status) == 0
        && isSharedFolder(status))
        return QStringLiteral("Not writing the database %1: its folder %2 is one others may make files in "
                              "(mode %3), where they could plant the journal SQLite rolls back into it; keep "
                              "it in a folder only its owner may write (chmod go-w %2)")
                .arg(target.path, folder,
                     QStringLiteral("%1").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    if (const QString why = whyInOpenFolder(target.path, true); !why.isEmpty())
        return QStringLiteral("Not writing the database %1: %2").arg(target.path, why);
    return QString();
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
QByteArrayList shownRows(QList<AliasRow> rows, MapForm form)
{
    std::sort(rows.begin(), rows.end(),
              [](const AliasRow &a, const AliasRow &b) { return a.alias < b.alias; });
    QByteArrayList lines;
    lines.reserve(rows.size());
    for (const AliasRow &row : rows)
        lines.append(row.alias.toUtf8() + (form == MapForm::Virtual ? "\t" : ":\t") + row.members.toUtf8());
    return lines;
}

} // namespace

QList<AliasRow> databaseRows(const LineChunks &lines, MapForm form)
{
    const RowBytes bytes = databaseRowBytes(lines, form);
    QList<AliasRow> rows;
    rows.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        rows.append({QString::fromUtf8(bytes.alias(i)), QString::fromUtf8(bytes.members(i))});
    return rows;
}

RowBytes databaseRowBytes(const LineChunks &lines, MapForm form)
{
    RowBytes rows;
    bool beyondAscii = false;
    // The reader hands on an entry once the next one begins, or at the
    // end; the lines of a table are one an entry, so the right-hand side
    // is the one of the last line that began an entry.
    QByteArray side, alias, members;
    AliasesReader reader(
            QString(),
            [&](const AliasesEntry &entry) {
                if (!isMailAlias(entry))
                    return;
                const QByteArrayView name = entry.nameBytes;
                if (isAscii(name)) {
                    alias.resize(name.size());
                    char *folded = alias.data();
                    for (qsizetype i = 0; i < name.size(); ++i)
                        folded[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + ('a' - 'A')) : name[i];
                } else {
                    beyondAscii = true;
                    alias = foldedName(decodedUtf8(name)).toUtf8();
                }
                rows.append(alias, storedMembers(side, members));
            },
            AliasesDetail::ForComparisonAsBytes, form);
    lines([&](QByteArrayView chunk) {
        forEachLine(chunk, [&](QByteArrayView line, int) {
            reader.readLine(line);
            if (!line.isEmpty() && line.front() != '#' && !isItemSpaceByte(line.front())) {
                const QByteArrayView taken
                        = form == MapForm::Virtual ? virtualValue(line) : rightHandSide(line);
                side.resize(taken.size());
                if (!taken.isEmpty())
                    std::memcpy(side.data(), taken.data(), size_t(taken.size()));
            }
            return true;
        });
        return true;
    });
    reader.finish();
    // The checks of the table leave one alias of each name as postalias
    // compares them (ASCII letters in any case); only a name beyond ASCII
    // can fold into another one.
    if (beyondAscii)
        rows = firstOfEachName(rows);
    return rows;
}

TableReadBounds oldFileReadBounds()
{
    return {maxOldAliases(), maxOldAliasesBytes(), maxAliasesEntryCharacters, boundRaiser()};
}

DatabaseReadAhead::DatabaseReadAhead() = default;

DatabaseReadAhead::~DatabaseReadAhead()
{
    if (thread)
        thread->wait();
}

void DatabaseReadAhead::start(const DatabaseTarget &target)
{
    if (thread)
        thread->wait();
    started = target;
    wasRead = false;
    if (!sqliteFolderProblem(target).isEmpty()) { // the plan refuses it, opening nothing
        thread.reset();
        database.reset();
        return;
    }
    database = std::make_shared<AliasDatabase>();
    QThread *taker = QThread::currentThread();
    thread.reset(QThread::create([this, taker] {
        wasRead = database->open(started) && database->readCurrent(oldFileReadBounds());
        database->moveToThread(taker);
    }));
    // The signals that end a run are the main thread's to handle; the
    // thread starts with them blocked, as they are here meanwhile.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    thread->start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::shared_ptr<AliasDatabase> DatabaseReadAhead::take(const DatabaseTarget &target, bool &read)
{
    if (!thread || !database || target.url != started.url || target.table != started.table
        || target.aliasColumn != started.aliasColumn || target.membersColumn != started.membersColumn)
        return nullptr;
    thread->wait();
    read = wasRead;
    return std::exchange(database, nullptr);
}

DatabasePlan planDatabaseWrite(TableState state, const QString &tableName, const AliasLines &lines,
                               const DatabaseTarget &target, bool force, MapForm form,
                               DatabaseReadAhead *readAhead)
{
    DatabasePlan plan;
    plan.tableName = tableName;
    plan.form = form;
    plan.target = rostrel::tableName(target);
    plan.refusal = tableRefusal(state, tableName, plan.target, QStringLiteral("it is left as it is"));
    if (!plan.refusal.isEmpty())
        return plan;
    plan.refusal = sqliteFolderProblem(target);
    if (!plan.refusal.isEmpty())
        return plan;
    plan.wanted
            = databaseRowBytes([&lines](const ChunkSink &take) { return lines.forEachChunk(take); }, form);
    bool read = false;
    plan.database = readAhead ? readAhead->take(target, read) : nullptr;
    if (!plan.database) {
        plan.database = std::make_shared<AliasDatabase>();
        read = plan.database->open(target) && plan.database->readCurrent(oldFileReadBounds());
    }
    if (!read) {
        plan.refusal = plan.database->errorString();
        plan.failed = true;
        return plan;
    }
    plan.difference = plan.database->difference(plan.wanted);
    plan.changes = changesOf(plan.difference, form);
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
    QList<AliasRow> current, wanted;
    const RowIndex &rows = plan.database->current().members;
    current.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        current.append({QString::fromUtf8(rows.alias(i)), QString::fromUtf8(rows.members(i))});
    wanted.reserve(plan.wanted.size());
    for (qsizetype i = 0; i < plan.wanted.size(); ++i)
        wanted.append({QString::fromUtf8(plan.wanted.alias(i)), QString::fromUtf8(plan.wanted.members(i))});
    return unifiedDiff(shownRows(current, plan.form), shownRows(wanted, plan.form),
                       DiffLabel{plan.target, QDateTime()},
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

DatabaseReview reviewDatabaseWrite(const DatabasePlan &plan)
{
    DatabaseReview review;
    review.plan = plan;
    review.diff = databaseDiff(review.plan);
    review.diffLinesLeftOut = cutAfterLines(review.diff, maxDiffLines);
    review.plan.database.reset();
    return review;
}

QString databaseChangeLine(const DatabasePlan &plan)
{
    if (plan.changes.isEmpty())
        return QString();
    return plan.target + QStringLiteral(": ") + describeChanges(plan.changes);
}

bool sameDatabaseChange(const DatabasePlan &reviewed, const DatabasePlan &later)
{
    const DatabaseDifference &a = reviewed.difference;
    const DatabaseDifference &b = later.difference;
    return reviewed.target == later.target && a.createsTable == b.createsTable && a.inserts == b.inserts
            && a.updates == b.updates && a.deletes == b.deletes && a.before == b.before;
}

bool refuseUnlessAsReviewed(const DatabasePlan &reviewed, DatabasePlan &plan)
{
    if (!plan.refusal.isEmpty() || sameDatabaseChange(reviewed, plan))
        return false;
    plan.refusal = QStringLiteral("Not replacing the rows of %1: they changed since the review; the rows it "
                                  "holds are kept. Make Aliases again to review the change")
                           .arg(plan.target);
    plan.forceAllows = false;
    return true;
}

AuditTrail databaseAuditTrail(const DatabasePlan &plan, const WriteOutcome &outcome)
{
    WritePlan audited;
    audited.tableName = plan.tableName;
    audited.path = plan.target;
    audited.decision.changes = plan.changes;
    return auditTrailOf(audited, outcome);
}

QString fileKeptForDatabase(const QString &path)
{
    return QStringLiteral("Not writing %1: the database was not written; %2").arg(path, oldFileKept(path));
}

QString rowsKeptForFile(const QString &target, const QString &path)
{
    return QStringLiteral("Not writing %1: %2 was not written; it is left as it is").arg(target, path);
}

QString databaseWrittenFileNot(const QString &path)
{
    return QStringLiteral("The database was written, but %1 was not").arg(path);
}

} // namespace rostrel
