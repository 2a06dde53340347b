// The real program and the secrets of a database URL: the password given
// on the command line is not left for other users in /proc/PID/cmdline
// while the run lasts.

#include "rostrelprocess.h"
#include "runprocess.h"
#include "scratchfiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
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

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
