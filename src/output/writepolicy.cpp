// The write policy (declared in writepolicy.h).

#include "output/writepolicy.h"

#include "output/aliasesfile.h"
#include "output/aliasesreader.h"
#include "files/filereplacement.h"
#include "files/wholefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace rostrel {

namespace {

QString notReplacing(const QString &aliasesPath, const QString &why)
{
    return QStringLiteral("Not replacing %1: %2").arg(aliasesPath, why);
}

// Whether reading `old` failed: a file tells, its bytes in memory never fail.
bool readFailed(const QIODevice &old)
{
    const auto *file = qobject_cast<const QFileDevice *>(&old);
    return file && file->error() != QFileDevice::NoError;
}

// True when the rest of `old` holds exactly the bytes Rostrel writes for
// `lines`. Compares a chunk at a time, so that neither file is held whole.
bool sameBytes(QIODevice &old, const LineChunks &lines)
{
    QByteArray read;
    const bool same = lines([&](QByteArrayView bytes) {
        read.resize(bytes.size());
        return old.read(read.data(), bytes.size()) == bytes.size() && QByteArrayView(read) == bytes;
    });
    return same && old.read(1).isEmpty() && !readFailed(old);
}

// Room for the table's name, which the header gives.
const qint64 maxHeaderLineBytes = 16 * 1024;

// True when `old` is what Rostrel wrote for exactly `lines` from the table
// `tableName`, at any time: then it says what the new file would say, and
// nothing needs reading or writing. This is the nightly run of an
// unchanged table.
bool writtenFrom(QIODevice &old, const QString &tableName, const LineChunks &lines)
{
    const QStringList header = aliasesHeader(tableName, QDateTime());
    const qsizetype dateLine = 3;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QByteArray line = old.readLine(maxHeaderLineBytes);
        const QByteArray expected = header.at(i).toUtf8() + '\n';
        const bool same
                = i == dateLine ? line.startsWith(expected.left(9)) && line.endsWith('\n') : line == expected;
        if (!same)
            return false;
    }
    return sameBytes(old, lines);
}

// Reads the aliases of the opened `file` (its content, where it was read
// already) into `finder`, counting them in `aliases` up to one past
// maxOldAliases().
Problems readAliasesOf(QIODevice &content, QFile &file, MapForm form, ChangeFinder &finder,
                       qsizetype &aliases, const std::atomic_bool *stop)
{
    const AliasesSink take = [&finder, &aliases](const AliasesEntry &e) {
        if (e.kind == AliasesEntry::Alias && ++aliases > maxOldAliases())
            return;
        finder.takeOld(e);
    };
    if (&content == &file)
        return readAliases(file, take, AliasesDetail::ForComparisonAsBytes, form, stop);
    return readAliases(content, file.fileName(), take, AliasesDetail::ForComparisonAsBytes, form, stop);
}

// Reads the opened `file` whole into `copy`, unless it holds more than an
// old file may: the one read of it that all else reads. Where it can't,
// the file is left at its start, to be read as it comes.
void copyOldFile(QFile &file, qint64 size, OldFileCopy &copy)
{
    if (size > maxOldAliasesBytes()) {
        copy.error = QStringLiteral("it holds %1")
                             .arg(pastBound(maxOldAliasesBytes() / (1024 * 1024), QStringLiteral("MiB")));
        return;
    }
    const WholeFile whole = readOpenedFile(file.handle(), maxOldAliasesBytes());
    copy.error = whole.error;
    copy.bytes = whole.bytes;
    if (!copy.error.isEmpty())
        ::lseek(file.handle(), 0, SEEK_SET);
}

// What the comparison reads of the opened `file`: its bytes read whole,
// where `whole` gives them (in `buffer`), else the file as it comes.
QIODevice &contentOf(QFile &file, const QByteArray *whole, QBuffer &buffer)
{
    if (!whole)
        return file;
    buffer.setData(*whole);
    buffer.open(QIODevice::ReadOnly);
    return buffer;
}

