// Whole messages: header values, the four layouts byte for byte, read back by
// Python's email package, the size status and the stream handed to SMTP.
#include "builder_fixture.h"

#include "foundation/digests.h"
#include "foundation/html_entities.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/testing/test_env.h"
#include "sending/message_stream.h"
#include "sending/msg_charset.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cstdio>
#include <tuple>

#include <gtest/gtest.h>

namespace {

const QString kGolden = QStringLiteral(KESTRAP_TEST_DATA_DIR "/builder/");

std::string Golden(const char* name) {
    QFile file(kGolden + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing ") + name + ")";
}

// Set KESTRAP_WRITE_GOLDEN=1 to write the golden files anew (then review them).
void ExpectGolden(std::string_view message, const char* name) {
    if (qEnvironmentVariableIsSet("KESTRAP_WRITE_GOLDEN")) {
        QFile file(kGolden + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(message.data(), qint64(message.size()));
    }
    EXPECT_EQ(std::string(message), Golden(name)) << name;
}

std::string Bytes(int n, int seed) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>((i * 131 + seed * 7 + i / 3) & 0xFF);
    return b;
}

class BuilderLayout : public testing::Test {
protected:
    void SetUp() override {
        SetLanguageRows({{"qsMsgSize", "Taille du message : %d octets", "Message size: %d bytes", ""},
                         {"qsMsgSizeKo", "Taille du message : %.1f Ko", "Message size: %.1f KB", ""},
                         {"qsMsgSizeMo", "Taille du message : %.1f Mo", "Message size: %.1f MB", ""},
                         {"qsMsgFileWriteError", "Impossible d'\xE9" "crire %s.", "Cannot write %s.", ""}});
        SetLanguage("fr");
        Folder = test_env::NewFolder("campagne");
    }
    std::string Write(const QString& name, const std::string& bytes) {
        return test_env::WriteFile(Folder + "/" + name, QByteArray::fromStdString(bytes)).toStdString();
    }
    QString Folder;
};

const TRecipientFields kLayoutAnne = {"Martin", "Anne", "anne@exemple.fr", "Lyon", ""};

}  // namespace

TEST_F(BuilderLayout, HeaderValues)
{
    struct Case {
        const char* why;
        std::string value, written;
    } cases[] = {
        {"plain name and address", "Jean Dupont <jean@x.fr>", "Jean Dupont <jean@x.fr>"},
        {"8-bit name", "Andr\xE9 Dupont <andre@x.fr>", "=?iso-8859-1?Q?Andr=E9_Dupont?= <andre@x.fr>"},
        {"address alone", " <seul@x.fr>", "<seul@x.fr>"},
        {"no brackets, commas kept", "a@x.fr, b@x.fr", "a@x.fr, b@x.fr"},
        {"specials are quoted", "Dupont, Jean <j@x.fr>", "\"Dupont, Jean\" <j@x.fr>"},
        {"ends without >", "<a@x.fr> suite", "<a@x.fr> suite"},
        {"merge values", "{Pr\xE9nom} {Nom} <{Mail}>", "Anne Martin <anne@exemple.fr>"},
    };
    for (const Case& c : cases) {
        TMsgSourceData campaign = SampleCampaign();
        campaign.Header = {"From=" + c.value, "Subject=Prix r\xE9" "duit", "X-Inconnu=jamais", "To=<>", "Cc=  "};
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.BuildFor(false, kLayoutAnne);
        const std::string m(builder.Message());
        EXPECT_EQ(m.substr(0, m.find("\r\nContent-Type")),
                  "From: " + c.written + "\r\nSubject: =?iso-8859-1?Q?Prix_r=E9duit?=")
            << c.why;
    }

    // A merge value cannot add a header line, in the name or the address.
    TMsgSourceData campaign = SampleCampaign();
    campaign.Header = {"To={Nom} <{Mail}>", "Subject={Ville}"};
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    const TRecipientFields evil = {"x\r\nBcc: a@b", "", "m@x.fr\r\nBcc: c@d", "y\nBcc: e@f", ""};
    builder.BuildFor(false, evil);
    const std::string m(builder.Message());
    EXPECT_EQ(m.substr(0, m.find("\r\nContent-Type")), "To: \"x  Bcc: a@b\" <m@x.frBcc: c@d>\r\nSubject: y Bcc: e@f");
}

