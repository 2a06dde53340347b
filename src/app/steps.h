// The steps that the switches ask of the window: -r loads a table, -w
// writes the aliases file once it is in, without the review that "Make
// Aliases" shows (the switch is the administrator's confirmation); -o, -f
// and -b say how; --database (and --db-table) names a database table that
// is written first, beside the file.
//
// Contract: the load runs in the background and the write follows once
// the table is in, so that the window answers from the start. The run
// without a window is unattended.h's.
//
// main also wires the window to the application: its finishing() ends
// the event loop, as closing the last window does.

#ifndef ROSTREL_STEPS_H
#define ROSTREL_STEPS_H

class Body;
class QCoreApplication;

namespace rostrel {

struct Options;

void startSteps(Body &body, const Options &options);

// Connects the window's finishing() to the application's quit().
void quitWhenFinishing(const Body &body, const QCoreApplication &app);

} // namespace rostrel

#endif // ROSTREL_STEPS_H
