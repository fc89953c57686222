// RFC 822 dates, address texts, program version and the default mail account.
#include "foundation/mail_account.h"
#include "platform/registry_store.h"

#include <QDateTime>
#include <QFile>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Sets the process time zone for one test and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        // The pointer from getenv may go stale once setenv runs, so the old value is copied into
        // FOld before TZ changes.
        const char* old = std::getenv("TZ");
        FHad = old != nullptr;
        if (FHad)
            FOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        // A TZ that was unset is removed again, not set to an empty text, because an empty TZ
        // means UTC and not the system's own zone.
        if (FHad)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool FHad = false;
    std::string FOld;
};

// A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
void WriteValue(RegRoot root, const std::string& key, const std::string& name, const std::string& value)
{
    RegistryStore reg(root);
    ASSERT_TRUE(reg.OpenKey(key, true)) << key;
    reg.WriteString(name, value);
}

}  // namespace

TEST(MailAccount, RFC822DateTimeUsesTheOffsetOfTheDate)
{
    struct Case {
        const char* zone;
        // Built before the loop sets the zone of the row, so the loop takes only its date and
        // clock time.
        QDateTime local;
        const char* expected;
    } cases[] = {
        {"Europe/Paris", QDateTime(QDate(2025, 1, 15), QTime(10, 0, 0)), "Wed, 15 Jan 2025 10:00:00 +0100"},
        {"Europe/Paris", QDateTime(QDate(2025, 7, 2), QTime(9, 5, 7)), "Wed, 2 Jul 2025 09:05:07 +0200"},
        {"America/New_York", QDateTime(QDate(2025, 1, 19), QTime(23, 59, 59)), "Sun, 19 Jan 2025 23:59:59 -0500"},
        {"UTC", QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0)), "Thu, 29 Feb 2024 00:00:00 +0000"},
        {"Asia/Kolkata", QDateTime(QDate(2025, 3, 1), QTime(8, 30, 0)), "Sat, 1 Mar 2025 08:30:00 +0530"},
        {"America/St_Johns", QDateTime(QDate(2025, 12, 8), QTime(17, 45, 0)), "Mon, 8 Dec 2025 17:45:00 -0330"},
        {"Asia/Kathmandu", QDateTime(QDate(2025, 10, 31), QTime(12, 0, 0)), "Fri, 31 Oct 2025 12:00:00 +0545"},
        // A time the clocks skip is the moment it stands for, after the change.
        {"Europe/Paris", QDateTime(QDate(2025, 3, 30), QTime(2, 30, 0)), "Sun, 30 Mar 2025 03:30:00 +0200"},
        {"America/New_York", QDateTime(QDate(2025, 3, 9), QTime(2, 15, 0)), "Sun, 9 Mar 2025 03:15:00 -0400"},
    };
    for (const Case& c : cases) {
        // A C library that does not find a zone may quietly use UTC, and the wrong offsets would
        // then look like errors of RFC822DateTime.
        ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + c.zone))
            << c.zone << ": the time-zone data (Debian package tzdata) is missing";
        ZoneGuard zone(c.zone);
        QDateTime again(c.local.date(), c.local.time());  // local time in the zone just set
        EXPECT_EQ(RFC822DateTime(again), c.expected) << c.zone;
    }
    // A moment given in UTC is written as the local time it was.
    ZoneGuard paris("Europe/Paris");
    EXPECT_EQ(RFC822DateTime(EncodeDate(2025, 8, 6) + EncodeTime(7, 8, 9)), "Wed, 6 Aug 2025 07:08:09 +0200");
    // 20:00 UTC is 22:00 in Paris in July, so the clock time is converted, not just labelled
    // +0200.
    EXPECT_EQ(RFC822DateTime(QDateTime(QDate(2025, 7, 14), QTime(20, 0, 0), Qt::UTC)), "Mon, 14 Jul 2025 22:00:00 +0200");
    // A value that names no date writes nothing rather than names read
    // from outside the tables.
    EXPECT_EQ(RFC822DateTime(QDateTime()), "");
    EXPECT_EQ(RFC822DateTime(std::nan("")), "");
    // A finite number far outside the calendar must be refused too; a check for NaN alone would
    // not do.
    EXPECT_EQ(RFC822DateTime(1e12), "");
}

TEST(MailAccount, AddressAndDisplayName)
{
    // The address is what the last closed pair of angle brackets holds; without such a pair it is
    // empty, even for a bare address. The name is the text before the last opening bracket, less
    // one blank, with quotes kept. If nothing stands before the bracket, or there is none, the
    // name is the whole text.
    struct Case {
        const char* text;
        const char* address;
        const char* name;
    } cases[] = {
        {"Jean Dupont <jean@example.fr>", "jean@example.fr", "Jean Dupont"},
        {"jean@example.fr", "", "jean@example.fr"},
        {"\"Dupont, Jean\" <jean@example.fr>", "jean@example.fr", "\"Dupont, Jean\""},
        {"A <a@x> B <b@y>", "b@y", "A <a@x> B"},
        {"Broken <jean@example.fr", "", "Broken"},
        {"<only@example.fr>", "only@example.fr", "<only@example.fr>"},
        {"Name  <x@y>", "x@y", "Name "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractAddress(c.text), c.address) << c.text;
        EXPECT_EQ(ExtractDisplayName(c.text), c.name) << c.text;
    }
}

