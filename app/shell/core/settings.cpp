#include "app/shell/core/settings.h"

#include "foundation/data_folder.h"
#include "foundation/password_cipher.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <variant>

namespace {
using fixed_names::ProductKey;

constexpr const char* kFileKindNames[kFileKindCount] = {
    "Campaigns", "Images", "Sounds", "Html", "Text", "Dest", "Log", "Files",
    "BlackList", "Database", "LocalFiles", "Batch", "Styles", "Wab", "Templates", "ExportMap",
};

std::string Key(const char* sub)
{
    return std::string(ProductKey) + "\\" + sub;
}

// One sub-key being read: each value on its own, a failure noted and skipped.
class Reader {
public:
    Reader(const char* sub, TLoadReport* report) : FSub(sub), FReport(report)
    {
        FOpen = FReg.OpenKey(sub ? Key(sub) : std::string(ProductKey), true);
    }
    bool Open() const { return FOpen; }
    RegistryStore& Reg() { return FReg; }

    void Str(const char* name, std::string& value)
    {
        Guard(name, [&] {
            if (!FReg.ValueExists(name))
                return;
            std::string text = FReg.ReadString(name);
            if (!text.empty())
                value = std::move(text);
        });
    }
    void Int(const char* name, int& value)
    {
        Guard(name, [&] {
            if (FReg.ValueExists(name))
                value = FReg.ReadInteger(name);
        });
    }
    void Bool(const char* name, bool& value)
    {
        Guard(name, [&] {
            if (FReg.ValueExists(name))
                value = FReg.ReadBool(name);
        });
    }
    void Read(const char* name, std::string& value) { Str(name, value); }
    void Read(const char* name, int& value) { Int(name, value); }
    void Read(const char* name, bool& value) { Bool(name, value); }
    const char* Sub() const { return FSub ? FSub : ""; }
    void Guard(const char* name, const std::function<void()>& read)
    {
        if (!FOpen)
            return;
        try {
            read();
        } catch (const EKestrapError&) {
            if (FReport)
                FReport->Failed.push_back(std::string(FSub ? FSub : "") + "\\" + name);
        }
    }

private:
    const char* FSub;
    TLoadReport* FReport;
    RegistryStore FReg;
    bool FOpen = false;
};

// The plain values of the settings, by sub-key: reading and saving both walk
// this one table, so a value cannot be saved under one name and looked for
// under another. Values with a rule of their own (the SMTP password and log
// file, the folders, the window, the lists, the setup flags) are handled
// beside it.
using TSettingField = std::variant<std::string TShellSettings::*, int TShellSettings::*, bool TShellSettings::*,
                                   std::string TSmtpDefaults::*, int TSmtpDefaults::*, bool TSmtpDefaults::*>;
struct TSettingKey {
    const char* Sub;
    const char* Name;
    TSettingField Field;
    bool Saved = true;  // false: read only, never written back
};

const TSettingKey kSettingKeys[] = {
    {"Filenames", "LastCampaign", &TShellSettings::LastCampaign},
    {"Filenames", "TextImport", &TShellSettings::TextImport},
    {"Filenames", "Text2Html", &TShellSettings::Text2Html},
    {"Test", "Address", &TShellSettings::TestAddress},
    {"Send", "QuickSend", &TShellSettings::QuickSend},
    {"Send", "MaxCount", &TShellSettings::MaxCount},
    {"Send", "PauseType", &TShellSettings::PauseType},
    {"Send", "PauseCount", &TShellSettings::PauseCount},
    {"Send", "LogUse", &TShellSettings::LogUse},
    {"Send", "CheckList", &TShellSettings::CheckList},
    {"Send", "SentCount", &TShellSettings::SentCount},
    {"Send", "NoMoreTrackingAsk", &TShellSettings::NoMoreTrackingAsk},
    {"Send", "TrackingUsbKind", &TShellSettings::TrackingUsbKind},
    {"Send", "TrackingUsbTheme", &TShellSettings::TrackingUsbTheme},
    {"Smtp", "Server", &TSmtpDefaults::Server},
    {"Smtp", "Sender", &TSmtpDefaults::Sender},
    {"Smtp", "Port", &TSmtpDefaults::Port},
    {"Smtp", "Timeout", &TSmtpDefaults::Timeout},
    {"Smtp", "Auth", &TSmtpDefaults::Auth},
    {"Smtp", "Username", &TSmtpDefaults::Username},
    {"Options", "HistoryKey", &TShellSettings::HistoryKey, false},
    {"Options", "NoMore", &TShellSettings::NoMore},
    {"Header", "Sender", &TShellSettings::HeaderSender},
    {"Header", "ReplyTo", &TShellSettings::HeaderReplyTo},
    {"Header", "Charset", &TShellSettings::HeaderCharset},
};

template <class S, class T>
auto& FieldOf(S& s, T TShellSettings::*field)
{
    return s.*field;
}
template <class S, class T>
auto& FieldOf(S& s, T TSmtpDefaults::*field)
{
    return s.Smtp.*field;
}

void ReadKeys(Reader& r, TShellSettings& s)
{
    for (const TSettingKey& k : kSettingKeys)
        if (std::strcmp(k.Sub, r.Sub()) == 0)
            std::visit([&](auto field) { r.Read(k.Name, FieldOf(s, field)); }, k.Field);
}

void WriteValue(RegistryStore& reg, const char* name, const std::string& value) { reg.WriteString(name, value); }
void WriteValue(RegistryStore& reg, const char* name, int value) { reg.WriteInteger(name, value); }
void WriteValue(RegistryStore& reg, const char* name, bool value) { reg.WriteBool(name, value); }

// The table's values of the sub-key `sub`, into the key open in `reg`.
void WriteKeys(RegistryStore& reg, const char* sub, const TShellSettings& s)
{
    for (const TSettingKey& k : kSettingKeys)
        if (k.Saved && std::strcmp(k.Sub, sub) == 0)
            std::visit([&](auto field) { WriteValue(reg, k.Name, FieldOf(s, field)); }, k.Field);
}

bool StartsNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || (text[i] | 0x20) != (prefix[i] | 0x20))
            return false;
    return true;
}

