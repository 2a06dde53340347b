// The run without a window (declared in unattended.h).

#include "unattended.h"

#include "options.h"

#include "run/audit.h"
#include "run/stagetimer.h"
#include "run/tableload.h"
#include "run/aliaswrite.h"

#include <QDebug>

#include <cstdio>

namespace rostrel {

namespace {

void sayError(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void sayOutput(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
}

void reportLoad(const LoadedTable &loaded)
{
    if (loaded.result == LoadResult::NotOpened) {
        sayError(QDebug::toString(
                QStringLiteral("Can't open %1 as a CSV file to read.").arg(loaded.fileName)));
        return;
    }
    for (const Problems *problems : {&loaded.loadProblems, &loaded.expansionProblems, &loaded.lineProblems})
        for (const Problem &problem : *problems)
            sayError(problem.formatted());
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

} // namespace

int runUnattended(const Options &options)
{
    TableState state = TableState::NothingLoaded;
    LoadedTable loaded;
    if (!options.table.isEmpty()) {
        loaded = loadAliasTable(options.table, options.sheet);
        reportLoad(loaded);
        state = tableStateOf(loaded);
    }
    const bool loadSucceeded = state == TableState::NothingLoaded || state == TableState::Usable;
    if (!options.write && !options.dryRun && !options.diff)
        return loadSucceeded ? 0 : 1;

    WriteRequest request;
    request.path = options.outputPath();
    request.force = options.force;
    request.backup = options.backup;
    StageTimer timer("write");
    const WritePlan plan = planWrite(state, options.table, loaded.lines, request);

    // Taken before the write, which replaces the old side of it.
    bool succeeded = loadSucceeded;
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
    std::fflush(stdout);
    return succeeded && outcome.succeeded() ? 0 : 1;
}

} // namespace rostrel
