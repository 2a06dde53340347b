// Writing the aliases file (declared in aliaswrite.h).

#include "run/aliaswrite.h"

#include "files/fileidentity.h"
#include "files/filereplacement.h"
#include "output/unifieddiff.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace rostrel {

namespace {

WriteOutcome outcome(WriteOutcome::Kind kind, const QString &message = QString())
{
    WriteOutcome made;
    made.kind = kind;
    made.message = message;
    return made;
}

// The name in double quotes, as Qt's debug stream shows it, wherever the
// message goes: the pane, standard error, the debug output, the audit.
QString cantOpenMessage(const QString &path, const QString &why)
{
    return QStringLiteral("Can't open %1 to write: %2").arg(QDebug::toString(path), why);
}

WriteOutcome cantOpen(const QString &path, const QString &why)
{
    return outcome(WriteOutcome::Failed, cantOpenMessage(path, why));
}

WriteOutcome cantBackUp(const QString &path, const QString &backup, const QString &why)
{
    return outcome(
            WriteOutcome::Failed,
            QStringLiteral("Not replacing %1: its backup %2 can't be written (%3); the old file is kept")
                    .arg(path, backup, why));
}

// Copies the file that `file` replaces to its backup, with its mode, owner
// and group, whole or not at all. A link where the backup goes is replaced,
// not followed: what it leads to is none of the backup's business.
bool writeBackup(const FileReplacement &file, const QString &backupPath, QString &why, QStringList &warnings)
{
    FileReplacement backup(backupPath, FileReplacement::Links::Replaced);
    backup.takeAttributes(file.existingMode(), file.existingOwner(), file.existingGroup());
    QFile old(file.target());
    if (!old.open(QIODevice::ReadOnly)) {
        why = old.errorString();
        return false;
    }
    if (!backup.open()) {
        why = backup.errorString();
        return false;
    }
    const qint64 chunk = 1024 * 1024;
    for (;;) {
        const QByteArray bytes = old.read(chunk);
        if (bytes.isEmpty())
            break;
        if (!backup.write(bytes)) {
            why = backup.errorString();
            return false;
        }
    }
    if (old.error() != QFileDevice::NoError) {
        why = old.errorString();
        return false;
    }
    if (!backup.commit()) {
        why = backup.errorString();
        return false;
    }
    warnings += backup.warnings();
    return true;
}

// The label of a side of the diff: its name and, for a file, its time.
DiffLabel fileLabel(const QString &name, const QDateTime &time)
{
    return DiffLabel{name, time};
}

} // namespace

QString backupSuffix()
{
    const QString suffix = qEnvironmentVariable("SIMPLE_BACKUP_SUFFIX");
    if (suffix.isEmpty() || suffix.contains(u'/'))
        return QStringLiteral("~");
    return suffix;
}

namespace {

QString notWriting(const QString &target, const QString &tableName, const char *why, const QString &kept)
{
    return QStringLiteral("Not writing %1: the table %2 %3; %4")
            .arg(target, tableName, QLatin1String(why), kept);
}

} // namespace

QString oldFileKept(const QString &path)
{
    const QFileInfo old(path);
    return old.exists() || old.isSymLink() ? QStringLiteral("the old file is kept")
                                           : QStringLiteral("nothing is written");
}

QString tableRefusal(TableState state, const QString &tableName, const QString &target, const QString &given)
{
    const QString kept = given.isEmpty() ? oldFileKept(target) : given;
    switch (state) {
    case TableState::NothingLoaded:
        return QStringLiteral("Not writing %1: no table was loaded").arg(target);
    case TableState::Unreadable:
        return notWriting(target, tableName, "could not be read", kept);
    case TableState::HasErrors:
        return notWriting(target, tableName, "has errors", kept);
    case TableState::Loading:
        return notWriting(target, tableName, "is still being loaded", kept);
    case TableState::Usable:
        break;
    }
    return QString();
}

