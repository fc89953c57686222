#include "campaign_test_support.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_recipients.h"
#include "datalist/text_encoding.h"
#include "foundation/util.h"
#include "full_disk.h"
#include "platform/cp1252.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QThread>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace campaign_test;
using campaign_files::PathIn;

// Every rename of the test program (the save's moves, the system's replace
// of a file written whole) passes here, so that a test can stop the process
// just before the one it names.
namespace {
int RenamesBeforeKill = -1;
}

extern "C" int rename(const char* from, const char* to)
{
    if (RenamesBeforeKill == 0)
        raise(SIGKILL);
    if (RenamesBeforeKill > 0)
        --RenamesBeforeKill;
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// Every file below a folder with its bytes.
std::map<QString, std::string> Snapshot(const QString& folder)
{
    std::map<QString, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(folder.size())] = Bytes(path);
    }
    return files;
}

// The list's side definition stamps the time of the list file, which moves on
// to the second of each save: a round trip compares everything else.
std::map<QString, std::string> WithoutListStamp(std::map<QString, std::string> files)
{
    for (auto& [path, bytes] : files)
        if (path.endsWith(".tabdefkst")) {
            const auto at = bytes.find("FileDate=");
            if (at != std::string::npos)
                bytes.erase(at + 9, bytes.find('\r', at) - at - 9);
        }
    return files;
}

class CampaignStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseShippedDictionary();
        MissingKeys().clear();
        FRoot = test_env::NewFolder("store");
        FStore = std::make_unique<TCampaignStore>(Environment(FRoot), FAsk, FContent);
        FContent.Folder = [this] { return FStore->Folder(); };
    }
    void TearDown() override { EXPECT_TRUE(MissingKeys().empty()) << *MissingKeys().begin(); }

    QString Campaigns() const { return FStore->Environment().CampaignsFolder; }

    // A campaign created through the name question.
    void Create(const std::string& name)
    {
        FAsk.Names.push_back(name);
        ASSERT_TRUE(FStore->CreateCampaign(QString(), true, false));
    }

    // Recipients with an e-mail column, the hit columns of links 0 and -1, and
    // the sent column.
    void FillRecipients()
    {
        Write(FRoot + "/r.txt", "Email\t0\t-1\tEnvoy\xE9\r\na@x.org\t2\t1\t1\r\nb@x.org\t\t3\t1\r\n");
        ASSERT_TRUE(LoadFromFile(FContent.List, FRoot + "/r.txt"));
        FContent.List.SetModified(true);
    }

    // The message, its files and the recipients, the folder written in the
    // paths as the program writes it (character references for a folder
    // named in another alphabet).
    void Fill()
    {
        TCampaignData& d = FStore->Data();
        d.HtmlBody = "<html><body><img src=\"" + cp1252::PathFromQString(FStore->Folder()) +
                     "Html/Included/logo.gif\"><a href=\"http://example.org/\">Go</a></body></html>";
        d.TextPart = "Hello\r\nWorld\r\n";
        d.Header.FromName = "Shop";
        d.Header.FromEmail = "shop@example.org";
        d.Header.Subject = "Soldes d'\xE9t\xE9";
        d.Prefs.Settings.Smtp.Password = "pw";
        d.Prefs.Settings.SendCount = 5;
        d.Prefs.Settings.SessionCount = 1;
        d.Prefs.Settings.StartSendCmp = "202612122207";
        d.Prefs.IdCmp = "TRK1";
        d.Prefs.GlobalVars = {"Shop=Le Bon Coin"};
        d.Lists.Objects = {cp1252::PathFromQString(FStore->Folder()) + "Html/Included/logo.gif"};
        d.Lists.Files = {cp1252::PathFromQString(FStore->Folder()) + "Attached/tarifs.pdf"};
        d.Lists.Tracked.Clear(false, 1);
        d.Lists.Tracked.Add({"http://example.org/", true, false, 0, 4});
        d.History.Parse("Send history\r\n\tSaturday 12 December 2026\r\n\t\tSend started at 10:07:31 PM\r\n");
        Write(FStore->Folder() + "Html/Included/logo.gif", "GIF89a");
        Write(FStore->Folder() + "Attached/tarifs.pdf", "%PDF");
        FillRecipients();
        FStore->SetCampaignModified(true);
    }

    QString FRoot;
    ScriptedQuestions FAsk;
    ListContent FContent;
    std::unique_ptr<TCampaignStore> FStore;
};

}  // namespace

TEST_F(CampaignStoreTest, CreateSaveOpenRoundTripKeepsEveryByte)
{
    Create("Spring");
    const QString folder = Campaigns() + "Spring/";
    EXPECT_EQ(FStore->Folder(), folder);
    for (const char* f : {"Html/Content.html", "Text/Content.txt", "Recipients/Recipients.txt", "Journal.log",
                          "History.datas"})
        EXPECT_TRUE(QFileInfo(folder + f).isFile()) << f;
    for (const char* d : {"Html/Included", "Html/Cache", "Attached"})
        EXPECT_TRUE(QFileInfo(folder + d).isDir()) << d;
    EXPECT_FALSE(FStore->Modified());
    EXPECT_EQ(FStore->Data().Prefs.Settings.CampaignId, "07EA0C0C1607");

    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    EXPECT_FALSE(FStore->Modified());
    EXPECT_EQ(Bytes(folder + "Html/Content.html").substr(0, 6), "<html>");
    EXPECT_EQ(Bytes(folder + "Html/Content.html").substr(Bytes(folder + "Html/Content.html").size() - 2), "\r\n");
    EXPECT_NE(Bytes(folder + "Preferences.ini").find("Password=enc:pw\r\n"), std::string::npos);
    const auto saved = WithoutListStamp(Snapshot(folder));

    // Another campaign in between, then back.
    Create("Other");
    EXPECT_TRUE(FStore->Data().HtmlBody.empty());
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_FALSE(FStore->Modified());
    const TCampaignData& d = FStore->Data();
    EXPECT_EQ(d.Header.Subject, "Soldes d'\xE9t\xE9");
    EXPECT_EQ(d.Prefs.Settings.Smtp.Password, "pw");
    EXPECT_EQ(d.Prefs.Settings.CampaignId, "07EA0C0C1607");
    EXPECT_EQ(d.Lists.Tracked.Count(), 2);
    EXPECT_EQ(d.History.Roots().size(), 1u);
    EXPECT_EQ(FContent.List.GetRowCount(), 2);
    EXPECT_EQ(FStore->Recent().Items().front(), folder);

    FStore->SetCampaignModified(true);
    ASSERT_TRUE(FStore->SaveCampaign());
    EXPECT_EQ(WithoutListStamp(Snapshot(folder)), saved);
}

// A new empty campaign starts with the header page's lines and the settings
// as they stand: opened again without a save, it reads the same (the message
// that goes out with it too) and asks for no save.
TEST_F(CampaignStoreTest, ANewEmptyCampaignReadsTheSameWhenOpenedAgain)
{
    Create("Spring");
    Fill();
    FStore->Data().Prefs.Settings.SetupFlags &= ~2;  // no logo
    ASSERT_TRUE(FStore->SaveCampaign());
    Create("Empty");
    const QString folder = FStore->Folder();
    EXPECT_FALSE(FStore->Modified());
    for (const char* f : {"Preferences.ini", "Header.ini"})
        EXPECT_TRUE(QFileInfo(folder + f).isFile()) << f;
    const THeaderValues header = FStore->Data().Header;
    const TCampaignSettings settings = FStore->Data().Prefs.Settings;
    const std::vector<std::string> lines = FStore->Data().HeaderLines;
    EXPECT_EQ(header.Subject, "Soldes d'\xE9t\xE9");  // carried from the header page
    EXPECT_EQ(settings.SendCount, 0);

    Create("Other");
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_FALSE(FStore->Modified());
    const TCampaignData& d = FStore->Data();
    EXPECT_EQ(d.Header.FromName, header.FromName);
    EXPECT_EQ(d.Header.FromEmail, header.FromEmail);
    EXPECT_EQ(d.Header.Subject, header.Subject);
    EXPECT_EQ(d.Header.Charset, header.Charset);
    EXPECT_EQ(d.HeaderLines, lines);
    EXPECT_EQ(d.Prefs.Settings.CampaignId, settings.CampaignId);
    EXPECT_EQ(d.Prefs.Settings.SetupFlags, settings.SetupFlags);
    EXPECT_EQ(d.Prefs.Settings.Smtp.Server, settings.Smtp.Server);
    EXPECT_TRUE(d.HtmlBody.empty());
}

// A campaign folder named in another alphabet keeps its name in the save
// question (the message window reads the kept references back).
TEST_F(CampaignStoreTest, TheSaveQuestionNamesACampaignInAnotherAlphabet)
{
    Create("Spring");
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    Create("Other");
    const QString named = Campaigns() + QString::fromUtf8("\u041A\u0430\u043C\u043F\u0430\u043D\u0438\u044F 2026");
    ASSERT_TRUE(QDir().rename(Campaigns() + "Spring", named));
    ASSERT_TRUE(FStore->OpenCampaign(named + u'/'));
    FStore->SetCampaignModified(true);
    FAsk.Log.clear();
    FAsk.Answers = {mrNo};
    EXPECT_TRUE(FStore->QuerySaveCampaign());
    ASSERT_EQ(FAsk.Count("message"), 1);
    EXPECT_TRUE(cp1252::PathToQString(FAsk.Log[0].Text).contains(QString::fromUtf8("\u041A\u0430\u043C\u043F\u0430\u043D\u0438\u044F 2026")))
        << FAsk.Log[0].Text;
    FStore->SetCampaignModified(false);
}

