// A system log of the test's own: a Unix datagram socket that the program
// run with ROSTREL_SYSLOG_SOCKET set to its path tells its audit trail
// (run/audit.h), each line as syslog(3) would send it
// ("<21>Jan  3 15:30:40 rostrel[4711]: ...").

#ifndef ROSTREL_LOGSOCKET_H
#define ROSTREL_LOGSOCKET_H

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class LogSocket
{
public:
    // Bound at `path`; isValid() is false when it could not be (a path
    // too long for a socket among them).
    explicit LogSocket(const QString &path) : socketPath(path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~LogSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LogSocket(const LogSocket &) = delete;
    LogSocket &operator=(const LogSocket &) = delete;

    bool isValid() const { return fd >= 0; }

    // This test's environment, the program's log this socket.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ROSTREL_SYSLOG_SOCKET", socketPath);
        return environment;
    }

    // The lines told since the last call, one datagram each, as received
    // (of at most `largest` bytes: a longer one is cut there).
    QStringList received(qsizetype largest = 4096)
    {
        QStringList lines;
        QByteArray buffer(largest, '\0');
        for (ssize_t got; (got = ::recv(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT)) > 0;)
            lines.append(QString::fromUtf8(buffer.constData(), int(got)));
        return lines;
    }

    // The same, each without what syslog(3) puts before the message.
    QStringList lines()
    {
        QStringList messages = received(1 << 16);
        messages.replaceInStrings(QRegularExpression("^<\\d+>.*? rostrel\\[\\d+\\]: "), QString());
        return messages;
    }

private:
    QString socketPath;
    int fd = -1;
};

#endif // ROSTREL_LOGSOCKET_H
