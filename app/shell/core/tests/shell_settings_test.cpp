// Registry settings and "Options.Ini": first run, round trip, damaged values.
#include "app/shell/core/settings.h"
#include "foundation/data_folder.h"
#include "foundation/password_cipher.h"
#include "foundation/translate.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// The product key is joined to the subkey by one backslash, and a nested subkey can be given as
// "Header\\XMailers".
std::string Sub(const char* sub)
{
    return std::string(fixed_names::ProductKey).append("\\").append(sub);
}

// Writes straight to the registry without going through SaveSettings, so a test can plant values
// that a save would not produce. A failed ASSERT here leaves only this helper; the calling test
// carries on.
void Put(const char* sub, const char* name, const std::string& value)
{
    RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey(Sub(sub), true));
    reg.WriteString(name, value);
}

void PutInt(const char* sub, const char* name, int value)
{
    RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey(Sub(sub), true));
    reg.WriteInteger(name, value);
}
}  // namespace

TEST(ShellSettings, FirstRun)
{
    // This first call meets no product key, which it creates without a "Paths" subkey. The same
    // call at the end of the test finds the key and then records and creates the campaigns folder.
    WriteProductKey(QStringLiteral("/opt/kestrap/"), QStringLiteral("kestrap"), "2.0.0",
                    test_env::Home() + QStringLiteral("/Campaigns/"));
    RegistryStore reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(fixed_names::ProductKey));
    EXPECT_EQ(reg.ReadString("Product"), "Kestrap 2");
    EXPECT_EQ(reg.ReadString("Exefile"), "kestrap");
    EXPECT_EQ(reg.ReadString("Version"), "2.0.0");
    // Only a key that existed before gets the campaigns folder.
    EXPECT_FALSE(reg.KeyExists(Sub("Paths")));

    TShellSettings s;
    // Set before loading to show that a value absent from the registry leaves the field as the
    // caller filled it.
    s.Smtp.Server = "smtp.default";
    TLoadReport report;
    LoadSettings(s, &report);
    EXPECT_TRUE(report.Failed.empty());
    EXPECT_TRUE(s.FirstTime);
    EXPECT_FALSE(s.WindowKeyFound);
    EXPECT_EQ(s.Smtp.Server, "smtp.default");
    EXPECT_EQ(s.Smtp.Port, 25);
    EXPECT_EQ(s.Smtp.Timeout, 60);
    EXPECT_TRUE(s.QuickSend);
    EXPECT_EQ(s.PauseType, 5);
    EXPECT_EQ(s.PauseCount, 1000);
    EXPECT_EQ(s.CheckList, 63);
    EXPECT_EQ(s.HeaderCharset, "ISO-8859-1");
    EXPECT_EQ(s.HistoryKey, "History");
    EXPECT_TRUE(s.Setup.Has(TSetupFlags::Applied));
    EXPECT_FALSE(s.Paths[0].empty());
    EXPECT_TRUE(s.Paths[3].empty());
    // The window takes nine tenths of the screen behind a margin of one twentieth, fractions
    // dropped: 1400 x 900 gives margins of 70 and 45 and a size of 1260 x 810. At 880 x 660 nine
    // tenths would be 792 x 594, so the size is raised to 800 x 600 and centred at (40, 30).
    EXPECT_EQ(DefaultWindowBounds(1400, 900), QRect(70, 45, 1260, 810));
    EXPECT_EQ(DefaultWindowBounds(1280, 1024), QRect(64, 51, 1152, 921));
    EXPECT_EQ(DefaultWindowBounds(1023, 767), QRect(51, 38, 920, 690));
    EXPECT_EQ(DefaultWindowBounds(880, 660), QRect(40, 30, 800, 600));
    // A small screen: the whole of it, never more.
    EXPECT_EQ(DefaultWindowBounds(640, 480), QRect(0, 0, 640, 480));
    // A large one: centred, of a reading width.
    EXPECT_EQ(DefaultWindowBounds(3840, 2160), QRect(1120, 530, 1600, 1100));

    WriteProductKey(QStringLiteral("/opt/kestrap/"), QStringLiteral("kestrap"), "2.0.0",
                    test_env::Home() + QStringLiteral("/Campaigns/"));
    // The key existed before the second call, so the folder is now both written and made on disk.
    EXPECT_FALSE(RegReadString(RegRoot::CurrentUser, Sub("Paths"), "Campaigns").empty());
    EXPECT_TRUE(QDir(test_env::Home() + QStringLiteral("/Campaigns")).exists());
}

