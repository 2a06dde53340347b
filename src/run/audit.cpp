// The audit trail (declared in audit.h).

#include "run/audit.h"

#include "text/text.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace rostrel {

namespace {

QString userName(uid_t uid)
{
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("uid%1").arg(uid);
}

// The user as the kernel keeps it from the login on, which su and sudo
// don't change: the person behind a root run.
QString loginUser()
{
    QFile file(QStringLiteral("/proc/self/loginuid"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    bool ok = false;
    const uint uid = file.readAll().trimmed().toUInt(&ok);
    if (!ok || uid == uint(-1) || uid == ::getuid())
        return QString();
    return userName(uid_t(uid));
}

QString who()
{
    QString text = QStringLiteral("user=") + escapeControls(userName(::getuid()));
    const QString login = loginUser();
    if (!login.isEmpty())
        text += QStringLiteral(" login=") + escapeControls(login);
    return text;
}

// The line as syslog(3) sends it, to the socket a test names.
void tellSocket(const QByteArray &socketPath, int priority, const QByteArray &line)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(socketPath.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const QByteArray message = '<' + QByteArray::number(LOG_MAIL | priority) + '>'
            + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM d hh:mm:ss")).toLatin1()
            + " rostrel[" + QByteArray::number(::getpid()) + "]: " + line;
    ::sendto(fd, message.constData(), size_t(message.size()), 0, reinterpret_cast<sockaddr *>(&address),
             sizeof address);
    ::close(fd);
}

void tell(int priority, const QString &line)
{
    const QByteArray text = escapeControls(line).toUtf8();
    const QByteArray socketPath = qgetenv("ROSTREL_SYSLOG_SOCKET");
    if (!socketPath.isEmpty())
        return tellSocket(socketPath, priority, text);
    static bool opened = false;
    if (!opened) {
        ::openlog("rostrel", LOG_PID, LOG_MAIL);
        opened = true;
    }
    ::syslog(priority, "%s", text.constData());
}

} // namespace

void auditWrite(const WritePlan &plan, const WriteOutcome &outcome)
{
    const QString target = QStringLiteral("target=") + escapeControls(plan.path);
    const QString head = QStringLiteral("%1 table=%2 %3").arg(who(), escapeControls(plan.tableName), target);
    switch (outcome.kind) {
    case WriteOutcome::Unchanged:
        return;
    case WriteOutcome::Refused:
        tell(LOG_WARNING, QStringLiteral("%1: refused: %2").arg(head, outcome.message));
        return;
    case WriteOutcome::Failed:
        tell(LOG_ERR, QStringLiteral("%1: failed: %2").arg(head, outcome.message));
        if (!outcome.replaced)
            return;
        break;
    case WriteOutcome::Written:
        break;
    }
    const AliasChanges &changes = plan.decision.changes;
    tell(LOG_NOTICE,
         QStringLiteral("%1: written: %2 added, %3 removed, %4 changed")
                 .arg(head, QString::number(changes.added.count), QString::number(changes.removed.count),
                      QString::number(changes.changed.count)));
    for (const QString &mark : changes.marks)
        tell(LOG_NOTICE, QStringLiteral("%1: %2").arg(target, mark));
}

} // namespace rostrel
