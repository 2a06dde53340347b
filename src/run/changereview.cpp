// The review of a write (declared in changereview.h).

#include "run/changereview.h"

#include "output/aliasesreader.h"
#include "output/unifieddiff.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace rostrel {

namespace {

// The first alias of `text` as the mail system reads it, with the lines
// that continue it.
AliasesEntry firstAlias(QByteArrayView text, MapForm form)
{
    AliasesEntry first;
    bool taken = false;
    AliasesReader reader(
            QString(),
            [&first, &taken](const AliasesEntry &entry) {
                if (!taken && entry.kind == AliasesEntry::Alias) {
                    first = entry;
                    taken = true;
                }
            },
            AliasesDetail::Full, form);
    const char *at = text.data();
    const char *const end = at + text.size();
    // The reader hands on an alias only once the next entry begins, so that continuation lines are
    // joined to it; the loop therefore reads a little past the alias wanted and then stops.
    while (!taken && at < end) {
        const auto *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = feed ? feed : end;
        reader.readLine(QByteArrayView(at, lineEnd - at));
        at = lineEnd + 1;
    }
    // The last alias has no entry after it to push it out, and a single new line never has, so
    // finish() delivers it. With no alias in `text`, the result is a default entry.
    if (!taken)
        reader.finish();
    return first;
}

// The aliases of the old file `bytes` that start on the lines `numbers`
// (from 1), by their line; one pass over the bytes to the last of them.
QHash<int, AliasesEntry> oldAliasesAt(const QByteArray &bytes, QList<int> numbers, MapForm form)
{
    QHash<int, AliasesEntry> found;
    // Ascending order lets the cursor only move forward: {5, 2} becomes 2, 5, skipping one line
    // and then three more.
    std::sort(numbers.begin(), numbers.end());
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    int line = 1;
    for (const int wanted : numbers) {
        while (line < wanted && at < end) {
            const auto *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            at = feed ? feed + 1 : end;
            ++line;
        }
        if (line != wanted || at >= end)
            break;
        if (!found.contains(wanted))
            found.insert(wanted, firstAlias(QByteArrayView(at, end - at), form));
    }
    return found;
}

// The alias on line `number` (from 1) of the new lines.
AliasesEntry newAliasAt(const AliasLines &lines, int number)
{
    return firstAlias(lines.line(number - 1), lines.mapForm());
}

// The aliases the plan's comparison found, with their members.
ChangeReview listedChanges(const WriteDecision &decision, const AliasLines &lines)
{
    const AliasChanges &changes = decision.changes;
    const ChangePlaces &places = changes.places;
    // Removed and changed aliases are looked up together, so the old bytes are walked once; the
    // copy leaves the plan's own list alone.
    QList<int> oldLines = places.removed;
    for (const auto &[newLine, oldLine] : places.changed)
        oldLines.append(oldLine);
    const QHash<int, AliasesEntry> old = oldAliasesAt(decision.old.bytes, oldLines, lines.mapForm());
    ChangeReview review;
    // The count is the comparison's total, not the number of places kept: 5000 added with 2000
    // places makes notListed() 3000.
    review.added.count = changes.added.count;
    for (const int line : places.added) {
        const AliasesEntry after = newAliasAt(lines, line);
        review.added.listed.append({after.name, {}, after.members});
    }
    review.removed.count = changes.removed.count;
    for (const int line : places.removed) {
        // A line that gave no alias yields a default entry here, so the row would show an empty
        // name and no members.
        const AliasesEntry before = old.value(line);
        review.removed.listed.append({before.name, before.members, {}});
    }
    review.changed.count = changes.changed.count;
    for (const auto &[newLine, oldLine] : places.changed) {
        const AliasesEntry after = newAliasAt(lines, newLine);
        review.changed.listed.append({after.name, old.value(oldLine).members, after.members});
    }
    return review;
}

} // namespace

bool FileSeen::operator==(const FileSeen &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

FileSeen seenFile(const QString &path)
{
    FileSeen stamp;
    struct stat status;
    // Any failure of stat, not just a missing file, gives the default stamp with `exists` false,
    // and two such stamps compare equal.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // The change time also moves when the mode or owner changes, or when a program sets the
    // modification time back after an edit.
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

WriteReview reviewWrite(WritePlan plan, const FileSeen &seen, const AliasLines &lines)
{
    WriteReview review;
    // This stamp was taken before the plan read the file, so a change during that reading also
    // shows as a difference later.
    review.reviewedFile = seen;
    review.plan = std::move(plan);
    if (review.wouldReplace()) {
        review.changes = listedChanges(review.plan.decision, lines);
        // Where the guard refuses, the plan holds what a forced write would write.
        if (planDiff(review.plan, review.diff, review.diffError))
            review.diffLinesLeftOut = cutAfterLines(review.diff, maxDiffLines);
    }
    // This has to come after listedChanges(), which reads the old members out of these bytes.
    review.plan.decision.old.bytes = QByteArray(); // reviewed: the write needs them no more
    return review;
}

bool refuseUnlessAsReviewed(const WriteReview &review, const WriteRequest &request, WritePlan &plan)
{
    // The path is compared too, since two missing files have equal stamps. When both match, `plan`
    // is left untouched.
    if (seenFile(request.path) == review.reviewedFile && request.path == review.plan.path)
        return false;
    plan.decision.refusal
            = QStringLiteral("Not writing %1: it changed since the review; the old file is kept. "
                             "Make Aliases again to review the change")
                      .arg(request.path);
    plan.decision.allowed = false;
    // With this cleared, guardRefuses() and wouldReplace() would both be false for the plan, so
    // force can't override this refusal as it can the guard's.
    plan.decision.forceAllows = false;
    return true;
}

} // namespace rostrel
