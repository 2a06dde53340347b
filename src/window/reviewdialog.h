// ReviewDialog: "Review changes", what Make Aliases would change, shown
// before anything is written: a summary line, the marked changes
// (commands, files, includes, privileged aliases) first, the added,
// removed and changed aliases with their members (old and new side by
// side for a change), and the unified diff of the file.
//
// Contract: Write is the default button (Return) and accepts; Cancel
// (Escape) rejects. When the file says the same already the dialog says
// "No changes" and has Close alone, which rejects. Where the guard against
// wipes keeps the old file, the summary says so; Write then leads to the
// question whether to replace it anyway, asked by the window. The dialog
// writes nothing itself. Lists cut by the review end in an item saying how
// many more there are, and so does the diff.
//
// With a database table beside the file (--database), the summary says
// what the write changes in its rows as well (or that the guard keeps
// them), the marks of its change follow the file's, each naming the
// table, and the diff of its rows follows the file's; Write is offered
// when either would change.

#ifndef ROSTREL_REVIEWDIALOG_H
#define ROSTREL_REVIEWDIALOG_H

#include "run/changereview.h"
#include "run/databasewrite.h"
#include "ui_reviewdialog.h"

#include <QDialog>

class QPushButton;

class ReviewDialog : public QDialog, public Ui_ReviewDialog
{
    Q_OBJECT

public:
    ReviewDialog(const rostrel::WriteReview &review, QWidget *parent = nullptr);
    ReviewDialog(const rostrel::WriteReview &review, const rostrel::DatabaseReview &database,
                 QWidget *parent = nullptr);

    // Null when there is nothing to write.
    QPushButton *writeButton() const { return write; }

private:
    void setUp(const rostrel::WriteReview &review, const rostrel::DatabaseReview *database);
    void showSummary(const rostrel::WriteReview &review, const rostrel::DatabaseReview *database);
    void showMarks(const QStringList &marks);
    void showChanges(const rostrel::ChangeReview &changes);
    void showDiff(const rostrel::WriteReview &review, const rostrel::DatabaseReview *database);

    QPushButton *write = nullptr;
};

#endif // ROSTREL_REVIEWDIALOG_H
