// What a new aliases file changes against the old one, alias by alias, as
// the mail system reads both: names compared ignoring case, members as
// lists of the mail system's members (see aliasesreader.h), each as the
// mail system reads it (table/memberreading.h: a tab or a CR that it reads
// as a space is no change).
//
// Contract: this is the one comparison of an old aliases file with new
// lines: the counts and first names of the summary, its marks, the guard
// against wipes (removesTooMany) and, where a review asks for them
// (ChangeFinder::listFirst), where the first aliases of each kind of
// change stand, all come from one pass over each side. Of a name given
// twice in the old file the first counts, as the mail system takes it; a
// new name given twice is added once. Added and changed aliases come in
// the new lines' order, removed ones in the old file's. The marks read an
// alias's members as one list, as the mail system does (an RFC 822 group
// may span members), and every name and member they and the summary show
// has its control characters escaped: an old file is outside input.

#ifndef ROSTREL_CHANGES_H
#define ROSTREL_CHANGES_H

#include "output/aliasesreader.h"

#include "table/deliveries.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <utility>

namespace rostrel {

// How many names, and the first few of them, which is all a summary shows.
struct NameTally
{
    static constexpr int kept = 3;

    qsizetype count = 0;
    QStringList first; // the first `kept` names, in order

    void add(const QString &name)
    {
        if (first.size() < kept)
            first.append(name);
        ++count;
    }
};

// Where the first aliases of each kind of change stand: the line (from
// 1) an alias starts on among the new lines, and in the old file.
struct ChangePlaces
{
    QList<int> added;                   // new lines
    QList<std::pair<int, int>> changed; // new line, old line
    QList<int> removed;                 // old lines
};

struct AliasChanges
{
    NameTally added;      // in the new file's order
    NameTally removed;    // in the old file's order
    NameTally changed;    // members differ; in the new file's order
    qsizetype before = 0; // aliases of the old file
    // The first of each kind, up to the count ChangeFinder::listFirst
    // asked for; empty unless asked for.
    ChangePlaces places;
    // The changes that deserve a second look, one line each, starting with
    // "!": every change of a name whose every change is marked
    // (deliveries.h: a privileged alias, in a virtual alias table under
    // any domain, and a catch-all), and in an aliases file each command,
    // file and include that an alias newly delivers to or no longer
    // delivers to, and each it still delivers to that the old file hid
    // among the deliveries of one member, as the mail system splits the
    // members on both sides; in the new file's order, removed aliases
    // last, in the old file's.
    QStringList marks;

    bool isEmpty() const { return added.count == 0 && removed.count == 0 && changed.count == 0; }
};

// Takes the entries of the old file, then those of the new one, as the
// reader hands them on, and keeps only what the comparison needs.
class ChangeFinder
{
public:
    // Keeps the places of the first `count` aliases of each kind of
    // change (AliasChanges::places), for a review that lists them; before
    // the first takeOld().
    void listFirst(qsizetype count);
    bool listsChanges() const { return listed > 0; }
    void takeOld(const AliasesEntry &entry);
    void takeNew(const AliasesEntry &entry);
    AliasChanges changes();

private:
    // Names (as aliasKey gives them) and members are kept as 64-bit hashes,
    // and the first bytes of old names in one pool of UTF-8: a table of a
    // million aliases, or an old file of two million, must not double the
    // memory the run takes. The old aliases are kept in file order: a new
    // file made from the same table lists its aliases in the same order,
    // so each new alias is first looked for right after the last one
    // found, and the index is asked only where the order differs.
    using Members = size_t;
    struct OldAlias
    {
        size_t key = 0;
        Members members = 0;
        quint32 nameStart = 0;   // in namePool
        quint16 nameLength : 13; // at most maxKeptNameBytes
        quint16 nameWhole : 1;   // the pool holds the whole name
        quint16 first : 1;       // no earlier old alias has the name
        quint16 inNew : 1;

        OldAlias() : nameLength(0), nameWhole(1), first(1), inNew(0) { }
    };
    static_assert(sizeof(OldAlias) <= 24, "an old alias of a million takes 24 bytes");
    struct Bucket
    {
        qint32 alias = -1; // into old; -1 when free
    };

    static Members digest(const AliasesEntry &entry);
    QString oldName(const OldAlias &alias) const;
    void markNew(const AliasesEntry &entry, QByteArrayView name, const QStringList *oldMembers);
    void buildIndex();
    qsizetype oldAt(size_t key) const; // the first old alias of `key`, or -1

    QList<OldAlias> old; // in file order, names given twice included
    QList<Bucket> index; // open addressing over `old`, by key
    bool indexed = false;
    qsizetype nextOld = 0; // where the next new alias is looked for first
    qsizetype oldAliases = 0;
    QByteArray namePool;
    QSet<size_t> addedKeys;
    // The members of the old aliases that the reader listed for the marks
    // (those whose every change is marked, and those with deliveries to
    // commands, files or includes), by their place in `old`; and the same
    // aliases by name, in order, to tell which went.
    struct OldNamed
    {
        qsizetype at = 0; // in `old`
        QString name;
        MarkedName marked = MarkedName::None;
        bool deliveriesMarked = false; // marksDeliveriesOf its form
    };
    QHash<qsizetype, QStringList> oldListed;
    QList<OldNamed> oldNamed;
    // Where the listed changes are wanted: the line of each old alias, by
    // its place in `old` (four bytes an alias, and only then).
    qsizetype listed = 0;
    QList<qint32> oldLines;
    AliasChanges found;
};

// Old file "a: x\nb: y\n", new file "a: z\nc: w\n":
// added {"c"}, removed {"b"}, changed {"a"}, before 2
AliasChanges compareAliases(const AliasesText &before, const AliasesText &after);

// True when the new file would remove more than half of the old aliases, or
// all of them.
bool removesTooMany(const AliasChanges &changes);

// The first names, then "..." when there are more.
// a tally of a, b, c and d gives "a, b, c, ..."
QString firstNames(const NameTally &names);

// The members as a mark shows them: the first ten, their control
// characters escaped (escapeControls, text.h: a member of an old file may
// hold a CR), then how many in all.
// shownMembers({"ann", "bob"}) == "ann, bob", shownMembers({}) == "(none)"
QString shownMembers(const QStringList &members);

// One line for the log pane and for cron's mail.
// "Aliases changed: 1 added (carl), 1 removed (dora), 1 changed (root)"
// "Aliases changed: none"
QString describeChanges(const AliasChanges &changes);

} // namespace rostrel

#endif // ROSTREL_CHANGES_H
