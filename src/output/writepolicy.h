// Whether the aliases file may be replaced by the lines of a table that
// loaded without errors: decided here alone, for the window's "Make
// Aliases" and for -w alike (run/aliaswrite.h refuses the other tables).
//
// Contract: an existing aliases file is read first, as the mail system reads it, and
// compared with the new lines; it is not replaced when the new lines would
// remove more than half of its aliases, or all of them, nor when it can't be
// read as an aliases file, unless `force` (-f) says so. An old file of more
// than maxOldAliasesBytes is not read at all, and one of more than
// maxOldAliases aliases not compared: either counts as one that can't be
// read. No existing file, no guard. A refusal says why; the old file is then
// left as it is. An old file that holds exactly the new lines is never
// refused; when it holds them under the same header but for the date of
// writing, it needs no replacing at all (`unchanged`). For a virtual alias
// table (MapForm::Virtual) the old file is read as one (virtualform.h).

#ifndef ROSTREL_WRITEPOLICY_H
#define ROSTREL_WRITEPOLICY_H

#include "output/aliasesfile.h"
#include "output/aliasesreader.h"
#include "output/changes.h"
#include "files/fileidentity.h"
#include "table/aliastable.h"
#include "table/virtualkeys.h"

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <atomic>

namespace rostrel {

// Above what Rostrel writes from a table it takes (aliastable.h: up to
// 200 million characters, 3 bytes each in UTF-8 at most, and separators).
// An old file of this size that differs from the new lines is not read: its
// reading takes time, not memory (aliasesreader.h bounds its lines).
inline constexpr qint64 maxOldAliasesBytes = 1024 * 1024 * 1024;
inline constexpr qsizetype maxOldAliases = maxTableRows;

struct WriteDecision
{
    bool allowed = false;
    bool unchanged = false;   // allowed, and the old file says the same already: leave it
    bool forceAllows = false; // refused by the guard alone, which `force` turns off (-f)
    QString refusal;          // why not, when not allowed
    AliasChanges changes;     // what the new file changes, when allowed
};

// An existing aliases file read for a comparison ahead of time, on a
// thread of its own while the table loads (run/readahead.h): decideWrite
// takes it in place of reading the file itself when the file it opens is
// still the one read, unchanged.
struct OldAliases
{
    bool read = false;     // the file was read to its end, unchanged meanwhile
    FileStamp stamp;       // of the file read
    ChangeFinder finder;   // with its aliases taken
    qsizetype aliases = 0; // how many it holds, counted to one past maxOldAliases
    Problems problems;     // what reading it found
};

// Reads the file `aliasesPath` as decideWrite reads an old file to compare
// it, when the write would be allowed to read it (files/filereplacement.h,
// FileReplacement::check) and it is a regular file of at most
// maxOldAliasesBytes. `read` is false otherwise, and when the file changed
// while it was read or `stop` was set meanwhile.
OldAliases readOldAliases(const QString &aliasesPath, const std::atomic_bool *stop = nullptr);

// The aliases of new lines as an AliasesReader reads them back
// (AliasLines::forEachAlias), handed to `take` in line order.
using NewAliases = std::function<void(const AliasesSink &take)>;

// `newLines` are the alias lines to write under the header of `tableName`,
// handed out in chunks of whole lines, each ended by a line feed, as
// AliasLines::forEachChunk hands them; `aliasesPath` the file they would
// replace. They are asked for once or twice, and never kept. Their aliases
// are read back from them, or taken from `newAliases` where it is given.
// The old file is read here unless `readAhead` read it already; what it
// holds is then taken from there. `newAliases` and `readAhead` serve
// aliases files only: for a virtual alias table (`form`) both are left
// aside and the lines read back as that form.
WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const LineChunks &newLines,
                          bool force, const NewAliases &newAliases = NewAliases(),
                          OldAliases *readAhead = nullptr, MapForm form = MapForm::Aliases);
// The same for lines given as text.
WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const QStringList &newLines,
                          bool force, MapForm form = MapForm::Aliases);

} // namespace rostrel

#endif // ROSTREL_WRITEPOLICY_H
