// Unified diffs: the hunks GNU diff prints, and diffs that turn the old text
// into the new one, for small texts and large ones.

#include "output/unifieddiff.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimeZone>
#include <QtTest>

using namespace rostrel;

// Checks unifiedDiff() from three sides: against hunks and headers written out by hand, against
// what GNU diff and GNU patch do with the same texts, and, for large texts, against a small patch
// routine written here. Rows come from the _data functions; matchesGnuDiff_data() and
// gnuPatchApplies_data() reuse the hand-written ones and add random pairs. Most text goes through
// the helpers that turn string lists into UTF-8 lines or file content, while the header and
// last-line tests pass labels and bytes directly. The GNU comparisons skip themselves when the
// tools aren't installed. DiffLabel is declared as a metatype because it is used as the type of a
// test data column.
Q_DECLARE_METATYPE(DiffLabel)

namespace {

// One line per letter: letters("abc") == {"a", "b", "c"}.
QStringList letters(const char *text)
{
    // An empty string gives no lines at all, which stands for an empty file.
    QStringList lines;
    for (const char *c = text; *c; ++c)
        lines.append(QString(QChar::fromLatin1(*c)));
    return lines;
}

// "line 1" to "line `count`".
QStringList numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

// The lines are passed on without line ends, as unifiedDiff() expects them.
QByteArrayList utf8(const QStringList &lines)
{
    QByteArrayList bytes;
    for (const QString &line : lines)
        bytes.append(line.toUtf8());
    return bytes;
}

// The labels carry no time, so the header is exactly "--- old" and "+++ new". The call inside has
// to name its namespace: an unqualified one would find this function first and not the one under
// test.
QByteArray unifiedDiff(const QStringList &before, const QStringList &after, int context = 3)
{
    return rostrel::unifiedDiff(utf8(before), utf8(after), {QStringLiteral("old"), {}},
                                {QStringLiteral("new"), {}}, context);
}

// `diff` without its "---" and "+++" lines.
QByteArray withoutHeader(const QByteArray &diff)
{
    // Finds the second line feed by starting the second search just after the first. In an empty
    // diff the first search gives -1, the second starts at 0 and gives -1 as well, so equal texts
    // yield an empty result here too.
    const qsizetype second = diff.indexOf('\n', diff.indexOf('\n') + 1);
    return second < 0 ? QByteArray() : diff.mid(second + 1);
}

// Each line gets a line end, the last one included, so no lines make an empty file and one empty
// line makes a file of a single line feed.
QByteArray fileContent(const QStringList &lines)
{
    QByteArray content;
    for (const QString &line : lines)
        content += line.toUtf8() + '\n';
    return content;
}

// The start and length of a hunk range, "12,3" or "12" (one line); false
// when it is neither.
bool takeRange(const QByteArray &text, qsizetype &start, qsizetype &count)
{
    // split() gives at least one piece even for empty text, so pieces[0] exists. "12" leaves one
    // piece and a count of 1; "12,3" gives start 12 and count 3; a third piece is refused by the
    // size check at the end.
    const QList<QByteArray> pieces = text.split(',');
    bool startOk = false;
    bool countOk = pieces.size() == 1;
    start = pieces[0].toLongLong(&startOk);
    count = pieces.size() == 1 ? 1 : pieces[1].toLongLong(&countOk);
    return startOk && countOk && pieces.size() <= 2;
}

// `before` with the hunks of `diff` applied, as patch applies them, every
// context and removed line checked against `before` and every count
// against its hunk header. Anything amiss gives a single line saying what,
// which then fails the comparison with the expected text.
QStringList applied(const QStringList &before, const QByteArray &diff)
{
    QList<QByteArray> lines = diff.split('\n');
    // Every diff line ends in a line feed, so the split must leave an empty last piece, which is
    // dropped below. An empty diff is refused here as well, so this function is for texts that
    // differ.
    if (lines.size() < 3 || !lines[0].startsWith("--- ") || !lines[1].startsWith("+++ ") || !lines.last().isEmpty())
        return {QStringLiteral("! no header, or no line end at the end")};
    lines.removeLast();
    QStringList result;
    qsizetype at = 0; // next line of `before`
    for (qsizetype n = 2; n < lines.size();) {
        // A header such as "@@ -2,6 +2,7 @@" splits into four pieces. n has moved past it from
        // here on, which is why the error below reads lines[n - 1].
        const QList<QByteArray> header = lines[n++].split(' ');
        qsizetype oldStart, oldCount, newStart, newCount;
        if (header.size() != 4 || header[0] != "@@" || header[3] != "@@" || !header[1].startsWith('-')
            || !header[2].startsWith('+') || !takeRange(header[1].mid(1), oldStart, oldCount)
            || !takeRange(header[2].mid(1), newStart, newCount))
            return {QStringLiteral("! bad hunk header %1").arg(QString::fromUtf8(lines[n - 1]))};
        // An empty range names the line before it.
        const qsizetype from = oldCount == 0 ? oldStart : oldStart - 1;
        // A hunk may neither reach back into lines already used nor start past the end. This also
        // keeps the length given to mid() below from being negative.
        if (from < at || from > before.size())
            return {QStringLiteral("! hunk out of order at line %1").arg(oldStart)};
        result.append(before.mid(at, from - at));
        at = from;
        // The unchanged lines up to the hunk are copied by now, so the new start has to agree with
        // the size of the result. For "@@ -2,0 +3 @@" two lines are copied and 3 - 1 is 2; for "@@
        // -3 +2,0 @@" two are copied and the empty new range names 2 itself.
        if (result.size() != (newCount == 0 ? newStart : newStart - 1))
            return {QStringLiteral("! hunk starts at new line %1, not %2").arg(newStart).arg(result.size() + 1)};
        // The counts in the header, not the look of the next line, decide where the hunk ends. A
        // removed line whose text starts with "@@" therefore can't be taken for a header.
        while ((oldCount > 0 || newCount > 0) && n < lines.size()) {
            const QByteArray &line = lines[n++];
            const QString text = QString::fromUtf8(line.mid(1));
            const char mark = line.isEmpty() ? '\0' : line[0];
            // All lines but added ones use up an old line. The order of the tests matters: the
            // count is checked and lowered first, then the bounds, and only then is before[at]
            // read and at moved on. When the texts differ, at is already one further, so the
            // message gives the line number counted from 1.
            if (mark != '+' && (oldCount-- == 0 || at >= before.size() || before[at++] != text))
                return {QStringLiteral("! line %1 differs from \"%2\"").arg(at).arg(text)};
            // Context lines count on both sides: the old count went down above, the new one goes
            // down here. Added lines lower only the new count, removed ones only the old.
            if (mark == ' ' || mark == '+') {
                result.append(text);
                if (newCount-- == 0)
                    return {QStringLiteral("! hunk too long at \"%1\"").arg(text)};
            } else if (mark != '-') {
                return {QStringLiteral("! bad line \"%1\"").arg(QString::fromUtf8(line))};
            }
        }
        // The diff ran out of lines before both ranges were filled.
        if (oldCount != 0 || newCount != 0)
            return {QStringLiteral("! hunk cut short")};
    }
    // What follows the last hunk is unchanged and appears in no hunk.
    result.append(before.mid(at));
    return result;
}

// How many lines `diff` removes and adds.
QPair<int, int> editCount(const QByteArray &diff)
{
    // The header has to go first, or its "---" and "+++" lines would be counted as a removal and
    // an addition. Hunk headers start with "@" and context lines with a space, so neither counts.
    QPair<int, int> count{0, 0};
    for (const QByteArray &line : withoutHeader(diff).split('\n')) {
        count.first += line.startsWith('-');
        count.second += line.startsWith('+');
    }
    return count;
}

// `name` when GNU's is installed, "" otherwise.
QString gnuTool(const QString &name)
{
    // Being found isn't enough: the program must also run and name GNU in its version text, since
    // another diff may settle ties differently and fail the comparison for no fault in the code
    // under test.
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        return {};
    const Result version = run(QDir::currentPath(), path, {QStringLiteral("--version")});
    return version.exitCode == 0 && version.output.contains(QLatin1String("GNU")) ? path : QString();
}

// A random text of up to 16 lines from the letters a to f, and one made from
// it by up to eight insertions, removals and replacements, so that equal
// lines recur and the edit has ties to break. No letter comes more than five
// times in one text: GNU diff gives up a shortest edit, for speed, around
// lines that recur more often than that.
QPair<QStringList, QStringList> randomPair(QRandomGenerator &random)
{
    // Shared by both texts, so each "new 1", "new 2" and so on is handed out once and can't add to
    // the lines that recur.
    int fresh = 0;
    // The count is taken in the text as it stands at that moment. A letter already there five
    // times is replaced by a fresh line, which keeps the limit of five through insertions and
    // replacements alike.
    const auto pick = [&](const QStringList &text) {
        const QString letter(QChar(u'a' + random.bounded(6)));
        return text.count(letter) < 5 ? letter : QStringLiteral("new %1").arg(++fresh);
    };
    QStringList before;
    // bounded(17) gives 0 to 16, so an empty old text is among the cases.
    for (int n = random.bounded(17); n > 0; --n)
        before.append(pick(before));
    QStringList after = before;
    for (int edits = 1 + random.bounded(8); edits > 0; --edits) {
        // The position may be one past the last line. There, and in an empty text, nothing can be
        // removed or replaced, so any kind falls through to the insertion. Edits may also undo
        // each other, so the two texts can come out equal.
        const qsizetype at = random.bounded(int(after.size()) + 1);
        const int kind = random.bounded(3);
        if (kind == 0 && at < after.size())
            after.removeAt(at);
        else if (kind == 1 && at < after.size())
            after[at] = pick(after);
        else
            after.insert(at, pick(after));
    }
    return {before, after};
}

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name plus
// "_data", which supplies its rows. Renaming one of a pair without the other leaves the test
// without its data.
class TestUnifiedDiff : public QObject
{
    Q_OBJECT

private slots:
    void equalTexts_data();
    void equalTexts();
    void hunks_data();
    void hunks();
    void header_data();
    void header();
    void lastLineWithoutLineEnd_data();
    void lastLineWithoutLineEnd();
    void matchesGnuDiff_data();
    void matchesGnuDiff();
    void gnuPatchApplies_data();
    void gnuPatchApplies();
    void largeTexts_data();
    void largeTexts();
};

void TestUnifiedDiff::equalTexts_data()
{
    QTest::addColumn<QStringList>("text");

    QTest::newRow("both empty") << QStringList{};
    // A list holding one empty string is a text of one empty line, unlike the empty list above.
    QTest::newRow("one empty line") << QStringList{""};
    QTest::newRow("lines with tabs and accents") << QStringList{"root:\tann", "", "caf\u00e9:\tzo\u00eb"};
    QTest::newRow("many lines") << numbered(1000);
}

void TestUnifiedDiff::equalTexts()
{
    QFETCH(QStringList, text);

    // Equal texts give no output at all, not even the two header lines.
    QCOMPARE(unifiedDiff(text, text), QByteArray());
}

void TestUnifiedDiff::hunks_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("context");
    QTest::addColumn<QByteArray>("expected");

