// The review of a write: the lists of added, removed and changed aliases
// with their members, bounded for large files; the diff, cut; and a write
// that carries out the review only while the file is the one reviewed.

#include "run/changereview.h"
#include "run/databasewrite.h"
#include "run/write.h"

#include "run/textload.h"
#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

namespace {

// Plans writes from small CSV tables, turns the plans into reviews and checks what a review shows
// and what a later write does with it. linesOf parses the CSV, reviewOf plans and reviews against
// the old file in the scratch folder, and describe flattens a list for comparison. The first tests
// look at the lists of aliases, the middle ones at limits and diffs. The last ones hand a review
// back to planReviewedWrites and then to carryOutWrites, which writes only if the file is still as
// reviewed and the guard agrees or is forced.
AliasLines linesOf(const QByteArray &csv)
{
    return loadCsvText(csv, "t.csv").lines;
}

// The write of `lines` to `path` planned for its review, and the review,
// as the window makes them.
ReviewedWrites reviewOf(const AliasLines &lines, qsizetype listed = maxReviewListed,
                        const QString &path = "aliases")
{
    // The form comes from the loaded lines, so the old file is parsed by the same rules as the
    // table. The limit has to be set before planWrites, as reviewWrites is given no limit of its
    // own.
    WriteTargets targets;
    targets.request.path = path;
    targets.request.form = lines.mapForm();
    targets.keep = keptForReview(listed);
    return reviewWrites(planWrites(TableState::Usable, "t.csv", lines, targets), lines);
}

// Gives "name: before -> after" with members joined by spaces. A missing side leaves its spaces
// behind: an added b reads "b:  -> y z" and a removed one "b: y z -> ". The three-argument arg()
// fills all places in one pass, so a percent sign in a member is not taken for a place marker.
QStringList describe(const ReviewList &list)
{
    QStringList texts;
    for (const ReviewedAlias &alias : list.listed)
        texts.append(QStringLiteral("%1: %2 -> %3")
                             .arg(alias.name, alias.before.join(u' '), alias.after.join(u' ')));
    return texts;
}

} // namespace

class TestChangeReview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lists_data();
    void lists();
    void noOldFile();
    void virtualTable();
    void boundedLists();
    void reviewedPlan_data();
    void reviewedPlan();
    void diffIsCut();
    void databaseDiffIsCut();
    void writeAsReviewed_data();
    void writeAsReviewed();
    void forcedAsReviewed_data();
    void forcedAsReviewed();

private:
    // Owned from init to cleanup; a pointer, because the test object outlives the single rows.
    ScratchWorkingDir *dir = nullptr;
};

// Qt Test calls this before each test function and again for each data row, so an aliases file
// written by one row is not the old file of the next.
void TestChangeReview::init()
{
    dir = new ScratchWorkingDir;
    QVERIFY(dir->isValid());
}

void TestChangeReview::cleanup()
{
    delete dir;
    dir = nullptr;
}

void TestChangeReview::lists_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("changed");

    const QStringList none;
    QTest::newRow("an add") << QByteArray("a: x\n") << QByteArray("A,a,x\nA,b,y,z\n") << QStringList{"b:  -> y z"}
                            << none << none;
    QTest::newRow("a remove") << QByteArray("a: x\nb: y, z\n") << QByteArray("A,a,x\n") << none
                              << QStringList{"b: y z -> "} << none;
    QTest::newRow("a change") << QByteArray("a: x\nb: y\n") << QByteArray("A,a,x\nA,b,y,z\n") << none << none
                              << QStringList{"b: y -> y z"};
    QTest::newRow("members in another order") << QByteArray("a: x, y\n") << QByteArray("A,a,y,x\n") << none << none
                                              << QStringList{"a: x y -> y x"};
    // Names are matched without regard to case, so Root and root pair up and nothing is listed.
    QTest::newRow("a name in another case is the same alias") << QByteArray("Root: ann\n") << QByteArray("A,root,ann\n")
                                                              << none << none << none;
    // If the second a counted, old and new would both be y and the list would be empty.
    QTest::newRow("of a name given twice, the first counts")
            << QByteArray("a: x\na: y\n") << QByteArray("A,a,y\n") << none << none << QStringList{"a: x -> y"};
    // The quoted CSV cell is a single field, yet it holds two members, x and y, and the review
    // compares the split members.
    QTest::newRow("members as the mail system reads them")
            << QByteArray("c: x\n") << QByteArray("A,c,\"x,y\"\n") << none << none << QStringList{"c: x -> x y"};
    // The indented y continues the line of a, which therefore still equals the table's x and y.
    // The C row adds no alias, so just b is listed.
    QTest::newRow("continuation lines and comments")
            << QByteArray("# old\na: x,\n  y\n\nb: z\n") << QByteArray("A,a,x,y\nC,new\n") << none
            << QStringList{"b: z -> "} << none;
    // Added aliases follow the table (e, d) and removed ones the old file (c, b, a); neither list
    // is sorted by name.
    QTest::newRow("in file orders") << QByteArray("c: 1\nb: 1\na: 1\n") << QByteArray("A,e,1\nA,d,1\n")
                                    << QStringList{"e:  -> 1", "d:  -> 1"}
                                    << QStringList{"c: 1 -> ", "b: 1 -> ", "a: 1 -> "} << none;
}

