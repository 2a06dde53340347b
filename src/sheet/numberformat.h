// What a number shows in an Excel number format, for the cells of an
// Excel workbook, which stores a number and its format but not the text
// shown.
//
// Contract: a format code is read as Excel reads one: up to four sections
// separated by ";" (positive; negative; zero; text), literals in double
// quotes or after "\", [colors] and [conditions] passed over, [$€-407]
// giving its symbol, "_x" as a space and "*x" as nothing. A section with
// y, m, d, h or s shows a date or time (m after h or before s is minutes;
// [h], [m], [s] count on past a day; AM/PM and A/P make the clock 12-hour),
// one with 0, # or ? shows digits ("." decimals, "," thousands or, at the
// end, thousands off, "%" a percentage, "E+" an exponent). "General" and
// fractions show the number plainly, with at most 15 significant digits.
// Names of months and days are English, as Excel shows them in the United
// States; so are the built-in formats.

#ifndef ROSTREL_NUMBERFORMAT_H
#define ROSTREL_NUMBERFORMAT_H

#include "sheet/spreadsheet.h"

#include <QString>

namespace rostrel {

// The code of Excel's built-in number format `id`, "" for an id it does
// not have (those from 164 on are the file's own).
// builtinNumberFormat(14) == "m/d/yyyy", builtinNumberFormat(10) == "0.00%"
QString builtinNumberFormat(int id);

// What kind of value format `code` shows: Date (a date, with or without a
// time), Time, Percent, Currency or Number.
// numberFormatType("yyyy\\-mm\\-dd") == CellType::Date, numberFormatType("h:mm") == CellType::Time
CellType numberFormatType(const QString &code);

// The text `value` shows in format `code`; a date counts its days from
// 1900 as Excel does (from 1904 where `from1904`).
// shownNumber(0.5, "0.00%") == "50.00%", shownNumber(45293, "yyyy\\-mm\\-dd") == "2024-01-02"
// shownNumber(1234.5, "#,##0.00") == "1,234.50", shownNumber(100000, "General") == "100000"
QString shownNumber(double value, const QString &code, bool from1904 = false);

// The number plainly: at most 15 significant digits, an exponent only
// where the number is very large or small.
// plainNumber(1.5) == "1.5", plainNumber(1e20) == "1E+20"
QString plainNumber(double value);

} // namespace rostrel

#endif // ROSTREL_NUMBERFORMAT_H
