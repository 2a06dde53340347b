// The review of a write (declared in changereview.h).

#include "run/changereview.h"

#include "output/aliasesreader.h"
#include "output/unifieddiff.h"
#include "table/nameindex.h"
#include "text/text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <sys/stat.h>

namespace rostrel {

namespace {

// An alias of the old file: its key, a hash of its members and its place
// among the old file's aliases; twenty-four bytes.
struct OldAlias
{
    size_t key = 0;
    size_t members = 0;
    qint32 ordinal = 0;
    bool first = true; // no earlier old alias has the key
    bool inNew = false;
};

size_t keyOf(const AliasesEntry &entry)
{
    return entry.keyDigest != 0 ? entry.keyDigest : keyHash(entry.name.toUtf8());
}

size_t membersOf(const AliasesEntry &entry)
{
    return entry.memberCount > 0 ? entry.membersDigest : membersDigest(entry.members);
}

class OldAliasIndex
{
public:
    // Reads the keys of the file at `path`; none when it is no file.
    void read(const QString &path, MapForm form)
    {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return;
        readAliases(
                file,
                [this](const AliasesEntry &entry) {
                    if (isMailAlias(entry))
                        aliases.append({keyOf(entry), membersOf(entry), qint32(aliases.size())});
                },
                AliasesDetail::ForComparison, form);
        index();
    }

    // The first old alias of `key`, or null.
    OldAlias *find(size_t key)
    {
        const auto at = std::lower_bound(byKey.cbegin(), byKey.cend(), key,
                                         [this](qint32 i, size_t k) { return aliases[i].key < k; });
        if (at == byKey.cend() || aliases[*at].key != key)
            return nullptr;
        return &aliases[*at];
    }

    QList<OldAlias> aliases; // in file order

private:
    // Sorted by key, the file's order kept among equal keys: the first of
    // each key is the one the mail system takes.
    void index()
    {
        byKey.resize(aliases.size());
        for (qsizetype i = 0; i < aliases.size(); ++i)
            byKey[i] = qint32(i);
        std::stable_sort(byKey.begin(), byKey.end(),
                         [this](qint32 a, qint32 b) { return aliases[a].key < aliases[b].key; });
        for (qsizetype i = 1; i < byKey.size(); ++i)
            if (aliases[byKey[i]].key == aliases[byKey[i - 1]].key)
                aliases[byKey[i]].first = false;
    }

