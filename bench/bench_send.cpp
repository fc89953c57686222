// One real session of a 20,000-recipient campaign (the builder benchmark's
// message, personalised per recipient) to an SMTP sink on loopback, end to
// end: personalise, send, journal, "Received.txt", sent marking and save.
// Prints messages per second and the share of the time spent building,
// sending and writing, then the bare SMTP client's rate sending one message
// of the same size 20,000 times in one session. Goal: the session keeps at
// least 90% of the bare rate.
#include "campaign_message.h"
#include "smtp_sink.h"

#include "foundation/translate.h"
#include "recipients/recipient_list.h"
#include "recipients/sent_marking.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "sending/send_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRecipients = 20000;

class TBenchCampaign : public TSendHost {
public:
    explicit TBenchCampaign(const QString& folder, int port) : Folder(folder + "/")
    {
        Msg = Campaign();
        S.Smtp.Server = "127.0.0.1";
        S.Smtp.Port = port;
        S.Smtp.Sender = "contact@boutique.fr";
        S.LogUse = true;
    }
    QString Folder;
    TSendSettings S;
    TMsgSourceData Msg;
    TRecipientList R;
    int Flags = 0;

    TSendSettings& Settings() override { return S; }
    TMsgSource& Message() override { return Msg; }
    TCustomDataList& Recipients() override { return R.List(); }
    QString CampaignFolder() const override { return Folder; }
    QString RecipientFileName() const override { return Folder + "Recipients/Recipients.txt"; }
    QString DataFolder() const override { return Folder; }
    bool HasStateFlag(int bit) const override { return Flags & (1 << bit); }
    void SetStateFlag(int bit, bool on) override { Flags = on ? Flags | (1 << bit) : Flags & ~(1 << bit); }
    bool HasMergeFields(bool) override { return true; }
    std::string ReadHeaderSubject() override { return "Les soldes d'\xE9t\xE9 commencent"; }
    bool SaveCampaign() override { return R.Save(RecipientFileName()); }
    void AddHistoryLine(const std::optional<std::string>&) override {}
    void MarkSentFromReceived(const QString& file) override
    {
        MarkSentFromReceivedFile(R, file, [this] { return R.Save(); });
    }
};

void WriteList(const QString& file)
{
    static const char* const first[] = {"Anne", "\xC9lo\xEFse", "Fran\xE7ois", "Jean-Marc", "Zo\xE9"};
    static const char* const towns[] = {"Lyon", "Saint-\xC9tienne", "Besan\xE7on", "Paris", "N\xEEmes"};
    std::string text = "Nom\tPr\xE9nom\tMail\tVille\r\n";
    for (int i = 0; i < kRecipients; ++i)
        text += "Martin" + std::to_string(i) + "\t" + first[i % 5] + "\tclient" + std::to_string(i) +
                "@exemple.fr\t" + towns[i % 5] + "\r\n";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), qint64(text.size()));
}

double SessionRate = 0, BareRate = 0;

void BM_SendSession(benchmark::State& state)
{
    TSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TBenchCampaign campaign(dir.path(), sink.Port());
        QDir().mkpath(campaign.Folder + "Recipients");
        WriteList(campaign.RecipientFileName());
        campaign.R.Load(campaign.RecipientFileName());
        // The builder reads the recipient columns by caption.
        campaign.Msg.Columns = {{"Nom", "Nom", 0}, {"Pr\xE9nom", "Pr\xE9nom", 0}, {"Mail", "Mail", ckEmail},
                                {"Ville", "Ville", 0}, {"Envoy\xE9", "Envoy\xE9", 4096}, {"MD5", "MD5", 4098}};
        TSendSession session(campaign);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        session.PrepareAndSend(false);
        const double total = timer.nsecsElapsed() / 1e9;
        state.counters["msg/s"] = session.Counters().Sent / total;
        state.counters["build%"] = 100 * session.BuildSeconds / total;
        state.counters["send%"] = 100 * session.SendSeconds / total;
        state.counters["write%"] = 100 * session.WriteSeconds / total;
        SessionRate = session.Counters().Sent / total;
    }
}

void BM_BareClient(benchmark::State& state)
{
    TSink sink;
    TMsgSourceData c = Campaign();
    TMsgBuilder builder(c);
    builder.HostLookup = [] { return std::string("poste1.exemple.fr"); };
    builder.Build(true, true);
    const TRecipientFields one = {"Martin1", "Anne", "client1@exemple.fr", "Lyon"};
    builder.Personalise(one);
    for (auto _ : state) {
        TSPAM client;
        TSmtpSetup setup;
        setup.Server = "127.0.0.1";
        setup.Port = sink.Port();
        setup.Sender = "contact@boutique.fr";
        client.Setup(setup);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRecipients; ++i) {
            TSmtpAddressList to = {{"client" + std::to_string(i) + "@exemple.fr", asPending}};
            TMessageStream stream(builder);
            client.Send(to, stream);
        }
        client.Close();
        BareRate = kRecipients / (timer.nsecsElapsed() / 1e9);
        state.counters["msg/s"] = BareRate;
    }
}

}  // namespace

BENCHMARK(BM_SendSession)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareClient)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLanguage("US");
    SetLocalizationSink([](const std::string&) {});
    std::printf("one session, %d personalised recipients, to a loopback sink; then the bare client\n", kRecipients);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BareRate > 0) std::printf("session rate / bare client rate: %.1f%%\n", 100 * SessionRate / BareRate);
    return 0;
}