void TestChangeReview::lists()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, table);
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changed);

    writeFile("aliases", old);
    const ChangeReview review = reviewOf(linesOf(table)).file.changes;
    QCOMPARE(describe(review.added), added);
    QCOMPARE(describe(review.removed), removed);
    QCOMPARE(describe(review.changed), changed);
    // The lists here are below the limit, so count and listed must agree; boundedLists covers the
    // case where they differ.
    QCOMPARE(review.added.count, added.size());
    QCOMPARE(review.removed.count, removed.size());
    QCOMPARE(review.changed.count, changed.size());
}

// Without an old file all aliases of the table are additions, and the comment row between them is
// not counted.
void TestChangeReview::noOldFile()
{
    const ChangeReview review = reviewOf(linesOf("A,a,x\nC,c\nA,b,y\n")).file.changes;
    QCOMPARE(describe(review.added), (QStringList{"a:  -> x", "b:  -> y"}));
    QVERIFY(review.removed.listed.isEmpty());
}

// A virtual alias table is read as one: "key value" lines, whose keys
// would be no aliases at all in an aliases file.
void TestChangeReview::virtualTable()
{
    writeFile("virtual", "sales@example.org\tann\nold@example.org\tx\n");
    writeFile("t.csv", "A,sales@Example.org,ann,bob\nA,new@example.org,z\n");
    // The form given to the loader travels in loaded.lines to reviewOf, which has the old file
    // read as a virtual table too. The domain differs in case between the two files, and the alias
    // still counts as changed, not as one removed and one added.
    const LoadedTable loaded = loadAliasTable("t.csv", QString(), MapForm::Virtual);
    const ChangeReview review = reviewOf(loaded.lines, maxReviewListed, "virtual").file.changes;
    QCOMPARE(describe(review.added), QStringList{"new@example.org:  -> z"});
    QCOMPARE(describe(review.removed), QStringList{"old@example.org: x -> "});
    QCOMPARE(describe(review.changed), QStringList{"sales@example.org: ann -> ann bob"});
}

// A large file lists the first ones and counts all.
void TestChangeReview::boundedLists()
{
    QByteArray old, table;
    for (int i = 0; i < 3000; ++i) {
        // For each i one alias is removed, one changed and one added, interleaved, so each list
        // must apply its limit of 10 by itself. That leaves 3000 - 10 = 2990 unlisted in each, and
        // the tenth entry carries the number 9.
        old += "gone" + QByteArray::number(i) + ": x\nkept" + QByteArray::number(i) + ": x\n";
        table += "A,kept" + QByteArray::number(i) + ",y\nA,new" + QByteArray::number(i) + ",z\n";
    }
    writeFile("aliases", old);
    const ChangeReview review = reviewOf(linesOf(table), 10).file.changes;
    for (const ReviewList *list : {&review.added, &review.removed, &review.changed}) {
        QCOMPARE(list->count, 3000);
        QCOMPARE(list->listed.size(), 10);
        QCOMPARE(list->notListed(), 2990);
    }
    QCOMPARE(describe(review.removed).last(), QStringLiteral("gone9: x -> "));
    QCOMPARE(describe(review.changed).last(), QStringLiteral("kept9: x -> y"));
    QCOMPARE(describe(review.added).last(), QStringLiteral("new9:  -> z"));
}

// What the review holds for each kind of plan.
void TestChangeReview::reviewedPlan_data()
{
    QTest::addColumn<QByteArray>("old"); // null: no file
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("wouldReplace");
    QTest::addColumn<bool>("guardRefuses");
    QTest::addColumn<int>("listed"); // added, removed and changed
    QTest::addColumn<bool>("diff");

    QTest::newRow("a new file") << QByteArray() << QByteArray("A,a,x\n") << true << false << 1 << true;
    QTest::newRow("a change") << QByteArray("a: x\nb: y\n") << QByteArray("A,a,x\nA,b,z\n") << true << false << 1
                              << true;
    // Of a, b and c just a remains, so two aliases are listed as removed although the plan is not
    // allowed.
    QTest::newRow("the guard keeps the file, the review shows what a forced write would do")
            << QByteArray("a: x\nb: y\nc: z\n") << QByteArray("A,a,x\n") << false << true << 2 << true;
}