namespace {

// The file the write replaces, and its backup, must not be the table: the
// window's remembered choice, a backup's name or a link can lead there.
QString pathRefusal(const QString &tableName, const WriteRequest &request)
{
    if (sameFile(tableName, request.path))
        return QStringLiteral("Not writing %1: it is the table %2 itself").arg(request.path, tableName);
    if (!request.backup)
        return QString();
    const QFileInfo output(request.path);
    const QString target = output.isSymLink() ? output.canonicalFilePath() : request.path;
    if (!target.isEmpty() && sameFile(tableName, target + backupSuffix()))
        return QStringLiteral("Not writing %1: its backup %2 would replace the table %3")
                .arg(request.path, target + backupSuffix(), tableName);
    return QString();
}

} // namespace

namespace {

WritePlan planWriteOf(TableState state, const QString &tableName, const LineChunks &aliasLines,
                      const NewAliases &newAliases, const WriteRequest &request, const QDateTime &now,
                      OldFileReadAhead *readAhead, const KeptForReview &keep);

} // namespace

WritePlan planWrite(TableState state, const QString &tableName, const AliasLines &lines,
                    const WriteRequest &request, const QDateTime &now, OldFileReadAhead *readAhead,
                    const KeptForReview &keep)
{
    // The aliases of the new lines are taken from the table, not read back.
    return planWriteOf(
            state, tableName, [lines](const ChunkSink &take) { return lines.forEachChunk(take); },
            [&lines](const AliasesSink &take) { lines.forEachAlias(take); }, request, now, readAhead, keep);
}

WritePlan planWrite(TableState state, const QString &tableName, const QStringList &lines,
                    const WriteRequest &request, const QDateTime &now)
{
    return planWrite(state, tableName, chunksOf(lines), request, now);
}

WritePlan planWrite(TableState state, const QString &tableName, const LineChunks &aliasLines,
                    const WriteRequest &request, const QDateTime &now)
{
    return planWriteOf(state, tableName, aliasLines, NewAliases(), request, now, nullptr, KeptForReview());
}

namespace {

WritePlan planWriteOf(TableState state, const QString &tableName, const LineChunks &aliasLines,
                      const NewAliases &newAliases, const WriteRequest &request, const QDateTime &now,
                      OldFileReadAhead *readAhead, const KeptForReview &keep)
{
    WritePlan plan;
    plan.tableName = tableName;
    plan.path = request.path;
    plan.decision.refusal = tableRefusal(state, tableName, request.path);
    if (plan.decision.refusal.isEmpty())
        plan.decision.refusal = pathRefusal(tableName, request);
    // Before the old file is read (to compare, to show the diff): never
    // through a link that another user could have planted.
    FileReplacement target(request.path);
    if (plan.decision.refusal.isEmpty() && !target.check()) {
        plan.targetProblem = target.errorString();
        plan.decision.refusal = cantOpenMessage(request.path, plan.targetProblem);
    }
    if (!plan.decision.refusal.isEmpty())
        return plan;
    OldAliases *old = readAhead ? readAhead->take(request.path) : nullptr;
    plan.decision = decideWrite(tableName, request.path, aliasLines, request.force, newAliases, old,
                                request.form, keep);
    plan.header = aliasesHeader(tableName, now);
    plan.lines = aliasLines;
    return plan;
}

} // namespace

static WriteOutcome refused(const WriteDecision &decision)
{
    WriteOutcome made = outcome(WriteOutcome::Refused, decision.refusal);
    made.forceAllows = decision.forceAllows;
    return made;
}

WritePlan forced(WritePlan plan)
{
    WriteDecision &decision = plan.decision;
    if (plan.targetProblem.isEmpty() && !decision.allowed && decision.forceAllows) {
        decision.allowed = true;
        decision.forceAllows = false;
        decision.refusal.clear();
    }
    return plan;
}

