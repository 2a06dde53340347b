// A small table that uses every kind of row, the alias lines it gives, and
// an aliases file that a run finds in place.

#ifndef ROSTREL_EXAMPLETABLE_H
#define ROSTREL_EXAMPLETABLE_H

#include <QByteArray>

namespace {

const QByteArray exampleTable = "R,all,staff,boss\n"
                                "R,staff,ann,bob\n"
                                "A,everyone,all\n"
                                "A,team,staff,carl\n"
                                "\n"
                                "#two blank rows give one blank line\n"
                                "C,Staff lists\n"
                                "A,caf\xc3\xa9,\"x,y\",z\n";

const QByteArray exampleLines = "everyone:\tann, bob, boss\n"
                                "team:\tann, bob, carl\n"
                                "\n"
                                "# Staff lists \n"
                                "caf\xc3\xa9:\tx,y, z\n";

const QByteArray oldAliases = "root:\tkeep, these\n";

} // namespace

#endif // ROSTREL_EXAMPLETABLE_H
