// Loading a table that is not a file yet: CSV text made in memory (an
// imported aliases file), read, expanded and built into lines as
// tableload.h loads a file, so that the window can show it before it is
// saved.
//
// Contract: the result is what loadAliasTable() gives for a file holding
// `csv`, its problems naming `source`; nothing is read or written.

#ifndef ROSTREL_TEXTLOAD_H
#define ROSTREL_TEXTLOAD_H

#include "run/tableload.h"

#include <QByteArray>
#include <QString>

namespace rostrel {

LoadedTable loadCsvText(const QByteArray &csv, const QString &source);

} // namespace rostrel

#endif // ROSTREL_TEXTLOAD_H
