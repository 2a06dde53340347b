// The write of a loaded table, planned once (declared in write.h).

#include "run/write.h"

#include "run/stagetimer.h"

#include <QFileInfo>

namespace rostrel {

namespace {

// Plans the writes of a table to an aliases file, a database or both, then carries them out or
// only tries them. planWrites() fills a PlannedWrites with an optional plan for each target;
// carryOutWrites() and tryOutWrites() hand it to Writing and differ only in the replace flag.
// Writing checks both targets before it writes to either, writes the rows ahead of the file and
// gathers its messages as events, from which forceAllows() is answered. For a review in between,
// reviewWrites() closes the database connection and planReviewedWrites() makes a new plan, held
// against the reviewed one.
bool isRefused(const WritePlan &plan)
{
    return !plan.targetProblem.isEmpty() || !plan.decision.allowed;
}

bool isRefused(const DatabasePlan &plan)
{
    return !plan.refusal.isEmpty();
}

// True when forcing would be enough: a target problem cannot be forced away, so it makes this
// false even where decision.forceAllows is set.
bool byTheGuardAlone(const WritePlan &plan)
{
    return plan.targetProblem.isEmpty() && !plan.decision.allowed && plan.decision.forceAllows;
}

bool byTheGuardAlone(const DatabasePlan &plan)
{
    return isRefused(plan) && plan.forceAllows;
}

QString fileDetail(const WritePlan &plan)
{
    if (plan.header.isEmpty())
        return QString(); // refused before the old file was read
    const QFileInfo old(plan.path);
    if (!old.exists())
        return QStringLiteral("No old file at %1: every alias is new").arg(old.absoluteFilePath());
    return QStringLiteral("Compared with the old file %1").arg(old.absoluteFilePath());
}

QString databaseDetail(const DatabasePlan &plan)
{
    if (!plan.database || plan.failed)
        return QString(); // not connected: the refusal says why
    if (plan.difference.createsTable)
        return QStringLiteral("Connected to %1; the table is not there yet: the write makes it")
                .arg(plan.target);
    return QStringLiteral("Connected to %1; rows read: %2")
            .arg(plan.target, QString::number(plan.difference.before));
}

WriteOutcome outcomeOf(WriteOutcome::Kind kind, const QString &message = QString())
{
    WriteOutcome made;
    made.kind = kind;
    made.message = message;
    return made;
}

// Carries out or only tries the writes of a plan, saying what happens.
class Writing
{
public:
    Writing(const PlannedWrites &write, bool replace) : write(write), replace(replace) { }

    WritesOutcome run();

private:
    const WritePlan *file() const { return write.file ? &*write.file : nullptr; }
    const DatabasePlan *database() const { return write.database ? &*write.database : nullptr; }
    const WriteRequest &request() const { return write.targets.request; }
    void say(WriteEvent::Kind kind, WriteEvent::Target target, const QString &message,
             bool forceAllows = false)
    {
        done.events.append({kind, target, message, forceAllows});
    }
    // An empty message makes no event; with a message, Failed becomes a Failed event and every
    // other kind a Refused one.
    void sayOutcome(WriteEvent::Target target, const WriteOutcome &outcome, bool forceAllows = false)
    {
        if (!outcome.message.isEmpty())
            say(outcome.kind == WriteOutcome::Failed ? WriteEvent::Failed : WriteEvent::Refused, target,
                outcome.message, forceAllows);
    }
    void refuseAll(std::optional<WriteOutcome> fileRefusal, std::optional<WriteOutcome> databaseRefusal);
    void keepFile();

