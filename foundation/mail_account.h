#pragma once
// Small routines around mail and identity: the default mail account of the
// system's mail client, the RFC 822 date of a message header, the parts of a
// "Name <address>" text, and the program's version number.
#include "foundation/util.h"

#include <QDateTime>
#include <string>
#include <string_view>

// Empties the four outputs; reads the default mail client under
// HKEY_LOCAL_MACHINE and, for the two clients we know, the SMTP server,
// address and display name of its default account under HKEY_CURRENT_USER.
// False (only the client filled, if anything) when there is no such account;
// a value stored with the wrong type also counts as no account.
bool GetDefaultMailAccount(std::string& client, std::string& server, std::string& address,
                           std::string& displayName);

// "Wed, 5 Mar 2025 14:07:09 +0100": English names, the day without a leading
// zero, and the offset from UTC that the zone had at that moment, minutes
// included (+0530 in India). A local time that the zone skips (the hour lost
// when the clocks go forward) is written as the moment it stands for, after
// the change ("02:30" in Paris on the last Sunday of March gives 03:30 +0200).
// Empty for a value that names no date.
std::string RFC822DateTime(const QDateTime& dateTime);
std::string RFC822DateTime(TDateTime dateTime);  // a local date-time value

// The text between the last "<" and the first ">" after it; empty without.
std::string ExtractAddress(std::string_view text);
// The text before the last " <"; the whole text when there is none.
std::string ExtractDisplayName(std::string_view text);

// major * 100 + minor * 10 + release of the program, the build number in
// `build`; 0 and 0 when the program carries no version.
int GetProgramVersion(int& build);
// The same from a "major.minor.release.build" text (missing parts are 0).
int ProgramVersionFromText(std::string_view version, int& build);
