// StatusSummary: the window's status bar: the table loaded, its aliases,
// member lists and comment rows, its errors and warnings, and the file
// that Make Aliases writes, and the database table it writes first, where
// there is one (its password shown as ***).
//
// Contract: the errors and warnings are buttons, enabled when there are
// any, that ask for the first of them (firstWanted); every item has an
// accessible name, and the texts are the words a screen reader says.

#ifndef ROSTREL_STATUSSUMMARY_H
#define ROSTREL_STATUSSUMMARY_H

#include "window/aliasrows.h"

#include <QStatusBar>

class QLabel;
class QToolButton;

namespace rostrel {

class StatusSummary : public QStatusBar
{
    Q_OBJECT

public:
    explicit StatusSummary(QWidget *parent = nullptr);

    // The table `rows` shows; an empty file name for none.
    void showTable(const AliasRows &rows);
    // Said in place of the counts while a table loads or was imported.
    void showNote(const QString &note);
    void showOutput(const QString &absolutePath);
    // The database table as messages name it (databasetarget.h tableName);
    // "" for none.
    void showDatabase(const QString &table);

signals:
    void firstWanted(rostrel::Problem::Severity severity);

private:
    QLabel *table;
    QLabel *counts;
    QToolButton *errors;
    QToolButton *warnings;
    QLabel *output;
    QLabel *database;
};

} // namespace rostrel

#endif // ROSTREL_STATUSSUMMARY_H