void TestChangeReview::reviewedPlan()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, table);
    QFETCH(bool, wouldReplace);
    QFETCH(bool, guardRefuses);
    QFETCH(int, listed);
    QFETCH(bool, diff);

    if (!old.isNull())
        writeFile("aliases", old);
    const WriteReview review = reviewOf(linesOf(table)).file;
    // wouldReplace() also holds when the guard refuses, since a forced write would replace the
    // file. decision.allowed tells the two cases apart: it is true just where no force is needed.
    QCOMPARE(review.wouldReplace(), wouldReplace || guardRefuses);
    QCOMPARE(review.guardRefuses(), guardRefuses);
    QCOMPARE(review.plan.decision.allowed, wouldReplace);
    QCOMPARE(review.changes.added.count + review.changes.removed.count + review.changes.changed.count,
             qsizetype(listed));
    QCOMPARE(!review.diff.isEmpty(), diff);
    // A missing old file is labelled /dev/null in the diff, an existing one by its name followed
    // by a tab.
    QVERIFY(review.diff.startsWith(old.isNull() ? "--- /dev/null\n" : "--- aliases\t"));
    // QByteArray compares null and empty as equal, so the row without a file matches an empty
    // read.
    QCOMPARE(readFile("aliases"), old); // nothing written
}

void TestChangeReview::diffIsCut()
{
    QByteArray table;
    for (int i = 0; i < maxDiffLines + 500; ++i)
        table += "A,a" + QByteArray::number(i) + ",x\n";
    const WriteReview review = reviewOf(linesOf(table)).file;
    // Counting newlines counts whole lines, so the cut must fall at a line end.
    QCOMPARE(review.diff.count('\n'), maxDiffLines);
    // Two label lines, a hunk line, five header lines and the aliases.
    QCOMPARE(review.diffLinesLeftOut, 3 + 5 + maxDiffLines + 500 - maxDiffLines);
    const ChangeReview &changes = review.changes;
    QCOMPARE(changes.added.count, maxDiffLines + 500);
    // The list of aliases has its own limit, apart from that of the diff, while count still covers
    // the whole table.
    QCOMPARE(changes.added.listed.size(), maxReviewListed);
}

// The rows' diff of a table's first write to a database is as long as the
// table: the review keeps the first lines and counts the rest.
void TestChangeReview::databaseDiffIsCut()
{
    QByteArray table;
    for (int i = 0; i < maxDiffLines + 500; ++i)
        table += "A,a" + QByteArray::number(i) + ",x\n";
    const AliasLines lines = linesOf(table);
    DatabaseTarget target;
    QString error;
    QVERIFY2(parseDatabaseTarget("sqlite:" + QDir::current().filePath("rows.db"), QString(), target, error),
             qPrintable(error));
    // The uncut diff, taken from a separate plan, is the yardstick: the review's diff must be its
    // beginning, and the lines left out must make up the rest.
    const QByteArray whole
            = databaseDiff(planDatabaseWrite(TableState::Usable, "t.csv", lines, target, false));
    WriteTargets targets;
    // With the file switched off, the review is of the database alone.
    targets.file = false;
    targets.database = target;
    // Copied into a value on purpose: the reviews are a temporary, and a reference into its
    // database part would dangle after this statement.
    const DatabaseReview review = *reviewWrites(planWrites(TableState::Usable, "t.csv", lines, targets), lines).database;
    QVERIFY(review.wouldChange());
    QCOMPARE(review.diff.count('\n'), maxDiffLines);
    QVERIFY(whole.startsWith(review.diff));
    QCOMPARE(review.diffLinesLeftOut, whole.count('\n') - maxDiffLines);
    // The table has 500 aliases more than the diff may have lines, and each new alias takes at
    // least one line.
    QVERIFY(review.diffLinesLeftOut >= 500);
}

// The write carries out the review while the file is the one reviewed,
// and writes nothing once it changed.
void TestChangeReview::writeAsReviewed_data()
{
    QTest::addColumn<QByteArray>("meanwhile"); // null: left alone
    QTest::addColumn<bool>("written");

    QTest::newRow("the file as reviewed") << QByteArray() << true;
    QTest::newRow("changed since") << QByteArray("a: x\nb: other\n") << false;
    // An empty but non-null array stands for removal, while the null one in the first row leaves
    // the file alone.
    QTest::newRow("removed since") << QByteArray("") << false;
}

