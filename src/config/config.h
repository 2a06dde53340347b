// Settings store: key/value entries filled from the command line (init,
// readArgs) and from settings files (readFile), looked up case-sensitively
// (has) or case-insensitively (value). Which switches a run takes is the
// options parser's to say (app/options.h): it checks the command line before
// init records it, and the keys of the files as they are read.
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

#include <functional>

class Config
{
public:
    // Includes nest at most this many files deep, and one readFile call
    // reads at most this many files and bytes in all; an INCLUDE past a
    // bound is reported and skipped. So is an INCLUDE of a file that is
    // being read already.
    static constexpr int maxIncludeDepth = 16;
    static constexpr int maxFilesRead = 100;
    static constexpr qsizetype maxBytesRead = 16 * 1024 * 1024;

    // Records the command line (readArgs), sets fileName to "", then, when
    // `readSettingsFile` is true, reads one settings file: `defaultFileName`,
    // or the value of each of `fileSwitches` present, in list order, so
    // that a later one wins (value(): in any case, and with its used mark).
    // A switch without a value selects no file at all, not even the default;
    // a switch followed by "-" selects standard input, though readArgs keeps
    // that "-" a switch of its own. The default file may be missing (no
    // line of readErrors()); a file a switch named may not.
    // init({"prog", "-c", "a.cfg", "-config", "b.cfg"}, true, "config.cfg", {"-c", "-config"}) reads b.cfg
    void init(int argc, char **argv, bool readSettingsFile, const QString &defaultFileName,
              const QStringList &fileSwitches);

    // Appends every argument, decoded from UTF-8, to `args`, argument 0
    // included. Each argument that begins with "-" ("-" alone too) is a
    // switch and becomes an entry: its value is the next argument when that
    // does not begin with "-", or is a number (its second character a digit,
    // ".", or a non-ASCII number: -5, -0.5, -.5), else ""; its rest is the
    // arguments that follow it up to the next one that begins with "-"
    // (there a number too), joined with one space. Other arguments are
    // recorded in `args` only.
    // readArgs({"prog", "-r", "a", "b", "-n", "-5"}): "-r" = a, rest "a b"; "-n" = -5, rest ""; "-5" = ""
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

    // Reads settings file `name` into the store; false when it can't be
    // opened or read to its end.
    bool readFile(const QString &name);

    // Why settings were left unread, one line each, in the order found: a
    // settings file that could not be opened (not there, a folder, no
    // permission) or read to its end, one not read because another user
    // could have written it (files/trust.h), one holding a password that
    // others may read (setPasswordCheck), an INCLUDE past a bound. Each
    // names the file and why, after "FILE:LINE: " of the INCLUDE that named
    // it: "the settings file x.cfg can't be read: No such file or directory".
    // Only init's default file, when no switch named it, may be missing
    // without a line here: it is optional.
    const QStringList &readErrors() const { return errorLines; }
    // Whether any settings were left unread: what they say is unknown.
    bool hadReadError() const { return !errorLines.isEmpty(); }
    // What was said while reading that left nothing unread: an INCLUDE of a
    // file that is being read already, "FILE:LINE: not following INCLUDE of ...".
    const QStringList &readWarnings() const { return warningLines; }

    // A check that each setting line of a file passes before it reaches the
    // store: given the key, its value and the rest of the line after the
    // key, it returns "" or what is wrong. A line that fails is not stored;
    // the reason goes to keyErrors() as "FILE:LINE: reason". Directives
    // (INCLUDE, %COMMENT) are not checked. No check: every line is stored.
    using KeyCheck = std::function<QString(const QString &key, const QString &value, const QString &rest)>;
    void setKeyCheck(const KeyCheck &check) { keyCheck = check; }
    // Which keys' lines may hold a secret (a database URL and its
    // password): their items are taken without the debug message of an
    // unbalanced quote, which would show the whole line; the key check
    // says what is wrong in words of its own. None: every line's may.
    using SecretKey = std::function<bool(const QString &key)>;
    void setSecretKey(const SecretKey &isSecret) { secretKey = isSecret; }
    // Whether a setting's value holds a password (a database URL with
    // one): a file where one does that group or others may read is not
    // used, from that line on, and is one line of readErrors(), naming the
    // file and the mend, as libpq refuses such a .pgpass; so is one whose
    // comment, or a line of a %COMMENT block, holds one. None: no value
    // holds one.
    using PasswordCheck = std::function<bool(const QString &key, const QString &value)>;
    void setPasswordCheck(const PasswordCheck &holdsPassword) { passwordCheck = holdsPassword; }
    const QStringList &keyErrors() const { return checkErrors; }

    // Sets the entry, then appends it as a line to the file last read, if any.
    void setAndAppend(const QString &key, const QString &value, const QString &rest, const QString &comment);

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
    struct Reading;
    // init's read: `name` named by a file switch, or the default.
    void readNamedOrDefault(const QString &name, bool named);
    bool readFile(const QString &name, Reading &reading, const QString &namedAt);
    void include(const QString &name, const QString &namedAt, const QString &includer, Reading &reading);
    // Whether `text`, read as a line "key value", holds a password.
    bool holdsPassword(const QString &text) const;

    QStringList errorLines;
    QStringList warningLines;
    KeyCheck keyCheck;
    SecretKey secretKey;
    PasswordCheck passwordCheck;
    QStringList checkErrors;
};

// The program's one settings store.
extern Config appConfig;

#endif // ROSTREL_CONFIG_H
