// LibreOffice Calc as the tests run it: headless, with a profile of its own
// in a temporary folder, converting one file into a folder of its own.
//
// Where LibreOffice is not installed the tests that need it are skipped,
// saying so; with ROSTREL_NEED_LIBREOFFICE=1 they fail instead.

#ifndef ROSTREL_LIBREOFFICE_H
#define ROSTREL_LIBREOFFICE_H

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

// Calc's CSV filter: comma, double quote, UTF-8, from line 1, cells as
// shown (the ninth field); the twelfth chooses the sheet (from 1).
const QString calcCsvFilter = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,%1");

// Calc's reading of a CSV file as a person opening it would have it: comma,
// double quote, UTF-8, from line 1, in the locale with the Windows language
// id %1 (1033 English, 1031 German, ...), quoted cells typed too, and
// "detect special numbers" on (dates, times, exponents).
const QString calcCsvReading = QStringLiteral("Text - txt - csv (StarCalc):44,34,76,1,,%1,false,true");

inline QString libreOffice()
{
    return QStandardPaths::findExecutable("soffice");
}

inline bool libreOfficeAtHand(const char *file, int line)
{
    if (!libreOffice().isEmpty())
        return true;
    if (qEnvironmentVariable("ROSTREL_NEED_LIBREOFFICE") == "1")
        QTest::qFail("LibreOffice is not installed (scripts/test installs libreoffice-calc-nogui)", file, line);
    else
        QTest::qSkip("LibreOffice is not installed: spreadsheets are not checked against Calc", file, line);
    return false;
}

#define SKIP_UNLESS_LIBREOFFICE() \
    do { \
        if (!libreOfficeAtHand(__FILE__, __LINE__)) \
            return; \
    } while (false)

// Converts `input` with Calc's `filter` ("ods", "xlsx", calcCsvFilter) into
// folder `outDir`, which holds no such file yet, with a profile of its own
// in `profileDir`, reading `input` with `inputFilter` where that is not ""
// (calcCsvReading); the file made, or "" (with a failure recorded) when Calc
// failed or hung.
inline QString convertWithCalc(const QString &input, const QString &filter, const QString &outDir,
                               const QString &profileDir, const QString &inputFilter = QString())
{
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{"--headless", "--norestore",
                          "-env:UserInstallation=" + QUrl::fromLocalFile(profileDir).toString()};
    if (!inputFilter.isEmpty())
        arguments << "--infilter=" + inputFilter;
    office.start(libreOffice(), arguments + QStringList{"--convert-to", filter, "--outdir", outDir, input});
    const bool finished = office.waitForFinished(180000);
    if (!finished) {
        office.kill();
        office.waitForFinished();
    }
    // A CSV file of a chosen sheet is named after it too: "typed-Aliases.csv".
    const QString extension = filter.section(':', 0, 0);
    const QStringList madeFiles = QDir(outDir).entryList({QFileInfo(input).completeBaseName() + "*." + extension}, QDir::Files);
    const QString made = madeFiles.size() == 1 ? outDir + "/" + madeFiles.first() : QString();
    if (!finished || office.exitCode() != 0 || !QFileInfo::exists(made)) {
        QTest::qFail(qPrintable("Calc did not convert " + input + " to " + filter + ": "
                                + QString::fromLocal8Bit(office.readAll())),
                     __FILE__, __LINE__);
        return QString();
    }
    return made;
}

#endif // ROSTREL_LIBREOFFICE_H
