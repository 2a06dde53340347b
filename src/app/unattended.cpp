// The run without a window (declared in unattended.h).

#include "unattended.h"

#include "options.h"

#include "run/audit.h"
#include "run/stagetimer.h"
#include "run/tableload.h"
#include "run/aliaswrite.h"
#include "run/databasewrite.h"
#include "run/readahead.h"
#include "table/tablefile.h"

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

// The summary and its marks, when an alias changed.
void reportChanges(const AliasChanges &changes)
{
    if (changes.isEmpty())
        return;
    QByteArray text = describeChanges(changes).toUtf8() + '\n';
    for (const QString &mark : changes.marks)
        text += mark.toUtf8() + '\n';
    sayOutput(text);
}

// The aliases file: planned, diffed, then written or only tried.
// `readAhead` may hold the old file read already.
bool writeAliasesFile(const Options &options, TableState state, const LoadedTable &loaded,
                      OldFileReadAhead &readAhead)
{
    WriteRequest request;
    request.path = options.outputPath();
    request.force = options.force;
    request.backup = options.backup;
    request.form = formOf(options);
    StageTimer timer("write");
    const WritePlan plan = planWrite(state, options.table, loaded.lines, request,
                                     QDateTime::currentDateTime(), &readAhead);

    // Taken before the write, which replaces the old side of it.
    bool succeeded = true;
    QByteArray diff;
    if (options.diff && state == TableState::Usable) {
        QString error;
        if (!planDiff(plan, diff, error)) {
            sayError(error);
            succeeded = false;
        }
    }
    const bool replace = options.write && !options.dryRun;
    const WriteOutcome outcome = replace ? carryOut(plan, request) : tryOut(plan, request);
    if (replace)
        auditWrite(plan, outcome);
    for (const QString &warning : outcome.warnings)
        sayError(warning);
    if (outcome.forceAllows)
        sayError(outcome.messageForLog() + QStringLiteral("; give -f to replace it anyway"));
    else if (!outcome.message.isEmpty())
        sayError(outcome.messageForLog());
    if (outcome.kind == WriteOutcome::Written || outcome.replaced)
        reportChanges(plan.decision.changes);
    sayOutput(diff);
    return succeeded && outcome.succeeded();
}

DatabaseTarget databaseTargetOf(const Options &options)
{
    DatabaseTarget target;
    QString error;
    parseDatabaseTarget(options.database, options.databaseTable, target, error); // checked before the run
    return target;
}

// The database table: planned against the rows it holds, diffed, then
// written in one transaction or only tried. `changed` tells whether rows
// were written.
bool writeDatabase(const Options &options, TableState state, const LoadedTable &loaded, bool &changed,
                   DatabaseReadAhead &readAhead)
{
    const DatabaseTarget target = databaseTargetOf(options);
    StageTimer timer("database");
    const DatabasePlan plan = planDatabaseWrite(state, options.table, loaded.lines, target, options.force,
                                                formOf(options), &readAhead);
    if (const QString warning = misreadWarning(plan); !warning.isEmpty())
        sayError(warning);
    const QByteArray diff = options.diff ? databaseDiff(plan) : QByteArray();
    const bool replace = options.write && !options.dryRun;
    const WriteOutcome outcome = replace ? carryOutDatabaseWrite(plan) : tryOutDatabaseWrite(plan);
    if (replace)
        auditDatabaseWrite(plan, outcome);
    if (outcome.forceAllows)
        sayError(outcome.message + QStringLiteral("; give -f to replace them anyway"));
    else if (!outcome.message.isEmpty())
        sayError(outcome.message);
    if (outcome.kind == WriteOutcome::Written && !plan.changes.isEmpty()) {
        QByteArray text = databaseChangeLine(plan).toUtf8() + '\n';
        for (const QString &mark : plan.changes.marks)
            text += mark.toUtf8() + '\n';
        sayOutput(text);
    }
    sayOutput(diff);
    changed = replace && outcome.replaced;
    return outcome.succeeded();
}

} // namespace

// With --database, the table is written first; the aliases file (-o) only
// once the table is, so that a file never says what the database does not.
int runUnattended(const Options &options)
{
    TableState state = TableState::NothingLoaded;
    LoadedTable loaded;
    // The file the lines would replace is read on another core meanwhile
    // (an aliases file; a virtual alias table is read when it is compared).
    OldFileReadAhead readAhead;
    if (!options.table.isEmpty() && (options.write || options.dryRun || options.diff) && options.writesFile()
        && formOf(options) == MapForm::Aliases)
        readAhead.start(options.outputPath());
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
    bool succeeded = loadSucceeded;
    bool databaseChanged = false;
    if (!options.database.isEmpty()) {
        const bool written = writeDatabase(options, state, loaded, databaseChanged, databaseReadAhead);
        succeeded = succeeded && written;
        if (!written && options.writesFile()) {
            sayError(fileKeptForDatabase(options.outputPath()));
            std::fflush(stdout);
            return 1;
        }
    }
    if (options.writesFile()) {
        const bool written = writeAliasesFile(options, state, loaded, readAhead);
        if (!written && databaseChanged)
            sayError(databaseWrittenFileNot(options.outputPath()));
        succeeded = succeeded && written;
    }
    std::fflush(stdout);
    return succeeded ? 0 : 1;
}

} // namespace rostrel
