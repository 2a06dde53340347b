// How much Rostrel reads: the bounds of a table (its file, its rows, its
// cells and characters once loaded or expanded), of a sheet's rows and
// cells, of an old aliases file and of a database table's rows, all grown
// from one setting, the most aliases a table may hold (--max-aliases).
//
// Contract: readBounds() is the run's bounds, those of defaultMaxAliases
// until setMaxAliases() sets another count, which the program does once,
// before anything is read (and tests, between their cases). Each bound is
// a fixed share an alias of the count: a table of that many aliases of a
// real site's shape (about 135 bytes, 1.1 rows, 11 cells and 190
// characters an alias once expanded) is within every bound, with room to
// spare. An old aliases file may hold as many aliases, and as many bytes
// as Rostrel writes at most from a table within the bounds. A refusal
// names the bound it passed and what raises it (boundRaiser). The count
// goes up to mostMaxAliases, where a table's file still fits the 31 bits
// a cell of a loaded table has for its place (table/aliastable.h).

#ifndef ROSTREL_READBOUNDS_H
#define ROSTREL_READBOUNDS_H

#include <QString>
#include <QtGlobal>

namespace rostrel {

// The shares of an alias.
inline constexpr qsizetype tableBytesPerAlias = 200;
inline constexpr qsizetype tableRowsPerAlias = 2; // lists, comments and blank rows besides
inline constexpr qsizetype tableCellsPerAlias = 20;
inline constexpr qsizetype tableCharactersPerAlias = 400;

inline constexpr qsizetype defaultMaxAliases = 6'000'000;
inline constexpr qsizetype mostMaxAliases = 10'000'000;
static_assert(mostMaxAliases * tableBytesPerAlias < (qsizetype(1) << 31),
              "a loaded table's cell has 31 bits for its place in the file");

inline constexpr qint64 oldFileHeaderBytes = 64 * 1024; // the most a header of Rostrel's takes

struct ReadBounds
{
    qsizetype aliases = 0;    // of a table, and of an old aliases file
    qsizetype fileBytes = 0;  // a table's file, or its text once read from a sheet
    qsizetype rows = 0;       // of a table, and of a sheet
    qsizetype cells = 0;      // of a table as read and once expanded, and of a sheet
    qsizetype characters = 0; // of a table once expanded
    qint64 oldFileBytes
            = 0; // of an old aliases file, and of a database table's aliases and members; whole MiB
};

// The bounds that a count of aliases gives.
// readBoundsFor(10).rows == 20, readBoundsFor(10).fileBytes == 2000
constexpr ReadBounds readBoundsFor(qsizetype aliases)
{
    ReadBounds bounds;
    bounds.aliases = aliases;
    bounds.fileBytes = aliases * tableBytesPerAlias;
    bounds.rows = aliases * tableRowsPerAlias;
    bounds.cells = aliases * tableCellsPerAlias;
    bounds.characters = aliases * tableCharactersPerAlias;
    // Each character 3 bytes of UTF-8 at most, each cell 4 bytes of
    // separators and quotes at most, and the header; in whole MiB.
    const qint64 mebibyte = 1024 * 1024;
    const qint64 written = 3 * qint64(bounds.characters) + 4 * qint64(bounds.cells) + oldFileHeaderBytes;
    bounds.oldFileBytes = (written + mebibyte - 1) / mebibyte * mebibyte;
    return bounds;
}

// The run's bounds.
const ReadBounds &readBounds();

// Makes the run's bounds those of `aliases` (1 to mostMaxAliases).
void setMaxAliases(qsizetype aliases);

// What raises every bound, for the end of a refusal: "--max-aliases raises it".
QString boundRaiser();

// How a refusal names a bound it passed.
// pastBound(20, "rows") == "more than 20 rows, the most Rostrel reads (--max-aliases raises it)"
QString pastBound(qint64 bound, const QString &things);

} // namespace rostrel

#endif // ROSTREL_READBOUNDS_H
