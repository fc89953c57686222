/*
 * Turns registry calls into edits of ini files: a key path becomes a section name, and a value
 * becomes an entry of a type letter, a colon and the data. Resolve makes the section name, Raw
 * fetches and splits an entry for the typed readers, and WriteRaw stores one for the typed
 * writers. Between calls a store holds just its root, the open path and two flags. Values can be
 * reached once OpenKey or OpenKeyReadOnly has succeeded. When the file cannot be written, OpenKey
 * and the deletions return false, while value writes throw.
 */
#include "registry_store.h"

#include "cp1252.h"
#include "profile_ini.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Drops leading backslashes, folds runs of them into one and strips a trailing one, so
// "\Software\\Maker\" gives "Software\Maker". A path of backslashes alone gives "", the root.
std::string Normalise(std::string_view path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Folds A to Z only and keeps the length, so a position found in the folded text fits the original
// too.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// The unnamed value is stored under "@", which GetValueNames turns back into an empty name.
std::string ValueKey(std::string_view name)
{
    return name.empty() ? std::string("@") : std::string(name);
}

// Doubling the backslash lets Unescape tell a real line break, stored as "\n", from a backslash
// followed by the letter n, stored as "\\n".
std::string Escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            // An unlisted character stands for itself, which also undoes the doubled backslash. A
            // lone backslash at the end falls to the other branch and is kept.
            out.push_back(n == 'r' ? '\r' : n == 'n' ? '\n' : n == '0' ? '\0' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Takes both letter cases: "a4" and "A4" give 10 * 16 + 4 = 164. An odd last digit is dropped.
std::string FromHex(std::string_view hex)
{
    auto val = [](char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; };
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(val(hex[i]) * 16 + val(hex[i + 1])));
    return out;
}

QString EnvOr(const char* var, const QString& def)
{
    const char* v = std::getenv(var);
    return (v && *v) ? QString::fromLocal8Bit(v) : def;
}

ERegistryException SetFailed(std::string_view name)
{
    return ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

}  // namespace

QString RegistryStore::HiveFile(RegRoot root)
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    switch (root) {
    case RegRoot::CurrentUser: return EnvOr("WINREG_HKCU", config + "/winreg/HKCU.ini");
    case RegRoot::LocalMachine: return EnvOr("WINREG_HKLM", QStringLiteral("/etc/xdg/winreg/HKLM.ini"));
    case RegRoot::ClassesRoot: return EnvOr("WINREG_HKCR", config + "/winreg/HKCR.ini");
    }
    return {};
}

RegistryStore::RegistryStore(RegRoot root) : FRoot(root) {}
RegistryStore::~RegistryStore() = default;

void RegistryStore::SetRootKey(RegRoot root)
{
    // The open path belongs to the old hive, so it must not stay open under the new one.
    CloseKey();
    FRoot = root;
}

// With "Software\Maker" open, "Product" gives "Software\Maker\Product", "\Product" gives "Product"
// and "" gives the open key itself. Case is kept, as a new section takes its name from the result.
std::string RegistryStore::Resolve(std::string_view path) const
{
    // A path starting with "\" is absolute; otherwise it is below the open key.
    if ((!path.empty() && path.front() == '\\') || !FOpen || FPath.empty())
        return Normalise(path);
    return Normalise(FPath + "\\" + std::string(path));
}

bool RegistryStore::KeyExists(std::string_view path) const
{
    std::string key = Lower(Resolve(path));
    if (key.empty())
        return true;
    ProfileIni ini(HiveFile(FRoot));
    for (const std::string& s : ini.ReadSections()) {
        std::string l = Lower(s);
        // A key exists through its own section or through one below it. The backslash test keeps
        // "soft" from matching "software\maker".
        if (l == key || (l.size() > key.size() && l.compare(0, key.size(), key) == 0 && l[key.size()] == '\\'))
            return true;
    }
    return false;
}

bool RegistryStore::OpenKey(std::string_view path, bool canCreate)
{
    std::string key = Resolve(path);
    // The leading backslash makes KeyExists take the resolved key as absolute; without it the open
    // key would be put in front a second time.
    if (!KeyExists("\\" + key)) {
        if (!canCreate)
            return false;
        ProfileIni ini(HiveFile(FRoot));
        // Both edits reach the disk in the single UpdateFile below, inside the try.
        ini.SetAutoSave(false);
        ini.WriteString(key, "@", "");  // makes the section
        ini.DeleteKey(key, "@");
        try {
            ini.UpdateFile();
        } catch (const EIniFileError&) {
            return false;
        }
    }
    FPath = key;
    FOpen = true;
    FReadOnly = false;
    return true;
}

bool RegistryStore::OpenKeyReadOnly(std::string_view path)
{
    std::string key = Resolve(path);
    if (!KeyExists("\\" + key))
        return false;
    FPath = key;
    FOpen = true;
    FReadOnly = true;
    return true;
}

void RegistryStore::CloseKey()
{
    // An empty path alone does not mean closed: the root opens with an empty path too, so FOpen
    // decides.
    FPath.clear();
    FOpen = false;
    FReadOnly = false;
}

// Splits an entry such as "d:5" into type 'd' and data "5". On false (no key open, no entry, or no
// colon in second place) `type` and `data` are not set, so callers test the result first.
bool RegistryStore::Raw(std::string_view name, char& type, std::string& data) const
{
    if (!FOpen)
        return false;
    ProfileIni ini(HiveFile(FRoot));
    std::string key = ValueKey(name);
    if (!ini.ValueExists(FPath, key))
        return false;
    std::string v = ini.ReadString(FPath, key, "");
    if (v.size() < 2 || v[1] != ':')
        return false;
    type = v[0];
    data = v.substr(2);
    return true;
}