TEST_F(CampaignStoreTest, AFailedWriteAsksAndNoSkipsTheLaterFiles)
{
    // A file that cannot be replaced while a folder holds its name: one the
    // save writes itself, and the list's side definition, which only the
    // switch of the saved files meets. The question names that file.
    for (const char* blocked : {"Header.ini", "Recipients/Recipients.tabdefkst"}) {
        Create(std::string("Spring ") + (blocked[0] == 'H' ? "header" : "definition"));
        const QString folder = FStore->Folder();
        Fill();
        ASSERT_TRUE(FStore->SaveCampaign());
        const auto before = Snapshot(folder);

        QFile::remove(folder + blocked);
        QDir().mkpath(folder + blocked + "/x");
        FStore->Data().HtmlBody = "<p>changed</p>";
        FStore->Data().History.Parse("Send history\r\n\tnew day\r\n");
        FStore->Data().Prefs.Settings.SendCount = 99;
        FStore->SetCampaignModified(true);
        FAsk.Log.clear();
        FAsk.Answers = {mrYes, mrNo};  // once more, then give up
        EXPECT_FALSE(FStore->SaveCampaign());

        const std::string name = QFileInfo(blocked).fileName().toStdString();
        int retries = 0;
        for (const Asked& a : FAsk.Log)
            retries += a.Text.find("-> " + name + "|") != std::string::npos;
        EXPECT_EQ(retries, 2) << blocked;
        EXPECT_TRUE(FAsk.WasAsked("could not be saved"));
        EXPECT_TRUE(FStore->Modified());
        // The campaign is saved as a whole or not at all: every file is the old
        // one, the history and the settings written before the failure included,
        // and nothing of the save is left beside them.
        EXPECT_EQ(FAsk.Count("message"), 3);  // no question without a file name after No
        for (const char* f : {"/Preferences.ini", "/Header.ini", "/History.datas", "/Html/Content.html",
                              "/Text/Content.txt", "/Html/Included.ini", "/Recipients/Recipients.txt",
                              "/Recipients/Recipients.tabdefkst"})
            if (QString(f).mid(1) != blocked) {
                EXPECT_EQ(Bytes(folder + f), before.at(QString(f).mid(1))) << f;
            }
        QStringList now, old;
        for (const auto& [path, bytes] : Snapshot(folder))
            if (!path.startsWith(blocked))
                now << path;
        for (const auto& [path, bytes] : before)
            if (path != blocked)
                old << path;
        EXPECT_EQ(now, old) << blocked;
        // A Yes while the folder is back to normal writes it.
        QDir(folder + blocked).removeRecursively();
        EXPECT_TRUE(FStore->SaveCampaign());
        EXPECT_EQ(Bytes(folder + "Html/Content.html"), "<p>changed</p>\r\n");
    }
}

// The writers the rest of the program uses name the file they could not write.
TEST_F(CampaignStoreTest, TheWritersNameTheFileTheyCouldNotWrite)
{
    Create("Writers");
    const QString folder = FStore->Folder();
    Write(folder + "source.txt", "bytes");
    TDataList list;
    const std::vector<std::pair<QString, std::function<bool(const QString&)>>> writers = {
        {folder + "History.datas", [&](const QString& f) { return FStore->SaveStreamToFile("x", f); }},
        {folder + "Tracking/Results.txt", [&](const QString& f) { return FStore->SaveDataListToFile(list, f); }},
        {folder + "Attached/copy.txt", [&](const QString& f) { return FStore->CopyFileWithRetry(folder + "source.txt", f); }},
    };
    for (const auto& [file, write] : writers) {
        QFile::remove(file);
        ASSERT_TRUE(QDir().mkpath(file + "/x"));  // a folder holds the file's name
        FAsk.Log.clear();
        FAsk.Answers = {mrNo};
        EXPECT_FALSE(write(file));
        ASSERT_EQ(FAsk.Log.size(), 1u);
        EXPECT_NE(FAsk.Log[0].Text.find("-> " + QDir::toNativeSeparators(file).toStdString() + "|"), std::string::npos)
            << FAsk.Log[0].Text;
    }
}

TEST_F(CampaignStoreTest, AFolderThatCannotBeMadeKeepsTheCurrentCampaign)
{
    Create("Spring");
    Fill();
    const QString folder = FStore->Folder();
    Write(Campaigns() + "Blocked", "a file where the folder should go");
    FAsk.Answers = {mrNo, mrYes, mrNo};  // not saved; try again; give up
    EXPECT_FALSE(FStore->CreateCampaign(Campaigns() + "Blocked/Inner", true, false));
    EXPECT_EQ(FStore->Folder(), folder);
    EXPECT_EQ(FStore->Data().Header.Subject, "Soldes d'\xE9t\xE9");
    EXPECT_EQ(FAsk.Count("message"), 3);  // the save question, then two retries
}

TEST_F(CampaignStoreTest, NameProposals)
{
    struct Case {
        const char* current;
        std::vector<const char*> existing;
        const char* proposal;
    } cases[] = {
        {"Spring (3)", {}, "Spring (4)"},
        {"Spring (3)", {"Spring (4)"}, "Spring (5)"},
        {"Spring (copy)", {}, "Spring (copy) (1)"},
        {"Spring", {"Spring (1)"}, "Spring (2)"},
    };
    for (const Case& c : cases) {
        QDir(Campaigns()).removeRecursively();
        QDir().mkpath(Campaigns());
        for (const char* e : c.existing)
            QDir().mkpath(Campaigns() + e);
        Create(c.current);
        FAsk.Log.clear();
        EXPECT_TRUE(FStore->AskCampaignName(false, false, true).isEmpty());  // Cancel
        ASSERT_EQ(FAsk.Count("name"), 1);
        EXPECT_EQ(FAsk.Log[0].Text, c.proposal) << c.current;
    }
    // New campaigns: the dictionary's name, numbered once it is taken.
    FAsk.Log.clear();
    FStore->AskCampaignName(false, false, false);
    EXPECT_EQ(FAsk.Log.back().Text, "New campaign");
    QDir().mkpath(Campaigns() + "New campaign");
    FStore->AskCampaignName(false, false, false);
    EXPECT_EQ(FAsk.Log.back().Text, "New campaign (2)");
    FAsk.Radio = {0};
    FStore->AskCampaignName(true, false, false);
    EXPECT_EQ(FAsk.Log.back().Text, "Imported campaign");
}

TEST_F(CampaignStoreTest, NameQuestionRefusesTakenAndUnsafeNames)
{
    Create("Spring");
    FAsk.Log.clear();
    // "..", then a taken name (Yes: ask again), then a free one.
    FAsk.Names = {"..", "a/b", "Spring", "Summer"};
    FAsk.Answers = {mrOk, mrOk, mrYes};
    EXPECT_EQ(FStore->AskCampaignName(false, false, false), Campaigns() + "Summer");
    EXPECT_EQ(FAsk.Count("name"), 4);
    // No to "choose another name" gives up; in save-as mode it says so.
    FAsk.Names = {"Spring"};
    FAsk.Answers = {mrNo};
    FAsk.Log.clear();
    EXPECT_TRUE(FStore->AskCampaignName(false, false, true).isEmpty());
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsSaveAsCanceled")));
}

TEST_F(CampaignStoreTest, NewFromModelResetsCountersIdsHitsAndSentColumn)
{
    Create("Model");
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    const QString model = FStore->Folder();
    const std::string modelSecret = FStore->TrackingSecret();
    FAsk.NewChoices = {model};
    FAsk.Names = {"Derived"};
    FStore->NewCampaign();
    const QString derived = Campaigns() + "Derived/";
    ASSERT_EQ(FStore->Folder(), derived);
    const TCampaignData& d = FStore->Data();
    EXPECT_EQ(d.Prefs.Settings.SendCount, 0);
    EXPECT_EQ(d.Prefs.Settings.SessionCount, 0);
    EXPECT_EQ(d.Prefs.Settings.StartSendCmp, "");
    EXPECT_EQ(d.Prefs.IdCmp, "");
    EXPECT_EQ(d.Prefs.Settings.CampaignId, "07EA0C0C1607");  // a new one
    // A secret of its own, kept with the identifier it is first used with.
    const std::string secret = FStore->TrackingSecret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(secret, modelSecret);
    EXPECT_NE(Bytes(derived + "Preferences.ini").find("CampaignID=07EA0C0C1607\r\n"), std::string::npos);
    EXPECT_EQ(d.Header.Subject, "Soldes d'\xE9t\xE9");
    EXPECT_EQ(d.Prefs.GlobalVars, (std::vector<std::string>{"Shop=Le Bon Coin"}));
    const int link = d.Lists.Tracked.IndexOfUrl("http://example.org/");
    ASSERT_GE(link, 0);
    EXPECT_EQ(d.Lists.Tracked.Items()[size_t(link)].Hits, 0);
    // References to the model's folder point at the copy.
    EXPECT_EQ(d.HtmlBody.find(cp1252::FromQString(model)), std::string::npos);
    EXPECT_NE(d.HtmlBody.find(cp1252::FromQString(derived) + "Html/Included/logo.gif"), std::string::npos);
    EXPECT_EQ(d.Lists.Objects.front(), cp1252::FromQString(derived) + "Html/Included/logo.gif");
    // The recipients are kept, their hit and sent columns emptied.
    ASSERT_EQ(FContent.List.GetRowCount(), 2);
    EXPECT_EQ(FContent.List.GetRow(0)->GetField(0), "a@x.org");
    for (int r = 0; r < 2; ++r)
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(FContent.List.GetRow(r)->GetField(c), "") << r << "," << c;
    // The model itself is untouched.
    EXPECT_NE(Bytes(model + "Preferences.ini").find("SendCount=5"), std::string::npos);
}

// A campaign named in another alphabet and its copies (a new campaign from
// it as a model, then a save as): each copy's files name its own folder in
// its letters, its list's side definition names the list file as written,
// and it opens, and opens again, with nothing to save.
TEST_F(CampaignStoreTest, ACopyOfACampaignNamedInAnotherAlphabetOpensUnchanged)
{
    const QString name = QString::fromUtf8("\u041A\u0430\u043C\u043F\u0430\u043D\u0438\u044F");
    Create(cp1252::PathFromQString(name));
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    const auto copyOpensUnchanged = [&](const QString& copy) {
        ASSERT_EQ(FStore->Folder(), copy);
        const std::string folder = cp1252::PathFromQString(copy);
        const TCampaignData& d = FStore->Data();
        EXPECT_NE(d.HtmlBody.find("src=\"" + folder + "Html/Included/logo.gif\""), std::string::npos) << d.HtmlBody;
        EXPECT_EQ(d.Lists.Objects, std::vector<std::string>{folder + "Html/Included/logo.gif"});
        EXPECT_EQ(d.Lists.Files, std::vector<std::string>{folder + "Attached/tarifs.pdf"});
        const QByteArray side = test_env::ReadFile(copy + "Recipients/Recipients.tabdefkst");
        ASSERT_TRUE(side.startsWith("\xEF\xBB\xBF"));
        EXPECT_TRUE(QString::fromUtf8(side.mid(3)).contains(
            "\r\nFilename=" + QDir::toNativeSeparators(copy + "Recipients/Recipients.txt") + "\r\n"))
            << side.toStdString();
        EXPECT_EQ(FContent.List.GetFieldCaption(3), "Envoy\xE9");  // the definition is read back
        for (int open = 0; open < 2; ++open) {
            EXPECT_FALSE(FStore->Modified()) << open;
            FAsk.Log.clear();
            EXPECT_TRUE(FStore->QuerySaveCampaign());
            ASSERT_TRUE(FStore->OpenCampaign(copy));
            EXPECT_EQ(FAsk.Count("message"), 0) << (FAsk.Log.empty() ? "" : FAsk.Log.front().Text);
        }
    };
    FAsk.NewChoices = {FStore->Folder()};
    FAsk.Names = {cp1252::PathFromQString(name + " 2")};
    FStore->NewCampaign();
    copyOpensUnchanged(Campaigns() + name + " 2/");
    FAsk.Names = {""};  // take the proposal
    ASSERT_TRUE(FStore->SaveCampaignAs());
    copyOpensUnchanged(Campaigns() + name + " 2 (1)/");
}

