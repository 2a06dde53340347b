// The writes a front end asks for, reviews and answers, without its
// widgets: where and how it writes, the write reviewed and the answers
// given to it, and what the last write did. The window holds one; the
// plans, the reviews and the writes themselves are write.h's.
//
// Contract: a write is asked for of a table in a state (loadstate.h): a
// table that is not usable is refused at once, before anything is read,
// even while other work is under way (whenAsked()); a usable one is
// reviewed first (startReview()), or written without a review where the
// user confirmed already (-w: writeWithoutReview()), and neither while
// other work is under way. A review refused for what no answer changes
// (a target that can't be written, a failed connection) is not shown:
// its refusal is said at once. Once the review is answered, a review that
// changes nothing is done, unchanged; a review not accepted is cancelled,
// nothing written; an accepted one is written: the write carries out the
// plan reviewed, its lines those reviewed (writeJob(), run/write.h
// planReviewedWrites()), refused where the file or the rows are no longer
// as reviewed; a write without a review is planned anew. Where only a
// guard against wipes refuses, the user is asked, the database's guard
// first; "Replace anyway" forces that target alone (replaceAnyway()), and
// the write is asked for again, answering the guard. A review's forced
// answers hold until the next review or write without one. After each
// write, succeeded() says whether every target asked for is written or
// says the same already, and changesWritten() what the write changed in
// the file ("" when no alias changed, or nothing was written).

#ifndef ROSTREL_WRITESESSION_H
#define ROSTREL_WRITESESSION_H

#include "database/databasetarget.h"
#include "output/aliaslines.h"
#include "run/aliaswrite.h"
#include "run/tableload.h"
#include "run/write.h"

#include <QString>

#include <optional>

namespace rostrel {

// A review to make off the front end's thread, of copies of what it needs.
struct ReviewJob
{
    TableState state = TableState::NothingLoaded;
    QString tableName;
    AliasLines lines;
    WriteTargets targets; // keeping what the review needs (keptForReview())

    ReviewedWrites operator()() const;
};

struct CarriedOutWrite
{
    PlannedWrites write; // its database's connection closed
    WritesOutcome outcome;
};

// A write to carry out off the front end's thread, of copies of what it
// needs: of the plan reviewed, where there was a review.
struct WriteJob
{
    std::optional<ReviewedWrites> reviewed;
    TableState state = TableState::NothingLoaded;
    QString tableName;
    AliasLines lines;
    WriteTargets targets;

    PlannedWrites plan() const;
    // Planned and carried out, on the thread that runs it.
    CarriedOutWrite operator()() const;
};

class WriteSession
{
public:
    // Where and how the aliases file is written: the path, -f, -b, the form.
    const WriteRequest &request() const { return asked; }
    void setRequest(const WriteRequest &request) { asked = request; }
    // The database table written first, beside the file (--database).
    const std::optional<DatabaseTarget> &database() const { return databaseTarget; }
    void setDatabase(const std::optional<DatabaseTarget> &target) { databaseTarget = target; }

    enum Start {
        RefuseAtOnce, // said at once: nothing is read or written
        Ignore,       // other work is under way
        Go,
    };
    static Start whenAsked(TableState state, bool busy);

    // The targets of a write as `request` asks them, and the database's
    // force as answered.
    WriteTargets targets(const WriteRequest &request) const;

    // A review begins of `lines`, the table `tableName` in `state`: the
    // answers to the last one are forgotten.
    ReviewJob startReview(TableState state, const QString &tableName, const AliasLines &lines);
    // The review made: false when it is refused for what no answer
    // changes, and not to be shown (its write, review()->write, says why).
    bool reviewMade(ReviewedWrites review);
    // The review under way, from its making until the write is done.
    const std::optional<ReviewedWrites> &review() const { return reviewed; }

    enum Answer {
        NothingToWrite, // no target would change: done, unchanged
        Cancelled,      // nothing written
        Write,          // write as reviewed (writeJob())
    };
    Answer answerReview(bool accepted);

    // A write without a review, of `lines`.
    void writeWithoutReview(const AliasLines &lines);
    // A write begins, answering a guard's question or not.
    void beginWrite(bool answeringTheGuard);
    bool answeringTheGuard() const { return answering; }
    // The write as `request` asks it, of the table `tableName` in `state`.
    WriteJob writeJob(const WriteRequest &request, TableState state, const QString &tableName) const;
    // "Replace anyway", answered to the guard of the database or of the
    // file: the request to write again with.
    WriteRequest replaceAnyway(bool forTheDatabase);

    enum Ending {
        NotWritten,
        Finished, // some target changed
        NoChanges,
    };
    // The write is done, its guards not asked (or no more): what it did.
    Ending finished(const PlannedWrites &write, const WritesOutcome &outcome);
    // The write is over: said, cancelled or not asked again.
    void forgetReview() { reviewed.reset(); }

    bool succeeded() const { return written; }
    const QString &changesWritten() const { return changes; }

private:
    WriteRequest asked;
    std::optional<DatabaseTarget> databaseTarget;
    bool databaseForced = false;            // "Replace anyway" answered for the database
    std::optional<ReviewedWrites> reviewed; // the plan a write carries out, and its review
    AliasLines reviewedLines;               // the lines it reviewed
    bool answering = false;                 // the guard's question answered
    bool written = false;
    QString changes;
};

} // namespace rostrel

#endif // ROSTREL_WRITESESSION_H
