#include "sending/check_list.h"

#include "foundation/format_size.h"
#include "foundation/translate.h"
#include "foundation/util2.h"
#include "platform/cp1252.h"

#include <QHash>
#include <algorithm>
#include <functional>

namespace {

bool Invalid(const std::string& address) { return !UtilIsValidEmail(address); }

bool Blank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The header's remarks, in the order of the sections below.
constexpr int kHeaderRemarks = 7;

bool HeaderRemark(const TCheckFacts& f, int which)
{
    switch (which) {
    case 0: return f.FromName.empty() && f.FromEmail.empty();
    case 1: return !f.FromEmail.empty() && Invalid(f.FromEmail);
    case 2: return f.ToName.empty() && f.ToEmail.empty();
    // A name with no address: every message would go out "To: name <>".
    case 3: return !f.ToName.empty() && Blank(f.ToEmail);
    case 4: return Invalid(f.ReplyToEmail);
    case 5: return f.Subject.empty();
    default: return f.Date.empty();
    }
}

bool SendParamsRemark(const TCheckFacts& f, int which)
{
    switch (which) {
    case 0: return f.SmtpPort != 25;
    case 1: return f.SmtpTimeOut < 2;
    case 2: return QString::fromStdString(f.SmtpServer).trimmed().isEmpty();
    default: return Invalid(f.Sender);
    }
}

using TRule = std::function<QVariant(const TCheckFacts&)>;

const QHash<QString, TRule>& Rules()
{
    static const QHash<QString, TRule> rules = [] {
        QHash<QString, TRule> r;
        auto add = [&r](const char* name, TRule rule) { r.insert(QString::fromLatin1(name).toLower(), std::move(rule)); };
        auto bit = [](uint8_t b) { return [b](const TCheckFacts& f) { return QVariant(bool(f.Bits & b)); }; };
        add("SectionDestinataires", [](const TCheckFacts& f) { return QVariant((f.Bits & clRecipients) && !f.TestSession); });
        add("SectionDestinatairesTest", [](const TCheckFacts& f) { return QVariant((f.Bits & clRecipients) && f.TestSession); });
        add("SectionContent", bit(clContent));
        add("SectionHeader", bit(clHeader));
        add("SectionSendParams", bit(clSendParams));
        add("SectionTracking", bit(clTracking));
        add("SectionZuziDudo", bit(clSpam));
        add("SectionError", [](const TCheckFacts&) { return QVariant(false); });
        add("SectionZuziDudoNODLL", [](const TCheckFacts& f) { return QVariant(f.SpamVerdict == svNoLibrary); });
        add("SectionZuziDudoHAM", [](const TCheckFacts& f) { return QVariant(f.SpamVerdict == svHam); });
        add("SectionZuziDudoSPAM", [](const TCheckFacts& f) { return QVariant(f.SpamVerdict == svSpam); });
        auto listed = [](const TCheckFacts& f) { return f.HasRecipientFile && f.RowCount > 0; };
        add("SectionDestinatairesEmpty", [listed](const TCheckFacts& f) { return QVariant(!listed(f)); });
        add("SectionDestinatairesCount", [listed](const TCheckFacts& f) { return QVariant(listed(f)); });
        add("SectionDestinatairesOK", [listed](const TCheckFacts& f) { return QVariant(listed(f)); });
        add("SectionDestinatairesEmptyTest", [](const TCheckFacts& f) { return QVariant(TestCount(f) == 0); });
        add("SectionDestinatairesCountTest", [](const TCheckFacts& f) { return QVariant(TestCount(f) != 0); });
        add("SectionDestinatairesOKTest", [](const TCheckFacts& f) { return QVariant(TestCount(f) != 0); });
        add("SectionContentAdviceImageSize", [](const TCheckFacts& f) { return QVariant(f.MessageSize > 35000); });
        add("SectionContentAdviceSizeImagesOpt", [](const TCheckFacts& f) { return QVariant(f.ObjectCount); });
        add("SectionContentAdviceSizeImagesDist", [](const TCheckFacts& f) { return QVariant(f.EmbeddedCount); });
        add("SectionContentObjectsMissing", [](const TCheckFacts& f) { return QVariant(f.MissingDataCount > 0); });
        add("SectionContentHTMLFormat", [](const TCheckFacts& f) { return QVariant(f.HtmlHasContent); });
        // Only a text part the user wrote can be read over; without one, the
        // list says it will be made from the HTML.
        add("SectionContentAdviceHTMLTextOK",
            [](const TCheckFacts& f) { return QVariant(f.HtmlHasContent && !f.TextEmpty); });
        add("SectionContentAdviceLocalImages",
            [](const TCheckFacts& f) { return QVariant(f.ObjectCount > 0 && f.EmbeddedCount == 0); });
        add("SectionContentTEXTFormat", [](const TCheckFacts& f) { return QVariant(!f.HtmlHasContent); });
        add("SectionContentAdviceNoText", [](const TCheckFacts& f) { return QVariant(!f.HtmlHasContent && f.TextEmpty); });
        add("SectionContentAdviceHTMLImpact",
            [](const TCheckFacts& f) { return QVariant(!f.HtmlHasContent && !f.TextEmpty); });
        // The send makes the text part from the HTML (the same conversion as
        // the message menu's) when the user wrote none.
        add("SectionContentTextFromHtml", [](const TCheckFacts& f) { return QVariant(f.HtmlHasContent && f.TextEmpty); });
        add("SectionContentCharset", [](const TCheckFacts& f) { return QVariant(!f.CharsetLosses.empty()); });
        add("SectionContentPerso", [](const TCheckFacts& f) { return QVariant(f.Personalised); });
        add("SectionContentNotPerso", [](const TCheckFacts& f) { return QVariant(!f.Personalised); });
        add("SectionContentIsOk", [](const TCheckFacts& f) { return QVariant(!f.TextEmpty); });
        const char* const header[kHeaderRemarks] = {"SectionHeaderSender",    "SectionHeaderSenderMail",
                                                     "SectionHeaderRecipient", "SectionHeaderRecipientMail",
                                                     "SectionHeaderReplyTo",   "SectionHeaderSubject",
                                                     "SectionHeaderDate"};
        for (int i = 0; i < kHeaderRemarks; ++i)
            add(header[i], [i](const TCheckFacts& f) { return QVariant(HeaderRemark(f, i)); });
        add("SectionHeaderOK", [](const TCheckFacts& f) {
            for (int i = 0; i < kHeaderRemarks; ++i)
                if (HeaderRemark(f, i))
                    return QVariant(false);
            return QVariant(true);
        });
        add("SectionSendParamsPORT", [](const TCheckFacts& f) { return QVariant(SendParamsRemark(f, 0)); });
        add("SectionSendParamsTimeout", [](const TCheckFacts& f) { return QVariant(SendParamsRemark(f, 1)); });
        add("SectionSendParamsSMTPEmpty", [](const TCheckFacts& f) { return QVariant(SendParamsRemark(f, 2)); });
        add("SectionSendParamsSender", [](const TCheckFacts& f) { return QVariant(SendParamsRemark(f, 3)); });
        add("SectionSendParamsSenderInfo", [](const TCheckFacts& f) { return QVariant(SendParamsRemark(f, 3)); });
        add("SectionSendParamsSuspendCountMore",
            [](const TCheckFacts& f) { return QVariant(f.RowCount > 100 && f.PauseCount < 20); });
        add("SectionSendParamsSuspendCountLess",
            [](const TCheckFacts& f) { return QVariant(f.RowCount > 100 && f.PauseCount > 100); });
        add("SectionSendParamsOK", [](const TCheckFacts& f) {
            for (int i = 0; i < 4; ++i)
                if (SendParamsRemark(f, i))
                    return QVariant(false);
            return QVariant(true);
        });
        add("SectionTrackingNone", [](const TCheckFacts& f) { return QVariant(!f.HasTrackedLinks); });
        add("SectionTrackingSome", [](const TCheckFacts& f) { return QVariant(f.TrackingActive && f.HasTrackedLinks); });
        return r;
    }();
    return rules;
}

QString Two(int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

QVariant CheckListSection(const QString& name, const TCheckFacts& facts)
{
    const auto it = Rules().constFind(name.toLower());
    return it == Rules().constEnd() ? QVariant(false) : (*it)(facts);
}

int TestCount(const std::string& testAddresses)
{
    return int(std::count(testAddresses.begin(), testAddresses.end(), ';')) + 1;
}

int TestCount(const TCheckFacts& facts)
{
    return facts.TestRecipients >= 0 ? facts.TestRecipients : TestCount(facts.TestAddresses);
}

QString DownloadTimeText(int64_t bytes)
{
    // Taken as a time of day: whole days drop out.
    const int64_t seconds = (std::max<int64_t>(0, bytes) / 5600) % 86400;
    return QStringLiteral("%1 h %2 m %3 s").arg(Two(seconds / 3600), Two(seconds / 60 % 60), Two(seconds % 60));
}

QString CheckListReplaceText(const QString& text, const TCheckFacts& facts)
{
    const int64_t size = facts.MessageSize;
    const char* colour = size < 81920 ? "#008000" : size < 307200 ? "#FF8000" : "#FF0000";
    QString out = text;
    out.replace(QLatin1String("%DESTCOUNT%"), QString::number(facts.RowCount));
    out.replace(QLatin1String("%DESTCOUNTTEST%"), QString::number(TestCount(facts)));
    out.replace(QLatin1String("%MSGSIZE%"), QStringLiteral("<b><font color=\"%1\">%2</font></b>")
                                                 .arg(QLatin1String(colour), cp1252::ToQString(FormatSize(size))));
    out.replace(QLatin1String("%MSGDNLTIME%"), DownloadTimeText(size));
    out.replace(QLatin1String("%OBJMISSING%"), QString::number(facts.MissingDataCount));
    if (out.contains(QLatin1String("%CHARSET"))) {
        QString losses = cp1252::ToQString(CharsetLossLines(facts, "\n")).toHtmlEscaped();
        out.replace(QLatin1String("%CHARSETLOSSES%"), losses.replace(QLatin1Char('\n'), QLatin1String("<br>")));
        out.replace(QLatin1String("%CHARSET%"), QString::fromStdString(facts.Charset).toHtmlEscaped());
    }
    return out;
}

std::string CharsetLossLines(const TCheckFacts& facts, std::string_view separator)
{
    // Each character between the interface language's quotation marks.
    const bool french = IsFrenchUI();
    std::string out;
    for (const TCheckFacts::TCharsetLoss& loss : facts.CharsetLosses) {
        if (!out.empty())
            out += separator;
        for (std::size_t i = 0; i < loss.Characters.size(); ++i) {
            if (i)
                out += ", ";
            out += french ? "\xAB " : "\"";
            out += loss.Characters[i];
            out += french ? " \xBB" : "\"";
        }
        out += french ? " : " : ": ";
        out += loss.Place;
    }
    return out;
}

QString CheckListLinkTarget(const QString& addressTail)
{
    static const char* const kPlaces[] = {"%dest%", "%src%", "%header%", "%text%", "%content%", "%links%",
                                          "%obj%", "%files%", "%filter%", "%send%", "%utf8%"};
    for (const char* p : kPlaces)
        if (addressTail.contains(QLatin1String(p), Qt::CaseInsensitive))
            return QString::fromLatin1(p);
    return {};
}
