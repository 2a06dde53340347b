// Checks a widget of a form as outside code finds it: by object name, with
// its class, its parent and its cell in the parent's grid layout.

#ifndef ROSTREL_FORMCHECK_H
#define ROSTREL_FORMCHECK_H

#include <QGridLayout>
#include <QWidget>
#include <QtTest>

inline void verifyGridPlacement(const QWidget &root, const QString &name, const QString &className,
                                const QString &parentName, int row, int column)
{
    QWidget *widget = root.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    auto *grid = qobject_cast<QGridLayout *>(widget->parentWidget()->layout());
    QVERIFY(grid);
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    int r, c, rowSpan, columnSpan;
    grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(columnSpan, 1);
}

#endif // ROSTREL_FORMCHECK_H
