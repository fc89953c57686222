/*
 * Builds small project databases in a scratch folder, imports them through TCampaignStore and
 * compares the resulting campaign, both in memory and on disk. Project lists the items of a given
 * version, WriteProject turns them into a file, and the store puts its questions to FAsk and hands
 * files and recipients to FContent. The parameterised test runs the same checks over several
 * versions and branches where their layouts differ; the others take one situation each. Answers
 * are scripted, so a test fills FAsk before the call that will ask.
 */
#include "campaign_test_support.h"

#include "foundation/qdb_format.h"
#include "qdb_test_writer.h"

using namespace campaign_test;
namespace qt = qdb_test;

namespace {

// These three encode a value by type, to match the GetAdminString, GetAdminInteger and
// GetAdminBoolean calls of the import. Items made with qt::Data are given their bytes unencoded.
qt::Item AdminText(const char* key, std::string_view value) { return qt::Admin(key, qdb::EncodeAdminString(value)); }
qt::Item AdminInt(const char* key, int value) { return qt::Admin(key, qdb::EncodeAdminInteger(value)); }
qt::Item AdminBool(const char* key, bool value) { return qt::Admin(key, qdb::EncodeAdminBoolean(value)); }

// The picture's path is also the key of a data item in Project, so the import can take the bytes
// from the project and needs no such file on the disk.
const char* const kHtml = "<html><body><img src=\"C:\\Site\\logo.gif\"><a href=\"http://example.org/\">x</a></body></html>";
// Compared byte for byte with the campaign's History.datas, so parsing and writing back must
// reproduce the tabs and the closing line break.
const char* const kV1History = "Send history\r\n\tMonday 3 March 2003\r\n\t\tSend started at 9:05:01 AM\r\n";

// A project of the given version: the message, a recipients file, one
// object with its data, counters and a history.
std::vector<qt::Item> Project(int version, const QString& dest)
{
    std::vector<qt::Item> items;
    // Version 0 is expressed by leaving the item out: the import reads an absent "Version" as 0.
    if (version > 0)
        items.push_back(AdminInt("Version", version));
    items.push_back(qt::Data("C:\\Site\\logo.gif", "GIF89a-data"));
    // No "HistoryKey" item is written, so the import looks for the history under the environment's
    // own HistoryKey.
    items.push_back(qt::Data("History", kV1History));
    // "Speed", "Sessions" and "Filtered" arrive as SendCount, SessionCount and FilteredCount.
    items.push_back(AdminInt("Speed", 42));
    items.push_back(AdminInt("Sessions", 3));
    items.push_back(AdminInt("Filtered", 2));
    const std::string d = cp1252::FromQString(dest);
    // The old layout has plain items with starred keys, and the import stops at the first one it
    // can't find. That is why "*Files" is present though empty. Version 1 would be asked for
    // "*Objects" in place of "*External", so this set fits version 0.
    if (version <= 1) {
        for (auto [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"*Url", "http://example.org/news.html"}, {"*Base", "http://example.org/"}, {"*Text", "Plain text"},
                 {"*Html", kHtml}, {"*Files", ""}, {"*Dest", d}, {"*SenderEmail", "shop@example.org"},
                 {"*SenderAlias", "Shop"}, {"*RecipientEmail", "{Email}"}, {"*RecipientAlias", ""},
                 {"*Subject", "Old news"}, {"*Embed", "C:\\Site\\logo.gif"}, {"*External", "http://example.org/b.png"}})
            items.push_back(qt::Data(k, v));
        return qt::WriterOrder(items);
    }
    items.push_back(AdminText("Url", "http://example.org/news.html"));
    items.push_back(AdminText("Base", "http://example.org/"));
    items.push_back(AdminText("Text", "Plain text"));
    items.push_back(AdminText("Html", kHtml));
    items.push_back(AdminText("Objects", "C:\\Site\\logo.gif"));
    items.push_back(AdminText("Embed", "C:\\Site\\logo.gif"));
    items.push_back(AdminText("Dest", d));
    items.push_back(AdminText("SenderEmail", "shop@example.org"));
    items.push_back(AdminText("SenderAlias", "Shop"));
    items.push_back(AdminText("Subject", "Old news"));
    // The sender and subject here differ from "SenderEmail", "SenderAlias" and "Subject" above, so
    // the test can tell which source the import used.
    if (version >= 3)
        items.push_back(AdminText("Header", "From=Header Shop <header@example.org>\r\nTo={Email}\r\nSubject=From the header"));
    if (version >= 4) {
        items.push_back(AdminText("Charset", "UTF-8"));
        items.push_back(AdminText("SmtpHost", "mail.example.org"));
        items.push_back(AdminText("SmtpPassword", "plainpw"));
        items.push_back(AdminInt("SmtpPort", 587));
        items.push_back(AdminBool("SmtpAuth", true));
        // The quotes enclose one entry that contains a space; it must come out as the single
        // variable Shop=Le Bon, without them.
        items.push_back(AdminText("GlobalVars", "\"Shop=Le Bon\""));
    }
    if (version >= 5) {
        items.push_back(AdminInt("SetupFlags", 0x09));
        items.push_back(AdminBool("QuickSend", true));
        items.push_back(AdminInt("MaxCount", 1000));
        items.push_back(AdminBool("HeaderUseCC", true));
    }
    return qt::WriterOrder(items);
}

