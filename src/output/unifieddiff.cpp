// Unified diffs (declared in unifieddiff.h).
//
// The comparison follows GNU diff step by step, so that the same files give
// the same hunks: the common head and tail are set aside, lines are
// numbered through a hash table, lines with no equal on the other side are
// marked changed at once, Myers' O(ND) search in its linear-space form
// (split at the middle snake) pairs up the rest, and every run of changed
// lines is then slid as GNU diff slides it. Two bounds keep the time in
// check: a search that takes more than costLimit steps settles for the
// best split found so far, as GNU diff does; and once the whole comparison
// has done `budget` steps of work, whatever is still open is marked removed
// and added as a block.

#include "output/unifieddiff.h"

#include "text/text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace rostrel {

namespace {

using Index = qsizetype;

// Where a search stops looking for a shortest edit (GNU diff's bound for
// texts of up to some ten million lines).
constexpr Index costLimit = 4096;

// -------------------------------------------------------------- marks

// One flag per line of a text, true for a removed (or added) line. Reading
// one line outside either end gives false, which spares the sliding below a
// bounds test at every step.
class Flags
{
public:
    explicit Flags(Index lines) : flags(size_t(lines) + 2, 0) { }
    char &operator[](Index line) { return flags[size_t(line + 1)]; }
    char operator[](Index line) const { return flags[size_t(line + 1)]; }

private:
    std::vector<char> flags;
};

// ---------------------------------------------------------- numbering

// Gives every distinct line a number from 0 up: equal lines get the same.
// Open addressing keeps the table at a few bytes a line, the lines stay the
// caller's, and each cell keeps the hash so that a probe reads a line only
// when the hash matches: with a million lines, that is what costs.
class LineNumbering
{
public:
    explicit LineNumbering(Index lines) : cells(tableSize(lines)) { }

    // The hash of `line` for number(), fetching its first cell into the
    // cache meanwhile.
    quint64 hash(const QByteArray &line) const
    {
        const quint64 hash = spread(qHash(line));
#if defined(__GNUC__)
        __builtin_prefetch(&cells[hash & (cells.size() - 1)]);
#endif
        return hash;
    }

    int number(const QByteArray &line, quint64 hash)
    {
        const size_t mask = cells.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Cell &cell = cells[at];
            if (cell.number < 0) {
                cell = {quint32(hash >> 32), int(firsts.size())};
                firsts.push_back(&line);
                return cell.number;
            }
            if (cell.hash == quint32(hash >> 32) && *firsts[size_t(cell.number)] == line)
                return cell.number;
        }
    }

    int count() const
    {
        return int(firsts.size());
    }

private:
    struct Cell
    {
        quint32 hash = 0; // the high half of the spread hash
        int number = -1;  // -1 when free
    };

    // qHash's low bits, which pick the cell, cluster for lines that differ
    // in a number alone; a multiplication stirs the high bits into them.
    static quint64 spread(size_t hash)
    {
        const quint64 mixed = quint64(hash) * 0x9e3779b97f4a7c15ULL;
        return mixed ^ (mixed >> 29);
    }

    // A power of two at least twice `lines`, so that probes stay short.
    static size_t tableSize(Index lines)
    {
        size_t size = 16;
        while (size < size_t(lines) * 2)
            size *= 2;
        return size;
    }

    std::vector<Cell> cells;
    std::vector<const QByteArray *> firsts; // the first line of each number
};

// The lines of one side that the search looks at: their numbers, and where
// in the text each one is.
struct SearchLines
{
    std::vector<int> numbers;
    std::vector<Index> lines;
};

// ------------------------------------------------------------- search

// Myers' search for a shortest edit between two number sequences, marking
// the lines it removes and adds. GNU diff's "diag" and "compareseq", with
// the recursion turned into a stack of open boxes.
class EditSearch
{
public:
    EditSearch(const SearchLines &before, const SearchLines &after, Flags &removedLines, Flags &addedLines)
        : x(before.numbers), y(after.numbers), xLines(before.lines), yLines(after.lines),
          removed(removedLines), added(addedLines), forwardStore(x.size() + y.size() + 3),
          backwardStore(forwardStore.size()), forward(forwardStore.data() + y.size() + 1),
          backward(backwardStore.data() + y.size() + 1),
          // Room for four searches that reach the cost limit, and for the
          // snakes of a comparison many levels deep.
          budget(4 * costLimit * costLimit + 64 * qint64(forwardStore.size()))
    { }

