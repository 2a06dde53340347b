// Alias names compared as the mail system compares them.

#ifndef ROSTREL_NAMES_H
#define ROSTREL_NAMES_H

#include <QString>

namespace rostrel {

// The key of a name: ASCII letters in lower case, everything else as it
// is, which is how postalias and sendmail compare names.
// aliasKey("Root") == aliasKey("root"), aliasKey("\u00c4") != aliasKey("\u00e4")
QString aliasKey(const QString &name);

} // namespace rostrel

#endif // ROSTREL_NAMES_H
