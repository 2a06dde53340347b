// The review of a write before it goes live: which aliases the new file
// adds, removes and changes, each with its members as the mail system
// reads them (old and new side by side for a change), and the change of
// the file as a unified diff, for the window to show before it writes.
//
// Contract: aliases are compared as the change summary compares them
// (output/changes.h): by the mail system's key of the name, the first of
// a name given twice counting, members in order. Added and changed aliases
// come in the new file's order, removed ones in the old file's. Each list
// keeps the first `maxListed` aliases and counts the rest, so that a
// million-alias file costs a few thousand names: the old file is read line
// by line, once for every alias's key and a hash of its members, and once
// more for the members of the listed ones only. The diff is cut after
// maxDiffLines lines, and says how many it leaves out. Nothing here
// writes; reviewWrite() plans as planWrite() does, and carryOutReviewed()
// replaces the file only as it was reviewed.

#ifndef ROSTREL_CHANGEREVIEW_H
#define ROSTREL_CHANGEREVIEW_H

#include "output/aliaslines.h"
#include "run/aliaswrite.h"
#include "run/tableload.h"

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

// The aliases that `lines` add to, remove from and change in the aliases
// file `oldPath` (none there: all added).
ChangeReview reviewChanges(const QString &oldPath, const AliasLines &lines,
                           qsizetype maxListed = maxReviewListed);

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
    WritePlan plan;       // as planWrite() makes it for the request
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

// Plans the write of `lines` (the table `tableName` in `state`) for
// `request` and, where the file would be replaced, reviews it.
WriteReview reviewWrite(TableState state, const QString &tableName, const AliasLines &lines,
                        const WriteRequest &request);
// The same for the plan made already, the file being `seen` before it
// was read for the plan (run/write.h).
WriteReview reviewWrite(const WritePlan &plan, const FileSeen &seen, TableState state,
                        const AliasLines &lines, const WriteRequest &request);

// Refuses `plan` (made again for the same lines, force as the user
// answered the guard) when the aliases file is no longer the one
// reviewed: true, with the plan's refusal saying so.
bool refuseUnlessAsReviewed(const WriteReview &review, const WriteRequest &request, WritePlan &plan);

// Plans again and carries out the write of the same lines for `request`
// (force as the user answered the guard), unless the aliases file is no
// longer the one reviewed: then nothing is written. `plan` is the plan
// carried out, for the audit trail.
WriteOutcome carryOutReviewed(const WriteReview &review, TableState state, const AliasLines &lines,
                              const WriteRequest &request, WritePlan &plan);

} // namespace rostrel

#endif // ROSTREL_CHANGEREVIEW_H
