// What spreadsheets write into a cell's text that was never typed there:
// their error values, and numbers shown in scientific notation.
//
// Contract: stateless functions on one cell's text as UTF-8 bytes; no
// allocation, no failure. A CSV file carries only texts, so these are how
// a CSV reader tells that a spreadsheet had its hands on a cell.

#ifndef ROSTREL_CELLTEXTS_H
#define ROSTREL_CELLTEXTS_H

#include <QByteArrayView>

namespace rostrel {

// True when `cell` is exactly an error value of LibreOffice Calc or Excel:
// #NAME?, #VALUE!, #REF!, #N/A, #DIV/0!, #NUM!, #NULL!, Excel's newer
// #SPILL!, #CALC!, #FIELD!, #BLOCKED!, #CONNECT!, #BUSY!, #UNKNOWN! and
// #GETTING_DATA, and Calc's "Err:" with three digits.
// isSpreadsheetError("#NAME?") == true, isSpreadsheetError("Err:502") == true,
// isSpreadsheetError("#name?") == false, isSpreadsheetError("#old entry") == false
bool isSpreadsheetError(QByteArrayView cell);

// True when `cell` is a number in scientific notation, as a spreadsheet
// shows a large number or re-types "1e5": digits, an optional fraction, E
// or e, an optional sign and digits.
// isScientificNumber("1E+05") == true, isScientificNumber("2.5e-3") == true,
// isScientificNumber("1e") == false, isScientificNumber("e5") == false
bool isScientificNumber(QByteArrayView cell);

} // namespace rostrel

#endif // ROSTREL_CELLTEXTS_H
