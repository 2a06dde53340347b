// The write of a loaded table, planned once: the aliases file, the database
// table, or both, for the window and the run without one alike.
//
// Contract: planWrites() plans each target asked for as aliaswrite.h and
// databasewrite.h plan it (the table's refusals, whether the file can be
// replaced where it is, the database connected and its rows read, the
// guard against wipes of each), writing nothing. carryOutWrites() writes
// only when no target is refused: it first asks the file what a write
// would meet (its backup among it: tryOut()), where rows are to be written
// before it, then commits the rows in one transaction and, only once they
// are, replaces the file. When a check or a guard refuses one target,
// neither is written; each refusal is said, and so is the target kept for
// the other's sake where it would have changed. When the file then fails
// after the rows are committed, that is said too (databaseWrittenFileNot).
// tryOutWrites() says what carryOutWrites() would, writing and creating
// nothing: both guards are asked and both refusals said.
// A write that is reviewed first (the window's) is planned once for the
// review, its file's plan keeping what the review needs (keptForReview(),
// changereview.h): reviewWrites() makes the review of that plan, and
// planReviewedWrites() makes of it the write to carry out once the user
// has answered, the file's plan as reviewed (forced where the user
// answered the guard so), refused when the file is no longer the one
// reviewed, which it tells by its identity and times without reading it;
// the database planned again on the writing thread and refused when its
// rows are no longer as reviewed. A write carried
// out gives the lines it leaves in the audit trail (audit.h), what each
// target did or why it was refused, for the front end to tell once it has
// said what the write changed (tellAuditTrail); a dry run gives none, nor
// does a target kept for the other's sake. The outcome says each thing once, in the order it is to
// be said, the database's before the file's: warnings (aliases Postfix
// may misread, what the replacement took from the file's mode), refusals,
// failures. A refused write touches neither target, and may be carried
// out on any thread; the rows are written on the thread that planned them
// (a connection serves that thread alone).

#ifndef ROSTREL_WRITE_H
#define ROSTREL_WRITE_H

#include "database/databasetarget.h"
#include "run/aliaswrite.h"
#include "run/audit.h"
#include "run/changereview.h"
#include "run/databasewrite.h"
#include "run/readahead.h"
#include "run/tableload.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rostrel {

struct WriteTargets
{
    WriteRequest request;                   // the aliases file, -f for it, the form of both
    bool file = true;                       // the aliases file is written (not with --database alone)
    std::optional<DatabaseTarget> database; // --database
    bool forceDatabase = false;             // the guard does not keep the rows (-f, or its answer)
    KeptForReview keep;                     // what the file's plan keeps for a review or a diff
};

struct PlannedWrites
{
    WriteTargets targets;
    std::optional<WritePlan> file;
    std::optional<DatabasePlan> database;
    FileSeen fileSeen; // the aliases file before the plan read it, for a review (changereview.h)
    // What the plan compared with and connected to, for a log that shows
    // more when asked ("Verbose"): the old file by its absolute path, the
    // database as tableName() names it (its password never).
    QStringList details;

    // Refused by a check or a guard: carrying it out writes nothing.
    bool refused() const;
    // Refused, and not by the guards against wipes alone: a forced write
    // would be refused too (a failed connection, a file that can't be
    // replaced, a table with errors).
    bool refusedBeyondTheGuards() const;
    // Lets go of the database's connection, on the thread that made it.
    void closeDatabase();
};

// One thing a write has to say, in the order it is said.
struct WriteEvent
{
    enum Kind {
        Warning, // said; the write goes on
        Refused, // a target's check or guard keeps it
        Failed,  // a target could not be written
        Kept,    // a target kept because the other one was not written
        Split    // the rows were written, the file was not
    };
    enum Target {
        File,
        Database
    };

    Kind kind = Refused;
    Target target = File;
    QString message;
    // Refused by the guard alone, with every other refusal of the write a
    // guard's too: a forced write (-f, "Replace anyway") would go through.
    bool forceAllows = false;
};

struct WritesOutcome
{
    std::optional<WriteOutcome> file;     // for a target asked for: what became of it
    std::optional<WriteOutcome> database; // (a target kept for the other's sake was refused)
    QList<WriteEvent> events;
    // The lines for the audit trail, not yet told: the front end tells
    // them (tellAuditTrail) after the summary, which a stalled system log
    // must not hold back.
    AuditTrail audit;

    // Every target asked for is written, or says the same already.
    bool succeeded() const;
    // Only the guards keep the targets: a forced write would go through.
    bool forceAllows() const;
    // The first refusal that a forced write would get past, or null.
    const WriteEvent *guardRefusal() const;
    // Some target was written (or its outcome is unknown).
    bool changedAny() const;
};

// `readAhead` and `databaseReadAhead`, where given, may hold the old file
// and the rows read already (readahead.h, databasewrite.h).
PlannedWrites planWrites(TableState state, const QString &tableName, const AliasLines &lines,
                         const WriteTargets &targets, const QDateTime &now = QDateTime::currentDateTime(),
                         OldFileReadAhead *readAhead = nullptr,
                         DatabaseReadAhead *databaseReadAhead = nullptr);

// A write planned for its review, and the review made of it.
struct ReviewedWrites
{
    PlannedWrites write; // the old file's bytes let go, the database's connection closed
    WriteReview file;
    std::optional<DatabaseReview> database;
};

// The review of `write` (planned with targets.keep = keptForReview()) of
// `lines`; on the thread that planned it, whose database connection it
// closes.
ReviewedWrites reviewWrites(PlannedWrites write, const AliasLines &lines);

// The write of what `reviewed` reviewed, for `targets` as the user
// answered (their force), of the same table `tableName` in `state` and
// its `lines`: the file's plan as reviewed, the database's planned again;
// each refused where it is no longer as reviewed.
PlannedWrites planReviewedWrites(const ReviewedWrites &reviewed, const WriteTargets &targets,
                                 TableState state, const QString &tableName, const AliasLines &lines);

WritesOutcome carryOutWrites(const PlannedWrites &write);
WritesOutcome tryOutWrites(const PlannedWrites &write);

} // namespace rostrel

#endif // ROSTREL_WRITE_H
