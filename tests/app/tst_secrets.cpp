// The real program and the secrets of a database URL: the password given
// on the command line is not left for other users in /proc/PID/cmdline
// while the run lasts; a settings file that holds one is used only when
// no one but its owner may read it.

#include "logsocket.h"
#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>


#include <arpa/inet.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP port on the loopback that takes connections and never answers:
// a database server that holds the run while the test looks at it.
class SilentServer
{
public:
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, 4) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (const int client : clients)
            ::close(client);
        if (fd >= 0)
            ::close(fd);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    // Whether a client has connected (taken now, if it waits).
    bool connected()
    {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            clients.append(client);
        return !clients.isEmpty();
    }

    int port = 0;

private:
    int fd = -1;
    QList<int> clients;
};

QByteArray commandLineOf(qint64 pid)
{
    QByteArray line = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    line.replace('\0', ' ');
    return line;
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void commandLineHidesPasswords_data();
    void commandLineHidesPasswords();
    void settingsFileWithPassword_data();
    void settingsFileWithPassword();
    void secretsNeverShown_data();
    void secretsNeverShown();
};

void TestSecrets::commandLineHidesPasswords_data()
{
    QTest::addColumn<QStringList>("arguments"); // PORT stands for the server's port
    QTest::addColumn<QString>("shown");         // what /proc/PID/cmdline still shows of the URL

    QTest::newRow("the user part's password") << QStringList{"--database", "postgresql://ann:S3CRETPW@127.0.0.1:PORT/mail"}
                                              << "--database postgresql://ann:********@127.0.0.1:PORT/mail -r";
    QTest::newRow("--database=URL") << QStringList{"--database=postgresql://ann:S3CRETPW@127.0.0.1:PORT/mail"}
                                    << "--database=postgresql://ann:********@127.0.0.1:PORT/mail -r";
    QTest::newRow("password= and sslpassword=") << QStringList{"--database", "postgresql://ann@127.0.0.1:PORT/mail?password=S3CRETPW&sslpassword=K3YPASS"}
                                                << "postgresql://ann@127.0.0.1:PORT/mail?password=********&sslpassword=******* -r";
    QTest::newRow("a password beyond ASCII") << QStringList{"--database", "postgresql://ann:S3CR\u00c9TPW@127.0.0.1:PORT/mail"}
                                             << "--database postgresql://ann:*********@127.0.0.1:PORT/mail -r";
}

// The program waits on a server that never answers, its command line is
// read meanwhile, then the server goes.
void TestSecrets::commandLineHidesPasswords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    SilentServer server;
    QVERIFY(server.port > 0);
    const QString port = QString::number(server.port);
    for (QString &argument : arguments)
        argument.replace("PORT", port);
    QTemporaryDir dir;
    writeFile(dir.filePath("t.csv"), "A,root,ann\n");
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(ROSTREL_EXECUTABLE), arguments + QStringList{"-r", "t.csv", "-n"});
    const auto stop = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished();
    });
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.connected(), 20000);
    const QString commandLine = QString::fromLocal8Bit(commandLineOf(process.processId()));
    QVERIFY2(!commandLine.contains("S3CR") && !commandLine.contains("K3YPASS"), qPrintable(commandLine));
    QVERIFY2(commandLine.contains(shown.replace("PORT", port)), qPrintable(commandLine));
    QVERIFY2(commandLine.endsWith("-r t.csv -n "), qPrintable(commandLine));
}

void TestSecrets::settingsFileWithPassword_data()
{
    QTest::addColumn<QByteArray>("settings"); // s.cfg, read through -c top.cfg (mode 0600), which includes it
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // "" when s.cfg is used

    const QString refused = "rostrel: error: top.cfg:1: not using the settings file s.cfg: line 2 holds a database "
                            "password, and others may read the file (mode %1); make it the owner's alone: chmod 600 "
                            "s.cfg (or chmod go-r s.cfg)\n";
    const QByteArray password = "-n\n--database \"postgresql://ann:S3CRETPW@127.0.0.1:1/mail?connect_timeout=1\"\n";
    QTest::newRow("a password, world-readable") << password << 0644 << 1 << refused.arg("0644");
    QTest::newRow("a password, group-readable") << password << 0640 << 1 << refused.arg("0640");
    QTest::newRow("a password, readable by others but the group") << password << 0604 << 1 << refused.arg("0604");
    QTest::newRow("a password, the owner's alone") << password << 0600 << 1 << "";
    QTest::newRow("a password, read-only for the owner") << password << 0400 << 1 << "";
    QTest::newRow("the key's pass phrase") << QByteArray("-n\n--database postgresql://127.0.0.1:1/mail?sslpassword=K3YPASS&connect_timeout=1\n")
                                           << 0644 << 1 << refused.arg("0644");
    QTest::newRow("no password, world-readable") << QByteArray("-n\n--database sqlite:mail.db\n") << 0644 << 0 << "";
    QTest::newRow("a URL without one, world-readable") << QByteArray("-n\n--database postgresql://ann@127.0.0.1:1/mail?connect_timeout=1\n")
                                                       << 0644 << 1 << "";
}