    const QStringList eight = letters("abcdefgh");
    QTest::newRow("added at the start") << eight << letters("Xabcdefgh") << 3
                                        << QByteArray("@@ -1,3 +1,4 @@\n+X\n a\n b\n c\n");
    QTest::newRow("added in the middle") << eight << letters("abcdXefgh") << 3
                                         << QByteArray("@@ -2,6 +2,7 @@\n b\n c\n d\n+X\n e\n f\n g\n");
    QTest::newRow("added at the end") << eight << letters("abcdefghX") << 3
                                      << QByteArray("@@ -6,3 +6,4 @@\n f\n g\n h\n+X\n");
    QTest::newRow("removed at the start") << eight << letters("bcdefgh") << 3
                                          << QByteArray("@@ -1,4 +1,3 @@\n-a\n b\n c\n d\n");
    QTest::newRow("removed in the middle") << eight << letters("abcefgh") << 3
                                           << QByteArray("@@ -1,7 +1,6 @@\n a\n b\n c\n-d\n e\n f\n g\n");
    QTest::newRow("removed at the end") << eight << letters("abcdefg") << 3
                                        << QByteArray("@@ -5,4 +5,3 @@\n e\n f\n g\n-h\n");
    QTest::newRow("changed at the start") << eight << letters("Xbcdefgh") << 3
                                          << QByteArray("@@ -1,4 +1,4 @@\n-a\n+X\n b\n c\n d\n");
    QTest::newRow("changed in the middle") << eight << letters("abcXYfgh") << 3
                                           << QByteArray("@@ -1,8 +1,8 @@\n a\n b\n c\n-d\n-e\n+X\n+Y\n f\n g\n h\n");
    QTest::newRow("changed at the end") << eight << letters("abcdefgX") << 3
                                        << QByteArray("@@ -5,4 +5,4 @@\n e\n f\n g\n-h\n+X\n");
    QTest::newRow("each change removes, then adds") << letters("abcde") << letters("aXcYe") << 3
                                                    << QByteArray("@@ -1,5 +1,5 @@\n a\n-b\n+X\n c\n-d\n+Y\n e\n");
    QTest::newRow("nothing in common") << letters("abc") << letters("xyz") << 3
                                       << QByteArray("@@ -1,3 +1,3 @@\n-a\n-b\n-c\n+x\n+y\n+z\n");
    QTest::newRow("one line changed") << letters("a") << letters("b") << 3 << QByteArray("@@ -1 +1 @@\n-a\n+b\n");
    // An empty range names the line before it. In an empty file there is none, hence "-0,0".
    QTest::newRow("new file") << QStringList{} << letters("abc") << 3
                              << QByteArray("@@ -0,0 +1,3 @@\n+a\n+b\n+c\n");
    QTest::newRow("emptied file") << letters("abc") << QStringList{} << 3
                                  << QByteArray("@@ -1,3 +0,0 @@\n-a\n-b\n-c\n");