void TestChangeReview::writeAsReviewed()
{
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, written);

    writeFile("aliases", "a: x\n");
    const AliasLines lines = linesOf("A,a,x\nA,b,y\n");
    const ReviewedWrites reviewed = reviewOf(lines);
    if (!meanwhile.isNull()) {
        if (meanwhile.isEmpty())
            QVERIFY(QFile::remove("aliases"));
        else
            writeFile("aliases", meanwhile);
    }
    // The targets and lines are those of the review, so the state of the file on disk is the one
    // thing that differs between rows.
    const WritesOutcome outcomes
            = carryOutWrites(planReviewedWrites(reviewed, reviewed.write.targets, TableState::Usable, "t.csv", lines));
    QVERIFY(outcomes.file);
    const WriteOutcome &outcome = *outcomes.file;
    QCOMPARE(outcome.kind == WriteOutcome::Written, written);
    if (written) {
        // Only the end is compared, which leaves the header lines above the aliases out of the
        // check.
        QVERIFY(readFile("aliases").endsWith("\na:\tx\nb:\ty\n"));
    } else {
        QVERIFY(outcome.message.contains("it changed since the review"));
        // A refused write must not bring back a file that was removed meanwhile, nor touch one
        // that was edited.
        QCOMPARE(QFile::exists("aliases"), !meanwhile.isEmpty());
        if (!meanwhile.isEmpty())
            QCOMPARE(readFile("aliases"), meanwhile);
    }
}

// Where the guard keeps the old file, the write of the review asks again
// and writes nothing; answered with "Replace anyway" (force), it writes
// the change reviewed, as a write planned afresh with -f would.
void TestChangeReview::forcedAsReviewed_data()
{
    QTest::addColumn<QByteArray>("old");

    // The table holds a and run, so b and c would go: two of three old aliases.
    QTest::newRow("it removes too many") << QByteArray("a: x\nb: y\nc: z\n");
    // An indented line continues the one before it, and here there is none, so the old file is not
    // well formed.
    QTest::newRow("it can't be read as an aliases file") << QByteArray("  stray\na: x\nb: y\n");
}

void TestChangeReview::forcedAsReviewed()
{
    QFETCH(QByteArray, old);

    writeFile("aliases", old);
    const AliasLines lines = linesOf("A,a,y\nA,run,\"|/bin/log\"\n");
    const ReviewedWrites reviewed = reviewOf(lines);
    QVERIFY(reviewed.file.guardRefuses());
    // A copy, so that setting force later leaves the review itself as it was made.
    WriteTargets targets = reviewed.write.targets;
    // This first attempt is made without force. It must leave the file untouched, because the same
    // review is used again below and is good only for the file it was made from.
    const WritesOutcome kept = carryOutWrites(planReviewedWrites(reviewed, targets, TableState::Usable, "t.csv", lines));
    QVERIFY(kept.forceAllows());
    QCOMPARE(readFile("aliases"), old);

    targets.request.force = true;
    // Both plans have to be made before carryOutWrites: afterwards the file would already hold the
    // new aliases, and a fresh plan would see no changes.
    const WritePlan afresh = planWrite(TableState::Usable, "t.csv", lines, targets.request);
    const PlannedWrites write = planReviewedWrites(reviewed, targets, TableState::Usable, "t.csv", lines);
    const WriteDecision &decision = write.file->decision;
    QCOMPARE(decision.allowed, afresh.decision.allowed);
    QCOMPARE(decision.unchanged, afresh.decision.unchanged);
    QCOMPARE(decision.forceAllows, afresh.decision.forceAllows);
    QCOMPARE(decision.refusal, afresh.decision.refusal);
    QCOMPARE(describeChanges(decision.changes), describeChanges(afresh.decision.changes));
    QCOMPARE(decision.changes.marks, afresh.decision.changes.marks);
    // The marks are also compared with a literal, since two empty lists would pass the comparison
    // above. The run alias is new and its member is a pipe to a command, which gives the mark.
    QCOMPARE(decision.changes.marks, QStringList{"! run newly delivers to a command: |/bin/log"});
    QCOMPARE(decision.changes.changed.count, reviewed.file.changes.changed.count);
    QCOMPARE(decision.changes.removed.count, reviewed.file.changes.removed.count);
    const WritesOutcome outcome = carryOutWrites(write);
    QVERIFY(outcome.file);
    QCOMPARE(outcome.file->kind, WriteOutcome::Written);
    QVERIFY(readFile("aliases").endsWith("\na:\ty\nrun:\t|/bin/log\n"));
}

QTEST_MAIN(TestChangeReview)
#include "tst_changereview.moc"
