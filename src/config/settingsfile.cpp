// The settings file reader and writer of Config (declared in config.h).
//
// Contract: readFile reports a file it can't open with qDebug() and goes on;
// an INCLUDE more than Config::maxIncludeDepth files deep is reported and
// not followed. setAndAppend writes nothing, silently, when there is no
// settings file or it can't be opened for appending.

#include "config.h"

#include "text/text.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {

const QString commentKeyword = QStringLiteral("%COMMENT");
const QString includeKeyword = QStringLiteral("INCLUDE");

} // namespace

bool Config::readFile(const QString &name)
{
    return readFile(name, 1);
}

bool Config::readFile(const QString &name, int depth)
{
    fileName = name;
    QFile file(fileName);
    // An empty name is not even tried: QFile would add a warning of its own.
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open config file : " << name;
        fileName.clear();
        return false;
    }

    QTextStream in(&file);
    bool inBlock = false;
    while (!in.atEnd()) {
        const QString line = stripComment(in.readLine());
        if (isBlankLine(line))
            continue;
        fileLines.append(line);

        QString key;
        QString value;
        const QString rest = takeItem(line, key);
        takeItem(rest, value);

        const QString upperKey = key.toUpper();
        if (upperKey == commentKeyword) {
            inBlock = value.toInt() == 1;
            if (inBlock)
                continue;
        } else if (inBlock) {
            continue;
        }

        if (upperKey != includeKeyword)
            set(key, value, rest, QString());
        else if (depth < maxIncludeDepth)
            readFile(value, depth + 1);
        else
            qDebug() << "Not following INCLUDE of" << value << "in" << name << ": includes nest more than"
                     << maxIncludeDepth << "files deep";
    }
    return true;
}

void Config::setAndAppend(const QString &key, const QString &value, const QString &rest,
                          const QString &comment)
{
    set(key, value, rest, comment);
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    // One arg() call with four texts: successive calls would rescan what was
    // already substituted, so a "%2" inside a key would be replaced too.
    QTextStream(&file) << QStringLiteral("%1\t%2 %3\t # %4\n").arg(key, value, rest, comment);
}
