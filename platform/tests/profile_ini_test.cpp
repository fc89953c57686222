#include "platform/profile_ini.h"
#include "test_env.h"
#include "unprivileged_rerun.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(ProfileIni, LookupIgnoresCaseAndFirstMatchWins)
{
    ProfileIni ini(QString{});
    ini.SetText("[Main]\r\nName = first \r\nname=second\r\n[main]\r\nOther=x\r\n[B]\nK=\"a, b\" ,c\n");
    EXPECT_EQ(ini.ReadString("MAIN", "NAME", "d"), "first");
    EXPECT_EQ(ini.ReadString("main", "other", "d"), "d");  // second [main] is not searched
    EXPECT_EQ(ini.ReadString("b", "k", ""), "\"a, b\" ,c");
    EXPECT_EQ(ini.ReadString("none", "k", "def"), "def");
    EXPECT_TRUE(ini.SectionExists("b"));
    EXPECT_FALSE(ini.ValueExists("b", "zz"));
}

TEST(ProfileIni, IntegerAndBooleanReads)
{
    ProfileIni ini(QString{});
    ini.SetText("[S]\nA=42\nB=-7\nC=0x1F\nD=abc\nE=12abc\nF=\nG= 5\n");
    struct { const char* key; int value; } rows[] = {
        {"A", 42}, {"B", -7}, {"C", 31}, {"D", 0}, {"E", 12}, {"F", 0}, {"G", 5}, {"missing", 99},
    };
    for (auto r : rows)
        EXPECT_EQ(ini.ReadInteger("S", r.key, 99), r.value) << r.key;
    EXPECT_TRUE(ini.ReadBool("S", "A", false));
    EXPECT_FALSE(ini.ReadBool("S", "D", true));
    EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST(ProfileIni, WritesKeepOtherLinesAndUseCrlf)
{
    QString path = test_env::Home() + "/a/b/test.ini";
    {
        ProfileIni ini(path);
        ini.WriteString("One", "K", "v1");
        ini.WriteInteger("Two", "N", 3);
        ini.WriteString("one", "k", "v2");
        ini.WriteBool("One", "Flag", true);
    }
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[One]\r\nK=v2\r\nFlag=1\r\n[Two]\r\nN=3\r\n"));
    ProfileIni ini(path);
    ini.EraseSection("ONE");
    ini.DeleteKey("Two", "N");
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[Two]\r\n"));
}

TEST(ProfileIni, SectionListsAndWindows1252Bytes)
{
    ProfileIni ini(QString{});
    ini.SetText("; comment\r\n[Caf\xe9]\r\nCl\xe9=\xa4\r\nnoequals\r\n[X]\r\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Caf\xe9", "X"}));
    EXPECT_EQ(ini.ReadSectionValues("caf\xe9"), (std::vector<std::string>{"Cl\xe9=\xa4"}));
    EXPECT_EQ(ini.Text(), "; comment\r\n[Caf\xe9]\r\nCl\xe9=\xa4\r\nnoequals\r\n[X]\r\n");
}

TEST(ProfileIni, WriteUnderAFileRaises)
{
    // The parent "folder" is a regular file: no rights let the write through.
    QString blocker = test_env::WriteFile(test_env::Home() + "/blocker", "x");
    ProfileIni ini(blocker + "/sub/x.ini");
    EXPECT_THROW(ini.WriteString("A", "B", "1"), EIniFileError);
    EXPECT_EQ(test_env::ReadFile(blocker), QByteArray("x"));
}

TEST(ProfileIni, FailedWriteRaisesAndKeepsOldFile)
{
    if (unprivileged::RerunAsNobody())
        return;
    QString dir = test_env::NewFolder("ro");
    QString path = test_env::WriteFile(dir + "/x.ini", "[A]\r\nB=1\r\n");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile(dir + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    ProfileIni ini(path);
    EXPECT_THROW(ini.WriteString("A", "B", "2"), EIniFileError);
    EXPECT_EQ(test_env::ReadFile(path), QByteArray("[A]\r\nB=1\r\n"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
