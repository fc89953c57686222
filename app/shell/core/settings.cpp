/*
 * Moves the program's settings between a TShellSettings and the registry store, and reads the
 * options file. LoadSettings expects defaults already in the structure and opens a Reader for each
 * sub-key; the Reader replaces a default when a usable value is found and notes failures in the
 * report. SaveSettings walks the same table of keys in the other direction, with the values that
 * need their own rule written beside it. Loading tolerates bad values one at a time, while saving
 * throws when a key cannot be made. The window and folder helpers supply or correct values around
 * this.
 */
#include "app/shell/core/settings.h"

#include "foundation/data_folder.h"
#include "foundation/password_cipher.h"
#include "foundation/settings_files.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"

#include <QDir>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <variant>

namespace {
using fixed_names::ProductKey;

// The full range of int, so the range test in Reader::Int refuses nothing for fields that name no
// limits.
constexpr TSettingRange kAnyNumber{INT_MIN, INT_MAX};

// The index is the file kind, and the text is also the value name under "Paths". Reordering would
// attach stored folders to other kinds; renaming would lose them.
constexpr const char* kFileKindNames[kFileKindCount] = {
    "Campaigns", "Images", "Sounds", "Html", "Text", "Dest", "Log", "Files",
    "BlackList", "Database", "LocalFiles", "Batch", "Styles", "Wab", "Templates", "ExportMap",
};

// The registry's file as the user's notes name it.
std::string HiveShown()
{
    return cp1252::FromQString(QDir::toNativeSeparators(RegistryStore::HiveFile(RegRoot::CurrentUser)));
}

std::string Key(const char* sub)
{
    return std::string(ProductKey) + "\\" + sub;
}

// One sub-key being read: each value on its own, a failure noted and skipped.
class Reader {
public:
    Reader(const char* sub, TLoadReport* report) : FSub(sub), FReport(report)
    {
        // A null sub-key means the product key itself. The open may create the key, so whoever
        // needs to know whether it existed must ask before building a Reader.
        FOpen = FReg.OpenKey(sub ? Key(sub) : std::string(ProductKey), true);
    }
    bool Open() const { return FOpen; }
    RegistryStore& Reg() { return FReg; }

