// Unified diffs: the change from one text to another as `diff -u` prints
// it, to show what a new aliases file changes and for `patch` to apply.
//
// Contract: a text is a list of lines given without their line ends, as
// bytes, each one line of a file that ends in a line feed; a line holds no
// line feed, and may hold any other byte (an old file need not be UTF-8).
// The last line of a file that does not end in a line feed is given with
// one at its end: it then differs from the same line ended, as it does for
// diff, and is written with "\ No newline at end of file" after it.
// GNU patch, given the result, turns `before` into `after` exactly. The
// edit is a shortest one while the texts differ in no more than a few
// thousand lines, and it is chosen, slid and cut into hunks as GNU diff
// does, so that for the same two files the hunks are the ones it prints;
// they may differ only where GNU diff, for speed, settles for a longer
// edit around lines that recur very often. Whatever the texts, memory
// stays linear and time bounded: a stretch that would take too long to
// compare is written as all removed, then all added, which is still a
// correct diff, only a longer one.

#ifndef ROSTREL_UNIFIEDDIFF_H
#define ROSTREL_UNIFIEDDIFF_H

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>

namespace rostrel {

// What the "---" or "+++" line says about one side: the name, then, when
// the time is valid, a tab and the time in its own offset from UTC, as in
// "aliases\t2025-03-07 14:05:09.250000000 +0100". "/dev/null" without a
// time stands for a file that isn't there. Control characters in the name
// are escaped (escapeControls), so that it stays one line.
struct DiffLabel
{
    QString name;
    QDateTime time;
};

// The change from `before` to `after`: the two header lines, then
// hunks "@@ -a,b +c,d @@" with `context` lines of context (0 when less),
// one hunk for changes at most 2 * `context` unchanged lines apart. A range
// of one line is written without ",1", an empty one as the line before it
// with ",0". Empty when the texts are equal.
// unifiedDiff({"a", "b"}, {"a", "c"}, {"old", {}}, {"new", {}}) ==
//     "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"
// unifiedDiff({}, {"x"}, {"/dev/null", {}}, {"new", {}}) == "--- /dev/null\n+++ new\n@@ -0,0 +1 @@\n+x\n"
QByteArray unifiedDiff(const QByteArrayList &before, const QByteArrayList &after,
                       const DiffLabel &beforeLabel, const DiffLabel &afterLabel, int context = 3);

// Cuts `diff` after its first `maxLines` lines, returning how many lines it
// had past them (0 when it had no more), for a view that shows a bounded part.
// "a\nb\nc\n" cut after 2 lines is "a\nb\n", returning 1.
qsizetype cutAfterLines(QByteArray &diff, qsizetype maxLines);

} // namespace rostrel

#endif // ROSTREL_UNIFIEDDIFF_H