TEST(ShellSettings, RoundTripOfEveryValue)
{
    // The values are chosen to differ from the defaults, for example port 587 against 25 and
    // QuickSend off against on. A field that is forgotten in saving or loading then fails instead
    // of passing by chance.
    TShellSettings out;
    out.LastCampaign = "/home/u/Campaigns/Printemps";
    out.TextImport = "/tmp/t.txt";
    out.Text2Html = "keep";
    out.TestAddress = "test@example.org";
    // The password holds the single byte 0xE9, which is not valid UTF-8 on its own, so it comes
    // back equal only if no step converts the text.
    out.Smtp = {"smtp.example.org", "me@example.org", 587, 90, true, "me", "p\xE9ss", QString()};
    out.QuickSend = false;
    out.MaxCount = 7;
    out.PauseType = 2;
    out.PauseCount = 50;
    out.LogUse = false;
    out.CheckList = 5;
    out.SentCount = 1234;
    out.NoMoreTrackingAsk = true;
    out.TrackingUsbKind = 2;
    out.TrackingUsbTheme = 3;
    const QString pictures = test_env::NewFolder(QStringLiteral("pics"));
    for (int k = 0; k < kFileKindCount; ++k)
        out.Paths[k] = (pictures + QStringLiteral("/k") + QString::number(k) + QLatin1Char('/')).toStdString();
    out.Setup.Set(0x31);
    out.NoMore = 4;
    // The state has to be normal for the bounds to come back, because a maximised window does not
    // have its bounds read.
    out.WindowState = TWindowState::Normal;
    out.Bounds = QRect(10, 20, 900, 700);
    out.HeaderSender = "Moi <me@example.org>";
    out.HeaderReplyTo = "r@example.org";
    out.HeaderCharset = "UTF-8";
    out.XMailers = {"Mailer A", "Mailer B"};
    out.Charsets = {"KOI8-R"};
    SaveSettings(out);
    // The password is never stored in the clear.
    EXPECT_NE(RegReadString(RegRoot::CurrentUser, Sub("Smtp"), "Password"), out.Smtp.Password);

    TShellSettings in;
    TLoadReport report;
    LoadSettings(in, &report);
    EXPECT_TRUE(report.Failed.empty());
    EXPECT_EQ(in.LastCampaign, out.LastCampaign);
    EXPECT_EQ(in.TextImport, out.TextImport);
    EXPECT_EQ(in.Text2Html, out.Text2Html);
    EXPECT_EQ(in.TestAddress, out.TestAddress);
    EXPECT_EQ(in.Smtp.Server, out.Smtp.Server);
    EXPECT_EQ(in.Smtp.Sender, out.Smtp.Sender);
    EXPECT_EQ(in.Smtp.Port, 587);
    EXPECT_EQ(in.Smtp.Timeout, 90);
    EXPECT_TRUE(in.Smtp.Auth);
    EXPECT_EQ(in.Smtp.Username, "me");
    EXPECT_EQ(in.Smtp.Password, out.Smtp.Password);
    EXPECT_FALSE(in.QuickSend);
    EXPECT_EQ(in.MaxCount, 7);
    EXPECT_EQ(in.PauseType, 2);
    EXPECT_EQ(in.PauseCount, 50);
    EXPECT_FALSE(in.LogUse);
    EXPECT_EQ(in.CheckList, 5);
    EXPECT_EQ(in.SentCount, 1234);
    EXPECT_TRUE(in.NoMoreTrackingAsk);
    EXPECT_EQ(in.TrackingUsbKind, 2);
    EXPECT_EQ(in.TrackingUsbTheme, 3);
    for (int k = 0; k < kFileKindCount; ++k) {
        // Only the remembered kinds come back; their folders are created.
        if (FileKindIsRemembered(k)) {
            EXPECT_EQ(in.Paths[k], out.Paths[k]) << k;
            EXPECT_TRUE(QDir(QString::fromStdString(in.Paths[k])).exists()) << k;
        } else {
            EXPECT_EQ(in.Paths[k], "") << k;
        }
    }
    // Setting the flags adds bit 4 whatever is passed, so 0x31 is read back as 0x35.
    EXPECT_EQ(in.Setup.Value(), 0x31 | 4);
    EXPECT_EQ(in.NoMore, 4);
    EXPECT_TRUE(in.WindowKeyFound);
    EXPECT_EQ(in.Bounds, out.Bounds);
    EXPECT_EQ(in.HeaderSender, out.HeaderSender);
    EXPECT_EQ(in.HeaderReplyTo, out.HeaderReplyTo);
    EXPECT_EQ(in.HeaderCharset, "UTF-8");
    EXPECT_EQ(in.XMailers, out.XMailers);
    EXPECT_EQ(in.Charsets, out.Charsets);
    EXPECT_FALSE(in.FirstTime);

    // A shorter list leaves no stale entries behind.
    out.XMailers = {"Only"};
    SaveSettings(out);
    // The first save wrote Entry0 and Entry1; the second, with one name, has to remove Entry1.
    EXPECT_FALSE(RegHasValue(RegRoot::CurrentUser, Sub("Header\\XMailers"), "Entry1"));
}

