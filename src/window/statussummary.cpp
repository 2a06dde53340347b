// The status bar (declared in statussummary.h).

#include "window/statussummary.h"

#include "window/problemstyle.h"

#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

namespace rostrel {

namespace {

QLabel *label(QStatusBar *bar, const char *name, const QString &accessibleName)
{
    auto *made = new QLabel(bar);
    made->setObjectName(QLatin1String(name));
    made->setAccessibleName(accessibleName);
    made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return made;
}

QToolButton *problemButton(QStatusBar *bar, const char *name, Problem::Severity severity)
{
    auto *made = new QToolButton(bar);
    made->setObjectName(QLatin1String(name));
    made->setAutoRaise(true);
    made->setIcon(problemIcon(severity));
    made->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    made->setToolTip(severity == Problem::Error ? QObject::tr("Show the first error in the table")
                                                : QObject::tr("Show the first warning in the table"));
    return made;
}

// "1 error", "1000+ warnings" where problems were cut.
QString counted(qsizetype count, bool cut, const char *one, const char *many)
{
    return QStringLiteral("%1%2 %3").arg(QString::number(count), cut ? QStringLiteral("+") : QString(),
                                         QLatin1String(count == 1 && !cut ? one : many));
}

} // namespace

StatusSummary::StatusSummary(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    table = label(this, "TableName", tr("Table"));
    counts = label(this, "Counts", tr("Rows of the table"));
    errors = problemButton(this, "Errors", Problem::Error);
    warnings = problemButton(this, "Warnings", Problem::Warning);
    output = label(this, "OutputPath", tr("Aliases file written"));
    database = label(this, "DatabaseTable", tr("Database table written"));
    database->hide();
    addWidget(table);
    addWidget(counts);
    addWidget(errors);
    addWidget(warnings);
    addPermanentWidget(output);
    addPermanentWidget(database);
    connect(errors, &QToolButton::clicked, this, [this] { emit firstWanted(Problem::Error); });
    connect(warnings, &QToolButton::clicked, this, [this] { emit firstWanted(Problem::Warning); });
    showTable(AliasRows());
}

void StatusSummary::showTable(const AliasRows &rows)
{
    if (rows.fileName.isEmpty()) {
        table->setText(tr("No table loaded"));
        table->setToolTip(QString());
    } else {
        table->setText(QFileInfo(rows.fileName).fileName());
        table->setToolTip(QFileInfo(rows.fileName).absoluteFilePath());
    }
    counts->setText(tr("%1, %2, %3")
                            .arg(counted(rows.aliases, false, "alias", "aliases"),
                                 counted(rows.lists, false, "list", "lists"),
                                 counted(rows.comments, false, "comment row", "comment rows")));
    errors->setText(counted(rows.errors, rows.problemsCut, "error", "errors"));
    warnings->setText(counted(rows.warnings, rows.problemsCut, "warning", "warnings"));
    errors->setAccessibleName(errors->text());
    warnings->setAccessibleName(warnings->text());
    errors->setEnabled(rows.errors > 0);
    warnings->setEnabled(rows.warnings > 0);
}

void StatusSummary::showNote(const QString &note)
{
    counts->setText(note);
}

void StatusSummary::showOutput(const QString &absolutePath)
{
    output->setText(tr("Writes to %1").arg(absolutePath));
}

void StatusSummary::showDatabase(const QString &table)
{
    database->setText(tr("Database: %1").arg(table));
    database->setVisible(!table.isEmpty());
}

} // namespace rostrel
