// The mail system's alias compiler, postalias (from postfix), as the tests
// use it: an aliases file must compile without a single message, and its
// aliases read back with the expected members.

#ifndef ROSTREL_POSTALIAS_H
#define ROSTREL_POSTALIAS_H

#include "runprocess.h"
#include "scratchfiles.h"

#include <QStandardPaths>
#include <QtTest>

// The mail system's alias compiler, postalias, with an empty Postfix
// configuration of its own in `dir`.
class Postalias
{
public:
    explicit Postalias(const QString &dir) : dir(dir)
    {
        QDir(dir).mkpath("postfix-config");
        writeFile(dir + "/postfix-config/main.cf", "");
    }

    static QString program()
    {
        const QString onPath = QStandardPaths::findExecutable("postalias");
        return onPath.isEmpty() ? QStandardPaths::findExecutable("postalias", {"/usr/sbin"}) : onPath;
    }

    // Compiles `file`; true when postalias succeeded and said nothing, not
    // even a warning. What it said is in `errors`.
    bool compilesCleanly(const QString &file, QString &errors) const
    {
        dateBack({file});
        const Result result = run(dir, program(), {"-c", "postfix-config", file});
        errors = result.errors;
        return result.exitCode == 0 && result.errors.isEmpty();
    }

    QString query(const QString &file, const QString &alias) const
    {
        return run(dir, program(), {"-c", "postfix-config", "-q", alias, "hash:" + file})
                .output.trimmed();
    }

    // Every alias of the compiled `file`, name to members, as postalias -s
    // lists them; its own entries ("@" and the YP_ ones) left out.
    QMap<QString, QString> dump(const QString &file) const
    {
        QMap<QString, QString> aliases;
        dateBack({file + ".db"});
        const QString listed = run(dir, program(), {"-c", "postfix-config", "-s", "hash:" + file}).output;
        for (const QString &line : listed.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(QStringLiteral(":\t"));
            const QString name = line.left(tab);
            if (tab > 0 && name != "@" && !name.startsWith("YP_"))
                aliases.insert(name, line.mid(tab + 2));
        }
        return aliases;
    }

private:
    // postalias waits a second or two when what it reads was changed just
    // now; date it all back and spare the suite the wait.
    void dateBack(const QStringList &files) const
    {
        run(dir, "touch", QStringList{"-d", "1 minute ago", ".", "postfix-config", "postfix-config/main.cf"} + files);
    }

    QString dir;
};

// Whether postalias is at hand. Where it is not, the current test is
// skipped and says so; when the suite was told that it must be there
// (ROSTREL_NEED_POSTALIAS, which scripts/test sets once postfix is
// installed), the test fails instead.
inline bool postaliasAtHand(const char *file, int line)
{
    if (!Postalias::program().isEmpty())
        return true;
    if (qEnvironmentVariableIsSet("ROSTREL_NEED_POSTALIAS"))
        QTest::qFail("postalias is not installed (scripts/test installs postfix)", file, line);
    else
        QTest::qSkip("postalias is not installed: the mail system's own reading of the file is not checked",
                     file, line);
    return false;
}

// Leaves the test function it stands in, skipped or failed, where
// postalias is not at hand.
#define SKIP_UNLESS_POSTALIAS() \
    do { \
        if (!postaliasAtHand(__FILE__, __LINE__)) \
            return; \
    } while (false)

// Compiles `dir`/aliases with postalias and checks the members of `aliases`;
// where postalias is not at hand, skips (see postaliasAtHand).
inline void checkWithPostalias(const QString &dir, const QList<QPair<QString, QString>> &aliases)
{
    SKIP_UNLESS_POSTALIAS();
    const Postalias postalias(dir);
    QString errors;
    QVERIFY2(postalias.compilesCleanly("aliases", errors), qPrintable(errors));
    for (const auto &[alias, members] : aliases)
        QCOMPARE(postalias.query("aliases", alias), members);
}

// Compiles `dir`/aliases with postalias and checks that it holds exactly
// `aliases` (names in lower case, as postalias lists them).
inline void checkPostaliasReads(const QString &dir, const QMap<QString, QString> &aliases)
{
    SKIP_UNLESS_POSTALIAS();
    checkWithPostalias(dir, {});
    if (QTest::currentTestFailed())
        return;
    const Postalias postalias(dir);
    QCOMPARE(postalias.dump("aliases"), aliases);
}

#endif // ROSTREL_POSTALIAS_H
