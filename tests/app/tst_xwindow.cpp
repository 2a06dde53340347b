// The real program's window on a real X server: Xvfb, started on a free
// display for this test alone. rostrel -r loads the example table, Alt+M
// (typed through the X server, as a keyboard types it) opens the review,
// Return writes, Ctrl+Q quits; the file is the one the run without a
// window writes. Skipped, saying so, where Xvfb or xdotool is not
// installed (scripts/test installs both).

#include "rostrelprocess.h"
#include "scratchfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include "quicktry.h"

namespace {

// Runs xdotool with `arguments` on `display`; its output, or a null string
// when it failed or took longer than `timeoutMs`.
QString xdotool(const QString &display, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.start(QStandardPaths::findExecutable("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return output.isNull() ? QStringLiteral("") : output;
}

// The window titled `title` once it is mapped (viewable) on `display`, or "".
QString mappedWindow(const QString &display, const QString &title)
{
    const QString found = xdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"}, 2000);
    return found.isNull() ? QString() : found.section(u'\n', 0, 0);
}

class Xvfb
{
public:
    // Starts Xvfb on a display it finds free itself (-displayfd), and waits
    // until a client can use it. It listens on the abstract socket of its
    // display alone: an X server that starts meanwhile, trying display
    // numbers, removes a socket file in /tmp/.X11-unix that another server
    // listens on before it finds that display taken, and the clients of
    // that one then fail ("could not connect to display"); an abstract
    // socket can't be taken so. It never resets (-noreset): a server resets
    // as its last client leaves (here the check that it is up), and a
    // client that connects while it does, on a busy machine the window, is
    // dropped ("could not connect to display"). Should the display still be
    // unusable, a new server is started on another.
    bool start()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (startOnce() && !xdotool(display, {"getdisplaygeometry"}).isNull())
                return true;
            stop();
        }
        return false;
    }

    ~Xvfb() { stop(); }

    QString display;

private:
    bool startOnce()
    {
        server.start(QStandardPaths::findExecutable("Xvfb"),
                     {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-nolisten", "unix",
                      "-noreset"});
        if (!server.waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!server.canReadLine() && server.state() == QProcess::Running && clock.elapsed() < 20000)
            server.waitForReadyRead(1000);
        const QByteArray number = server.readLine().trimmed();
        if (number.isEmpty())
            return false;
        display = ":" + QString::fromLatin1(number);
        return true;
    }

    void stop()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    QProcess server;
};

} // namespace

class TestXWindow : public QObject
{
    Q_OBJECT

private slots:
    void reviewAndWriteOnAnXServer();
};

void TestXWindow::reviewAndWriteOnAnXServer()
{
    for (const char *tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed: the window is not tried on an X server "
                                            "(scripts/test installs xvfb and xdotool)")
                                     .arg(tool)));
    Xvfb xvfb;
    QVERIFY2(xvfb.start(), "Xvfb did not start");

    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(ROSTREL_EXAMPLES "/aliases.csv"), "aliases.csv"));
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("DISPLAY", xvfb.display);
    // The window's remembered choices are this test's own.
    environment.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", dir.path());
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(dir.path());
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QStringLiteral(ROSTREL_EXECUTABLE), {"-c", "/dev/null", "-r", "aliases.csv"});
    QVERIFY(window.waitForStarted());
    const auto stop = qScopeGuard([&window] {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished();
        }
    });

    QString main;
    QTRY_VERIFY_WITH_TIMEOUT(!(main = mappedWindow(xvfb.display, "Rostrel")).isEmpty(), 20000);
    // Alt+M is taken once the table is in and "Make Aliases" enabled.
    QString review;
    QElapsedTimer clock;
    clock.start();
    while ((review = mappedWindow(xvfb.display, "Review changes")).isEmpty() && clock.elapsed() < 30000) {
        xdotool(xvfb.display, {"windowfocus", "--sync", main});
        xdotool(xvfb.display, {"key", "alt+m"});
        QTest::qWait(300);
    }
    QVERIFY2(!review.isEmpty(), "Alt+M opened no review");
    QVERIFY(!QFile::exists("aliases"));
    // A key sent while the server is busy (a loaded machine) may reach the
    // window before it has the focus: sent again until it was taken, and
    // only while the dialog it is meant for is still there.
    clock.restart();
    while (!mappedWindow(xvfb.display, "Review changes").isEmpty() && clock.elapsed() < 30000) {
        xdotool(xvfb.display, {"windowfocus", "--sync", review});
        xdotool(xvfb.display, {"key", "Return"});
        QTest::qWait(500);
    }
    QTRY_VERIFY_WITH_TIMEOUT(readFile("aliases").contains("\ncoffee:\t"), 20000);
    QVERIFY(mappedWindow(xvfb.display, "Review changes").isEmpty());

    clock.restart();
    while (window.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        xdotool(xvfb.display, {"windowfocus", "--sync", main});
        xdotool(xvfb.display, {"key", "ctrl+q"});
        window.waitForFinished(1000);
    }
    if (window.state() != QProcess::NotRunning) {
        window.kill();
        window.waitForFinished();
        QFAIL("Ctrl+Q did not end the window");
    }
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);

    const QByteArray written = readFile("aliases");
    QVERIFY(QFile::rename("aliases", "aliases.window"));
    const Result cron = rostrelFromCron(dir.path(), {"-c", "/dev/null", "-r", "aliases.csv", "-w", "-x"});
    QCOMPARE(cron.exitCode, 0);
    QCOMPARE(withoutTimeLine(written), withoutTimeLine(readFile("aliases")));
}

QTEST_MAIN(TestXWindow)
#include "tst_xwindow.moc"
