#include "send_fixture.h"

#include "foundation/translate.h"
#include "foundation/util.h"
#include "recipients/sent_marking.h"

#include <QDir>
#include <QFile>

TTestCampaign::TTestCampaign(const QString& folder) : Folder(folder + "/")
{
    QDir().mkpath(Folder + "Recipients");
    S.Smtp.Server = "simul";
    S.Smtp.Sender = "expediteur@boutique.fr";
    S.Smtp.TimeOut = 10;
    Msg.Folder = Folder.toStdString();
    Msg.Header = {"From=Boutique <expediteur@boutique.fr>", "To={Nom} <{Email}>", "Subject=Offre pour {Nom}"};
    Msg.Text = {"Bonjour {Nom},", "votre adresse est {Email}."};
    LoadTestDictionary(MissingKeys);
}

void TTestCampaign::WriteRecipients(const std::vector<std::string>& lines)
{
    QFile f(RecipientFileName());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const std::string& line : lines) f.write((line + "\r\n").c_str());
    f.close();
    QFile::remove(Folder + "Recipients/Recipients.tabdefkst");
    R.Load(RecipientFileName());
    R.Save();
}

void TTestCampaign::Reopen()
{
    R.Load(RecipientFileName());
    if (QFile::exists(ReceivedFile())) MarkSentFromReceived(ReceivedFile());
}

static std::vector<std::string> Lines(const QString& file)
{
    std::vector<std::string> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        out.push_back(line.toStdString());
    }
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::vector<std::string> TTestCampaign::ReceivedLines() const { return Lines(ReceivedFile()); }
std::vector<std::string> TTestCampaign::JournalLines() const { return Lines(Folder + "Journal.log"); }

std::string TTestCampaign::Marks()
{
    std::string out;
    for (int i = 0; i < R.List().GetRowCount(); ++i) out += R.IsRowSent(i) ? '1' : '.';
    return out;
}

void TTestCampaign::SyncEditors()
{
    Msg.Columns.clear();
    for (int i = 0; i < R.List().GetFieldCount(); ++i) {
        const TFieldDef* def = R.List().Fields().GetFieldDef(i);
        Msg.Columns.push_back({def->Name, R.List().GetFieldCaption(i), def->ContentKey.Id});
    }
}

bool TTestCampaign::HasMergeFields(bool withHtml)
{
    SyncEditors();
    std::string all;
    for (const std::string& h : Msg.Header) all += h;
    for (const std::string& t : Msg.Text) all += t;
    if (withHtml) all += Msg.Html;
    for (const TRecipientColumn& c : Msg.Columns)
        if (all.find("{" + c.Caption + "}") != std::string::npos) return true;
    return false;
}

std::string TTestCampaign::ReadHeaderSubject()
{
    for (const std::string& h : Msg.Header)
        if (h.rfind("Subject=", 0) == 0) return h.substr(8);
    return {};
}

void TTestCampaign::AddHistoryLine(const std::optional<std::string>& text)
{
    History.push_back(text ? *text : std::string("<session>"));
}

void TTestCampaign::MarkSentFromReceived(const QString& file)
{
    std::string note;
    MarkSentFromReceivedFile(R, file, [this] { return R.Save(); }, &note);
    if (!note.empty()) Shown.push_back(note);
}

void TTestCampaign::MarkSentFromList(const std::string& list)
{
    MarkSentFromRelayList(R, list, [this] { return R.Save(); });
}

int TTestCampaign::Message(const std::string& text, const std::string&, int, int)
{
    Shown.push_back(text);
    if (Answers.empty()) return 1;
    const int answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
}

void LoadTestDictionary(std::set<std::string>& missing)
{
    QFile f(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc/languages.bdd"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        std::vector<TLangRow> rows;
        ParseLanguageFile(std::string_view(bytes.constData(), size_t(bytes.size())), rows);
        SetLanguageRows(std::move(rows));
    }
    SetLanguage("US");
    SetLocalizationSink([&missing](const std::string& key) { missing.insert(key); });
}
