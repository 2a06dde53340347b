// Which of Qt's messages a run shows: Rostrel's rules, in one place, since
// each call of QLoggingCategory::setFilterRules replaces all the rules set
// before it. Each function here adds its rule to those set already.
//
// Contract: debug messages on the default category are off once
// quietenDebugMessages() is called, as main does first: every failure they
// report has a line of its own, on standard error or in the log pane, and
// the rest is no news (the default settings file is optional: "Can't open
// config file :  "config.cfg"" is said only as a debug message). The rules
// of the environment take precedence over these, even before the
// application object exists: QT_LOGGING_RULES="default.debug=true" shows
// the debug messages again.

#ifndef ROSTREL_MESSAGERULES_H
#define ROSTREL_MESSAGERULES_H

namespace rostrel {

void quietenDebugMessages();

// Qt's warnings on the default category and on its "qt." categories off
// (offscreen.h says why).
void quietenQtWarnings();

} // namespace rostrel

#endif // ROSTREL_MESSAGERULES_H
