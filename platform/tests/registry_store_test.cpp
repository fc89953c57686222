#include "platform/registry_store.h"
#include "test_env.h"
#include "unprivileged_rerun.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(RegistryStore, ValuesRoundTripWithTypes)
{
    RegistryStore reg(RegRoot::CurrentUser);
    ASSERT_FALSE(reg.OpenKey("\\Software\\Maker\\Product", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Maker\\Product", true));
    reg.WriteString("Server", "smtp.example.com");
    reg.WriteString("Multi", "line1\r\nline2\\x");
    reg.WriteInteger("Port", 587);
    reg.WriteBool("Flag", true);
    reg.WriteBinaryData("Blob", std::string("\x00\x01\xff", 3));
    reg.CloseKey();

    RegistryStore again(RegRoot::CurrentUser);
    ASSERT_TRUE(again.OpenKeyReadOnly("software\\MAKER\\product"));
    EXPECT_EQ(again.ReadString("SERVER"), "smtp.example.com");
    EXPECT_EQ(again.ReadString("multi"), "line1\r\nline2\\x");
    EXPECT_EQ(again.ReadInteger("port"), 587);
    EXPECT_TRUE(again.ReadBool("Flag"));
    EXPECT_EQ(again.ReadBinaryData("blob"), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(again.ReadString("absent"), "");
    EXPECT_EQ(again.GetDataType("Port"), RegDataType::Integer);
    EXPECT_THROW(again.ReadInteger("Server"), ERegistryException);
    EXPECT_THROW(again.ReadString("Port"), ERegistryException);
    EXPECT_THROW(again.ReadInteger("absent"), ERegistryException);
    EXPECT_THROW(again.WriteString("x", "y"), ERegistryException);  // opened read-only
}

TEST(RegistryStore, KeysAndDeletion)
{
    RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\P\\Smtp", true));
    reg.WriteString("A", "1");
    ASSERT_TRUE(reg.OpenKey("\\Software\\P\\Header\\XMailers", true));
    reg.WriteString("B", "2");
    ASSERT_TRUE(reg.OpenKey("\\Software\\P", false));
    auto keys = reg.GetKeyNames();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], "Smtp");
    EXPECT_EQ(keys[1], "Header");
    EXPECT_TRUE(reg.KeyExists("Header"));  // relative to the open key
    EXPECT_TRUE(reg.DeleteKey("\\software\\p\\header"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\P\\Header\\XMailers"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\P\\Smtp"));
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "\\Software\\P\\Smtp", "a"), "1");
    EXPECT_TRUE(RegHasValue(RegRoot::CurrentUser, "Software\\P\\Smtp", "A"));
    EXPECT_FALSE(RegHasValue(RegRoot::LocalMachine, "Software\\P\\Smtp", "A"));
}

TEST(RegistryStore, UnwritableHiveRefusesWrites)
{
    QString blocker = test_env::WriteFile(test_env::Home() + "/blocker", "x");
    setenv("WINREG_HKLM", QFile::encodeName(blocker + "/HKLM.ini").constData(), 1);
    RegistryStore reg(RegRoot::LocalMachine);
    EXPECT_FALSE(reg.OpenKey("Software\\P", true));
    EXPECT_THROW(reg.WriteString("Lng", "us"), ERegistryException);  // no key open
    EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\P", "Lng"), "");
}

TEST(RegistryStore, ReadOnlyHiveRefusesWrites)
{
    if (unprivileged::RerunAsNobody())
        return;
    QString dir = test_env::NewFolder("hklm");
    QString file = test_env::WriteFile(dir + "/HKLM.ini", "[Software\\P]\r\nLng=s:fr\r\n");
    setenv("WINREG_HKLM", QFile::encodeName(file).constData(), 1);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(file, QFile::ReadOwner);
    if (QFile(dir + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that ignore permissions";
    RegistryStore reg(RegRoot::LocalMachine);
    EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\P", "LNG"), "fr");
    EXPECT_FALSE(reg.OpenKey("Software\\Other", true));
    ASSERT_TRUE(reg.OpenKey("Software\\P", false));
    EXPECT_THROW(reg.WriteString("Lng", "us"), ERegistryException);
    EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\P", "Lng"), "fr");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
