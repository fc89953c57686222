// Settings files that hold and tell: values held to their range, damaged
// files and a file where the settings folder belongs set aside with a note.
#include "foundation/settings_files.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <gtest/gtest.h>

namespace {

class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        CloseLanguageFiles();
        OpenLanguageFiles();
        SetLanguage("us");
    }
    void TearDown() override
    {
        CloseLanguageFiles();
        special_folders::SetProgramFolder(QString());
    }
};

}  // namespace

// A value the program could not use is refused and the default kept, with a
// note naming the file, the value, what was read and the range; a number too
// long for any integer is refused, never wrapped round to a small one.
TEST_F(SettingsFiles, ValuesOutsideTheirRangeAreRefused)
{
    ProfileIni ini(QString{});
    ini.SetText("[SMTP]\r\nPort=99999999\r\nTimeOut=0x10\r\nSecurity=-1\r\n"
                "[clocking]\r\nNBeforeStop=2000000000\r\nNBeforeSuspend=18446744073709551617\r\nPauseKind=11\r\n"
                "NBeforeZero=\r\n");
    const struct {
        const char* section;
        const char* key;
        TSettingRange range;
        int expected;
        bool refused;
    } cases[] = {
        {"SMTP", "Port", setting_ranges::Port, 25, true},
        {"SMTP", "TimeOut", setting_ranges::SmtpTimeout, 16, false},
        {"SMTP", "Security", {0, 2}, 25, true},
        {"clocking", "NBeforeStop", setting_ranges::Count, 25, true},
        {"clocking", "NBeforeSuspend", setting_ranges::Count, 25, true},  // past 64 bits: 1 if wrapped
        {"clocking", "PauseKind", setting_ranges::PauseKind, 11, false},
        {"clocking", "NBeforeZero", setting_ranges::Count, 0, false},  // present without digits: 0, as ever
        {"clocking", "Missing", setting_ranges::Count, 25, false},
    };
    for (const auto& c : cases) {
        TSettingsNotes notes;
        EXPECT_EQ(ReadSettingInteger(ini, c.section, c.key, 25, c.range, notes, "Preferences.ini"), c.expected)
            << c.key;
        ASSERT_EQ(notes.Notes().size(), c.refused ? 1u : 0u) << c.key;
    }
    TSettingsNotes notes;
    ReadSettingInteger(ini, "SMTP", "Port", 25, setting_ranges::Port, notes, "Preferences.ini");
    EXPECT_EQ(notes.Text(), "\"Preferences.ini\": SMTP\\Port is 99999999, outside the accepted range (0 to 65535); "
                            "the value 25 is kept.");
    SetLanguage("fr");
    TSettingsNotes french;
    ReadSettingInteger(ini, "SMTP", "Port", 25, setting_ranges::Port, french, "Preferences.ini");
    EXPECT_EQ(french.Text(), "\xAB Preferences.ini \xBB : SMTP\\Port vaut 99999999, hors des limites admises "
                             "(de 0 \xE0 65535) ; la valeur 25 est conserv\xE9" "e.");
    // A count where no entry is held accepts one value: no range "de 0 à 0" is named.
    TSettingsNotes one;
    ReadSettingInteger(ini, "SMTP", "Port", 0, {0, 0}, one, "HKCU.ini");
    EXPECT_EQ(one.Text(), "\xAB HKCU.ini \xBB : SMTP\\Port vaut 99999999, alors que seule la valeur 0 est admise ; "
                          "la valeur 0 est conserv\xE9" "e.");
    SetLanguage("us");
    TSettingsNotes english;
    ReadSettingInteger(ini, "SMTP", "Port", 0, {0, 0}, english, "HKCU.ini");
    EXPECT_EQ(english.Text(), "\"HKCU.ini\": SMTP\\Port is 99999999, but only the value 0 is accepted; the value 0 is kept.");
}

// A damaged settings file is kept as it was beside itself and written anew
// with what could be read; a sound one is left alone.
TEST_F(SettingsFiles, ADamagedFileIsSetAsideWithANote)
{
    const QString path = test_env::WriteFile(test_env::Home() + "/data/Options.Ini",
                                             QByteArray("[HOT]\r\nTimeOut_Get=900\r\n\0\0\0\0", 28));
    TSettingsNotes notes;
    EXPECT_TRUE(SetAsideDamagedSettingsFile(path, notes));
    EXPECT_EQ(test_env::ReadFile(path + ".damaged"), QByteArray("[HOT]\r\nTimeOut_Get=900\r\n\0\0\0\0", 28));
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[HOT]\r\nTimeOut_Get=900\r\n"));
    ASSERT_EQ(notes.Notes().size(), 1u);
    EXPECT_NE(notes.Text().find(path.toStdString() + ".damaged"), std::string::npos) << notes.Text();

    TSettingsNotes none;
    EXPECT_FALSE(SetAsideDamagedSettingsFile(path, none));
    EXPECT_FALSE(SetAsideDamagedSettingsFile(test_env::Home() + "/missing.ini", none));
    EXPECT_TRUE(none.Empty());
}

// A file where the settings folder belongs would keep every setting from
// being saved: it is set aside and the folder made.
TEST_F(SettingsFiles, AFileWhereTheFolderBelongsIsSetAside)
{
    const QString folder = test_env::Home() + "/config/winreg";
    test_env::WriteFile(folder, "not a folder");
    TSettingsNotes notes;
    EXPECT_TRUE(MakeSettingsFolder(folder, notes));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(test_env::ReadFile(folder + ".damaged"), QByteArray("not a folder"));
    ASSERT_EQ(notes.Notes().size(), 1u);
    EXPECT_NE(notes.Text().find("could not be saved"), std::string::npos) << notes.Text();

    TSettingsNotes none;
    EXPECT_FALSE(MakeSettingsFolder(folder, none));
    EXPECT_FALSE(MakeSettingsFolder(test_env::Home() + "/config/new/deeper", none));
    EXPECT_TRUE(none.Empty());
    EXPECT_TRUE(QFileInfo(test_env::Home() + "/config/new/deeper").isDir());
}
