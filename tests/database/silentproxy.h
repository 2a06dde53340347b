// A server that stops answering: a TCP proxy on 127.0.0.1 in front of the
// tests' own PostgreSQL (its Unix socket, where logins are trusted), which
// forwards every connection until the client sends a statement (a Query
// or a Parse message) whose text holds a given word, and from then on
// forwards nothing either way while it holds the connection open, as a
// pooler with no free backend or a server behind a broken firewall does.
// Every connection is closed when the proxy goes, which ends the sessions
// it held (their transactions roll back).
//
// Or, in place of the silence, it answers that statement with rows for
// ever (Answer::EndlessRows), as a hostile server may.
//
// The client must not ask for TLS or GSS encryption
// (?sslmode=disable&gssencmode=disable): the proxy reads the client's
// messages as they are.

#ifndef ROSTREL_SILENTPROXY_H
#define ROSTREL_SILENTPROXY_H

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

class SilentProxy
{
public:
    // `socketPath`: the server's socket; `holdAt`: the word of the first
    // statement not forwarded ("" for the first statement after the login).
    enum class Answer { Nothing, EndlessRows };

    SilentProxy(const QString &socketPath, const QByteArray &holdAt, Answer answer = Answer::Nothing)
        : upstream(socketPath.toLocal8Bit()), word(holdAt), answer(answer)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || ::pipe(wake) != 0)
            return;
        listenPort = ntohs(address.sin_port);
        worker = std::thread([this] { serve(); });
    }
    ~SilentProxy()
    {
        if (worker.joinable()) {
            stopping = true;
            const char byte = 0;
            (void)!::write(wake[1], &byte, 1);
            worker.join();
        }
        for (const Pair &pair : pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        for (int fd : {listener, wake[0], wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    SilentProxy(const SilentProxy &) = delete;
    SilentProxy &operator=(const SilentProxy &) = delete;

    // 0 when it could not listen.
    int port() const { return listenPort; }
    // Whether a statement was held: the client got as far as the word.
    bool held() const { return holding; }

private:
    struct Pair
    {
        int client;
        int server;
        QByteArray fromClient; // bytes not forwarded yet: at most one message, cut
        bool started = false;  // the startup packet went
        bool held = false;     // nothing goes any more
        bool flooding = false; // rows go to the client for ever
        QByteArray toClient;   // of the rows, what did not go yet
    };

    void serve()
    {
        while (!stopping) {
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            std::vector<Pair *> owners{nullptr, nullptr};
            for (Pair &pair : pairs) {
                if (pair.flooding) {
                    fds.push_back({pair.client, POLLOUT, 0});
                    owners.push_back(&pair);
                }
                if (pair.held)
                    continue;
                fds.push_back({pair.client, POLLIN, 0});
                owners.push_back(&pair);
                fds.push_back({pair.server, POLLIN, 0});
                owners.push_back(&pair);
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                return;
            if (fds[1].revents & POLLIN)
                accept();
            for (size_t i = 2; i < fds.size(); ++i) {
                if (owners[i]->flooding && fds[i].events == POLLOUT) {
                    if (fds[i].revents)
                        flood(*owners[i]);
                    continue;
                }
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || owners[i]->held)
                    continue;
                Pair &pair = *owners[i];
                char buffer[65536];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    // One side closed: so does the other, as a proxy does.
                    ::shutdown(pair.client, SHUT_RDWR);
                    ::shutdown(pair.server, SHUT_RDWR);
                    pair.held = true;
                    continue;
                }
                if (fds[i].fd == pair.server)
                    sendAll(pair.client, buffer, size_t(got));
                else
                    fromClient(pair, QByteArray(buffer, int(got)));
            }
        }
    }

    void accept()
    {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, upstream.constData(), sizeof address.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        pairs.push_back(Pair{client, server, {}, false, false, false, {}});
    }

    // Forwards the client's whole messages until the one to hold.
    void fromClient(Pair &pair, const QByteArray &bytes)
    {
        pair.fromClient += bytes;
        for (;;) {
            const QByteArray &pending = pair.fromClient;
            const int typeBytes = pair.started ? 1 : 0; // the startup packet has no type
            if (pending.size() < typeBytes + 4)
                return;
            quint32 length = 0;
            std::memcpy(&length, pending.constData() + typeBytes, 4);
            const qsizetype whole = typeBytes + qsizetype(ntohl(length));
            if (pending.size() < whole)
                return;
            const QByteArray message = pending.left(whole);
            const char type = pair.started ? message.at(0) : 0;
            if ((type == 'Q' || type == 'P') && message.contains(word)) {
                pair.held = true;
                holding = true;
                if (answer == Answer::EndlessRows) {
                    // Parsed and bound, for the extended protocol; then
                    // the rows' description: one text column.
                    QByteArray start = type == 'P' ? QByteArray("1\0\0\0\x04" "2\0\0\0\x04", 10) : QByteArray();
                    const QByteArray field = QByteArray("c\0", 2) + QByteArray(4, 0) + QByteArray(2, 0) + QByteArray("\0\0\0\x19", 4)
                            + QByteArray("\xff\xff", 2) + QByteArray("\xff\xff\xff\xff", 4) + QByteArray(2, 0);
                    start += message_('T', QByteArray("\0\x01", 2) + field);
                    sendAll(pair.client, start.constData(), size_t(start.size()));
                    pair.flooding = true;
                }
                return;
            }
            sendAll(pair.server, message.constData(), size_t(message.size()));
            pair.fromClient.remove(0, whole);
            pair.started = true;
        }
    }

    static QByteArray message_(char type, const QByteArray &body)
    {
        const quint32 length = htonl(quint32(body.size() + 4));
        return type + QByteArray(reinterpret_cast<const char *>(&length), 4) + body;
    }

    // A batch of rows of "x"; the client gone, no more.
    void flood(Pair &pair)
    {
        static const QByteArray rows = [] {
            const QByteArray row = message_('D', QByteArray("\0\x01\0\0\0\x01x", 7));
            return row.repeated(4096);
        }();
        if (pair.toClient.isEmpty())
            pair.toClient = rows;
        const ssize_t sent = ::send(pair.client, pair.toClient.constData(), size_t(pair.toClient.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            pair.toClient.remove(0, sent);
        else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            pair.flooding = false;
    }

    static void sendAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data += sent;
            size -= size_t(sent);
        }
    }

    QByteArray upstream;
    QByteArray word;
    Answer answer;
    int listener = -1;
    int wake[2] = {-1, -1};
    int listenPort = 0;
    std::list<Pair> pairs;
    std::atomic_bool stopping{false};
    std::atomic_bool holding{false};
    std::thread worker;
};

#endif // ROSTREL_SILENTPROXY_H
