// Whether a run of code units is ASCII, a word at a time: the one loop
// behind isAscii on bytes (bytes.h) and on text (text.h), not part of the
// toolkit's interface.

#ifndef ROSTREL_ASCIIUNITS_P_H
#define ROSTREL_ASCIIUNITS_P_H

#include <QtGlobal>

#include <cstring>
#include <type_traits>

namespace rostrel {

// True when every one of the `size` units at `at` (char or char16_t) is
// below 0x80. Eight bytes at a time, the last word overlapping the one
// before: a table is mostly ASCII, its cells are short, and this runs on
// most of them.
template <typename Unit>
bool unitsAreAscii(const Unit *at, qsizetype size)
{
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2, "UTF-8 or UTF-16 code units");
    // The bits of a word that a unit of 0x80 or more sets.
    constexpr quint64 outside = sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xff80ff80ff80ff80ULL;
    constexpr qsizetype perWord = 8 / sizeof(Unit);
    quint64 seen = 0;
    if (size < perWord) {
        for (qsizetype i = 0; i < size; ++i)
            seen |= std::make_unsigned_t<Unit>(at[i]);
        return seen < 0x80;
    }
    for (qsizetype i = 0; i + perWord <= size; i += perWord) {
        quint64 word;
        std::memcpy(&word, at + i, sizeof word);
        seen |= word;
    }
    quint64 last;
    std::memcpy(&last, at + size - perWord, sizeof last);
    return ((seen | last) & outside) == 0;
}

} // namespace rostrel

#endif // ROSTREL_ASCIIUNITS_P_H
