#include "sending/msg_builder.h"
#include "platform/safe_file.h"

#include "foundation/html_entities.h"
#include "foundation/digests.h"
#include "foundation/format_size.h"
#include "foundation/mail_account.h"
#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/util2.h"
#include "platform/cp1252.h"
#include "sending/msg_html_rewrite.h"
#include "sending/msg_links.h"
#include "recipients/recipient_fields.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace {

// Header names in the order they are written; no other name ever is. The
// blind copy is never written: it would show its address to every recipient.
// The send loop gives it its copy through one more envelope recipient.
constexpr const char* kHeaderNames[] = {"From",         "To",         "Reply-To",    "Subject",
                                        "Date",         "Importance", "X-Mailer",    "Mime-Version",
                                        "Cc",           "Organization", "X-Priority",
                                        "Message-ID",   "Disposition-Notification-To"};

// The logo's Content-ID: shaped as an address, so no picture of the
// message, named after its file, can have it.
constexpr const char* kLogoContentId = "logo@kestrap2.mark";

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = CharLowerAccent(c);
    return lower;
}

// The file of a local reference, whatever characters its folders hold.
QString PathOf(std::string_view ref) { return cp1252::PathToQString(LocalRefToPath(ref)); }

bool ReadFileBytes(const QString& path, std::string& data) {
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
        throw EMsgBuildError(StringReplaceAll(Translate("qsMsgFileReadError"), "%s", cp1252::FromQString(path)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EMsgBuildError(StringReplaceAll(Translate("qsMsgFileReadError"), "%s", cp1252::FromQString(path)));
    data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// The translated size text: its "%d" or "%.1f" replaced by the number.
std::string SizeText(const char* key, std::string_view number) {
    std::string text = Translate(key);
    for (const char* token : {"%d", "%.1f"}) {
        const std::size_t at = text.find(token);
        if (at != std::string::npos) return text.replace(at, std::string_view(token).size(), number);
    }
    return text;
}

}  // namespace

TMsgBuilder::TMsgBuilder(TMsgSource& source) : FSource(source) {
    NowUtc = [] { return QDateTime::currentDateTimeUtc(); };
    NowLocal = [] { return CurrentLocalSecond(); };
    HostLookup = [] { return GetMessageIdHost(); };
}

// ---- Buffer primitives ----

void TMsgBuilder::Append(std::string_view text) {
    if (text.empty()) return;
    if (FBuf.size() + text.size() > FBuf.capacity()) FBuf.reserve(FBuf.size() + text.size() + 102400);
    FBuf.append(text);
}

void TMsgBuilder::AddLine(std::string_view text) {
    if (!FBuf.empty()) Append("\r\n");
    Append(text);
}

void TMsgBuilder::AddFieldLine(std::string_view head, std::initializer_list<std::string> params) {
    AddLine(head);
    std::size_t column = head.size();
    for (const std::string& param : params) {
        Append(";");
        if (column + 2 + param.size() > 78) {
            Append("\r\n\t");
            column = 1;
        } else {
            Append(" ");
            column += 2;
        }
        Append(param);
        column += param.size();
    }
}

void TMsgBuilder::InsertAt(std::int32_t offset, std::string_view text) {
    if (text.empty()) return;
    if (FBuf.size() + text.size() > FBuf.capacity()) FBuf.reserve(FBuf.size() + text.size() + 102400);
    FBuf.insert(static_cast<std::size_t>(offset), text);
}

void TMsgBuilder::DeleteAt(std::int32_t offset, std::int32_t count) {
    FBuf.erase(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

void TMsgBuilder::Clear() {
    std::string().swap(FBuf);
    std::string().swap(FSpare);
    FNextFields = nullptr;
    FSlots.clear();
    FBuildTime = QDateTime();
    FBuildUnix = 0;
    FMsgIdHost.clear();
}

// ---- Building ----

void TMsgBuilder::Prepare(bool includeHtml, bool slotMode) {
    FIncludeHtml = includeHtml;
    FSlotMode = slotMode;
    FBuildTime = NowUtc().toUTC();
    FBuildUnix = static_cast<std::int32_t>(FBuildTime.toSecsSinceEpoch());
    FDigits1 = 2 + BoundaryRandom.Next(5);
    FDigits2 = 5 + BoundaryRandom.Next(6);
    FRecipient = nullptr;
    FNextFields = nullptr;
    FReport = nullptr;
    FSizeText.clear();  // the language may have changed since the last build
    FDateText.clear();
}

void TMsgBuilder::Build(bool includeHtml, bool slotMode) {
    Prepare(includeHtml, slotMode);
    FMsgIdHost = HostLookup();
    DoBuild();
}

void TMsgBuilder::BuildFor(bool includeHtml, const TRecipientFields& fields) {
    Prepare(includeHtml, false);
    FMsgIdHost = HostLookup();
    FRecipient = &fields;
    DoBuild();
}

void TMsgBuilder::BuildReport(bool includeHtml, const std::string& report) {
    Prepare(includeHtml, false);
    FMsgIdHost.clear();  // looked up at each Message-ID
    FReport = &report;
    DoBuild();
}

std::string TMsgBuilder::MakeBoundary() {
    return "----=_Part_" + RandomDigits(FDigits1, BoundaryRandom) + "_" + RandomDigits(FDigits2, BoundaryRandom) +
           "." + std::to_string(FBuildUnix) + RandomDigits(3, BoundaryRandom);
}

void TMsgBuilder::ComputeContentIds() {
    FCids.clear();
    std::unordered_map<std::string, int> used;  // lower-case Content-IDs
    for (const std::string& ref : FEmbeds) {
        if (IsInternetUrl(ref) || FCids.count(Lower(ref))) continue;
        // The file's name, in letters every reader and charset agrees on: the
        // Content-ID header is plain ASCII, and the "cid:" of the HTML (in
        // the campaign's charset) must read the same byte for byte.
        std::string cid = FSource.ObjectFileName(ref);
        for (char& c : cid) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x7F || u <= 0x20 || std::string_view("\"\\()<>@,;:[]?=%/*'`{}|^~#&+").find(c) != std::string_view::npos)
                c = '_';
        }
        if (cid.empty()) cid = "object";
        // Two files of one name from different folders must not share an ID.
        if (used.count(Lower(cid))) {
            const std::size_t dot = cid.rfind('.');
            const std::string stem = cid.substr(0, dot);
            const std::string ext = dot == std::string::npos ? std::string() : cid.substr(dot);
            for (int n = 2;; ++n) {
                std::string candidate = stem + "_" + std::to_string(n) + ext;
                if (!used.count(Lower(candidate))) {
                    cid = std::move(candidate);
                    break;
                }
            }
        }
        used[Lower(cid)] = 1;
        FCids[Lower(ref)] = cid;
    }
}

void TMsgBuilder::DoBuild() {
    FCharset = FSource.Charset();
    FEightBit = FSource.EightBitTransfer();
    FColumns = FSource.RecipientColumns();
    FCaptions.clear();
    FKnown.Clear();
    for (const TRecipientColumn& column : FColumns) {
        FCaptions.push_back(column.Caption);
        FKnown.Add(column.Caption);
    }
    FTracking = FSource.Tracking();

    FBuf.clear();
    FSlots.clear();
    FSlotHeader.clear();
    FSource.SyncHeaderFromForm();
    FHeaderNames.clear();
    FHeaderValues.clear();
    for (const std::string& line : FSource.HeaderLines()) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        FHeaderNames.push_back(TrimText(std::string_view(line).substr(0, eq)));
        FHeaderValues.push_back(line.substr(eq + 1));
    }
    FText.clear();
    for (const std::string& line : FSource.TextLines()) FText.append(line).append("\r\n");
    const bool withHtml = FIncludeHtml && FSource.HtmlHasContent();
    FHtml = withHtml ? FSource.HtmlBody() : std::string();
    FEmbeds = withHtml ? FSource.EmbedList() : std::vector<std::string>();
    FLogo = FSource.LogoMark();
    if (!FLogo.Text.empty()) FText.append("\r\n").append(FLogo.Text).append("\r\n");
    const bool logoPart = withHtml && !FLogo.Text.empty() && !FLogo.Picture.empty();

    if (Relay) {
        // The relay service expands the address column under the name "Email".
        for (const TRecipientColumn& column : FColumns) {
            if (column.ContentKind != ckEmail) continue;
            const std::string token = "{" + column.Name + "}";
            if (column.Name.empty() || token == "{Email}") break;
            for (std::string& value : FHeaderValues) value = StringReplaceAll(value, token, "{Email}");
            FText = StringReplaceAll(FText, token, "{Email}");
            FHtml = StringReplaceAll(FHtml, token, "{Email}");
            break;
        }
    }

    for (const char* name : kHeaderNames) {
        std::string value;
        for (std::size_t i = 0; i < FHeaderNames.size(); ++i)
            if (SameTextAscii(FHeaderNames[i], name)) {
                value = TrimText(FHeaderValues[i]);
                break;
            }
        if (value.empty() || value == "<>") continue;
        // A relay job message carries no Message-ID: the relay service gives
        // each message it makes of it its own.
        if (Relay && std::string_view(name) == "Message-ID") continue;
        AddLine(std::string(name) + ": ");
        static constexpr std::string_view kAddressFields[] = {"From", "To", "Reply-To", "Cc",
                                                              "Disposition-Notification-To"};
        AddHeaderValue(value,
                       std::find(std::begin(kAddressFields), std::end(kAddressFields), name) !=
                           std::end(kAddressFields),
                       std::string_view(name).size() + 2);
    }

    std::vector<std::string> attachments;
    const std::vector<std::string> listed = FSource.Attachments();
    for (const std::string& path : listed)
        if (QFileInfo(PathOf(path)).isFile()) attachments.push_back(path);
    const bool mixed = !listed.empty() || FReport;

    std::string outer;
    if (mixed) {
        outer = MakeBoundary();
        AddFieldLine("Content-Type: multipart/mixed", {"boundary=\"" + outer + "\""});
        AddLine("");
        AddLine("This is a multipart message in MIME format");
        AddLine("");
        AddLine("--" + outer);
    }
    if (!withHtml) {
        AddTextPart();
    } else if (FEmbeds.empty() && !logoPart) {
        AddAlternative();
    } else {
        ComputeContentIds();
        const std::string related = MakeBoundary();
        // The root part's type, which RFC 2387 requires.
        AddFieldLine("Content-Type: multipart/related",
                     {"type=\"multipart/alternative\"", "boundary=\"" + related + "\""});
        AddLine("");
        AddLine("--" + related);
        AddAlternative();
        for (const std::string& ref : FEmbeds) {
            AddLine("");
            AddLine("--" + related);
            AddObjectPart(ref);
        }
        if (logoPart) {
            AddLine("");
            AddLine("--" + related);
            const std::string& p = FLogo.Picture;
            const std::string ext = p.rfind("GIF8", 0) == 0 ? "gif" : p.rfind("\xFF\xD8", 0) == 0 ? "jpeg" : "png";
            AddFieldLine("Content-Type: image/" + ext, {"name=\"logo." + ext + "\""});
            AddLine("Content-Transfer-Encoding: Base64");
            AddLine(std::string("Content-ID: <") + kLogoContentId + ">");
            AddLine("");
            AddLine("");
            AppendBase64(FLogo.Picture, FBuf, 76);
        }
        AddLine("");
        AddLine("--" + related + "--");
        AddLine("");
    }
    if (mixed) {
        for (const std::string& path : attachments) {
            AddLine("");
            AddLine("--" + outer);
            AddAttachmentPart(path);
        }
        if (FReport) {
            AddLine("");
            AddLine("--" + outer);
            AddBinaryPart("Recipients.txt", *FReport);
        }
        AddLine("");
        AddLine("--" + outer + "--");
        AddLine("");
    }
    FCompiled.assign(FSlots.size(), TCompiledBody());
    for (std::size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].Kind == 1) FCompiled[i] = CompileBody(FSlots[i].Template);
    if (!FSlotMode) ShowSizeStatus();
}

