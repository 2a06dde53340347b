// The run without a window (declared in unattended.h).

#include "unattended.h"

#include "options.h"

#include "run/audit.h"
#include "run/stagetimer.h"
#include "run/tableload.h"
#include "run/write.h"
#include "table/tablefile.h"

#include <QDebug>

#include <algorithm>
#include <cstdio>

namespace rostrel {

namespace {

MapForm formOf(const Options &options)
{
    return options.virtualTable ? MapForm::Virtual : MapForm::Aliases;
}

void sayError(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void sayOutput(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
}

// Each problem of the table, saying whether it is an error or a warning.
void reportLoad(const LoadedTable &loaded)
{
    if (loaded.result == LoadResult::NotOpened) {
        sayError(problemOf(Problem::Error, QString(), notOpenedMessage(loaded.fileName, loaded.origin))
                         .labelled());
        return;
    }
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        for (const Problem &problem : *problems)
            sayError(problem.labelled());
}

// The last line of a run that loaded a table and stopped there, when the
// table could not be read or has errors; a run that goes on to a write
// ends with what the write says.
void reportNothingWritten(const LoadedTable &loaded, TableState state)
{
    if (state == TableState::Unreadable) {
        sayError(QStringLiteral("Nothing written: the table %1 could not be read").arg(loaded.fileName));
        return;
    }
    qsizetype errors = 0;
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        errors += problems->errorCount();
    sayError(QStringLiteral("Nothing written: the table %1 has %2 %3")
                     .arg(loaded.fileName, QString::number(errors),
                          errors == 1 ? QStringLiteral("error") : QStringLiteral("errors")));
}

// The summary line of `changes` and their marks, when an alias changed.
void reportChanges(const AliasChanges &changes, const QString &summary)
{
    if (changes.isEmpty())
        return;
    QByteArray text = summary.toUtf8() + '\n';
    for (const QString &mark : changes.marks)
        text += mark.toUtf8() + '\n';
    sayOutput(text);
}

DatabaseTarget databaseTargetOf(const Options &options)
{
    DatabaseTarget target;
    QString error;
    parseDatabaseTarget(options.database, options.databaseTable, target, error,
                        options.databaseTimeout); // checked before the run
    return target;
}

WriteTargets targetsOf(const Options &options)
{
    WriteTargets targets;
    targets.request.path = options.outputPath();
    targets.request.force = options.force;
    targets.request.backup = options.backup;
    targets.request.form = formOf(options);
    targets.file = options.writesFile();
    if (!options.database.isEmpty())
        targets.database = databaseTargetOf(options);
    targets.forceDatabase = options.force;
    targets.keep.oldFile = options.diff; // the one read of the old file serves the diff too
    return targets;
}

// A warning and a failure say what they are, as the table's problems do;
// a refusal, a target kept and a split write are the summary of what was
// (not) written, and say so in their words.
void sayEvent(const WriteEvent &event)
{
    const QString label = event.kind == WriteEvent::Warning ? QStringLiteral("warning: ")
            : event.kind == WriteEvent::Failed              ? QStringLiteral("error: ")
                                                            : QString();
    if (!event.forceAllows)
        return sayError(label + event.message);
    sayError(label + event.message
             + (event.target == WriteEvent::Database ? QStringLiteral("; give -f to replace them anyway")
                                                     : QStringLiteral("; give -f to replace it anyway")));
}

// The database table and the aliases file, planned as one (run/write.h):
// diffed, then written or only tried. `readAhead` and `databaseReadAhead`
// may hold the old file and the rows read already.
bool writeTargets(const Options &options, TableState state, const LoadedTable &loaded,
                  OldFileReadAhead &readAhead, DatabaseReadAhead &databaseReadAhead)
{
    StageTimer timer("write");
    const PlannedWrites write = planWrites(state, options.table, loaded.lines, targetsOf(options),
                                           QDateTime::currentDateTime(), &readAhead, &databaseReadAhead);

    // Taken before the write, which replaces the old side of them.
    bool succeeded = true;
    QByteArray rowsDiff, fileDiff;
    if (options.diff && write.database)
        rowsDiff = databaseDiff(*write.database);
    if (options.diff && write.file && state == TableState::Usable) {
        QString error;
        if (!planDiff(*write.file, fileDiff, error)) {
            sayError(error);
            succeeded = false;
        }
    }
    const bool replace = options.write && !options.dryRun;
    const WritesOutcome outcome = replace ? carryOutWrites(write) : tryOutWrites(write);
    for (const WriteEvent &event : outcome.events)
        sayEvent(event);
    // A failure says what went wrong; where no refusal said what stays,
    // one line says that nothing was written.
    const bool summarised
            = std::any_of(outcome.events.cbegin(), outcome.events.cend(), [](const WriteEvent &e) {
                  return e.kind != WriteEvent::Warning && e.kind != WriteEvent::Failed;
              });
    if (!outcome.succeeded() && !outcome.changedAny() && !summarised)
        sayError(replace ? QStringLiteral("Nothing written") : QStringLiteral("Nothing would be written"));
    if (outcome.database) {
        if (outcome.database->kind == WriteOutcome::Written)
            reportChanges(write.database->changes, databaseChangeLine(*write.database));
        sayOutput(rowsDiff);
    }
    if (outcome.file) {
        const AliasChanges &changes = write.file->decision.changes;
        if (outcome.file->changed())
            reportChanges(changes, describeChanges(changes));
        // The old file says what the table does to the mail system, but
        // not in the same words (another table's name in its header, the
        // aliases in another order, a tab for a space): replaced all the
        // same, and said, since every change of the file is to be seen.
        if (outcome.file->kind == WriteOutcome::Written && changes.isEmpty() && write.fileSeen.exists)
            sayOutput(
                    QStringLiteral("No alias changed for the mail system, but %1 %2 rewritten (--diff shows "
                                   "how it differs)\n")
                            .arg(write.file->path, replace ? u"is" : u"would be")
                            .toUtf8());
        sayOutput(fileDiff);
    }
    // Said before the audit trail is told, so that a system log that
    // stalls the run holds none of it back, nor a run killed meanwhile.
    std::fflush(stdout);
    tellAuditTrail(outcome.audit);
    return succeeded && outcome.succeeded();
}

} // namespace

// With --database, the table is written first; the aliases file (-o) only
// once the table is, and neither unless both may be (run/write.h), so that
// a file never says what the database does not.
int runUnattended(const Options &options)
{
    TableState state = TableState::NothingLoaded;
    LoadedTable loaded;
    // The file the lines would replace is read on another core meanwhile
    // (an aliases file; a virtual alias table is read when it is compared).
    OldFileReadAhead readAhead;
    if (!options.table.isEmpty() && (options.write || options.dryRun || options.diff) && options.writesFile()
        && formOf(options) == MapForm::Aliases)
        readAhead.start(options.outputPath(), options.diff);
    // So is the database table the rows would go to.
    DatabaseReadAhead databaseReadAhead;
    if (!options.table.isEmpty() && (options.write || options.dryRun || options.diff)
        && !options.database.isEmpty())
        databaseReadAhead.start(databaseTargetOf(options));
    if (!options.table.isEmpty()) {
        loaded = loadAliasTable(options.table, options.sheet, formOf(options));
        reportLoad(loaded);
        state = tableStateOf(loaded);
    }
    const bool loadSucceeded = state == TableState::NothingLoaded || state == TableState::Usable;
    if (!options.write && !options.dryRun && !options.diff) {
        if (!loadSucceeded)
            reportNothingWritten(loaded, state);
        return loadSucceeded ? 0 : 1;
    }
    const bool written = writeTargets(options, state, loaded, readAhead, databaseReadAhead);
    std::fflush(stdout);
    return loadSucceeded && written ? 0 : 1;
}

} // namespace rostrel