TEST_F(BuilderLayout, TextOnly)
{
    TMsgSourceData campaign = SampleCampaign();
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);
    builder.Personalise(kLayoutAnne);
    const std::string m(builder.Message());
    ExpectGolden(m, "text_only.eml");
    EXPECT_EQ(ReadBackWithPython(m, {.Types = {"text/plain"},
                                     .Text = "Bonjour Anne,\n\nNos prix baissent \xE0 Lyon : -20 %.\n",
                                     .Headers = {{"Subject", "Prix réduit pour Anne"},
                                                 {"From", "Boutique André <contact@boutique.fr>"},
                                                 {"To", "Anne Martin <anne@exemple.fr>"}}}),
              "OK");
}

TEST_F(BuilderLayout, HtmlWithRelatedPictures)
{
    TMsgSourceData campaign = SampleCampaign();
    campaign.Folder = (Folder + "/").toStdString();
    const std::string logo = Bytes(700, 1), photo = Bytes(58, 2);
    const std::string logoPath = Write("Html/Included/logo.gif", logo);
    Write("Html/Cache/photo.png", photo);
    campaign.BasePath = (Folder + "/Html/Included/").toStdString();
    campaign.HasHtml = true;
    campaign.Html = "<html><body><p>Ch\xE8re {Pr\xE9nom},</p><img src=\"logo.gif\"><img src=\"http://img.fr/photo.png\">"
                    "<p>" + std::string(100, '=') + "</p></body></html>";
    campaign.Embeds = {logoPath, "http://img.fr/photo.png"};
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(true, true);
    builder.Personalise(kLayoutAnne);
    std::string m(builder.Message());
    // The campaign folder differs from run to run.
    std::string golden = m;
    for (std::size_t at; (at = golden.find(Folder.toStdString())) != std::string::npos;)
        golden.replace(at, std::size_t(Folder.size()), "/CAMPAGNE");
    ExpectGolden(golden, "html_related.eml");
    EXPECT_NE(m.find("\r\nContent-Type: multipart/related; type=\"multipart/alternative\";\r\n\tboundary="),
              std::string::npos);
    EXPECT_EQ(ReadBackWithPython(m, {.Types = {"multipart/related", "multipart/alternative", "text/plain",
                                               "text/html", "image/gif", "image/png"},
                                     .Html = "<html><body><p>Ch\xE8re Anne,</p><IMG src=\"cid:logo.gif\">"
                                             "<IMG src=\"http://img.fr/photo.png\"><p>" +
                                             std::string(100, '=') + "</p></body></html>\r\n",  // the line break before the delimiter
                                     .Cids = {{"logo.gif", logo}}}),
              "OK");
    EXPECT_NE(m.find("Content-Location: http://img.fr/photo.png\r\n\r\n" + photo.substr(0, 0)), std::string::npos);
}

TEST_F(BuilderLayout, FullestMessage)
{
    TMsgSourceData campaign = SampleCampaign();
    const std::string pdf = Bytes(3000, 3), sheet = Bytes(57, 4), a = Bytes(300, 5), b = Bytes(200, 6);
    const std::string pdfPath = Write("Attached/tarif.pdf", pdf);
    const QString sheetName = QString::fromUtf8("Attached/r\xC3\xA9sum\xC3\xA9 \"final\".csv");
    test_env::WriteFile(Folder + "/" + sheetName, QByteArray::fromStdString(sheet));
    // Two pictures of one name from two folders, kept by the campaign in memory.
    campaign.Embeds = {"/a/logo.gif", "/b/logo.gif"};
    campaign.ObjectStreams = {{"/a/logo.gif", a}, {"/b/logo.gif", b}};
    campaign.AttachmentPaths = {pdfPath, (Folder + "/Attached/absent.doc").toStdString(),
                                cp1252::FromQString(Folder + "/" + sheetName)};
    campaign.HasHtml = true;
    campaign.Html = "<html><body><img src=\"/a/logo.gif\"><img src=\"/b/logo.gif\"><p>Bonjour</p></body></html>";
    campaign.Header.push_back("Bcc=Archives <archives@boutique.fr>");
    campaign.Header.push_back("Organization=Boutique Andr\xE9 & fils");
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.BuildFor(true, kLayoutAnne);
    std::string m(builder.Message());
    std::string golden = m;
    for (std::size_t at; (at = golden.find(Folder.toStdString())) != std::string::npos;)
        golden.replace(at, std::size_t(Folder.size()), "/CAMPAGNE");
    ExpectGolden(golden, "fullest.eml");
    EXPECT_EQ(m.find("absent.doc"), std::string::npos);  // a missing file leaves no part
    // The blind copy's address must not reach the other recipients.
    EXPECT_EQ(m.find("archives@boutique.fr"), std::string::npos);
    EXPECT_EQ(ReadBackWithPython(m, {.Types = {"multipart/mixed", "multipart/related", "multipart/alternative",
                                               "text/plain", "text/html", "image/gif", "image/gif",
                                               "application/octet-stream", "application/octet-stream"},
                                     .Html = "<html><body><IMG src=\"cid:logo.gif\"><IMG src=\"cid:logo_2.gif\">"
                                             "<p>Bonjour</p></body></html>\r\n",
                                     .Files = {{"tarif.pdf", pdf}, {"résumé \"final\".csv", sheet}},
                                     .Cids = {{"logo.gif", a}, {"logo_2.gif", b}},
                                     .Headers = {{"Organization", "Boutique André & fils"}}}),
              "OK");
}

