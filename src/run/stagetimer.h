// How long each stage of a conversion takes, for the benchmark and for
// whoever wonders: written to the logging category "rostrel.timing", off by
// default; QT_LOGGING_RULES="rostrel.timing.debug=true" shows it.

#ifndef ROSTREL_STAGETIMER_H
#define ROSTREL_STAGETIMER_H

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace rostrel {

Q_DECLARE_LOGGING_CATEGORY(stageTiming)

// Writes "STAGE N ms" to the timing category when it goes out of scope.
// { StageTimer timer("load"); ... } gives "rostrel.timing: load 12.345 ms"
class StageTimer
{
public:
    explicit StageTimer(const char *stage) : stage(stage) { clock.start(); }
    ~StageTimer() { qCDebug(stageTiming, "%s %.3f ms", stage, clock.nsecsElapsed() / 1e6); }
    StageTimer(const StageTimer &) = delete;
    StageTimer &operator=(const StageTimer &) = delete;

private:
    const char *stage;
    QElapsedTimer clock;
};

} // namespace rostrel

#endif // ROSTREL_STAGETIMER_H
