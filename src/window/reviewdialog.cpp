// The review dialog (declared in reviewdialog.h).

#include "window/reviewdialog.h"

#include "output/changes.h"
#include "window/problemstyle.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPushButton>
#include <QSyntaxHighlighter>

using namespace rostrel;

namespace {

// Added lines green, removed ones red, hunk lines blue, as diff viewers do.
class DiffHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        if (text.startsWith(QLatin1String("+++")) || text.startsWith(QLatin1String("---")))
            setFormat(0, int(text.size()), QColor(90, 90, 90));
        else if (text.startsWith(u'+'))
            setFormat(0, int(text.size()), QColor(0, 120, 0));
        else if (text.startsWith(u'-'))
            setFormat(0, int(text.size()), QColor(190, 0, 0));
        else if (text.startsWith(QLatin1String("@@")))
            setFormat(0, int(text.size()), QColor(0, 70, 170));
    }
};

QString counted(qsizetype count, const char *what)
{
    return QStringLiteral("%1 %2").arg(QString::number(count), QLatin1String(what));
}

QString changeLine(const ChangeReview &changes)
{
    QStringList parts;
    if (changes.added.count > 0)
        parts.append(counted(changes.added.count, "added"));
    if (changes.removed.count > 0)
        parts.append(counted(changes.removed.count, "removed"));
    if (changes.changed.count > 0)
        parts.append(counted(changes.changed.count, "changed"));
    return parts.isEmpty() ? ReviewDialog::tr("no alias changes; only the text of the file does")
                           : parts.join(QStringLiteral(", "));
}

// The members as the summary's marks show them; nothing for no side.
QString membersText(const QStringList &members)
{
    return members.isEmpty() ? QString() : shownMembers(members);
}

void addItems(QTreeWidget *tree, const ReviewList &list, const QString &change)
{
    for (const ReviewedAlias &alias : list.listed) {
        auto *item = new QTreeWidgetItem(
                tree, {change, alias.name, membersText(alias.before), membersText(alias.after)});
        item->setToolTip(2, alias.before.join(QStringLiteral(", ")).left(4000));
        item->setToolTip(3, alias.after.join(QStringLiteral(", ")).left(4000));
    }
    if (list.notListed() > 0) {
        auto *more = new QTreeWidgetItem(
                tree,
                {change,
                 ReviewDialog::tr("… and %1 more %2").arg(QString::number(list.notListed()), change)});
        QFont italic = more->font(1);
        italic.setItalic(true);
        more->setFont(1, italic);
    }
}

} // namespace

ReviewDialog::ReviewDialog(const WriteReview &review, QWidget *parent) : QDialog(parent)
{
    setUp(review, nullptr);
}

ReviewDialog::ReviewDialog(const WriteReview &review, const DatabaseReview &database, QWidget *parent)
    : QDialog(parent)
{
    setUp(review, &database);
}

void ReviewDialog::setUp(const WriteReview &review, const DatabaseReview *database)
{
    setupUi(this);
    setObjectName(QStringLiteral("ReviewDialog"));
    showSummary(review, database);
    QStringList marks = review.plan.decision.changes.marks;
    if (database)
        for (const QString &mark : database->plan.changes.marks)
            marks.append(database->plan.target + QStringLiteral(": ") + mark);
    showMarks(marks);
    showChanges(review.changes);
    showDiff(review, database);
    if (review.wouldReplace() || (database && database->wouldChange())) {
        write = Buttons->addButton(tr("&Write"), QDialogButtonBox::AcceptRole);
        write->setObjectName(QStringLiteral("Write"));
        write->setDefault(true);
        write->setFocus();
    } else {
        Buttons->setStandardButtons(QDialogButtonBox::Close);
        Buttons->button(QDialogButtonBox::Close)->setDefault(true);
    }
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ReviewDialog::showSummary(const WriteReview &review, const DatabaseReview *database)
{
    const WritePlan &plan = review.plan;
    const QString path = QFileInfo(plan.path).absoluteFilePath();
    const bool databaseChanges = database && database->wouldChange();
    if (!review.wouldReplace() && !databaseChanges) {
        Summary->setText(database ? tr("No changes: %1 and %2 say this already. Nothing is written.")
                                            .arg(path, database->plan.target)
                                  : tr("No changes: %1 says this already. Nothing is written.").arg(path));
        return;
    }
    const QString error = QStringLiteral("<br><span style=\"color:%1\"><b>%2</b></span>")
                                  .arg(problemColour(Problem::Error).name());
    QString text = review.wouldReplace()
            ? tr("Make Aliases writes %1: %2.").arg(path.toHtmlEscaped(), changeLine(review.changes))
            : tr("Make Aliases leaves %1 as it is: it says this already.").arg(path.toHtmlEscaped());
    if (review.guardRefuses())
        text += error.arg(tr("The guard against wipes keeps the old file: %1. Write asks whether to "
                             "replace it anyway.")
                                  .arg(plan.decision.refusal.toHtmlEscaped()));
    if (database) {
        const DatabasePlan &rows = database->plan;
        const QString target = rows.target.toHtmlEscaped();
        if (database->guardRefuses())
            text += error.arg(tr("The guard against wipes keeps the rows of %1: %2. Write asks whether to "
                                 "replace them anyway.")
                                      .arg(target, rows.refusal.toHtmlEscaped()));
        else if (databaseChanges)
            text += QStringLiteral("<br>")
                    + tr("It writes the rows of %1 first: %2.")
                              .arg(target,
                                   rows.changes.isEmpty() ? tr("no alias changes; the table is created")
                                                          : describeChanges(rows.changes).toHtmlEscaped());
        else
            text += QStringLiteral("<br>") + tr("The rows of %1 say this already.").arg(target);
    }
    Summary->setTextFormat(Qt::RichText);
    Summary->setText(text);
}

void ReviewDialog::showMarks(const QStringList &marks)
{
    MarksLabel->setVisible(!marks.isEmpty());
    Marks->setVisible(!marks.isEmpty());
    Marks->setIconSize(QSize(16, 16));
    for (const QString &mark : marks) {
        auto *item = new QListWidgetItem(problemIcon(Problem::Warning), mark, Marks);
        item->setForeground(problemColour(Problem::Warning));
    }
}

void ReviewDialog::showChanges(const ChangeReview &changes)
{
    addItems(Changes, changes.added, tr("added"));
    addItems(Changes, changes.removed, tr("removed"));
    addItems(Changes, changes.changed, tr("changed"));
    for (int column = 0; column < 2; ++column) {
        Changes->resizeColumnToContents(column);
        Changes->setColumnWidth(column, qMax(90, Changes->columnWidth(column) + 12));
    }
    Changes->setColumnWidth(2, 280);
}

void ReviewDialog::showDiff(const WriteReview &review, const DatabaseReview *database)
{
    Diff->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new DiffHighlighter(Diff->document());
    QString text = review.diffError.isEmpty() ? QString::fromUtf8(review.diff) : review.diffError;
    if (review.diffLinesLeftOut > 0)
        text += tr("… %1 more lines of the diff are not shown; rostrel -n --diff prints them all\n")
                        .arg(review.diffLinesLeftOut);
    if (database) {
        text += QString::fromUtf8(database->diff);
        if (database->diffLinesLeftOut > 0)
            text += tr("… %1 more lines of the diff of the rows are not shown; rostrel -n --diff prints "
                       "them all\n")
                            .arg(database->diffLinesLeftOut);
    }
    Diff->setPlainText(text);
}
