// The aliases file (declared in aliasesfile.h).

#include "aliases/aliasesfile.h"

#include "text/text.h"

#include <QTextStream>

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

bool openAliasesFile(QSaveFile &file)
{
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly | QIODevice::Text);
}

bool commitAliasesFile(QSaveFile &file, const QStringList &lines, QString &error)
{
    QTextStream out(&file);
    for (const QString &line : lines)
        out << line << '\n';
    out.flush();
    // A short write (a full disk, a file-size limit) is seen by the stream
    // but not always by QSaveFile, which would then commit a cut-off file.
    if (out.status() != QTextStream::Ok) {
        error = QStringLiteral("not all of it could be written (is the disk full?)");
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
