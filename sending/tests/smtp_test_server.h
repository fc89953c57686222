#pragma once
// A scripted SMTP peer on loopback, run by the test's own event loop (the
// client's nested waits serve it). Each connection plays the next script: a
// greeting, then one reply per line received. A reply may hold several lines
// joined by CR LF. Special replies: "!raw:" + bytes sent as they are,
// "!rawclose:" the same then closes, "!close" closes the connection,
// "!reset" resets it (closed with a zero linger), "!rawreset:" + bytes sent
// as they are before the reset,
// "!silent" never answers, "!slow:" + milliseconds + ":" + reply answers
// after that pause. QUIT is always answered "221 bye" and closes.
// After a reply beginning with 354 the server takes message data up to the
// final "." line.
#include <QByteArray>
#include <QTcpServer>

#include <functional>
#include <string>
#include <vector>

class QTcpSocket;

class TScriptServer : public QObject {
    Q_OBJECT
public:
    using TScript = std::vector<std::string>;
    explicit TScriptServer(std::vector<TScript> sessions);
    ~TScriptServer() override;

    quint16 Port() const { return FServer.serverPort(); }
    // Every line received, and "<connect>" at each new connection, "<data>"
    // where a message body was taken.
    std::vector<std::string> Received;
    std::vector<QByteArray> Bodies;  // raw, as sent on the wire (dot-stuffed)
    // When set, answers every line after the greeting in place of the script
    // ("<data>" for the end of a message body).
    std::function<std::string(const std::string& line)> Responder;
    // Sends a reply on the latest connection now (to a line the script or
    // the responder left unanswered with "!silent").
    void Answer(const std::string& reply);

private:
    struct TConnection;
    void OnConnection();
    void OnReadable(TConnection* c);
    void Reply(TConnection* c, const std::string& reply);

    QTcpServer FServer;
    std::vector<TScript> FSessions;
    std::vector<TConnection*> FConnections;
    size_t FNext = 0;
};
