// ProblemList: the problems of a loaded table, one item each, errors and
// warnings told apart by icon and colour, each item knowing the table row
// it names.
//
// Contract: choosing an item (a click, or Return on it) emits rowChosen()
// with the table row the problem names; a problem of the whole file names
// none and emits nothing. The list holds what the table's problems kept
// (problem.h bounds them), so it stays small whatever the table.

#ifndef ROSTREL_PROBLEMLIST_H
#define ROSTREL_PROBLEMLIST_H

#include "window/aliasrows.h"

#include <QListWidget>

namespace rostrel {

class ProblemList : public QListWidget
{
    Q_OBJECT

public:
    explicit ProblemList(QWidget *parent = nullptr);

    void setProblems(const AliasRows &rows);
    // Makes the first problem of `severity` current and chooses it; false
    // when there is none.
    bool chooseFirst(Problem::Severity severity);

signals:
    void rowChosen(qsizetype tableRow);

private:
    void itemChosen(QListWidgetItem *item);
};

} // namespace rostrel

#endif // ROSTREL_PROBLEMLIST_H
