// UTF-8 that was read as Windows-1252 or Latin-1 and saved as UTF-8
// again: "Ã¼" where "ü" was meant, "â€™" for "’". Valid UTF-8, so nothing
// else tells it from text; a spreadsheet opened with the wrong character
// set writes it.
//
// Contract: stateless; a text that holds no such run gives "".

#ifndef ROSTREL_MOJIBAKE_H
#define ROSTREL_MOJIBAKE_H

#include <QString>
#include <QStringView>

namespace rostrel {

// The first run of `text` that is the UTF-8 of a character read as
// Windows-1252 (which Latin-1 is, but for 0x80 to 0x9F), or "".
// misdecodedRun(u"mÃ¼ller") == u"Ã¼", misdecodedRun(u"it\u00e2\u20ac\u2122s") == u"\u00e2\u20ac\u2122",
// misdecodedRun(u"müller") == u"", misdecodedRun(u"Ã and ¼") == u""
QString misdecodedRun(QStringView text);

// What the run stood for: "ü" for "Ã¼".
// meantByRun(u"Ã¼") == u"ü"
QString meantByRun(QStringView run);

} // namespace rostrel

#endif // ROSTREL_MOJIBAKE_H
