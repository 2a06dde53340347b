// Which texts a spreadsheet program takes for something else when it opens
// a CSV file, which carries no cell types: it guesses a type for each cell
// on the way in and writes its guess on the way out, so that 007 comes back
// as 7, 1e5 as 100000 and 2024-01-02 in the locale's form of a date.
//
// Contract: stateless, and safe to call from any thread. The answer is for
// LibreOffice Calc (opening a CSV file with "detect special numbers") and
// Excel, in English, German, French, Spanish, Italian, Dutch and Portuguese
// locales. False means none of them takes the text for anything but text;
// true means at least one may. A few texts that it names stay text in Calc,
// but not in Excel ("-x", "@x", "1-2", "2024/01/02"): a warning too many
// rather than one too few.

#ifndef ROSTREL_CELLTYPING_H
#define ROSTREL_CELLTYPING_H

#include <QByteArrayView>
#include <QStringView>

namespace rostrel {

// True when a spreadsheet program, opening `text` as a cell of a CSV file,
// would take it for a number ("007", "0800", "+1555", "1e5", "1.50",
// "1,000", "(5)", "5-", "1 1/2"), a date ("2024-01-02", "1/2/2024",
// "2.1.", "Jan 2", "MARCH1"), a time ("12:30", "1:05 PM"), a percentage
// ("50%"), an amount of money ("$5", "5 €"), a truth value ("true",
// "FALSE", "wahr") or a formula ("=sum", and, as Excel reads them, texts
// that begin with "+", "-" or "@"). The white space around it counts for
// nothing, as the programs pass over it.
// spreadsheetRetypes(u"007") == true, spreadsheetRetypes(u"12:30") == true,
// spreadsheetRetypes(u"ann@example.org") == false, spreadsheetRetypes(u"a-b") == false,
// spreadsheetRetypes(u"x1") == false, spreadsheetRetypes(u"13/13") == false
bool spreadsheetRetypes(QStringView text);

// The same for a text given in UTF-8. A text holding an ASCII character
// that no number, date, time or truth value is written with (as an address
// holds "@"), after an ASCII first character that begins no formula, is
// told without decoding it.
// spreadsheetRetypes(QByteArrayView("007")) == true,
// spreadsheetRetypes(QByteArrayView("ann@example.org")) == false
bool spreadsheetRetypes(QByteArrayView utf8);

} // namespace rostrel

#endif // ROSTREL_CELLTYPING_H
