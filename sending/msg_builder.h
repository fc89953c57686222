#pragma once
// TMsgBuilder turns a campaign's message into one RFC 822/MIME message held
// in a single growing byte buffer, built once per send. A personalised
// message is built as a template: each header value and each body part is a
// slot, re-expanded in place for every recipient by Personalise, while the
// structure, boundaries, embedded objects and attachments stay as built.
// TMessageStream hands the buffer to the SMTP client without a copy.
//
// It trusts its source for paths and references; it owns the layout, the
// encodings and the merge-field expansion. Callers must not change the
// source during a build, and must rebuild after changing it.
#include "platform/error.h"
#include "sending/msg_encoding.h"
#include "sending/msg_ids.h"
#include "sending/msg_source.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A file of the message that cannot be read, or a preview that cannot be written.
class EMsgBuildError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

using TRecipientFields = std::vector<std::string>;

struct TPersoSlot {
    std::int32_t Offset = 0;
    std::int32_t Length = 0;
    std::uint8_t Kind = 0;  // 0 header value, 1 body part
    std::string Template;
};

class TMsgBuilder {
public:
    static constexpr int kMaxSlots = 100;

    explicit TMsgBuilder(TMsgSource& source);
    ~TMsgBuilder() { Clear(); }
    TMsgBuilder(const TMsgBuilder&) = delete;
    TMsgBuilder& operator=(const TMsgBuilder&) = delete;

    // Clock (UTC, and local for the date keywords), host name and random
    // source; tests fix them.
    std::function<QDateTime()> NowUtc;
    std::function<QDateTime()> NowLocal;
    std::function<std::string()> HostLookup;
    TMsgRandom BoundaryRandom;
    TMsgRandom IdRandom;
    bool Relay = false;  // set before BuildReport for a relay job message
    // Whether each message built is reported to the source (ShowSizeStatus):
    // the send's messages are, and the one build that measures the message
    // for the status bar; a build made only to read a value is not.
    bool ReportsSize = true;

    void Build(bool includeHtml, bool slotMode);
    // A message built directly for one recipient (no slots): what Personalise
    // of a template gives, for previews of a single message.
    void BuildFor(bool includeHtml, const TRecipientFields& fields);
    // The relay job message, with `report` attached as "Recipients.txt".
    void BuildReport(bool includeHtml, const std::string& report);
    // The message of one recipient, in slot mode only. The fields are not
    // copied: the caller keeps them until the next build.
    void Personalise(const TRecipientFields& fields);
    // Personalise in two steps: the next recipient's message is assembled
    // beside the current one, which stays whole and in use (a send can still
    // read or resend it), then UseNext makes it the current message. The
    // fields must stay as they are until UseNext. Either step alone is
    // harmless: a new assembly replaces one not used.
    void AssembleNext(const TRecipientFields& fields);
    bool NextReady() const { return FNextFields != nullptr; }
    const TRecipientFields* NextFields() const { return FNextFields; }
    // `fields`: where the next recipient's fields now live, equal to those
    // it was assembled from; kept as for Personalise.
    void UseNext(const TRecipientFields& fields);
    void DropNext() { FNextFields = nullptr; }
    void RefreshMessageId();
    // With `fields` null, the fields of the last Personalise (none after Build).
    std::string ExpandFields(std::string_view text, const TRecipientFields* fields = nullptr);
    std::string ExpandKeyword(std::string_view keyword);
    void SaveToFile(const QString& fileName) const;  // raises EMsgBuildError
    void Clear();

    // Buffer primitives.
    void AddLine(std::string_view text);
    // A field of a MIME part: `head`, then each parameter after ";", on a
    // continuation line wherever the line would pass 78 characters.
    void AddFieldLine(std::string_view head, std::initializer_list<std::string> params);
    void Append(std::string_view text);
    void InsertAt(std::int32_t offset, std::string_view text);
    void DeleteAt(std::int32_t offset, std::int32_t count);