TEST(MailAccount, ProgramVersion)
{
    int build = -1;
    // The first three parts become the digits of one number, so 2, 1 and 4 give 214, and the
    // fourth goes to build. Absent parts count as 0: 3.2 gives 320 and build 0.
    EXPECT_EQ(ProgramVersionFromText("2.1.4.57", build), 214);
    EXPECT_EQ(build, 57);
    EXPECT_EQ(ProgramVersionFromText("", build), 0);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(ProgramVersionFromText("3.2", build), 320);
    EXPECT_EQ(build, 0);
    EXPECT_EQ(GetProgramVersion(build), ProgramVersionFromText(KESTRAP_PROJECT_VERSION, build));
    EXPECT_GT(GetProgramVersion(build), 0);
}

TEST(MailAccount, NoDefaultAccountOnABareMachine)
{
    // Filled beforehand to show that a failed lookup empties all four texts. The store must not
    // hold the values that the later tests write.
    std::string client = "x", server = "x", address = "x", name = "x";
    EXPECT_FALSE(GetDefaultMailAccount(client, server, address, name));
    EXPECT_EQ(client + server + address + name, "");
}

// The lookup goes in three steps: the machine's mail key names the client, the client selects a
// manager key of the user, and the account named there selects the subkey with server, address and
// display name. The client name is matched without regard to case but returned as written.
TEST(MailAccount, DefaultAccountOfTheKnownClients)
{
    const std::string oe = "Software\\Microsoft\\Internet Account Manager";
    WriteValue(RegRoot::LocalMachine, "Software\\Clients\\Mail", "", "OUTLOOK EXPRESS");
    WriteValue(RegRoot::CurrentUser, oe, "Default Mail Account", "00000001");
    WriteValue(RegRoot::CurrentUser, oe + "\\Accounts\\00000001", "SMTP Server", "smtp.example.fr");
    WriteValue(RegRoot::CurrentUser, oe + "\\Accounts\\00000001", "SMTP Email Address", "jean@example.fr");
    WriteValue(RegRoot::CurrentUser, oe + "\\Accounts\\00000001", "SMTP Display Name", "Jean Dupont");
    std::string client, server, address, name;
    EXPECT_TRUE(GetDefaultMailAccount(client, server, address, name));
    EXPECT_EQ(client, "OUTLOOK EXPRESS");
    EXPECT_EQ(server, "smtp.example.fr");
    EXPECT_EQ(address, "jean@example.fr");
    EXPECT_EQ(name, "Jean Dupont");

    // The other client reads its own manager key; an account without a key
    // still counts, with empty values.
    const std::string omi = "Software\\Microsoft\\Office\\Outlook\\OMI Account Manager";
    WriteValue(RegRoot::LocalMachine, "Software\\Clients\\Mail", "", "Microsoft Outlook");
    WriteValue(RegRoot::CurrentUser, omi, "Default Mail Account", "Work");
    EXPECT_TRUE(GetDefaultMailAccount(client, server, address, name));
    // The values of the first client are still in the store and in these variables, so this fails
    // if the lookup reads the wrong manager key or leaves old results standing.
    EXPECT_EQ(server + address + name, "");

    // An empty account name means no account.
    WriteValue(RegRoot::CurrentUser, omi, "Default Mail Account", "");
    EXPECT_FALSE(GetDefaultMailAccount(client, server, address, name));

    // Any other client: false, only the client filled.
    WriteValue(RegRoot::LocalMachine, "Software\\Clients\\Mail", "", "Another Mailer");
    // Account 00000001 of the first client still exists, so the refusal comes from the client's
    // name.
    EXPECT_FALSE(GetDefaultMailAccount(client, server, address, name));
    EXPECT_EQ(client, "Another Mailer");
}

TEST(MailAccount, AValueOfTheWrongTypeMeansNoAccount)
{
    const std::string oe = "Software\\Microsoft\\Internet Account Manager";
    WriteValue(RegRoot::LocalMachine, "Software\\Clients\\Mail", "", "Outlook Express");
    WriteValue(RegRoot::CurrentUser, oe, "Default Mail Account", "A");
    {
        RegistryStore reg(RegRoot::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(oe + "\\Accounts\\A", true));
        reg.WriteString("SMTP Server", "smtp.example.fr");
        // Only the address has the wrong type. The server is a proper text, yet it must come back
        // empty too: a partly read account is not handed out.
        reg.WriteInteger("SMTP Email Address", 12);
    }
    std::string client, server, address, name;
    // Starts as true, so a call that throws before assigning fails the next check as well.
    bool found = true;
    EXPECT_NO_THROW(found = GetDefaultMailAccount(client, server, address, name));
    EXPECT_FALSE(found);
    EXPECT_EQ(server + address + name, "");

    RegistryStore machine(RegRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKey("Software\\Clients\\Mail", true));
    // Puts a number where the client's name was, so the lookup fails at its first step and even
    // client stays empty.
    machine.WriteInteger("", 1);
    EXPECT_NO_THROW(found = GetDefaultMailAccount(client, server, address, name));
    EXPECT_FALSE(found);
    EXPECT_EQ(client, "");
}
