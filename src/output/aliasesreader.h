// Reading an aliases file the way the mail system reads it (aliases(5)).
//
// Contract: a line whose first character other than white space is "#" is a
// comment, a line of white space only is blank, and a line that starts with
// white space continues the entry above it (comment and blank lines between
// them don't end the entry). An entry is a name up to the first ":" outside
// double quotes, then members split at commas outside double quotes; white
// space around the name and each member is dropped, and so are empty
// members. A name in double quotes is read without them; quotes in members
// are kept, as the mail system keeps them. Bytes are read as UTF-8; a
// byte-order mark is kept, at the start of a line too. A member is given as
// the file has it, but its digest (membersDigest) is made of it as the mail
// system reads it: a tab or a CR in it, in double quotes too, is a space.
//
// What the mail system would not take as an entry is reported as a problem,
// "FILE:LINE: what is wrong": a control character (binary bytes), a line
// that continues nothing, an entry without a colon or without a name; a
// file of more lines than a line number counts (2^31 - 1) is read up to
// them, and that is a problem too. Nothing here writes diagnostics.
//
// Given MapForm::Virtual, the file is read as a virtual alias table
// (output/virtualform.h): an entry is a key up to the first white space,
// taken as it is, then members as above; a key without a value is a
// problem.

#ifndef ROSTREL_ALIASESREADER_H
#define ROSTREL_ALIASESREADER_H

#include "table/aliastable.h"
#include "table/names.h"
#include "table/problem.h"
#include "table/virtualkeys.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace rostrel {

struct AliasesEntry
{
    enum Kind {
        Alias,
        Comment,
        Blank
    };

    Kind kind = Alias;
    int line = 0;            // the file line where it starts, from 1
    QString name;            // Alias: the name, without quotes
    bool nameQuoted = false; // Alias: the name stood in double quotes
    QStringList members;     // Alias: the members, in order
    QString text;            // Comment: what follows the "#"
    // Alias, read with AliasesDetail::ForComparisonAsBytes: the name in
    // UTF-8 as the file has it, without quotes, valid while the sink runs,
    // in place of `name`. Null otherwise.
    QByteArrayView nameBytes;
    // Alias, read with AliasesDetail::FullAsBytes: the members in UTF-8 as
    // the file has them, valid while the sink runs, in place of `members`.
    QList<QByteArrayView> memberBytes;
    MapForm form = MapForm::Aliases; // Alias: read from an aliases file, or a virtual alias table
    // Alias: how many members, and a hash of them in order (see
    // membersDigest()), and a hash of the name's key (keyHash); set even
    // where `members` is left empty.
    qsizetype memberCount = 0;
    size_t membersDigest = 0;
    size_t keyDigest = 0;

    bool operator==(const AliasesEntry &other) const
    {
        return kind == other.kind && line == other.line && name == other.name && members == other.members
                && text == other.text;
    }
};

// Read from a file, an entry (a line and its continuation lines) of more
// than maxAliasesEntryCharacters (aliastable.h) is reported and dropped,
// and a line of more bytes than this ends the reading.
inline constexpr qsizetype maxAliasesLineBytes = 3 * maxAliasesEntryCharacters; // UTF-8 of as many

struct AliasesText
{
    QList<AliasesEntry> entries; // in file order; a run of blank lines is one entry
    Problems problems;
};

// Reads the content of an aliases file named `fileName` (used in problems).
// readAliases("# site\nroot: ann,\n  \"|/bin/x y\"\n", "aliases") gives a Comment
// " site" (line 1) and an Alias "root" with {"ann", "\"|/bin/x y\""} (line 2).
AliasesText readAliases(const QByteArray &content, const QString &fileName);

// The same for the lines of a file, given without their line ends.
AliasesText readAliases(const QStringList &lines, const QString &fileName);

// The same, handing each entry to `take` as it is read, in file order,
// instead of keeping them all; returns the problems.
using AliasesSink = std::function<void(const AliasesEntry &)>;
Problems readAliases(const QByteArray &content, const QString &fileName, const AliasesSink &take);
Problems readAliases(const QStringList &lines, const QString &fileName, const AliasesSink &take);

// The same, reading the opened `file` line by line to its end; a read error
// is a problem too, and comes first. `ForComparison` leaves out what a
// comparison of aliases does not need, so that a large file takes little
// memory: the text of comments, and the members' list (memberCount and
// membersDigest stay) but for the aliases a change summary marks
// (deliveries.h: the names whose every change is marked, and in an aliases
// file the members where the mail system reads a command, a file or an
// include).
// `ForComparisonAsBytes` leaves out the name as text too, giving it as
// bytes (nameBytes) for the sink to read there and then; even the members
// it lists are text. `FullAsBytes` gives all that Full gives, but an
// alias's name and members as bytes (nameBytes, memberBytes) in place of
// text.
enum class AliasesDetail {
    Full,
    ForComparison,
    ForComparisonAsBytes,
    FullAsBytes
};
// Once `stop` is set (from another thread), the reading ends at the next
// block, as if the file ended there.
Problems readAliases(QFile &file, const AliasesSink &take, AliasesDetail detail = AliasesDetail::Full,
                     MapForm form = MapForm::Aliases, const std::atomic_bool *stop = nullptr);
// The same for any opened device (a file's bytes read already, in a
// QBuffer), named `fileName` in problems; a read error ends the reading,
// as the end of the device would, and is the caller's to tell.
Problems readAliases(QIODevice &device, const QString &fileName, const AliasesSink &take,
                     AliasesDetail detail = AliasesDetail::Full, MapForm form = MapForm::Aliases,
                     const std::atomic_bool *stop = nullptr);

// Reads an aliases file line by line, handing each entry to the sink as
// it is read, as the functions below do; for a file that comes in pieces
// (the lines of a table as they are made).
class AliasesReader
{
public:
    AliasesReader(const QString &fileName, const AliasesSink &take,
                  AliasesDetail detail = AliasesDetail::Full, MapForm form = MapForm::Aliases);
    ~AliasesReader();
    AliasesReader(const AliasesReader &) = delete;
    AliasesReader &operator=(const AliasesReader &) = delete;

    // The next line, without its line end.
    void readLine(QByteArrayView line);
    // The next lines, each ended by a line feed.
    void readLines(QByteArrayView lines);
    // The next line is longer than maxAliasesLineBytes: the rest is not read.
    void overlongLine();
    // The end of the file: the last entry is handed on; the problems.
    Problems finish();

private:
    // True once the lines are more than a line number counts (an old file
    // may be larger than 2 GiB): the rest is not read, and that is said once.
    bool pastCounting();

    class Reader;
    std::unique_ptr<Reader> reader;
    int lineNumber = 0;
    bool linesPastCounting = false;
};

// A hash of `members` in order, as the reader makes it of an alias's
// members: of each as the mail system reads it (memberAsRead,
// table/memberreading.h), so that a tab or a CR it reads as a space
// changes nothing.
size_t membersDigest(const QStringList &members);

// True for an alias the mail system takes: it has members (memberCount, or
// for an entry made by hand, members), and its name (nameBytes where it is
// given) is a local one (without "@", "%" or ","), or it is read from a
// virtual alias table, whose keys are addresses.
bool isMailAlias(const AliasesEntry &entry);

// The aliases the mail system takes from `text`, in file order: of the
// entries isMailAlias accepts, the first of each name, as the mail system
// keeps the first.
// for "a: x\nb:\nA: y\n", mailAliases gives the entry a (x) alone
QList<AliasesEntry> mailAliases(const AliasesText &text);

} // namespace rostrel

#endif // ROSTREL_ALIASESREADER_H
