// An index of alias names (declared in nameindex.h).

#include "table/nameindex.h"

#include "text/bytes.h"
#include "text/text.h"

#include <cstring>

namespace rostrel {

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// MurmurHash64A's steps, eight bytes at a time.
const quint64 murmur = 0xc6a4a7935bd1e995ULL;

quint64 mixedIn(quint64 hash, quint64 word)
{
    word *= murmur;
    word ^= word >> 47;
    word *= murmur;
    return (hash ^ word) * murmur;
}

quint64 finished(quint64 hash)
{
    hash ^= hash >> 47;
    hash *= murmur;
    return hash ^ (hash >> 47);
}

// The eight bytes of `word` with their ASCII capitals in lower case: a byte
// below 0x80 from 'A' to 'Z' gains 0x20, which no carry crosses.
quint64 asciiLowerWord(quint64 word)
{
    const quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const quint64 low = word & ~highs;
    const quint64 fromA = low + (0x80 - 'A') * ones;
    const quint64 pastZ = low + (0x80 - 'Z' - 1) * ones;
    const quint64 capitals = fromA & ~pastZ & ~word & highs;
    return word | (capitals >> 2);
}

// The last one to seven bytes of a text as a word, read without a call.
inline quint64 tailWord(const char *at, qsizetype left)
{
    quint64 word = 0;
    int shift = 0;
    if (left & 4) {
        quint32 four;
        std::memcpy(&four, at, sizeof four);
        word = four;
        at += 4;
        shift = 32;
    }
    if (left & 2) {
        quint16 two;
        std::memcpy(&two, at, sizeof two);
        word |= quint64(two) << shift;
        at += 2;
        shift += 16;
    }
    if (left & 1)
        word |= quint64(uchar(*at)) << shift;
    return word;
}

// `hash` with the words of `bytes`, and their count, mixed in.
template <bool lowered>
quint64 withWordsOf(quint64 hash, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    hash = mixedIn(hash, quint64(left));
    for (; left >= 8; at += 8, left -= 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        hash = mixedIn(hash, lowered ? asciiLowerWord(word) : word);
    }
    // The last bytes: the last word of a longer text, overlapping words
    // taken already, which makes no two texts of one size alike.
    if (left > 0) {
        quint64 word;
        if (bytes.size() >= 8)
            std::memcpy(&word, at + left - 8, sizeof word);
        else
            word = tailWord(at, left);
        hash = mixedIn(hash, lowered ? asciiLowerWord(word) : word);
    }
    return hash;
}

} // namespace

size_t keyHash(QByteArrayView name)
{
    return size_t(finished(withWordsOf<true>(0x5eed, name)));
}

void ListHash::add(QByteArrayView item)
{
    state = withWordsOf<false>(state, item);
}

size_t ListHash::value() const
{
    return size_t(finished(state));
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
    const qsizetype id = idOf(name);
    return id < 0 ? -1 : rowOf(id);
}

qsizetype NameIndex::idOf(QByteArrayView name, size_t hash) const
{
    if (buckets.isEmpty())
        return -1;
    return buckets.at(slotOf(name, hash)).entry;
}

QByteArrayView NameIndex::nameOf(QByteArrayView name) const
{
    if (buckets.isEmpty())
        return {};
    const qint32 entry = buckets.at(slotOf(name, keyHash(name))).entry;
    return entry < 0 ? QByteArrayView() : nameAt(entries.at(entry));
}

void NameIndex::prefetch(size_t hash) const
{
#if defined(__GNUC__)
    if (!buckets.isEmpty())
        __builtin_prefetch(buckets.constData() + (qsizetype(hash) & (buckets.size() - 1)));
#else
    Q_UNUSED(hash);
#endif
}

namespace {

// Buckets are at most three quarters full: a million names take 16 MiB of
// them, and a probe seldom leaves its line of memory.
bool isTooFull(qsizetype names, qsizetype buckets)
{
    return names * 4 > buckets * 3;
}

} // namespace

void NameIndex::reserve(qsizetype names)
{
    entries.reserve(names);
    qsizetype size = 16;
    while (isTooFull(names, size))
        size *= 2;
    if (size > buckets.size())
        rehash(size);
}

bool NameIndex::holdsAsciiOnly() const
{
    return asciiOnly;
}

template <typename Made>
qsizetype NameIndex::addEntry(QByteArrayView name, size_t hash, Made made)
{
    if (isTooFull(entries.size() + 1, buckets.size()))
        rehash(qMax<qsizetype>(16, buckets.size() * 2));
    const qsizetype at = slotOf(name, hash);
    if (buckets.at(at).entry >= 0)
        return entries.at(buckets.at(at).entry).row;
    const Entry entry = made();
    entries.append(entry);
    asciiOnly = asciiOnly && isAscii(name);
    buckets[at] = {qint32(entries.size() - 1), quint32(hash >> 32)};
    return entry.row;
}

qsizetype NameIndex::add(QByteArrayView name, qsizetype row, size_t hash)
{
    return addEntry(name, hash, [&] {
        const Entry entry{quint32(pool.size()), quint32(name.size()) | pooled, quint32(row)};
        pool.append(name);
        return entry;
    });
}

qsizetype NameIndex::add(const AliasTable &of, AliasTable::Cell cell, qsizetype row, size_t hash)
{
    table = &of;
    return addEntry(of.view(cell), hash, [&] { return Entry{cell.start, cell.size, quint32(row)}; });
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
