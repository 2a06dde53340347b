// The steps that the switches ask for: -r loads a table, -w writes the
// aliases file, -f lets the write replace what the write policy would keep.
//
// Contract: the steps run in that order, and none runs when a settings file
// could not be read whole (it may have held any step or switch). What a run
// did and whether it failed is decided here alone: runStepsNow() runs the
// steps before it returns (-x: no event loop will run) and gives the run's
// outcome. startSteps() is for a window that stays open: the load runs in
// the background and the write follows once the table is in, so that the
// window answers from the start.

#ifndef ROSTREL_STEPS_H
#define ROSTREL_STEPS_H

#include <QString>

class Body;
class Config;

namespace rostrel {

struct RunOutcome
{
    // Every step asked for succeeded: the settings were read, the table
    // (-r) was read without errors, the aliases file (-w) was written.
    bool succeeded = true;
    // What the write changed, as one line; "" when it changed no alias or
    // nothing was written.
    QString changes;

    // 0 when the run succeeded, else 1.
    int exitStatus() const { return succeeded ? 0 : 1; }
};

RunOutcome runStepsNow(Body &body, Config &config);
void startSteps(Body &body, Config &config);

} // namespace rostrel

#endif // ROSTREL_STEPS_H