    void run();

private:
    // Lines [xBegin, xEnd) of x against [yBegin, yEnd) of y; `minimal`
    // when the cost limit doesn't apply there (the budget always does).
    struct Box
    {
        Index xBegin, xEnd, yBegin, yEnd;
        bool minimal;
    };
    // A point the edit passes through, and whether the boxes before and
    // after it still have to be solved exactly.
    struct Split
    {
        Index x, y;
        bool lowMinimal, highMinimal;
    };

    void trim(Box &box) const;
    void markAll(const Box &box);
    Split middleSnake(const Box &box);
    Index stepForward(const Box &box, Index d);
    Index stepBackward(const Box &box, Index d);
    Split bestSoFar(const Box &box, Index fmin, Index fmax, Index bmin, Index bmax) const;

    const std::vector<int> &x;
    const std::vector<int> &y;
    const std::vector<Index> &xLines;
    const std::vector<Index> &yLines;
    Flags &removed;
    Flags &added;
    // Furthest x reached on each diagonal d = x - y, from the top left
    // (forward) and from the bottom right (backward); d runs from -|y| - 1
    // to |x| + 1.
    std::vector<Index> forwardStore;
    std::vector<Index> backwardStore;
    Index *forward;
    Index *backward;
    qint64 work = 0; // diagonals visited and snake steps taken
    const qint64 budget;
};

void EditSearch::run()
{
    std::vector<Box> open{{0, Index(x.size()), 0, Index(y.size()), false}};
    while (!open.empty()) {
        Box box = open.back();
        open.pop_back();
        trim(box);
        if (box.xBegin == box.xEnd || box.yBegin == box.yEnd || work > budget) {
            markAll(box);
            continue;
        }
        const Split split = middleSnake(box);
        open.push_back({split.x, box.xEnd, split.y, box.yEnd, split.highMinimal});
        open.push_back({box.xBegin, split.x, box.yBegin, split.y, split.lowMinimal});
    }
}

// Drops the equal lines at both ends of `box`.
void EditSearch::trim(Box &box) const
{
    while (box.xBegin < box.xEnd && box.yBegin < box.yEnd && x[size_t(box.xBegin)] == y[size_t(box.yBegin)]) {
        ++box.xBegin;
        ++box.yBegin;
    }
    while (box.xBegin < box.xEnd && box.yBegin < box.yEnd
           && x[size_t(box.xEnd - 1)] == y[size_t(box.yEnd - 1)]) {
        --box.xEnd;
        --box.yEnd;
    }
}

void EditSearch::markAll(const Box &box)
{
    for (Index i = box.xBegin; i < box.xEnd; ++i)
        removed[xLines[size_t(i)]] = 1;
    for (Index j = box.yBegin; j < box.yEnd; ++j)
        added[yLines[size_t(j)]] = 1;
}

// One more edit on diagonal d from the top left, then the snake of equal
// lines after it; returns the x reached.
Index EditSearch::stepForward(const Box &box, Index d)
{
    const Index low = forward[d - 1];
    const Index high = forward[d + 1];
    const Index start = low < high ? high : low + 1;
    Index i = start;
    Index j = start - d;
    while (i < box.xEnd && j < box.yEnd && x[size_t(i)] == y[size_t(j)]) {
        ++i;
        ++j;
    }
    work += 1 + (i - start);
    return forward[d] = i;
}

// The same from the bottom right: one more edit up diagonal d, then the
// snake above it.
Index EditSearch::stepBackward(const Box &box, Index d)
{
    const Index low = backward[d - 1];
    const Index high = backward[d + 1];
    const Index start = low < high ? low : high - 1;
    Index i = start;
    Index j = start - d;
    while (box.xBegin < i && box.yBegin < j && x[size_t(i - 1)] == y[size_t(j - 1)]) {
        --i;
        --j;
    }
    work += 1 + (start - i);
    return backward[d] = i;
}

