// The window's import, without the window: an aliases file imported and
// shown, its save, and what is left shown after a save that fails and one
// that works.

#include "window/importsave.h"

#include "scratchfiles.h"

#include <QtTest>

using namespace rostrel;

class TestImportSave : public QObject
{
    Q_OBJECT

private slots:
    void savedOnceShown();
};

void TestImportSave::savedOnceShown()
{
    ScratchWorkingDir dir;
    QVERIFY(dir.isValid());
    UnsavedImport unsaved;
    QVERIFY(!unsaved.isShown());
    QVERIFY(!unsaved.startSave("t.csv")); // nothing to save

    writeFile("aliases", "team: ann, bob\n");
    WindowImport import = importAliasesFile("aliases");
    QVERIFY(import.imported.made);
    unsaved.show(import);
    QVERIFY(unsaved.isShown());
    QCOMPARE(unsaved.shown().aliasesFile, QStringLiteral("aliases"));

    // A save that fails leaves the import shown, to be saved elsewhere.
    std::optional<WindowImport> toSave = unsaved.startSave("gone/t.csv");
    QVERIFY(toSave);
    QCOMPARE(unsaved.savingTo(), QStringLiteral("gone/t.csv"));
    QVERIFY(!saveImportedTable(*toSave, unsaved.savingTo()).saved);
    QVERIFY(unsaved.isShown());

    toSave = unsaved.startSave("t.csv");
    QVERIFY(toSave);
    QVERIFY(saveImportedTable(*toSave, unsaved.savingTo()).saved);
    QCOMPARE(unsaved.saved(), QStringLiteral("t.csv"));
    QVERIFY(!unsaved.isShown());
    QVERIFY(readFile("t.csv").contains("team"));

    // A table loaded instead drops an import shown.
    unsaved.show(import);
    unsaved.drop();
    QVERIFY(!unsaved.isShown());
    QVERIFY(!unsaved.startSave("t.csv"));
}

QTEST_GUILESS_MAIN(TestImportSave)
#include "tst_importsave.moc"