// Holds one store with its scripted questions and content. The parameter is the project version;
// TEST_F cases on this fixture have none and must not call GetParam.
class Version1ImportTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        UseShippedDictionary();
        // Emptied here so that TearDown reports just the keys this test looked up in vain.
        MissingKeys().clear();
        FRoot = test_env::NewFolder("import");
        TCampaignEnvironment env = Environment(FRoot);
        // A flag value unlike the project's 0x09, which lets the test see whether the flags in
        // force or the project's ended up in the campaign.
        env.SetupFlags = 0x02;
        FStore = std::make_unique<TCampaignStore>(env, FAsk, FContent);
        // The folder is read from the store at each call, so FContent follows the store when an
        // import moves it to another campaign.
        FContent.Folder = [this] { return FStore->Folder(); };
        FDest = Write(FRoot + "/list.txt", "Email\tName\r\na@x.org\tAnn\r\n");
    }
    // The message is evaluated only when the expectation fails, and then there is a first key to
    // print.
    void TearDown() override { EXPECT_TRUE(MissingKeys().empty()) << *MissingKeys().begin(); }

    QString WriteProject(const std::vector<qt::Item>& items)
    {
        return Write(FRoot + "/project.mlg", qt::Database(items));
    }

    QString FRoot, FDest;
    ScriptedQuestions FAsk;
    ListContent FContent;
    // Declared last and therefore destroyed first, while the FAsk and FContent it was given still
    // exist.
    std::unique_ptr<TCampaignStore> FStore;
};

}  // namespace

