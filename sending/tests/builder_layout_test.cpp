// Whole messages: header values, the four layouts byte for byte, read back by
// Python's email package, the size status and the stream handed to SMTP.
#include "builder_fixture.h"

#include "foundation/translate.h"
#include "platform/testing/test_env.h"
#include "sending/message_stream.h"

#include <QDir>
#include <QFile>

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
                         {"qsMsgSizeMo", "Taille du message : %.1f Mo", "Message size: %.1f MB", ""}});
        SetLanguage("fr");
        Folder = test_env::NewFolder("campagne");
    }
    std::string Write(const QString& name, const std::string& bytes) {
        return test_env::WriteFile(Folder + "/" + name, QByteArray::fromStdString(bytes)).toStdString();
    }
    QString Folder;
};

const TRecipientFields kAnne = {"Martin", "Anne", "anne@exemple.fr", "Lyon", ""};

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
        builder.BuildFor(false, kAnne);
        const std::string m(builder.Message());
        EXPECT_EQ(m.substr(0, m.find("\r\nContent-Type")),
                  "From: " + c.written + "\r\nSubject: =?iso-8859-1?Q?Prix r=E9duit?=")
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
    EXPECT_EQ(m.substr(0, m.find("\r\nContent-Type")),
              "To: =?iso-8859-1?Q?x__Bcc=3A_a=40b?= <m@x.frBcc: c@d>\r\nSubject: =?iso-8859-1?Q?y Bcc: e@f?=");
}

TEST_F(BuilderLayout, TextOnly)
{
    TMsgSourceData campaign = SampleCampaign();
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);
    builder.Personalise(kAnne);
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
    builder.Personalise(kAnne);
    std::string m(builder.Message());
    // The campaign folder differs from run to run.
    std::string golden = m;
    for (std::size_t at; (at = golden.find(Folder.toStdString())) != std::string::npos;)
        golden.replace(at, std::size_t(Folder.size()), "/CAMPAGNE");
    ExpectGolden(golden, "html_related.eml");
    EXPECT_NE(m.find("\r\nContent-Type: multipart/related; boundary="), std::string::npos);
    EXPECT_EQ(ReadBackWithPython(m, {.Types = {"multipart/related", "multipart/alternative", "text/plain",
                                               "text/html", "image/gif", "image/png"},
                                     .Html = "<html><body><p>Ch\xE8re Anne,</p><IMG src=\"cid:logo.gif\">"
                                             "<IMG src=\"http://img.fr/photo.png\"><p>" +
                                             std::string(100, '=') + "</p></body></html>\r\n",  // the line break before the delimiter
                                     .Cids = {{"logo.gif", logo}}}),
              "OK");
    EXPECT_NE(m.find("Content-Location: http://img.fr/photo.png\r\n\r\n" + photo.substr(0, 0)), std::string::npos);
}