// The list of included files of a campaign named in another alphabet names
// each file as the file system does, so that whatever reads it finds the
// files; a list written the earlier way (the letters as "&#N;") opens the
// same, and its next save writes it the new way.
TEST_F(CampaignStoreTest, IncludedFilesOfACampaignInAnotherAlphabetNameTheFiles)
{
    const QString name = QString::fromUtf8("\u041A\u0430\u043C\u043F\u0430\u043D\u0438\u044F \u0442\u0435\u0441\u0442");
    Create(cp1252::PathFromQString(name));
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    const QString folder = FStore->Folder();
    const QString included = folder + "Html/Included.ini";
    const auto expectNamed = [&] {
        const ProfileIni ini(included);
        for (const auto& [section, file] : {std::pair{"ObjEntries", "Html/Included/logo.gif"}, std::pair{"FileEntries", "Attached/tarifs.pdf"}}) {
            const std::string entry = ini.ReadString(section, "N0", "");
            EXPECT_EQ(QByteArray::fromStdString(entry), (folder + file).toUtf8()) << section;
            EXPECT_TRUE(QFileInfo(QString::fromUtf8(entry)).isFile()) << section;
        }
    };
    expectNamed();
    const TIncludedLists lists = FStore->Data().Lists;

    // As an earlier version wrote it.
    const std::string kept = cp1252::PathFromQString(folder);
    std::string old = Bytes(included);
    old = StringReplaceAll(old, folder.toUtf8().toStdString(), kept);
    Write(included, old);
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_EQ(FStore->Data().Lists.Objects, lists.Objects);
    EXPECT_EQ(FStore->Data().Lists.Files, lists.Files);
    EXPECT_EQ(FStore->Data().Lists.Objects, std::vector<std::string>{kept + "Html/Included/logo.gif"});
    EXPECT_FALSE(FStore->Modified());
    FStore->SetCampaignModified(true);
    ASSERT_TRUE(FStore->SaveCampaign());
    expectNamed();
}

TEST_F(CampaignStoreTest, SaveAsCopiesRelocatesAndStartsAfresh)
{
    Create("Spring (3)");
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    // The tracking credential is made when first needed and is in the file at once, enciphered.
    const std::string secret = FStore->TrackingSecret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(FStore->TrackingSecret(), secret);
    EXPECT_NE(Bytes(FStore->Folder() + "Preferences.ini").find("Secret=enc:" + secret + "\r\n"), std::string::npos);
    const QString old = FStore->Folder();
    Write(old + "Tracking/Results.txt", "results");
    FAsk.Names = {""};  // take the proposal
    ASSERT_TRUE(FStore->SaveCampaignAs());
    const QString copy = Campaigns() + "Spring (4)/";
    ASSERT_EQ(FStore->Folder(), copy);
    const TCampaignData& d = FStore->Data();
    EXPECT_EQ(d.Prefs.Settings.SendCount, 0);
    EXPECT_EQ(d.Prefs.Settings.StartSendCmp, "");
    EXPECT_EQ(d.Prefs.Settings.CampaignId, "07EA0C0C1607");
    EXPECT_TRUE(d.History.Empty());
    EXPECT_NE(d.HtmlBody.find("src=\"" + cp1252::FromQString(copy) + "Html/Included/logo.gif\""), std::string::npos);
    EXPECT_NE(d.HtmlBody.find("href=\"http://example.org/\""), std::string::npos);
    EXPECT_EQ(d.Lists.Files.front(), cp1252::FromQString(copy) + "Attached/tarifs.pdf");
    EXPECT_EQ(Bytes(copy + "Attached/tarifs.pdf"), "%PDF");
    EXPECT_FALSE(QFileInfo::exists(copy + "Tracking"));
    EXPECT_TRUE(QFileInfo::exists(old + "Tracking/Results.txt"));
    EXPECT_FALSE(FStore->Modified());
    // The copy is a campaign of its own at the service, with a secret of its own in its file.
    const std::string copySecret = d.Prefs.Settings.TrackingSecret;
    EXPECT_EQ(copySecret.size(), 64u);
    EXPECT_NE(copySecret, secret);
    EXPECT_NE(Bytes(copy + "Preferences.ini").find("Secret=enc:" + copySecret + "\r\n"), std::string::npos);
    // Its first use keeps the identifier it goes with beside it, and a save never drops it.
    EXPECT_EQ(FStore->TrackingSecret(), copySecret);
    EXPECT_NE(Bytes(copy + "Preferences.ini").find("CampaignID=" + d.Prefs.Settings.CampaignId + "\r\n"),
              std::string::npos);
    FStore->Data().Prefs.Settings.TrackingSecret.clear();
    ASSERT_TRUE(FStore->SaveCampaign());
    EXPECT_NE(Bytes(copy + "Preferences.ini").find("Secret=enc:" + copySecret + "\r\n"), std::string::npos);
    FStore->Data().Prefs.Settings.TrackingSecret = copySecret;

    // Cancel on the save question aborts.
    FStore->SetCampaignModified(true);
    FAsk.Answers = {mrCancel};
    FAsk.Log.clear();
    EXPECT_FALSE(FStore->SaveCampaignAs());
    EXPECT_EQ(FAsk.Count("name"), 0);
}

TEST_F(CampaignStoreTest, ASaveAsThatCannotWriteKeepsTheCopyInMemory)
{
    Create("Spring");
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    const QString copy = Campaigns() + "Spring (1)/";
    // "Header.ini" of the copy cannot be written: a folder stands in its
    // place, which the copy took along.
    QFile::remove(FStore->Folder() + "Header.ini");
    QDir().mkpath(FStore->Folder() + "Header.ini/x");
    FAsk.Names = {""};
    FAsk.Answers = {mrOk, mrNo};  // the warning; then give up the write
    EXPECT_FALSE(FStore->SaveCampaignAs());
    EXPECT_EQ(FStore->Folder(), copy);
    EXPECT_TRUE(FStore->Modified());
    EXPECT_EQ(FStore->Data().Header.Subject, "Soldes d'\xE9t\xE9");
    EXPECT_EQ(FStore->Data().Prefs.Settings.SendCount, 0);
    EXPECT_EQ(FStore->Data().Lists.Files.front(), cp1252::FromQString(copy) + "Attached/tarifs.pdf");
}

TEST_F(CampaignStoreTest, NewFromMarkedRows)
{
    Create("Spring");
    Fill();
    ASSERT_TRUE(FStore->SaveCampaign());
    FAsk.Log.clear();
    EXPECT_FALSE(FStore->NewCampaignFromMarked());  // nothing tagged: a beep, then the message
    ASSERT_EQ(FAsk.Log.size(), 2u);
    EXPECT_EQ(FAsk.Log[0].Kind, "beep");
    EXPECT_EQ(FAsk.Log[1].Text, Translate("qsNoRcptMarked"));
    FContent.List.GetRow(1)->SetFlag(1, true);
    FContent.List.Fields().GetFieldDef(1)->ContentKey.Id = 4097;  // hits of a link
    FContent.List.Fields().GetFieldDef(3)->ContentKey.Id = 4096;  // sent flag
    FAsk.Radio = {1};
    FAsk.Names = {"Tagged"};
    ASSERT_TRUE(FStore->NewCampaignFromMarked());
    const QString tagged = Campaigns() + "Tagged/";
    EXPECT_EQ(FStore->Folder(), tagged);
    ASSERT_EQ(FContent.List.GetRowCount(), 1);
    EXPECT_EQ(FContent.List.GetRow(0)->GetField(0), "b@x.org");
    ASSERT_EQ(FContent.List.GetFieldCount(), 2);  // the hit and sent columns stayed behind
    EXPECT_EQ(FContent.List.GetFieldCaption(1), "-1");
    EXPECT_EQ(FContent.List.GetRow(0)->GetField(1), "3");
    // The message stayed, its files copied and pointed at the new folder.
    EXPECT_EQ(FStore->Data().Header.Subject, "Soldes d'\xE9t\xE9");
    EXPECT_EQ(Bytes(tagged + "Html/Included/logo.gif"), "GIF89a");
    EXPECT_NE(Bytes(tagged + "Html/Content.html").find(cp1252::FromQString(tagged) + "Html/Included/logo.gif"),
              std::string::npos);
    EXPECT_FALSE(FStore->Modified());
}

TEST_F(CampaignStoreTest, DestroyWithItsFollowUpChoice)
{
    // The only campaign, current: deleted, then a new name is asked (no Cancel).
    Create("Only");
    FAsk.Campaigns = {"Only"};
    FAsk.Answers = {mrYes};
    FAsk.Names = {"Fresh"};
    FStore->DestroyCampaign();
    EXPECT_FALSE(QFileInfo::exists(Campaigns() + "Only"));
    EXPECT_EQ(FAsk.Count("afterdestroy"), 0);
    EXPECT_EQ(FStore->Folder(), Campaigns() + "Fresh/");

    // Exactly one other: still no choice.
    Create("Second");
    FAsk.Campaigns = {"Second"};
    FAsk.Answers = {mrYes};
    FAsk.Names = {"Third"};
    FStore->DestroyCampaign();
    EXPECT_EQ(FAsk.Count("afterdestroy"), 0);
    EXPECT_EQ(FStore->Folder(), Campaigns() + "Third/");

    // Two others: the choice lists them, never the deleted one.
    Create("Fourth");
    FAsk.Campaigns = {"Fourth"};
    FAsk.Answers = {mrYes};
    FAsk.AfterDestroy = {Campaigns() + "Fresh/"};
    FStore->DestroyCampaign();
    ASSERT_EQ(FAsk.Count("afterdestroy"), 1);
    EXPECT_FALSE(FAsk.LastAfterDestroyList.contains("Fourth"));
    EXPECT_EQ(FAsk.LastAfterDestroyList.size(), 2);
    EXPECT_EQ(FStore->Folder(), Campaigns() + "Fresh/");
    EXPECT_FALSE(QFileInfo::exists(Campaigns() + "Fourth"));

    // No to the warning: nothing deleted, the cancel message shown.
    FAsk.Campaigns = {"Third"};
    FAsk.Answers = {mrNo};
    FAsk.Log.clear();
    FStore->DestroyCampaign();
    EXPECT_TRUE(QFileInfo::exists(Campaigns() + "Third"));
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsDestroyCampaignCanceled")));
    for (const QString& r : FStore->Recent().Items())
        EXPECT_FALSE(r.contains("Fourth") || r.contains("Only"));
}

