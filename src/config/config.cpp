// The settings store and the command-line reader (declared in config.h).
//
// Contract: reports nothing itself; an absent key gives the default of
// value(), false from has() and an empty list from values().

#include "config.h"

Config appConfig;

namespace {

bool beginsWithMinus(const QString &argument)
{
    return argument.startsWith(u'-');
}

// The argument after a switch is its value unless it begins with "-"; a
// number such as -5, -0.5, -.5 (or one in another script's digits) is a
// value all the same. "-" alone has no second character: no value.
bool isValueAfterSwitch(const QString &next)
{
    if (!beginsWithMinus(next))
        return true;
    if (next.size() < 2)
        return false;
    const QChar second = next.at(1);
    return (second >= u'0' && second <= u'9') || second == u'.'
            || (second.unicode() >= 0x80 && second.isNumber());
}

// Whether the last `fileSwitch` on the command line `args`, in any case as
// value() compares keys, is followed by "-", which names standard input.
bool namesStandardInput(const QStringList &args, const QString &fileSwitch)
{
    const QString upperSwitch = fileSwitch.toUpper();
    for (qsizetype d = args.size() - 1; d >= 0; --d) {
        if (args.at(d).toUpper() == upperSwitch)
            return d + 1 < args.size() && args.at(d + 1) == QLatin1String("-");
    }
    return false;
}

// Replaces the value and rest of `key` in the parallel lists, or appends a
// new entry with all four texts.
void setEntry(QStringList &keys, QStringList &values, QStringList &rests, QStringList &comments,
              const QString &key, const QString &value, const QString &rest, const QString &comment)
{
    const qsizetype at = keys.indexOf(key);
    if (at >= 0) {
        values[at] = value;
        rests[at] = rest;
        return;
    }
    keys.append(key);
    values.append(value);
    rests.append(rest);
    comments.append(comment);
}

} // namespace

void Config::init(int argc, char **argv, bool readSettingsFile, const QString &defaultFileName,
                  const QStringList &fileSwitches)
{
    readArgs(argc, argv);
    fileName = QString();
    QString candidate = defaultFileName;
    bool named = false;
    for (const QString &fileSwitch : fileSwitches) {
        candidate = value(fileSwitch, candidate);
        named = named || upperKeys.contains(fileSwitch.toUpper());
        // "-c -": the "-" is a switch of its own to readArgs, and
        // standard input to the settings file reader, as for -r.
        if (namesStandardInput(args, fileSwitch))
            candidate = QStringLiteral("-");
    }
    if (readSettingsFile && candidate != QLatin1String(""))
        readNamedOrDefault(candidate, named);
}

void Config::readArgs(int argc, char **argv)
{
    QStringList arguments;
    for (int d = 0; d < argc; ++d)
        arguments.append(QString::fromUtf8(argv[d]));
    args += arguments;

    for (qsizetype d = 0; d < arguments.size();) {
        const QString &key = arguments.at(d);
        if (!beginsWithMinus(key)) {
            ++d;
            continue;
        }
        const QString next = d + 1 < arguments.size() ? arguments.at(d + 1) : QString();
        const QString value = isValueAfterSwitch(next) ? next : QString();

        // Gathered without the number rule: -5 ends the rest, though it
        // is the value.
        QStringList gathered;
        for (++d; d < arguments.size() && !beginsWithMinus(arguments.at(d)); ++d)
            gathered.append(arguments.at(d));

        set(key, value, gathered.join(u' '), QString());
    }
}

void Config::set(const QString &key, const QString &value, const QString &rest, const QString &comment)
{
    const QString upperKey = key.toUpper();
    setEntry(keys, keyValues, keyRests, keyComments, key, value, rest, comment);
    setEntry(upperKeys, upperValues, upperRests, upperComments, upperKey, value, rest, comment);
    historyKeys.append(key);
    historyUpperKeys.append(upperKey);
    historyValues.append(value);
    historyRests.append(rest);
    historyComments.append(comment);
    usedMarks.append('\0');
}

QString Config::value(const QString &key, const QString &defaultValue)
{
    const qsizetype at = upperKeys.indexOf(key.toUpper());
    if (at < 0)
        return defaultValue;
    usedMarks[at] = 1;
    return upperValues.at(at);
}

bool Config::has(const QString &key) const
{
    return keys.contains(key);
}

QStringList Config::values(const QString &key, const QStringList &keyList, const QStringList &valueList)
{
    QStringList found;
    for (qsizetype j = 0; j < keyList.size() && j < valueList.size(); ++j) {
        if (keyList.at(j) != key)
            continue;
        if (j < usedMarks.size())
            usedMarks[j] = 1;
        found.append(valueList.at(j));
    }
    return found;
}
