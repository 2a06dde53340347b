// The audit trail: every write of the aliases file, and every write that
// was refused or failed, told to the system log (syslog(3), facility
// LOG_MAIL), so that "who changed postmaster, when" has an answer there.
//
// Contract: one line for the write, "user=NAME[ login=NAME] table=TABLE
// target=FILE: written: 1 added, 0 removed, 2 changed", then one line for
// each marked change of the summary ("target=FILE: ! privileged alias root
// changed: ..."); a refusal or failure is one line with its reason, at a
// higher priority. Every field has its control characters escaped, so that
// no table name can add a line of its own. A write that was not needed (an
// unchanged file) and a dry run tell nothing.
//
// The lines of a write are made as it is carried out (auditTrailOf) and
// told once the front end has said what the write changed (tellAuditTrail),
// so that a log that stalls holds back nothing of the summary, and a run
// killed meanwhile has said it. Each line is one datagram to the system
// log's socket (/dev/log), sent as syslog(3) sends it; where
// ROSTREL_SYSLOG_SOCKET names a socket (a test's), the lines go there
// instead. A line longer than maxAuditLineBytes is cut to it, saying so
// and how long it was, and keeps the alias and the kind of change whole
// (fittedAuditLine). The log is waited for auditWaitMs in all, however
// many lines a trail has; once that is spent, the rest are offered without
// waiting. A line the log does not take (too long for it, a log that
// stopped reading, a socket no one listens on) is said on standard error,
// with the line, the first maxAuditLinesSaid of a trail; the others not
// taken are counted in one line after them. A machine without a system log
// (no /dev/log) keeps no trail, as with syslog(3).

#ifndef ROSTREL_AUDIT_H
#define ROSTREL_AUDIT_H

#include "run/aliaswrite.h"

#include <QList>
#include <QString>

namespace rostrel {

// One line of the trail, to be told: its priority (LOG_NOTICE, LOG_WARNING,
// LOG_ERR) and its three parts, as fittedAuditLine takes them.
struct AuditLine
{
    int priority = 0;
    QString where;
    QString what;
    QString details;
};
using AuditTrail = QList<AuditLine>;

// The lines that the write of `plan`, ended in `outcome`, leaves in the
// trail; none for an unchanged file.
AuditTrail auditTrailOf(const WritePlan &plan, const WriteOutcome &outcome);

// Tells `trail` to the system log, waiting for it at most auditWaitMs in
// all; what it does not take is said on standard error.
void tellAuditTrail(const AuditTrail &trail);

// How long a trail waits for a log that does not take its lines, in all.
inline constexpr int auditWaitMs = 5000;
// The lines of a trail said each on standard error where the log does not
// take them; the rest are counted.
inline constexpr int maxAuditLinesSaid = 10;

// The most bytes of one line of the audit trail, after "rostrel[PID]: ".
// A datagram to /dev/log may be far longer (the socket's send buffer, some
// 200 KiB), but what the log keeps of one is the log's to say: rsyslog
// keeps 8 KiB by default, and RFC 5424 asks every receiver to take 2048
// octets, the bound kept here with the header's few dozen bytes to spare.
inline constexpr qsizetype maxAuditLineBytes = 2048;

// The line `where` + `what` + `details`, control characters escaped, in
// UTF-8 of at most maxAuditLineBytes: whole when it fits; otherwise the
// details are cut first, then the middle of `where` (a long path), and
// only where both are gone the middle of `what` (the alias and the kind of
// change), ending in " … (cut: N characters in all)".
// fittedAuditLine("target=aliases", ": ! privileged alias root changed", ": " + 300000 characters)
//     == "target=aliases: ! privileged alias root changed: xxxx … (cut: 300049 characters in all)",
//        2048 bytes in all
QByteArray fittedAuditLine(const QString &where, const QString &what, const QString &details);

} // namespace rostrel

#endif // ROSTREL_AUDIT_H
