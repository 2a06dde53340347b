// The dialog "Review changes": its lists for an add, a remove, a change and
// a marked change, its diff, and its buttons.

#include "window/reviewdialog.h"

#include "offscreen.h"
#include "run/textload.h"
#include "run/write.h"
#include "scratchfiles.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QSignalSpy>
#include <QtTest>

using namespace rostrel;

namespace {

// The write of `lines` planned for its review, beside the database table
// `database` where one is given, and the review, as the window makes them.
ReviewedWrites reviewed(const AliasLines &lines, qsizetype maxListed = maxReviewListed,
                        const std::optional<DatabaseTarget> &database = std::nullopt)
{
    // The same lines go to the plan and to the review. Only `file` is used by most tests; the rest
    // of the result matters once a database table is given.
    WriteTargets targets;
    targets.database = database;
    targets.keep = keptForReview(maxListed);
    return reviewWrites(planWrites(TableState::Usable, "t.csv", lines, targets), lines);
}

// Reviews the table text `table` against an aliases file holding `old`. It works on relative
// names, so it relies on the scratch directory that init() has made the working one.
WriteReview reviewOf(const QByteArray &old, const QByteArray &table, qsizetype maxListed = maxReviewListed)
{
    // A null `old` means no aliases file at all, as in moreThanListed(). An empty but non-null one
    // would still write a file, of no bytes.
    if (!old.isNull())
        writeFile("aliases", old);
    return reviewed(loadCsvText(table, "t.csv").lines, maxListed).file;
}

// One string for each top-level row, its cells joined by a bar, so that a whole list compares in
// one go. An empty cell shows as two bars together, as in "added|b||y, z": the kind, the name, no
// old value, the new value. A bar within a cell isn't escaped.
QStringList rowsOf(const QTreeWidget *tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < tree->columnCount(); ++column)
            cells.append(tree->topLevelItem(i)->text(column));
        rows.append(cells.join(u'|'));
    }
    return rows;
}

QStringList itemsOf(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

} // namespace

// Each test runs in a scratch directory of its own, so an aliases file or database written by one
// can't become the old state of the next. Qt Test calls init() and cleanup() around every data row
// too, not just around every test function.
class TestReviewDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lists_data();
    void lists();
    void moreThanListed();
    void diff();
    void answers_data();
    void answers();
    void noChanges();
    void guardRefuses();
    void databaseBesideTheFile_data();
    void databaseBesideTheFile();

private:
    // Owned here: made by init(), deleted by cleanup(), and null between tests.
    ScratchWorkingDir *dir = nullptr;
};

// On the offscreen platform, quietened as main quietens it.
void TestReviewDialog::initTestCase()
{
    if (runsOffscreen())
        quietenQtOffscreen();
}

void TestReviewDialog::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestReviewDialog::cleanup()
{
    delete dir;
    dir = nullptr;
}

// Each row gives the old aliases file, the table to write, and what the dialog should then show.
// Aliases that stay the same are in the inputs but not in the expected lists.
void TestReviewDialog::lists_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<QString>("summary");

    QTest::newRow("an add") << QByteArray("a:\tx\n") << QByteArray("A,a,x\nA,b,y,z\n")
                            << QStringList{"added|b||y, z"} << QStringList{} << "1 added";
    QTest::newRow("a remove") << QByteArray("a:\tx\nb:\ty\nc:\tz\n") << QByteArray("A,a,x\nA,b,y\n")
                              << QStringList{"removed|c|z|"} << QStringList{} << "1 removed";
    QTest::newRow("a change, old and new side by side")
            << QByteArray("a:\tx\nb:\ty\n") << QByteArray("A,a,x\nA,b,y,w\n") << QStringList{"changed|b|y|y, w"}
            << QStringList{} << "1 changed";
    // The CSV field is quoted, and its own bar stays in the cell. The expected row therefore has
    // one bar more than its columns need.
    QTest::newRow("a marked change, the mark first")
            << QByteArray("a:\tx\nroot:\tann\n") << QByteArray("A,a,x,\"|/bin/log\"\nA,root,ann\n")
            << QStringList{"changed|a|x|x, |/bin/log"} << QStringList{"! a newly delivers to a command: |/bin/log"}
            << "1 changed";
    QTest::newRow("a privileged alias") << QByteArray("a:\tx\nroot:\tann\n") << QByteArray("A,a,x\nA,root,bob\n")
                                        << QStringList{"changed|root|ann|bob"}
                                        << QStringList{"! privileged alias root changed: ann -> bob"} << "1 changed";
    // The expected order is by kind, then not by name: the added d comes first, then the removed
    // c, then the changed b.
    QTest::newRow("all three") << QByteArray("a:\tx\nb:\ty\nc:\tz\n") << QByteArray("A,a,x\nA,b,q\nA,d,w\n")
                               << QStringList{"added|d||w", "removed|c|z|", "changed|b|y|q"} << QStringList{}
                               << "1 added, 1 removed, 1 changed";
    // The guard keeps a file it can't read as an aliases file: the review
    // shows what a forced write would do, marks and all.
    QTest::newRow("an old file that can't be read, the marks of a forced write")
            << QByteArray("  stray\na:\tx\n") << QByteArray("A,a,x,\"|/bin/log\"\n")
            << QStringList{"changed|a|x|x, |/bin/log"} << QStringList{"! a newly delivers to a command: |/bin/log"}
            << "1 changed";
}

