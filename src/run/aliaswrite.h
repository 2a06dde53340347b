// Writing the aliases file of a loaded table, for the window and for the
// unattended run alike: first decided, then carried out (or only tried).
//
// Contract: planWrite() refuses the lines of a table that was not loaded,
// could not be read, has errors or is still loading, and a file that can't
// be replaced where it is (files/filereplacement.h: its kind, its links,
// its folder), before anything of it is read; else it reads the old file,
// compares it with the new one and asks the write policy
// (output/writepolicy.h), writing nothing; where a review or a diff is to
// follow, the one read of the old file keeps what they need
// (KeptForReview), so that neither reads it again. forced() makes of a
// plan what a forced write (-f) would have planned, reading nothing.
// carryOut() then replaces the file as planned: nothing when the plan is
// refused, nothing when the old file says the same already (only its date
// line would change), else the whole file (files/filereplacement.h),
// with the replaced file kept first as FILE~ when a backup is asked for. A
// failed backup replaces nothing. tryOut() answers what carryOut() would,
// as far as that can be told without writing or creating anything. Every
// file rule of the replacement holds for the path the request names.

#ifndef ROSTREL_ALIASWRITE_H
#define ROSTREL_ALIASWRITE_H

#include "output/aliasesfile.h"
#include "output/aliaslines.h"
#include "output/writepolicy.h"
#include "run/readahead.h"
#include "run/tableload.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace rostrel {

struct WriteRequest
{
    QString path = aliasesFileName;  // the aliases file
    bool force = false;              // -f: the guard does not keep the old file
    bool backup = false;             // -b: the replaced file is kept as path~
    MapForm form = MapForm::Aliases; // --virtual: the file is a virtual alias table
};

struct WritePlan
{
    QString tableName;
    QString path;
    WriteDecision decision;
    QString targetProblem; // why the file can't be replaced where it is; "" when it can
    QStringList header;    // the file's header; empty when nothing is to be written
    LineChunks lines;      // the alias lines below it
};

// Why the lines of a table in `state` may not be written to `target`, or
// "" when they may: "Not writing aliases: the table t.csv has errors; the
// old file is kept", `kept` saying what stays (oldFileKept(target) where
// none is given).
QString tableRefusal(TableState state, const QString &tableName, const QString &target,
                     const QString &kept = QString());

// What a write that does not happen leaves of the file at `path`: "the old
// file is kept", or "nothing is written" where there is no old file.
QString oldFileKept(const QString &path);

// `readAhead`, where given, may have read the file already (readahead.h).
// `keep` says what the plan keeps of the old file for a review or a diff.
WritePlan planWrite(TableState state, const QString &tableName, const AliasLines &lines,
                    const WriteRequest &request, const QDateTime &now = QDateTime::currentDateTime(),
                    OldFileReadAhead *readAhead = nullptr, const KeptForReview &keep = KeptForReview());
// The same for alias lines handed out in chunks (output/aliasesfile.h).
WritePlan planWrite(TableState state, const QString &tableName, const LineChunks &lines,
                    const WriteRequest &request, const QDateTime &now = QDateTime::currentDateTime());
// The same for alias lines given as text (small tables, tests).
WritePlan planWrite(TableState state, const QString &tableName, const QStringList &lines,
                    const WriteRequest &request, const QDateTime &now = QDateTime::currentDateTime());

struct WriteOutcome
{
    enum Kind {
        Refused,
        Unchanged,
        Written,
        Failed
    };

    Kind kind = Refused;
    QString message;          // why it was refused or failed; "" otherwise
    bool replaced = false;    // the old file was replaced, even where a later step failed
    bool forceAllows = false; // refused by the guard alone: a forced write would go through
    QStringList warnings;     // what the replacement changed besides the content (files/trust.h)

    bool succeeded() const { return kind == Unchanged || kind == Written; }
    // The target holds the new content, or lost the old, whatever went
    // wrong after: what the write changed is to be said.
    bool changed() const { return kind == Written || replaced; }
};

// The plan of the same write with -f: where the guard alone refused it,
// allowed, to make the change the plan compared (WriteDecision::changes).
WritePlan forced(WritePlan plan);

WriteOutcome carryOut(const WritePlan &plan, const WriteRequest &request);
WriteOutcome tryOut(const WritePlan &plan, const WriteRequest &request);

// The change the plan makes to the file, as `diff -u` shows it: the old
// file (or /dev/null) against the new one; "" when they are the same.
// False, with `error` set, when the old file can't be read. The old file
// is the one the plan read and kept (KeptForReview::oldFile), not read
// again.
bool planDiff(const WritePlan &plan, QByteArray &diff, QString &error);

// The suffix of backups: SIMPLE_BACKUP_SUFFIX, as GNU tools take it, or
// "~"; a suffix that would lead into another folder is not taken.
// backupSuffix() == "~" where SIMPLE_BACKUP_SUFFIX is unset or "/x"
QString backupSuffix();

} // namespace rostrel

#endif // ROSTREL_ALIASWRITE_H