    // Changes 2 * context unchanged lines apart share a hunk; one more and
    // they don't.
    const QStringList sixteen = letters("abcdefghijklmnop");
    QTest::newRow("six lines apart, context 3") << sixteen << letters("aBcdefghIjklmnop") << 3
            << QByteArray("@@ -1,12 +1,12 @@\n a\n-b\n+B\n c\n d\n e\n f\n g\n h\n-i\n+I\n j\n k\n l\n");
    QTest::newRow("seven lines apart, context 3") << sixteen << letters("aBcdefghiJklmnop") << 3
            << QByteArray("@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"
                          "@@ -7,7 +7,7 @@\n g\n h\n i\n-j\n+J\n k\n l\n m\n");
    QTest::newRow("two lines apart, context 1") << sixteen << letters("abcDefGhijklmnop") << 1
                                                << QByteArray("@@ -3,6 +3,6 @@\n c\n-d\n+D\n e\n f\n-g\n+G\n h\n");
    QTest::newRow("three lines apart, context 1") << sixteen << letters("abcDefgHijklmnop") << 1
            << QByteArray("@@ -3,3 +3,3 @@\n c\n-d\n+D\n e\n@@ -7,3 +7,3 @@\n g\n-h\n+H\n i\n");
    QTest::newRow("context 0, a change") << eight << letters("abXdefgh") << 0 << QByteArray("@@ -3 +3 @@\n-c\n+X\n");
    QTest::newRow("context 0, an addition") << eight << letters("abXcdefgh") << 0 << QByteArray("@@ -2,0 +3 @@\n+X\n");
    QTest::newRow("context 0, a removal") << eight << letters("abdefgh") << 0 << QByteArray("@@ -3 +2,0 @@\n-c\n");
    QTest::newRow("context 0, adjacent changes") << eight << letters("abXYefgh") << 0
                                                 << QByteArray("@@ -3,2 +3,2 @@\n-c\n-d\n+X\n+Y\n");
    QTest::newRow("context 0, one line apart") << eight << letters("abXdYfgh") << 0
                                               << QByteArray("@@ -3 +3 @@\n-c\n+X\n@@ -5 +5 @@\n-e\n+Y\n");