bool RegistryStore::ValueExists(std::string_view name) const
{
    char t;
    std::string d;
    return Raw(name, t, d);
}

RegDataType RegistryStore::GetDataType(std::string_view name) const
{
    char t;
    std::string d;
    if (!Raw(name, t, d))
        return RegDataType::None;
    return t == 's' ? RegDataType::String : t == 'd' ? RegDataType::Integer : t == 'b' ? RegDataType::Binary : RegDataType::None;
}

std::vector<std::string> RegistryStore::GetValueNames() const
{
    std::vector<std::string> out;
    if (!FOpen)
        return out;
    ProfileIni ini(HiveFile(FRoot));
    for (std::string& n : ini.ReadSection(FPath))
        out.push_back(n == "@" ? std::string() : n);
    return out;
}

std::vector<std::string> RegistryStore::GetKeyNames() const
{
    std::vector<std::string> out;
    if (!FOpen)
        return out;
    // With "Software" open the prefix is "software\", so the section "Software\Maker\Product"
    // yields the child "Maker". At the root the prefix stays empty and matches every section.
    std::string prefix = Lower(FPath);
    if (!prefix.empty())
        prefix += "\\";
    ProfileIni ini(HiveFile(FRoot));
    for (const std::string& s : ini.ReadSections()) {
        if (Lower(s).compare(0, prefix.size(), prefix) != 0 || s.size() <= prefix.size())
            continue;
        std::string rest = s.substr(prefix.size());
        std::string child = rest.substr(0, rest.find('\\'));
        bool seen = false;
        for (const std::string& o : out)
            seen = seen || Lower(o) == Lower(child);
        if (!seen && !child.empty())
            out.push_back(child);
    }
    return out;
}

std::string RegistryStore::ReadString(std::string_view name) const
{
    char t;
    std::string d;
    if (!Raw(name, t, d))
        return {};
    if (t != 's')
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return Unescape(d);
}

int RegistryStore::ReadInteger(std::string_view name) const
{
    char t;
    std::string d;
    if (!Raw(name, t, d) || t != 'd')
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    // A number past what a 32-bit value holds stays past it, never wrapped
    // round to a small one.
    const long long v = std::strtoll(d.c_str(), nullptr, 10);
    // "5000000000" gives 2147483647; data without digits reads 0.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool RegistryStore::ReadBool(std::string_view name) const
{
    return ReadInteger(name) != 0;
}

std::string RegistryStore::ReadBinaryData(std::string_view name) const
{
    char t;
    std::string d;
    if (!Raw(name, t, d) || t != 'b')
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return FromHex(d);
}

void RegistryStore::WriteRaw(std::string_view name, char type, const std::string& data)
{
    if (!FOpen || FReadOnly)
        throw SetFailed(name);
    ProfileIni ini(HiveFile(FRoot));
    // With auto-save on, WriteString would write at once, outside the try, and a failure would not
    // be turned into ERegistryException.
    ini.SetAutoSave(false);
    ini.WriteString(FPath, ValueKey(name), std::string(1, type) + ":" + data);
    try {
        ini.UpdateFile();
    } catch (const EIniFileError&) {
        throw SetFailed(name);
    }
}

void RegistryStore::WriteString(std::string_view name, std::string_view value)
{
    WriteRaw(name, 's', Escape(value));
}

void RegistryStore::WriteInteger(std::string_view name, int value)
{
    WriteRaw(name, 'd', std::to_string(value));
}

void RegistryStore::WriteBool(std::string_view name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void RegistryStore::WriteBinaryData(std::string_view name, std::string_view bytes)
{
    WriteRaw(name, 'b', ToHex(bytes));
}

bool RegistryStore::DeleteValue(std::string_view name)
{
    if (!FOpen || FReadOnly || !ValueExists(name))
        return false;
    ProfileIni ini(HiveFile(FRoot));
    ini.SetAutoSave(false);
    ini.DeleteKey(FPath, ValueKey(name));
    try {
        ini.UpdateFile();
    } catch (const EIniFileError&) {
        return false;
    }
    return true;
}

// An empty `path` while a key is open means that key, together with the keys below it.
bool RegistryStore::DeleteKey(std::string_view path)
{
    std::string key = Lower(Resolve(path));
    // Refusing the root keeps one call from emptying the whole hive.
    if (key.empty())
        return false;
    ProfileIni ini(HiveFile(FRoot));
    ini.SetAutoSave(false);
    bool found = false;
    // ReadSections returns a list of its own, so erasing inside the loop does not disturb it.
    for (const std::string& s : ini.ReadSections()) {
        std::string l = Lower(s);
        if (l == key || (l.size() > key.size() && l.compare(0, key.size(), key) == 0 && l[key.size()] == '\\')) {
            ini.EraseSection(s);
            found = true;
        }
    }
    if (!found)
        return false;
    try {
        ini.UpdateFile();
    } catch (const EIniFileError&) {
        return false;
    }
    return true;
}

// Catches the base class, so a type mismatch gives empty text just as a missing key does.
std::string RegReadString(RegRoot root, std::string_view path, std::string_view name)
{
    try {
        RegistryStore reg(root);
        if (!reg.OpenKeyReadOnly(path))
            return {};
        return reg.ReadString(name);
    } catch (const EKestrapError&) {
        return {};
    }
}

bool RegHasValue(RegRoot root, std::string_view path, std::string_view name)
{
    RegistryStore reg(root);
    return reg.OpenKeyReadOnly(path) && reg.ValueExists(name);
}