TEST(ShellSettings, DamagedValuesKeepTheirDefaultsAndTheRestLoads)
{
    // This flag says that the stored password is ciphered, so the loader tries to decipher the
    // text below and fails.
    PutInt("Smtp", "PassEncryted", 1);
    Put("Smtp", "Password", "%%% not base-64");
    Put("Send", "MaxCount", "twelve");  // a string where a number belongs
    PutInt("Send", "PauseCount", 77);
    Put("Header", "Charset", "UTF-8");
    PutInt("Window", "State", 2);
    // This width would be unusable, but State 2 means maximised and it is never looked at.
    PutInt("Window", "Width", 10);
    Put("Paths", "Html", "/by/hand");

    TShellSettings s;
    s.Smtp.Password = "default";
    s.Bounds = QRect(1, 2, 3, 4);
    TLoadReport report;
    LoadSettings(s, &report);
    // A password that cannot be deciphered ends up empty rather than as the caller's "default",
    // unlike MaxCount, which keeps its default of 0.
    EXPECT_EQ(s.Smtp.Password, "");
    EXPECT_EQ(s.MaxCount, 0);
    EXPECT_EQ(s.PauseCount, 77);
    EXPECT_EQ(s.HeaderCharset, "UTF-8");
    EXPECT_EQ(s.WindowState, TWindowState::Maximized);
    EXPECT_EQ(s.Bounds, QRect(1, 2, 3, 4));  // maximised: bounds not read
    // The path planted by hand under "Html" is not taken up.
    EXPECT_EQ(s.Paths[3], "");
    // The comparison depends on order: the "Send" values are reported before the "Smtp" ones.
    // PauseCount, right beside the bad MaxCount, still loads, so one failure does not stop its
    // group.
    EXPECT_EQ(report.Failed, (std::vector<std::string>{"Send\\MaxCount", "Smtp\\Password"}));
}

TEST(ShellSettings, PlainPasswordOfAnOlderVersion)
{
    // With no cipher flag beside it, the text is taken as it stands. The next save stores it
    // ciphered, which the last check proves by deciphering the raw registry value.
    Put("Smtp", "Password", "plain");
    TShellSettings s;
    LoadSettings(s);
    EXPECT_EQ(s.Smtp.Password, "plain");
    SaveSettings(s);
    EXPECT_EQ(DecipherPassword(RegReadString(RegRoot::CurrentUser, Sub("Smtp"), "Password")), "plain");
}