TEST_F(CampaignStoreTest, AnUnreadableHistoryIsKeptAside)
{
    Create("Spring");
    const QString folder = FStore->Folder();
    Write(folder + "History.datas", "Send history\r\n\t\ttoo deep\r\n");
    Create("Other");
    FAsk.Log.clear();
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_TRUE(FStore->Data().History.Empty());
    EXPECT_TRUE(FAsk.WasAsked("The campaign's history (\"History.datas\") is damaged"));
    EXPECT_FALSE(QFileInfo::exists(folder + "History.datas"));
    EXPECT_EQ(Bytes(folder + "History.datas.damaged"), "Send history\r\n\t\ttoo deep\r\n");
    // The next save writes an empty history.
    FStore->SetCampaignModified(true);
    ASSERT_TRUE(FStore->SaveCampaign());
    EXPECT_EQ(Bytes(folder + "History.datas"), "");
}

TEST_F(CampaignStoreTest, OpeningAFolderThatIsNoCampaignShowsTheList)
{
    Create("Spring");
    QDir().mkpath(Campaigns() + "Empty");
    FAsk.Log.clear();
    FAsk.Campaigns = {""};
    EXPECT_FALSE(FStore->OpenCampaign(Campaigns() + "Empty"));
    EXPECT_EQ(FAsk.Count("choose"), 1);
    // The user learns why before the list shows.
    EXPECT_TRUE(FAsk.WasAsked("is not a campaign: its file \"Html/Content.html\" is missing"));
    EXPECT_EQ(FStore->Folder(), Campaigns() + "Spring/");
    // Paths of another campaign's files follow the campaign that opens them.
    ProfileIni ini(PathIn(FStore->Folder(), "Html/Included.ini"));
    ini.WriteInteger("General", "FileCount", 2);
    ini.WriteString("FileEntries", "N0", "/elsewhere/Campaigns/Old/Attached/a.pdf");
    ini.WriteString("FileEntries", "N1", "/home/u/Documents/tarifs.pdf");  // not a campaign's: kept
    ini.WriteInteger("General", "EmbedCount", 1);
    ini.WriteString("EmbedEntries", "N0", "C:\\Kestrap\\CAMPAIGNS\\Old\\Html\\Included\\logo.gif");
    ASSERT_TRUE(FStore->OpenCampaign(FStore->Folder()));
    const std::string spring = cp1252::FromQString(Campaigns()) + "Spring/";
    EXPECT_EQ(FStore->Data().Lists.Files,
              (std::vector<std::string>{spring + "Attached/a.pdf", "/home/u/Documents/tarifs.pdf"}));
    EXPECT_EQ(FStore->Data().Lists.Embed.front(), spring + "Html/Included/logo.gif");
    EXPECT_TRUE(FStore->Modified());
    // Nothing to fix: the campaign opens unmodified.
    FStore->SetCampaignModified(false);
    ASSERT_TRUE(FStore->SaveCampaign());
    ASSERT_TRUE(FStore->OpenCampaign(FStore->Folder()));
    EXPECT_FALSE(FStore->Modified());
}

TEST_F(CampaignStoreTest, CommandLineFolderIsACampaignWhateverItsDots)
{
    Create("News v1.2.mlg");
    const QString folder = FStore->Folder();
    Create("Other");
    FStore->OpenCommandLinePath(folder, FRoot);
    EXPECT_EQ(FStore->Folder(), folder);
    // A ".kpw" file opens nothing.
    Write(FRoot + "/x.kpw", "");
    FStore->OpenCommandLinePath("x.kpw", FRoot);
    EXPECT_EQ(FStore->Folder(), folder);
}

// A campaign moved here from another campaigns folder (or written on
// Windows) names its pictures and attachments where they were: the opening
// points them at its own folder and leaves the campaign modified; other
// entries stay. Saved, it opens as it is.
TEST_F(CampaignStoreTest, OpeningPointsTheFileListsOfAMovedCampaignAtItsOwnFolder)
{
    Create("Moved");
    const QString folder = FStore->Folder();
    const std::string own = cp1252::FromQString(folder);
    Create("Other");
    Write(folder + "Html/Included.ini",
          "[General]\r\nEmbedCount=1\r\nObjCount=3\r\nFileCount=2\r\n"
          "[EmbedEntries]\r\nN0=C:\\Users\\ann\\CAMPAIGNS\\Printemps\\Html\\Included\\logo.gif\r\n"
          "[ObjEntries]\r\nN0=/home/ann/Campaigns/Printemps/Html/Included/logo.gif\r\n"
          "N1=http://example.org/a.png\r\nN2=" + own + "Html/Included/fond.png\r\n"
          "[FileEntries]\r\nN0=/home/ann/Campaigns/Printemps/Attached/tarifs.pdf\r\n"
          "N1=/home/ann/Documents/notes.pdf\r\n");
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_TRUE(FStore->Modified());
    const TIncludedLists& l = FStore->Data().Lists;
    EXPECT_EQ(l.Embed, std::vector<std::string>{own + "Html/Included/logo.gif"});
    EXPECT_EQ(l.Objects, (std::vector<std::string>{own + "Html/Included/logo.gif", "http://example.org/a.png",
                                                   own + "Html/Included/fond.png"}));
    EXPECT_EQ(l.Files, (std::vector<std::string>{own + "Attached/tarifs.pdf", "/home/ann/Documents/notes.pdf"}));

    ASSERT_TRUE(FStore->SaveCampaign());
    Create("Third");
    ASSERT_TRUE(FStore->OpenCampaign(folder));
    EXPECT_FALSE(FStore->Modified());
    EXPECT_EQ(FStore->Data().Lists.Files.front(), own + "Attached/tarifs.pdf");
}

TEST(RecentCampaigns, ListFileAndMenu)
{
    const QString root = test_env::NewFolder("recent") + "/";
    for (int i = 0; i < 12; ++i)
        QDir().mkpath(root + QString::number(i));
    TRecentCampaigns r;
    int changes = 0;
    r.OnChange = [&] { ++changes; };
    for (int i = 0; i < 10; ++i)
        r.Add(root + QString::number(i));
    EXPECT_EQ(r.Items().size(), 9);  // the tenth pushed out the oldest
    EXPECT_EQ(r.Items().front(), root + "9/");
    EXPECT_EQ(r.Items().back(), root + "1/");
    r.Add(root + "7/");
    EXPECT_EQ(r.Items().size(), 9);
    EXPECT_EQ(r.Items()[0], root + "7/");
    EXPECT_EQ(r.Items()[1], root + "9/");
    EXPECT_EQ(changes, 11);
    EXPECT_EQ(r.MenuCaptions()[0], "7");
    EXPECT_TRUE(r.MenuCaptions()[9].isEmpty());

    const QString ini = root + "Campaigns.ini";
    ASSERT_TRUE(r.Save(ini));
    TRecentCampaigns back;
    back.Load(ini);
    EXPECT_EQ(back.Items(), r.Items());

    // Stops at the first empty key; skips duplicates and missing folders.
    Write(ini, "[RecentCampaigns]\r\n0=" + (root + "1/").toStdString() + "\r\n1=" + (root + "missing/").toStdString() +
                   "\r\n2=" + (root + "1/").toStdString() + "\r\n3=" + (root + "2/").toStdString() + "\r\n4=\r\n5=" +
                   (root + "3/").toStdString() + "\r\n");
    back.Load(ini);
    EXPECT_EQ(back.Items(), (QStringList{root + "1/", root + "2/"}));
    back.Remove(root + "1/");
    EXPECT_EQ(back.Items(), QStringList{root + "2/"});

    // A file with more entries than menu items fills the tenth with the last.
    std::string many = "[RecentCampaigns]\r\n";
    for (int i = 0; i < 12; ++i)
        many += std::to_string(i) + "=" + (root + QString::number(i) + "/").toStdString() + "\r\n";
    Write(ini, many);
    back.Load(ini);
    EXPECT_EQ(back.Items().size(), 12);
    EXPECT_EQ(back.MenuCaptions()[9], "11");
}

TEST(RecentCampaigns, OpenSortOptions)
{
    const QString ini = test_env::NewFolder("o") + "/Options.Ini";
    TOpenSortOptions o = TOpenSortOptions::Load(ini);
    EXPECT_EQ(o.SortType, TOpenSortOptions::stNone);
    EXPECT_TRUE(o.Ascending);
    Write(ini, "[Options]\r\nOther=1\r\n");
    o.SortType = TOpenSortOptions::stDate;
    o.Ascending = false;
    ASSERT_TRUE(o.Save(ini));
    const TOpenSortOptions back = TOpenSortOptions::Load(ini);
    EXPECT_EQ(back.SortType, TOpenSortOptions::stDate);
    EXPECT_FALSE(back.Ascending);
    EXPECT_EQ(Bytes(ini), "[Options]\r\nOther=1\r\nOpenSort=2\r\nOpenAscendingSort=0\r\n");
}

namespace {

// A store over the recipient list as the main window has it.
struct RecipientStore {
    explicit RecipientStore(const QString& root)
    {
        UseShippedDictionary();
        Store = std::make_unique<TCampaignStore>(Environment(root), Ask, Content);
        Content.Folder = [this] { return Store->Folder(); };
    }
    // "Spring" with a message, a header and two recipients, saved.
    QString CreateSaved()
    {
        Ask.Names.push_back("Spring");
        EXPECT_TRUE(Store->CreateCampaign(QString(), true, false));
        const QString folder = Store->Folder();
        Write(folder + "Recipients/Recipients.txt", "Nom\tEmail\r\nA\ta@x.fr\r\nB\tb@x.fr\r\n");
        EXPECT_TRUE(Content.LoadRecipientFile(folder + "Recipients/Recipients.txt"));
        Edit("old");
        EXPECT_TRUE(Store->SaveCampaign());
        return folder;
    }
    // Every part of the campaign changed at once.
    void Edit(const std::string& word)
    {
        TCampaignData& d = Store->Data();
        d.HtmlBody = "<p>" + word + "</p>";
        d.TextPart = word;
        d.Header.Subject = word;
        d.Prefs.Settings.Smtp.Server = "smtp." + word + ".org";
        d.Lists.Files = {word + ".pdf"};
        d.History.Parse("Send history\r\n\t" + word + "\r\n");
        TDataList& list = Recipients.List();
        list.GetRow(0)->SetField(0, word);
        list.SetModified(true);
        Store->SetCampaignModified(true);
    }
    // What the files of the campaign say, each part read back.
    std::string OnDisk(const QString& folder) const
    {
        TRecipientList back;
        back.Load(folder + "Recipients/Recipients.txt");
        return Bytes(folder + "Html/Content.html") + "|" + Bytes(folder + "Text/Content.txt") + "|" +
               ProfileIni(folder + "Header.ini").ReadString("Others", "Subject", "") + "|" +
               ProfileIni(folder + "Preferences.ini").ReadString("SMTP", "Host", "") + "|" +
               ProfileIni(folder + "Html/Included.ini").ReadString("FileEntries", "N0", "") + "|" +
               Bytes(folder + "History.datas") + "|" + back.List().GetRow(0)->GetField(0);
    }
    static std::string Expected(const std::string& word)
    {
        return "<p>" + word + "</p>\r\n|" + word + "|" + word + "|smtp." + word + ".org|" + word + ".pdf|" +
               "Send history\r\n\t" + word + "\r\n|" + word;
    }

