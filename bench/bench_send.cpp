// One real session of a 20,000-recipient campaign (the builder benchmark's
// message, personalised per recipient) to an SMTP sink on loopback, end to
// end: personalise, send, journal, "Received.txt", sent marking and save.
// Prints messages per second and the share of the time spent building,
// sending and writing, then the bare SMTP client's rate sending one message
// of the same size 20,000 times in one session, in pairs after one pair not
// counted. Goal: the session keeps at least 90% of the bare rate.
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

#include <algorithm>
#include <cstdio>
#include <vector>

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

// One session of the whole campaign; its rate, with the shares of its time.
struct TSessionRun {
    double Rate = 0, Build = 0, Send = 0, Write = 0;
};

TSessionRun RunSession(const TSink& sink)
{
    QTemporaryDir dir;
    TBenchCampaign campaign(dir.path(), sink.Port());
    QDir().mkpath(campaign.Folder + "Recipients");
    WriteList(campaign.RecipientFileName());
    campaign.R.Load(campaign.RecipientFileName());
    // The builder reads the recipient columns by caption.
    campaign.Msg.Columns = {{"Nom", "Nom", 0}, {"Pr\xE9nom", "Pr\xE9nom", 0}, {"Mail", "Mail", ckEmail},
                            {"Ville", "Ville", 0}, {"Envoy\xE9", "Envoy\xE9", 4096}, {"MD5", "MD5", 4098}};
    TSendSession session(campaign);
    QElapsedTimer timer;
    timer.start();
    session.PrepareAndSend(false);
    const double total = timer.nsecsElapsed() / 1e9;
    return {session.Counters().Sent / total, 100 * session.BuildSeconds / total, 100 * session.SendSeconds / total,
            100 * session.WriteSeconds / total};
}

// The bare client sending the same message, personalised once, as many times.
double RunBareClient(const TSink& sink)
{
    TMsgSourceData c = Campaign();
    TMsgBuilder builder(c);
    builder.HostLookup = [] { return std::string("poste1.exemple.fr"); };
    builder.Build(true, true);
    const TRecipientFields one = {"Martin1", "Anne", "client1@exemple.fr", "Lyon"};
    builder.Personalise(one);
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
    return kRecipients / (timer.nsecsElapsed() / 1e9);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> Ratios;
std::vector<std::pair<double, double>> Rates;   // session, bare client: messages per second

// Each iteration runs a session and the bare client one after the other, so
// both see the same load on a shared machine; the figure is the median of
// the pairs' ratios.
void BM_SessionAgainstBareClient(benchmark::State& state)
{
    TSink sink;
    // One pair first, not counted: the first session of a process also pays
    // for its fresh memory and cold caches.
    RunSession(sink);
    RunBareClient(sink);
    std::vector<double> session, bare, build, send, write;
    for (auto _ : state) {
        const TSessionRun run = RunSession(sink);
        const double plain = RunBareClient(sink);
        session.push_back(run.Rate);
        bare.push_back(plain);
        build.push_back(run.Build);
        send.push_back(run.Send);
        write.push_back(run.Write);
        Ratios.push_back(100 * run.Rate / plain);
        Rates.emplace_back(run.Rate, plain);
    }
    state.counters["session msg/s"] = Median(session);
    state.counters["bare msg/s"] = Median(bare);
    state.counters["build%"] = Median(build);
    state.counters["send%"] = Median(send);
    state.counters["write%"] = Median(write);
}

}  // namespace

BENCHMARK(BM_SessionAgainstBareClient)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetLanguage("US");
    SetLocalizationSink([](const std::string&) {});
    std::printf("one session, %d personalised recipients, to a loopback sink, then the bare client; five pairs after a first one not counted\n", kRecipients);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Ratios.empty()) {
        std::printf("messages per second, session / bare client, each pair:");
        for (const auto& [session, bare] : Rates) std::printf(" %.0f/%.0f", session, bare);
        std::printf("\nsession rate / bare client rate, each pair:");
        for (double r : Ratios) std::printf(" %.1f%%", r);
        std::printf("\nmedian: %.1f%%\n", Median(Ratios));
    }
    return 0;
}
