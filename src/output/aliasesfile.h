// The aliases file: a five-line "#" header naming the source table and the
// time of writing, then one line per alias line, in UTF-8.
//
// Contract: the file is replaced whole or not at all (see
// filereplacement.h): any failure before the new file takes its name leaves
// the old file as it was.

#ifndef ROSTREL_ALIASESFILE_H
#define ROSTREL_ALIASESFILE_H

#include "files/filereplacement.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QStringList>

#include <functional>

namespace rostrel {

// The name of the file, in the working directory.
inline const QString aliasesFileName = QStringLiteral("aliases");

// The five header lines. Control characters in the table's name are
// escaped, so that it can't start a line of its own.
// aliasesHeader("/home/mail/aliases.csv", t) ==
//     {"#", "#aliases made by Rostrel", "#   from /home/mail/aliases.csv",
//      "#   on   2025/03/07 14:05:09", "#"}
QStringList aliasesHeader(const QString &csvFileName, const QDateTime &when);

// How many lines at the start of `content` are a header aliasesHeader()
// wrote, of any table and time: 5, or 0.
// rostrelHeaderLines("#\n#aliases made by Rostrel\n#   from t.csv\n#   on   x\n#\nroot: ann\n") == 5
int rostrelHeaderLines(QByteArrayView content);

// Lines handed out in chunks of about 64 KiB of whole lines, each in UTF-8
// and followed by a line end, so that no copy of the whole file is made:
// lines(take) calls take with each chunk and stops, returning false, as
// soon as take returns false.
using ChunkSink = std::function<bool(QByteArrayView)>;
using LineChunks = std::function<bool(const ChunkSink &take)>;

// Hands `lines` to `take` so.
bool forEachChunk(const QStringList &lines, const ChunkSink &take);
// The chunks of `lines` as LineChunks.
LineChunks chunksOf(const QStringList &lines);

// Writes `header` and `lines` to the opened `file` and commits it; false,
// with file.errorString() saying why, when anything failed, in which case
// the old file is untouched unless file.replaced().
bool commitAliasesFile(FileReplacement &file, const QStringList &header, const LineChunks &lines);

} // namespace rostrel

#endif // ROSTREL_ALIASESFILE_H
