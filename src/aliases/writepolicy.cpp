// The write policy (declared in writepolicy.h).

#include "aliases/writepolicy.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Decides whether a new aliases file may replace the old one. decideWrite() first turns down a
// table that is unreadable or has errors, which force can't override. It then reads the old file
// and allows the write at once if writtenFrom() finds the same lines in it. Otherwise a
// ChangeFinder takes the old entries, then the new ones, and too many removals lead to a refusal
// unless force is set.
QString notWriting(const QString &aliasesPath, const QString &tableName, const char *why)
{
    return QStringLiteral("Not writing %1: the table %2 %3; the old file is kept")
            .arg(aliasesPath, tableName, QLatin1String(why));
}

QString notReplacing(const QString &aliasesPath, const QString &why)
{
    return QStringLiteral("Not replacing %1: %2; give -f to replace it anyway").arg(aliasesPath, why);
}

// The content of the existing file into `old`, with `exists` said; false,
// with `why` said, when it is there but can't be read.
bool readOldFile(const QString &aliasesPath, QByteArray &old, bool &exists, QString &why)
{
    // Something other than a regular file at this path, such as a directory, counts as no old
    // file: the result is then true with `old` left empty.
    exists = QFileInfo(aliasesPath).isFile();
    if (!exists)
        return true;
    QFile file(aliasesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        return false;
    }
    old = file.readAll();
    return true;
}

// True when `old` is what Rostrel wrote for exactly `lines`, under any
// header: then no alias changes, and nothing needs reading. This is the
// nightly run of an unchanged table.
bool writtenFrom(QByteArrayView old, const QStringList &lines)
{
    static const char *const header[] = {"#\n", "#aliases made by Rostrel\n", "#   from ", "#   on   ",
                                         "#\n"};
    qsizetype at = 0;
    for (const char *start : header) {
        // `at` is at most old.size() here, so sliced() stays in range even when the file ends
        // right after a header line. Just the start of each header line is compared; the rest, up
        // to the newline, may differ.
        if (!old.sliced(at).startsWith(start))
            return false;
        at = old.indexOf('\n', at);
        if (at < 0)
            return false;
        ++at;
    }
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8();
        // The size test comes first and leaves room for the newline: with 5 bytes left and a line
        // of 5 bytes, 5 <= 5 ends the comparison before at() could read past the end.
        if (old.size() - at <= bytes.size() || old.sliced(at, bytes.size()) != bytes
            || old.at(at + bytes.size()) != '\n')
            return false;
        at += bytes.size() + 1;
    }
    return at == old.size();
}

} // namespace

WriteDecision decideWrite(TableState state, const QString &tableName, const QString &aliasesPath,
                          const QStringList &newLines, bool force)
{
    WriteDecision decision;
    if (state == TableState::Unreadable) {
        decision.refusal = notWriting(aliasesPath, tableName, "could not be read");
        return decision;
    }
    if (state == TableState::HasErrors) {
        decision.refusal = notWriting(aliasesPath, tableName, "has errors");
        return decision;
    }

    QByteArray old;
    bool exists = false;
    QString why;
    // With force, a file that can't be read leaves `old` empty and the decision goes on as if it
    // held no aliases.
    if (!readOldFile(aliasesPath, old, exists, why) && !force) {
        decision.refusal = notReplacing(aliasesPath, why);
        return decision;
    }
    if (exists && writtenFrom(old, newLines)) {
        decision.allowed = true;
        return decision;
    }
    ChangeFinder finder;
    const QStringList problems =
            readAliases(old, aliasesPath, [&finder](const AliasesEntry &e) { finder.takeOld(e); });
    if (!problems.isEmpty() && !force) {
        decision.refusal = notReplacing(
                aliasesPath, QStringLiteral("it can't be read as an aliases file (%1)").arg(problems.first()));
        return decision;
    }
    old.clear();
    readAliases(newLines, aliasesPath, [&finder](const AliasesEntry &e) { finder.takeNew(e); });
    // Stored before the removal check, so a refusal carries the changes too.
    decision.changes = finder.changes();
    if (removesTooMany(decision.changes) && !force) {
        const AliasChanges &changes = decision.changes;
        decision.refusal = notReplacing(
                aliasesPath, QStringLiteral("the new table removes %1 of %2 aliases (%3)")
                                     .arg(QString::number(changes.removed.size()),
                                          QString::number(changes.before), firstNames(changes.removed)));
        return decision;
    }
    decision.allowed = true;
    return decision;
}
