/*
 * Reads whole numbers from settings files and clears the way for the files and their folder,
 * collecting what the user must be told. A caller passes one TSettingsNotes through its calls and
 * shows the joined text at the end. ReadSettingInteger parses through ParseSettingInteger and
 * reports a refused value to the notes, while the two set-aside functions add a note on what was
 * moved or could not be. Problems are answered with a default or a note, so reading can go on.
 */
#include "foundation/settings_files.h"

#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/safe_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::string Shown(const QString& path)
{
    return cp1252::FromQString(QDir::toNativeSeparators(path));
}

}  // namespace

void TSettingsNotes::Refused(std::string_view file, std::string_view name, std::string_view read, TSettingRange range,
                             long long kept)
{
    // What was read is shown as far as a number goes: a damaged value may
    // hold anything.
    std::string text(read.substr(0, 24));
    // The bar is replaced because Text joins notes with two of them: one inside a value could pass
    // for a paragraph break.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '|')
            c = '?';
    if (read.size() > 24)
        text += "...";
    // A range of one value (a count where no entry is held) is no range to
    // name: the one value accepted is.
    if (range.Min >= range.Max)
        Add(FormatTexts("qsSettingOnlyValue", {file, name, text, std::to_string(range.Min), std::to_string(kept)}));
    else
        Add(FormatTexts("qsSettingOutOfRange", {file, name, text, std::to_string(range.Min),
                                                std::to_string(range.Max), std::to_string(kept)}));
}

std::string TSettingsNotes::Text() const
{
    std::string text;
    for (const std::string& n : FNotes)
        text += (text.empty() ? "" : "||") + n;
    return text;
}

// Skips leading blanks, takes a sign and stops at the first character that is no digit, so "-12ab"
// gives -12 and a text without digits gives 0, still with true. After "0x" the digits are
// hexadecimal: "0x1F" is 1 * 16 + 15 = 31.
bool ParseSettingInteger(std::string_view v, long long& value)
{
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
        neg = v[i] == '-';
        ++i;
    }
    constexpr unsigned long long kLimit = 1ULL << 62;  // far past every range, far below overflow
    unsigned long long n = 0;
    const bool hex = i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X');
    for (i += hex ? 2 : 0; i < v.size(); ++i) {
        const char c = v[i];
        int d = (c >= '0' && c <= '9') ? c - '0' : -1;
        if (hex && d < 0)
            d = (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        // The same bound serves both bases: n is at most 2^58 here, so the step gives at most 2^62
        // + 15, which also fits the signed result.
        if (n > kLimit / 16)
            return false;  // checked before the step, which could not then overflow
        n = n * (hex ? 16 : 10) + static_cast<unsigned>(d);
    }
    value = neg ? -static_cast<long long>(n) : static_cast<long long>(n);
    return true;
}

int ReadSettingInteger(const ProfileIni& ini, std::string_view section, std::string_view key, int def,
                       TSettingRange range, TSettingsNotes& notes, std::string_view shownFile)
{
    if (!ini.ValueExists(section, key))
        return def;
    const std::string text = ini.ReadString(section, key, "");
    long long value = 0;
    // The range is tested on the 64-bit value, before the cast; a range must therefore lie within
    // int.
    if (ParseSettingInteger(text, value) && value >= range.Min && value <= range.Max)
        return int(value);
    notes.Refused(shownFile, std::string(section) + "\\" + std::string(key), text, range, def);
    return def;
}

bool SetAsideDamagedSettingsFile(const QString& path, TSettingsNotes& notes)
{
    ProfileIni ini(path);
    if (ini.DamagedLines() == 0)
        return false;
    // An empty path means that the damaged file could not be set aside, and the note then says
    // only that it is damaged. The result is true either way.
    if (const QString aside = ini.SetDamagedAside(); !aside.isEmpty())
        notes.Add(FormatTexts("qsSettingsFileSetAside", {Shown(path), Shown(aside)}));
    else
        notes.Add(FormatTexts("qsSettingsFileDamaged", {Shown(path)}));
    return true;
}

bool MakeSettingsFolder(const QString& folder, TSettingsNotes& notes)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return false;
    // exists() follows links, so a link to a missing target counts as absent there; isSymLink()
    // catches it.
    const bool taken = info.exists() || info.isSymLink();
    if (taken) {
        // Something else holds the folder's name: kept beside, never removed.
        const QString aside = safe_file::KeepAside(folder, true);
        // If the obstacle could not be moved, mkpath is not tried, and control falls to the note
        // that the folder is unusable.
        if (!aside.isEmpty() && QDir().mkpath(folder)) {
            notes.Add(FormatTexts("qsSettingsFolderSetAside", {Shown(QDir::cleanPath(folder)), Shown(aside)}));
            return true;
        }
    } else if (QDir().mkpath(folder)) {
        return false;
    }
    notes.Add(FormatTexts("qsSettingsFolderUnusable", {Shown(QDir::cleanPath(folder))}));
    return taken;
}
