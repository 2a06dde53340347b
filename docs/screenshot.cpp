// Renders the README's screenshot from the real window: the example table
// loaded and the aliases file written, as a user would see it.
//
//   screenshot TABLE OUTPUT.png     (run in a scratch folder: it writes "aliases")

#include "body.h"

#include <QApplication>
#include <QCheckBox>
#include <QTextEdit>

#include <cstdio>

using namespace rostrel;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        fprintf(stderr, "usage: screenshot TABLE OUTPUT.png\n");
        return 2;
    }
    Body body;
    body.resize(760, 520);
    body.show();
    body.loadTable(arguments.at(1));
    body.makeAliases();
    body.Log->flush();
    QCoreApplication::processEvents();
    return body.grab().save(arguments.at(2)) ? 0 : 1;
}