void ReadList(Reader& r, std::vector<std::string>& list)
{
    int count = 0;
    r.Int("Count", count);
    if (count <= 0)
        return;
    list.clear();
    for (int i = 0; i < count && i < 10000; ++i) {
        std::string entry;
        r.Str(("Entry" + std::to_string(i)).c_str(), entry);
        list.push_back(entry);
    }
}

void WriteList(const char* sub, const std::vector<std::string>& list)
{
    RegistryStore reg;
    if (!reg.OpenKey(Key(sub), true))
        return;
    // Entries of a longer earlier list would otherwise linger.
    for (const std::string& name : reg.GetValueNames())
        if (name.size() > 5 && StartsNoCase(name, "Entry"))
            reg.DeleteValue(name);
    reg.WriteInteger("Count", int(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        reg.WriteString("Entry" + std::to_string(i), list[i]);
}
}  // namespace

void TSetupFlags::SetBit(int bit, bool on)
{
    if (bit < 0 || bit > 7)
        return;
    if (on)
        FValue |= 1 << bit;
    else
        FValue &= ~(1 << bit);
    FValue |= 1 << Applied;
}

const char* FileKindName(int kind)
{
    return kind >= 0 && kind < kFileKindCount ? kFileKindNames[kind] : "";
}

bool FileKindIsRemembered(int kind)
{
    return kind == 0 || kind == 1 || kind == 2 || kind == 6 || kind == 15;
}

QRect DefaultWindowBounds(int screenWidth, int screenHeight)
{
    // Most of the screen, centred: the grid and the editor want room. At
    // least 800 x 600 where the screen has it, and no wider than a comfortable
    // reading width on a large screen.
    const int width = std::min(screenWidth, std::clamp(screenWidth * 9 / 10, 800, 1600));
    const int height = std::min(screenHeight, std::clamp(screenHeight * 9 / 10, 600, 1100));
    return QRect((screenWidth - width) / 2, (screenHeight - height) / 2, width, height);
}

QRect FitWindowBounds(const QRect& saved, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return saved;
    QRect target = screens.first();
    qint64 best = 0;
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(saved);
        const qint64 area = shown.isEmpty() ? 0 : qint64(shown.width()) * shown.height();
        if (area > best) {
            best = area;
            target = screen;
        }
    }
    QSize size = saved.size();
    if (!saved.isValid() || size.width() < 200 || size.height() < 150)
        size = DefaultWindowBounds(target.width(), target.height()).size();
    size = size.boundedTo(target.size());
    const int x = std::clamp(saved.x(), target.left(), target.right() - size.width() + 1);
    const int y = std::clamp(saved.y(), target.top(), target.bottom() - size.height() + 1);
    return QRect(QPoint(x, y), size);
}

