#include "sending/smtp_client.h"

#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/process_messages.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <algorithm>

namespace {

// Stands for an AUTH LOGIN answer in every log: the base-64 of a password is
// the password.
constexpr std::string_view kMaskedSecret = "XXXXXX";

// The current date and time in the system's short date and long time format,
// written as the program's other logs write it.
std::string LogStamp() { return DateTimeToStr(QDateTime::currentDateTime()); }

std::string Stamped(std::string_view marker, std::string_view text) {
    std::string line = "[" + LogStamp() + "] ";
    line.append(marker).append(" : ").append(text);
    return line;
}

// Whether an EHLO reply lists an extension (a keyword after the code).
bool OffersExtension(const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& line : lines) {
        if (line.size() < 4 + name.size()) continue;
        std::string_view keyword(line);
        keyword.remove_prefix(4);
        keyword = keyword.substr(0, keyword.find(' '));
        if (SameTextAscii(keyword, name)) return true;
    }
    return false;
}

}  // namespace

TSPAM::TSPAM(QObject* owner) : TagSocket(owner) {
    ServiceName = "smtp";
    DefaultPort = 25;
    SetTimeOut(60);
}

// The whole server, port suffix included: "simul:2525" names a real host.
bool TSPAM::IsSimul() const { return SameTextAscii(Server, "simul"); }

// What the user is told of a sender's address that cannot go into MAIL FROM
// (a name with it, angle brackets, a line break).
std::string TSPAM::SenderText() const {
    std::string shown;
    for (char c : SenderAddress) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    return StringReplaceAll(Translate("qsSmtpSenderUnusable", true), "%s", shown);
}

bool TSPAM::IsSafeAddress(std::string_view address) {
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    return true;
}

// ---------------------------------------------------------------------------
// Logs

void TSPAM::LogTo(std::string_view text) {
    if (SessionLogFile.empty()) return;
    QFile file(cp1252::ToQString(SessionLogFile));
    std::string line;
    bool ok;
    if (SameTextAscii(text, "\xA4" "CLEARALL" "\xA4")) {
        ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        line = LogStamp();
    } else {
        ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
        line = text;
    }
    line += "\r\n";
    if (!ok || file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()) ||
        !file.flush())
        throw ESpamError("I/O error: " + cp1252::FromQString(file.errorString()) + " (" + SessionLogFile + ")");
}

void TSPAM::LogEvent(std::string_view text) {
    if (!SessionLogFile.empty()) LogTo(Stamped("---", text));
}

void TSPAM::Setup(const TSmtpSetup& setup) {
    Server = setup.Server;
    if (setup.Port != 25 && setup.Port != 0) Server += ":" + std::to_string(setup.Port);
    ImplicitTls = setup.Security == ssImplicitTls || (setup.Security == ssAutomatic && setup.Port == 465);
    RequireTls = setup.Security == ssStartTls;
    SenderAddress = setup.Sender;
    SetTimeOut(setup.TimeOut);
    Auth = setup.Auth;
    UserName = setup.UserName;
    Password = setup.Password;
    if (SessionLogFile.empty()) return;
    LogTo("\xA4" "CLEARALL" "\xA4");
    LogTo("--------------------");
    LogTo("Serveur : " + setup.Server + " (" + std::to_string(setup.Port) + ") : " + std::to_string(setup.TimeOut));
    LogTo("");
    LogTo("Emetteur : " + setup.Sender);
    if (setup.Auth) {
        LogTo("Authentification : " + setup.UserName + " (XXXXXX)");
        LogTo("                   mot de passe cach\xE9 par s\xE9" "curit\xE9");
    } else {
        LogTo("Pas d'authentification.");
    }
    LogTo("====================");
}

// ---------------------------------------------------------------------------
// Dialogue primitives

void TSPAM::_SendLine(std::string_view line, std::string_view logged) {
    SendLine(line, logged);
    if (!SessionLogFile.empty()) LogTo(Stamped(">>>", logged));
}

void TSPAM::_SendStream(QIODevice& stream) {
    SendStream(stream, true, true);
    if (SessionLogFile.empty()) return;
    stream.seek(0);
    const QByteArray body = stream.readAll();
    LogTo(Stamped(">>>", std::string_view(body.constData(), static_cast<size_t>(body.size()))));
    LogTo(Stamped(">>>", "."));
}