    // Among edits of the same length, the one GNU diff prints.
    QTest::newRow("added line goes after equal ones") << letters("xyyz") << letters("xyyyz") << 3
                                                      << QByteArray("@@ -1,4 +1,5 @@\n x\n y\n y\n+y\n z\n");
    // Any of the three b's could count as the added one. Taking the first puts it right after X,
    // so both additions form a single run.
    QTest::newRow("added lines slide together") << letters("abb") << letters("aXbbb") << 3
                                                << QByteArray("@@ -1,3 +1,5 @@\n a\n+X\n+b\n b\n b\n");
    // Either d of the pair could be the removed one. Taking the second joins it to the removed X.
    QTest::newRow("removed lines slide together") << letters("daddXb") << letters("daadbd") << 3
                                                  << QByteArray("@@ -1,6 +1,6 @@\n d\n a\n+a\n d\n-d\n-X\n b\n+d\n");

    QTest::newRow("tabs, accents and empty lines")
            << QStringList{"root:\tann", "", "caf\u00e9:\tzo\u00eb", "staff: ann"}
            << QStringList{"root:\tann", "", "caf\u00e9:\tzo\u00eb, \u00e5sa", "", "staff: ann"} << 3
            << QByteArray("@@ -1,4 +1,5 @@\n root:\tann\n \n-caf\xc3\xa9:\tzo\xc3\xab\n"
                          "+caf\xc3\xa9:\tzo\xc3\xab, \xc3\xa5sa\n+\n staff: ann\n");
}

