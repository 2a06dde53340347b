// The writes a front end asks for (declared in writesession.h).

#include "run/writesession.h"

#include "run/changereview.h"
#include "run/stagetimer.h"

namespace rostrel {

// Takes a write through its stages: one job makes the review, the session takes the user's answer,
// and a second job plans and carries out the write. startReview() and writeJob() copy what a job
// needs, so a running job reads nothing of the session. reviewMade() must store a review before
// answerReview() reads it. finished() then turns the outcome into what succeeded() and
// changesWritten() report.
ReviewedWrites ReviewJob::operator()() const
{
    StageTimer timer("review");
    return reviewWrites(planWrites(state, tableName, lines, targets), lines);
}

PlannedWrites WriteJob::plan() const
{
    return reviewed ? planReviewedWrites(*reviewed, targets, state, tableName, lines)
                    : planWrites(state, tableName, lines, targets);
}

CarriedOutWrite WriteJob::operator()() const
{
    StageTimer timer("write");
    CarriedOutWrite done;
    done.write = plan();
    done.outcome = carryOutWrites(done.write);
    // The connection serves only the thread that made it, so it is closed here, before the result
    // goes back to the front end.
    done.write.closeDatabase();
    return done;
}

WriteSession::Start WriteSession::whenAsked(TableState state, bool busy)
{
    if (state != TableState::Usable)
        return RefuseAtOnce;
    return busy ? Ignore : Go;
}

WriteTargets WriteSession::targets(const WriteRequest &request) const
{
    WriteTargets targets;
    targets.request = request;
    targets.database = databaseTarget;
    // A forced request forces both targets; databaseForced forces the rows alone.
    targets.forceDatabase = request.force || databaseForced;
    return targets;
}

ReviewJob WriteSession::startReview(TableState state, const QString &tableName, const AliasLines &lines)
{
    answering = false;
    // Cleared before targets(asked) reads it below, or an old answer would force the rows of the
    // new review.
    databaseForced = false;
    reviewedLines = lines;
    ReviewJob job{state, tableName, lines, targets(asked)};
    job.targets.keep = keptForReview(); // the review reads the old file once, with the plan
    return job;
}

bool WriteSession::reviewMade(ReviewedWrites review)
{
    reviewed = std::move(review);
    return !reviewed->write.refusedBeyondTheGuards();
}

WriteSession::Answer WriteSession::answerReview(bool accepted)
{
    const bool databaseChanges = reviewed->database && reviewed->database->wouldChange();
    // Tested before `accepted`, so a review that changes nothing counts as written even when it
    // was not accepted.
    if (!reviewed->file.wouldReplace() && !databaseChanges) {
        written = true;
        changes.clear();
        return NothingToWrite;
    }
    if (!accepted) {
        written = false;
        changes.clear();
        return Cancelled;
    }
    return Write;
}

void WriteSession::writeWithoutReview(const AliasLines &lines)
{
    reviewed.reset();
    databaseForced = false;
    reviewedLines = lines;
}

void WriteSession::beginWrite(bool answeringTheGuard)
{
    written = false;
    changes.clear();
    answering = answeringTheGuard;
}

WriteJob WriteSession::writeJob(const WriteRequest &request, TableState state, const QString &tableName) const
{
    return WriteJob{reviewed, state, tableName, reviewedLines, targets(request)};
}

WriteRequest WriteSession::replaceAnyway(bool forTheDatabase)
{
    // The file's answer lives only in this returned copy, the database's only in databaseForced;
    // `asked` stays as it was set.
    WriteRequest forced = asked;
    if (forTheDatabase)
        databaseForced = true;
    else
        forced.force = true;
    return forced;
}

WriteSession::Ending WriteSession::finished(const PlannedWrites &write, const WritesOutcome &outcome)
{
    written = outcome.succeeded();
    changes.clear();
    if (outcome.file && outcome.file->changed()) {
        const AliasChanges &changed = write.file->decision.changes;
        if (!changed.isEmpty())
            changes = describeChanges(changed);
    }
    // `written` is tested first, so rows committed before the file failed still end as NotWritten.
    return !written ? NotWritten : outcome.changedAny() ? Finished : NoChanges;
}

} // namespace rostrel
