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
// unchanged file) and a dry run tell nothing. Where ROSTREL_SYSLOG_SOCKET
// names a socket (a test's), the lines go there instead, as syslog(3)
// would send them.

#ifndef ROSTREL_AUDIT_H
#define ROSTREL_AUDIT_H

#include "run/aliaswrite.h"

namespace rostrel {

void auditWrite(const WritePlan &plan, const WriteOutcome &outcome);

} // namespace rostrel

#endif // ROSTREL_AUDIT_H
