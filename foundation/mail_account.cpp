/*
 * Gathers small helpers for mail and identity: looking up the default mail account in the
 * registry, writing a header date, cutting a "Name <address>" text in two, and packing the
 * program's version into a number. The account lookup goes in two stages, since the client named
 * under the machine's key decides which manager key of the current user is read. The date and
 * version overloads convert their argument and pass it on, so each format is defined in one place.
 * Nothing here keeps state between calls.
 */
#include "foundation/mail_account.h"

#include "platform/registry_store.h"

#include <charconv>
#include <cstdio>

#ifndef KESTRAP_PROJECT_VERSION
#define KESTRAP_PROJECT_VERSION ""
#endif

namespace {

// Takes two steps, because the manager key holds just the name of the default account and the
// details sit in a subkey of that name. `found` turns true once an account is named; if its subkey
// does not open, the three texts stay as the caller passed them.
void ReadAccount(const char* managerKey, std::string& server, std::string& address, std::string& displayName,
                 bool& found)
{
    RegistryStore reg(RegRoot::CurrentUser);
    std::string account;
    if (reg.OpenKeyReadOnly(managerKey))
        account = reg.ReadString("Default Mail Account");
    if (account.empty())
        return;
    reg.CloseKey();
    if (reg.OpenKeyReadOnly(std::string(managerKey) + "\\Accounts\\" + account)) {
        server = reg.ReadString("SMTP Server");
        address = reg.ReadString("SMTP Email Address");
        displayName = reg.ReadString("SMTP Display Name");
    }
    found = true;
}

}  // namespace

bool GetDefaultMailAccount(std::string& client, std::string& server, std::string& address,
                           std::string& displayName)
{
    client.clear();
    server.clear();
    address.clear();
    displayName.clear();
    try {
        RegistryStore machine(RegRoot::LocalMachine);
        if (machine.OpenKeyReadOnly("\\Software\\clients\\mail"))
            client = machine.ReadString("");
        const char* managerKey = nullptr;
        if (SameTextAscii(client, "Outlook express"))
            managerKey = "\\Software\\Microsoft\\Internet Account Manager";
        else if (SameTextAscii(client, "Microsoft Outlook"))
            managerKey = "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager";
        if (!managerKey)
            return false;
        bool found = false;
        ReadAccount(managerKey, server, address, displayName, found);
        return found;
    } catch (const ERegistryException&) {
        // A value of the wrong type is a broken account, not a reason to stop
        // the program from starting.
        server.clear();
        address.clear();
        displayName.clear();
        // The client read before the failure is kept; a half-read account is not.
        return false;
    }
}

std::string RFC822DateTime(const QDateTime& dateTime)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QDateTime local = dateTime.toLocalTime();
    if (!local.isValid() && dateTime.timeSpec() == Qt::LocalTime && dateTime.date().isValid() &&
        dateTime.time().isValid()) {
        // A wall-clock time inside the gap of a change to summer time: read it
        // with the offset in force before the change, as the clock showed it.
        const QDateTime asUtc(dateTime.date(), dateTime.time(), Qt::UTC);
        // For 02:30 on 30 March 2025 in Paris, the day before has offset 3600, so the moment is
        // 01:30 UTC, which reads back as 03:30 +0200.
        const int before = asUtc.addDays(-1).toLocalTime().offsetFromUtc();
        local = asUtc.addSecs(-before).toLocalTime();
    }
    // The names below are indexed by the date's fields: nothing to write
    // without a date.
    if (!local.isValid())
        return {};
    const QDate d = local.date();
    const QTime t = local.time();
    // The offset the zone had at that moment, not today's, minutes included.
    int offset = local.offsetFromUtc() / 60;
    // The sign is taken off before the division: -210 minutes must print as -0330, while -210 / 60
    // and -210 % 60 would both carry a minus.
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1], d.day(),
                  months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(), sign, offset / 60,
                  offset % 60);
    return buf;
}

std::string RFC822DateTime(TDateTime dateTime)
{
    return RFC822DateTime(ToQDateTime(dateTime));
}

std::string ExtractAddress(std::string_view text)
{
    // Searching from the end lets the name itself hold a "<": "a <b> <c@d>" gives "c@d".
    std::size_t lt = text.rfind('<');
    if (lt == std::string_view::npos)
        return {};
    std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos)
        return {};
    return std::string(text.substr(lt + 1, gt - lt - 1));
}

std::string ExtractDisplayName(std::string_view text)
{
    // The space is part of the search, so a bare "<a@b>" comes back whole.
    std::size_t pos = text.rfind(" <");
    return std::string(pos == std::string_view::npos ? text : text.substr(0, pos));
}

int ProgramVersionFromText(std::string_view version, int& build)
{
    int parts[4] = {0, 0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= version.size(); ++i) {
        std::size_t dot = version.find('.', start);
        std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A part that does not start with a digit leaves its 0 in place, and "2b" counts as 2.
        std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    build = parts[3];
    return parts[0] * 100 + parts[1] * 10 + parts[2];
}

int GetProgramVersion(int& build)
{
    return ProgramVersionFromText(KESTRAP_PROJECT_VERSION, build);
}