    // Held by reference, so the plan must outlive this object, as it does in the single
    // expressions of carryOutWrites() and tryOutWrites().
    const PlannedWrites &write;
    const bool replace;
    WritesOutcome done;
};

WritesOutcome Writing::run()
{
    if (database())
        if (const QString warning = misreadWarning(*database()); !warning.isEmpty())
            say(WriteEvent::Warning, WriteEvent::Database, warning);

    // Both checks and both guards, before anything is written.
    std::optional<WriteOutcome> fileRefusal, databaseRefusal;
    // A refused plan is only tried out, even when replace is set, and the outcome becomes the
    // refusal to report.
    if (database() && isRefused(*database()))
        databaseRefusal = tryOutDatabaseWrite(*database());
    if (file() && isRefused(*file()))
        fileRefusal = tryOut(*file(), request());
    // Needed only with both targets: for a file alone no rows are committed before it, so its own
    // write can still report the trouble.
    if (!fileRefusal && !databaseRefusal && file() && database()) {
        // What the file's replacement would meet (its backup among it),
        // asked before the rows are committed.
        const WriteOutcome check = tryOut(*file(), request());
        if (!check.succeeded())
            fileRefusal = check;
    }
    if (fileRefusal || databaseRefusal) {
        refuseAll(fileRefusal, databaseRefusal);
        return done;
    }

    // The rows first, the file only once they are committed.
    if (database()) {
        done.database = replace ? carryOutDatabaseWrite(*database()) : tryOutDatabaseWrite(*database());
        if (replace)
            done.audit += databaseAuditTrail(*database(), *done.database);
        sayOutcome(WriteEvent::Database, *done.database);
        // Without the rows the file must not be replaced either, or the two would disagree;
        // keepFile() records it as kept and the run ends.
        if (!done.database->succeeded()) {
            keepFile();
            return done;
        }
    }
    if (file()) {
        done.file = replace ? carryOut(*file(), request()) : tryOut(*file(), request());
        if (replace)
            done.audit += auditTrailOf(*file(), *done.file);
        for (const QString &warning : done.file->warnings)
            say(WriteEvent::Warning, WriteEvent::File, warning);
        sayOutcome(WriteEvent::File, *done.file);
        // The file can pass the checks above and still fail here. If the rows were replaced by
        // then, they are new while the file was not written, and the Split event tells of it
        // besides the file's own message.
        if (!done.file->succeeded() && done.database && done.database->replaced)
            say(WriteEvent::Split, WriteEvent::File, databaseWrittenFileNot(file()->path));
    }
    return done;
}

// Each refusal said and given to the audit trail, and the other target kept.
void Writing::refuseAll(std::optional<WriteOutcome> fileRefusal, std::optional<WriteOutcome> databaseRefusal)
{
    // Forcing helps only if it lifts every refusal there is: with the file stopped by its guard
    // and the database for a reason that force does not lift, this is false for both events.
    const bool forceAllows = (!fileRefusal || fileRefusal->forceAllows)
            && (!databaseRefusal || databaseRefusal->forceAllows);
    if (databaseRefusal) {
        done.database = databaseRefusal;
        if (replace)
            done.audit += databaseAuditTrail(*database(), *done.database);
        sayOutcome(WriteEvent::Database, *done.database, forceAllows);
    }
    if (fileRefusal) {
        done.file = fileRefusal;
        if (replace)
            done.audit += auditTrailOf(*file(), *done.file);
        sayOutcome(WriteEvent::File, *done.file, forceAllows);
    }
    if (database() && !databaseRefusal) {
        // An empty difference leaves no rows to write, so the outcome is Unchanged and no Kept
        // event is made.
        if (database()->difference.isEmpty()) {
            done.database = outcomeOf(WriteOutcome::Unchanged);
        } else {
            // file() is not null here: without a database refusal, refuseAll() was called because
            // the file was refused.
            done.database
                    = outcomeOf(WriteOutcome::Refused, rowsKeptForFile(database()->target, file()->path));
            say(WriteEvent::Kept, WriteEvent::Database, done.database->message);
        }
    }
    if (file() && !fileRefusal)
        keepFile();
}

// The file, not written because the rows were not.
void Writing::keepFile()
{
    // run() also comes here after a failed database write when the plan has no file at all.
    if (!file())
        return;
    if (file()->decision.unchanged) {
        done.file = outcomeOf(WriteOutcome::Unchanged);
        return;
    }
    done.file = outcomeOf(WriteOutcome::Refused, fileKeptForDatabase(file()->path));
    say(WriteEvent::Kept, WriteEvent::File, done.file->message);
}

} // namespace

bool PlannedWrites::refused() const
{
    return (file && isRefused(*file)) || (database && isRefused(*database));
}

// Each target is judged by itself: a file stopped by its guard alone does not count, but a
// database refused for another reason still makes the whole true.
bool PlannedWrites::refusedBeyondTheGuards() const
{
    return (file && isRefused(*file) && !byTheGuardAlone(*file))
            || (database && isRefused(*database) && !byTheGuardAlone(*database));
}

void PlannedWrites::closeDatabase()
{
    // Lets go of the connection only; the plan's difference, target and refusal stay readable.
    if (database)
        database->database.reset();
}

bool WritesOutcome::succeeded() const
{
    // A target without an outcome does not count against success, so with no targets at all this
    // is true.
    return (!file || file->succeeded()) && (!database || database->succeeded());
}

bool WritesOutcome::forceAllows() const
{
    return guardRefusal() != nullptr;
}

const WriteEvent *WritesOutcome::guardRefusal() const
{
    // The pointer returned leads into events, so it holds only as long as this outcome lives and
    // its list is not changed.
    for (const WriteEvent &event : events)
        if (event.forceAllows)
            return &event;
    return nullptr;
}

bool WritesOutcome::changedAny() const
{
    return (file && file->changed()) || (database && database->changed());
}

namespace {

// The database's part of a plan: connected and its rows read.
void planDatabase(PlannedWrites &write, TableState state, const QString &tableName, const AliasLines &lines,
                  StageTimes &times, DatabaseReadAhead *readAhead)
{
    const WriteTargets &targets = write.targets;
    {
        // The inner block ends the timer, so it measures the planning alone and its time is
        // recorded before addStageTimes() reads the list.
        StageTimer timer("database read", &times);
        write.database = planDatabaseWrite(state, tableName, lines, *targets.database, targets.forceDatabase,
                                           targets.request.form, readAhead);
    }
    if (const QString detail = databaseDetail(*write.database); !detail.isEmpty())
        write.details.append(detail);
}

// The stage times last, where the plan says anything.
void addStageTimes(PlannedWrites &write, const StageTimes &times)
{
    if (!write.details.isEmpty())
        write.details.append(QStringLiteral("Stage times: %1").arg(describeStageTimes(times)));
}

} // namespace

PlannedWrites planWrites(TableState state, const QString &tableName, const AliasLines &lines,
                         const WriteTargets &targets, const QDateTime &now, OldFileReadAhead *readAhead,
                         DatabaseReadAhead *databaseReadAhead)
{
    PlannedWrites write;
    write.targets = targets;
    StageTimes times;
    if (targets.database)
        planDatabase(write, state, tableName, lines, times, databaseReadAhead);
    if (targets.file) {
        // Noted before planWrite() compares the old file, and kept in the plan for reviewWrites()
        // to pass on.
        write.fileSeen = seenFile(targets.request.path);
        {
            StageTimer timer("old file compared", &times);
            write.file = planWrite(state, tableName, lines, targets.request, now, readAhead, targets.keep);
        }
        if (const QString detail = fileDetail(*write.file); !detail.isEmpty())
            write.details.append(detail);
    }
    addStageTimes(write, times);
    return write;
}

ReviewedWrites reviewWrites(PlannedWrites write, const AliasLines &lines)
{
    ReviewedWrites reviewed;
    if (write.file) {
        reviewed.file = reviewWrite(*write.file, write.fileSeen, lines);
        write.file->decision.old.bytes = QByteArray(); // reviewed: the write needs them no more
    }
    if (write.database)
        reviewed.database = reviewDatabaseWrite(*write.database);
    write.closeDatabase();
    // Moved last, since the steps above still read and change the plan.
    reviewed.write = std::move(write);
    return reviewed;
}

PlannedWrites planReviewedWrites(const ReviewedWrites &reviewed, const WriteTargets &targets,
                                 TableState state, const QString &tableName, const AliasLines &lines)
{
    PlannedWrites write;
    write.targets = targets;
    write.fileSeen = reviewed.write.fileSeen;
    StageTimes times;
    if (targets.database) {
        // A connection serves the thread that opened it: made again here.
        planDatabase(write, state, tableName, lines, times, nullptr);
        // The rows were read again just now and may have changed since the review, so the new plan
        // is compared with the reviewed one.
        if (reviewed.database)
            refuseUnlessAsReviewed(reviewed.database->plan, *write.database);
    }
    // The assertion is compiled out where QT_NO_DEBUG is defined, so the condition after it tests
    // the reviewed plan again before it is dereferenced.
    Q_ASSERT(!targets.file || reviewed.write.file);
    if (targets.file && reviewed.write.file) {
        // Not read again: the file is as it was read, or the write is refused.
        write.file = targets.request.force ? forced(*reviewed.write.file) : *reviewed.write.file;
        refuseUnlessAsReviewed(reviewed.file, targets.request, *write.file);
    }
    addStageTimes(write, times);
    return write;
}

WritesOutcome carryOutWrites(const PlannedWrites &write)
{
    return Writing(write, true).run();
}

WritesOutcome tryOutWrites(const PlannedWrites &write)
{
    return Writing(write, false).run();
}

} // namespace rostrel