// A settings file that holds a password others may read is not used, and
// the run stops before it connects; one of the owner's alone is used (the
// run then fails to connect: no server listens on port 1).
void TestSecrets::settingsFileWithPassword()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    writeFile(dir.filePath("t.csv"), "A,root,ann\n");
    writeFile(dir.filePath("top.cfg"), "INCLUDE s.cfg\n");
    writeFile(dir.filePath("s.cfg"), settings);
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("top.cfg")).constData(), 0600) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("s.cfg")).constData(), mode_t(mode)) == 0);
    const Result result = rostrel(dir.path(), {"-c", "top.cfg", "-r", "t.csv"});
    QCOMPARE(result.exitCode, exitCode);
    if (!error.isEmpty())
        QCOMPARE(result.errors, error);
    else
        QVERIFY2(!result.errors.contains("settings file"), qPrintable(result.errors));
    QVERIFY2(!result.errors.contains("S3CR") && !result.errors.contains("K3YPASS"), qPrintable(result.errors));
    if (error.isEmpty() && exitCode == 1) // used: it tried the database
        QVERIFY2(result.errors.contains("127.0.0.1"), qPrintable(result.errors));
}

void TestSecrets::secretsNeverShown_data()
{
    QTest::addColumn<QString>("url"); // every secret in it holds S3CR or K3Y
    QTest::addColumn<QString>("shown");

    QTest::newRow("the user part's password") << "postgresql://ann:S3CRET@127.0.0.1:1/mail"
                                              << "postgresql://ann:***@127.0.0.1:1/mail";
    QTest::newRow("password=") << "postgresql://ann@127.0.0.1:1/mail?password=S3CRET"
                               << "postgresql://ann@127.0.0.1:1/mail?password=***";
    QTest::newRow("sslpassword=") << "postgresql://ann@127.0.0.1:1/mail?sslpassword=K3YPASS&sslmode=disable"
                                  << "postgresql://ann@127.0.0.1:1/mail?sslpassword=***&sslmode=disable";
    QTest::newRow("password= and sslpassword=, the last")
            << "postgresql://ann@127.0.0.1:1/mail?password=S3CRET&sslpassword=K3YPASS"
            << "postgresql://ann@127.0.0.1:1/mail?password=***&sslpassword=***";
    QTest::newRow("a keyword percent-encoded") << "postgresql://ann@127.0.0.1:1/mail?ssl%70assword=K3YPASS"
                                               << "postgresql://ann@127.0.0.1:1/mail?ssl%70assword=***";
    QTest::newRow("a password percent-encoded") << "postgresql://ann:S3CR%40ET@127.0.0.1:1/mail"
                                                << "postgresql://ann:***@127.0.0.1:1/mail";
    QTest::newRow("a password with an unencoded @") << "postgresql://ann:S3CR@ET@127.0.0.1:1/mail"
                                                    << "postgresql://ann:***@127.0.0.1:1/mail";
}

// Wherever a run shows the URL: its messages, the audit trail, the map
// definition of --postfix-config, and a conflict with a settings file.
void TestSecrets::secretsNeverShown()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    writeFile(dir.filePath("t.csv"), "A,root,ann\n");
    const auto holdsSecret = [](const QString &text) { return text.contains("S3CR") || text.contains("K3Y"); };

    LogSocket log(dir.filePath("log"));
    if (!log.isValid())
        QSKIP("no socket of the test's own in the scratch folder (its path too long?)");

    // A write: no server on port 1, so it fails, and says so, in the log too.
    const Result written = run(dir.path(), QStringLiteral(ROSTREL_EXECUTABLE),
                               {"-r", "t.csv", "-w", "-x", "--database", url}, log.environment());
    QCOMPARE(written.exitCode, 1);
    QVERIFY2(written.errors.contains(shown + ": can't connect: "), qPrintable(written.errors));
    QVERIFY2(!holdsSecret(written.errors), qPrintable(written.errors));
    const QStringList lines = log.received();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains("target=" + shown + ", table aliases: failed: " + shown), qPrintable(lines.at(0)));
    QVERIFY2(!holdsSecret(lines.at(0)), qPrintable(lines.at(0)));

    const Result config = rostrel(dir.path(), {"--postfix-config", "--database", url});
    QCOMPARE(config.exitCode, 0);
    QVERIFY2(config.output.contains("# The aliases Rostrel keeps in " + shown + ", table aliases."),
             qPrintable(config.output));
    QVERIFY2(!holdsSecret(config.output) && !holdsSecret(config.errors), qPrintable(config.output + config.errors));

    writeFile(dir.filePath("s.cfg"), "--database sqlite:other.db\n");
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("s.cfg")).constData(), 0600) == 0);
    const Result conflict = rostrel(dir.path(), {"-c", "s.cfg", "-r", "t.csv", "-n", "--database", url});
    QCOMPARE(conflict.exitCode, 2);
    QVERIFY2(conflict.errors.contains("--database is given twice (" + shown + " and sqlite:other.db)"),
             qPrintable(conflict.errors));
    QVERIFY2(!holdsSecret(conflict.errors), qPrintable(conflict.errors));
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