void TMsgBuilder::AddAlternative() {
    const std::string boundary = MakeBoundary();
    AddFieldLine("Content-Type: multipart/alternative", {"boundary=\"" + boundary + "\""});
    AddLine("");
    AddLine("--" + boundary);
    AddTextPart();
    AddLine("");
    AddLine("--" + boundary);
    AddHtmlPart();
    AddLine("");
    AddLine("--" + boundary + "--");
    AddLine("");
}

void TMsgBuilder::AddHeaderValue(const std::string& value, bool addressField, std::size_t column) {
    if (FSlotMode) {
        if (FSlots.size() >= kMaxSlots) throw EMsgBuildError("too many personalisation slots");
        FSlots.push_back({Length(), 0, 0, value});
        FSlotHeader.resize(FSlots.size());
        FSlotHeader.back() = {addressField, column};
        return;
    }
    std::string out;
    HeaderValueTo(value, addressField, column, out);
    Append(out);
}

void TMsgBuilder::HeaderValueTo(std::string_view value, bool addressField, std::size_t column, std::string& out) {
    // Whatever a value holds, it stays within its own header field: line
    // breaks of the values become blanks before the field is folded.
    auto oneLine = [](std::string text) {
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return text;
    };
    const bool address = value.find('<') != std::string_view::npos && value.find('>') != std::string_view::npos;
    const std::string v = address ? TrimText(value) : std::string(value);
    std::size_t lt = std::string::npos;
    if (address && !v.empty() && v.back() == '>') lt = v.rfind('<');
    if (lt == std::string::npos) {
        AppendHeaderText(oneLine(ExpandFields(v)), FCharset, &FKnown, false, column, out);
        return;
    }
    const std::string display = oneLine(ExpandFields(TrimText(std::string_view(v).substr(0, lt))));
    std::string addr = ExpandFields(std::string_view(v).substr(lt, 1024));
    addr.erase(std::remove_if(addr.begin(), addr.end(), [](char c) { return c == '\r' || c == '\n'; }), addr.end());
    if (!display.empty()) {
        // In an address field the name must read as one phrase: encoded
        // words, or quotes around a name that holds specials.
        if (!addressField)
            AppendHeaderText(display, FCharset, &FKnown, false, column, out);
        else if (NeedsEncodedWord(display, &FKnown))
            AppendHeaderText(display, FCharset, &FKnown, true, column, out);
        else
            AppendFoldedText(QuoteDisplayName(display), column, out);
        if (column + 1 + addr.size() > 78) {
            out += "\r\n";
            column = 0;
        }
        out += ' ';
        ++column;
    }
    out += addr;
}

