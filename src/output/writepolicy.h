// Whether the aliases file may be replaced by the lines of a table that
// loaded without errors: decided here alone, for the window's "Make
// Aliases" and for -w alike (run/aliaswrite.h refuses the other tables).
//
// Contract: an existing aliases file is read first, as the mail system reads it, and
// compared with the new lines; it is not replaced when the new lines would
// remove more than half of its aliases, or all of them, nor when it can't be
// read as an aliases file, unless `force` (-f) says so. An old file of more
// than maxOldAliasesBytes() is not read at all, and one of more than
// maxOldAliases() aliases not compared: either counts as one that can't be
// read. No existing file, no guard. A refusal says why; the old file is then
// left as it is. An old file that holds exactly the new lines is never
// refused; when it holds them under the same header but for the date of
// writing, it needs no replacing at all (`unchanged`). For a virtual alias
// table (MapForm::Virtual) the old file is read as one (virtualform.h).
//
// The old file is compared once (changes.h), refused or not: where the
// guard refuses, the decision holds what a forced write would change.
// Where a review or a diff of the write is wanted (KeptForReview), the
// old file is read whole once, and that one read serves the comparison,
// the review's lists and the diff: its bytes are kept in the decision.

#ifndef ROSTREL_WRITEPOLICY_H
#define ROSTREL_WRITEPOLICY_H

#include "output/aliasesfile.h"
#include "output/aliasesreader.h"
#include "output/changes.h"
#include "files/fileidentity.h"
#include "files/readbounds.h"
#include "files/wholefile.h"
#include "table/aliastable.h"
#include "table/virtualkeys.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <atomic>

namespace rostrel {

// Above what Rostrel writes from a table it takes, and as many aliases
// (files/readbounds.h). An old file of this size that differs from the new
// lines is not read: its reading takes time, not memory (aliasesreader.h
// bounds its lines).
inline qint64 maxOldAliasesBytes()
{
    return readBounds().oldFileBytes;
}
inline qsizetype maxOldAliases()
{
    return readBounds().aliases;
}

// An aliases file read whole (an import's), as large as an old file a
// write compares at most; past that its error names the bound and what
// raises it: "it holds more than 7680 MiB, the most Rostrel reads of an
// aliases file (--max-aliases raises it)".
WholeFile readWholeAliasesFile(const QString &name);

// What a comparison keeps besides the summary, for a review of the write
// (run/changereview.h) or its diff (run/aliaswrite.h planDiff).
struct KeptForReview
{
    bool oldFile = false; // the old file's bytes, as read for the comparison
    qsizetype listed = 0; // the places of the first so many of each change (AliasChanges::places)
};

// The old file as the comparison read it, where it was asked to keep it.
struct OldFileCopy
{
    bool kept = false;   // asked for: what follows says what was found
    bool exists = false; // a file stood there; none: every alias is new
    QDateTime modified;  // when its content last changed
    QByteArray bytes;    // all of it, where it could be read whole
    QString error;       // why it could not, where it is there: "it holds more than 1024 MiB"
};

struct WriteDecision
{
    bool allowed = false;
    bool unchanged = false;   // allowed, and the old file says the same already: leave it
    bool forceAllows = false; // refused by the guard alone, which `force` turns off (-f)
    QString refusal;          // why not, when not allowed
    // What the new file changes, when allowed; where the guard alone
    // refuses, what a forced write would change.
    AliasChanges changes;
    OldFileCopy old; // where KeptForReview::oldFile asked for it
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
    qsizetype aliases = 0; // how many it holds, counted to one past maxOldAliases()
    Problems problems;     // what reading it found
    bool kept = false;     // its bytes are kept, for a diff
    QByteArray bytes;
};

// Reads the file `aliasesPath` as decideWrite reads an old file to compare
// it, when the write would be allowed to read it (files/filereplacement.h,
// FileReplacement::check) and it is a regular file of at most
// maxOldAliasesBytes(); with `keepBytes`, its bytes are kept too. `read` is
// false otherwise, and when the file changed while it was read or `stop`
// was set meanwhile.
OldAliases readOldAliases(const QString &aliasesPath, const std::atomic_bool *stop = nullptr,
                          bool keepBytes = false);

// The aliases of new lines as an AliasesReader reads them back
// (AliasLines::forEachAlias), handed to `take` in line order.
using NewAliases = std::function<void(const AliasesSink &take)>;

// `newLines` are the alias lines to write under the header of `tableName`,
// handed out in chunks of whole lines, each ended by a line feed, as
// AliasLines::forEachChunk hands them; `aliasesPath` the file they would
// replace. They are asked for once or twice, and never kept. Their aliases
// are read back from them, or taken from `newAliases` where it is given.
// The old file is read here unless `readAhead` read it already, with
// what `keep` asks for kept; what it holds is then taken from there.
// `newAliases` and `readAhead` serve aliases files only: for a virtual
// alias table (`form`) both are left aside and the lines read back as that
// form.
WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const LineChunks &newLines,
                          bool force, const NewAliases &newAliases = NewAliases(),
                          OldAliases *readAhead = nullptr, MapForm form = MapForm::Aliases,
                          const KeptForReview &keep = KeptForReview());
// The same for lines given as text.
WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const QStringList &newLines,
                          bool force, MapForm form = MapForm::Aliases);

} // namespace rostrel

#endif // ROSTREL_WRITEPOLICY_H