    const char* Data() const { return FBuf.data(); }
    std::int32_t Length() const { return static_cast<std::int32_t>(FBuf.size()); }
    std::string_view Message() const { return FBuf; }
    bool SlotMode() const { return FSlotMode; }
    const std::vector<TPersoSlot>& Slots() const { return FSlots; }
    const QDateTime& BuildTime() const { return FBuildTime; }
    std::int32_t BuildUnixTime() const { return FBuildUnix; }
    const std::string& MessageIdHost() const { return FMsgIdHost; }
    std::string MakeBoundary();

private:
    void Prepare(bool includeHtml, bool slotMode);
    void DoBuild();
    // `column`: the length of the field's name, colon and blank.
    void AddHeaderValue(const std::string& value, bool addressField, std::size_t column);
    void HeaderValueTo(std::string_view value, bool addressField, std::size_t column, std::string& out);
    void BodyTo(std::string_view text, std::string& out);
    void AddBody(std::string text);
    void AddTextPart();
    void AddHtmlPart();
    void AddOpeningPicture(std::string& html) const;
    void AddLogoMark(std::string& html) const;
    static void InsertBeforeBodyEnd(std::string& html, std::string_view fragment);
    void AddAlternative();
    void AddObjectPart(const std::string& ref);
    void AddAttachmentPart(const std::string& path);
    void AddBinaryPart(std::string_view name, std::string_view data);
    void ShowSizeStatus();
    void ExpandFieldsTo(std::string_view text, const TRecipientFields* fields, std::string& out);
    std::string FieldByKind(const TRecipientFields& fields, int kind) const;
    void ComputeContentIds();

    TMsgSource& FSource;
    std::string FBuf;
    std::string FSpare;    // the next message while Personalise assembles it
    std::vector<std::pair<std::int32_t, std::int32_t>> FNextSpans;  // its slots
    const TRecipientFields* FNextFields = nullptr;                  // its recipient (null: none)
    std::string FScratch;  // expanded slot text
    bool FIncludeHtml = false;
    bool FSlotMode = false;
    const TRecipientFields* FRecipient = nullptr;
    const std::string* FReport = nullptr;
    std::vector<TPersoSlot> FSlots;
    struct THeaderSlot {
        bool Address = false;    // an address field
        std::size_t Column = 0;  // where its value starts on the line
    };
    std::vector<THeaderSlot> FSlotHeader;  // by slot index (header slots)
    QDateTime FBuildTime;
    std::int32_t FBuildUnix = 0;
    std::int64_t FDateSecond = -1;  // local second of FDateText (days and seconds)
    std::string FDateText;          // the "{$date}" of that second
    std::string FSizeKey, FSizeNumber, FSizeText;  // the last size status shown
    std::string FMsgIdHost;
    int FDigits1 = 0;
    int FDigits2 = 0;

    // Read from the source once per build.
    std::string FCharset;
    bool FEightBit = false;
    std::vector<TRecipientColumn> FColumns;
    std::vector<std::string> FCaptions;  // the columns' captions, in column order
    TKnownFields FKnown;
    TTrackingSetup FTracking;
    std::vector<std::string> FHeaderNames, FHeaderValues;
    std::string FText, FHtml;
    std::vector<std::string> FEmbeds;
    TLogoMark FLogo;
    std::unordered_map<std::string, std::string> FCids;  // lower-case ref -> Content-ID

    // A body template cut once into fixed text and the pieces that change per
    // recipient, so that Personalise encodes only what changes. The fixed text
    // after its first line break is encoded at build time. A template or
    // values that could make the pieces differ from a whole expansion
    // (braces or markers in values, markers next to fields) take the
    // general path instead.
public:
    using TRanges = std::vector<std::pair<std::size_t, std::size_t>>;
    struct TBodyPiece {
        enum : std::uint8_t { Fixed, Field, Keyword, Global, Marker } Kind = Fixed;
        std::string Text;  // fixed text, or the keyword or variable name
        int Column = -1;
        std::vector<TBodyPiece> Inner;  // a marker's text between its two markers
        TRanges Ranges;                 // known fields of the fixed text (of Head when split)
        bool Split = false;
        std::string Head, Tail;  // fixed text up to its first LF; the rest, encoded
        std::size_t TailColumn = 0;
    };

private:
    struct TCompiledBody {
        bool Usable = false;
        std::vector<TBodyPiece> Pieces;
    };
    std::vector<TCompiledBody> FCompiled;  // by slot index
    std::vector<std::string> FValues;
    std::string FLink;

    TCompiledBody CompileBody(std::string_view text);
    bool CompileMarkers(std::vector<TBodyPiece>& pieces);
    void CompileFixed(TBodyPiece& piece);
    bool CollectValues(const std::vector<TBodyPiece>& pieces, const TRecipientFields& fields);
    bool FastBodyTo(const TCompiledBody& body, const TRecipientFields& fields, std::string& out);
    void PieceTo(const TBodyPiece& piece, std::size_t& value, std::size_t& column, std::string& out);
};

