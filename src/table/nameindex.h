// An index of alias names, compared as the mail system compares them:
// ignoring the case of ASCII letters (aliasKey), in UTF-8.
//
// Contract: each name added is kept as it was written, in one pool, with
// the row it stands on; a lookup hashes the name's key and compares keys,
// so that a million names cost some twenty bytes each and no allocation
// of their own. A name that is a cell of a table is kept as the cell
// instead, the table being one that outlives the index unchanged. The
// first row added under a key stays its row.

#ifndef ROSTREL_NAMEINDEX_H
#define ROSTREL_NAMEINDEX_H

#include "table/aliastable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace rostrel {

// A hash of the key of `name`: equal for names that differ only in the
// case of ASCII letters.
// keyHash("Root") == keyHash("root")
size_t keyHash(QByteArrayView name);

// A hash of a list of byte strings as they are, one after the other (the
// members of an alias): 64 bits, taken a word at a time. Like keyHash it
// is kept within one run, never written down.
// ListHash of {"ann", "bob"} != ListHash of {"bob", "ann"} != ListHash of {"annbob"}
class ListHash
{
public:
    void add(QByteArrayView item);
    size_t value() const;

private:
    quint64 state = 0x5eed;
};

// True when `a` and `b` are one name to the mail system.
// sameKey("Root", "rOOT") == true, sameKey("\xc3\x84", "\xc3\xa4") == false
bool sameKey(QByteArrayView a, QByteArrayView b);

class NameIndex
{
public:
    // Asks the memory for where `name` would go, ahead of a lookup a few
    // rows on: in an index of a million names, waiting for that memory is
    // most of what a lookup costs.
    void prefetch(QByteArrayView name) const { prefetch(keyHash(name)); }
    // The same for a name whose keyHash is `hash`.
    void prefetch(size_t hash) const;
    // Room for `names` names without growing.
    void reserve(qsizetype names);
    // The row of the name with the key of `name`, or -1.
    qsizetype find(QByteArrayView name) const;
    // The number of the key of `name` among the keys added, counted from
    // 0 in the order added, or -1: a name's number is smaller than the
    // numbers of the keys added after it.
    qsizetype idOf(QByteArrayView name) const { return idOf(name, keyHash(name)); }
    // The same for a name whose keyHash is `hash`.
    qsizetype idOf(QByteArrayView name, size_t hash) const;
    // The row of the key numbered `id`.
    qsizetype rowOf(qsizetype id) const { return entries.at(id).row; }
    // Adds `name` on `row` unless its key is there; returns the row that
    // the key has now.
    qsizetype add(QByteArrayView name, qsizetype row) { return add(name, row, keyHash(name)); }
    // The same for a name whose keyHash is `hash`.
    qsizetype add(QByteArrayView name, qsizetype row, size_t hash);
    // The same for the name that is `cell` of `table`, which the index
    // keeps as the cell: every name so added must be of that one table.
    qsizetype add(const AliasTable &table, AliasTable::Cell cell, qsizetype row, size_t hash);
    // True when every name added is ASCII.
    bool holdsAsciiOnly() const;
    // The name as it was written on the first row of its key.
    QByteArrayView nameOf(QByteArrayView name) const;
    qsizetype size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
    // Every row in the index, in the order they were added.
    QList<qsizetype> rows() const;

private:
    // A name in the pool, or a cell of the table.
    struct Entry
    {
        quint32 start = 0; // into pool, or the cell's
        quint32 size = 0;  // with the high bit for a name in the pool
        quint32 row = 0;
    };
    static constexpr quint32 pooled = 0x80000000u;

    struct Bucket
    {
        qint32 entry = -1; // into entries; -1 when free
        quint32 hash = 0;  // the key's hash, high half: most probes end here
    };

    QByteArrayView nameAt(const Entry &entry) const
    {
        if (entry.size & pooled)
            return QByteArrayView(pool).sliced(entry.start, entry.size & ~pooled);
        return table->view({entry.start, entry.size});
    }
    qsizetype slotOf(QByteArrayView name, size_t hash) const;
    // Adds the entry made by `made` unless the key of `name` is there.
    template <typename Made>
    qsizetype addEntry(QByteArrayView name, size_t hash, Made made);
    void rehash(qsizetype size);

    const AliasTable *table = nullptr;
    bool asciiOnly = true;
    QByteArray pool;
    QList<Entry> entries;
    QList<Bucket> buckets;
};

} // namespace rostrel

#endif // ROSTREL_NAMEINDEX_H
