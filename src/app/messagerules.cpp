// Rostrel's rules for Qt's messages (declared in messagerules.h).

#include "messagerules.h"

#include <QLoggingCategory>
#include <QStringList>

namespace rostrel {

namespace {

// The rules added so far, kept for the whole run and never shortened.
QStringList &rules()
{
    static QStringList set;
    return set;
}

void addRules(const QStringList &more)
{
    // A rule already held is skipped, so calling quietenQtWarnings() both before and after
    // QApplication exists leaves three lines at most, not five.
    for (const QString &rule : more)
        if (!rules().contains(rule))
            rules().append(rule);
    QLoggingCategory::setFilterRules(rules().join(u'\n'));
}

} // namespace

void quietenDebugMessages()
{
    addRules({QStringLiteral("default.debug=false")});
}

void quietenQtWarnings()
{
    addRules({QStringLiteral("default.warning=false"), QStringLiteral("qt.*.warning=false")});
}

} // namespace rostrel
