// The cases that take seconds each (a sheet of a million rows, Calc
// opening one): tests/CMakeLists.txt names them (rostrel_long_runs), and
// CTest runs them in an entry of their own, NAME_long, labelled "long",
// which scripts/test leaves out and CI runs in a step of its own
// (scripts/test -L long). The program's own entry is told their names
// (ROSTREL_LONG_RUNS, "function" or "function:row", separated by "|") and
// skips them, saying where they run; a case marked but not named there
// runs where it is, so that none is lost.

#ifndef ROSTREL_LONGRUNS_H
#define ROSTREL_LONGRUNS_H

#include <QtTest>

inline bool runsElsewhere()
{
    const QStringList elsewhere = qEnvironmentVariable("ROSTREL_LONG_RUNS").split(u'|', Qt::SkipEmptyParts);
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const char *row = QTest::currentDataTag();
    return elsewhere.contains(function) || (row && elsewhere.contains(function + ':' + QString::fromUtf8(row)));
}

// At the start of a long case.
#define LONG_RUN() \
    do { \
        if (runsElsewhere()) \
            QSKIP("a long run, left to the test's entry labelled long (ctest -L long)"); \
    } while (false)

#endif // ROSTREL_LONGRUNS_H
