// The aliases file (declared in aliasesfile.h).

#include "aliases/aliasesfile.h"

#include <QTextStream>

QStringList aliasesHeader(const QString &csvFileName, const QDateTime &when)
{
    return {
        QStringLiteral("#"),
        QStringLiteral("#aliases made by Rostrel"),
        QStringLiteral("#   from ") + csvFileName,
        QStringLiteral("#   on   ") + when.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")),
        QStringLiteral("#"),
    };
}

bool openAliasesFile(QSaveFile &file)
{
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly | QIODevice::Text);
}

bool commitAliasesFile(QSaveFile &file, const QStringList &lines)
{
    QTextStream out(&file);
    for (const QString &line : lines)
        out << line << '\n';
    out.flush();
    // commit() fails, and drops the new content, when any write failed.
    return file.commit();
}
