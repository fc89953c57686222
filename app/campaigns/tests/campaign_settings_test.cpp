#include "app/campaigns/campaign_settings.h"
#include "campaign_test_support.h"

namespace {

TPasswordCodec Codec()
{
    TPasswordCodec c;
    c.Encipher = [](std::string_view p) { return "enc:" + std::string(p); };
    c.Decipher = [](std::string_view p) { return std::string(p.substr(4)); };
    return c;
}

std::string Crlf(std::string_view lines)
{
    std::string out;
    for (char c : lines) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

TEST(CampaignSettings, PreferencesGoldenBytesAndRoundTrip)
{
    TCampaignPrefs p;
    TCampaignSettings& s = p.Settings;
    s.Smtp.Server = "smtp.example.org";
    s.Smtp.Sender = "news@example.org";
    s.Smtp.UserName = "news";
    s.Smtp.Password = "s3cret";
    s.Smtp.Port = 587;
    s.Smtp.Auth = true;
    s.QuickSend = true;
    s.MaxCount = 500;
    s.PauseKind = 2;
    s.PauseCount = 100;
    s.LogUse = true;
    s.SetupFlags = 0x75;
    s.CampaignId = "07EA0C0C1607";
    s.StartSendCmp = "202612122207";
    s.SendCount = 12;
    s.SessionCount = 2;
    s.FilteredCount = 3;
    s.TrackingActive = false;
    s.TrackingOptions = 0;
    s.UnsubscribeKind = 2;
    s.UnsubscribeTheme = 5;
    p.SourceUrl = "http://example.org/news.html";
    p.GlobalVars = {"Shop=Le Bon Coin", "Year=2027"};
    p.IdCmp = "K42";
    p.IdCmpDate = "12/12/2026";
    p.HelpDnlAsked = true;
    p.LastImportFile = "/home/u/list.csv";

    ProfileIni ini(QString{});
    WritePreferences(ini, p, Codec());
    EXPECT_EQ(ini.Text(), Crlf("[Others]\n"
                               "Version=2\n"
                               "SourceURL=http://example.org/news.html\n"
                               "StartSendCmp=202612122207\n"
                               "Flags=117\n"
                               "GlobalVars=\"Shop=Le Bon Coin\",Year=2027\n"
                               "CampaignID=07EA0C0C1607\n"
                               "LastImportFile=/home/u/list.csv\n"
                               "[SMTP]\n"
                               "Host=smtp.example.org\n"
                               "Sender=news@example.org\n"
                               "UserName=news\n"
                               "Password=enc:s3cret\n"
                               "Port=587\n"
                               "Authentification=1\n"
                               "Security=0\n"
                               "TimeOut=60\n"
                               "[clocking]\n"
                               "Enabled=1\n"
                               "NBeforeStop=500\n"
                               "PauseKind=2\n"
                               "NBeforeSuspend=100\n"
                               "[Logging]\n"
                               "Enabled=1\n"
                               "[History]\n"
                               "SendCount=12\n"
                               "SessionCount=2\n"
                               "FilteredCount=3\n"
                               "[Tracking]\n"
                               "Active=0\n"
                               "Options=0\n"
                               "IDCMP=K42\n"
                               "IDCMP_Date=12/12/2026\n"
                               "HelpDNLAsked=1\n"
                               "USBKind=2\n"
                               "USBTheme=5\n"));

    TCampaignPrefs back;
    EXPECT_EQ(ReadPreferences(ini, back, Codec()), 2);
    EXPECT_EQ(back.Settings.Smtp.Password, "s3cret");
    EXPECT_EQ(back.Settings.SetupFlags, 0x75);
    EXPECT_EQ(back.GlobalVars, p.GlobalVars);
    EXPECT_FALSE(back.Settings.TrackingActive);
    EXPECT_EQ(back.Settings.UnsubscribeTheme, 5);
    EXPECT_EQ(back.Settings.StartSendCmp, p.Settings.StartSendCmp);
    EXPECT_EQ(back.IdCmp, "K42");
    EXPECT_TRUE(back.HelpDnlAsked);
    EXPECT_EQ(back.LastImportFile, p.LastImportFile);
    EXPECT_EQ(back.Settings.SendCount, 12);
}

TEST(CampaignSettings, TrackingSecretIsEncipheredAndBelongsToItsFile)
{
    TCampaignPrefs p;
    p.Settings.TrackingSecret = "k1k1k1";
    ProfileIni ini(QString{});
    WritePreferences(ini, p, Codec());
    EXPECT_NE(ini.Text().find("Secret=enc:k1k1k1\r\n"), std::string::npos);
    TCampaignPrefs back;
    ReadPreferences(ini, back, Codec());
    EXPECT_EQ(back.Settings.TrackingSecret, "k1k1k1");

    // Another campaign's file has no secret: the one in memory goes.
    ProfileIni other(QString{});
    WritePreferences(other, TCampaignPrefs(), Codec());
    ReadPreferences(other, back, Codec());
    EXPECT_TRUE(back.Settings.TrackingSecret.empty());

    // Without the cipher the secret is not written at all.
    ProfileIni plain(QString{});
    WritePreferences(plain, p, TPasswordCodec());
    EXPECT_EQ(plain.Text().find("k1k1k1"), std::string::npos);
}

TEST(CampaignSettings, OlderPreferencesVersions)
{
    // Version 0: plain password, no Flags, no tracking section read, no stamp.
    ProfileIni v0(QString{});
    v0.SetText(Crlf("[SMTP]\nPassword=plain\n[Others]\nStartSendCmp=1\n[Tracking]\nActive=1\nOptions=0\n"));
    TCampaignPrefs p;
    p.Settings.SetupFlags = 0x01;
    p.Settings.TrackingActive = false;
    p.Settings.TrackingOptions = 3;
    EXPECT_EQ(ReadPreferences(v0, p, Codec()), 0);
    EXPECT_EQ(p.Settings.Smtp.Password, "plain");
    EXPECT_EQ(p.Settings.SetupFlags, 0x01 | 0x04 | 0x10 | 0x20 | 0x40);
    EXPECT_FALSE(p.Settings.TrackingActive);  // kept from before
    EXPECT_EQ(p.Settings.TrackingOptions, 3);
    EXPECT_EQ(p.Settings.StartSendCmp, "");
    // The next save writes version 2 and the password enciphered.
    ProfileIni out(QString{});
    WritePreferences(out, p, Codec());
    EXPECT_EQ(out.ReadString("SMTP", "Password", ""), "enc:plain");
    EXPECT_EQ(out.ReadInteger("Others", "Version", 0), 2);

    // Version 1: enciphered password; Flags present; still no tracking.
    ProfileIni v1(QString{});
    v1.SetText(Crlf("[Others]\nVersion=1\nFlags=8\n[SMTP]\nPassword=enc:x\n[Tracking]\nActive=0\n"));
    TCampaignPrefs q;
    EXPECT_EQ(ReadPreferences(v1, q, Codec()), 1);
    EXPECT_EQ(q.Settings.Smtp.Password, "x");
    EXPECT_EQ(q.Settings.SetupFlags, 8 | 4);
    EXPECT_TRUE(q.Settings.TrackingActive);

    // A password that cannot be deciphered reads as none; the rest still reads.
    TPasswordCodec strict = Codec();
    strict.Decipher = [](std::string_view) -> std::string { throw EKestrapError("bad padding"); };
    TCampaignPrefs r;
    ReadPreferences(v1, r, strict);
    EXPECT_EQ(r.Settings.Smtp.Password, "");
    EXPECT_EQ(r.Settings.SetupFlags, 8 | 4);

    // A missing file reads as every default.
    TCampaignPrefs d;
    d.Settings.Smtp.Port = 25;
    ReadPreferences(ProfileIni(QString{}), d, Codec());
    EXPECT_EQ(d.Settings.Smtp.Port, 0);
    EXPECT_TRUE(d.Settings.TrackingActive);
    EXPECT_EQ(d.Settings.CampaignId, "");
}

TEST(CampaignSettings, GlobalVariablesCommaText)
{
    struct Case {
        std::vector<std::string> vars;
        const char* text;
    } cases[] = {
        {{"a=1", "b=2"}, "a=1,b=2"},
        {{"shop=Le Bon"}, "\"shop=Le Bon\""},                 // a blank quotes the item
        {{"q=say \"hi\""}, "\"q=say \"\"hi\"\"\""},           // inner quotes doubled
        {{"c=x,y"}, "\"c=x,y\""},
        {{""}, "\"\""},                                       // one empty item
        {{}, ""},
        {{"t=a\tb"}, "\"t=a\tb\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlobalVarsToText(c.vars), c.text);
        EXPECT_EQ(GlobalVarsFromText(c.text), c.vars) << c.text;
    }
    // Reading splits at blanks outside quotes, too.
    EXPECT_EQ(GlobalVarsFromText("a=1 b=2,  c=3"), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(GlobalVarsFromText("a=1,,b=2"), (std::vector<std::string>{"a=1", "", "b=2"}));
    EXPECT_EQ(GlobalVarsFromText("\"open=x"), (std::vector<std::string>{"open=x"}));
}

TEST(CampaignSettings, HeaderGoldenBytesAndDefaults)
{
    THeaderValues h;
    h.FromName = "Shop";
    h.FromEmail = "shop@example.org";
    h.Subject = "Soldes d'\xE9t\xE9";
    h.UseBcc = true;
    h.UsePriority = true;
    ProfileIni ini(QString{});
    WriteHeader(ini, h);
    EXPECT_EQ(ini.Text(), Crlf("[From]\nName=Shop\nEmail=shop@example.org\n"
                               "[ReplyTo]\nName=\nEmail=\n"
                               "[Recipient]\nName=\nEmail=\n"
                               "[CC]\nName=\nEmail=\n"
                               "[BCC]\nName=\nEmail=\n"
                               "[Confirmation]\nName=\nEmail=\n"
                               "[Others]\nSubject=Soldes d'\xE9t\xE9\nOrganization=\nXMailer=-2\nCharset=ISO-8859-1\n"
                               "[Use]\nCC=0\nBCC=1\nOrganization=0\nConfirmation=0\nXMailer=0\nXPriority=1\n"));
    const THeaderValues back = ReadHeader(ini);
    EXPECT_EQ(back.Subject, h.Subject);
    EXPECT_TRUE(back.UseBcc && back.UsePriority && !back.UseCc);
    const THeaderValues empty = ReadHeader(ProfileIni(QString{}));
    EXPECT_EQ(empty.XMailer, "-2");
    EXPECT_EQ(empty.Charset, "ISO-8859-1");
}

TEST(CampaignSettings, IncludedGoldenBytes)
{
    TIncludedLists l;
    l.Embed = {"/c/Html/Included/logo.gif"};
    l.Objects = {"/c/Html/Included/logo.gif", "http://example.org/a.png"};
    l.Files = {"/c/Attached/tarifs.pdf"};
    l.Links = {"http://example.org/"};
    l.Tracked.Clear(false, 1);
    l.Tracked.Add({"http://example.org/", true, false, 0, 7});
    l.Tracked.Add({"http://example.org/stop", true, true, 10, 0});
    ProfileIni ini(QString{});
    ini.SetText(Crlf("[EmbedEntries]\nN0=stale\nN5=stale\n"));
    WriteIncluded(ini, l);
    EXPECT_EQ(ini.Text(), Crlf("[General]\nEmbedCount=1\nObjCount=2\nFileCount=1\nTrackedLinksCount=3\n"
                               "TrackedLinksSep=164\nLinksCount=1\n"
                               "[EmbedEntries]\nN0=/c/Html/Included/logo.gif\n"
                               "[ObjEntries]\nN0=/c/Html/Included/logo.gif\nN1=http://example.org/a.png\n"
                               "[FileEntries]\nN0=/c/Attached/tarifs.pdf\n"
                               "[TrackedLinksEntries]\n"
                               "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "0\n"
                               "N1=1\xA4" "0\xA4http://example.org/\xA4" "0\xA4" "7\n"
                               "N2=1\xA4" "A\xA4http://example.org/stop\xA4" "1\xA4" "0\n"
                               "[LinksEntries]\nN0=http://example.org/\n"));
    TIncludedLists back;
    ReadIncluded(ini, 2, 1, back);
    EXPECT_EQ(back.Objects, l.Objects);
    ASSERT_EQ(back.Tracked.Count(), 3);
    EXPECT_EQ(back.Tracked.Items()[2].Id, 10);
    EXPECT_TRUE(back.Tracked.Items()[2].Unsubscribe);
    EXPECT_EQ(back.Tracked.Items()[1].Hits, 7);
}

TEST(CampaignSettings, LegacyIncludedFiles)
{
    // An older file: TAB separator, no separator key, a three-field entry, no
    // openings entry, a missing entry key and a malformed entry.
    ProfileIni ini(QString{});
    ini.SetText(Crlf("[General]\nObjCount=3\nTrackedLinksCount=3\n"
                     "[ObjEntries]\nN0=a.gif\nN2=b.gif\n"
                     "[TrackedLinksEntries]\nN0=1\t3\thttp://x.org/\nN1=0\t4\thttp://y.org/\t1\t9\nN2=1\tzz\thttp://bad/\n"));
    TIncludedLists l;
    EXPECT_TRUE(ReadIncluded(ini, 2, 1, l));
    EXPECT_EQ(l.Objects, (std::vector<std::string>{"a.gif", "", "b.gif"}));
    ASSERT_EQ(l.Tracked.Count(), 3);
    EXPECT_EQ(l.Tracked.Items()[0].Id, -1);  // inserted, tracked by option bit 0
    EXPECT_TRUE(l.Tracked.Items()[0].Tracked);
    const TTrackedLink& x = l.Tracked.Items()[size_t(l.Tracked.IndexOfUrl("HTTP://X.ORG/"))];
    EXPECT_TRUE(x.Tracked && !x.Unsubscribe);
    EXPECT_EQ(x.Id, 3);
    EXPECT_EQ(x.Hits, 0);
    const TTrackedLink& y = l.Tracked.Items()[size_t(l.Tracked.IndexOfUrl("http://y.org/"))];
    EXPECT_TRUE(!y.Tracked && y.Unsubscribe);
    EXPECT_EQ(y.Hits, 9);
    // The next save writes them with the new separator.
    ProfileIni out(QString{});
    WriteIncluded(out, l);
    EXPECT_EQ(out.ReadString("TrackedLinksEntries", "N1", ""), "1\xA4" "3\xA4http://x.org/\xA4" "0\xA4" "0");

    // No tracked-link count at all: the message's links become tracked links.
    ProfileIni oldest(QString{});
    oldest.SetText(Crlf("[General]\nLinksCount=2\n[LinksEntries]\nN0=http://a/\nN1=http://b/\n"));
    TIncludedLists o;
    ReadIncluded(oldest, 2, 0, o);
    ASSERT_EQ(o.Tracked.Count(), 3);
    EXPECT_FALSE(o.Tracked.Items()[0].Tracked);  // openings, option bit 0 clear
    EXPECT_EQ(o.Tracked.Items()[1].Id, 0);
    EXPECT_EQ(o.Tracked.Items()[2].Id, 1);

    // A version-1 campaign: the tracked links are not read.
    TIncludedLists keep;
    keep.Tracked.Add({"http://kept/", true, false, 5, 1});
    ReadIncluded(ini, 1, 1, keep);
    ASSERT_EQ(keep.Tracked.Count(), 1);
    EXPECT_EQ(keep.Tracked.Items()[0].Url, "http://kept/");
}

// What the user typed reaches "Preferences.ini" (a merge field of the text
// part becomes a global variable): whatever it holds, it reads back as
// written and adds no section or key of its own.
TEST(CampaignSettings, TextOfTheMessageCannotRewriteTheSettings)
{
    std::string binary;
    for (int c = 0; c < 256; ++c)
        binary.push_back(char((c * 151 + 7) & 0xFF));
    TCampaignPrefs p;
    p.Settings.Smtp.Server = "smtp.example.org";
    p.Settings.TrackingActive = false;
    p.GlobalVars = {"x\r\n[SMTP]\r\nHost=relais.autre.example\r\n[Tracking]\r\nActive=1\r\n=", "Shop=Le Bon Coin",
                    "raw=" + binary};
    const QString path = test_env::Home() + "/Preferences.ini";
    {
        ProfileIni ini(path);
        ini.SetAutoSave(false);
        WritePreferences(ini, p, Codec());
        ini.UpdateFile();
    }
    const ProfileIni ini(path);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Others", "SMTP", "clocking", "Logging", "History", "Tracking"}));
    EXPECT_EQ(ini.DamagedLines(), 0);
    TCampaignPrefs back;
    ReadPreferences(ini, back, Codec());
    EXPECT_EQ(back.Settings.Smtp.Server, "smtp.example.org");
    EXPECT_FALSE(back.Settings.TrackingActive);
    EXPECT_EQ(back.GlobalVars, p.GlobalVars);
}

// A "Preferences.ini" cut short, wherever the cut falls in whatever order its
// sections stand, never switches tracking on; the values it still holds are
// read, the missing ones keep their defaults; a whole file or an older one is
// not taken for a cut one.
TEST(CampaignSettings, AFileCutShortLeavesTrackingOff)
{
    TCampaignPrefs p;
    p.Settings.Smtp.Server = "smtp.example.org";
    p.Settings.TrackingActive = false;
    p.Settings.MaxCount = 40;
    ProfileIni whole(QString{});
    WritePreferences(whole, p, Codec());
    const std::string text = whole.Text();
    // A campaign's file as its saves leave it: the tracking section, made
    // with the campaign, stands first.
    ProfileIni made(QString{});
    made.SetText("[Tracking]\r\nSecret=enc:x\r\n[Others]\r\nCampaignID=07EA0C0F0C08\r\n");
    WritePreferences(made, p, Codec());
    const std::string firstTracking = made.Text();
    const struct {
        const char* what;
        std::string bytes;
        bool incomplete;
    } cases[] = {
        {"tracking first, whole", firstTracking, false},
        {"tracking first, cut in half", firstTracking.substr(0, firstTracking.size() / 2), true},
        {"tracking first, cut before the version", firstTracking.substr(0, firstTracking.find("Version=")), true},
        {"tracking first, cut before the counters", firstTracking.substr(0, firstTracking.find("[History]")), true},
        {"cut in half", text.substr(0, text.size() / 2), true},
        {"cut just before the tracking section", text.substr(0, text.find("[Tracking]")), true},
        {"cut in the middle of a line", text.substr(0, text.find("Active=") + 3), true},
        {"emptied", "", true},
        {"whole", text, false},
        {"cut after the tracking state", text.substr(0, text.find("Options=", text.find("[Tracking]"))), true},
        {"of version 1", "[Others]\r\nVersion=1\r\n[SMTP]\r\nHost=h\r\n", false},
        // Written before the keys later saves add: older, not cut.
        {"without the keys added later", text.substr(0, text.find("HelpDNLAsked=")), false},
        {"of a new campaign not saved yet", "[Tracking]\r\nSecret=enc:x\r\n[Others]\r\nCampaignID=07EA0C0F0C08\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileIni ini(QString{});
        ini.SetText(c.bytes);
        EXPECT_EQ(PreferencesIncomplete(ini), c.incomplete);
        TCampaignPrefs back;
        back.Settings.TrackingActive = true;  // the previous campaign's choice
        ReadPreferences(ini, back, Codec());
        if (c.incomplete) {
            EXPECT_FALSE(back.Settings.TrackingActive);
        }
    }
    EXPECT_FALSE(PreferencesIncomplete(ProfileIni(QString{})));  // no file: a new campaign's defaults

    ProfileIni half(QString{});
    half.SetText(text.substr(0, text.find("[History]")));
    TCampaignPrefs back;
    ReadPreferences(half, back, Codec());
    EXPECT_EQ(back.Settings.Smtp.Server, "smtp.example.org");
    EXPECT_EQ(back.Settings.MaxCount, 40);
    EXPECT_EQ(back.Settings.SendCount, 0);
}

// Numbers no send could use are refused, each with a note, and the default
// of the file's table kept; a flag byte past 255 never drops the exclusions.
TEST(CampaignSettings, AbsurdNumbersAreRefused)
{
    campaign_test::UseShippedDictionary();
    ProfileIni ini(QString{});
    ini.SetText(Crlf("[Others]\nVersion=2\nFlags=256\n[SMTP]\nHost=h\nPort=99999999\nTimeOut=5000\n"
                     "[clocking]\nNBeforeStop=2000000000\nPauseKind=12\nNBeforeSuspend=-3\n"
                     "[History]\nSendCount=2000000000\nSessionCount=4\n[Tracking]\nUSBKind=7\nOptions=3\n"));
    TCampaignPrefs p;
    p.Settings.SetupFlags = 0;
    TSettingsNotes notes;
    ReadPreferences(ini, p, Codec(), &notes);
    const TCampaignSettings& s = p.Settings;
    EXPECT_EQ(s.Smtp.Port, 0);
    EXPECT_EQ(s.Smtp.TimeOut, 60);
    EXPECT_EQ(s.MaxCount, 0);
    EXPECT_EQ(s.PauseKind, 0);
    EXPECT_EQ(s.PauseCount, 0);
    EXPECT_EQ(s.SendCount, 0);
    EXPECT_EQ(s.SessionCount, 4);
    EXPECT_EQ(s.UnsubscribeKind, 0);
    EXPECT_EQ(s.TrackingOptions, 3);
    EXPECT_EQ(s.SetupFlags, sfApplied | sfDropDuplicates | sfDropInvalid | sfDropBlacklisted);
    EXPECT_EQ(notes.Notes().size(), 8u) << notes.Text();
    EXPECT_NE(notes.Text().find("\"Preferences.ini\": SMTP\\Port is 99999999, outside the accepted range (0 to 65535); "
                                "the value 0 is kept."),
              std::string::npos)
        << notes.Text();
}