void TSPAM::SendCommand(std::string_view line, std::string_view logged) {
    LastCommand = logged;
    _SendLine(line, logged);
    LastReplyCode = 0;
    ReplyCode();
    if (!SessionLogFile.empty()) LogTo(Stamped("<<<", LastReply));
}

int TSPAM::ReplyCode() {
    if (LastReplyCode == 0) LastReplyCode = ReadReply();
    return LastReplyCode;
}

// ---------------------------------------------------------------------------
// Session

void TSPAM::FailOpen(const char* key) {
    const std::string text = Translate(key, true);
    FOpenRefusal = LastReplyCode > 0 ? LastReply : std::string();
    Close();
    LogEvent(text);
    throw ESpamError(text);
}

void TSPAM::Refused(bool logged) {
    // No reply at all is no refusal: the connection was cut.
    if (LastReplyCode < 0) RaiseSocketError(10054);
    const std::string text = Translate("qsSmtpError", true);
    if (logged) LogEvent(text);
    throw ESpamError(text);
}

void TSPAM::StartTlsIfOffered() {
    if (Encrypted() || !OffersExtension(LastReplyLines, "STARTTLS")) return;
    SendCommand("STARTTLS");
    // Going on in clear after an offered upgrade was refused would put the
    // password and the recipients' data on a line that an intruder may have
    // stripped of its TLS.
    if (ReplyCode() != 220) FailOpen("qsSmtpOpenError");
    // Bytes sent before the handshake were not protected by it: a server
    // (or an intruder) must not slip them into the encrypted session.
    if (BytesBuffered() > 0) RaiseSocketError(seInvalidReply, "data after STARTTLS");
    StartTls();
    SendCommand("EHLO " + LocalHostName);
    if (ReplyCode() != 250) SendCommand("EHLO");
}

// The prompts of AUTH LOGIN are free text ("Username:", "User Name", a
// translation...). A prompt that names neither the user nor the password is
// answered in the mechanism's order and a further one is cancelled ("*"), so
// the exchange never waits for a reply that cannot come.
void TSPAM::Authenticate() {
    bool userSent = false;
    bool passwordSent = false;
    SendCommand("AUTH LOGIN");
    // Two answers and a cancel are all the mechanism needs: a server that
    // keeps asking ends the exchange as a refusal.
    for (int round = 0; ReplyCode() == 334 && round < 4; ++round) {
        LastReplyCode = 0;
        std::string prompt;
        if (LastReply.size() > 4)
            for (char c : Base64Decode(LastReply.substr(4)))
                if (c != ':' && c != ' ' && c != '\0') prompt.push_back(c);
        bool askUser = SameTextAscii(prompt, "username") || SameTextAscii(prompt, "user");
        bool askPassword = SameTextAscii(prompt, "password");
        if (!askUser && !askPassword) {
            askUser = !userSent;
            askPassword = userSent && !passwordSent;
        }
        if (askUser) {
            userSent = true;
            SendCommand(Base64EncodeLine(UserName), kMaskedSecret);
        } else if (askPassword) {
            passwordSent = true;
            SendCommand(Base64EncodeLine(Password), kMaskedSecret);
        } else {
            SendCommand("*");
        }
    }
    if (ReplyCode() / 100 != 2) FailOpen("qsSmtpAuthError");
}

void TSPAM::Open() {
    if (IsSimul()) return;
    FPipelining = false;
    ResetState();
    PrepareConnect();
    LastReplyCode = 0;
    ConnectSocket();
    ReplyCode();
    RelayGreeting = LastReply.find("220 Flindor SMTP Relay") != std::string::npos;
    if (ReplyCode() == 220) {
        // EHLO whether or not the session logs in, so that a server offering
        // STARTTLS gets the recipients' data encrypted too; a server that
        // refuses EHLO is greeted with HELO and the session stays in clear.
        SendCommand("EHLO " + LocalHostName);
        if (ReplyCode() != 250) SendCommand("EHLO");
        if (ReplyCode() == 250) {
            StartTlsIfOffered();
            if (RequireTls && !Encrypted()) FailOpen("qsSmtpTlsRequired");
            // What the server offers after the upgrade is what counts.
            FPipelining = ReplyCode() == 250 && OffersExtension(LastReplyLines, "PIPELINING");
            if (Auth && ReplyCode() == 250) {
                Authenticate();
                return;
            }
        } else {
            if (RequireTls) FailOpen("qsSmtpTlsRequired");
            SendCommand("HELO " + LocalHostName);
            if (ReplyCode() != 250) SendCommand("HELO");
        }
    }
    if (ReplyCode() != 250) FailOpen("qsSmtpOpenError");
}