// Runs the two searches towards each other, one edit at a time, until they
// meet: the point where they do lies on a shortest edit, and splits it into
// two halves of about half its length. `box` starts and ends with a change.
EditSearch::Split EditSearch::middleSnake(const Box &box)
{
    const Index dmin = box.xBegin - box.yEnd;
    const Index dmax = box.xEnd - box.yBegin;
    const Index fmid = box.xBegin - box.yBegin;
    const Index bmid = box.xEnd - box.yEnd;
    // The searches meet during a forward step when the distance between
    // their start diagonals is odd, during a backward one when it is even.
    const bool odd = (fmid - bmid) & 1;
    Index fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    forward[fmid] = box.xBegin;
    backward[bmid] = box.xEnd;
    for (Index cost = 1;; ++cost) {
        // Widen each search by one diagonal on either side, as far as the
        // box allows, marking the new outer neighbours unreached.
        if (fmin > dmin)
            forward[--fmin - 1] = -1;
        else
            ++fmin;
        if (fmax < dmax)
            forward[++fmax + 1] = -1;
        else
            --fmax;
        for (Index d = fmax; d >= fmin; d -= 2) {
            const Index i = stepForward(box, d);
            if (odd && bmin <= d && d <= bmax && backward[d] <= i)
                return {i, i - d, true, true};
        }
        if (bmin > dmin)
            backward[--bmin - 1] = std::numeric_limits<Index>::max();
        else
            ++bmin;
        if (bmax < dmax)
            backward[++bmax + 1] = std::numeric_limits<Index>::max();
        else
            --bmax;
        for (Index d = bmax; d >= bmin; d -= 2) {
            const Index i = stepBackward(box, d);
            if (!odd && fmin <= d && d <= fmax && i <= forward[d])
                return {i, i - d, true, true};
        }
        if ((!box.minimal && cost >= costLimit) || work > budget)
            return bestSoFar(box, fmin, fmax, bmin, bmax);
    }
}

// Where the search that got furthest has come to: the forward point with
// the largest x + y, or the backward one with the smallest, whichever is
// further from its start. The box that search covered is solved exactly;
// the other is left to further searches.
EditSearch::Split EditSearch::bestSoFar(const Box &box, Index fmin, Index fmax, Index bmin, Index bmax) const
{
    Index forwardSum = -1, forwardX = 0;
    for (Index d = fmax; d >= fmin; d -= 2) {
        Index i = std::min(forward[d], box.xEnd);
        Index j = i - d;
        if (box.yEnd < j) {
            i = box.yEnd + d;
            j = box.yEnd;
        }
        if (forwardSum < i + j) {
            forwardSum = i + j;
            forwardX = i;
        }
    }
    Index backwardSum = std::numeric_limits<Index>::max(), backwardX = 0;
    for (Index d = bmax; d >= bmin; d -= 2) {
        Index i = std::max(box.xBegin, backward[d]);
        Index j = i - d;
        if (j < box.yBegin) {
            i = box.yBegin + d;
            j = box.yBegin;
        }
        if (i + j < backwardSum) {
            backwardSum = i + j;
            backwardX = i;
        }
    }
    if ((box.xEnd + box.yEnd) - backwardSum < forwardSum - (box.xBegin + box.yBegin))
        return {forwardX, forwardSum - forwardX, true, false};
    return {backwardX, backwardSum - backwardX, false, true};
}

// ------------------------------------------------------------- marking

// The lines [begin, end) of `text` that have an equal among the other
// side's; the others are marked in `changed` straight away, as no
// alignment can keep them.
SearchLines matchable(Index begin, Index end, const std::vector<int> &numbers,
                      const std::vector<int> &otherCounts, Flags &changed)
{
    SearchLines kept;
    for (Index line = begin; line < end; ++line) {
        const int number = numbers[size_t(line - begin)];
        if (otherCounts[size_t(number)] == 0) {
            changed[line] = 1;
        } else {
            kept.numbers.push_back(number);
            kept.lines.push_back(line);
        }
    }
    return kept;
}

// The numbers of lines [begin, end) of `text`. The table is far larger than
// the cache, so each line's cell is fetched some lines ahead of its turn.
std::vector<int> numbered(const QByteArrayList &text, Index begin, Index end, LineNumbering &numbering)
{
    constexpr Index ahead = 16;
    quint64 hashes[ahead];
    for (Index line = begin; line < std::min(begin + ahead, end); ++line)
        hashes[line % ahead] = numbering.hash(text[line]);
    std::vector<int> numbers;
    numbers.reserve(size_t(end - begin));
    for (Index line = begin; line < end; ++line) {
        const quint64 hash = hashes[line % ahead];
        if (line + ahead < end)
            hashes[(line + ahead) % ahead] = numbering.hash(text[line + ahead]);
        numbers.push_back(numbering.number(text[line], hash));
    }
    return numbers;
}

std::vector<int> counts(const std::vector<int> &numbers, int distinct)
{
    std::vector<int> result(size_t(distinct), 0);
    for (int number : numbers)
        ++result[size_t(number)];
    return result;
}

// The lines of both texts that are compared: all but the equal head and
// tail, of which GNU diff keeps `horizon` lines each in the comparison.
// Whether a line has an equal on the other side is judged, and runs of
// changes slide, within these lines only.
struct Compared
{
    Index begin, beforeEnd, afterEnd;
};

