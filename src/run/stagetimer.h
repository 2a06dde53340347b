// How long each stage of a conversion takes, for the benchmark and for
// whoever wonders: written to the logging category "rostrel.timing", off by
// default; QT_LOGGING_RULES="rostrel.timing.debug=true" shows it. A timer
// given a list records its stage there too, for the window's "Verbose"
// lines.

#ifndef ROSTREL_STAGETIMER_H
#define ROSTREL_STAGETIMER_H

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QString>

namespace rostrel {

Q_DECLARE_LOGGING_CATEGORY(stageTiming)

struct StageTime
{
    QString stage; // as the timing category names it: "load", "expansion", ...
    double ms = 0;
};
using StageTimes = QList<StageTime>;

// Writes "STAGE N ms" to the timing category when it goes out of scope,
// and appends the stage and its time to `record` where one is given.
// { StageTimer timer("load"); ... } gives "rostrel.timing: load 12.345 ms"
class StageTimer
{
public:
    explicit StageTimer(const char *stage, StageTimes *record = nullptr) : stage(stage), record(record)
    {
        clock.start();
    }
    ~StageTimer()
    {
        const double ms = clock.nsecsElapsed() / 1e6;
        qCDebug(stageTiming, "%s %.3f ms", stage, ms);
        if (record)
            record->append({QString::fromLatin1(stage), ms});
    }
    StageTimer(const StageTimer &) = delete;
    StageTimer &operator=(const StageTimer &) = delete;

private:
    const char *stage;
    StageTimes *record;
    QElapsedTimer clock;
};

// The times as one line: "load 12.34 ms, expansion 4.56 ms, lines 6.78 ms".
QString describeStageTimes(const StageTimes &times);

} // namespace rostrel

#endif // ROSTREL_STAGETIMER_H
