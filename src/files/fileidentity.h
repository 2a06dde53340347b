// Whether two names lead to one file.

#ifndef ROSTREL_FILEIDENTITY_H
#define ROSTREL_FILEIDENTITY_H

#include <QString>

namespace rostrel {

// True when `a` and `b` name the same file: through links and hard links
// where both are there, by their absolute paths where one is not. "-" is
// standard input, the file it was opened on.
// sameFile("t.csv", "./t.csv") == true, sameFile("-", "t.csv") with "< t.csv" == true
bool sameFile(const QString &a, const QString &b);

} // namespace rostrel

#endif // ROSTREL_FILEIDENTITY_H
