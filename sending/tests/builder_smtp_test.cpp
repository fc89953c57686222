// Personalised messages handed to the SMTP client through TMessageStream and
// delivered to a real SMTP server on loopback (the distribution's Python SMTP
// server package, run by smtp_peer.py): what arrives is what was built.
#include "builder_fixture.h"

#include "foundation/translate.h"
#include "sending/message_stream.h"
#include "sending/smtp_client.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(BuilderSmtp, PersonalisedMessagesArriveAsBuilt)
{
    QTemporaryDir folder;
    QProcess peer;
    const QString data = QStringLiteral(SMTP_TEST_SCRIPT_DIR "/data/smtp");
    peer.start(QStringLiteral(BUILDER_TEST_PYTHON), {QStringLiteral(SMTP_TEST_SCRIPT_DIR "/smtp_peer.py"), folder.path(),
                                                     data + "/server.pem", data + "/server.key", "user", "secret"});
    QByteArray line;
    while (!line.contains('\n') && peer.waitForReadyRead(15000)) line += peer.readAllStandardOutput();
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_TRUE(words.size() == 4 && words[0] == "READY") << peer.readAllStandardError().toStdString();

    SetLanguage("fr");
    TMsgSourceData campaign = SampleCampaign();
    campaign.EightBit = true;  // the client, not the encoding, protects the dots here
    campaign.Text = {"Bonjour {Pr\xE9nom},", ".", "..{Ville}", "fin"};  // ends with a line break
    TMsgBuilder builder(campaign);
    FixBuilder(builder);
    builder.Build(false, true);

    TSPAM client;
    client.Setup({"127.0.0.1", "sender@boutique.fr", true, "user", "secret", 10, words[1].toInt()});
    const std::vector<TRecipientFields> rows = {{"Martin", "Anne", "anne@exemple.fr", "Lyon", ""},
                                                {"Durand", "\xC9lo\xEFse", "eloise@exemple.fr", ".Nice", ""}};
    std::vector<std::string> built;
    for (const TRecipientFields& row : rows) {
        builder.Personalise(row);
        built.emplace_back(builder.Message());
        TMessageStream stream(builder);
        TSmtpAddressList list{{row[2]}};
        client.Send(list, stream);
        EXPECT_EQ(list[0].State, asSent);
    }
    client.Close();
    peer.closeWriteChannel();
    peer.waitForFinished(5000);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        QFile file(QDir(folder.path()).filePath(QString::asprintf("%04d.eml", int(i + 1))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The client ends the data with a line break when the message has none.
        EXPECT_EQ(file.readAll().toStdString(), built[i]);
    }
    EXPECT_EQ(ReadBackWithPython(built[1], {.Text = "Bonjour \xC9lo\xEFse,\n.\n...Nice\nfin\n"}), "OK");
}
