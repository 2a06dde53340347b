// Alias names compared as the mail system compares them.
//
// Contract: postalias and sendmail compare names ignoring the case of ASCII
// letters alone (aliasKey); postfix with smtputf8_enable = yes folds the
// case of every letter in full, as Unicode's case folding does, before it
// looks a name up (foldedName). An ASCII name is folded without ICU.

#ifndef ROSTREL_NAMES_H
#define ROSTREL_NAMES_H

#include <QString>

namespace rostrel {

// The key of a name: ASCII letters in lower case, everything else as it
// is, which is how postalias and sendmail compare names.
// aliasKey("Root") == aliasKey("root"), aliasKey("\u00c4") != aliasKey("\u00e4")
QString aliasKey(const QString &name);

// A name in full case folding, the one that turns one character into
// several where Unicode says so; aliasKey(name) for an ASCII name.
// foldedName("po\ufb06master") == "postmaster", foldedName("Gru\u1e9e") == "gruss"
QString foldedName(const QString &name);

} // namespace rostrel

#endif // ROSTREL_NAMES_H
