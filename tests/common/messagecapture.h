// Collects every Qt message written while an instance lives, so a test can
// check both that a diagnostic appears word for word and that no other does.

#ifndef ROSTREL_MESSAGECAPTURE_H
#define ROSTREL_MESSAGECAPTURE_H

#include <QStringList>
#include <QtGlobal>

class MessageCapture
{
public:
    MessageCapture() : previous(qInstallMessageHandler(&MessageCapture::collect))
    {
        collected().clear();
    }
    ~MessageCapture() { qInstallMessageHandler(previous); }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const { return collected(); }

private:
    static QStringList &collected()
    {
        static QStringList list;
        return list;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        collected().append(message);
    }

    QtMessageHandler previous;
};

#endif // ROSTREL_MESSAGECAPTURE_H
