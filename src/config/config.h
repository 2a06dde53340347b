// Settings store: key/value entries filled from the command line and from
// settings files, looked up case-sensitively (has) or case-insensitively
// (value).
//
// Contract: the store only grows. Every set call is recorded in the history
// lists and gets one used mark; an entry list holds each key once, with the
// value and rest of the latest set call for it and the comment of the first.
// Nothing is ever removed, reordered or cleared. Lookups are linear scans.
//
// Settings file format (readFile): one setting per line, "key value ...";
// "#" starts a comment outside quotes; "%COMMENT 1" ... "%COMMENT 0" switches
// a block of lines off; "INCLUDE name" reads another file at that point.

#ifndef ROSTREL_CONFIG_H
#define ROSTREL_CONFIG_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class Config
{
public:
    // Includes nest at most this many files deep; a deeper INCLUDE is
    // reported and skipped, so a file that includes itself ends.
    static constexpr int maxIncludeDepth = 16;

    // Records the command line, then, when asked, reads the settings file
    // named by the last of `fileSwitches` present, else `defaultFileName`.
    void init(int argc, char **argv, bool readSettingsFile, const QString &defaultFileName,
              const QStringList &fileSwitches);

    // Every argument goes to `args`; each one that begins with "-" becomes an
    // entry whose value is the next argument (when that is no switch, or is a
    // negative number) and whose rest is all following non-switch arguments.
    void readArgs(int argc, char **argv);

    void set(const QString &key, const QString &value, const QString &rest, const QString &comment);

    // The value of the latest set call whose key matches ignoring case, or
    // `defaultValue`; marks the entry used.
    QString value(const QString &key, const QString &defaultValue);

    // True when some set call used exactly `key`; changes nothing.
    bool has(const QString &key) const;

    // The items of `valueList` whose counterparts in `keyList` equal `key`;
    // marks each match used. The lists are two parallel lists of this store.
    QStringList values(const QString &key, const QStringList &keyList, const QStringList &valueList);

    // Reads settings file `name` into the store; false when it can't be opened.
    bool readFile(const QString &name);

    // Sets the entry, then appends it as a line to the file last read, if any.
    void setAndAppend(const QString &key, const QString &value, const QString &rest,
                      const QString &comment);

    QStringList keys;
    QStringList keyValues;
    QStringList keyRests;
    QStringList keyComments;
    QStringList upperKeys;
    QStringList upperValues;
    QStringList upperRests;
    QStringList upperComments;
    QStringList historyKeys;
    QStringList historyUpperKeys;
    QStringList historyValues;
    QStringList historyRests;
    QStringList historyComments;
    QByteArray usedMarks;
    QStringList args;
    QString fileName;
    QStringList fileLines;

private:
    bool readFile(const QString &name, int depth);
};

// The program's one settings store.
extern Config appConfig;

#endif // ROSTREL_CONFIG_H