// What carrying out or trying `plan` gives before the file is opened: the
// target's problem, the refusal, or nothing to do; nothing when the file is
// to be replaced.
static std::optional<WriteOutcome> settledByPlan(const WritePlan &plan)
{
    if (!plan.targetProblem.isEmpty())
        return cantOpen(plan.path, plan.targetProblem);
    if (!plan.decision.allowed)
        return refused(plan.decision);
    if (plan.decision.unchanged)
        return outcome(WriteOutcome::Unchanged);
    return std::nullopt;
}

WriteOutcome carryOut(const WritePlan &plan, const WriteRequest &request)
{
    if (const std::optional<WriteOutcome> settled = settledByPlan(plan))
        return *settled;
    FileReplacement file(plan.path);
    if (!file.open())
        return cantOpen(plan.path, file.errorString());
    QStringList warnings;
    if (request.backup && file.replacesExisting()) {
        const QString backupPath = file.target() + backupSuffix();
        QString why;
        if (!writeBackup(file, backupPath, why, warnings))
            return cantBackUp(plan.path, backupPath, why);
    }
    if (commitAliasesFile(file, plan.header, plan.lines)) {
        WriteOutcome written = outcome(WriteOutcome::Written);
        written.replaced = true;
        written.warnings = warnings + file.warnings();
        return written;
    }
    QString message = QStringLiteral("Can't write %1: %2").arg(plan.path, file.errorString());
    if (!file.replaced())
        message += QStringLiteral("; ") + oldFileKept(plan.path);
    WriteOutcome failed = outcome(WriteOutcome::Failed, message);
    failed.replaced = file.replaced();
    return failed;
}

WriteOutcome tryOut(const WritePlan &plan, const WriteRequest &request)
{
    if (const std::optional<WriteOutcome> settled = settledByPlan(plan))
        return *settled;
    FileReplacement file(plan.path);
    if (!file.check())
        return cantOpen(plan.path, file.errorString());
    if (request.backup && file.replacesExisting()) {
        const QString backupPath = file.target() + backupSuffix();
        FileReplacement backup(backupPath, FileReplacement::Links::Replaced);
        if (!backup.check())
            return cantBackUp(plan.path, backupPath, backup.errorString());
    }
    return outcome(WriteOutcome::Written);
}

bool planDiff(const WritePlan &plan, QByteArray &diff, QString &error)
{
    diff.clear();
    if (plan.header.isEmpty() || plan.decision.unchanged)
        return true;
    QByteArrayList newLines;
    for (const QString &line : plan.header)
        newLines.append(line.toUtf8());
    plan.lines([&newLines](QByteArrayView chunk) {
        QByteArrayList lines = chunk.toByteArray().split('\n');
        lines.removeLast(); // after the last line end
        newLines += lines;
        return true;
    });
    const QDateTime now = QDateTime::currentDateTime();
    const OldFileCopy &old = plan.decision.old;
    Q_ASSERT(old.kept);
    if (!old.kept) {
        error = QStringLiteral("Can't show the change of %1: the plan did not keep it").arg(plan.path);
        return false;
    }
    if (!old.exists) {
        diff = unifiedDiff({}, newLines, fileLabel(QStringLiteral("/dev/null"), QDateTime()),
                           fileLabel(plan.path, now));
        return true;
    }
    if (!old.error.isEmpty()) {
        error = QStringLiteral("Can't show the change of %1: it can't be read (%2)")
                        .arg(plan.path, old.error);
        return false;
    }
    // As bytes: an old file need not be UTF-8, and patch must find it as it is.
    QByteArrayList oldLines = old.bytes.split('\n');
    if (old.bytes.endsWith('\n') || old.bytes.isEmpty())
        oldLines.removeLast();
    else
        oldLines.last() += '\n'; // a last line without its line end (see unifieddiff.h)
    diff = unifiedDiff(oldLines, newLines, fileLabel(plan.path, old.modified),
                       fileLabel(plan.path + QStringLiteral(" (new)"), now));
    return true;
}

} // namespace rostrel
