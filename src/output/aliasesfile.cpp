// The aliases file (declared in aliasesfile.h).

#include "output/aliasesfile.h"

#include "text/text.h"

#include <QStringEncoder>

namespace rostrel {

// Builds the header of an aliases file, recognizes it in existing content and hands lines out as
// UTF-8 chunks for writing. Writing and recognition share one header text, so rewording it stops
// files with the old wording from being recognized.
QStringList aliasesHeader(const QString &csvFileName, const QDateTime &when)
{
    return {
            QStringLiteral("#"),
            QStringLiteral("#aliases made by Rostrel"),
            QStringLiteral("#   from ") + escapeControls(csvFileName),
            QStringLiteral("#   on   ") + when.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")),
            QStringLiteral("#"),
    };
}

int rostrelHeaderLines(QByteArrayView content)
{
    // An empty name and an invalid date add nothing, which leaves the bare prefixes to compare
    // with.
    const QStringList header = aliasesHeader(QString(), QDateTime());
    const qsizetype fromLine = 2, dateLine = 3; // these two go on after what the header says
    qsizetype start = 0;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const qsizetype end = content.indexOf('\n', start);
        // The last header line needs its line end too: content that stops right after the closing
        // "#" gives 0.
        if (end < 0)
            return 0;
        const QByteArrayView line = content.sliced(start, end - start);
        const QByteArray expected = header.at(i).toUtf8();
        const bool open = i == fromLine || i == dateLine;
        if (open ? !line.startsWith(expected) : line != expected)
            return 0;
        start = end + 1;
    }
    return int(header.size());
}

bool forEachChunk(const QStringList &lines, const ChunkSink &take)
{
    const qsizetype chunk = 64 * 1024;
    QStringEncoder utf8(QStringEncoder::Utf8);
    QByteArray bytes;
    for (const QString &line : lines) {
        const qsizetype at = bytes.size();
        // Room for the longest possible encoding plus the line end; the surplus is cut off below.
        bytes.resize(at + utf8.requiredSpace(line.size()) + 1);
        char *end = utf8.appendToBuffer(bytes.data() + at, line);
        *end++ = '\n';
        bytes.resize(end - bytes.constData());
        if (bytes.size() >= chunk) {
            if (!take(bytes))
                return false;
            // The next lines overwrite these bytes, so a sink must not keep the view.
            bytes.resize(0);
        }
    }
    return bytes.isEmpty() || take(bytes);
}

LineChunks chunksOf(const QStringList &lines)
{
    // Captured by value, so the chunks can outlive the caller's list.
    return [lines](const ChunkSink &take) { return forEachChunk(lines, take); };
}

bool commitAliasesFile(FileReplacement &file, const QStringList &header, const LineChunks &lines)
{
    const auto write = [&file](QByteArrayView bytes) { return file.write(bytes); };
    // The first failure skips the rest, so a partly written file is never committed.
    return forEachChunk(header, write) && lines(write) && file.commit();
}

} // namespace rostrel