void TestUnifiedDiff::hunks()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, context);
    QFETCH(QByteArray, expected);

    // The header is checked on its own, so the expected bytes of the rows hold hunks only.
    const QByteArray diff = unifiedDiff(before, after, context);
    QVERIFY(diff.startsWith("--- old\n+++ new\n"));
    QCOMPARE(withoutHeader(diff), expected);
}

void TestUnifiedDiff::header_data()
{
    QTest::addColumn<DiffLabel>("beforeLabel");
    QTest::addColumn<DiffLabel>("afterLabel");
    QTest::addColumn<QByteArray>("expected");

    const QDate day(2025, 3, 7);
    const QTime time(14, 5, 9, 250);
    QTest::newRow("names alone") << DiffLabel{"aliases.old", {}} << DiffLabel{"aliases", {}}
                                 << QByteArray("--- aliases.old\n+++ aliases\n");
    QTest::newRow("new file") << DiffLabel{"/dev/null", {}} << DiffLabel{"aliases", {}}
                              << QByteArray("--- /dev/null\n+++ aliases\n");
    // Each time is printed as it reads in its own zone, followed by the offset: 3600 seconds
    // become +0100, and -12600 become -0330. Fractions have nine digits, so 250 milliseconds read
    // .250000000.
    QTest::newRow("times east and west of UTC")
            << DiffLabel{"aliases.old", QDateTime(day, time, QTimeZone(3600))}
            << DiffLabel{"aliases", QDateTime(day, QTime(1, 2, 3), QTimeZone(-(3 * 3600 + 30 * 60)))}
            << QByteArray("--- aliases.old\t2025-03-07 14:05:09.250000000 +0100\n"
                          "+++ aliases\t2025-03-07 01:02:03.000000000 -0330\n");
    // A tab separates the name from the time and a line feed ends the header line, so inside a
    // name both are written as a backslash and a letter.
    QTest::newRow("a name holding a tab and a line feed")
            << DiffLabel{"a\tb\nc", QDateTime(day, time, Qt::UTC)} << DiffLabel{"aliases", {}}
            << QByteArray("--- a\\tb\\nc\t2025-03-07 14:05:09.250000000 +0000\n+++ aliases\n");
    QTest::newRow("UTC, a name in UTF-8") << DiffLabel{"/tmp/\u00e5/aliases", QDateTime(day, time, Qt::UTC)}
                                          << DiffLabel{"aliases", {}}
                                          << QByteArray("--- /tmp/\xc3\xa5/aliases\t2025-03-07 14:05:09.250000000 "
                                                        "+0000\n+++ aliases\n");
}

