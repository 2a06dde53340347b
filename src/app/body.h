// Body: the main window. "Load CSV" opens a file dialog; the chosen table is
// loaded, its references expanded and its alias lines shown in the log pane.
// "Make Aliases" writes those lines to the file "aliases" in the working
// directory.
//
// Contract: every failure is reported twice, as a debug message and as a red
// line in the log pane, and the window goes on. The work itself is done by
// the widget-free functions of src/aliases; the operations here keep the
// window's state and talk to the pane.

#ifndef ROSTREL_BODY_H
#define ROSTREL_BODY_H

#include "aliases/aliastable.h"
#include "ui_body.h"

#include <QColor>
#include <QFileDialog>
#include <QFrame>

class Body : public QFrame, public Ui_Body
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);

    void loadCsv(const QString &fname);
    void expandReferences();
    int substituteReference(int referenceRow, const QString &name, const QStringList &members);
    void buildAliasLines();

    // Shows `message` in red in the log pane and writes it as a debug message.
    void report(const QString &message);

    QFileDialog fileDialog;
    QString csvFileName;
    AliasTable table;
    QStringList aliasLines;
    // Whether the last load failed (its file could not be opened, or its
    // references could not be expanded to the end), and whether the last
    // write of the aliases file failed; unattended runs exit with 1 then.
    bool loadFailed = false;
    bool aliasesWriteFailed = false;

signals:
    void log(const QString &msg, const QColor c = QColor(0, 0, 0));
    void finishing();

public slots:
    void csvFileSelected(const QString &fname);
    void makeAliases();
};

#endif // ROSTREL_BODY_H
