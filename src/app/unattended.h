// The run without a window (-x, -n, --diff): load, check, compare, guard,
// replace, and say on the standard streams what happened.
//
// Contract: needs no display and no widget: a core application at most.
// Problems and refusals go to standard error, one line each, in the words
// the window shows, each problem marked an error or a warning
// ("t.csv:3: error: ..."); a run that fails ends with a line that says
// what was written (a run that only loads: "Nothing written: the table
// t.csv has 2 errors"). What a write changed goes to standard output, and only
// when an alias changed, so that cron mails exactly the runs that changed
// aliases: the summary line, then each marked change (a line starting with
// "!"). --diff prints the change as a unified diff to standard output; -n
// stops before the replacement, creating nothing, with the status the
// write would have given. Returns the exit status: 0 when every step asked
// for worked (or would), 1 otherwise.

#ifndef ROSTREL_UNATTENDED_H
#define ROSTREL_UNATTENDED_H

namespace rostrel {

struct Options;

int runUnattended(const Options &options);

} // namespace rostrel

#endif // ROSTREL_UNATTENDED_H