    void Str(const char* name, std::string& value)
    {
        Guard(name, [&] {
            if (!FReg.ValueExists(name))
                return;
            // An empty stored text is treated like a missing one: the value keeps what it held, so
            // a default cannot be overridden with nothing.
            std::string text = FReg.ReadString(name);
            if (!text.empty())
                value = std::move(text);
        });
    }
    // A value outside `range` is refused (the report says so) and `value`
    // keeps its default.
    void Int(const char* name, int& value, TSettingRange range = kAnyNumber)
    {
        Guard(name, [&] {
            if (!FReg.ValueExists(name))
                return;
            const int read = FReg.ReadInteger(name);
            if (read >= range.Min && read <= range.Max)
                value = read;
            else if (FReport)
                FReport->Notes.Refused(HiveShown(), std::string(Sub()) + "\\" + name, std::to_string(read), range,
                                       value);
        });
    }
    void Bool(const char* name, bool& value)
    {
        Guard(name, [&] {
            if (FReg.ValueExists(name))
                value = FReg.ReadBool(name);
        });
    }
    // The three overloads share one shape so that ReadKeys can call Read for any field and let the
    // field's type choose. The range matters to numbers alone.
    void Read(const char* name, std::string& value, TSettingRange) { Str(name, value); }
    void Read(const char* name, int& value, TSettingRange range) { Int(name, value, range); }
    void Read(const char* name, bool& value, TSettingRange) { Bool(name, value); }
    const char* Sub() const { return FSub ? FSub : ""; }
    void Guard(const char* name, const std::function<void()>& read)
    {
        // When the key did not open, reads are skipped without a note and the defaults stay.
        if (!FOpen)
            return;
        // The readers assign after the registry call has returned, so a throwing read leaves the
        // old value in place. Other exception types pass through to the caller.
        try {
            read();
        } catch (const EKestrapError&) {
            if (!FReport)
                return;
            // The name is recorded with its sub-key, such as "Send\MaxCount", and the note reuses
            // that same text.
            FReport->Failed.push_back(std::string(Sub()) + "\\" + name);
            FReport->Notes.Add(FormatTexts("qsSettingUnreadable", {HiveShown(), FReport->Failed.back()}));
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
// The member pointer fixes where the value lives and also its stored type: text, number or yes/no.
// Changing a field's type therefore changes how existing stored values are read.
struct TSettingKey {
    const char* Sub;
    const char* Name;
    TSettingField Field;
    bool Saved = true;  // false: read only, never written back
    TSettingRange Range = kAnyNumber;  // a number outside it is refused
};

// A new plain setting needs one row here, but its Sub must be one for which LoadSettings calls
// ReadKeys and which the loop in SaveSettings lists. Otherwise the row is passed over without any
// message.
const TSettingKey kSettingKeys[] = {
    {"Filenames", "LastCampaign", &TShellSettings::LastCampaign},
    {"Filenames", "TextImport", &TShellSettings::TextImport},
    {"Filenames", "Text2Html", &TShellSettings::Text2Html},
    {"Test", "Address", &TShellSettings::TestAddress},
    {"Send", "QuickSend", &TShellSettings::QuickSend},
    {"Send", "MaxCount", &TShellSettings::MaxCount, true, setting_ranges::Count},
    {"Send", "PauseType", &TShellSettings::PauseType, true, setting_ranges::PauseKind},
    {"Send", "PauseCount", &TShellSettings::PauseCount, true, setting_ranges::Count},
    {"Send", "LogUse", &TShellSettings::LogUse},
    {"Send", "CheckList", &TShellSettings::CheckList, true, setting_ranges::Byte},
    {"Send", "SentCount", &TShellSettings::SentCount, true, setting_ranges::Count},
    {"Send", "NoMoreTrackingAsk", &TShellSettings::NoMoreTrackingAsk},
    {"Send", "TrackingUsbKind", &TShellSettings::TrackingUsbKind, true, setting_ranges::UnsubscribeKind},
    {"Send", "TrackingUsbTheme", &TShellSettings::TrackingUsbTheme},
    {"Smtp", "Server", &TSmtpDefaults::Server},
    {"Smtp", "Sender", &TSmtpDefaults::Sender},
    {"Smtp", "Port", &TSmtpDefaults::Port, true, setting_ranges::Port},
    {"Smtp", "Timeout", &TSmtpDefaults::Timeout, true, setting_ranges::SmtpTimeout},
    {"Smtp", "Auth", &TSmtpDefaults::Auth},
    {"Smtp", "Username", &TSmtpDefaults::Username},
    {"Options", "HistoryKey", &TShellSettings::HistoryKey, false},
    {"Options", "NoMore", &TShellSettings::NoMore, true, setting_ranges::Byte},
    {"Header", "Sender", &TShellSettings::HeaderSender},
    {"Header", "ReplyTo", &TShellSettings::HeaderReplyTo},
    {"Header", "Charset", &TShellSettings::HeaderCharset},
};

// The pair of overloads hides whether a field sits in the settings or in their Smtp part. S is a
// template parameter so that the same code gives a writable field when loading and a const one
// when saving.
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
    // Rows are chosen by comparing Sub with the Reader's own sub-key, so a Reader on the product
    // key, whose Sub is empty, gets none of them.
    for (const TSettingKey& k : kSettingKeys)
        if (std::strcmp(k.Sub, r.Sub()) == 0)
            std::visit([&](auto field) { r.Read(k.Name, FieldOf(s, field), k.Range); }, k.Field);
}

// The overload taken decides the registry type, and it must stay in step with the Reader::Read
// overload for the same field type.
void WriteValue(RegistryStore& reg, const char* name, const std::string& value) { reg.WriteString(name, value); }
void WriteValue(RegistryStore& reg, const char* name, int value) { reg.WriteInteger(name, value); }
void WriteValue(RegistryStore& reg, const char* name, bool value) { reg.WriteBool(name, value); }

// The table's values of the sub-key `sub`, into the key open in `reg`.
void WriteKeys(RegistryStore& reg, const char* sub, const TShellSettings& s)
{
    // `sub` merely selects the rows; the caller must already have opened that key in `reg`, or the
    // values land under another one.
    for (const TSettingKey& k : kSettingKeys)
        if (k.Saved && std::strcmp(k.Sub, sub) == 0)
            std::visit([&](auto field) { WriteValue(reg, k.Name, FieldOf(s, field)); }, k.Field);
}

bool StartsNoCase(const std::string& text, const char* prefix)
{
    // Setting bit 0x20 folds ASCII letters to lower case, which suits a prefix made of letters, as
    // here. A text shorter than the prefix does not match.
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || (text[i] | 0x20) != (prefix[i] | 0x20))
            return false;
    return true;
}

void ReadList(Reader& r, std::vector<std::string>& list)
{
    // A count is believed as far as the entries go.
    int held = 0;
    // Finds the highest entry number plus one: "Entry0" and "Entry12" give 13. The length limit
    // leaves at most nine digits, so the number and the added one fit an int.
    if (r.Open())
        for (const std::string& name : r.Reg().GetValueNames())
            if (name.size() > 5 && name.size() < 15 && StartsNoCase(name, "Entry") &&
                name.find_first_not_of("0123456789", 5) == std::string::npos)
                held = std::max(held, std::atoi(name.c_str() + 5) + 1);
    // Refused, it reads the entries held.
    int count = r.Open() && r.Reg().ValueExists("Count") ? held : 0;
    // With Entry0 to Entry2 stored, a Count of 2 reads two entries, while a Count of 5000 is
    // refused and three are read. This keeps a damaged count from driving a huge loop.
    r.Int("Count", count, {0, held});
    // A missing Count, or one of 0, leaves the list the caller passed in, so the default entries
    // survive.
    if (count <= 0)
        return;
    list.clear();
    for (int i = 0; i < count; ++i) {
        // A gap in the numbering becomes an empty entry, so the later ones keep their positions.
        std::string entry;
        r.Str(("Entry" + std::to_string(i)).c_str(), entry);
        list.push_back(entry);
    }
}

// A key that cannot be made means the settings cannot be saved: said to the
// caller, never skipped in silence.
void OpenForWriting(RegistryStore& reg, const char* sub)
{
    if (!reg.OpenKey(sub ? Key(sub) : std::string(ProductKey), true))
        throw ERegistryException("Cannot create the key " + std::string(sub ? sub : "") + " in " +
                                 cp1252::FromQString(RegistryStore::HiveFile(RegRoot::CurrentUser)));
}

void WriteList(const char* sub, const std::vector<std::string>& list)
{
    RegistryStore reg;
    OpenForWriting(reg, sub);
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
    // Done last, so every accepted change marks the flags as applied, and even clearing the
    // Applied bit itself leaves it set.
    FValue |= 1 << Applied;
}

const char* FileKindName(int kind)
{
    // An unknown kind gives an empty text, not a null pointer, so the result can be used as a
    // string directly.
    return kind >= 0 && kind < kFileKindCount ? kFileKindNames[kind] : "";
}

bool FileKindIsRemembered(int kind)
{
    // By the name table these are Campaigns, Images, Sounds, Log and ExportMap. LoadSettings
    // leaves the path of every other kind empty.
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
    // The first screen is the answer when the saved window touches none of them, for example after
    // a monitor was unplugged.
    QRect target = screens.first();
    qint64 best = 0;
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(saved);
        const qint64 area = shown.isEmpty() ? 0 : qint64(shown.width()) * shown.height();
        // The screen showing the largest part of the window wins; on a tie the earlier one stays.
        if (area > best) {
            best = area;
            target = screen;
        }
    }
    QSize size = saved.size();
    // An invalid or very small size is replaced by the default for the chosen screen, while the
    // saved position is still used below.
    if (!saved.isValid() || size.width() < 200 || size.height() < 150)
        size = DefaultWindowBounds(target.width(), target.height()).size();
    // Must come before the clamps: a size larger than the screen would put their upper limit below
    // the lower one, which std::clamp does not allow.
    size = size.boundedTo(target.size());
    // QRect::right() is left plus width minus 1, hence the + 1. On a screen from 0 to 1919, a
    // window 800 wide can start at 1120 at most.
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
        // A campaigns folder beside the program takes precedence when it exists; otherwise one
        // under the user's documents is named, without being created here.
        const QString own = special_folders::FindNoCase(program, QStringLiteral("Campaigns"));
        if (QFileInfo(own).isDir())
            return special_folders::WithSlash(own);
        // Joined without a separator, so the documents folder has to end in a slash. The music
        // folder below is used the same way.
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
    // The two places are tried in order, and the first that yields an address which is not blank
    // wins. A default account without an address moves the search on to the next.
    for (const char* manager : {"\\Software\\Microsoft\\Internet Account Manager",
                                "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager"}) {
        const std::string account = RegReadString(RegRoot::CurrentUser, manager, "Default Mail Account");
        if (account.empty())
            continue;
        std::string address = RegReadString(RegRoot::CurrentUser, std::string(manager) + "\\Accounts\\" + account,
                                            "SMTP Email Address");
        const size_t a = address.find_first_not_of(" \t");
        const size_t b = address.find_last_not_of(" \t");
        // Both ends are trimmed: " a@b " has a = 1 and b = 3, so three characters are kept.
        if (a != std::string::npos)
            return address.substr(a, b - a + 1);
    }
    return {};
}

void WriteProductKey(const QString& programFolder, const QString& exeName, const std::string& version,
                     const QString& campaignsFolder)
{
    RegistryStore reg;
    // Asked before OpenKey, which may create the key and would make the answer true every time.
    const bool existed = reg.KeyExists(ProductKey);
    if (!reg.OpenKey(ProductKey, true))
        return;
    reg.WriteString("Product", fixed_names::ProductTitle);
    reg.WriteString("Exefile", cp1252::FromQString(exeName));
    reg.WriteString("Path", cp1252::FromQString(programFolder));
    reg.WriteString("Version", version);
    // The campaigns folder is recorded only when the product key was there before this call.
    // Opening "Paths" redirects `reg`, so the product values above have to be written first.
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
        // The mail account's address is put in before the stored values are read, so a stored
        // address replaces it. A value the caller already set is not looked up again.
        if (s.TestAddress.empty())
            s.TestAddress = GetDefaultAccountEmail();
        ReadKeys(r, s);
        // Line ends are trimmed as well as blanks, and a value of nothing but white space becomes
        // empty.
        const size_t a = s.TestAddress.find_first_not_of(" \t\r\n");
        const size_t b = s.TestAddress.find_last_not_of(" \t\r\n");
        s.TestAddress = a == std::string::npos ? std::string() : s.TestAddress.substr(a, b - a + 1);
    }
    {
        Reader r("Send", report);
        // Set whatever the caller passed in, so a missing or refused CheckList gives 63.
        s.CheckList = 63;
        ReadKeys(r, s);
    }
    {
        Reader r("Smtp", report);
        TSmtpDefaults& m = s.Smtp;
        ReadKeys(r, s);
        bool enciphered = false;
        // The flag decides how the password is read. Its name must stay spelled as in
        // SaveSettings: if the two differed, an enciphered password would be taken as plain text.
        r.Bool("PassEncryted", enciphered);
        if (enciphered) {
            std::string stored;
            r.Str("Password", stored);
            // A damaged value reads as no password; the other values still load.
            m.Password.clear();
            r.Guard("Password", [&] { m.Password = DecipherPassword(stored); });
        } else {
            // Without the flag the stored text is the password itself; the next SaveSettings
            // writes it enciphered.
            r.Str("Password", m.Password);
        }
        std::string logFile;
        r.Str("Logfile", logFile);
        // Its folder is made here, so that the transcript finds it at the end of a send.
        m.LogFile = ExpandFileNameFrom(cp1252::ToQString(logFile), special_folders::ProgramFolder());
    }
    {
        Reader r("Paths", report);
        for (int kind = 0; kind < kFileKindCount; ++kind) {
            // Cleared for every kind, so a path the caller passed in does not survive for kinds
            // that are not remembered.
            s.Paths[kind].clear();
            if (!FileKindIsRemembered(kind))
                continue;
            s.Paths[kind] = cp1252::FromQString(GetDefaultFolder(kind));
            // The default is already in place, so a missing or unreadable path falls back to it.
            // The folder is then created in either case.
            r.Str(kFileKindNames[kind], s.Paths[kind]);
            QDir().mkpath(special_folders::ToNative(cp1252::ToQString(s.Paths[kind])));
        }
    }
    {
        Reader r("Options", report);
        ReadKeys(r, s);
        // Starts from the current flags, so a missing or refused value changes nothing when it is
        // set back.
        int setup = s.Setup.Value();
        r.Int("Setup", setup, setting_ranges::Byte);
        s.Setup.Set(setup);
    }
    {
        // A separate probe is needed because the Reader just below may create the key, and
        // WindowKeyFound would then be true on a first run too.
        RegistryStore probe;
        s.WindowKeyFound = probe.KeyExists(Key("Window"));
        Reader r("Window", report);
        if (s.WindowKeyFound) {
            int state = int(s.WindowState);
            r.Int("State", state);
            // A number other than 1 or 2 counts as a normal window.
            s.WindowState = state == 1 ? TWindowState::Minimized : state == 2 ? TWindowState::Maximized : TWindowState::Normal;
            // Bounds are read for a normal window alone, matching what SaveSettings writes; in the
            // other states the caller's bounds remain.
            if (s.WindowState == TWindowState::Normal) {
                int left = s.Bounds.left(), top = s.Bounds.top(), width = s.Bounds.width(), height = s.Bounds.height();
                r.Int("Left", left);
                r.Int("Top", top);
                r.Int("Width", width);
                r.Int("Height", height);
                // Within what a rectangle can hold; the window fits them to its screens.
                constexpr int kFar = 1 << 20;
                // With each number held to 1048576 either way, left plus width cannot overflow an
                // int. A width of 0 makes an invalid rectangle, which FitWindowBounds replaces
                // with a default size.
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
    // One store is used for the whole save, and each open moves it to another key, so every write
    // belongs to the latest open. A key that cannot be made throws out of here and the keys after
    // it are not written.
    RegistryStore reg;
    auto open = [&](const char* sub) { OpenForWriting(reg, sub); };
    // Every sub-key is made, even one that holds no value of the table.
    for (const char* sub : {"Filenames", "Actions", "Test", "Smtp", "Send", "Options", "Header"}) {
        open(sub);
        WriteKeys(reg, sub, s);
    }
    open("Smtp");
    // Flag and password are written together, since LoadSettings needs the flag to know how to
    // read the text.
    reg.WriteBool("PassEncryted", true);
    reg.WriteString("Password", EncipherPassword(s.Smtp.Password));
    open("Paths");
    // All kinds are written, including the empty paths of those not remembered; LoadSettings does
    // not read these back.
    for (int kind = 0; kind < kFileKindCount; ++kind)
        reg.WriteString(kFileKindNames[kind], s.Paths[kind]);
    open("Options");
    reg.WriteInteger("Setup", s.Setup.Value());
    open("Window");
    {
        // The enum's numbers are the stored format: LoadSettings takes 1 as minimized and 2 as
        // maximized, so renumbering the enum would alter saved states.
        reg.WriteInteger("State", int(s.WindowState));
        // For a minimized or maximized window the bounds stored earlier are left untouched.
        if (s.WindowState == TWindowState::Normal) {
            reg.WriteInteger("Left", s.Bounds.left());
            reg.WriteInteger("Top", s.Bounds.top());
            reg.WriteInteger("Width", s.Bounds.width());
            reg.WriteInteger("Height", s.Bounds.height());
        }
    }
    WriteList("Header\\XMailers", s.XMailers);
    WriteList("Header\\Charsets", s.Charsets);
    // Comes last, so a save that fails earlier leaves the FirstTime mark as it was.
    open(nullptr);
    reg.WriteBool("FirstTime", false);
}

bool LoadOptionsIni(const QString& path, TOptionsIni& o, TSettingsNotes* notesIn)
{
    ProfileIni ini(path);
    TSettingsNotes ignored;
    // Callers that want no notes pass null; a local collector stands in, so the code below needs
    // no test for it.
    TSettingsNotes& notes = notesIn ? *notesIn : ignored;
    const std::string shown = cp1252::FromQString(QDir::toNativeSeparators(path));
    const auto number = [&](const char* section, const char* key, int def, TSettingRange range) {
        return ReadSettingInteger(ini, section, key, def, range, notes, shown);
    };
    o.ShowIcon = ini.ReadBool("Menu Options", "Show Icon", true);
    o.XpStyle = number("Menu Options", "Xp Style", 0, setting_ranges::MenuStyle);
    o.HintHidePause = number("Menu Options", "Hint Hide Pause", 50, setting_ranges::HintHidePause);
    o.EncMoreThan127 = ini.ReadBool("HOT", "EncMoreThan127", false);
    o.NotPersoDynMsgID = ini.ReadBool("HOT", "NotPersoDynMsgID", true);
    o.ShowKeys = ini.ReadBool("HOT", "ShowKeys", false);
    o.LngDynChange = ini.ReadBool("HOT", "LngDynChange", false);
    o.TimeOutGet = number("HOT", "TimeOut_Get", 15000, setting_ranges::NetTimeout);
    o.TimeOutCheck = number("HOT", "TimeOut_Check", 5000, setting_ranges::NetTimeout);
    o.TimeOutTrack = number("HOT", "TimeOut_Track", 15000, setting_ranges::NetTimeout);
    o.PasswordKey = ini.ReadString("HOT", "PasswordKey", "");
    const auto service = [&](const char* key) {
        // An entry in the file decides even when it is empty, so an empty line there stops the
        // machine-wide value from being used.
        if (ini.ValueExists("Update", key))
            return TrimText(ini.ReadString("Update", key, ""));
        return TrimText(RegReadString(RegRoot::LocalMachine, std::string(ProductKey) + "\\Update", key));
    };
    o.UpdateService = service("Service");
    o.UsageReport = service("UsageReport");
    try {
        // The writes below are gathered and go out together at UpdateFile. They put the values in
        // use back into the file, so the entries can be found and edited there.
        ini.SetAutoSave(false);
        ini.WriteBool("HOT", "EncMoreThan127", o.EncMoreThan127);
        ini.WriteBool("HOT", "NotPersoDynMsgID", o.NotPersoDynMsgID);
        ini.WriteInteger("HOT", "TimeOut_Get", o.TimeOutGet);
        ini.WriteInteger("HOT", "TimeOut_Check", o.TimeOutCheck);
        ini.WriteInteger("HOT", "TimeOut_Track", o.TimeOutTrack);
        // The folder may not exist yet on a first run, and it has to be there before UpdateFile.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ini.UpdateFile();
    } catch (const EKestrapError&) {
        // False speaks of the writing alone: the options were filled in before the try and can be
        // used.
        return false;
    }
    return true;
}

bool CheckSettingsFiles(const QString& optionsIni, const QString& campaignsIni, TSettingsNotes& notes)
{
    const QString hive = RegistryStore::HiveFile(RegRoot::CurrentUser);
    const bool folderTaken = MakeSettingsFolder(QFileInfo(hive).absolutePath(), notes);
    // The call stands on the left of the || so that the file is checked even when its folder had
    // to be dealt with; swapped, a true folderTaken would skip it.
    const bool hiveDamaged = SetAsideDamagedSettingsFile(hive, notes) || folderTaken;
    for (const QString& file : {optionsIni, campaignsIni}) {
        MakeSettingsFolder(QFileInfo(file).absolutePath(), notes);
        // What happens to the two ini files reaches the caller through the notes; the returned
        // value concerns the registry's file alone.
        SetAsideDamagedSettingsFile(file, notes);
    }
    return hiveDamaged;
}
