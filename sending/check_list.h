#pragma once
// The answers of the pre-send check list: the "Checklist" page asks, section
// by section, which remarks apply to the campaign ("ShowSection") and has its
// placeholders filled ("ReplaceText"). Everything is computed from TCheckFacts,
// gathered by the main window when the window opens, so the rules are plain
// functions of those facts.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Check-list bits.
enum : uint8_t { clRecipients = 1, clContent = 2, clHeader = 4, clSendParams = 8, clTracking = 16, clSpam = 32,
                 clAll = 63 };
// Spam verdicts.
enum : int { svHam = 0, svSpam = 1, svNoLibrary = 255 };

struct TCheckFacts {
    uint8_t Bits = 0;
    bool TestSession = false;
    int SpamVerdict = svHam;        // svHam when the spam bit is clear
    bool HasRecipientFile = false;
    // The addresses the send will mail: for a real send the rows it takes
    // (not sent yet, not dropped by its clean-up, not blacklisted, at most
    // the stop count); for a test send the test addresses it mails (-1:
    // counted from TestAddresses).
    int RowCount = 0;
    int TestRecipients = -1;
    std::string TestAddresses;      // ";" between addresses
    int64_t MessageSize = 0;
    int ObjectCount = 0;            // objects of the message
    int EmbeddedCount = 0;          // of them, embedded in the message
    int MissingDataCount = 0;       // of them, without data (a failed download, a file gone)
    bool HtmlHasContent = false;
    bool TextEmpty = true;
    bool Personalised = false;
    // Header values.
    std::string FromName, FromEmail, ToName, ToEmail, ReplyToEmail, Subject, Date;
    // Send parameters: the campaign's SMTP port and time-out, the sending
    // page's server and sender, the pause count.
    int SmtpPort = 25;
    int SmtpTimeOut = 60;
    std::string SmtpServer, Sender;
    int PauseCount = 0;
    bool TrackingActive = false;
    bool HasTrackedLinks = false;
    // The campaign's charset, and the characters it cannot hold with where
    // they stand (a translated place: the subject, a recipient field...).
    std::string Charset;
    struct TCharsetLoss {
        std::string Characters;  // each once
        std::string Place;
    };
    std::vector<TCharsetLoss> CharsetLosses;
};

// The losses, one per place: the characters quoted as the interface language
// quotes them, a colon and the place (Windows-1252 text), joined by
// `separator`.
std::string CharsetLossLines(const TCheckFacts& facts, std::string_view separator);

// "ShowSection": a Boolean, or a number for the two object counts; false for
// an unknown name. Names are compared without regard to case.
QVariant CheckListSection(const QString& name, const TCheckFacts& facts);
// "ReplaceText": every placeholder replaced.
QString CheckListReplaceText(const QString& text, const TCheckFacts& facts);

// The number of addresses the test send goes to: ";" count plus one.
int TestCount(const std::string& testAddresses);
// The test send's count of the facts: TestRecipients when known.
int TestCount(const TCheckFacts& facts);
// The download time at 5600 bytes per second: "00 h 00 m 10 s".
QString DownloadTimeText(int64_t bytes);

// The place of the main window that a link of the page names: its
// placeholder ("%dest%", "%header%", "%links%", ...), or empty when none.
// The first in the table's order wins. "%utf8%" names no place: it asks for
// the campaign's charset to become UTF-8.
QString CheckListLinkTarget(const QString& addressTail);
