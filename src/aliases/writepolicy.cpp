// The write policy (declared in writepolicy.h).

#include "aliases/writepolicy.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString notWriting(const QString &aliasesPath, const QString &tableName, const char *why)
{
    return QStringLiteral("Not writing %1: the table %2 %3; the old file is kept")
            .arg(aliasesPath, tableName, QLatin1String(why));
}

QString notReplacing(const QString &aliasesPath, const QString &why)
{
    return QStringLiteral("Not replacing %1: %2; give -f to replace it anyway").arg(aliasesPath, why);
}

// Reads the existing file into `old`; false, with `why` said, when it is
// there but can't be read as an aliases file.
bool readOldFile(const QString &aliasesPath, AliasesText &old, QString &why)
{
    if (!QFileInfo(aliasesPath).isFile())
        return true;
    QFile file(aliasesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("it can't be read (%1)").arg(file.errorString());
        return false;
    }
    old = readAliases(file.readAll(), aliasesPath);
    if (!old.problems.isEmpty()) {
        why = QStringLiteral("it can't be read as an aliases file (%1)").arg(old.problems.first());
        return false;
    }
    return true;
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

    AliasesText old;
    QString why;
    if (!readOldFile(aliasesPath, old, why) && !force) {
        decision.refusal = notReplacing(aliasesPath, why);
        return decision;
    }
    decision.changes = compareAliases(old, readAliases(newLines, aliasesPath));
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