TEST_F(BuilderLayout, RelayJobMessage)
{
    TMsgSourceData campaign = SampleCampaign();  // its header lines hold a Message-ID
    campaign.Header[5] = "To={Nom} <{Mail}>";
    campaign.Text = {"Ch\xE8re {Pr\xE9nom}, votre adresse {Mail}.", "{$YEAR}"};
    campaign.HasHtml = true;
    campaign.Html = "<p>{Pr\xE9nom} \xE9t\xE9 <a href=\"mailto:{Mail}\">{Mail}</a></p>";
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Relay = true;
    const std::string list = "Nom;Email\r\nMartin;anne@exemple.fr\r\n";
    builder.BuildReport(true, list);
    const std::string m(builder.Message());
    ExpectGolden(m, "relay.eml");
    // The relay finds its tokens as written; everything else is encoded.
    EXPECT_NE(m.find("To: {Nom} <{Email}>\r\n"), std::string::npos);
    EXPECT_NE(m.find("Ch=E8re {Pr\xE9nom}, votre adresse {Email}.\r\n2026\r\n"), std::string::npos);
    EXPECT_NE(m.find("<p>{Pr\xE9nom} =E9t=E9 <A href=3D\"mailto:{Email}\">{Email}</a></p></HTML>"),
              std::string::npos);
    EXPECT_EQ(m.find("Message-ID"), std::string::npos);
    builder.RefreshMessageId();
    EXPECT_EQ(builder.Message(), m);
    EXPECT_EQ(ReadBackWithPython(m, {.Types = {"multipart/mixed", "multipart/alternative", "text/plain", "text/html",
                                               "application/octet-stream"},
                                     .Files = {{"Recipients.txt", list}}}),
              // The relay fills "<{Email}>"; until then a reader sees an address without domain.
              "default: header To: defect InvalidHeaderDefect");
}

// Long values fold within the limits strict readers hold to (the read-back
// checks every header line and encoded word) and decode exactly.
TEST_F(BuilderLayout, LongHeadersFoldAndReadBackExactly)
{
    const QString subject = QString::fromUtf8(
        "Les nouveautés de l'été à ne pas manquer : crème brûlée, café gourmand et pâtisseries fraîches pour tous");
    ASSERT_GE(subject.size(), 100);
    const struct {
        const char* charset;
        QString name;
    } cases[] = {
        {"iso-8859-1", QString::fromUtf8("Marie-Hélène Lauvre-Dubois de la Grande Maison du Vieux Port de Marseille")},
        {"utf-8", QString::fromUtf8("Marie-Hélène Lœuvre-Dubœuf de la Grande Maison du Vieux Port – Marseille")},
    };
    for (const auto& c : cases) {
        const bool utf8 = std::string(c.charset) == "utf-8";
        auto bytes = [utf8](const QString& text) {
            return utf8 ? text.toUtf8().toStdString() : text.toLatin1().toStdString();
        };
        TMsgSourceData campaign = SampleCampaign();
        campaign.CharsetName = c.charset;
        campaign.Header = {"Message-ID={$MESSAGE-ID}", "Mime-Version=1.0", "Date=Thu, 5 Mar 2026 14:07:09 +0100",
                           "From=Boutique <contact@boutique.fr>", "To={Nom} <{Mail}>", "Subject=" + bytes(subject)};
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.Build(false, true);
        builder.Personalise({bytes(c.name), "", "marie@exemple.fr", "", ""});
        const std::string m(builder.Message());
        EXPECT_EQ(ReadBackWithPython(m, {.Headers = {{"Subject", subject.toStdString()},
                                                     {"To", (c.name + QStringLiteral(" <marie@exemple.fr>")).toStdString()}}}),
                  "OK")
            << c.charset << "\n" << m.substr(0, m.find("\r\n\r\n"));
    }
}

