// The review of a write before it goes live: which aliases the new file
// adds, removes and changes, each with its members as the mail system
// reads them (old and new side by side for a change), and the change of
// the file as a unified diff, for the window to show before it writes.
//
// Contract: a review is made of the write's plan (run/write.h
// planWrites, its file planned with keptForReview()), and reads no file:
// the aliases it lists are those the plan's one comparison of the old
// file with the new lines found (output/changes.h), in its orders (added
// and changed ones in the new lines' order, removed ones in the old
// file's), the first `listed` of each kind with the count of all; their
// old side is read from the bytes the plan kept of the old file, their
// new side from the new lines. So a million-alias file costs a few
// thousand names. Where the guard against wipes keeps the old file, the
// review shows what a forced write would do. The diff is the plan's
// (planDiff), cut after maxDiffLines lines, saying how many it leaves
// out. Nothing here writes. A write after the review carries out the plan
// reviewed (run/write.h planReviewedWrites): refuseUnlessAsReviewed()
// refuses it when the aliases file is no longer the one reviewed, by its
// identity and times, without reading it.

#ifndef ROSTREL_CHANGEREVIEW_H
#define ROSTREL_CHANGEREVIEW_H

#include "output/aliaslines.h"
#include "output/writepolicy.h"
#include "run/aliaswrite.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace rostrel {

struct ReviewedAlias
{
    QString name;
    QStringList before; // the old file's members; empty for an added alias
    QStringList after;  // the new file's members; empty for a removed alias
};

struct ReviewList
{
    QList<ReviewedAlias> listed; // the first ones
    qsizetype count = 0;         // all of them

    qsizetype notListed() const { return count - listed.size(); }
};

struct ChangeReview
{
    ReviewList added;
    ReviewList removed;
    ReviewList changed;

    bool isEmpty() const { return added.count == 0 && removed.count == 0 && changed.count == 0; }
};

inline constexpr qsizetype maxReviewListed = 2000;
inline constexpr qsizetype maxDiffLines = 20000;

// What the plan of the file keeps for a review that lists the first
// `listed` aliases of each kind of change: the old file's bytes and where
// those aliases stand.
inline KeptForReview keptForReview(qsizetype listed = maxReviewListed)
{
    return KeptForReview{true, listed};
}

// What an aliases file is, as far as a write after its review must see
// that it is still the one reviewed.
struct FileSeen
{
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0, changedNs = 0;

    bool operator==(const FileSeen &other) const;
    bool operator!=(const FileSeen &other) const { return !(*this == other); }
};
FileSeen seenFile(const QString &path);

struct WriteReview
{
    WritePlan plan;       // the plan reviewed, the old file's bytes let go
    ChangeReview changes; // empty when the plan is refused, but by the guard
    QByteArray diff;      // the first maxDiffLines lines of the diff; "" when nothing changes
    qsizetype diffLinesLeftOut = 0;
    QString diffError; // why there is no diff, when the old file can't be read
    FileSeen reviewedFile;

    // The guard keeps the old file, and only a forced write would replace it.
    bool guardRefuses() const { return !plan.decision.allowed && plan.decision.forceAllows; }
    // The file would be replaced: allowed and not unchanged, or refused by
    // the guard alone.
    bool wouldReplace() const
    {
        return (plan.decision.allowed && !plan.decision.unchanged) || guardRefuses();
    }
};

// Reviews the write of `lines` as `plan` (made with keptForReview()) has
// it, the file being `seen` before it was read for the plan (run/write.h
// PlannedWrites::fileSeen).
WriteReview reviewWrite(WritePlan plan, const FileSeen &seen, const AliasLines &lines);

// Refuses `plan` (the plan reviewed, force as the user answered the
// guard) when the aliases file is no longer the one reviewed: true, with
// the plan's refusal saying so.
bool refuseUnlessAsReviewed(const WriteReview &review, const WriteRequest &request, WritePlan &plan);

} // namespace rostrel

#endif // ROSTREL_CHANGEREVIEW_H