void TSPAM::Close() noexcept {
    if (IsSimul()) return;
    try {
        ProcessMessages();
        if (SessionUp()) SendCommand("QUIT");
    } catch (...) {
    }
    try {
        Disconnect();
    } catch (...) {
    }
    try {
        ResetState();
    } catch (...) {
    }
    try {
        LogEvent("Session Closed");
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Sending

void TSPAM::SendOnce(TSmtpAddressList& addresses, QIODevice& message) {
    if (std::none_of(addresses.begin(), addresses.end(), [](const auto& a) { return a.State == asPending; }))
        return;
    if (IsSimul()) {
        for (auto& a : addresses) a.State = asSent;
        return;
    }
    if (!IsSafeAddress(SenderAddress)) throw EUnusableSender(SenderText());
    if (!SessionUp()) Open();

    const std::string mailFrom = SenderAddress.empty() ? std::string("MAIL") : "MAIL FROM:<" + SenderAddress + ">";
    int dataCode = 0;
    if (FPipelining) {
        dataCode = SendEnvelopeAhead(mailFrom, addresses);
    } else {
        SendCommand(mailFrom);
        if (ReplyCode() != 250) Refused(true);
    }

    // An address accepted in this attempt is only sent once the message is:
    // whatever interrupts the attempt puts it back among the pending ones, so
    // a later session offers it again instead of counting it as sent.
    bool inData = false;
    try {
        bool anyAccepted = FPipelining && std::any_of(addresses.begin(), addresses.end(),
                                                      [](const auto& a) { return a.State == asAccepted; });
        for (auto& a : addresses) {
            if (FPipelining || a.State != asPending) continue;
            if (!IsSafeAddress(a.Address)) {
                a.State = asFailed;
                continue;
            }
            SendCommand("RCPT TO:<" + a.Address + ">");
            const int code = ReplyCode();
            // A lost connection is no refusal of the address: try again.
            if (code < 0) Refused(false);
            // 251: the server forwards the message itself; accepted all the same.
            a.State = (code == 250 || code == 251) ? asAccepted : asFailed;
            a.Reply = a.State == asFailed ? LastReply : std::string();
            anyAccepted = anyAccepted || a.State == asAccepted;
        }
        // A server that let DATA through without a recipient gets an empty
        // message ended at once (and refuses it).
        if (FPipelining && dataCode == 354 && !anyAccepted) SendCommand(".");
        if (anyAccepted) {
            inData = true;
            if (!FPipelining) {
                SendCommand("DATA");
                dataCode = ReplyCode();
            }
            if (dataCode != 354) Refused(false);
            // The body and the end of data, in one write for a usual message.
            _SendStream(message);
            LastCommand = ".";
            LastReplyCode = 0;
            if (OnDataWritten) OnDataWritten();
            ReplyCode();
            if (!SessionLogFile.empty()) LogTo(Stamped("<<<", LastReply));
            if (ReplyCode() != 250) Refused(false);
            for (auto& a : addresses)
                if (a.State == asAccepted) a.State = asSent;
        } else {
            SendCommand("RSET");
        }
    } catch (...) {
        if (inData) {
            try {
                LogEvent("Send Datas Error.");
            } catch (...) {
            }
        }
        for (auto& a : addresses)
            if (a.State == asAccepted) a.State = asPending;
        throw;
    }
    ProcessMessages();
}

// With a server that takes commands ahead of their replies (PIPELINING),
// the sender, every recipient and DATA go in one write and the replies are
// read in order: one round trip instead of one per command. Returns DATA's
// reply (0 when there was no recipient to offer). A refused sender leaves
// the addresses pending: the recipients' replies then only say that there
// was no sender.
int TSPAM::SendEnvelopeAhead(const std::string& mailFrom, TSmtpAddressList& addresses) {
    std::vector<TSmtpAddress*> offered;
    std::vector<std::string> lines{mailFrom};
    for (auto& a : addresses) {
        if (a.State != asPending) continue;
        if (!IsSafeAddress(a.Address)) {
            a.State = asFailed;
            continue;
        }
        offered.push_back(&a);
        lines.push_back("RCPT TO:<" + a.Address + ">");
    }
    if (!offered.empty()) lines.push_back("DATA");
    SendLines(lines);
    if (!SessionLogFile.empty())
        for (const auto& line : lines) LogTo(Stamped(">>>", line));
    std::vector<int> codes;
    std::vector<std::string> replies;
    for (const auto& line : lines) {
        LastCommand = line;
        LastReplyCode = 0;
        codes.push_back(ReplyCode());
        replies.push_back(LastReply);
        if (!SessionLogFile.empty()) LogTo(Stamped("<<<", LastReply));
        if (LastReplyCode < 0) break;
    }
    if (codes.size() < lines.size() || codes.front() != 250) {
        // The sender refused: its reply is the one to show.
        if (LastReplyCode >= 0 && codes.front() != 250) {
            LastReplyCode = codes.front();
            LastReply = replies.front();
        }
        Refused(true);
    }
    for (size_t k = 0; k < offered.size(); ++k) {
        const int code = codes[k + 1];
        // 251: the server forwards the message itself; accepted all the same.
        offered[k]->State = (code == 250 || code == 251) ? asAccepted : asFailed;
        offered[k]->Reply = offered[k]->State == asFailed ? replies[k + 1] : std::string();
    }
    return offered.empty() ? 0 : codes.back();
}

void TSPAM::NoteFailure(const std::exception& e) {
    LastRefusal.clear();
    if (const auto* socket = dynamic_cast<const ESocketError*>(&e)) {
        LastErrorCode = socket->Code();
    } else if (dynamic_cast<const ETimedOutError*>(&e)) {
        LastErrorCode = seTimedOut;
    } else if (dynamic_cast<const ECanceledError*>(&e)) {
        LastErrorCode = seCanceled;
    } else if (LastReplyCode < 0 && FOpenRefusal.empty()) {
        LastErrorCode = 10054;  // the reply never came: the connection went
    } else {
        LastErrorCode = 0;
        LastRefusal = !FOpenRefusal.empty() ? FOpenRefusal : LastReplyCode > 0 ? LastReply : std::string();
    }
    FOpenRefusal.clear();
}

void TSPAM::Send(TSmtpAddressList& addresses, QIODevice& message) {
    for (auto& a : addresses) {
        a.State = asPending;
        a.Reply.clear();
    }
    std::string kept;
    for (int attempt = 0; attempt < MaxTry; ++attempt) {
        try {
            SendOnce(addresses, message);
            return;
        } catch (const EUnusableSender& e) {
            // Nothing was asked of the server: no reply of its is the cause,
            // and no further attempt can do better.
            kept = e.what();
            LastErrorCode = 0;
            LastRefusal.clear();
            FOpenRefusal.clear();
            break;
        } catch (const ECanceledError& e) {
            // The caller stopped the send: no further attempt.
            kept = e.what();
            NoteFailure(e);
            Close();
            break;
        } catch (const std::exception& e) {
            kept = e.what();
            NoteFailure(e);
            Close();
            if (attempt + 1 < MaxTry && OnRetry) OnRetry(attempt + 2, kept);
        }
    }
    for (auto& a : addresses)
        if (a.State != asSent) a.State = asFailed;
    LogEvent("Send Error : " + kept);
    throw ESpamError(kept);
}

int TSPAM::RelayProbe() {
    int result = 0;
    bool failed = false;
    std::string kept;
    try {
        if (!SessionUp()) Open();
        if (!RelayGreeting) {
            result = 500;
        } else {
            SendCommand("FLINDOR");
            result = ReplyCode();
        }
    } catch (const std::exception& e) {
        result = 0;
        failed = true;
        kept = e.what();
        NoteFailure(e);
    }
    if (failed) {
        LogEvent("CheckFlindor Error : " + kept);
        throw ESpamError(kept);
    }
    return result;
}
