// The main window (declared in body.h).
//
// Stage times go to the logging category "rostrel.timing", off by default:
// QT_LOGGING_RULES="rostrel.timing.debug=true" shows them.

#include "body.h"

#include "aliases/aliaslines.h"
#include "aliases/aliasesfile.h"
#include "aliases/csvtable.h"
#include "aliases/expansion.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(timing, "rostrel.timing", QtWarningMsg)

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// Writes how long a stage took to the timing category when it ends.
class StageTimer
{
public:
    explicit StageTimer(const char *stage) : stage(stage) { clock.start(); }
    ~StageTimer() { qCDebug(timing, "%s %.3f ms", stage, clock.nsecsElapsed() / 1e6); }

private:
    const char *stage;
    QElapsedTimer clock;
};

} // namespace

Body::Body(QWidget *parent)
    : QFrame(parent), fileDialog(nullptr, QString(), QString(), QString())
{
    setupUi(this);
    connect(this, SIGNAL(log(QString,QColor)), Log, SLOT(log(QString,QColor)));
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setNameFilters({tr("CSV File (*.csv)"), tr("Any (*)")});
    connect(LoadCSV, SIGNAL(clicked()), &fileDialog, SLOT(show()));
    connect(&fileDialog, SIGNAL(fileSelected(QString)), this, SLOT(csvFileSelected(QString)));
    connect(MakeAliases, SIGNAL(clicked()), this, SLOT(makeAliases()));
}

void Body::report(const QString &message)
{
    qDebug().noquote() << message;
    Log->log(message, red);
}

void Body::reportAll(const Problems &problems)
{
    for (const Problem &problem : problems)
        report(problem.message);
    if (hasErrors(problems) && tableState == TableState::Usable)
        tableState = TableState::HasErrors;
}

void Body::setForceReplace(bool force)
{
    forceReplace = force;
}

bool Body::loadSucceeded() const
{
    return tableState == TableState::NothingLoaded || tableState == TableState::Usable;
}

bool Body::writeSucceeded() const
{
    return written;
}

QString Body::writtenChanges() const
{
    return changesWritten;
}

void Body::csvFileSelected(const QString &fname)
{
    csvFileName = fname;
    loadCsv(fname);
    expandReferences();
    buildAliasLines();
}

void Body::loadCsv(const QString &fname)
{
    StageTimer timer("load");
    Problems problems;
    const LoadResult result = ::loadCsv(fname, table, problems);
    if (result == LoadResult::NotOpened) {
        tableState = TableState::Unreadable;
        const QString message = QStringLiteral("Can't open %1 as a CSV file to read.").arg(fname);
        qDebug() << message;
        Log->log(message, red);
        return;
    }
    tableState = result == LoadResult::Loaded ? TableState::Usable : TableState::Unreadable;
    reportAll(problems);
}

void Body::expandReferences()
{
    StageTimer timer("expansion");
    Problems problems;
    checkAndExpandReferences(table, csvFileName, problems);
    reportAll(problems);
}

int Body::substituteReference(int referenceRow, const QString &name, const QStringList &members)
{
    return ::substituteReference(table, referenceRow, name, members);
}

void Body::buildAliasLines()
{
    StageTimer timer("lines and log pane");
    Problems problems;
    aliasLines = ::buildAliasLines(table, csvFileName, problems);
    for (const QString &line : std::as_const(aliasLines))
        Log->log(line, isOutsideAscii(line) ? red : black);
    reportAll(problems);
}

void Body::makeAliases()
{
    StageTimer timer("write");
    written = false;
    changesWritten.clear();
    const WriteDecision decision =
            decideWrite(tableState, csvFileName, aliasesFileName, aliasLines, forceReplace);
    FileReplacement file(aliasesFileName);
    bool opened = false;
    if (!decision.allowed) {
        report(decision.refusal);
    } else if (!(opened = file.open())) {
        qDebug() << "Can't open" << aliasesFileName << "to write :" << file.errorString();
        Log->log(QStringLiteral("Can't open %1 to write: %2").arg(aliasesFileName, file.errorString()), red);
    }
    Log->log(QString(), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QStringLiteral("** aliases"), black);

    if (opened) {
        const QStringList lines =
                aliasesHeader(csvFileName, QDateTime::currentDateTime()) + aliasLines;
        written = commitAliasesFile(file, lines);
        if (!written) {
            qDebug() << "Can't write" << aliasesFileName << ":" << file.errorString();
            QString message = QStringLiteral("Can't write %1: %2").arg(aliasesFileName, file.errorString());
            if (!file.replaced())
                message += QStringLiteral("; the old file is kept");
            Log->log(message, red);
        }
        // Whatever went wrong after the rename, the file did change.
        if (written || file.replaced()) {
            const QString summary = describeChanges(decision.changes);
            Log->log(summary, black);
            if (!decision.changes.isEmpty())
                changesWritten = summary;
        }
    }

    Log->log(QStringLiteral("** Finished"), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QString(), black);
}