void TMsgBuilder::BodyTo(std::string_view text, std::string& out) {
    ExpandFieldsTo(text, FRecipient, FScratch);
    if (FEightBit)
        out += FScratch;
    else
        EncodeQuotedPrintable(FScratch, false, &FKnown, out);
}

void TMsgBuilder::AddBody(std::string text) {
    if (FSlotMode) {
        if (FSlots.size() >= kMaxSlots) throw EMsgBuildError("too many personalisation slots");
        FSlots.push_back({Length(), 0, 1, std::move(text)});
        return;
    }
    if (FBuf.size() + text.size() * 2 > FBuf.capacity()) FBuf.reserve(FBuf.size() + text.size() * 2 + 102400);
    BodyTo(text, FBuf);
}

void TMsgBuilder::AddTextPart() {
    AddLine("Content-Type: text/plain; charset=\"" + FCharset + "\"\r\n");
    Append(FEightBit ? "Content-Transfer-Encoding: 8bit\r\n" : "Content-Transfer-Encoding: quoted-printable\r\n");
    Append("\r\n");
    AddBody(FText);
}

void TMsgBuilder::AddHtmlPart() {
    AddLine("Content-Type: text/html; charset=\"" + FCharset + "\"");
    AddLine(FEightBit ? "Content-Transfer-Encoding: 8bit" : "Content-Transfer-Encoding: Quoted-Printable");
    AddLine("");
    AddLine("");
    TSendHtmlPass pass;
    pass.ResolveObjectRef = [this](std::string_view ref) { return FSource.ResolveObjectRef(ref); };
    pass.EmbeddedCid = [this](std::string_view ref) {
        // The HTML is in the campaign's charset, the embed list as the program keeps it.
        const auto it = FCids.find(Lower(FSource.ToProgramText(ref)));
        return it == FCids.end() ? std::string() : it->second;
    };
    pass.EncMoreThan127 = FSource.EncMoreThan127();
    pass.Utf8 = Lower(TrimText(FCharset)) == "utf-8";
    pass.Known = &FKnown;
    std::string html = RewriteHtmlForSending(FHtml, pass);
    if (FSource.TrackingEnabled())
        html = MarkTrackedLinks(html, [this](std::string_view address) {
            bool unsubscribe = false;
            const int id = FSource.FindTrackedLink(address, unsubscribe);
            return id < 0 ? std::string() : MakeTrackedLinkMarker(address, id, unsubscribe, FTracking);
        });
    if (!FLogo.Text.empty()) AddLogoMark(html);
    if (FSource.TrackingEnabled() && FSource.TrackOpenings())
        AddOpeningPicture(html);
    AddBody(std::move(html));
}

