// The settings store (declared in config.h).
//
// Contract: reports nothing itself; an absent key gives the default of
// value(), false from has() and an empty list from values().

#include "config.h"

Config appConfig;

namespace {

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