TEST_P(Version1ImportTest, ImportsIntoANewCampaign)
{
    const int version = GetParam();
    const QString mlg = WriteProject(Project(version, FDest));
    const std::string before = Bytes(mlg);
    // Neither value equals the project's true and 1000. Version 5 must replace both; lower
    // versions must leave them as they are.
    FStore->Data().Prefs.Settings.QuickSend = false;
    FStore->Data().Prefs.Settings.MaxCount = 7;
    FAsk.Names = {""};  // the proposed name
    ASSERT_TRUE(FStore->ImportVersion1Project(mlg, true));
    EXPECT_EQ(Bytes(mlg), before);  // the project is never written

    const QString folder = FStore->Environment().CampaignsFolder + "Imported campaign/";
    ASSERT_EQ(FStore->Folder(), folder);
    EXPECT_FALSE(FStore->Modified());  // saved at once
    const TCampaignData& d = FStore->Data();
    EXPECT_EQ(d.ProjectFile, cp1252::FromQString(mlg));
    EXPECT_EQ(d.Prefs.SourceUrl, "http://example.org/news.html");
    EXPECT_EQ(d.BasePath, "http://example.org/");
    EXPECT_EQ(d.TextPart, "Plain text");
    // The HTML points at the campaign's copy of its picture.
    const std::string included = cp1252::FromQString(folder) + "Html/Included/logo.gif";
    EXPECT_NE(d.HtmlBody.find("src=\"" + included + "\""), std::string::npos) << d.HtmlBody;
    EXPECT_EQ(Bytes(folder + "Html/Included/logo.gif"), "GIF89a-data");
    EXPECT_EQ(d.Lists.Embed, std::vector<std::string>{included});
    // The lists are sorted after the import, which puts the picture's path first and, for version
    // 0, the web address last.
    EXPECT_EQ(d.Lists.Objects.front(), included);
    if (version == 0) {
        EXPECT_EQ(d.Lists.Objects.back(), "http://example.org/b.png");  // "*External" appended
    }
    // Recipients brought in and loaded.
    EXPECT_EQ(Bytes(folder + "Recipients/Recipients.txt").substr(0, 5), "Email");
    EXPECT_EQ(FContent.List.GetRowCount(), 1);
    // Counters and history.
    EXPECT_EQ(d.Prefs.Settings.SendCount, 42);
    EXPECT_EQ(d.Prefs.Settings.SessionCount, 3);
    EXPECT_EQ(d.Prefs.Settings.FilteredCount, 2);
    // The program's total becomes the larger of its old value and the project's count, here 42.
    EXPECT_EQ(FStore->Environment().ProgramSentCount, 42);
    EXPECT_EQ(Bytes(folder + "History.datas"), kV1History);
    EXPECT_NE(Bytes(folder + "Preferences.ini").find("SendCount=42"), std::string::npos);

    const THeaderValues& h = d.Header;
    if (version >= 3) {
        EXPECT_EQ(h.FromEmail, "header@example.org");  // "SenderEmail" ignored
        EXPECT_EQ(h.FromName, "Header Shop");
        EXPECT_EQ(h.Subject, "From the header");
    } else {
        // Up to version 2 the header comes from separate items, and the header lines checked below
        // are built from them.
        EXPECT_EQ(h.FromEmail, "shop@example.org");
        EXPECT_EQ(h.FromName, "Shop");
        EXPECT_EQ(h.Subject, "Old news");
        EXPECT_NE(std::find(d.HeaderLines.begin(), d.HeaderLines.end(), "Date={$DATE}"), d.HeaderLines.end());
        EXPECT_NE(std::find(d.HeaderLines.begin(), d.HeaderLines.end(), "From=Shop <shop@example.org>"),
                  d.HeaderLines.end());
    }
    const TCampaignSettings& s = d.Prefs.Settings;
    if (version >= 4) {
        EXPECT_EQ(h.Charset, "UTF-8");
        EXPECT_EQ(s.Smtp.Server, "mail.example.org");
        EXPECT_EQ(s.Smtp.Password, "plainpw");
        EXPECT_EQ(s.Smtp.Port, 587);
        EXPECT_TRUE(s.Smtp.Auth);
        EXPECT_EQ(d.Prefs.GlobalVars, std::vector<std::string>{"Shop=Le Bon"});
        // Saved enciphered.
        EXPECT_NE(Bytes(folder + "Preferences.ini").find("Password=enc:plainpw"), std::string::npos);
    } else {
        EXPECT_EQ(h.Charset, "ISO-8859-1");
        EXPECT_EQ(s.Smtp.Server, "smtp.example.org");  // the default account in force
    }
    if (version >= 5) {
        // The project's 0x09 gains the applied flag: 0x09 | 0x04 = 0x0D.
        EXPECT_EQ(s.SetupFlags, 0x09 | 0x04);
        EXPECT_TRUE(s.QuickSend);
        EXPECT_EQ(s.MaxCount, 1000);
        EXPECT_TRUE(h.UseCc);
        EXPECT_EQ(s.CampaignId, "07EA0C0C1607");  // none in the project: a new one
    } else {
        // The flags and send settings in force stay.
        EXPECT_EQ(s.SetupFlags, 0x02 | 0x04 | 0x10 | 0x20 | 0x40);
        EXPECT_FALSE(s.QuickSend);
        EXPECT_EQ(s.MaxCount, 7);
        EXPECT_FALSE(h.UseCc);
    }
}

