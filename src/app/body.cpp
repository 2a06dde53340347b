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
    fileDialog.setNameFilters({tr("CSV File (*.csv)"), tr("Any (*, *.*)")});
    connect(LoadCSV, SIGNAL(clicked()), &fileDialog, SLOT(show()));
    connect(&fileDialog, SIGNAL(fileSelected(QString)), this, SLOT(csvFileSelected(QString)));
    connect(MakeAliases, SIGNAL(clicked()), this, SLOT(makeAliases()));
}

void Body::report(const QString &message)
{
    qDebug().noquote() << message;
    Log->log(message, red);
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
    loadFailed = !::loadCsv(fname, table);
    if (!loadFailed)
        return;
    const QString message = QStringLiteral("Can't open %1 as a CSV file to read.").arg(fname);
    qDebug() << message;
    Log->log(message, red);
}

void Body::expandReferences()
{
    StageTimer timer("expansion");
    QStringList problems;
    if (!::expandReferences(table, csvFileName, problems))
        loadFailed = true;
    for (const QString &problem : std::as_const(problems))
        report(problem);
}

int Body::substituteReference(int referenceRow, const QString &name, const QStringList &members)
{
    return ::substituteReference(table, referenceRow, name, members);
}

void Body::buildAliasLines()
{
    StageTimer timer("lines and log pane");
    QStringList problems;
    aliasLines = ::buildAliasLines(table, csvFileName, problems);
    for (const QString &line : std::as_const(aliasLines))
        Log->log(line, isOutsideAscii(line) ? red : black);
    for (const QString &problem : std::as_const(problems))
        report(problem);
}

void Body::makeAliases()
{
    StageTimer timer("write");
    QSaveFile file(aliasesFileName);
    const bool opened = openAliasesFile(file);
    if (!opened) {
        qDebug() << "Can't open" << aliasesFileName << "to write";
        Log->log(QStringLiteral("Can't open %1 to write: %2").arg(aliasesFileName, file.errorString()),
                 red);
    }
    Log->log(QString(), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QStringLiteral("** aliases"), black);

    const QStringList lines =
            aliasesHeader(csvFileName, QDateTime::currentDateTime()) + aliasLines;
    QString error;
    const bool written = opened && commitAliasesFile(file, lines, error);
    if (opened && !written) {
        qDebug() << "Can't write" << aliasesFileName << ":" << error;
        Log->log(QStringLiteral("Can't write %1: %2; the old file is kept").arg(aliasesFileName, error),
                 red);
    }
    aliasesWriteFailed = !written;

    Log->log(QStringLiteral("** Finished"), black);
    Log->log(QStringLiteral("**"), black);
    Log->log(QString(), black);
}