QString GetDefaultFolder(int kind)
{
    const QString docs = GetDocumentsFolder();
    const QString program = special_folders::ProgramFolder();
    switch (kind) {
    case 0: {
        const QString own = special_folders::FindNoCase(program, QStringLiteral("Campaigns"));
        if (QFileInfo(own).isDir())
            return special_folders::WithSlash(own);
        return docs + QString::fromLatin1(fixed_names::ProductTitle) + QStringLiteral("/Campaigns/");
    }
    case 1: {
        const QString pictures = GetSpecialFolder(TSpecialFolder::MyPictures);
        return pictures.isEmpty() ? docs : pictures;
    }
    case 2: {
        const QString music = GetSpecialFolder(TSpecialFolder::MyMusic);
        if (music.isEmpty())
            return special_folders::WithSlash(special_folders::FindNoCase(program, QStringLiteral("Datas/Sounds")));
        return music + QStringLiteral("Sounds/");
    }
    default:
        return docs;
    }
}

std::string GetDefaultAccountEmail()
{
    for (const char* manager : {"\\Software\\Microsoft\\Internet Account Manager",
                                "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager"}) {
        const std::string account = RegReadString(RegRoot::CurrentUser, manager, "Default Mail Account");
        if (account.empty())
            continue;
        std::string address = RegReadString(RegRoot::CurrentUser, std::string(manager) + "\\Accounts\\" + account,
                                            "SMTP Email Address");
        const size_t a = address.find_first_not_of(" \t");
        const size_t b = address.find_last_not_of(" \t");
        if (a != std::string::npos)
            return address.substr(a, b - a + 1);
    }
    return {};
}

void WriteProductKey(const QString& programFolder, const QString& exeName, const std::string& version,
                     const QString& campaignsFolder)
{
    RegistryStore reg;
    const bool existed = reg.KeyExists(ProductKey);
    if (!reg.OpenKey(ProductKey, true))
        return;
    reg.WriteString("Product", fixed_names::ProductTitle);
    reg.WriteString("Exefile", cp1252::FromQString(exeName));
    reg.WriteString("Path", cp1252::FromQString(programFolder));
    reg.WriteString("Version", version);
    if (existed && reg.OpenKey(Key("Paths"), true)) {
        QDir().mkpath(campaignsFolder);
        reg.WriteString("Campaigns", cp1252::FromQString(campaignsFolder));
    }
}

void LoadSettings(TShellSettings& s, TLoadReport* report)
{
    {
        Reader r("Filenames", report);
        ReadKeys(r, s);
    }
    { Reader r("Actions", report); }
    {
        Reader r("Test", report);
        if (s.TestAddress.empty())
            s.TestAddress = GetDefaultAccountEmail();
        ReadKeys(r, s);
        const size_t a = s.TestAddress.find_first_not_of(" \t\r\n");
        const size_t b = s.TestAddress.find_last_not_of(" \t\r\n");
        s.TestAddress = a == std::string::npos ? std::string() : s.TestAddress.substr(a, b - a + 1);
    }
    {
        Reader r("Send", report);
        s.CheckList = 63;
        ReadKeys(r, s);
    }
    {
        Reader r("Smtp", report);
        TSmtpDefaults& m = s.Smtp;
        ReadKeys(r, s);
        bool enciphered = false;
        r.Bool("PassEncryted", enciphered);
        if (enciphered) {
            std::string stored;
            r.Str("Password", stored);
            // A damaged value reads as no password; the other values still load.
            m.Password.clear();
            r.Guard("Password", [&] { m.Password = DecipherPassword(stored); });
        } else {
            r.Str("Password", m.Password);
        }
        std::string logFile;
        r.Str("Logfile", logFile);
        if (!logFile.empty()) {
            const QString name = cp1252::ToQString(logFile);
            m.LogFile = QDir::isAbsolutePath(special_folders::ToNative(name))
                ? special_folders::ToNative(name)
                : QDir(special_folders::ProgramFolder()).filePath(special_folders::ToNative(name));
        }
    }
    {
        Reader r("Paths", report);
        for (int kind = 0; kind < kFileKindCount; ++kind) {
            s.Paths[kind].clear();
            if (!FileKindIsRemembered(kind))
                continue;
            s.Paths[kind] = cp1252::FromQString(GetDefaultFolder(kind));
            r.Str(kFileKindNames[kind], s.Paths[kind]);
            QDir().mkpath(special_folders::ToNative(cp1252::ToQString(s.Paths[kind])));
        }
    }
    {
        Reader r("Options", report);
        ReadKeys(r, s);
        int setup = s.Setup.Value();
        r.Int("Setup", setup);
        s.Setup.Set(setup);
    }
    {
        RegistryStore probe;
        s.WindowKeyFound = probe.KeyExists(Key("Window"));
        Reader r("Window", report);
        if (s.WindowKeyFound) {
            int state = int(s.WindowState);
            r.Int("State", state);
            s.WindowState = state == 1 ? TWindowState::Minimized : state == 2 ? TWindowState::Maximized : TWindowState::Normal;
            if (s.WindowState == TWindowState::Normal) {
                int left = s.Bounds.left(), top = s.Bounds.top(), width = s.Bounds.width(), height = s.Bounds.height();
                r.Int("Left", left);
                r.Int("Top", top);
                r.Int("Width", width);
                r.Int("Height", height);
                // Within what a rectangle can hold; the window fits them to its screens.
                constexpr int kFar = 1 << 20;
                s.Bounds = QRect(std::clamp(left, -kFar, kFar), std::clamp(top, -kFar, kFar), std::clamp(width, 0, kFar),
                                 std::clamp(height, 0, kFar));
            }
        }
    }
    {
        Reader r("Header", report);
        ReadKeys(r, s);
    }
    {
        Reader r("Header\\XMailers", report);
        ReadList(r, s.XMailers);
    }
    {
        Reader r("Header\\Charsets", report);
        ReadList(r, s.Charsets);
    }
    {
        Reader r(nullptr, report);
        r.Bool("FirstTime", s.FirstTime);
    }
}