// 1 is not among the values, because that version reads "*Objects", which Project doesn't write.
INSTANTIATE_TEST_SUITE_P(Versions, Version1ImportTest, ::testing::Values(0, 2, 3, 4, 5));

TEST_F(Version1ImportTest, AVersion5IdentifierIsKept)
{
    // The new item is appended to a list that has already been ordered, so the list passes through
    // WriterOrder once more before it is written.
    auto items = Project(5, FDest);
    items.push_back(AdminText("CampaignID", "07D3030309AA"));
    FAsk.Names = {""};
    ASSERT_TRUE(FStore->ImportVersion1Project(WriteProject(qt::WriterOrder(items)), true));
    EXPECT_EQ(FStore->Data().Prefs.Settings.CampaignId, "07D3030309AA");
}

// In the old layout a missing item ends the reading. The database's own message comes first, then
// the general import error, and the loading state must not stay on.
TEST_F(Version1ImportTest, AMissingOldItemStopsWithTheDatabaseMessage)
{
    auto items = Project(0, FDest);
    items.erase(std::remove_if(items.begin(), items.end(), [](const qt::Item& i) { return i.key == "*Dest"; }),
                items.end());
    FAsk.Names = {""};
    EXPECT_FALSE(FStore->ImportVersion1Project(WriteProject(items), true));
    EXPECT_TRUE(FAsk.WasAsked("The key '*Dest' does not exist"));
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsImportError")));
    EXPECT_FALSE(FStore->Loading());
}

// The two failures stop at different points: a missing file before a campaign is created, a broken
// one after it. In both cases the name is asked first, so FAsk needs an answer for each call.
TEST_F(Version1ImportTest, MissingOrBrokenProjects)
{
    // A missing file: "qsOpenError" and no campaign created.
    FAsk.Names = {""};
    EXPECT_FALSE(FStore->ImportVersion1Project(FRoot + "/none.mlg", true));
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsOpenError")));
    EXPECT_TRUE(QDir(FStore->Environment().CampaignsFolder).isEmpty());
    // Trying to open the project must not create it.
    EXPECT_FALSE(QFileInfo::exists(FRoot + "/none.mlg"));

    // Not a database: the campaign stays empty, then "qsImportError".
    const QString junk = Write(FRoot + "/junk.mlg", "this is not a database");
    FAsk.Names = {""};
    // Without this the "qsOpenError" logged by the first attempt would satisfy the check for the
    // second.
    FAsk.Log.clear();
    EXPECT_FALSE(FStore->ImportVersion1Project(junk, true));
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsOpenError")));
    EXPECT_TRUE(FAsk.WasAsked(Translate("qsImportError")));
    EXPECT_TRUE(FStore->Data().HtmlBody.empty());
    EXPECT_FALSE(FStore->Modified());
    EXPECT_EQ(Bytes(junk), "this is not a database");
}

// Imports over the open campaign: the folder stays, its tracking results go and the message is
// replaced. The second call shows that the file is chosen before a campaign is created.
TEST_F(Version1ImportTest, IntoTheCurrentCampaign)
{
    FAsk.Names = {"Current"};
    ASSERT_TRUE(FStore->CreateCampaign(QString(), true, false));
    const QString folder = FStore->Folder();
    Write(folder + "Tracking/Results.txt", "old results");
    FAsk.Radio = {1};  // the same campaign
    ASSERT_TRUE(FStore->ImportVersion1Project(WriteProject(Project(2, FDest)), false));
    EXPECT_EQ(FStore->Folder(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "Tracking"));
    EXPECT_EQ(FStore->Data().Header.Subject, "Old news");
    // Without a project file chosen nothing happens.
    FAsk.Radio = {0};
    FAsk.Names = {"Another"};
    // "Another" is given as the name, but the empty file choice returns before CreateCampaign, so
    // no folder of that name appears.
    EXPECT_FALSE(FStore->ImportVersion1Project(QString(), false));
    EXPECT_FALSE(QFileInfo::exists(FStore->Environment().CampaignsFolder + "Another"));
}