// The openings entry as a one-pixel picture, before the end of the body (or
// of the page, or at the very end): showing the pictures of the message
// fetches it from the tracking service, which records an opening.
void TMsgBuilder::AddOpeningPicture(std::string& html) const {
    const std::string picture = "<img src=\"" + MakeTrackedLinkMarker("-1", -1, false, FTracking) +
                                "\" width=\"1\" height=\"1\" alt=\"\" border=\"0\">";
    InsertBeforeBodyEnd(html, picture);
}

// Before the end of the body, else of the page, else at the very end.
void TMsgBuilder::InsertBeforeBodyEnd(std::string& html, std::string_view fragment) {
    const std::string lower = LowerAscii(html);
    size_t at = lower.rfind("</body");
    if (at == std::string::npos) at = lower.rfind("</html");
    html.insert(at == std::string::npos ? html.size() : at, fragment);
}

// The program's mark at the foot of the page: the picture (a related part)
// and the text, before the end of the body.
void TMsgBuilder::AddLogoMark(std::string& html) const {
    std::string mark = "<p style=\"margin:16px 0 0;font:11px Arial,Helvetica,sans-serif;color:#808080\">";
    if (!FLogo.Picture.empty())
        mark += std::string("<img src=\"cid:") + kLogoContentId +
                "\" width=\"16\" height=\"16\" alt=\"\" style=\"vertical-align:middle;border:0\"> ";
    mark += HtmlEscape(FLogo.Text) + "</p>";
    InsertBeforeBodyEnd(html, mark);
}