// "Include the logo": the program's mark ends the text part, and the HTML
// with the logo as a related picture.
TEST_F(BuilderLayout, LogoMarkAtTheFootOfBothParts)
{
    TMsgSourceData campaign = SampleCampaign();
    const std::string logo = "\x89PNG\r\n" + Bytes(300, 9);
    campaign.Logo = {"Envoy\xE9 avec Kestrap 2", logo};
    const std::string text = "Bonjour Anne,\n\nNos prix baissent \xE0 Lyon : -20 %.\n\nEnvoy\xE9 avec Kestrap 2\n";
    {
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.BuildFor(true, kLayoutAnne);  // no HTML: the text alone, without the picture
        EXPECT_EQ(ReadBackWithPython(builder.Message(), {.Types = {"text/plain"}, .Text = text}), "OK");
    }
    campaign.HasHtml = true;
    campaign.Html = "<html><body><p>Bonjour</p></body></html>";
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.BuildFor(true, kLayoutAnne);
    EXPECT_EQ(ReadBackWithPython(
                  builder.Message(),
                  {.Types = {"multipart/related", "multipart/alternative", "text/plain", "text/html", "image/png"},
                   .Text = text + "\n",  // the line break before the delimiter
                   .Html = "<html><body><p>Bonjour</p><p style=\"margin:16px 0 0;font:11px Arial,Helvetica,sans-serif;"
                           "color:#808080\"><img src=\"cid:logo@kestrap2.mark\" width=\"16\" height=\"16\" alt=\"\" "
                           "style=\"vertical-align:middle;border:0\"> Envoy\xE9 avec Kestrap 2</p></body></html>\r\n",
                   .Cids = {{"logo@kestrap2.mark", logo}}}),
              "OK");
}

TEST_F(BuilderLayout, EightBitTransferAndEncodedHtml)
{
    TMsgSourceData campaign = SampleCampaign();
    campaign.EightBit = true;
    campaign.EncodeAbove127 = true;
    campaign.HasHtml = true;
    campaign.Html = "<p>No\xEBl pour {Pr\xE9nom}</p>";
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(true, true);
    builder.Personalise({"", "Zo\xE9", "z@x.fr", "", ""});
    const std::string m(builder.Message());
    EXPECT_NE(m.find("Content-Transfer-Encoding: 8bit\r\n\r\nBonjour Zo\xE9,\r\n"), std::string::npos);
    EXPECT_NE(m.find("Content-Transfer-Encoding: 8bit\r\n\r\n<p>No&#235;l pour Zo\xE9</p></HTML>"), std::string::npos);
    EXPECT_EQ(ReadBackWithPython(m, {.Html = "<p>No&#235;l pour Zo\xE9</p></HTML>\r\n"}), "OK");
}

TEST_F(BuilderLayout, SizeStatus)
{
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::French));
    struct Case {
        int bodyBytes;  // of plain text, so the message grows by as much
        const char* text;
        std::uint32_t colour;
    } cases[] = {
        {0, "Taille du message : %d octets", kSizeGreen},
        {5000, "Taille du message : 4,9 Ko", kSizeGreen},  // 5000 / 1024
        {81920, "", kSizeOrange},
        {307199, "", kSizeOrange},
        {307200, "", kSizeRed},
        {1100000, "Taille du message : 1,0 Mo", kSizeRed},
    };
    for (const Case& c : cases) {
        TMsgSourceData campaign = SampleCampaign();
        campaign.Header = {"Subject=x"};
        campaign.Text.clear();
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.Build(false, false);
        const int frame = builder.Length();
        // Lines of 70 characters give as many bytes in quoted-printable.
        for (int left = c.bodyBytes - frame; left > 0; left -= 72)
            campaign.Text.push_back(std::string(std::max(0, std::min(70, left - 2)), 'a'));
        builder.Build(false, false);
        if (c.bodyBytes) {
            EXPECT_EQ(builder.Length(), c.bodyBytes) << c.bodyBytes;
        }
        EXPECT_EQ(campaign.SizeShown, builder.Length());
        EXPECT_EQ(campaign.SizeColour, c.colour) << c.bodyBytes;
        if (*c.text) {
            std::string want = c.text;
            if (want.find("%d") != std::string::npos) want.replace(want.find("%d"), 2, std::to_string(frame));
            EXPECT_EQ(campaign.SizeText, want);
        }
    }
    // A decimal comma in both languages, whatever the user's locale (the C
    // locale of a system left unset included), as every size the program shows.
    for (QLocale::Language locale : {QLocale::English, QLocale::C, QLocale::French})
        for (const auto& [language, prefix, unit] : {std::tuple{"fr", "Taille du message : ", " Ko"},
                                                     std::tuple{"US", "Message size: ", " KB"}}) {
            QLocale::setDefault(QLocale(locale));
            SetLanguage(language);
            TMsgSourceData campaign = SampleCampaign();
            campaign.Text = {std::string(5000, 'a')};
            TMsgBuilder builder(campaign);
            FixBuilder(builder);
            builder.Build(false, false);
            char number[32];
            std::snprintf(number, sizeof number, "%.1f", builder.Length() / 1024.0);
            std::string want = std::string(prefix) + number + unit;
            want[want.find('.')] = ',';
            EXPECT_EQ(campaign.SizeText, want) << locale;
        }
    SetLanguage("fr");
    QLocale::setDefault(savedLocale);
    // In slot mode the size shows at each personalisation, not at the build.
    TMsgSourceData campaign = SampleCampaign();
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);
    EXPECT_EQ(campaign.SizeShown, -1);
    builder.Personalise(kLayoutAnne);
    EXPECT_EQ(campaign.SizeShown, builder.Length());
}

