// Renders the README's screenshots from the real window, offscreen: the
// example table loaded, and the dialog "Review changes" open over it,
// showing what Make Aliases would change in an aliases file that a run
// wrote from an older table (one alias fewer, another with other members,
// one since removed).
//
//   screenshot TABLE WINDOW.png REVIEW.png   (run in a scratch folder: it writes "aliases")

#include "window/body.h"
#include "window/reviewdialog.h"

#include "run/aliaswrite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

using namespace rostrel;

namespace {

// The aliases file of the table as it was before: without "coffee", with
// root delivering to carl alone, and with a "printer" alias since removed.
bool writeOlderFile(const QString &table)
{
    const LoadedTable loaded = loadAliasTable(table);
    QStringList lines = loaded.lines.toStringList();
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("coffee:")); });
    for (QString &line : lines)
        if (line.startsWith(QLatin1String("root:")))
            line = QStringLiteral("root:\tcarl");
    lines.append(QStringLiteral("printer:\tfrank"));
    const WriteRequest request;
    WritePlan plan = planWrite(TableState::Usable, table, lines, request);
    return carryOut(plan, request).succeeded();
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        fprintf(stderr, "usage: screenshot TABLE WINDOW.png REVIEW.png\n");
        return 2;
    }
    // Neither the user's remembered layout nor their aliases file.
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    if (!writeOlderFile(arguments.at(1)))
        return 1;
    Body body;
    body.resize(900, 640);
    body.show();
    body.loadTable(arguments.at(1));
    body.Log->flush();
    settle(300);
    if (!body.grab().save(arguments.at(2)))
        return 1;
    body.makeAliases();
    QElapsedTimer clock;
    clock.start();
    while (!body.reviewDialog() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ReviewDialog *review = body.reviewDialog();
    if (!review)
        return 1;
    review->resize(860, 520);
    settle(300);
    const bool saved = review->grab().save(arguments.at(3));
    review->reject();
    return saved ? 0 : 1;
}