void TMsgBuilder::AddObjectPart(const std::string& ref) {
    const bool internet = IsInternetUrl(ref);
    const std::string name = RefFileName(ref);
    std::string ext = ExtractUrlExtension(name);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::string type = MimeTypeOfExt(ext);
    if (type.empty()) {
        static constexpr std::string_view kImages[] = {"jpg", "jpeg", "gif", "png", "bmp"};
        for (std::string_view image : kImages)
            if (SameTextAscii(ext, image)) type = "image/" + ext;
        if (type.empty()) type = "text/html";
    }
    AddFieldLine("Content-Type: " + type, {MimeParam("name", name, "windows-1252")});
    AddLine("Content-Transfer-Encoding: Base64");
    if (internet) {
        AddLine("Content-Location: " + ref);
    } else {
        const auto it = FCids.find(Lower(ref));
        const std::string cid = it != FCids.end() ? it->second : FSource.ObjectFileName(ref);
        AddLine("Content-ID: <" + cid + ">");
        AddLine("Content-Location: " + cid);
    }
    AddLine("");
    AddLine("");
    std::string data;
    const std::string folder = FSource.CampaignFolder();
    if (folder.empty())
        FSource.GetObjectStream(ref, data);
    else if (internet)
        ReadFileBytes(cp1252::PathToQString(IncludeBackslash(folder) + "Html/Cache/" + FSource.SafeFileName(ref)), data);
    else
        ReadFileBytes(PathOf(ref), data);
    if (FBuf.size() + data.size() * 4 / 3 + data.size() / 28 + 8 > FBuf.capacity())
        FBuf.reserve(FBuf.size() + data.size() * 4 / 3 + data.size() / 28 + 8 + 102400);
    AppendBase64(data, FBuf, 76);
}

void TMsgBuilder::AddAttachmentPart(const std::string& path) {
    std::string data;
    ReadFileBytes(PathOf(path), data);
    AddBinaryPart(RefFileName(LocalRefToPath(path)), data);
}

// File names are program text, Windows-1252 whatever the campaign charset.
void TMsgBuilder::AddBinaryPart(std::string_view name, std::string_view data) {
    AddFieldLine("Content-Type: application/octet-stream", {MimeParam("name", name, "windows-1252")});
    AddLine("Content-Transfer-Encoding: Base64");
    AddFieldLine("Content-Disposition: Attachment", {MimeParam("filename", name, "windows-1252")});
    AddLine("");
    AddLine("");
    if (FBuf.size() + data.size() * 4 / 3 + data.size() / 28 + 8 > FBuf.capacity())
        FBuf.reserve(FBuf.size() + data.size() * 4 / 3 + data.size() / 28 + 8 + 102400);
    AppendBase64(data, FBuf, 76);
}

