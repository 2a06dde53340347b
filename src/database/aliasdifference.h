// What must change in a table of aliases for it to hold the wanted rows,
// and nothing else: the rows the mail system finds the same way are left
// alone, so that they keep their row version and a lookup of them never
// waits for the write.
//
// Contract: an alias is compared exactly, as stored (the mail system folds
// a key to lower case before it looks, so the caller hands names in lower
// case), and so are members. A row is inserted when the table lacks its
// alias, updated when its members differ, deleted when no wanted row has
// its alias. An alias the table holds on more than one row (a table
// without a key), or with no members (NULL), is deleted and, when wanted,
// inserted anew. Rows without an alias (NULL) are no alias the mail system
// finds: they are neither counted nor changed. Of a wanted alias given
// twice, the last row counts.

#ifndef ROSTREL_ALIASDIFFERENCE_H
#define ROSTREL_ALIASDIFFERENCE_H

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace rostrel {

// One row: the alias as the mail system looks it up (lower case; a name
// the aliases file would quote, without its quotes), and its members as
// the aliases file's right-hand side gives them ("ann, bob, carl").
struct AliasRow
{
    QString alias;
    QString members;

    bool operator==(const AliasRow &other) const { return alias == other.alias && members == other.members; }
};

// Rows as UTF-8 bytes, one after another in one buffer: what a large
// table is read into and compared as, without a string per cell.
class RowBytes
{
public:
    void reserve(qsizetype rows, qsizetype bytes);
    void append(QByteArrayView alias, QByteArrayView members);
    qsizetype size() const { return spans.size(); }
    bool isEmpty() const { return spans.isEmpty(); }
    QByteArrayView alias(qsizetype at) const
    {
        return QByteArrayView(text.constData() + spans[at].at, spans[at].aliasSize);
    }
    QByteArrayView members(qsizetype at) const
    {
        const Span &span = spans[at];
        return QByteArrayView(text.constData() + span.at + span.aliasSize, span.membersSize);
    }

private:
    struct Span
    {
        qsizetype at;
        qint32 aliasSize;
        qint32 membersSize;
    };
    QByteArray text;
    QList<Span> spans;
};

// The rows of a table by alias, the first of each alias kept.
class RowIndex
{
public:
    // The row of `alias`, or -1.
    qsizetype find(QByteArrayView alias) const;
    // The row of `alias`, added with `members` when there is none yet;
    // `added` tells which.
    qsizetype findOrAdd(QByteArrayView alias, QByteArrayView members, bool &added);
    qsizetype size() const { return rows.size(); }
    QByteArrayView alias(qsizetype at) const { return rows.alias(at); }
    QByteArrayView members(qsizetype at) const { return rows.members(at); }

    bool contains(const QString &alias) const { return find(alias.toUtf8()) >= 0; }
    // The members of `alias`; a null string when there is no such row.
    QString value(const QString &alias) const;

private:
    void grow();

    RowBytes rows;
    // A power of two of them: 0, or the row + 1 in the high half and the
    // low half of its alias's hash in the low one.
    QList<quint64> buckets;
};

// The rows a table holds.
struct TableRows
{
    bool exists = false;   // false: the table is missing, and no rows
    RowIndex members;      // by alias
    QList<bool> rewritten; // by row of `members`: on several rows, or with NULL members
    qsizetype count = 0;   // rows with an alias

    // Takes one row as read; a null `members` is SQL's NULL.
    void take(const QString &alias, const QString &members);
    // The same in UTF-8, for a row with an alias; bytes that are not
    // UTF-8 are taken as their text reads them.
    void take(QByteArrayView alias, QByteArrayView members, bool membersNull);
};

struct DatabaseDifference
{
    bool createsTable = false; // the table is missing: made first, in the same transaction
    QList<AliasRow> inserts;   // in the wanted order
    QList<AliasRow> updates;   // the new members; in the wanted order
    QStringList deletes;       // sorted
    // The members the table had, for every update and delete: what a
    // summary of the change shows as the old side.
    QHash<QString, QString> oldMembers;
    qsizetype before = 0; // rows the table had

    bool isEmpty() const
    {
        return !createsTable && inserts.isEmpty() && updates.isEmpty() && deletes.isEmpty();
    }
    qsizetype changedRows() const { return inserts.size() + updates.size() + deletes.size(); }
};

// Table {a: x, b: y}, wanted {a: z, c: w}: inserts {c: w}, updates {a: z},
// deletes {b}, before 2
DatabaseDifference differenceOf(const TableRows &current, const QList<AliasRow> &wanted);
// The same of rows in UTF-8.
DatabaseDifference differenceOf(const TableRows &current, const RowBytes &wanted);

} // namespace rostrel

#endif // ROSTREL_ALIASDIFFERENCE_H
