// Running without a display: a cron job on a mail server, or a caller that
// chose Qt's offscreen platform itself.
//
// Contract: useOffscreenWithoutDisplay() picks the offscreen platform when
// no display is at hand and no platform was chosen. quietenQtOffscreen()
// turns off the warnings Qt itself gives on that platform about what it
// lacks (a window system that takes size hints, a session's runtime
// folder), which cron would mail on every run. It does so by their logging
// categories, not by their words, which change between Qt releases: Qt's
// warnings on the default category (where Qt 6.4 gives both) and on its
// own "qt." categories (where a later Qt may move them), beside the rules
// of messagerules.h. Rostrel's own messages are lines of its own on
// standard error, debug messages or on its "rostrel." categories, so none
// of them is lost; Rostrel's code must not say what matters with qWarning.
// Rules in QT_LOGGING_RULES still take precedence.

#ifndef ROSTREL_OFFSCREEN_H
#define ROSTREL_OFFSCREEN_H

namespace rostrel {

void useOffscreenWithoutDisplay();

// Before the application object exists: true when the platform Qt will
// take is the offscreen one, chosen by QT_QPA_PLATFORM or by "-platform
// offscreen" among the arguments, in Qt's own forms ("Offscreen",
// "offscreen:options", "xcb;offscreen" without a display).
bool choosesOffscreen(int argc, char **argv);

// Once the application object exists: whether Qt took the offscreen platform.
bool runsOffscreen();

void quietenQtOffscreen();

} // namespace rostrel

#endif // ROSTREL_OFFSCREEN_H
