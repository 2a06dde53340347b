// Postfix's postmap as the database tests use it: the judge of what the
// mail system finds in an sqlite: or pgsql: table, with an empty Postfix
// configuration of its own.

#ifndef ROSTREL_POSTMAP_H
#define ROSTREL_POSTMAP_H

#include "runprocess.h"
#include "scratchfiles.h"

#include <QMap>
#include <QStandardPaths>
#include <QtTest>

class Postmap
{
public:
    // `mainCf` is the main.cf of its configuration in `dir`/postfix-config.
    explicit Postmap(const QString &dir, const QByteArray &mainCf = "") : config(dir + "/postfix-config")
    {
        QDir(dir).mkpath("postfix-config");
        writeFile(config + "/main.cf", mainCf);
        dateBack(config + "/main.cf");
    }

    // Postfix waits a second or two before it reads a configuration file
    // changed just now; date it back and spare the suite the wait.
    static void dateBack(const QString &file)
    {
        QFile changed(file);
        if (!changed.open(QIODevice::ReadWrite)
            || !changed.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime))
            QTest::qFail(qPrintable("can't date back " + file), __FILE__, __LINE__);
    }

    static QString program()
    {
        const QString onPath = QStandardPaths::findExecutable("postmap");
        return onPath.isEmpty() ? QStandardPaths::findExecutable("postmap", {"/usr/sbin"}) : onPath;
    }

    // Whether postmap is there and reads `type` maps (postfix-sqlite,
    // postfix-pgsql).
    static bool reads(const QString &type)
    {
        static const QStringList types = [] {
            QString postconf = QStandardPaths::findExecutable("postconf");
            if (postconf.isEmpty())
                postconf = QStandardPaths::findExecutable("postconf", {"/usr/sbin"});
            if (program().isEmpty() || postconf.isEmpty())
                return QStringList();
            // postconf wants a main.cf, if an empty one.
            QTemporaryDir config;
            writeFile(config.filePath("main.cf"), "");
            dateBack(config.filePath("main.cf"));
            return run(config.path(), postconf, {"-c", config.path(), "-m"}).output.split(u'\n');
        }();
        return types.contains(type);
    }

    // What `map` (sqlite:FILE or pgsql:FILE) gives for each of `keys`, in
    // one postmap; a key it does not find is left out. Lookup errors are
    // in `errors`.
    QMap<QString, QString> query(const QString &map, const QStringList &keys, QString *errors = nullptr) const
    {
        QProcess process;
        process.start(program(), {"-c", config, "-q", "-", map});
        process.write((keys.join(u'\n') + u'\n').toUtf8());
        process.closeWriteChannel();
        process.waitForFinished(120000);
        if (errors)
            *errors = QString::fromUtf8(process.readAllStandardError());
        QMap<QString, QString> found;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab > 0)
                found.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
        }
        return found;
    }

    // One lookup, as its own process: the exit code (0 found, 1 not found
    // or failed), what it printed and what it said on stderr.
    Result lookup(const QString &map, const QString &key) const
    {
        return run(QDir::tempPath(), program(), {"-c", config, "-q", key, map});
    }

private:
    QString config;
};

// Whether postmap reads `type` maps; otherwise the test skips, or, under
// ROSTREL_NEED_POSTALIAS=1 (scripts/test installs Postfix and its sqlite
// and pgsql maps), fails.
inline bool postmapAtHand(const QString &type, const char *file, int line)
{
    if (Postmap::reads(type))
        return true;
    const QString what = "postmap with " + type + " maps is not installed (postfix-" + type + ")";
    if (qEnvironmentVariableIsSet("ROSTREL_NEED_POSTALIAS"))
        QTest::qFail(qPrintable(what), file, line);
    else
        QTest::qSkip(qPrintable(what + ": the mail system's reading of the table is not checked"), file, line);
    return false;
}

#define SKIP_UNLESS_POSTMAP(type) \
    do { \
        if (!postmapAtHand(type, __FILE__, __LINE__)) \
            return; \
    } while (false)

#endif // ROSTREL_POSTMAP_H