    QList<qint32> byKey;
};

// An entry of the review, before its members are read.
struct Pending
{
    qsizetype newLine = -1; // index into the new lines, or -1
    qint32 oldOrdinal = -1; // among the old file's aliases, or -1
};

void note(ReviewList &list, QList<Pending> &pending, const Pending &entry, qsizetype maxListed)
{
    if (pending.size() < maxListed)
        pending.append(entry);
    ++list.count;
}

// The entry of one line as the mail system reads it.
AliasesEntry readEntry(const QByteArray &line, MapForm form)
{
    AliasesEntry read;
    AliasesReader reader(
            QString(),
            [&read](const AliasesEntry &entry) {
                if (entry.kind == AliasesEntry::Alias)
                    read = entry;
            },
            AliasesDetail::Full, form);
    reader.readLine(line);
    reader.finish();
    return read;
}

// The names and members of the old aliases at `ordinals`, read from `path`.
QHash<qint32, AliasesEntry> oldEntries(const QString &path, const QList<qint32> &ordinals, MapForm form)
{
    QHash<qint32, AliasesEntry> wanted;
    if (ordinals.isEmpty())
        return wanted;
    for (const qint32 ordinal : ordinals)
        wanted.insert(ordinal, AliasesEntry());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wanted;
    qint32 ordinal = 0;
    readAliases(
            file,
            [&](const AliasesEntry &entry) {
                if (!isMailAlias(entry))
                    return;
                const auto at = wanted.find(ordinal++);
                if (at != wanted.end())
                    *at = entry;
            },
            AliasesDetail::Full, form);
    return wanted;
}

void fill(ReviewList &list, const QList<Pending> &pending, const AliasLines &lines,
          const QHash<qint32, AliasesEntry> &old)
{
    for (const Pending &entry : pending) {
        ReviewedAlias alias;
        if (entry.oldOrdinal >= 0) {
            const AliasesEntry before = old.value(entry.oldOrdinal);
            alias.name = before.name;
            alias.before = before.members;
        }
        if (entry.newLine >= 0) {
            const AliasesEntry after = readEntry(lines.line(entry.newLine), lines.mapForm());
            alias.name = after.name;
            alias.after = after.members;
        }
        list.listed.append(alias);
    }
}

} // namespace

ChangeReview reviewChanges(const QString &oldPath, const AliasLines &lines, qsizetype maxListed)
{
    OldAliasIndex old;
    old.read(oldPath, lines.mapForm());
    ChangeReview review;
    QList<Pending> added, removed, changed;
    AliasesReader reader(
            oldPath,
            [&](const AliasesEntry &entry) {
                if (!isMailAlias(entry))
                    return;
                const qsizetype line = entry.line - 1;
                OldAlias *before = old.find(keyOf(entry));
                if (!before) {
                    note(review.added, added, {line, -1}, maxListed);
                    return;
                }
                if (before->inNew)
                    return;
                before->inNew = true;
                if (before->members != membersOf(entry))
                    note(review.changed, changed, {line, before->ordinal}, maxListed);
            },
            AliasesDetail::ForComparison, lines.mapForm());
    lines.forEachChunk([&reader](QByteArrayView chunk) {
        reader.readLines(chunk);
        return true;
    });
    reader.finish();
    for (const OldAlias &alias : std::as_const(old.aliases))
        if (alias.first && !alias.inNew)
            note(review.removed, removed, {-1, alias.ordinal}, maxListed);

    QList<qint32> ordinals;
    for (const QList<Pending> *list : {&removed, &changed})
        for (const Pending &entry : *list)
            ordinals.append(entry.oldOrdinal);
    const QHash<qint32, AliasesEntry> oldListed = oldEntries(oldPath, ordinals, lines.mapForm());
    fill(review.added, added, lines, oldListed);
    fill(review.removed, removed, lines, oldListed);
    fill(review.changed, changed, lines, oldListed);
    return review;
}

bool FileSeen::operator==(const FileSeen &other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

FileSeen seenFile(const QString &path)
{
    FileSeen stamp;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return stamp;
}

WriteReview reviewWrite(TableState state, const QString &tableName, const AliasLines &lines,
                        const WriteRequest &request)
{
    // Taken first: a change after it is one the review may have missed.
    const FileSeen seen = seenFile(request.path);
    return reviewWrite(planWrite(state, tableName, lines, request), seen, state, lines, request);
}

WriteReview reviewWrite(const WritePlan &plan, const FileSeen &seen, TableState state,
                        const AliasLines &lines, const WriteRequest &request)
{
    WriteReview review;
    review.reviewedFile = seen;
    review.plan = plan;
    if (!review.wouldReplace())
        return review;
    review.changes = reviewChanges(request.path, lines);
    // The diff of what a forced write would write, where the guard refuses.
    WriteRequest forced = request;
    forced.force = true;
    const WritePlan shown
            = review.guardRefuses() ? planWrite(state, plan.tableName, lines, forced) : review.plan;
    if (planDiff(shown, review.diff, review.diffError))
        review.diffLinesLeftOut = cutAfterLines(review.diff, maxDiffLines);
    return review;
}

bool refuseUnlessAsReviewed(const WriteReview &review, const WriteRequest &request, WritePlan &plan)
{
    if (seenFile(request.path) == review.reviewedFile && request.path == review.plan.path)
        return false;
    plan.decision.refusal
            = QStringLiteral("Not writing %1: it changed since the review; the old file is kept. "
                             "Make Aliases again to review the change")
                      .arg(request.path);
    plan.decision.allowed = false;
    plan.decision.forceAllows = false;
    return true;
}

WriteOutcome carryOutReviewed(const WriteReview &review, TableState state, const AliasLines &lines,
                              const WriteRequest &request, WritePlan &plan)
{
    plan = planWrite(state, review.plan.tableName, lines, request);
    if (refuseUnlessAsReviewed(review, request, plan)) {
        WriteOutcome changed;
        changed.kind = WriteOutcome::Refused;
        changed.message = plan.decision.refusal;
        return changed;
    }
    return carryOut(plan, request);
}

} // namespace rostrel
