// The audit trail (declared in audit.h).

#include "run/audit.h"

#include "text/text.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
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

// The text of `bytes` (UTF-8) up to at most `most` bytes, not ending inside
// a character.
QByteArray utf8Prefix(const QByteArray &bytes, qsizetype most)
{
    if (bytes.size() <= most)
        return bytes;
    qsizetype end = std::max<qsizetype>(most, 0);
    while (end > 0 && (uchar(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

// The same of the last `most` bytes, not starting inside a character.
QByteArray utf8Suffix(const QByteArray &bytes, qsizetype most)
{
    if (bytes.size() <= most)
        return bytes;
    qsizetype start = bytes.size() - std::max<qsizetype>(most, 0);
    while (start < bytes.size() && (uchar(bytes.at(start)) & 0xC0) == 0x80)
        ++start;
    return bytes.mid(start);
}

const QByteArray ellipsis = "\xe2\x80\xa6"; // "…"

// `bytes` in at most `most` bytes: its start and its end, "…" between.
QByteArray middleCut(const QByteArray &bytes, qsizetype most)
{
    if (bytes.size() <= most)
        return bytes;
    const qsizetype room = std::max<qsizetype>(most - ellipsis.size(), 0);
    return utf8Prefix(bytes, room - room / 2) + ellipsis + utf8Suffix(bytes, room / 2);
}

} // namespace

QByteArray fittedAuditLine(const QString &where, const QString &what, const QString &details)
{
    const QByteArray whereBytes = escapeControls(where).toUtf8();
    const QByteArray whatBytes = escapeControls(what).toUtf8();
    const QByteArray detailsBytes = escapeControls(details).toUtf8();
    const QByteArray whole = whereBytes + whatBytes + detailsBytes;
    if (whole.size() <= maxAuditLineBytes)
        return whole;
    const qsizetype characters = escapeControls(where + what + details).size();
    const QByteArray note
            = ' ' + ellipsis + " (cut: " + QByteArray::number(characters) + " characters in all)";
    const qsizetype room = maxAuditLineBytes - note.size();
    // The details go first; a long `where` (a path) keeps its start and
    // end in half of what `what` leaves, and `what` (the alias and the kind
    // of change) is cut in its middle only where it leaves too little.
    const qsizetype whereRoom = std::max((room - whatBytes.size()) / 2, qsizetype(maxAuditLineBytes / 8));
    QByteArray kept = middleCut(whereBytes, whereRoom);
    kept += middleCut(whatBytes, room - kept.size());
    kept += utf8Prefix(detailsBytes, room - kept.size());
    return kept + note;
}

namespace {

// The time as syslog(3) writes it before the line, "Jan  3 15:42:58" (the
// day padded with a space), in local time.
QByteArray timestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::c().toString(now, QStringLiteral("MMM")).toLatin1()
            + QByteArray::number(now.date().day()).rightJustified(3, ' ')
            + QLocale::c().toString(now, QStringLiteral(" hh:mm:ss")).toLatin1();
}

// The system log's socket, as syslog(3) finds it.
constexpr const char *systemLogSocket = "/dev/log";

// Sends `message` as one datagram (or, to a log that takes a stream, as
// one record ended by a NUL, as syslog(3) does), waiting at most `waitMs`
// for the log to take it, not at all for 0; errno is set on false.
bool sendToLog(const QByteArray &socketPath, const QByteArray &message, qint64 waitMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(socketPath.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | (waitMs > 0 ? 0 : SOCK_NONBLOCK), 0);
        if (fd < 0)
            return false;
        if (waitMs > 0) {
            const timeval deadline{time_t(waitMs / 1000), suseconds_t(waitMs % 1000 * 1000)};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &deadline, sizeof deadline);
        }
        bool sent = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (sent) {
            const QByteArray record = type == SOCK_STREAM ? message + '\0' : message;
            sent = ::send(fd, record.constData(), size_t(record.size()), MSG_NOSIGNAL) == record.size();
        }
        const int why = errno;
        ::close(fd);
        errno = why;
        if (sent)
            return true;
        if (why != EPROTOTYPE)
            return false;
    }
    return false;
}

// Why the log did not take a line that failed with `error`.
QByteArray reasonOf(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS)
        return "it took no more lines within the " + QByteArray::number(auditWaitMs / 1000)
                + " s a run waits for it";
    return std::strerror(error);
}