Compared comparedLines(const QByteArrayList &before, const QByteArrayList &after, Index horizon)
{
    Index head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    Index beforeEnd = before.size();
    Index afterEnd = after.size();
    while (beforeEnd > head && afterEnd > head && before[beforeEnd - 1] == after[afterEnd - 1]) {
        --beforeEnd;
        --afterEnd;
    }
    const Index tail = std::min(before.size() - beforeEnd, horizon);
    return {head - std::min(head, horizon), beforeEnd + tail, afterEnd + tail};
}

// The compared lines of both texts that have an equal on the other side,
// numbered; the others are marked in `removed` or `added`. The table of
// numbers is gone when this returns, before the search needs its memory.
std::pair<SearchLines, SearchLines> searchLines(const QByteArrayList &before, const QByteArrayList &after,
                                                const Compared &compared, Flags &removed, Flags &added)
{
    const Index begin = compared.begin;
    LineNumbering numbering(compared.beforeEnd - begin + compared.afterEnd - begin);
    const std::vector<int> beforeNumbers = numbered(before, begin, compared.beforeEnd, numbering);
    const std::vector<int> afterNumbers = numbered(after, begin, compared.afterEnd, numbering);
    return {matchable(begin, compared.beforeEnd, beforeNumbers, counts(afterNumbers, numbering.count()),
                      removed),
            matchable(begin, compared.afterEnd, afterNumbers, counts(beforeNumbers, numbering.count()),
                      added)};
}

// Marks a shortest set of lines to remove from `before` and add from
// `after`, all within `compared`.
void markChanges(const QByteArrayList &before, const QByteArrayList &after, const Compared &compared,
                 Flags &removed, Flags &added)
{
    const auto [x, y] = searchLines(before, after, compared, removed, added);
    EditSearch(x, y, removed, added).run();
}

// ------------------------------------------------------------- sliding

// Slides the runs of changed lines of one text as GNU diff does, so that
// among equally short edits the one it prints is chosen. A run moves up
// while the line above it equals its last line, joining any run it meets,
// then down as far as it goes, joining runs below; it ends facing a run of
// changes of the other text when it passed one on the way down. `j` keeps
// the line of the other text that faces line `i`.
class RunSlider
{
public:
    // Slides the runs within lines [first, last) of `text`; `first` is the
    // first compared line of both texts.
    RunSlider(const QByteArrayList &text, Index first, Index last, Flags &changedLines,
              const Flags &otherLines)
        : lines(text), changed(changedLines), other(otherLines), begin(first), end(last), i(first), j(first)
    { }

    void run()
    {
        while (nextRun()) {
            Index length;
            Index facing;
            do {
                length = i - start;
                slideUp();
                facing = other[j - 1] ? i : end;
                slideDown(facing);
            } while (length != i - start);
            while (facing < i)
                moveUp();
        }
    }

private:
    // Finds the next run, [start, i); false when there is none.
    bool nextRun()
    {
        while (i < end && !changed[i]) {
            while (other[j++]) { }
            ++i;
        }
        if (i == end)
            return false;
        start = i;
        while (changed[++i]) { }
        while (other[j])
            ++j;
        return true;
    }

    void moveUp()
    {
        changed[--start] = 1;
        changed[--i] = 0;
        while (other[--j]) { }
    }

    void slideUp()
    {
        while (start > begin && lines[start - 1] == lines[i - 1]) {
            moveUp();
            while (changed[start - 1])
                --start;
        }
    }

    // Records in `facing` the last end of the run that faces a change of
    // the other text.
    void slideDown(Index &facing)
    {
        while (i != end && lines[start] == lines[i]) {
            changed[start++] = 0;
            changed[i++] = 1;
            while (changed[i])
                ++i;
            while (other[++j])
                facing = i;
        }
    }

    const QByteArrayList &lines;
    Flags &changed;
    const Flags &other;
    const Index begin;
    const Index end;
    Index start = 0;
    Index i;
    Index j;
};

// ------------------------------------------------------------- writing

// A stretch where lines are removed from `before` at `beforeLine` and
// added from `after` at `afterLine`, between unchanged lines.
struct Change
{
    Index beforeLine, afterLine, removed, added;
};

std::vector<Change> changesOf(const Flags &removed, const Flags &added, Index beforeSize, Index afterSize)
{
    std::vector<Change> changes;
    for (Index i = 0, j = 0; i < beforeSize || j < afterSize; ++i, ++j) {
        if (!removed[i] && !added[j])
            continue;
        Change change{i, j, 0, 0};
        for (; removed[i]; ++i)
            ++change.removed;
        for (; added[j]; ++j)
            ++change.added;
        changes.push_back(change);
    }
    return changes;
}

