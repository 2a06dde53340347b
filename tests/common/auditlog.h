// A system log of the test's own, to read the audit trail of the real
// program: a datagram socket in a folder of the test, which the program
// sends its lines to where ROSTREL_SYSLOG_SOCKET names it (run/audit.h).
//
// Make it with a folder, check isValid(), run the program in
// environment(), then take() the lines it sent, each as syslog(3) would
// send it ("<21>Jan  3 15:30:40 rostrel[4711]: ..."), or lines() of them
// only what follows "rostrel[PID]: ".

#ifndef ROSTREL_AUDITLOG_H
#define ROSTREL_AUDITLOG_H

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class AuditLog
{
public:
    explicit AuditLog(const QString &folder) : socketPath(folder + "/log")
    {
        const QByteArray name = QFile::encodeName(socketPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~AuditLog()
    {
        if (fd >= 0)
            ::close(fd);
    }
    AuditLog(const AuditLog &) = delete;
    AuditLog &operator=(const AuditLog &) = delete;

    bool isValid() const { return fd >= 0; }

    // This test's environment, the log named for the program.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ROSTREL_SYSLOG_SOCKET", socketPath);
        return environment;
    }

    // The lines sent since the last take(), in order; the program has
    // ended, so all it sent is there.
    QStringList take()
    {
        QStringList lines;
        QByteArray buffer(1 << 16, '\0');
        for (ssize_t got; (got = ::recv(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT)) > 0;)
            lines.append(QString::fromUtf8(buffer.constData(), int(got)));
        return lines;
    }

    // The same, each without what syslog(3) puts before the message.
    QStringList lines()
    {
        QStringList messages = take();
        messages.replaceInStrings(QRegularExpression("^<\\d+>.*? rostrel\\[\\d+\\]: "), QString());
        return messages;
    }

private:
    QString socketPath;
    int fd = -1;
};

#endif // ROSTREL_AUDITLOG_H