void TestUnifiedDiff::header()
{
    QFETCH(DiffLabel, beforeLabel);
    QFETCH(DiffLabel, afterLabel);
    QFETCH(QByteArray, expected);

    const QByteArray diff = rostrel::unifiedDiff({"a"}, {"b"}, beforeLabel, afterLabel);
    QCOMPARE(diff, expected + "@@ -1 +1 @@\n-a\n+b\n");
}

// A file whose last line has no line end: that line differs from the same
// line ended, and patch is told so. Bytes that are no UTF-8 stay as they are.
void TestUnifiedDiff::lastLineWithoutLineEnd_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<QByteArray>("hunks");

    // Lines are normally given without their line end. A last line that does carry a line feed,
    // "b\n", stands for one that has no line end in the file. "b\n" and "b" differ as bytes, so
    // the line is removed and added again though its visible text is the same.
    QTest::newRow("ended now") << QByteArrayList{"a", "b\n"} << QByteArrayList{"a", "b"}
                               << QByteArray("@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n");
    // The byte 0xe9 alone is not valid UTF-8. These rows hold byte arrays and call
    // rostrel::unifiedDiff() directly, because passing through QString would not keep such a byte.
    QTest::newRow("a line added after it")
            << QByteArrayList{"# caf\xe9", "b\n"} << QByteArrayList{"# caf\xe9", "b", "c"}
            << QByteArray("@@ -1,2 +1,3 @@\n # caf\xe9\n-b\n\\ No newline at end of file\n+b\n+c\n");
}

void TestUnifiedDiff::lastLineWithoutLineEnd()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArrayList, after);
    QFETCH(QByteArray, hunks);

    QCOMPARE(rostrel::unifiedDiff(before, after, {"old", {}}, {"new", {}}), "--- old\n+++ new\n" + hunks);
}

// The cases above, and random ones whose ties only GNU diff's own choice
// settles.
void TestUnifiedDiff::matchesGnuDiff_data()
{
    // This also adds the four columns, so the random rows below have to fill all of them. Their
    // expected column stays empty, as the tests that use these rows don't fetch it.
    hunks_data();
    // The fixed seed gives the same 200 pairs in every run, so a failing row can be repeated by
    // its name. Any added, dropped or reordered draw changes the rows that follow.
    QRandomGenerator random(20250307);
    for (int n = 1; n <= 200; ++n) {
        const auto [before, after] = randomPair(random);
        QTest::addRow("random %d", n) << before << after << int(random.bounded(4)) << QByteArray();
    }
}