void TestReviewDialog::lists()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, table);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, marks);
    QFETCH(QString, summary);

    ReviewDialog dialog(reviewOf(old, table));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Review changes"));
    QCOMPARE(rowsOf(dialog.Changes), changes);
    QCOMPARE(itemsOf(dialog.Marks), marks);
    // This dialog is never shown, so isVisible() would be false for any child. isVisibleTo() tells
    // whether the list would appear once the dialog does.
    QCOMPARE(dialog.Marks->isVisibleTo(&dialog), !marks.isEmpty());
    // The marks come before the lists.
    QVERIFY(dialog.layout()->indexOf(dialog.Marks) < dialog.layout()->indexOf(dialog.Views));
    // The colon before and the full stop after pin the whole count. Without them "1 added" would
    // also match a summary that goes on with ", 1 removed".
    QVERIFY2(dialog.Summary->text().contains(": " + summary + "."), qPrintable(dialog.Summary->text()));
}

void TestReviewDialog::moreThanListed()
{
    // With no old file, all 25 aliases a0 to a24 are added. A limit of 20 gives 20 rows and one
    // closing row, 21 in all, and that last row, at index 20, counts the other 25 - 20 = 5. The
    // summary still counts all 25.
    QByteArray table;
    for (int i = 0; i < 25; ++i)
        table += "A,a" + QByteArray::number(i) + ",x\n";
    ReviewDialog dialog(reviewOf(QByteArray(), table, 20));
    QCOMPARE(dialog.Changes->topLevelItemCount(), 21);
    QCOMPARE(dialog.Changes->topLevelItem(20)->text(1), QStringLiteral("… and 5 more added"));
    QVERIFY(dialog.Summary->text().contains("25 added"));
}

void TestReviewDialog::diff()
{
    // Kept in a variable so that the dialog's text can be compared with the very diff it was
    // given.
    const WriteReview review = reviewOf("a:\tx\n", "A,a,y\n");
    ReviewDialog dialog(review);
    QCOMPARE(dialog.Diff->toPlainText(), QString::fromUtf8(review.diff));
    // The line breaks on both sides make this match a whole line of the diff, not a part of one.
    QVERIFY(dialog.Diff->toPlainText().contains("\n-a:\tx\n"));
    QVERIFY(dialog.Diff->isReadOnly());
}