void SaveSettings(const TShellSettings& s)
{
    RegistryStore reg;
    auto open = [&](const char* sub) { return reg.OpenKey(Key(sub), true); };
    // Every sub-key is made, even one that holds no value of the table.
    for (const char* sub : {"Filenames", "Actions", "Test", "Smtp", "Send", "Options", "Header"})
        if (open(sub))
            WriteKeys(reg, sub, s);
    if (open("Smtp")) {
        reg.WriteBool("PassEncryted", true);
        reg.WriteString("Password", EncipherPassword(s.Smtp.Password));
    }
    if (open("Paths"))
        for (int kind = 0; kind < kFileKindCount; ++kind)
            reg.WriteString(kFileKindNames[kind], s.Paths[kind]);
    if (open("Options"))
        reg.WriteInteger("Setup", s.Setup.Value());
    if (open("Window")) {
        reg.WriteInteger("State", int(s.WindowState));
        if (s.WindowState == TWindowState::Normal) {
            reg.WriteInteger("Left", s.Bounds.left());
            reg.WriteInteger("Top", s.Bounds.top());
            reg.WriteInteger("Width", s.Bounds.width());
            reg.WriteInteger("Height", s.Bounds.height());
        }
    }
    WriteList("Header\\XMailers", s.XMailers);
    WriteList("Header\\Charsets", s.Charsets);
    if (reg.OpenKey(ProductKey, true))
        reg.WriteBool("FirstTime", false);
}

bool LoadOptionsIni(const QString& path, TOptionsIni& o)
{
    ProfileIni ini(path);
    o.ShowIcon = ini.ReadBool("Menu Options", "Show Icon", true);
    o.XpStyle = ini.ReadInteger("Menu Options", "Xp Style", 0);
    o.HintHidePause = ini.ReadInteger("Menu Options", "Hint Hide Pause", 50);
    o.EncMoreThan127 = ini.ReadBool("HOT", "EncMoreThan127", false);
    o.NotPersoDynMsgID = ini.ReadBool("HOT", "NotPersoDynMsgID", true);
    o.ShowKeys = ini.ReadBool("HOT", "ShowKeys", false);
    o.LngDynChange = ini.ReadBool("HOT", "LngDynChange", false);
    o.TimeOutGet = ini.ReadInteger("HOT", "TimeOut_Get", 15000);
    o.TimeOutCheck = ini.ReadInteger("HOT", "TimeOut_Check", 5000);
    o.TimeOutTrack = ini.ReadInteger("HOT", "TimeOut_Track", 15000);
    o.PasswordKey = ini.ReadString("HOT", "PasswordKey", "");
    try {
        ini.SetAutoSave(false);
        ini.WriteBool("HOT", "EncMoreThan127", o.EncMoreThan127);
        ini.WriteBool("HOT", "NotPersoDynMsgID", o.NotPersoDynMsgID);
        ini.WriteInteger("HOT", "TimeOut_Get", o.TimeOutGet);
        ini.WriteInteger("HOT", "TimeOut_Check", o.TimeOutCheck);
        ini.WriteInteger("HOT", "TimeOut_Track", o.TimeOutTrack);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ini.UpdateFile();
    } catch (const EKestrapError&) {
        return false;
    }
    return true;
}