void TestUnifiedDiff::matchesGnuDiff()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, context);

    // Static, so the tool is looked up and started for its version once and not for every row.
    static const QString diff = gnuTool(QStringLiteral("diff"));
    if (diff.isEmpty())
        QSKIP("GNU diff is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("old")), fileContent(before));
    writeFile(dir.filePath(QStringLiteral("new")), fileContent(after));
    const Result gnu = run(dir.path(), diff, {QStringLiteral("-U%1").arg(context), "old", "new"});
    // GNU diff exits with 0 for equal files, 1 for differing ones and 2 on trouble, so a failed
    // run is caught before its output is compared.
    QCOMPARE(gnu.exitCode, before == after ? 0 : 1);
    // Only the hunks are compared, since the header GNU diff prints holds the times of the scratch
    // files.
    QCOMPARE(QString::fromUtf8(withoutHeader(unifiedDiff(before, after, context))),
             QString::fromUtf8(withoutHeader(gnu.output.toUtf8())));
}

void TestUnifiedDiff::gnuPatchApplies_data()
{
    matchesGnuDiff_data();
}

void TestUnifiedDiff::gnuPatchApplies()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, context);

    static const QString patch = gnuTool(QStringLiteral("patch"));
    if (patch.isEmpty())
        QSKIP("GNU patch is not installed");
    const QByteArray diff = unifiedDiff(before, after, context);
    // Random edits can cancel out. An empty diff is right only if the texts are equal, and it
    // holds nothing for patch to apply.
    if (diff.isEmpty()) {
        QCOMPARE(before, after);
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("target")), fileContent(before));
    writeFile(dir.filePath(QStringLiteral("change.diff")), diff);
    // --batch keeps patch from asking questions, which would stall the test, and -o writes the
    // patched text to a file of its own, leaving the target as it was.
    const Result result = run(dir.path(), patch, {"--batch", "--silent", "-o", "result", "target", "change.diff"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output + result.errors));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("result"))), fileContent(after));
}

void TestUnifiedDiff::largeTexts_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("removed"); // -1 when the edit needn't be a shortest one
    QTest::addColumn<int>("added");

    const QStringList many = numbered(200000);
    QStringList changed = many;
    changed[0] = "first line changed";
    changed.insert(1000, "added");
    changed.removeAt(100001);
    for (int i = 150000; i < 150003; ++i)
        changed[i] = QStringLiteral("changed %1").arg(i);
    changed.append("added at the end");
    QTest::newRow("200000 lines, a few changes") << many << changed << 5 << 6;

    const QStringList medium = numbered(20000);
    QStringList other;
    for (const QString &line : medium)
        other.append("other " + line);
    // No line is shared, so every old line has to go and every new one has to come.
    QTest::newRow("20000 lines, all different") << medium << other << 20000 << 20000;
    // Only the result of applying the diff is checked here, not its length.
    QTest::newRow("20000 lines, reversed") << medium << QStringList(medium.rbegin(), medium.rend()) << -1 << -1;

    // Few distinct lines, in no order: far too many ways to align them.
    QRandomGenerator random(7);
    QStringList a, b;
    for (int i = 0; i < 20000; ++i) {
        a.append(QString(QChar(u'a' + random.bounded(4))));
        b.append(QString(QChar(u'a' + random.bounded(4))));
    }
    QTest::newRow("20000 lines of four letters") << a << b << -1 << -1;
}

void TestUnifiedDiff::largeTexts()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, removed);
    QFETCH(int, added);

    const QByteArray diff = unifiedDiff(before, after);
    // Uses the routine above, so this test needs no installed tool. If the diff can't be applied,
    // the comparison fails on the single line that says why.
    QCOMPARE(applied(before, diff), after);
    if (removed >= 0)
        QCOMPARE(editCount(diff), qMakePair(removed, added));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in a source file, and it has to come after the class.
QTEST_GUILESS_MAIN(TestUnifiedDiff)
#include "tst_unifieddiff.moc"