void TMsgBuilder::ShowSizeStatus() {
    if (!ReportsSize) return;
    const int size = Length();
    // Shown after every personalised message: the text is looked up again
    // only when the figure it shows changes. The figure is the one every
    // size of the program shows, written with a decimal comma.
    const char* unit = nullptr;
    const std::string number = FormatSizeNumber(size, &unit);
    const char* key = unit == std::string_view("qsOctets") ? "qsMsgSize"
                      : unit == std::string_view("qsKo")   ? "qsMsgSizeKo"
                                                           : "qsMsgSizeMo";
    if (FSizeKey != key || FSizeNumber != number || FSizeText.empty()) {
        FSizeKey = key;
        FSizeNumber = number;
        FSizeText = SizeText(key, FSizeNumber);
    }
    const std::uint32_t colour = size < 81920 ? kSizeGreen : size < 307200 ? kSizeOrange : kSizeRed;
    FSource.ShowSizeStatus(size, FSizeText, colour);
}

void TMsgBuilder::SaveToFile(const QString& fileName) const {
    if (FBuf.empty()) return;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(FBuf.data(), static_cast<qint64>(FBuf.size())) != qint64(FBuf.size()) ||
        !safe_file::Commit(file))
        throw EMsgBuildError(StringReplaceAll(Translate("qsMsgFileWriteError"), "%s", cp1252::FromQString(fileName)));
}

// ---- Personalisation ----

void TMsgBuilder::Personalise(const TRecipientFields& fields) {
    if (!FSlotMode) return;
    AssembleNext(fields);
    UseNext(fields);
}

void TMsgBuilder::AssembleNext(const TRecipientFields& fields) {
    FNextFields = nullptr;
    if (!FSlotMode) return;
    // The header slots expand through the current recipient: for the time of
    // the assembly, that is the next one.
    const TRecipientFields* current = FRecipient;
    FRecipient = &fields;
    std::size_t fixed = FBuf.size();
    for (const TPersoSlot& slot : FSlots) fixed -= static_cast<std::size_t>(slot.Length);
    // Every slot is emptied and refilled in order; the message is assembled
    // in the spare buffer in one pass rather than moved around in place.
    FSpare.clear();
    if (FSpare.capacity() < FBuf.capacity()) FSpare.reserve(FBuf.capacity());
    FNextSpans.resize(FSlots.size());
    std::size_t from = 0;
    try {
        for (std::size_t index = 0; index < FSlots.size(); ++index) {
            const TPersoSlot& slot = FSlots[index];
            FSpare.append(FBuf, from, static_cast<std::size_t>(slot.Offset) - from);
            from = static_cast<std::size_t>(slot.Offset + slot.Length);
            const auto offset = static_cast<std::int32_t>(FSpare.size());
            if (fixed != 0) {
                if (slot.Kind == 0)
                    HeaderValueTo(slot.Template, FSlotHeader[index].Address, FSlotHeader[index].Column, FSpare);
                else if (!FastBodyTo(FCompiled[index], fields, FSpare))
                    BodyTo(slot.Template, FSpare);
            }
            FNextSpans[index] = {offset, static_cast<std::int32_t>(FSpare.size()) - offset};
        }
    } catch (...) {
        FRecipient = current;
        throw;
    }
    FSpare.append(FBuf, from, std::string::npos);
    FRecipient = current;
    FNextFields = &fields;
}

void TMsgBuilder::UseNext(const TRecipientFields& fields) {
    if (!FNextFields) return;
    FBuf.swap(FSpare);
    for (std::size_t index = 0; index < FSlots.size(); ++index) {
        FSlots[index].Offset = FNextSpans[index].first;
        FSlots[index].Length = FNextSpans[index].second;
    }
    FRecipient = &fields;
    FNextFields = nullptr;
    ShowSizeStatus();
}

