// LibreOffice Calc as the tests run it: one headless Calc for a whole test
// program (CalcSession, a member of the test's class), with a profile of
// its own in a temporary folder, started at the first file it converts
// and driven over UNO by calcsession.py beside this header: each file
// converted costs the opening and saving of it, not a start of Calc.
//
// Where LibreOffice or its Python bridge (python3-uno) is not installed,
// the tests that need it are skipped, saying so; with
// ROSTREL_NEED_LIBREOFFICE=1 they fail instead.

#ifndef ROSTREL_LIBREOFFICE_H
#define ROSTREL_LIBREOFFICE_H

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>

// Calc's CSV filter: comma, double quote, UTF-8, from line 1, cells as
// shown (the ninth field); the twelfth chooses the sheet (from 1).
const QString calcCsvFilter = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,%1");

// Calc's reading of a CSV file as a person opening it would have it: comma,
// double quote, UTF-8, from line 1, in the locale with the Windows language
// id %1 (1033 English, 1031 German, ...), quoted cells typed too, and
// "detect special numbers" on (dates, times, exponents).
const QString calcCsvReading = QStringLiteral("Text - txt - csv (StarCalc):44,34,76,1,,%1,false,true");

inline QString libreOffice()
{
    return QStandardPaths::findExecutable("soffice");
}

// Debian's Python, which has the bridge (python3-uno), whatever the PATH
// puts first.
inline QString pythonWithUno()
{
    static const QString found = [] {
        const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
        return !python.isEmpty() && QProcess::execute(python, {"-c", "import uno"}) == 0 ? python : QString();
    }();
    return found;
}

inline bool libreOfficeAtHand(const char *file, int line)
{
    const QString missing = libreOffice().isEmpty() ? "LibreOffice is not installed"
            : pythonWithUno().isEmpty()              ? "LibreOffice's Python bridge (python3-uno) is not installed"
                                                     : QString();
    if (missing.isEmpty())
        return true;
    if (qEnvironmentVariable("ROSTREL_NEED_LIBREOFFICE") == "1")
        QTest::qFail(qPrintable(missing + " (scripts/test installs libreoffice-calc-nogui and python3-uno)"), file, line);
    else
        QTest::qSkip(qPrintable(missing + ": spreadsheets are not checked against Calc"), file, line);
    return false;
}

#define SKIP_UNLESS_LIBREOFFICE() \
    do { \
        if (!libreOfficeAtHand(__FILE__, __LINE__)) \
            return; \
    } while (false)

class CalcSession
{
public:
    CalcSession() = default;
    ~CalcSession() { stop(); }
    CalcSession(const CalcSession &) = delete;
    CalcSession &operator=(const CalcSession &) = delete;

    // Converts `input` with Calc's `filter` ("ods", "xlsx", calcCsvFilter)
    // into folder `outDir`, which holds no such file yet, reading `input`
    // with `inputFilter` where that is not "" (calcCsvReading); the file
    // made, or "" (with a failure recorded) when Calc failed or hung.
    QString convert(const QString &input, const QString &filter, const QString &outDir,
                    const QString &inputFilter = QString())
    {
        const QSet<QString> before = filesIn(outDir);
        QString failure;
        if (!ask({"convert", input, outDir, filter, inputFilter}, failure)) {
            QTest::qFail(qPrintable("Calc did not convert " + input + " to " + filter + ": " + failure), __FILE__,
                         __LINE__);
            return QString();
        }
        const QStringList made = (filesIn(outDir) - before).values();
        if (made.size() != 1) {
            QTest::qFail(qPrintable("Calc converted " + input + " to " + filter + ", but made in " + outDir + ": "
                                    + made.join(", ")),
                         __FILE__, __LINE__);
            return QString();
        }
        return outDir + "/" + made.first();
    }

    // Saves `input` password-protected as the .ods `ods` and the .xlsx
    // `xlsx`, which Calc does only when asked over UNO; false (with a
    // failure recorded) when Calc failed.
    bool protect(const QString &input, const QString &ods, const QString &xlsx, const QString &password)
    {
        QString failure;
        if (ask({"protect", input, ods, xlsx, password}, failure))
            return true;
        QTest::qFail(qPrintable("Calc did not save " + input + " with a password: " + failure), __FILE__, __LINE__);
        return false;
    }

private:
    static QSet<QString> filesIn(const QString &dir)
    {
        const QStringList names = QDir(dir).entryList(QDir::Files);
        return QSet<QString>(names.cbegin(), names.cend());
    }

    // Sends one request and waits for its answer, starting Calc first
    // where it is not running; false with `failure` saying why.
    bool ask(const QStringList &request, QString &failure)
    {
        if (session.state() == QProcess::NotRunning && !start(failure))
            return false;
        session.write(request.join(u'\t').toUtf8() + '\n');
        QString answer;
        if (!answerWithin(180000, answer)) {
            failure = "no answer within three minutes" + said();
            stop();
            return false;
        }
        if (answer == "done")
            return true;
        failure = answer + said();
        return false;
    }

    bool start(QString &failure)
    {
        if (!profile.isValid()) {
            failure = "no temporary folder for Calc's profile";
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PYTHONUTF8", "1");
        session.setProcessEnvironment(environment);
        // Ends with the test, however it ends (then standard input ends too).
        session.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        session.start(pythonWithUno(), {QStringLiteral(ROSTREL_TEST_COMMON "/calcsession.py"), profile.path()});
        QString answer;
        if (!session.waitForStarted() || !answerWithin(180000, answer) || answer != "ready") {
            failure = "Calc did not start: " + answer + said();
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (session.state() == QProcess::NotRunning)
            return;
        session.closeWriteChannel();
        if (!session.waitForFinished(90000)) {
            session.kill();
            session.waitForFinished();
        }
    }

    bool answerWithin(int milliseconds, QString &answer)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!session.canReadLine()) {
            if (session.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            session.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        answer = QString::fromUtf8(session.readLine()).trimmed();
        return true;
    }

    // What the session said on its standard error, if anything.
    QString said()
    {
        const QString errors = QString::fromUtf8(session.readAllStandardError()).trimmed();
        return errors.isEmpty() ? QString() : " (" + errors + ")";
    }

    QTemporaryDir profile{QDir::tempPath() + "/rostrel-calc-XXXXXX"};
    QProcess session;
};

#endif // ROSTREL_LIBREOFFICE_H