TEST(ShellSettings, OptionsIni)
{
    const QString path = test_env::Home() + QStringLiteral("/data/Options.Ini");
    TOptionsIni o;
    ASSERT_TRUE(LoadOptionsIni(path, o));
    EXPECT_TRUE(o.ShowIcon);
    EXPECT_EQ(o.HintHidePause, 50);
    EXPECT_EQ(o.TimeOutGet, 15000);
    EXPECT_EQ(o.TimeOutCheck, 5000);
    // The five keys always appear; the expert switches are only read.
    const ProfileIni ini(path);
    // The test has written nothing yet, so these keys come from LoadOptionsIni itself, which fills
    // in the file as it reads. The comparison also fixes their order.
    EXPECT_EQ(ini.ReadSection("HOT"), (std::vector<std::string>{"EncMoreThan127", "NotPersoDynMsgID", "TimeOut_Get",
                                                                "TimeOut_Check", "TimeOut_Track"}));
    ProfileIni edit(path);
    edit.WriteInteger("Menu Options", "Hint Hide Pause", 25);
    edit.WriteInteger("HOT", "TimeOut_Track", 3000);
    // An expert switch: it is not among the keys the load adds, but it counts once it is in the
    // file.
    edit.WriteBool("HOT", "LngDynChange", true);
    TOptionsIni again;
    ASSERT_TRUE(LoadOptionsIni(path, again));
    EXPECT_EQ(again.HintHidePause, 25);
    EXPECT_EQ(again.TimeOutTrack, 3000);
    EXPECT_TRUE(again.LngDynChange);
}

// The update service and the usage report: none until the user or the
// installation names one; the user's file wins, even when it empties a
// service that the installation set.
TEST(ShellSettings, ServiceAddressesFromTheUserOrTheInstallation)
{
    const QString path = test_env::Home() + QStringLiteral("/data/Options.Ini");
    TOptionsIni o;
    // This load must not add empty "Update" entries to the user's file. An empty entry there
    // overrides the installation, so the addresses set below for the machine would never be seen.
    ASSERT_TRUE(LoadOptionsIni(path, o));
    EXPECT_EQ(o.UpdateService, "");
    EXPECT_EQ(o.UsageReport, "");
    {
        RegistryStore machine(RegRoot::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(std::string(fixed_names::ProductKey) + "\\Update", true));
        machine.WriteString("Service", "https://updates.example.net/answer.txt");
        machine.WriteString("UsageReport", "https://stats.example.net/count");
    }
    ASSERT_TRUE(LoadOptionsIni(path, o));
    EXPECT_EQ(o.UpdateService, "https://updates.example.net/answer.txt");
    EXPECT_EQ(o.UsageReport, "https://stats.example.net/count");
    {
        ProfileIni edit(path);
        // The spaces around the address are trimmed on loading.
        edit.WriteString("Update", "Service", " http://127.0.0.1:8000/answer.txt ");
        // An entry that is present but empty is a choice, not a gap: the installation's address
        // must not come back.
        edit.WriteString("Update", "UsageReport", "");
    }
    ASSERT_TRUE(LoadOptionsIni(path, o));
    EXPECT_EQ(o.UpdateService, "http://127.0.0.1:8000/answer.txt");
    EXPECT_EQ(o.UsageReport, "");
}

TEST(ShellSettings, SetupFlagsAndVersion)
{
    TSetupFlags f;
    f.Set(0);
    // Bit 4 is kept on even when the flags are set to 0.
    EXPECT_EQ(f.Value(), 4);
    f.ToggleAutoSave();
    EXPECT_TRUE(f.Has(TSetupFlags::AutoSave));
    EXPECT_FALSE(f.Has(8));
    f.SetBit(TSetupFlags::DropBlacklisted, true);
    // AutoSave contributes 1, the bit that is kept on 4 and DropBlacklisted 64, which makes 69.
    EXPECT_EQ(f.Value(), 1 | 4 | 64);
    EXPECT_EQ(GetProgramVersionText(), "2.0.0");
    EXPECT_EQ(GetVersionTag(), "P2.0.0");
    EXPECT_EQ(GetProgramBuildText(), "(Build 0)");
}