void TMsgBuilder::RefreshMessageId() {
    if (FSlotMode) return;
    const std::string id = MakeMessageId(FMsgIdHost, FBuildTime, IdRandom);
    static constexpr std::string_view kField = "Message-ID: ";
    const std::size_t headerEnd = FBuf.find("\r\n\r\n");
    // The field itself, at the start of a line of the header block.
    std::size_t at = FBuf.find(kField);
    while (at != std::string::npos && at != 0 && FBuf[at - 1] != '\n') at = FBuf.find(kField, at + 1);
    if (at == std::string::npos || (headerEnd != std::string::npos && at > headerEnd)) return;
    const std::size_t start = at + kField.size();
    const std::size_t close = FBuf.find('>', start);
    if (close == std::string::npos || (headerEnd != std::string::npos && close > headerEnd)) return;
    DeleteAt(static_cast<std::int32_t>(start), static_cast<std::int32_t>(close + 1 - start));
    InsertAt(static_cast<std::int32_t>(start), id);
}

// ---- Merge fields ----

std::string TMsgBuilder::ExpandFields(std::string_view text, const TRecipientFields* fields) {
    std::string out;
    ExpandFieldsTo(text, fields, out);
    return out;
}

std::string TMsgBuilder::FieldByKind(const TRecipientFields& fields, int kind) const {
    // The first column of that kind, looked up by its caption.
    for (const TRecipientColumn& column : FColumns)
        if (column.ContentKind == kind) return GetFieldValue(FCaptions, fields, column.Caption);
    return {};
}

void TMsgBuilder::ExpandFieldsTo(std::string_view text, const TRecipientFields* fields, std::string& out) {
    out.clear();
    if (text.find('{') == std::string_view::npos && text.find(kTrkOpen) == std::string_view::npos) {
        out.assign(text);
        return;
    }
    if (!fields) fields = FRecipient;
    out.reserve(text.size() + 256);
    std::size_t i = 0;
    for (;;) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string_view inner = text.substr(open + 1, close - open - 1);
        i = close + 1;
        if (inner.size() >= 2 && (inner[0] == '$' || inner[0] == '*')) {
            const std::string key = TrimText(inner.substr(1));
            out += inner[0] == '$' ? ExpandKeyword(key) : FSource.GetGlobalVar(key);
            continue;
        }
        if (fields && FieldIndexOfCaption(FCaptions, inner) >= 0) {
            out += GetFieldValue(FCaptions, *fields, inner);
            continue;
        }
        out.append(text.substr(open, close - open + 1));
    }
    if (!fields || out.find(kTrkOpen) == std::string::npos) return;
    const std::string address = FieldByKind(*fields, ckEmail);
    std::string digest = FieldByKind(*fields, ckAddressDigest);
    if (digest.empty()) digest = MD5Base64(address);
    for (;;) {
        const std::size_t start = out.find(kTrkOpen);
        if (start == std::string::npos) break;
        const std::size_t end = out.find(kTrkClose, start + kTrkOpen.size());
        if (end == std::string::npos) break;
        const std::string inner = out.substr(start + kTrkOpen.size(), end - start - kTrkOpen.size());
        out.replace(start, end + kTrkClose.size() - start, ExpandTrackedLink(inner, address, digest, FTracking));
    }
}

std::string TMsgBuilder::ExpandKeyword(std::string_view keyword) {
    const std::string key = LowerAscii(keyword);
    try {
        if (key == "message-id") return MakeMessageId(FMsgIdHost, FBuildTime, IdRandom);
        const QDateTime now = NowLocal();
        const QDate d = now.date();
        char buf[16];
        if (key == "date") {
            // Written per message: the text is made once a second.
            const std::int64_t second =
                (d.toJulianDay() * 86400 + now.time().msecsSinceStartOfDay() / 1000) * 4 + int(now.timeSpec());
            if (second != FDateSecond || FDateText.empty()) {
                FDateText = RFC822DateTime(now);
                FDateSecond = second;
            }
            return FDateText;
        }
        if (key == "day") {
            std::snprintf(buf, sizeof buf, "%02d", d.day());
            return buf;
        }
        if (key == "month") {
            std::snprintf(buf, sizeof buf, "%02d", d.month());
            return buf;
        }
        if (key == "year") {
            std::snprintf(buf, sizeof buf, "%04d", d.year());
            return buf;
        }
        const QLocale locale(IsFrenchUI() ? QLocale::French : QLocale::English);
        if (key == "dayname") return CapitalizeName(cp1252::FromQString(locale.dayName(d.dayOfWeek())));
        if (key == "monthname") return CapitalizeName(cp1252::FromQString(locale.monthName(d.month())));
    } catch (const std::exception&) {
    }
    return {};
}
