// The write policy (declared in writepolicy.h).

#include "output/writepolicy.h"

#include "output/aliasesfile.h"
#include "output/aliasesreader.h"
#include "files/filereplacement.h"

#include <QFile>
#include <QFileInfo>

namespace rostrel {

namespace {

QString notReplacing(const QString &aliasesPath, const QString &why)
{
    return QStringLiteral("Not replacing %1: %2").arg(aliasesPath, why);
}

// True when the rest of `old` holds exactly the bytes Rostrel writes for
// `lines`. Compares a chunk at a time, so that neither file is held whole.
bool sameBytes(QFile &old, const LineChunks &lines)
{
    QByteArray read;
    const bool same = lines([&](QByteArrayView bytes) {
        read.resize(bytes.size());
        return old.read(read.data(), bytes.size()) == bytes.size() && QByteArrayView(read) == bytes;
    });
    return same && old.read(1).isEmpty() && old.error() == QFileDevice::NoError;
}

// Room for the table's name, which the header gives.
const qint64 maxHeaderLineBytes = 16 * 1024;

// True when `old` is what Rostrel wrote for exactly `lines` from the table
// `tableName`, at any time: then it says what the new file would say, and
// nothing needs reading or writing. This is the nightly run of an
// unchanged table.
bool writtenFrom(QFile &old, const QString &tableName, const LineChunks &lines)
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

// Reads the aliases of the opened `file` into `finder`, counting them in
// `aliases` up to one past maxOldAliases.
Problems readAliasesOf(QFile &file, MapForm form, ChangeFinder &finder, qsizetype &aliases,
                       const std::atomic_bool *stop)
{
    return readAliases(
            file,
            [&finder, &aliases](const AliasesEntry &e) {
                if (e.kind == AliasesEntry::Alias && ++aliases > maxOldAliases)
                    return;
                finder.takeOld(e);
            },
            AliasesDetail::ForComparisonAsBytes, form, stop);
}

// Hands the aliases of the existing file to `finder`; false, with `why`
// said, when it is there but can't be read as an aliases file. Sets
// `unchanged` when it holds exactly `lines`.
bool readOldFile(const QString &aliasesPath, const QString &tableName, const LineChunks &lines, MapForm form,
                 ChangeFinder &finder, bool &unchanged, QString &why, OldAliases *readAhead)
{
    const QFileInfo info(aliasesPath);
    if (!info.isFile())
        return true;
    QFile file(aliasesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        return false;
    }
    unchanged = writtenFrom(file, tableName, lines);
    if (unchanged)
        return true;
    if (info.size() > maxOldAliasesBytes) {
        why = QStringLiteral("it can't be read as an aliases file (it holds more than %1 MiB)")
                      .arg(maxOldAliasesBytes / (1024 * 1024));
        return false;
    }
    qsizetype aliases = 0;
    Problems problems;
    if (readAhead && readAhead->read && readAhead->stamp == stampOf(file.handle())) {
        finder = std::move(readAhead->finder);
        aliases = readAhead->aliases;
        problems = readAhead->problems;
    } else {
        file.seek(0);
        problems = readAliasesOf(file, form, finder, aliases, nullptr);
    }
    if (aliases > maxOldAliases) {
        why = QStringLiteral("it can't be read as an aliases file (it holds more than %1 aliases)")
                      .arg(maxOldAliases);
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

OldAliases readOldAliases(const QString &aliasesPath, const std::atomic_bool *stop)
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
    if (before.size > maxOldAliasesBytes)
        return old;
    old.problems = readAliasesOf(file, MapForm::Aliases, old.finder, old.aliases, stop);
    old.stamp = before;
    old.read = !(stop && *stop) && stampOf(file.handle()) == before;
    return old;
}

WriteDecision decideWrite(const QString &tableName, const QString &aliasesPath, const LineChunks &newLines,
                          bool force, const NewAliases &newAliases, OldAliases *readAhead, MapForm form)
{
    WriteDecision decision;
    ChangeFinder finder;
    bool unchanged = false;
    QString why;
    const bool aliasesForm = form == MapForm::Aliases;
    if (!readOldFile(aliasesPath, tableName, newLines, form, finder, unchanged, why,
                     aliasesForm ? readAhead : nullptr)
        && !force) {
        decision.refusal = notReplacing(aliasesPath, why);
        decision.forceAllows = true;
        return decision;
    }
    decision.allowed = true;
    decision.unchanged = unchanged;
    if (unchanged)
        return decision;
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
    if (removesTooMany(decision.changes) && !force) {
        decision.allowed = false;
        decision.refusal = guardRefusal(aliasesPath, decision.changes);
        decision.forceAllows = true;
    }
    return decision;
}

} // namespace rostrel