TEST_F(BuilderLayout, StreamAndPreviewFile)
{
    TMsgSourceData campaign = SampleCampaign();
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);
    builder.Personalise(kLayoutAnne);
    TMessageStream stream(builder);
    EXPECT_EQ(stream.size(), builder.Length());
    EXPECT_EQ(stream.read(10).toStdString(), std::string(builder.Message().substr(0, 10)));
    stream.seek(0);
    EXPECT_EQ(stream.readAll().toStdString(), std::string(builder.Message()));
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(stream.write("x"), -1);

    const QString preview = Folder + "/preview.eml";
    builder.SaveToFile(preview);
    EXPECT_EQ(test_env::ReadFile(preview).toStdString(), std::string(builder.Message()));
    EXPECT_THROW(builder.SaveToFile(Folder + "/preview.eml/sous"), EMsgBuildError);
    builder.Clear();
    EXPECT_EQ(builder.Length(), 0);
}

TEST_F(BuilderLayout, CampaignCharsetOtherThanWindows1252)
{
    TMsgSourceData program = SampleCampaign();  // Windows-1252 texts
    program.CharsetName = "UTF-8";
    program.Text = {"Bonjour {Pr\xE9nom}, \x80 5 \x96 ''\x93ok\x94''"};
    TConvertedMsgSource campaign(program);
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);
    TRecipientFields row = {"Martin", "Zo\xE9", "z@x.fr", "", ""};
    campaign.Converter().Convert(row);
    builder.Personalise(row);
    const std::string m(builder.Message());
    EXPECT_NE(m.find("Subject: =?UTF-8?Q?Prix_r=C3=A9duit_pour_Zo=C3=A9?="), std::string::npos);
    EXPECT_EQ(ReadBackWithPython(m, {.Text = "Bonjour Zoé, € 5 – ''“ok”''\n",
                                     .Headers = {{"Subject", "Prix réduit pour Zoé"}}}),
              "OK");

    // A character the charset cannot hold takes its nearest form.
    const TCharsetConverter latin1("ISO-8859-1"), same("windows-1252"), unknown("x-nothing");
    EXPECT_EQ(latin1.Convert("5 \x80 \xE9t\xE9"), "5 EUR \xE9t\xE9");
    EXPECT_EQ(same.Convert("\x80\x93"), "\x80\x93");
    EXPECT_FALSE(unknown.Known());
    EXPECT_EQ(unknown.Convert("\xE9"), "\xE9");
}

