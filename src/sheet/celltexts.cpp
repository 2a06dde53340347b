// Error values and numbers in a cell's text (declared in celltexts.h).

#include "sheet/celltexts.h"

namespace rostrel {

namespace {

// Recognises two kinds of cell text byte by byte: error values by exact, case-sensitive
// comparison, and scientific numbers by one forward pass in which skipDigits() moves a shared
// position over each run of digits.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the digits of `text` from `at`; true when there was one at least.
bool skipDigits(QByteArrayView text, qsizetype &at)
{
    const qsizetype start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at > start;
}

} // namespace

bool isSpreadsheetError(QByteArrayView cell)
{
    // The size is tested before the digits are indexed: four characters and three digits make 7,
    // as in "Err:502".
    if (cell.startsWith("Err:"))
        return cell.size() == 7 && isDigit(cell[4]) && isDigit(cell[5]) && isDigit(cell[6]);
    if (!cell.startsWith('#'))
        return false;
    static const char *const errors[] = {"#NAME?",    "#VALUE!",   "#REF!",   "#N/A",      "#DIV/0!",
                                         "#NUM!",     "#NULL!",    "#SPILL!", "#CALC!",    "#FIELD!",
                                         "#BLOCKED!", "#CONNECT!", "#BUSY!",  "#UNKNOWN!", "#GETTING_DATA"};
    for (const char *error : errors)
        if (cell == QByteArrayView(error))
            return true;
    return false;
}

bool isScientificNumber(QByteArrayView cell)
{
    qsizetype at = 0;
    if (at < cell.size() && (cell[at] == '+' || cell[at] == '-'))
        ++at;
    if (!skipDigits(cell, at))
        return false;
    if (at < cell.size() && (cell[at] == '.' || cell[at] == ',')) {
        ++at;
        // The result is ignored because the fraction's digits may be missing: "1.e5" passes, while
        // ".5e3" has already failed above.
        skipDigits(cell, at);
    }
    if (at == cell.size() || (cell[at] != 'e' && cell[at] != 'E'))
        return false;
    ++at;
    if (at < cell.size() && (cell[at] == '+' || cell[at] == '-'))
        ++at;
    // The exponent must end the cell: "1E+05" stops at 5, its size, but "1e5x" stops at 3 of 4 and
    // is refused.
    return skipDigits(cell, at) && at == cell.size();
}

} // namespace rostrel
