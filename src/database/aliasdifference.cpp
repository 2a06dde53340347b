#include "database/aliasdifference.h"

#include "text/bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace rostrel {

namespace {

// `bytes` as the text made of them reads back: itself where it is UTF-8,
// which is almost always (ASCII at once).
QByteArrayView asText(QByteArrayView bytes, QByteArray &buffer)
{
    if (isAscii(bytes))
        return bytes;
    buffer = QString::fromUtf8(bytes).toUtf8();
    return buffer;
}

} // namespace

void RowBytes::reserve(qsizetype rows, qsizetype bytes)
{
    spans.reserve(rows);
    text.reserve(bytes);
}

void RowBytes::append(QByteArrayView alias, QByteArrayView members)
{
    spans.append({text.size(), qint32(alias.size()), qint32(members.size())});
    text.append(alias.data(), alias.size());
    text.append(members.data(), members.size());
}

qsizetype RowIndex::find(QByteArrayView alias) const
{
    if (buckets.isEmpty())
        return -1;
    const quint32 hash = quint32(qHash(alias));
    const quint32 mask = quint32(buckets.size()) - 1;
    for (quint32 at = hash & mask;; at = (at + 1) & mask) {
        const quint64 bucket = buckets[at];
        if (bucket == 0)
            return -1;
        const qsizetype row = qsizetype(bucket >> 32) - 1;
        if (quint32(bucket) == hash && rows.alias(row) == alias)
            return row;
    }
}

qsizetype RowIndex::findOrAdd(QByteArrayView alias, QByteArrayView members, bool &added)
{
    if ((rows.size() + 1) * 2 > buckets.size())
        grow();
    const quint32 hash = quint32(qHash(alias));
    const quint32 mask = quint32(buckets.size()) - 1;
    quint32 at = hash & mask;
    for (;; at = (at + 1) & mask) {
        const quint64 bucket = buckets[at];
        if (bucket == 0)
            break;
        const qsizetype row = qsizetype(bucket >> 32) - 1;
        if (quint32(bucket) == hash && rows.alias(row) == alias) {
            added = false;
            return row;
        }
    }
    added = true;
    buckets[at] = (quint64(rows.size()) + 1) << 32 | hash;
    rows.append(alias, members);
    return rows.size() - 1;
}

void RowIndex::grow()
{
    const QList<quint64> before
            = std::exchange(buckets, QList<quint64>(std::max<qsizetype>(64, buckets.size() * 2), 0));
    const quint32 mask = quint32(buckets.size()) - 1;
    for (const quint64 bucket : before) {
        if (bucket == 0)
            continue;
        quint32 at = quint32(bucket) & mask;
        while (buckets[at] != 0)
            at = (at + 1) & mask;
        buckets[at] = bucket;
    }
}

QString RowIndex::value(const QString &alias) const
{
    const qsizetype row = find(alias.toUtf8());
    return row < 0 ? QString() : QString::fromUtf8(members(row));
}

void TableRows::take(const QString &alias, const QString &members)
{
    if (alias.isNull())
        return;
    take(alias.toUtf8(), members.toUtf8(), members.isNull());
}

void TableRows::take(QByteArrayView alias, QByteArrayView members, bool membersNull)
{
    ++count;
    QByteArray aliasText, membersText;
    bool added = false;
    const qsizetype row = this->members.findOrAdd(
            asText(alias, aliasText), membersNull ? QByteArrayView("") : asText(members, membersText), added);
    if (added)
        rewritten.append(membersNull);
    else
        rewritten[row] = true;
}

DatabaseDifference differenceOf(const TableRows &current, const QList<AliasRow> &wanted)
{
    RowBytes rows;
    for (const AliasRow &row : wanted)
        rows.append(row.alias.toUtf8(), row.members.toUtf8());
    return differenceOf(current, rows);
}

DatabaseDifference differenceOf(const TableRows &current, const RowBytes &wanted)
{
    DatabaseDifference difference;
    difference.createsTable = !current.exists;
    difference.before = current.count;
    const RowIndex &table = current.members;

    // The table's row of each wanted one, or -1; the wanted row that counts
    // for each of the table's rows and each alias it lacks: the last one.
    QList<qint32> rowOf(wanted.size(), -1);
    QList<qint32> counted(table.size(), -1);
    QHash<QByteArrayView, qsizetype> countedNew;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const qsizetype row = table.find(wanted.alias(i));
        rowOf[i] = qint32(row);
        if (row >= 0)
            counted[row] = qint32(i);
        else
            countedNew.insert(wanted.alias(i), i);
    }

    const auto rowAt = [&wanted](qsizetype i) {
        return AliasRow{QString::fromUtf8(wanted.alias(i)), QString::fromUtf8(wanted.members(i))};
    };
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const qsizetype row = rowOf[i];
        if (row < 0) {
            if (countedNew.value(wanted.alias(i)) == i)
                difference.inserts.append(rowAt(i));
        } else if (counted[row] != i) {
            continue;
        } else if (current.rewritten[row]) {
            difference.inserts.append(rowAt(i));
        } else if (table.members(row) != wanted.members(i)) {
            difference.updates.append(rowAt(i));
            difference.oldMembers.insert(difference.updates.constLast().alias,
                                         QString::fromUtf8(table.members(row)));
        }
    }
    for (qsizetype row = 0; row < table.size(); ++row) {
        if (counted[row] < 0 || current.rewritten[row]) {
            const QString alias = QString::fromUtf8(table.alias(row));
            difference.deletes.append(alias);
            difference.oldMembers.insert(alias, QString::fromUtf8(table.members(row)));
        }
    }
    std::sort(difference.deletes.begin(), difference.deletes.end());
    return difference;
}

} // namespace rostrel