    ScriptedQuestions Ask;
    TRecipientList Recipients;
    ModelFiles<TRecipientContent> Content{Recipients};
    std::unique_ptr<TCampaignStore> Store;
};

int TimesAsked(const ScriptedQuestions& ask, const std::string& part)
{
    int n = 0;
    for (const Asked& a : ask.Log)
        n += a.Text.find(part) != std::string::npos;
    return n;
}

}  // namespace

TEST(CampaignSave, AFullDiskRefusesTheSaveAndKeepsEveryOldFile)
{
    TFullDisk disk(2048);
    SKIP_WITHOUT_FULL_DISK(disk);
    RecipientStore s(disk.Path());
    const QString folder = s.CreateSaved();
    const auto before = Snapshot(folder);

    s.Edit("new");
    disk.Fill();
    // Yes tries again; a box closed with Escape gives up, as No does.
    s.Ask.Log.clear();
    s.Ask.Answers = {mrYes, mrCancel};
    EXPECT_FALSE(s.Store->SaveCampaign());
    EXPECT_EQ(TimesAsked(s.Ask, "-> Preferences.ini|"), 2);
    EXPECT_EQ(TimesAsked(s.Ask, "could not be saved"), 1);
    EXPECT_EQ(s.Ask.Count("message"), 3);
    EXPECT_TRUE(s.Store->Modified());
    // Every file as it was, and nothing of the save beside them.
    EXPECT_EQ(Snapshot(folder), before);
    EXPECT_EQ(s.OnDisk(folder), RecipientStore::Expected("old"));

    // The save question before a close: a save that fails keeps the campaign.
    s.Ask.Answers = {mrYes, mrNo};
    EXPECT_FALSE(s.Store->QuerySaveCampaign());
    EXPECT_TRUE(s.Store->Modified());

    disk.Free();
    ASSERT_TRUE(s.Store->SaveCampaign());
    EXPECT_FALSE(s.Store->Modified());
    EXPECT_EQ(s.OnDisk(folder), RecipientStore::Expected("new"));
}

// A send stopped by a full disk leaves the marks of its last messages in the
// list alone. While the disk refuses them the campaign is not left: after a
// No to the save question the box tries again (Yes), keeps the campaign (No,
// or the box closed) or, naming how many would be mailed again, lets it go
// without them (Abort). Once the disk allows, they reach "Received.txt"
// unasked, the campaign is left at once, and the next opening applies them.
TEST(CampaignSave, MarksNoFileHeldKeepTheCampaignUntilWrittenOrGivenUp)
{
    TFullDisk disk(2048);
    SKIP_WITHOUT_FULL_DISK(disk);
    RecipientStore s(disk.Path());
    const QString folder = s.CreateSaved();
    const QString received = folder + "Recipients/Received.txt";
    disk.Fill();
    s.Store->KeepUnrecordedSent({"b@x.fr"});
    const std::string retry =
        FormatTexts("qsUnrecordedSentRetry", {"1", cp1252::FromQString(QDir::toNativeSeparators(received)), "1"});
    const struct {
        std::vector<int> answers;  // the save question's, then the retry box's
        int boxes;
    } stays[] = {
        {{mrNo, mrNo}, 2},
        {{mrNo, mrCancel}, 2},  // the box closed
        {{mrNo, mrYes, mrNo}, 3},
    };
    for (const auto& c : stays) {
        s.Store->SetCampaignModified(true);
        s.Ask.Log.clear();
        s.Ask.Answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_FALSE(s.Store->QuerySaveCampaign());
        ASSERT_EQ(s.Ask.Count("message"), c.boxes);
        EXPECT_NE(s.Ask.Log[0].Text.find(FormatTexts("qsUnrecordedSentWarning", {"1"})), std::string::npos);
        EXPECT_EQ(s.Ask.Log.back().Text, retry);
        EXPECT_EQ(s.Store->UnrecordedSentCount(), 1);
        EXPECT_FALSE(QFile::exists(received));
    }
    // Another campaign is not opened over them either.
    s.Store->SetCampaignModified(false);
    s.Ask.Log.clear();
    s.Ask.Answers = {mrNo};
    EXPECT_FALSE(s.Store->OpenCampaign(folder));
    EXPECT_EQ(s.Ask.Count("message"), 1);

    // The disk frees: the next try writes the marks without a question.
    disk.Free();
    s.Ask.Log.clear();
    for (int i = 0; i < 200 && s.Store->UnrecordedSentCount() > 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50), QThread::msleep(20);
    EXPECT_EQ(Bytes(received), "b@x.fr\r\n");
    EXPECT_EQ(s.Ask.Count("message"), 0);
    s.Store->SetCampaignModified(true);
    s.Ask.Answers = {mrNo};
    EXPECT_TRUE(s.Store->QuerySaveCampaign());
    EXPECT_EQ(s.Ask.Count("message"), 1);
    s.Store->SetCampaignModified(false);
    ASSERT_TRUE(s.Store->OpenCampaign(folder));
    EXPECT_TRUE(s.Recipients.IsRowSent(1));
    EXPECT_FALSE(s.Recipients.IsRowSent(0));
    EXPECT_FALSE(QFile::exists(received));

    // Abort: the user, told the count, goes on without them.
    disk.Fill();
    s.Store->KeepUnrecordedSent({"a@x.fr", "b@x.fr"});
    s.Store->SetCampaignModified(false);
    s.Ask.Log.clear();
    s.Ask.Answers = {mrAbort};
    EXPECT_TRUE(s.Store->QuerySaveCampaign());
    ASSERT_EQ(s.Ask.Count("message"), 1);
    EXPECT_EQ(s.Ask.Log[0].Text,
              FormatTexts("qsUnrecordedSentRetry", {"2", cp1252::FromQString(QDir::toNativeSeparators(received)), "2"}));
    EXPECT_EQ(s.Store->UnrecordedSentCount(), 0);
    disk.Free();
}

TEST(CampaignSave, ASaveOrANoAtTheQuestionKeepsTheMarksNoFileHeld)
{
    for (const int answer : {mrYes, mrNo}) {
        RecipientStore s(test_env::NewFolder(QStringLiteral("unrecorded%1").arg(answer)));
        const QString folder = s.CreateSaved();
        const QString received = folder + "Recipients/Received.txt";
        Write(received, "a@x.fr\r\n");  // what the send could still record
        s.Store->SetCampaignModified(true);
        s.Store->KeepUnrecordedSent({"b@x.fr"});
        s.Ask.Answers = {answer};
        EXPECT_TRUE(s.Store->QuerySaveCampaign());
        EXPECT_EQ(s.Store->UnrecordedSentCount(), 0);
        // A save holds the marks in the list: nothing more to write. A No
        // writes them where the next opening applies them.
        EXPECT_EQ(Bytes(received), answer == mrYes ? "a@x.fr\r\n" : "a@x.fr\r\nb@x.fr\r\n");
        s.Store->SetCampaignModified(false);
    }
}

