// The steps that the switches ask for: -r loads a table, -w writes the
// aliases file, -f lets the write replace what the write policy would keep.
//
// Contract: the steps run in that order. runStepsNow() runs them before it
// returns (-x: no event loop will run) and says whether every step asked
// for succeeded. startSteps() is for a window that stays open: the load runs
// in the background and the write follows once the table is in, so that
// the window answers from the start.

#ifndef ROSTREL_STEPS_H
#define ROSTREL_STEPS_H

class Body;
class Config;

bool runStepsNow(Body &body, Config &config);
void startSteps(Body &body, Config &config);

#endif // ROSTREL_STEPS_H
