// QTRY_VERIFY, QTRY_COMPARE and the rest, waiting on their condition as
// QTest::qWaitFor waits: QtTest 6.4's own look at it every 50 ms, so that
// each wait for a window's answer or a background load costs up to 50 ms
// more than the answer took, which a suite of such waits pays many times
// over. Here the condition is looked at after each pass of the event loop,
// at most 10 ms apart; what the macros report on a timeout is unchanged.
// Include it after <QtTest>, or instead of it.

#ifndef ROSTREL_QUICKTRY_H
#define ROSTREL_QUICKTRY_H

#include <QElapsedTimer>
#include <QtTest>

// As QtTest's: `qt_test_i` is the time waited, in milliseconds, which its
// timeout message reports; QtTest's step is not taken.
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step) \
    [[maybe_unused]] int qt_test_i = 0; \
    { \
        (void)(step); \
        QElapsedTimer qt_test_clock; \
        qt_test_clock.start(); \
        (void)QTest::qWaitFor([&] { return (QTest::runningTest() && QTest::currentTestFailed()) || (expr); }, \
                              timeoutValue); \
        qt_test_i = int(qt_test_clock.elapsed()); \
    }

#endif // ROSTREL_QUICKTRY_H