// A picture of the campaign goes as a related part named by "cid:" in the
// HTML, whatever the campaign's folder and the picture are called and
// whatever the charset the HTML is written in: the HTML's references are read
// as the program keeps the campaign's paths. The Content-ID is plain ASCII.
TEST_F(BuilderLayout, CampaignPicturesGoAsContentIdsInEveryCharset)
{
    const std::string folder = cp1252::FromQString(Folder) + "/Offre \xE9t\xE9 \"2026\"/";
    const std::string picture = folder + "Html/Included/logo \xE9t\xE9.png";
    test_env::WriteFile(cp1252::ToQString(picture), "PNGDATA");
    for (const char* charset : {"UTF-8", "ISO-8859-1", "ISO-8859-15", "windows-1252"}) {
        TMsgSourceData program = SampleCampaign();
        program.CharsetName = charset;
        program.Header = {"From=Boutique <contact@boutique.fr>", "Subject=Offre"};
        program.HasHtml = true;
        program.Folder = folder;
        program.BasePath = folder + "Html/";
        program.Embeds = {picture};
        // The stored form, and the same file relative to the page's folder.
        program.Html = "<p>\xC9t\xE9</p><img src=\"" + HtmlEscape(picture) +
                       "\"><img src=\"Included/logo \xE9t\xE9.png\"></body>";
        TConvertedMsgSource campaign(program);
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.Build(true, false);
        const std::string m(builder.Message());
        EXPECT_NE(m.find("Content-ID: <logo__t_.png>"), std::string::npos) << charset;
        EXPECT_EQ(m.find("Included"), std::string::npos) << charset << "\n" << m;
        const std::string html =
            campaign.Converter().Convert("<p>\xC9t\xE9</p><IMG src=\"cid:logo__t_.png\"><IMG src=\"cid:logo__t_.png\"></body>\r\n");
        EXPECT_EQ(ReadBackWithPython(m, {.Html = html, .Cids = {{"logo__t_.png", "PNGDATA"}}}), "OK") << charset;
    }
}

TEST_F(BuilderLayout, TrackedLinksOfTheTableBecomeTrackingAddresses)
{
    TMsgSourceData campaign = SampleCampaign();
    campaign.EightBit = true;
    campaign.HasHtml = true;
    campaign.Html = "<p><a href=\"http://boutique.fr/soldes\">soldes</a> <a href=\"http://ailleurs.fr/\">x</a> "
                    "<area href=\"http://boutique.fr/stop\"></p></html>";
    campaign.TrackLinks = true;
    campaign.TrackedLinks = {{"http://boutique.fr/soldes", 1, false}, {"http://boutique.fr/stop", 2, true}};
    campaign.TrackingSetup.UnsubscribeKind = 1;
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(true, true);
    builder.Personalise({"Martin", "Anne", "anne@exemple.fr", "Lyon", "DG"});
    const std::string m(builder.Message());
    const std::string hit = campaign.TrackingSetup.HitURL;
    EXPECT_NE(m.find("<A href=\"" + hit + EncodeTrackingParam("02\tDG\tCMP42\t1\thttp://boutique.fr/soldes", true) +
                     "\">soldes</a> <A href=\"http://ailleurs.fr/\">x</a> <AREA href=\"" + hit +
                     EncodeTrackingParam("02\tDG\tCMP42\t2\thttp://t.example/pages/3/frcf.htm?mel=anne@exemple.fr",
                                         true) +
                     "\">"),
              std::string::npos)
        << m;
}

TEST_F(BuilderLayout, FollowedOpeningsAddTheOpeningPictureBeforeTheEndOfTheBody)
{
    struct Case {
        const char* html;
        bool openings;
        const char* before;  // what the picture stands in front of; empty: absent
    };
    const Case cases[] = {
        {"<html><body><p>Bonjour</p></BODY></html>", true, "</BODY>"},
        {"<p>Bonjour</p></html>", true, "</html>"},
        {"<p>Bonjour</p>", true, "</HTML>"},
        {"<html><body><p>Bonjour</p></body></html>", false, ""},
    };
    for (const Case& c : cases) {
        TMsgSourceData campaign = SampleCampaign();
        campaign.EightBit = true;
        campaign.HasHtml = true;
        campaign.Html = c.html;
        campaign.TrackLinks = true;
        campaign.TrackOpens = c.openings;
        TMsgBuilder builder(campaign);
        FixBuilder(builder);
        builder.Build(true, true);
        builder.Personalise({"Martin", "Anne", "anne@exemple.fr", "Lyon", "DG"});
        const std::string m(builder.Message());
        const std::string picture = "<img src=\"" + campaign.TrackingSetup.HitURL +
                                    EncodeTrackingParam("02\tDG\tCMP42\t-1\t-1", true) +
                                    "\" width=\"1\" height=\"1\" alt=\"\" border=\"0\">";
        if (*c.before)
            EXPECT_NE(m.find(picture + c.before), std::string::npos) << c.html << "\n" << m;
        else
            EXPECT_EQ(m.find(picture), std::string::npos) << m;
    }
}