// Saved window bounds that no screen can show, or that would not even make a
// rectangle, come back onto a screen at a size it holds.
TEST(ShellSettings, SavedWindowBoundsFitTheScreens)
{
    // The two screens touch: the first covers x from 0 to 1399 and the second starts at 1400.
    const QRect laptop(0, 0, 1400, 900), wide(1400, 0, 1920, 1080);
    const struct {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect fitted;
    } cases[] = {
        {"where it was left", QRect(40, 50, 900, 650), {laptop}, QRect(40, 50, 900, 650)},
        {"past the bottom right", QRect(3000, 2000, 800, 600), {laptop}, QRect(600, 300, 800, 600)},
        {"above the top left", QRect(-500, -300, 800, 600), {laptop}, QRect(0, 0, 800, 600)},
        {"larger than the screen", QRect(0, 0, 20000, 20000), {laptop}, laptop},
        {"of no size", QRect(100, 100, 0, 0), {laptop}, QRect(100, 90, 1260, 810)},
        {"on the second screen", QRect(1500, 100, 800, 600), {laptop, wide}, QRect(1500, 100, 800, 600)},
        {"mostly on the second screen", QRect(1300, 100, 800, 600), {laptop, wide}, QRect(1400, 100, 800, 600)},
        {"on a screen unplugged since", QRect(4000, 100, 800, 600), {laptop}, QRect(600, 100, 800, 600)},
    };
    // A window that fits is only moved: on 1400 x 900, one of 800 x 600 can start no further than
    // (600, 300). With no size it gets the default 1260 x 810, and its top goes from 100 to 90
    // because 100 + 810 passes 900. The window from 1300 to 2100 has 100 pixels on the first
    // screen and 700 on the second, so it goes to the second and starts at 1400.
    for (const auto& c : cases)
        EXPECT_EQ(FitWindowBounds(c.saved, c.screens), c.fitted) << c.what;

    // Values far out of range are read into a rectangle first, then fitted.
    for (int far : {2000000000, -2000000000}) {
        // With all four values at 2000000000, left plus width is 4000000000, more than an int
        // holds, so the loader has to limit them before it forms the rectangle.
        for (const char* name : {"Left", "Top", "Width", "Height"})
            PutInt("Window", name, far);
        // The state is set to normal because the bounds would otherwise not be read and the test
        // would prove nothing.
        PutInt("Window", "State", 0);
        TShellSettings s;
        LoadSettings(s);
        const QRect fitted = FitWindowBounds(s.Bounds, {laptop});
        // The exact result is left open: it must lie wholly on the screen and be at least 200
        // wide.
        EXPECT_TRUE(laptop.contains(fitted)) << far;
        EXPECT_GE(fitted.width(), 200) << far;
    }
}

namespace {

// The notes as the user reads them: the shipped dictionary, in English.
struct TEnglishTexts {
    // The program folder comes first because the language files are looked up from it. Files that
    // may already be open are closed and reopened to take the new folder, and the language is
    // chosen last, once they are loaded.
    TEnglishTexts()
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        CloseLanguageFiles();
        OpenLanguageFiles();
        SetLanguage("us");
    }
    // Undone in reverse: the files are closed while their folder is still set, then the folder
    // returns to its unset state for the next test.
    ~TEnglishTexts()
    {
        CloseLanguageFiles();
        special_folders::SetProgramFolder(QString());
    }
};

// Searches the joined text of all the notes, so a check depends neither on their order nor on how
// many there are.
bool Says(const TSettingsNotes& notes, const std::string& words)
{
    return notes.Text().find(words) != std::string::npos;
}

}  // namespace

