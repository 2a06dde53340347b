// The lines of a virtual alias table (Postfix virtual(5)) as postmap reads
// them: "key value", the key up to the first white space, the value the
// rest of the logical line without the white space around it. Comments,
// blank lines and continuation lines are as in an aliases file
// (aliasesreader.h), which reads such a file given MapForm::Virtual.

#ifndef ROSTREL_VIRTUALFORM_H
#define ROSTREL_VIRTUALFORM_H

#include <QByteArrayView>

namespace rostrel {

// Where the key of the logical line `line` ends: the index of its first
// white space, or -1 when it has none (a key without a value).
// virtualKeyEnd("sales@example.org\tann, bob") == 17, virtualKeyEnd("root") == -1
qsizetype virtualKeyEnd(QByteArrayView line);

// The value of `line`, without the white space around it; empty when
// there is none.
// virtualValue("sales@example.org\t ann, bob ") == "ann, bob"
QByteArrayView virtualValue(QByteArrayView line);

} // namespace rostrel

#endif // ROSTREL_VIRTUALFORM_H