// "start,length" for lines [begin, end), 1-based: "start" alone for one
// line, and for none the line before with ",0", which is what patch
// expects of an empty file.
QByteArray range(Index begin, Index end)
{
    if (end - begin == 1)
        return QByteArray::number(begin + 1);
    if (end == begin)
        return QByteArray::number(begin) + ",0";
    return QByteArray::number(begin + 1) + ',' + QByteArray::number(end - begin);
}

void appendLine(QByteArray &out, char mark, const QByteArray &line)
{
    out += mark;
    if (line.endsWith('\n'))
        out += line + "\\ No newline at end of file\n"; // the last line of a file without its line end
    else
        out += line + '\n';
}

// The hunk of changes [first, last], with `context` lines around it.
void appendHunk(QByteArray &out, const QByteArrayList &before, const QByteArrayList &after,
                const Change *first, const Change *last, Index context)
{
    const Index beforeBegin = std::max<Index>(first->beforeLine - context, 0);
    const Index afterBegin = std::max<Index>(first->afterLine - context, 0);
    const Index beforeEnd = std::min<Index>(last->beforeLine + last->removed + context, before.size());
    const Index afterEnd = std::min<Index>(last->afterLine + last->added + context, after.size());
    out += "@@ -" + range(beforeBegin, beforeEnd) + " +" + range(afterBegin, afterEnd) + " @@\n";
    Index i = beforeBegin;
    Index j = afterBegin;
    for (const Change *change = first; change <= last; ++change) {
        for (; i < change->beforeLine; ++i, ++j)
            appendLine(out, ' ', before[i]);
        for (const Index end = i + change->removed; i < end; ++i)
            appendLine(out, '-', before[i]);
        for (const Index end = j + change->added; j < end; ++j)
            appendLine(out, '+', after[j]);
    }
    for (; i < beforeEnd; ++i)
        appendLine(out, ' ', before[i]);
}

// "--- name" or "+++ name", with GNU diff's time stamp when there is a time:
// nanoseconds (here whole milliseconds) and the offset as +HHMM.
QByteArray labelLine(const char *mark, const DiffLabel &label)
{
    // A name can't end its line early, nor pass for the tab before the time.
    QByteArray line = mark + (' ' + escapeControls(label.name).toUtf8());
    if (label.time.isValid()) {
        const QDate date = label.time.date();
        const QTime time = label.time.time();
        const int offset = label.time.offsetFromUtc() / 60;
        line += QString::asprintf("\t%04d-%02d-%02d %02d:%02d:%02d.%03d000000 %c%02d%02d", date.year(),
                                  date.month(), date.day(), time.hour(), time.minute(), time.second(),
                                  time.msec(), offset < 0 ? '-' : '+', std::abs(offset) / 60,
                                  std::abs(offset) % 60)
                        .toLatin1();
    }
    return line + '\n';
}

} // namespace

QByteArray unifiedDiff(const QByteArrayList &before, const QByteArrayList &after,
                       const DiffLabel &beforeLabel, const DiffLabel &afterLabel, int context)
{
    const Index contextLines = std::max<Index>(context, 0);
    Flags removed(before.size());
    Flags added(after.size());
    const Compared compared = comparedLines(before, after, contextLines);
    markChanges(before, after, compared, removed, added);
    RunSlider(before, compared.begin, compared.beforeEnd, removed, added).run();
    RunSlider(after, compared.begin, compared.afterEnd, added, removed).run();
    const std::vector<Change> changes = changesOf(removed, added, before.size(), after.size());
    if (changes.empty())
        return {};

    QByteArray out = labelLine("---", beforeLabel) + labelLine("+++", afterLabel);
    for (const Change *first = changes.data(), *end = first + changes.size(); first != end;) {
        // A hunk takes the next change while the unchanged lines between
        // are at most the two contexts, which then touch or overlap.
        const Change *last = first;
        while (last + 1 != end
               && (last + 1)->beforeLine - (last->beforeLine + last->removed) <= 2 * contextLines)
            ++last;
        appendHunk(out, before, after, first, last, contextLines);
        first = last + 1;
    }
    return out;
}

// A diff (or any text of lines) cut after `maxLines` lines; returns how many it had past them.
qsizetype cutAfterLines(QByteArray &diff, qsizetype maxLines)
{
    qsizetype at = 0;
    for (qsizetype line = 0; line < maxLines; ++line) {
        at = diff.indexOf('\n', at);
        if (at < 0)
            return 0;
        ++at;
    }
    if (at >= diff.size())
        return 0;
    const qsizetype leftOut = diff.count('\n') - maxLines + (diff.endsWith('\n') ? 0 : 1);
    diff.truncate(at);
    return leftOut;
}

} // namespace rostrel
