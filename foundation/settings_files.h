#pragma once
// The settings files of the user and of a campaign, read so that they hold
// and tell: a damaged file is kept as it was beside itself (its name followed
// by ".damaged") and never appended to, a value outside what the program can
// use is refused and the default kept, and each of these is said to the user
// in one translated note. Callers gather the notes of one reading and show
// them together (TSettingsNotes::Text).
#include "platform/profile_ini.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// The values a whole number of the settings may take.
struct TSettingRange {
    long long Min, Max;
};

namespace setting_ranges {
// Counts of messages, sessions and addresses: below half of what a 32-bit
// number holds, so that two of them add up without overflow.
inline constexpr TSettingRange Count{0, 999999999};
inline constexpr TSettingRange Port{0, 65535};              // 0: the standard port
inline constexpr TSettingRange SmtpTimeout{0, 1000};        // seconds, 0: the default
inline constexpr TSettingRange PauseKind{0, 11};            // index of the pause durations
inline constexpr TSettingRange Byte{0, 255};                // flag bytes
inline constexpr TSettingRange UnsubscribeKind{0, 2};
inline constexpr TSettingRange NetTimeout{100, 3600000};    // milliseconds
inline constexpr TSettingRange HintHidePause{0, 600};       // tenths of a second
inline constexpr TSettingRange MenuStyle{-1, 2};
}  // namespace setting_ranges

class TSettingsNotes {
public:
    // A value refused: the file as shown to the user, the value's name
    // ("SMTP\Port"), the text read and the value kept.
    void Refused(std::string_view file, std::string_view name, std::string_view read, TSettingRange range,
                 long long kept);
    void Add(std::string note) { FNotes.push_back(std::move(note)); }
    bool Empty() const { return FNotes.empty(); }
    const std::vector<std::string>& Notes() const { return FNotes; }
    // The notes, one paragraph each.
    std::string Text() const;

private:
    std::vector<std::string> FNotes;
};

// The whole number of `key`, or `def` when it is missing; a value outside
// `range` (a number past what 64 bits hold included) is refused into
// `notes` and gives `def`.
int ReadSettingInteger(const ProfileIni& ini, std::string_view section, std::string_view key, int def,
                       TSettingRange range, TSettingsNotes& notes, std::string_view shownFile);
// A text read as a whole number the way ReadInteger does, without wrapping:
// false when it is past what 64 bits hold.
bool ParseSettingInteger(std::string_view text, long long& value);

// A settings file of the user, before it is read: a damaged one is set
// aside and written anew with what could be read from it (a note says so).
// True when it was damaged.
bool SetAsideDamagedSettingsFile(const QString& path, TSettingsNotes& notes);
// The folder a settings file goes in: a file in its place is set aside so
// that the folder can be made (a note says so, or that it cannot be made).
// True when something stood in its place.
bool MakeSettingsFolder(const QString& folder, TSettingsNotes& notes);
