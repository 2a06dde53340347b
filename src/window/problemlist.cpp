// The problem list (declared in problemlist.h).

#include "window/problemlist.h"

#include "window/problemstyle.h"

namespace rostrel {

namespace {

const int rowRole = Qt::UserRole;
const int severityRole = Qt::UserRole + 1;

} // namespace

ProblemList::ProblemList(QWidget *parent) : QListWidget(parent)
{
    setUniformItemSizes(true);
    setAccessibleName(tr("Problems of the table"));
    connect(this, &QListWidget::itemClicked, this, &ProblemList::itemChosen);
    connect(this, &QListWidget::itemActivated, this, &ProblemList::itemChosen);
}

void ProblemList::setProblems(const AliasRows &rows)
{
    clear();
    for (const Problem &problem : rows.problems) {
        auto *item = new QListWidgetItem(problemIcon(problem.severity), problem.formatted(), this);
        item->setForeground(problemColour(problem.severity));
        item->setData(rowRole, problem.file == rows.fileName ? qlonglong(AliasRows::rowOf(problem)) : -1);
        item->setData(severityRole, int(problem.severity));
        item->setToolTip(severityName(problem.severity));
    }
}

bool ProblemList::chooseFirst(Problem::Severity severity)
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(severityRole).toInt() == severity) {
            setCurrentRow(i);
            scrollToItem(item(i));
            itemChosen(item(i));
            return true;
        }
    }
    return false;
}

void ProblemList::itemChosen(QListWidgetItem *chosen)
{
    const qlonglong row = chosen ? chosen->data(rowRole).toLongLong() : -1;
    if (row >= 0)
        emit rowChosen(row);
}

} // namespace rostrel