// Values no run of the program could use (a port past 65535, counts of two
// thousand million, a list count past its entries) are refused with a note
// and the default kept; the next save writes the default.
TEST(ShellSettings, AbsurdValuesAreRefusedAndTheDefaultsKept)
{
    // The notes are compared with English sentences below, so the English dictionary must be
    // loaded before any of them is made.
    TEnglishTexts texts;
    PutInt("Smtp", "Port", 99999999);
    PutInt("Smtp", "Timeout", -5);
    PutInt("Send", "PauseCount", 2000000000);
    // The one sound number among these: it has to load although its neighbours are refused.
    PutInt("Send", "SentCount", 1500);
    PutInt("Send", "PauseType", 99);
    PutInt("Options", "Setup", 0x131);  // past a byte: the exclusion bits would go
    // The count is refused but the entries are still read: two exist, so the accepted range
    // becomes 0 to 2 and both names load.
    PutInt("Header\\XMailers", "Count", 2000000000);
    Put("Header\\XMailers", "Entry0", "Mailer A");
    Put("Header\\XMailers", "Entry1", "Mailer B");
    // A number past 32 bits, as no registry holds one.
    ProfileIni(RegistryStore::HiveFile(RegRoot::CurrentUser)).WriteString(Sub("Send").substr(1), "MaxCount", "d:99999999999");

    TShellSettings s;
    // Loading must keep this value when it refuses 0x131. With bit 4 added it reads 0x74.
    s.Setup.Set(0x70);
    TLoadReport report;
    LoadSettings(s, &report);
    EXPECT_EQ(s.Smtp.Port, 25);
    EXPECT_EQ(s.Smtp.Timeout, 60);
    EXPECT_EQ(s.PauseCount, 1000);
    EXPECT_EQ(s.MaxCount, 0);
    EXPECT_EQ(s.SentCount, 1500);
    EXPECT_EQ(s.PauseType, 5);
    EXPECT_EQ(s.Setup.Value(), 0x74);
    EXPECT_EQ(s.XMailers, (std::vector<std::string>{"Mailer A", "Mailer B"}));
    // Refused numbers go to the notes; Failed is for values that could not be read at all, such as
    // text in place of a number.
    EXPECT_TRUE(report.Failed.empty());
    // One note for each refused value: Port, Timeout, PauseCount, PauseType, Setup, the XMailers
    // count and MaxCount.
    EXPECT_EQ(report.Notes.Notes().size(), 7u) << report.Notes.Text();
    EXPECT_TRUE(Says(report.Notes, "Smtp\\Port is 99999999, outside the accepted range (0 to 65535); the value 25 is kept."))
        << report.Notes.Text();
    // The stored 99999999999 is cut to the largest 32-bit number before the range check, so the
    // note names 2147483647 and not the digits in the file.
    EXPECT_TRUE(Says(report.Notes, "Send\\MaxCount is 2147483647, outside"));
    EXPECT_TRUE(Says(report.Notes, "Header\\XMailers\\Count is 2000000000, outside the accepted range (0 to 2)"));

    // The save replaces each refused value with the default in use, so a second load finds nothing
    // to remark on.
    SaveSettings(s);
    TLoadReport again;
    TShellSettings t;
    LoadSettings(t, &again);
    EXPECT_TRUE(again.Notes.Empty()) << again.Notes.Text();
    EXPECT_EQ(t.Smtp.Port, 25);

    // "Options.Ini": refused, and the default written back.
    const QString options = test_env::WriteFile(test_env::Home() + QStringLiteral("/data/Options.Ini"),
                                                "[Menu Options]\r\nHint Hide Pause=99999999\r\nXp Style=1\r\n"
                                                "[HOT]\r\nTimeOut_Get=2000000000\r\nTimeOut_Track=3000\r\n");
    TOptionsIni o;
    TSettingsNotes notes;
    ASSERT_TRUE(LoadOptionsIni(options, o, &notes));
    EXPECT_EQ(o.HintHidePause, 50);
    EXPECT_EQ(o.XpStyle, 1);
    EXPECT_EQ(o.TimeOutGet, 15000);
    EXPECT_EQ(o.TimeOutTrack, 3000);
    EXPECT_EQ(notes.Notes().size(), 2u) << notes.Text();
    // The fallback passed here is 0, so reading 15000 proves that the corrected value is in the
    // file and not just in the structure.
    EXPECT_EQ(ProfileIni(options).ReadInteger("HOT", "TimeOut_Get", 0), 15000);
}