TEST(CampaignSave, ASaveKilledAnywhereReopensWhole)
{
    // Killed before the list of staged files exists, once it does, between
    // two moves, before the last one.
    for (int stop : {-1, 0, 3, 7}) {
        RecipientStore s(test_env::NewFolder(QStringLiteral("kill%1").arg(stop + 1)));
        const QString folder = s.CreateSaved();
        const auto before = Snapshot(folder);
        s.Edit("new");
        const pid_t child = fork();
        if (child == 0) {
            campaign_files::SetSaveStepHook([stop](int step) {
                if (step == stop)
                    raise(SIGKILL);
            });
            s.Store->SaveCampaign();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << stop;
        // What a file write cut short leaves beside its target.
        Write(folder + "Recipients/Recipients.txt.Ab12Cd", "partial");

        s.Store->SetCampaignModified(false);
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        // Either the whole save or nothing of it.
        EXPECT_EQ(s.OnDisk(folder), RecipientStore::Expected(stop < 0 ? "old" : "new")) << "step " << stop;
        for (const auto& [path, bytes] : Snapshot(folder))
            EXPECT_TRUE(!path.contains("~save") && !path.contains("Save.pending") && !path.contains("Ab12Cd"))
                << path.toStdString() << " step " << stop;
        if (stop < 0) {
            EXPECT_EQ(Snapshot(folder), before);
        }
    }
}

// A save killed at any of its renames leaves nothing of its own once the
// campaign is opened again: no staged file, no list of them, and no file a
// write cut short left beside a target or a staged file.
TEST(CampaignSave, ASaveKilledAtAnyRenameLeavesNoTemporaryFile)
{
    const QRegularExpression partial(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    bool finished = false;
    int killed = 0;
    for (int kill = 0; kill < 40 && !finished; ++kill) {
        RecipientStore s(test_env::NewFolder(QStringLiteral("rename%1").arg(kill)));
        const QString folder = s.CreateSaved();
        s.Edit("new");
        const pid_t child = fork();
        if (child == 0) {
            RenamesBeforeKill = kill;
            s.Store->SaveCampaign();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        finished = WIFEXITED(status);
        if (finished)
            break;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "rename " << kill;
        ++killed;
        s.Store->SetCampaignModified(false);
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        const std::string disk = s.OnDisk(folder);
        EXPECT_TRUE(disk == RecipientStore::Expected("old") || disk == RecipientStore::Expected("new"))
            << "rename " << kill << ": " << disk;
        for (const auto& [path, bytes] : Snapshot(folder))
            EXPECT_TRUE(!path.contains("~save") && !path.contains("Save.pending") && !partial.match(path).hasMatch())
                << path.toStdString() << " rename " << kill;
    }
    EXPECT_TRUE(finished) << "a save that never ends";
    // Every file of the save is moved into place by one.
    EXPECT_GE(killed, 8);
}

TEST(CampaignOpen, DamagedFilesOpenWithAMessageAndAreWrittenClean)
{
    std::mt19937 rng(56);
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(rng());
    const std::string longLine = "Nom\tEmail\r\n" + std::string(70000, 'x') + "\r\n";
    const struct {
        const char* file;
        std::string bytes;
        const char* said;  // what the message names
        bool aside;        // a copy of the file as it was is kept beside it
    } cases[] = {
        {"Preferences.ini", noise, "\"Preferences.ini\" is damaged", true},
        // Cut short in the middle of its charset.
        {"Header.ini", "[Others]\r\nSubject=old\r\nCharset=I", "character set \"I\" given by Header.ini is unknown",
         false},
        // Cut short: its count is past its entries. Its copy is kept like a random file's.
        {"Html/Included.ini", "[General]\r\nFileCount=2000000000\r\n[FileEntries]\r\nN0=old.pdf\r\n",
         "\"Html/Included.ini\" is damaged", true},
        {"Html/Included.ini", std::string("[General]\r\nFileCount=1\r\n\0\0\0\r\n[FileEntries]\r\nN0=old.pdf\r\n", 56),
         "\"Html/Included.ini\" is damaged", true},
        {"Recipients/Recipients.txt", longLine, "Line 2 of the file is longer than 65,535 characters", false},
    };
    for (const auto& c : cases) {
        RecipientStore s(test_env::NewFolder(QString::fromLatin1(c.file).replace('/', '_')));
        const QString folder = s.CreateSaved();
        Write(folder + c.file, c.bytes);
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder)) << c.file;
        EXPECT_EQ(TimesAsked(s.Ask, c.said), 1) << c.file;
        EXPECT_EQ(QFileInfo::exists(folder + c.file + ".damaged"), c.aside) << c.file;
        if (c.aside) {
            EXPECT_EQ(Bytes(folder + c.file + ".damaged"), c.bytes) << c.file;
            EXPECT_EQ(TimesAsked(s.Ask, "A copy of the file as it was is kept as"), 1) << c.file;
        }
        const TCampaignData& d = s.Store->Data();
        EXPECT_EQ(d.Header.Charset, "ISO-8859-1") << c.file;
        EXPECT_LE(d.Lists.Files.size(), 1u) << c.file;

        s.Store->SetCampaignModified(true);
        ASSERT_TRUE(s.Store->SaveCampaign()) << c.file;
        for (const char* ini : {"Preferences.ini", "Header.ini", "Html/Included.ini"})
            EXPECT_EQ(ProfileIni(folder + ini).DamagedLines(), 0) << c.file << " " << ini;
        EXPECT_EQ(ProfileIni(folder + "Header.ini").ReadString("Others", "Charset", ""), "ISO-8859-1") << c.file;
        EXPECT_EQ(ProfileIni(folder + "Preferences.ini").ReadInteger("Others", "Version", 0), 2) << c.file;
        // A list that could not be read is not written over its file.
        if (std::string_view(c.file) == "Recipients/Recipients.txt") {
            EXPECT_EQ(Bytes(folder + c.file), c.bytes);
        }
        // Opened again, the campaign has nothing more to say.
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        if (std::string_view(c.file) != "Recipients/Recipients.txt") {
            EXPECT_EQ(s.Ask.Count("message"), 0) << c.file;
        }
    }
}

namespace {

// Twenty recipients, every one of them mailed, saved by the campaign with
// its side definition; with `namesLine` the file names its columns.
struct SentCampaign {
    explicit SentCampaign(const QString& root, bool namesLine) : S(root)
    {
        S.Ask.Names.push_back("Spring");
        EXPECT_TRUE(S.Store->CreateCampaign(QString(), true, false));
        Folder = S.Store->Folder();
        std::string rows = namesLine ? "Email\tNom\tPrenom\tVille\tPays\r\n" : "";
        for (int i = 0; i < 20; ++i)
            rows += "r" + std::to_string(i) + "@x.fr\tNom" + std::to_string(i) + "\tP\tParis\tFrance\r\n";
        Write(Folder + "Recipients/Recipients.txt", rows);
        EXPECT_TRUE(S.Content.LoadRecipientFile(Folder + "Recipients/Recipients.txt"));
        for (int r = 0; r < S.Recipients.List().GetRowCount(); ++r)
            S.Recipients.MarkRowSent(r);
        S.Recipients.List().SetModified(true);
        S.Store->SetCampaignModified(true);
        EXPECT_TRUE(S.Store->SaveCampaign());
    }
    QString Folder;
    RecipientStore S;
};

}  // namespace

// A side definition cut short never makes a mailed campaign sendable again:
// it is set aside with a word, and the sent marks come back from the file's
// names line; a file without one tells the user its marks are lost.
TEST(CampaignOpen, ACutListDefinitionIsSaidAndTheSentMarksAreKept)
{
    for (const bool namesLine : {true, false}) {
        SCOPED_TRACE(namesLine ? "names line" : "no names line");
        SentCampaign c(test_env::NewFolder(namesLine ? "cut1" : "cut2"), namesLine);
        const QString side = c.Folder + "Recipients/Recipients.tabdefkst";
        const std::string whole = Bytes(side);
        ASSERT_NE(whole.find("[Field5]"), std::string::npos);
        Write(side, whole.substr(0, whole.find("[Field3]") + 15));
        c.S.Ask.Log.clear();
        ASSERT_TRUE(c.S.Store->OpenCampaign(c.Folder));
        ASSERT_EQ(c.S.Ask.Count("message"), 1);
        const std::string said = c.S.Ask.Log.front().Text;
        EXPECT_NE(said.find(cp1252::FromQString(QDir::toNativeSeparators(side))), std::string::npos) << said;
        EXPECT_NE(said.find("was set aside"), std::string::npos) << said;
        TRecipientList& list = c.S.Recipients;
        ASSERT_EQ(list.List().GetRowCount(), 20);
        if (namesLine) {
            EXPECT_EQ(list.CountSentRows(), 20);
            EXPECT_EQ(list.List().GetFieldCaption(3), "Ville");
            EXPECT_EQ(said.find("sent marks"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("sent marks of the list"), std::string::npos) << said;
        }
        // The definition stays as it was until the list is written again.
        EXPECT_EQ(Bytes(side).size(), whole.find("[Field3]") + 15);
        c.S.Store->SetCampaignModified(true);
        ASSERT_TRUE(c.S.Store->SaveCampaign());
        c.S.Ask.Log.clear();
        ASSERT_TRUE(c.S.Store->OpenCampaign(c.Folder));
        EXPECT_EQ(c.S.Ask.Count("message"), 0) << (c.S.Ask.Log.empty() ? "" : c.S.Ask.Log.front().Text);
        if (namesLine) {
            EXPECT_EQ(c.S.Recipients.CountSentRows(), 20);
        }
    }
}

// Letters the program's text cannot hold ("Łukasz", "Şahin") show as "?",
// the message names their rows, and the file keeps them until the list is
// changed.
TEST(CampaignOpen, LettersTheListCannotHoldStayInTheFileUntilTheListChanges)
{
    RecipientStore s(test_env::NewFolder("letters"));
    const QString folder = s.CreateSaved();
    const std::string utf8 = "Nom\tEmail\r\n\xC5\x81ukasz\ta@x.fr\r\nAnn\tb@x.fr\r\n\xC5\x9E" "ahin\tc@x.fr\r\n";
    const QString file = folder + "Recipients/Recipients.txt";
    Write(file, utf8);
    QFile::remove(folder + "Recipients/Recipients.tabdefkst");
    for (int round = 0; round < 2; ++round) {
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        ASSERT_EQ(s.Ask.Count("message"), 1);
        const std::string said = s.Ask.Log.front().Text;
        EXPECT_NE(said.find("row(s) 1, 3."), std::string::npos) << said;
        EXPECT_NE(said.find("keeps these characters until the list is changed"), std::string::npos) << said;
        EXPECT_EQ(s.Recipients.List().GetRow(0)->GetField(0), "?ukasz");
        // Saved and closed without a change: the letters are still there.
        s.Store->SetCampaignModified(true);
        ASSERT_TRUE(s.Store->SaveCampaign());
        EXPECT_EQ(Bytes(file), utf8) << round;
        EXPECT_FALSE(s.Store->QuerySaveCampaign() && s.Store->Modified());
    }
    // Changed by the user: the list is written as the program holds it.
    s.Recipients.List().GetRow(1)->SetField(0, "Anne");
    s.Recipients.List().SetModified(true);
    ASSERT_TRUE(s.Store->SaveCampaign());
    EXPECT_NE(Bytes(file).find("?ukasz\ta@x.fr"), std::string::npos);
    EXPECT_NE(Bytes(file).find("Anne"), std::string::npos);
}

// A campaign file that a folder has replaced is named, with what that means,
// when the campaign opens; the save's question names it too.
// The sent addresses an interrupted session left, converted since to UTF-16,
// mark their rows at the opening; the same lines without their byte-order
// mark are no text: the file is set aside, never deleted unread, and said.
TEST(CampaignOpen, AReceivedListIsReadInItsLettersOrSetAsideAndSaid)
{
    RecipientStore s(test_env::NewFolder("received16"));
    const QString folder = s.CreateSaved();
    const QString received = folder + "Recipients/Received.txt";
    std::string unmarked;
    for (const char c : std::string("b@x.fr\r\n"))
        unmarked += std::string{c, '\0'};
    for (const bool marked : {false, true}) {
        Write(received, marked ? "\xFF\xFE" + unmarked : unmarked);
        s.Store->SetCampaignModified(false);
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_FALSE(s.Recipients.IsRowSent(0));
        EXPECT_EQ(s.Recipients.IsRowSent(1), marked);
        EXPECT_FALSE(QFile::exists(received));
        EXPECT_EQ(Bytes(received + ".damaged"), unmarked);  // the UTF-16 one was not set aside
        ASSERT_EQ(s.Ask.Count("message"), marked ? 0 : 1);
        if (!marked) {
            const std::string said = s.Ask.Log[0].Text;
            EXPECT_NE(said.find(cp1252::FromQString(QDir::toNativeSeparators(received + ".damaged"))), std::string::npos)
                << said;
            EXPECT_NE(said.find("not all text"), std::string::npos) << said;
        }
    }
}

TEST(CampaignOpen, AFolderInPlaceOfACampaignFileIsNamed)
{
    const struct {
        const char* File;
        const char* Said;
        bool SaveAsks;  // an empty text part leaves the folder where it is
    } cases[] = {
        {"Preferences.ini", "\"Preferences.ini\" is a folder", true},
        {"Header.ini", "\"Header.ini\" is a folder", true},
        {"Text/Content.txt", "\"Text/Content.txt\" is a folder", false},
        {"Recipients/Recipients.txt", "It is a folder, not a file.", true},
        {"Recipients/Recipients.tabdefkst", "It is a folder, not a file.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        RecipientStore s(test_env::NewFolder(QString::fromLatin1(c.File).replace('/', '_') + "_dir"));
        const QString folder = s.CreateSaved();
        QFile::remove(folder + c.File);
        ASSERT_TRUE(QDir().mkpath(folder + c.File + "/inside"));
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(TimesAsked(s.Ask, c.Said), 1);
        // The save cannot put a file there: its question names the file.
        s.Ask.Log.clear();
        s.Ask.Answers = {mrNo};
        s.Store->SetCampaignModified(true);
        s.Recipients.List().SetModified(true);
        EXPECT_EQ(s.Store->SaveCampaign(), !c.SaveAsks);
        EXPECT_EQ(TimesAsked(s.Ask, "-> " + QFileInfo(c.File).fileName().toStdString() + "|"), c.SaveAsks ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(folder + c.File + "/inside"));
    }
}

// A folder chosen from the campaign list that is no campaign is said so, as
// a folder given to open is, and the list comes again.
TEST(CampaignOpen, AFolderWithoutItsMessageChosenFromTheListIsSaid)
{
    RecipientStore s(test_env::NewFolder("notcampaign"));
    s.CreateSaved();
    const QString campaigns = s.Store->Environment().CampaignsFolder;
    ASSERT_TRUE(QDir().mkpath(campaigns + "Empty/Text"));
    ASSERT_TRUE(QDir().mkpath(campaigns + "Broken/Html/Content.html"));
    s.Ask.Log.clear();
    s.Ask.Campaigns = {"Empty", "Broken", "Spring"};
    ASSERT_TRUE(s.Store->OpenCampaign(QString()));
    EXPECT_EQ(s.Store->Folder(), campaigns + "Spring/");
    EXPECT_EQ(s.Ask.Count("choose"), 3);
    EXPECT_TRUE(s.Ask.WasAsked("is not a campaign: its file \"Html/Content.html\" is missing"));
    EXPECT_TRUE(s.Ask.WasAsked("Content.html\" is a folder"));
}

namespace {

QByteArray Utf16Le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

}  // namespace

// A message file written in UTF-16 is read in its encoding, and a save never
// deletes a picture the message still names; a message file that is no text
// is said, and stays on disk with its pictures until the message is written.
TEST(CampaignOpen, AMessageInAnotherEncodingKeepsItsLettersAndPictures)
{
    UseShippedDictionary();
    ScriptedQuestions ask;
    TRecipientList recipients;
    WindowContent content(recipients);
    TCampaignStore store(Environment(test_env::NewFolder("utf16")), ask, content);
    content.Folder = [&] { return store.Folder(); };
    ask.Names.push_back("Spring");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString folder = store.Folder();
    const QString picture = Write(folder + "Html/Included/logo.png", "PNG picture");
    const QString html = QStringLiteral("<html><body><p>Caf\u00e9 cr\u00e8me \u0141\u00f3d\u017a</p><img src=\"") +
                         folder + QStringLiteral("Html/Included/logo.png\"></body></html>");
    const struct {
        const char* Why;
        QByteArray Bytes;
        bool Read;
    } cases[] = {
        {"UTF-16 with its mark", Utf16Le(html), true},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + html.toUtf8(), true},
        {"UTF-16 without its mark", Utf16Le(html).mid(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        test_env::WriteFile(folder + "Html/Content.html", c.Bytes);
        store.SetCampaignModified(false);
        ask.Log.clear();
        ASSERT_TRUE(store.OpenCampaign(folder));
        EXPECT_TRUE(QFileInfo::exists(picture));
        if (c.Read) {
            EXPECT_EQ(ask.Count("message"), 0) << ask.Log.front().Text;
            EXPECT_NE(content.Model.GetHtmlBody().find("Caf\xE9 cr\xE8me &#321;\xF3" "d&#378;"), std::string::npos)
                << content.Model.GetHtmlBody();
        } else {
            ASSERT_EQ(ask.Count("message"), 1);
            EXPECT_NE(ask.Log.front().Text.find("\"Html/Content.html\" could not be read"), std::string::npos)
                << ask.Log.front().Text;
            EXPECT_NE(ask.Log.front().Text.find("This file is not a text file."), std::string::npos);
        }
        store.SetCampaignModified(true);
        ASSERT_TRUE(store.SaveCampaign());
        EXPECT_TRUE(QFileInfo::exists(picture));
        const std::string saved = Bytes(folder + "Html/Content.html");
        if (c.Read) {
            EXPECT_EQ(saved.find('\0'), std::string::npos);
            EXPECT_NE(saved.find("Caf\xE9 cr\xE8me &#321;\xF3" "d&#378;"), std::string::npos) << saved;
            // Opened again, the saved message is the same.
            ASSERT_TRUE(store.OpenCampaign(folder));
            EXPECT_NE(content.Model.GetHtmlBody().find("&#321;"), std::string::npos);
            EXPECT_TRUE(QFileInfo::exists(picture));
        } else {
            EXPECT_EQ(saved, c.Bytes.toStdString());
        }
    }
}

// A "Preferences.ini" cut short opens with tracking off whatever the last
// campaign had, and says so; its copy stays beside it and the next save
// writes it whole.
TEST(CampaignOpen, ASettingsFileCutShortLeavesTrackingOffAndSaysSo)
{
    RecipientStore s(test_env::NewFolder("cut"));
    const QString folder = s.CreateSaved();
    ASSERT_TRUE(s.Store->Data().Prefs.Settings.TrackingActive);
    s.Store->Data().Prefs.Settings.TrackingActive = false;
    s.Store->SetCampaignModified(true);
    ASSERT_TRUE(s.Store->SaveCampaign());
    const std::string whole = Bytes(folder + "Preferences.ini");
    const std::string half = whole.substr(0, whole.size() / 2);
    Write(folder + "Preferences.ini", half);
    s.Store->Data().Prefs.Settings.TrackingActive = true;  // as another campaign left it

    s.Ask.Log.clear();
    ASSERT_TRUE(s.Store->OpenCampaign(folder));
    EXPECT_EQ(TimesAsked(s.Ask, "\"Preferences.ini\" is incomplete"), 1);
    EXPECT_FALSE(s.Store->Data().Prefs.Settings.TrackingActive);
    EXPECT_EQ(s.Store->Data().Prefs.Settings.Smtp.Server, "smtp.old.org");
    EXPECT_EQ(Bytes(folder + "Preferences.ini.damaged"), half);

    s.Store->SetCampaignModified(true);
    ASSERT_TRUE(s.Store->SaveCampaign());
    EXPECT_FALSE(PreferencesIncomplete(ProfileIni(folder + "Preferences.ini")));
    s.Ask.Log.clear();
    ASSERT_TRUE(s.Store->OpenCampaign(folder));
    EXPECT_EQ(s.Ask.Count("message"), 0);
    EXPECT_FALSE(s.Store->Data().Prefs.Settings.TrackingActive);
}

// A merge field of the message holding line breaks and a section of its own
// goes through a save and an open as written, and the campaign keeps its
// SMTP server.
TEST(CampaignOpen, TextOfTheMessageCannotRewriteTheSettings)
{
    RecipientStore s(test_env::NewFolder("inject"));
    const QString folder = s.CreateSaved();
    const std::vector<std::string> vars = {"x\r\n[SMTP]\r\nHost=relais.autre.example\r\n="};
    s.Store->Data().Prefs.GlobalVars = vars;
    s.Store->SetCampaignModified(true);
    ASSERT_TRUE(s.Store->SaveCampaign());
    s.Ask.Log.clear();
    ASSERT_TRUE(s.Store->OpenCampaign(folder));
    EXPECT_EQ(s.Ask.Count("message"), 0);
    EXPECT_EQ(s.Store->Data().Prefs.Settings.Smtp.Server, "smtp.old.org");
    EXPECT_EQ(s.Store->Data().Prefs.GlobalVars, vars);
}

// A message file cut short (here inside a picture's address) opens with what
// it holds and says so; a copy of it stays beside it, and no save deletes
// the picture that the cut file no longer names whole, until a save writes
// the message whole: from then on the copy holds no cleaning back.
TEST(CampaignOpen, AMessageCutShortIsToldAndKeepsItsPictures)
{
    UseShippedDictionary();
    ScriptedQuestions ask;
    TRecipientList recipients;
    WindowContent content(recipients);
    TCampaignStore store(Environment(test_env::NewFolder("cutmessage")), ask, content);
    content.Folder = [&] { return store.Folder(); };
    ask.Names.push_back("Spring");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString folder = store.Folder();
    const QString picture = Write(folder + "Html/Included/logo.png", "PNG picture");
    const std::string whole = "<html><body><p>Bonjour</p><img src=\"" + cp1252::FromQString(folder) +
                              "Html/Included/logo.png\"></body></html>\r\n";
    const std::string cut = whole.substr(0, whole.find("logo.png") + 3);
    Write(folder + "Html/Content.html", cut);
    store.SetCampaignModified(false);
    ask.Log.clear();
    ASSERT_TRUE(store.OpenCampaign(folder));
    EXPECT_EQ(TimesAsked(ask, "The campaign file \"Html/Content.html\" is incomplete"), 1);
    EXPECT_EQ(TimesAsked(ask, "A copy of the file as it was is kept as"), 1);
    EXPECT_EQ(Bytes(folder + "Html/Content.html.damaged"), cut);
    EXPECT_NE(content.Model.GetHtmlBody().find("Bonjour"), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(picture));
    for (int save = 0; save < 2; ++save) {
        store.SetCampaignModified(true);
        ASSERT_TRUE(store.SaveCampaign());
        EXPECT_TRUE(QFileInfo::exists(picture)) << save;
        ASSERT_TRUE(store.OpenCampaign(folder));
        EXPECT_TRUE(QFileInfo::exists(picture)) << save;
    }
    EXPECT_EQ(Bytes(folder + "Html/Content.html.damaged"), cut);

    // The user writes the message anew, without the picture: the save writes
    // it whole and cleans what it no longer names; the copy stays.
    content.Model.SetHtmlBody("<html><body><p>Bonjour</p></body></html>");
    store.SetCampaignModified(true);
    ASSERT_TRUE(store.SaveCampaign());
    EXPECT_FALSE(QFileInfo::exists(picture));
    EXPECT_EQ(Bytes(folder + "Html/Content.html.damaged"), cut);
    const QString unused = Write(folder + "Html/Included/old.png", "PNG picture");
    ask.Log.clear();
    ASSERT_TRUE(store.OpenCampaign(folder));
    EXPECT_EQ(ask.Count("message"), 0);
    EXPECT_FALSE(QFileInfo::exists(unused));

    // A whole message, one without its optional end tags, or a fragment
    // written by hand, opens quietly.
    for (const std::string& sound : {whole, std::string("<html><body><p>Bonjour</p>\r\n"),
                                     std::string("<p>Bonjour <b>Anne")}) {
        Write(folder + "Html/Content.html", sound);
        Write(picture, "PNG picture");
        QFile::remove(folder + "Html/Content.html.damaged");
        store.SetCampaignModified(false);
        ask.Log.clear();
        ASSERT_TRUE(store.OpenCampaign(folder));
        EXPECT_EQ(ask.Count("message"), 0) << sound;
        EXPECT_FALSE(QFileInfo::exists(folder + "Html/Content.html.damaged")) << sound;
    }
}

// A header or message file found emptied (no byte left) in a campaign that
// was saved is said, and kept aside as it was; the message's pictures stay
// until a save writes a message that names one again. A picture the message
// names that is not on disk is said too. A new campaign not yet saved, and a
// saved one whose message is empty, open quietly.
TEST(CampaignOpen, AnEmptiedFileOrAMissingPictureIsTold)
{
    UseShippedDictionary();
    ScriptedQuestions ask;
    TRecipientList recipients;
    WindowContent content(recipients);
    TCampaignStore store(Environment(test_env::NewFolder("emptied")), ask, content);
    content.Folder = [&] { return store.Folder(); };
    ask.Names.push_back("Spring");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString folder = store.Folder();
    ask.Log.clear();
    ASSERT_TRUE(store.OpenCampaign(folder));  // created, never saved: its message file has no byte
    EXPECT_EQ(ask.Count("message"), 0) << (ask.Log.empty() ? "" : ask.Log.front().Text);
    store.SetCampaignModified(true);
    ASSERT_TRUE(store.SaveCampaign());  // an empty message
    ask.Log.clear();
    ASSERT_TRUE(store.OpenCampaign(folder));
    EXPECT_EQ(ask.Count("message"), 0) << (ask.Log.empty() ? "" : ask.Log.front().Text);

    const QString picture = Write(folder + "Html/Included/logo.png", "PNG picture");
    const std::string message = "<html><body><p>Bonjour</p><img src=\"" + cp1252::FromQString(folder) +
                                "Html/Included/logo.png\"></body></html>\r\n";
    const std::string header = "[From]\r\nName=Shop\r\nEmail=shop@example.org\r\n[Others]\r\nSubject=Soldes\r\n";
    const struct {
        const char* File;
        const char* Said;
    } cases[] = {
        {"Header.ini", "The campaign file \"Header.ini\" is empty"},
        {"Html/Content.html", "The campaign file \"Html/Content.html\" is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Write(folder + "Html/Content.html", message);
        Write(folder + "Header.ini", header);
        ask.Log.clear();
        ASSERT_TRUE(store.OpenCampaign(folder));
        EXPECT_EQ(ask.Count("message"), 0) << (ask.Log.empty() ? "" : ask.Log.front().Text);
        EXPECT_EQ(store.Data().Header.Subject, "Soldes");

        Write(folder + c.File, "");
        ask.Log.clear();
        ASSERT_TRUE(store.OpenCampaign(folder));
        EXPECT_EQ(TimesAsked(ask, c.Said), 1);
        EXPECT_EQ(TimesAsked(ask, "A copy of the file as it was is kept as"), 1);
        EXPECT_TRUE(QFileInfo(folder + c.File + ".damaged").isFile());
        QFile::remove(folder + c.File + ".damaged");
        // A save of what is left keeps the pictures.
        store.SetCampaignModified(true);
        ASSERT_TRUE(store.SaveCampaign());
        EXPECT_TRUE(QFileInfo::exists(picture));
    }

    // The picture gone: the opening names it.
    Write(folder + "Html/Content.html", message);
    Write(folder + "Header.ini", header);
    ASSERT_TRUE(QFile::remove(picture));
    ask.Log.clear();
    ASSERT_TRUE(store.OpenCampaign(folder));
    ASSERT_EQ(ask.Count("message"), 1);
    EXPECT_NE(ask.Log.front().Text.find("cannot be found"), std::string::npos) << ask.Log.front().Text;
    EXPECT_NE(ask.Log.front().Text.find("|" + cp1252::FromQString(folder) + "Html/Included/logo.png"), std::string::npos)
        << ask.Log.front().Text;
}

// "Preferences.ini" and "Header.ini" saved by an editor as Unicode (UTF-16
// or UTF-8 with its mark) are read in their letters: the SMTP settings and
// the sender stay, and nothing is set aside.
TEST(CampaignOpen, SettingsFilesInUnicodeAreReadInTheirLetters)
{
    RecipientStore s(test_env::NewFolder("unicodeini"));
    const QString folder = s.CreateSaved();
    s.Store->Data().Header.FromName = "L\xE9on";
    s.Store->Data().Header.FromEmail = "leon@x.fr";
    s.Store->SetCampaignModified(true);
    ASSERT_TRUE(s.Store->SaveCampaign());
    const QString prefs = cp1252::ToQString(Bytes(folder + "Preferences.ini"));
    const QString header = cp1252::ToQString(Bytes(folder + "Header.ini"));
    const struct {
        const char* what;
        std::function<QByteArray(const QString&)> encode;
    } cases[] = {
        {"UTF-16 little endian", [](const QString& t) { return Utf16Le(t); }},
        {"UTF-16 big endian",
         [](const QString& t) {
             QByteArray out("\xFE\xFF", 2);
             for (QChar c : t) {
                 out += char(c.unicode() >> 8);
                 out += char(c.unicode() & 0xFF);
             }
             return out;
         }},
        {"UTF-8 with its mark", [](const QString& t) { return QByteArray("\xEF\xBB\xBF") + t.toUtf8(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_env::WriteFile(folder + "Preferences.ini", c.encode(prefs));
        test_env::WriteFile(folder + "Header.ini", c.encode(header));
        s.Store->Data().Prefs.Settings.Smtp.Server = "smtp.other.org";  // as another campaign left it
        s.Store->SetCampaignModified(false);
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(s.Ask.Count("message"), 0) << (s.Ask.Log.empty() ? "" : s.Ask.Log.front().Text);
        const TCampaignData& d = s.Store->Data();
        EXPECT_EQ(d.Prefs.Settings.Smtp.Server, "smtp.old.org");
        EXPECT_EQ(d.Header.FromName, "L\xE9on");
        EXPECT_EQ(d.Header.FromEmail, "leon@x.fr");
        EXPECT_FALSE(QFileInfo::exists(folder + "Preferences.ini.damaged"));
        EXPECT_FALSE(QFileInfo::exists(folder + "Header.ini.damaged"));
    }
}

// A "Preferences.ini" written before the keys that later saves add (the
// download help, the unsubscribe choices, the last import) opens quietly
// with their defaults: only a file cut short is called incomplete.
TEST(CampaignOpen, AnOlderSettingsFileOpensQuietly)
{
    RecipientStore s(test_env::NewFolder("olderini"));
    const QString folder = s.CreateSaved();
    std::string older;
    for (const QString& line : cp1252::ToQString(Bytes(folder + "Preferences.ini")).split("\r\n", Qt::SkipEmptyParts))
        if (!QRegularExpression("^(HelpDNLAsked|USBKind|USBTheme|LastImportFile)=").match(line).hasMatch())
            older += cp1252::FromQString(line) + "\r\n";
    ASSERT_EQ(older.find("USBKind"), std::string::npos);
    Write(folder + "Preferences.ini", older);
    s.Store->Data().Prefs.Settings.TrackingActive = false;
    s.Ask.Log.clear();
    ASSERT_TRUE(s.Store->OpenCampaign(folder));
    EXPECT_EQ(s.Ask.Count("message"), 0) << (s.Ask.Log.empty() ? "" : s.Ask.Log.front().Text);
    EXPECT_EQ(s.Store->Data().Prefs.Settings.Smtp.Server, "smtp.old.org");
    EXPECT_TRUE(s.Store->Data().Prefs.Settings.TrackingActive);
    EXPECT_EQ(s.Store->Data().Prefs.Settings.UnsubscribeKind, 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "Preferences.ini.damaged"));
}

// A history that is no text, or a folder in its place, is said at the
// opening and set aside; the campaign starts a fresh history, which the
// next save writes in its place.
TEST(CampaignOpen, ADamagedHistoryIsToldAndSetAside)
{
    std::mt19937 rng(7);
    std::string noise(2000, '\0');
    for (char& c : noise)
        c = char(rng());
    for (const bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere ? "a folder" : "noise");
        RecipientStore s(test_env::NewFolder(folderThere ? "historyfolder" : "historynoise"));
        const QString folder = s.CreateSaved();
        const QString history = folder + "History.datas";
        ASSERT_TRUE(QFile::remove(history));
        if (folderThere)
            ASSERT_TRUE(QDir().mkpath(history + "/inside"));
        else
            Write(history, noise);
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(TimesAsked(s.Ask, folderThere ? "The campaign's history (\"History.datas\") was a folder"
                                                : "The campaign's history (\"History.datas\") is damaged"),
                  1);
        EXPECT_EQ(TimesAsked(s.Ask, "A copy of the file as it was is kept as"), 1);
        if (folderThere)
            EXPECT_TRUE(QFileInfo(history + ".damaged/inside").isDir());
        else
            EXPECT_EQ(Bytes(history + ".damaged"), noise);
        EXPECT_EQ(s.Store->Data().History.Text().find('\xFF'), std::string::npos);

        s.Store->SetCampaignModified(true);
        ASSERT_TRUE(s.Store->SaveCampaign());
        EXPECT_TRUE(QFileInfo(history).isFile());
        EXPECT_FALSE(LooksBinary(Bytes(history)));
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(s.Ask.Count("message"), 0) << (s.Ask.Log.empty() ? "" : s.Ask.Log.front().Text);
    }
}

// A recipient list cut inside its last row names that row at the opening;
// a last row that is whole, its line break left out (typed by hand), is no
// cut and opens quietly.
TEST(CampaignOpen, ARecipientListCutInsideARowNamesTheRow)
{
    RecipientStore s(test_env::NewFolder("cutlist"));
    const QString folder = s.CreateSaved();
    const std::string whole = Bytes(folder + "Recipients/Recipients.txt");
    ASSERT_EQ(whole.substr(whole.size() - 2), "\r\n");
    const struct {
        const char* Why;
        std::string Bytes;
        bool Cut;
    } cases[] = {
        {"the line break left out", whole.substr(0, whole.size() - 2), false},
        // Its sent mark and digest are lost with the rest of the row.
        {"cut inside the last address", whole.substr(0, whole.rfind("b@x.fr") + 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        Write(folder + "Recipients/Recipients.txt", c.Bytes);
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(TimesAsked(s.Ask, "Row 2 of the list is incomplete"), c.Cut ? 1 : 0);
        EXPECT_EQ(s.Ask.Count("message"), c.Cut ? 1 : 0) << (s.Ask.Log.empty() ? "" : s.Ask.Log.front().Text);
        // Saved whole, it opens quietly.
        s.Store->SetCampaignModified(true);
        s.Recipients.List().SetModified(true);
        ASSERT_TRUE(s.Store->SaveCampaign());
        s.Ask.Log.clear();
        ASSERT_TRUE(s.Store->OpenCampaign(folder));
        EXPECT_EQ(s.Ask.Count("message"), 0) << (s.Ask.Log.empty() ? "" : s.Ask.Log.front().Text);
    }
}
