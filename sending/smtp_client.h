#pragma once
// The SMTP client of the send loop: opens a session (greeting, then EHLO, or
// HELO when EHLO is refused; STARTTLS when offered; AUTH LOGIN when set up),
// sends one message at a time (sender, recipients and DATA in one write when
// the server offers PIPELINING) to a list of envelope addresses with a fixed
// number of attempts, probes the relay service, and keeps the session log and
// the raw transcript.
#include "sending/tag_socket.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

// The SMTP settings of a campaign or of the program's defaults.
struct TSmtpSetup {
    std::string Server;  // without port
    std::string Sender;
    bool Auth = false;
    std::string UserName;
    std::string Password;  // plain in memory
    int TimeOut = 60;      // seconds
    int Port = 25;         // 0 and 25 both mean the standard port
    int Security = 0;      // TSmtpSecurity
};

// How the connection is protected.
enum TSmtpSecurity : int {
    ssAutomatic = 0,   // STARTTLS when offered; TLS from the first byte on port 465
    ssStartTls = 1,    // STARTTLS required: no session in clear
    ssImplicitTls = 2, // TLS from the first byte, whatever the port
};

class ESpamError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// The sender's address cannot go into the envelope: the send fails before
// the server is asked anything.
class EUnusableSender : public ESpamError {
public:
    using ESpamError::ESpamError;
};

// State of one envelope address during TSPAM::Send.
enum : int {
    asFailed = -1,
    asPending = 0,
    asSent = 1,
    asAccepted = 2,  // accepted at RCPT TO in the current attempt
};

struct TSmtpAddress {
    std::string Address;
    int State = asPending;
    std::string Reply = {};  // the server's answer to a refused RCPT TO (empty otherwise)
};
using TSmtpAddressList = std::vector<TSmtpAddress>;

class TSPAM : public TagSocket {
    Q_OBJECT
public:
    explicit TSPAM(QObject* owner = nullptr);

    int MaxTry = 3;
    bool Auth = false;
    std::string UserName;
    std::string Password;
    std::string SenderAddress;
    std::string LastCommand;
    int LastReplyCode = 0;       // 0: no reply cached
    std::string SessionLogFile;  // empty: no session log
    bool RelayGreeting = false;
    bool RequireTls = false;  // refuse a session the server would keep in clear
    // What ended the last Send or RelayProbe that failed: the socket's error
    // code (seTimedOut for a wait that ran out; 0 when the server refused),
    // and the server's own reply line to a refusal (empty when none came).
    int LastErrorCode = 0;
    std::string LastRefusal;
    // Called once a message and its end are written, while the server's
    // verdict is awaited: the caller may prepare its next message then. It
    // must neither throw nor change the message being sent (a failed attempt
    // sends it again).
    std::function<void()> OnDataWritten;
    // Called when an attempt failed and Send tries again (`attempt` is the
    // next one, from 2), after LastErrorCode and LastRefusal say why.
    std::function<void(int attempt, const std::string& message)> OnRetry;

    void Setup(const TSmtpSetup& setup);
    void Open();
    void Close() noexcept;
    void Send(TSmtpAddressList& addresses, QIODevice& message);
    int RelayProbe();

    // Dialogue primitives. `logged` replaces the line in every log.
    void SendCommand(std::string_view line) { SendCommand(line, line); }
    void SendCommand(std::string_view line, std::string_view logged);
    int ReplyCode();
    void _SendLine(std::string_view line) { _SendLine(line, line); }
    void _SendLine(std::string_view line, std::string_view logged);
    // The message body after DATA, ended by the "." line.
    void _SendStream(QIODevice& stream);
    void LogTo(std::string_view text);

    // An envelope address that could smuggle a command into the dialogue.
    static bool IsSafeAddress(std::string_view address);
    std::string SenderText() const;

private:
    void SendOnce(TSmtpAddressList& addresses, QIODevice& message);
    int SendEnvelopeAhead(const std::string& mailFrom, TSmtpAddressList& addresses);
    void Authenticate();
    void StartTlsIfOffered();
    void LogEvent(std::string_view text);
    bool IsSimul() const;
    bool SessionUp() const { return Connected() && !ServerClosed(); }
    [[noreturn]] void FailOpen(const char* key);
    // The reply just read refuses the command, or none came (the connection
    // went); `logged` writes the refusal to the session log (a refused sender).
    [[noreturn]] void Refused(bool logged);
    void NoteFailure(const std::exception& e);

    std::string FOpenRefusal;   // the reply that made the opening fail
    bool FPipelining = false;   // the session's server takes commands ahead of replies
};
