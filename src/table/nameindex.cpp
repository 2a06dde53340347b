// An index of alias names (declared in nameindex.h).

#include "table/nameindex.h"

namespace rostrel {

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

} // namespace

size_t keyHash(QByteArrayView name)
{
    quint64 hash = 1469598103934665603ULL;
    for (const char c : name)
        hash = (hash ^ uchar(asciiLower(c))) * 1099511628211ULL;
    return size_t(hash ^ (hash >> 29));
}

bool sameKey(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

qsizetype NameIndex::slotOf(QByteArrayView name, size_t hash) const
{
    const qsizetype mask = buckets.size() - 1;
    const auto high = quint32(hash >> 32);
    for (qsizetype at = qsizetype(hash) & mask;; at = (at + 1) & mask) {
        const Bucket &bucket = buckets.at(at);
        if (bucket.entry < 0 || (bucket.hash == high && sameKey(nameAt(entries.at(bucket.entry)), name)))
            return at;
    }
}

qsizetype NameIndex::find(QByteArrayView name) const
{
    if (buckets.isEmpty())
        return -1;
    const qint32 entry = buckets.at(slotOf(name, keyHash(name))).entry;
    return entry < 0 ? -1 : qsizetype(entries.at(entry).row);
}

QByteArrayView NameIndex::nameOf(QByteArrayView name) const
{
    if (buckets.isEmpty())
        return {};
    const qint32 entry = buckets.at(slotOf(name, keyHash(name))).entry;
    return entry < 0 ? QByteArrayView() : nameAt(entries.at(entry));
}

void NameIndex::prefetch(QByteArrayView name) const
{
#if defined(__GNUC__)
    if (!buckets.isEmpty())
        __builtin_prefetch(buckets.constData() + (qsizetype(keyHash(name)) & (buckets.size() - 1)));
#else
    Q_UNUSED(name);
#endif
}

void NameIndex::reserve(qsizetype names)
{
    entries.reserve(names);
    qsizetype size = 16;
    while (size < names * 2)
        size *= 2;
    if (size > buckets.size())
        rehash(size);
}

qsizetype NameIndex::add(QByteArrayView name, qsizetype row)
{
    if ((entries.size() + 1) * 2 > buckets.size())
        rehash(qMax<qsizetype>(16, buckets.size() * 2));
    const size_t hash = keyHash(name);
    const qsizetype at = slotOf(name, hash);
    if (buckets.at(at).entry >= 0)
        return entries.at(buckets.at(at).entry).row;
    entries.append({quint32(pool.size()), quint32(name.size()), quint32(row)});
    pool.append(name);
    buckets[at] = {qint32(entries.size() - 1), quint32(hash >> 32)};
    return row;
}

void NameIndex::rehash(qsizetype size)
{
    buckets.fill(Bucket(), size);
    const qsizetype mask = size - 1;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        const size_t hash = keyHash(nameAt(entries.at(e)));
        qsizetype at = qsizetype(hash) & mask;
        while (buckets.at(at).entry >= 0)
            at = (at + 1) & mask;
        buckets[at] = {qint32(e), quint32(hash >> 32)};
    }
}

QList<qsizetype> NameIndex::rows() const
{
    QList<qsizetype> rows;
    rows.reserve(entries.size());
    for (const Entry &entry : entries)
        rows.append(entry.row);
    return rows;
}

} // namespace rostrel
