// Look-alike names: aliases that a reader of the table or of the aliases
// file would take for other names than they are.
//
// Contract: each alias that the file holds gives at most one warning, on
// its line, naming all that is wrong with its name:
//  - it mixes scripts, Latin with Cyrillic or Greek and the like (what
//    ICU's spoof checker finds less than moderately restrictive: Latin
//    with Han, kana or Hangul passes; Common and Inherited characters,
//    digits, signs and marks, belong to no script);
//  - it is written with compatibility characters, fullwidth letters or
//    ligatures (its NFKC form is not its NFC form), naming its NFKC form;
//  - it looks like an alias on an earlier line, naming that alias and its
//    line: the ICU skeletons of their NFKC forms are equal, the ASCII
//    letters of both in lower case or of both in upper case (the mail
//    system holds such names for one), and they don't fold to one name
//    (aliaschecks.h warns about those);
//  - else, a name outside ASCII, it looks like root, postmaster, abuse or
//    MAILER-DAEMON, naming it.
// Two ASCII names are never look-alikes: "rn" and "m", "l" and "1" would
// flood clean tables. Only a name outside ASCII can mix scripts or hold
// compatibility characters, so a table of ASCII names costs one pass over
// its names and no ICU at all. Otherwise ICU skeletons the names outside
// ASCII alone; an ASCII name's skeleton is made from those of its
// characters, taken from ICU once (skeletons_p.h), and only an ASCII name
// with a key of a name outside ASCII is compared further: one pass over
// the names, keys compared through hashes, never name against name.

#ifndef ROSTREL_LOOKALIKES_H
#define ROSTREL_LOOKALIKES_H

#include "table/aliastable.h"
#include "table/problem.h"

#include "table/nameindex.h"

#include <QString>

namespace rostrel {

// `aliasRows` gives the row of each alias that the file holds, by its
// aliasKey, as AliasRowChecker::aliasRows() does.
// {"A", "r\u043e\u043et", "x"} gives on line 1: alias "r\u043e\u043et" mixes the
// scripts Latin and Cyrillic; it looks like "root"
void findLookalikes(const AliasTable &table, const NameIndex &aliasRows, const QString &source,
                    Problems &problems);

} // namespace rostrel

#endif // ROSTREL_LOOKALIKES_H