// The user's settings files, damaged or with a file where the registry's
// folder belongs: each is set aside with a note before anything reads it,
// what could be read stays, and the settings are saved again.
TEST(ShellSettings, DamagedSettingsFilesAreSetAsideAndSaidBeforeTheyAreRead)
{
    TEnglishTexts texts;
    const QString hive = RegistryStore::HiveFile(RegRoot::CurrentUser);
    const QString options = test_env::Home() + QStringLiteral("/data/Options.Ini");
    const QString recent = test_env::Home() + QStringLiteral("/data/Campaigns.ini");
    // Written first so that the registry file exists and holds a sound value, which must survive
    // the damage appended to it.
    Put("Filenames", "LastCampaign", "/home/u/Campaigns/Printemps");
    QByteArray damaged = test_env::ReadFile(hive);
    damaged += QByteArray(300, '\0') + "\r\n[\x01\x02]\r\nPort=d:2\r\n";
    test_env::WriteFile(hive, damaged);
    // The length is given because the text contains zero bytes and would otherwise end at the
    // first. It adds up as 7 for the section line, 17 for the time-out line, 4 damaged bytes and 2
    // for the line end: 30.
    test_env::WriteFile(options, QByteArray("[HOT]\r\nTimeOut_Get=900\r\n\xff\xfe\0\0\r\n", 30));

    TSettingsNotes notes;
    EXPECT_TRUE(CheckSettingsFiles(options, recent, notes));
    // One note for the registry file and one for the options; the list of recent campaigns was
    // never created and adds none.
    EXPECT_EQ(notes.Notes().size(), 2u) << notes.Text();
    EXPECT_TRUE(Says(notes, "has been set aside as \"" + hive.toStdString() + ".damaged\"")) << notes.Text();
    // The copy set aside keeps the damaged bytes exactly, while the file under the original name
    // is left with only readable lines.
    EXPECT_EQ(test_env::ReadFile(hive + QStringLiteral(".damaged")), damaged);
    EXPECT_EQ(ProfileIni(hive).DamagedLines(), 0);
    EXPECT_EQ(ProfileIni(options).DamagedLines(), 0);
    EXPECT_TRUE(QFileInfo::exists(options + QStringLiteral(".damaged")));
    TShellSettings s;
    LoadSettings(s);
    EXPECT_EQ(s.LastCampaign, "/home/u/Campaigns/Printemps");
    TOptionsIni o;
    ASSERT_TRUE(LoadOptionsIni(options, o));
    EXPECT_EQ(o.TimeOutGet, 900);
    // Checked again, they have nothing more to say.
    TSettingsNotes none;
    EXPECT_FALSE(CheckSettingsFiles(options, recent, none));
    EXPECT_TRUE(none.Empty()) << none.Text();

    // The registry's folder taken by a file: the settings could not be saved.
    const QString folder = QFileInfo(hive).absolutePath();
    // The folder has to go before a file can take its name. The registry file goes with it, so
    // from here on the settings exist only in s.
    QDir(folder).removeRecursively();
    test_env::WriteFile(folder, "a file");
    // With a file in its place the folder cannot be made, and the save must throw instead of
    // losing the settings silently.
    EXPECT_THROW(SaveSettings(s), ERegistryException);
    TSettingsNotes told;
    EXPECT_TRUE(CheckSettingsFiles(options, recent, told));
    EXPECT_TRUE(Says(told, "so the settings could not be saved")) << told.Text();
    // The intruding file is renamed, not deleted, which frees the name for the folder.
    EXPECT_EQ(test_env::ReadFile(folder + QStringLiteral(".damaged")), QByteArray("a file"));
    // The same object is saved again in the same run, so the failed attempt has left nothing
    // behind that blocks a later one.
    SaveSettings(s);
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, Sub("Filenames"), "LastCampaign"), "/home/u/Campaigns/Printemps");
}

// The SMTP transcript's file named relative to the program folder lands
// there, its folder made, so that a send can write it.
TEST(ShellSettings, TheSmtpTranscriptFileIsExpandedFromTheProgramFolder)
{
    // The program folder must be set before LoadSettings, which joins the relative name to it and
    // turns the backslashes into slashes. The folder logs/smtp is made during the load.
    const QString program = test_env::NewFolder(QStringLiteral("program"));
    special_folders::SetProgramFolder(program);
    Put("Smtp", "Logfile", "logs\\smtp\\transcript.txt");
    TShellSettings s;
    LoadSettings(s);
    EXPECT_EQ(s.Smtp.LogFile, program + QStringLiteral("/logs/smtp/transcript.txt"));
    EXPECT_TRUE(QFileInfo(program + QStringLiteral("/logs/smtp")).isDir());
    // An empty name means no transcript. It must stay empty and not expand to the program folder
    // itself.
    Put("Smtp", "Logfile", "");
    TShellSettings none;
    LoadSettings(none);
    EXPECT_TRUE(none.Smtp.LogFile.isEmpty());
    // The program folder is shared by the whole process, so it is cleared for the tests that
    // follow.
    special_folders::SetProgramFolder(QString());
}