// Write is the default: Return writes; Escape cancels.
void TestReviewDialog::answers_data()
{
    QTest::addColumn<int>("key");
    // An int, since that is what the finished signal carries and what answers() compares with.
    QTest::addColumn<int>("result");

    QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TestReviewDialog::answers()
{
    QFETCH(int, key);
    QFETCH(int, result);

    ReviewDialog dialog(reviewOf("a:\tx\n", "A,a,y\n"));
    // The button is null when there is nothing to write, as noChanges() checks, so this must come
    // before the calls through it.
    QVERIFY(dialog.writeButton());
    QCOMPARE(dialog.writeButton()->text(), QStringLiteral("&Write"));
    QVERIFY(dialog.writeButton()->isDefault());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A spy records only what is emitted after it is made, so it has to exist before the key is
    // pressed.
    QSignalSpy finished(&dialog, &QDialog::finished);
    // The key goes to the dialog itself, not to a button, so Return reaches Write only through its
    // being the default.
    QTest::keyClick(&dialog, Qt::Key(key));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
}

void TestReviewDialog::noChanges()
{
    const AliasLines lines = loadCsvText("A,a,x\n", "t.csv").lines;
    // Carries out a real write first, so the old file is just what the writer makes of these
    // lines. Reviewing the same lines again then finds no difference.
    WritePlan plan = planWrite(TableState::Usable, "t.csv", lines, WriteRequest());
    QVERIFY(carryOut(plan, WriteRequest()).succeeded());
    ReviewDialog dialog(reviewed(lines).file);
    QVERIFY(dialog.Summary->text().startsWith("No changes:"));
    QVERIFY(!dialog.writeButton());
    QCOMPARE(dialog.Buttons->buttons().size(), 1);
    QCOMPARE(dialog.Changes->topLevelItemCount(), 0);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    // With no Write button, Return lands on the one button left, and that must reject: an accepted
    // result would ask for a write.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
}

void TestReviewDialog::guardRefuses()
{
    // The table keeps only a, so b and c would go: 2 of 3 aliases, which trips the guard. The list
    // and the diff must still show both removals, though the old file is kept.
    ReviewDialog dialog(reviewOf("a:\tx\nb:\ty\nc:\tz\n", "A,a,x\n"));
    QVERIFY(dialog.Summary->text().contains("The guard against wipes keeps the old file"));
    QVERIFY(dialog.Summary->text().contains("removes 2 of 3 aliases"));
    QCOMPARE(rowsOf(dialog.Changes), (QStringList{"removed|b|y|", "removed|c|z|"}));
    QVERIFY(dialog.Diff->toPlainText().contains("\n-c:\tz\n"));
}

// The table under review is the same in every row, root and team. A side written from that full
// table is up to date already; a side written from team alone lacks root, and gains it as a marked
// add.
void TestReviewDialog::databaseBesideTheFile_data()
{
    QTest::addColumn<QByteArray>("fileTable");  // the table the aliases file was written from
    QTest::addColumn<QByteArray>("rowsTable");  // the table the database rows were written from
    QTest::addColumn<bool>("write");            // Write is offered
    QTest::addColumn<QStringList>("said");      // in the summary
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<bool>("rowsDiff"); // the diff shows the rows' change

    const QByteArray table = "A,root,ann\nA,team,bob\n";
    const QString rows = "sqlite:m.db, table aliases";
    QTest::newRow("the rows change, the file not")
            << table << QByteArray("A,team,bob\n") << true
            << QStringList{"leaves", "It writes the rows of " + rows + " first: Aliases changed: 1 added (root)"}
            << QStringList{rows + ": ! privileged alias root added: ann"} << true;
    QTest::newRow("the file changes, the rows not")
            << QByteArray("A,team,bob\n") << table << true
            << QStringList{"1 added", "The rows of " + rows + " say this already."}
            << QStringList{"! privileged alias root added: ann"} << false;
    QTest::newRow("neither changes") << table << table << false
                                     << QStringList{"No changes:", " and " + rows + " say this already"}
                                     << QStringList() << false;
}

// With a database table, the dialog offers Write when either would change,
// and says what each one gets.
void TestReviewDialog::databaseBesideTheFile()
{
    QFETCH(QByteArray, fileTable);
    QFETCH(QByteArray, rowsTable);
    QFETCH(bool, write);
    QFETCH(QStringList, said);
    QFETCH(QStringList, marks);
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
        QSKIP("Qt's SQLite driver is not installed (libqt6sql6-sqlite)");
    // The database file has a relative name, so it is made in the scratch directory along with the
    // aliases file.
    DatabaseTarget target;
    QString error;
    QVERIFY(parseDatabaseTarget("sqlite:m.db", QString(), target, error));
    const AliasLines before = loadCsvText(rowsTable, "t.csv").lines;
    // Both old states, the rows here and the file below, must be in place before reviewed() runs,
    // since it compares the new lines with what it finds there.
    QVERIFY(carryOutDatabaseWrite(planDatabaseWrite(TableState::Usable, "t.csv", before, target, false))
                    .succeeded());
    const AliasLines old = loadCsvText(fileTable, "t.csv").lines;
    QVERIFY(carryOut(planWrite(TableState::Usable, "t.csv", old, WriteRequest()), WriteRequest()).succeeded());

    const AliasLines lines = loadCsvText("A,root,ann\nA,team,bob\n", "t.csv").lines;
    const ReviewedWrites review = reviewed(lines, maxReviewListed, target);
    QVERIFY(review.database);
    // A reference into `review`, which is declared before the dialog and so outlives it.
    const DatabaseReview &database = *review.database;
    QVERIFY(!database.plan.database); // no connection is kept for the dialog's thread
    QVERIFY(!review.write.database->database);
    ReviewDialog dialog(review.file, database);
    QCOMPARE(bool(dialog.writeButton()), write);
    for (const QString &words : said)
        QVERIFY2(dialog.Summary->text().contains(words), qPrintable(dialog.Summary->text()));
    QCOMPARE(itemsOf(dialog.Marks), marks);
    QFETCH(bool, rowsDiff);
    // The header naming the rows should be in the diff only when the rows change. When just the
    // file does, its own diff is shown without it.
    QCOMPARE(dialog.Diff->toPlainText().contains("+++ sqlite:m.db, table aliases (as written)\n"), rowsDiff);
    if (rowsDiff)
        QVERIFY(dialog.Diff->toPlainText().contains("\n+root:\tann\n"));
}

// Widgets need a QApplication, which this macro makes before any test function runs; the guiless
// one would not do.
QTEST_MAIN(TestReviewDialog)
#include "tst_reviewdialog.moc"