// Hands the aliases of the existing file to `finder`; false, with `why`
// said, when it is there but can't be read as an aliases file. Sets
// `unchanged` when it holds exactly `lines`. Where `copy` is given, the
// file is read whole into it first, and the rest reads the bytes there.
bool readOldFile(const QString &aliasesPath, const QString &tableName, const LineChunks &lines, MapForm form,
                 ChangeFinder &finder, bool &unchanged, QString &why, OldAliases *readAhead,
                 OldFileCopy *copy)
{
    const QFileInfo info(aliasesPath);
    if (copy) {
        copy->kept = true;
        copy->exists = info.isFile(); // where the write may go, a regular file or none
        copy->modified = info.lastModified();
    }
    if (!info.isFile())
        return true;
    QFile file(aliasesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        if (copy)
            copy->error = file.errorString();
        return false;
    }
    // What was read ahead serves where it is of this file as it stands,
    // and holds what is to be kept.
    const bool ahead = readAhead && readAhead->read && readAhead->stamp == stampOf(file.handle())
            && (!copy || readAhead->kept) && !finder.listsChanges();
    if (copy && ahead)
        copy->bytes = readAhead->bytes;
    else if (copy)
        copyOldFile(file, info.size(), *copy);
    QBuffer buffer;
    QIODevice &content = contentOf(file, copy && copy->error.isEmpty() ? &copy->bytes : nullptr, buffer);
    unchanged = writtenFrom(content, tableName, lines);
    if (unchanged)
        return true;
    if (info.size() > maxOldAliasesBytes()) {
        why = QStringLiteral("it can't be read as an aliases file: it holds %1")
                      .arg(pastBound(maxOldAliasesBytes() / (1024 * 1024), QStringLiteral("MiB")));
        return false;
    }
    qsizetype aliases = 0;
    Problems problems;
    if (ahead) {
        finder = std::move(readAhead->finder);
        aliases = readAhead->aliases;
        problems = readAhead->problems;
    } else {
        content.seek(0);
        problems = readAliasesOf(content, file, form, finder, aliases, nullptr);
    }
    if (aliases > maxOldAliases()) {
        why = QStringLiteral("it can't be read as an aliases file: it holds %1")
                      .arg(pastBound(maxOldAliases(), QStringLiteral("aliases")));
        return false;
    }
    if (!problems.isEmpty()) {
        why = QStringLiteral("it can't be read as an aliases file (%1)").arg(problems.first().formatted());
        return false;
    }
    return true;
}

QString guardRefusal(const QString &aliasesPath, const AliasChanges &changes)
{
    return notReplacing(aliasesPath,
                        QStringLiteral("the new table removes %1 of %2 aliases (%3)")
                                .arg(QString::number(changes.removed.count), QString::number(changes.before),
                                     firstNames(changes.removed)));
}

} // namespace

WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const QStringList &newLines,
                          bool force, MapForm form)
{
    return decideWrite(tableName, aliasesPath, chunksOf(newLines), force, NewAliases(), nullptr, form);
}

WholeFile readWholeAliasesFile(const QString &name)
{
    WholeFile file = readWholeFile(name, maxOldAliasesBytes());
    if (file.tooLarge)
        file.error += QStringLiteral(", the most Rostrel reads of an aliases file (%1)").arg(boundRaiser());
    return file;
}

OldAliases readOldAliases(const QString &aliasesPath, const std::atomic_bool *stop, bool keepBytes)
{
    OldAliases old;
    // Never through a link that another user could have planted.
    FileReplacement target(aliasesPath);
    if (!target.check() || !QFileInfo(aliasesPath).isFile())
        return old;
    QFile file(aliasesPath);
    if (!file.open(QIODevice::ReadOnly))
        return old;
    const FileStamp before = stampOf(file.handle());
    if (before.size > maxOldAliasesBytes())
        return old;
    if (keepBytes) {
        OldFileCopy copy;
        copyOldFile(file, before.size, copy);
        if (!copy.error.isEmpty())
            return old; // read again when it is compared, and the error said then
        old.kept = true;
        old.bytes = copy.bytes;
    }
    QBuffer buffer;
    QIODevice &content = contentOf(file, old.kept ? &old.bytes : nullptr, buffer);
    old.problems = readAliasesOf(content, file, MapForm::Aliases, old.finder, old.aliases, stop);
    old.stamp = before;
    old.read = !(stop && *stop) && stampOf(file.handle()) == before;
    return old;
}

WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const LineChunks &newLines,
                          bool force, const NewAliases &newAliases, OldAliases *readAhead, MapForm form,
                          const KeptForReview &keep)
{
    WriteDecision decision;
    ChangeFinder finder;
    finder.listFirst(keep.listed);
    bool unchanged = false;
    QString why;
    const bool aliasesForm = form == MapForm::Aliases;
    const bool readable
            = readOldFile(aliasesPath, tableName, newLines, form, finder, unchanged, why,
                          aliasesForm ? readAhead : nullptr, keep.oldFile ? &decision.old : nullptr);
    if (unchanged) {
        decision.allowed = true;
        decision.unchanged = true;
        return decision;
    }
    const AliasesSink takeNew = [&finder](const AliasesEntry &e) { finder.takeNew(e); };
    if (newAliases && aliasesForm) {
        newAliases(takeNew);
    } else {
        AliasesReader reader(aliasesPath, takeNew, AliasesDetail::ForComparisonAsBytes, form);
        newLines([&reader](QByteArrayView chunk) {
            reader.readLines(chunk);
            return true;
        });
        reader.finish();
    }
    decision.changes = finder.changes();
    if (!readable && !force) {
        decision.refusal = notReplacing(aliasesPath, why);
        decision.forceAllows = true;
        return decision;
    }
    decision.allowed = true;
    if (removesTooMany(decision.changes) && !force) {
        decision.allowed = false;
        decision.refusal = guardRefusal(aliasesPath, decision.changes);
        decision.forceAllows = true;
    }
    return decision;
}

} // namespace rostrel