// The lines of one trail told to the log, within one wait for all of them.
class LogTeller
{
public:
    LogTeller()
        : named(qgetenv("ROSTREL_SYSLOG_SOCKET")),
          socketPath(named.isEmpty() ? QByteArray(systemLogSocket) : named), deadline(auditWaitMs)
    { }

    void tell(const AuditLine &line);
    // Says how many lines were not taken beyond those said.
    void finish() const;

private:
    const QByteArray named;
    const QByteArray socketPath;
    const QDeadlineTimer deadline;
    bool noLog = false;
    qsizetype notTaken = 0;
    QByteArray lastReason;
};

void LogTeller::tell(const AuditLine &line)
{
    if (noLog)
        return;
    const QByteArray text = fittedAuditLine(line.where, line.what, line.details);
    const QByteArray message = '<' + QByteArray::number(LOG_MAIL | line.priority) + '>' + timestamp()
            + " rostrel[" + QByteArray::number(::getpid()) + "]: " + text;
    if (sendToLog(socketPath, message, deadline.remainingTime()))
        return;
    // A machine without a system log (no /dev/log) keeps no trail, as
    // syslog(3) keeps none there; a log that is there and refuses the line
    // loses it, so it is said where the run's messages go.
    const int why = errno;
    if (named.isEmpty() && why == ENOENT) {
        noLog = true;
        return;
    }
    lastReason = reasonOf(why);
    if (++notTaken <= maxAuditLinesSaid)
        std::fprintf(
                stderr,
                "rostrel: warning: the system log (%s) did not take this line of the audit trail: %s: %s\n",
                socketPath.constData(), lastReason.constData(), text.constData());
}

void LogTeller::finish() const
{
    if (notTaken <= maxAuditLinesSaid)
        return;
    std::fprintf(stderr,
                 "rostrel: warning: the system log (%s) did not take %lld more lines of the audit trail, not "
                 "shown here: %s; see that the system log runs and reads its socket\n",
                 socketPath.constData(), static_cast<long long>(notTaken - maxAuditLinesSaid),
                 lastReason.constData());
}

} // namespace

AuditTrail auditTrailOf(const WritePlan &plan, const WriteOutcome &outcome)
{
    const QString target = QStringLiteral("target=") + plan.path;
    const QString head = QStringLiteral("%1 table=%2 %3").arg(who(), plan.tableName, target);
    switch (outcome.kind) {
    case WriteOutcome::Unchanged:
        return {};
    case WriteOutcome::Refused:
        return {{LOG_WARNING, head, QStringLiteral(": refused"), QStringLiteral(": ") + outcome.message}};
    case WriteOutcome::Failed:
        if (!outcome.replaced)
            return {{LOG_ERR, head, QStringLiteral(": failed"), QStringLiteral(": ") + outcome.message}};
        break;
    case WriteOutcome::Written:
        break;
    }
    AuditTrail trail;
    if (outcome.kind == WriteOutcome::Failed)
        trail.append({LOG_ERR, head, QStringLiteral(": failed"), QStringLiteral(": ") + outcome.message});
    const AliasChanges &changes = plan.decision.changes;
    trail.append({LOG_NOTICE, head,
                  QStringLiteral(": written: %1 added, %2 removed, %3 changed")
                          .arg(QString::number(changes.added.count), QString::number(changes.removed.count),
                               QString::number(changes.changed.count)),
                  QString()});
    for (const QString &mark : changes.marks) {
        // "! privileged alias root changed: a -> b": the alias and the
        // kind of change, then what it delivers to.
        const qsizetype colon = mark.indexOf(QLatin1String(": "));
        const qsizetype split = colon < 0 ? mark.size() : colon;
        trail.append({LOG_NOTICE, target, QStringLiteral(": ") + mark.left(split), mark.mid(split)});
    }
    return trail;
}

void tellAuditTrail(const AuditTrail &trail)
{
    LogTeller teller;
    for (const AuditLine &line : trail)
        teller.tell(line);
    teller.finish();
}

} // namespace rostrel
