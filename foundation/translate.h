#pragma once
// The language dictionary: every text the program shows comes from
// "Datas/Loc/languages.bdd" by key ("qsFileChanged"), in the interface
// language. Also the charset dictionary "Charsets.bdd", the caption tables
// handed to the higher libraries, and the run-time language switch.
//
// Texts are Windows-1252 bytes. Windows and higher libraries take part through
// hooks they register at start-up; until then those steps do nothing.
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One row of a dictionary file: field 0 key, 1 French, 2 other language,
// 3 alias (in "Charsets.bdd": name, French label, other label).
struct TLangRow {
    std::string Key, French, Other, Alias;
};

// Reads the rows of a dictionary file (a list file, TAB separated, with or
// without its embedded table definition, its body plain or compressed).
// False, with no rows, when a compressed body does not inflate to the length
// its header records, or when the file, saved again as UTF-8, holds a
// character Windows-1252 has not (a UTF-8 file is otherwise read back into
// Windows-1252).
bool ParseLanguageFile(std::string_view bytes, std::vector<TLangRow>& rows);

// Loads both dictionaries from Datas/Loc of the program folder (each only when
// not loaded yet); a missing file leaves an empty dictionary.
void OpenLanguageFiles();
// Why the language dictionary cannot serve: "missing", "not a dictionary"
// (no list-file header), "cut short" (a body shorter than its header
// says), "damaged" (a body that does not inflate), "not Windows-1252 text"
// (saved again as UTF-8 with characters Windows-1252 has not) or "empty";
// empty text when it is whole. A dictionary saved again as UTF-8 is read
// back into Windows-1252. The second form checks the file's bytes.
std::string LanguageFileProblem();
std::string LanguageFileProblem(std::string_view bytes);
// The dictionary's file in the program folder.
QString LanguageFilePath();
void CloseLanguageFiles();
bool LanguageFilesLoaded();
// Replaces the language dictionary by these rows (sorted here); for tests and
// tools. `charsets` likewise for the charset dictionary.
void SetLanguageRows(std::vector<TLangRow> rows);
void SetCharsetRows(std::vector<TLangRow> rows);
// The language rows, sorted on the key ignoring case and accents.
const std::vector<TLangRow>& LanguageRows();

// Interface language: "fr" (any case) selects the French column, anything
// else the other one. An empty code stores "FR".
void SetLanguage(std::string_view code);
const std::string& UILanguage();
bool IsFrenchUI();
// The installation language, read once at start-up ("US" when none).
void SetInstallLanguage(std::string_view code);
const std::string& InstallLanguage();

// The text of `key` in the interface language, "|" turned into CR LF. A key
// missing from the dictionary gives the key itself, and a complaint when
// `complain` is set. An empty text follows the row's alias key.
std::string Translate(std::string_view key, bool complain = true);
// A dictionary text with its "%s" replaced, in order, by `args`.
std::string FormatTexts(std::string_view key, std::initializer_list<std::string_view> args);
// Translate without complaint, then every reference "~Key" (ending at a
// double quote) replaced by the text of that key.
std::string TranslateRefs(std::string_view key);
// Translate for widgets: CR LF becomes a plain line break.
QString TranslateQ(std::string_view key, bool complain = true);
// Program text for a widget: Windows-1252 to QString, CR LF to "\n".
QString UiText(std::string_view text);

// Where a missing or empty key is reported: by default the key goes to the
// clipboard and the message "Localization Error : <key> (in clipboard)" is
// shown by the message window installed by the UI library (else logged),
// once the event loop runs again (never inside the paint or layout that asked),
// and once per key until the dictionaries are closed.
// Returns the sink in place before; an empty function restores the default.
using TLocalizationSink = std::function<void(const std::string& key)>;
TLocalizationSink SetLocalizationSink(TLocalizationSink sink);
// The plain message window of the default sink (text, Ok button).
void SetPlainMessageHook(std::function<void(const QString& text)> hook);
void ComplainMissingKey(const std::string& key);

// Charsets, in file order; names compared without regard to case.
void ListCharsets(std::vector<std::string>& list, bool clear);
std::string GetCharsetLabel(std::string_view name);
bool IsKnownCharset(std::string_view name);

// Help file of a language: the program folder's Datas/Loc/"Kestrap 2 <code>.chm",
// the same at start-up and after a language switch.
QString HelpFileName(std::string_view code);

// ---- Caption tables for the higher libraries ----

// User content kinds 4113 to 4117, registered with the data-list library.
struct TUserContentKind {
    int Kind;
    std::string Caption, Keywords, ShortName;
};
std::vector<TUserContentKind> UserContentKinds();

struct TDataListTexts {
    std::string ContentBackup, ContentState, ChampStr;
    std::vector<std::string> FieldContents;   // content kinds 1 to 24
    std::string ColumnProps[4];               // name, name, content, visible
    std::string MarkStrNo, MarkStrYes, Number;
    std::string ListFileFilter;               // "Text files (*.txt;*.csv)|..."
    std::string Col, Index, NumberShorten, All;
    std::string FieldTypes[5];                // string, integer, decimal, bool, date
    std::string NoEmailField, IncorrectField;
    std::vector<std::string> UserFields;      // 4113 to 4117
};
struct TGtrTexts {
    std::string Unreachable, Blocked, UpToDate;  // UpToDate holds "%s"
};
struct TMapTexts {
    // Both the installation and the interface language are French.
    bool ShowMap = false;
    std::vector<std::string> Captions;  // in the order of MapCaptionKeys()
};
const std::vector<std::string_view>& MapCaptionKeys();

// Each loader builds its table, keeps it (readable below) and hands it to
// the hook of the library that shows it.
void TranslateDataListTexts();
void TranslateGtrTexts();
void TranslateMapTexts();
const TDataListTexts& DataListTexts();
const TGtrTexts& GtrTexts();
const TMapTexts& MapTexts();

// ---- Hooks registered by the windows and libraries above ----
struct TLanguageHooks {
    std::function<void(const std::vector<TUserContentKind>&)> RegisterUserContentKinds;
    std::function<void(const TDataListTexts&)> ApplyDataListTexts;
    std::function<void(const TGtrTexts&)> ApplyGtrTexts;
    std::function<void(const TMapTexts&)> ApplyMapTexts;
    // Language switch, in this order: write the header and sending pages
    // back into the campaign; reload the four embedded pages; (wait until
    // PagesLoaded answers true, at most PageWaitMs); refill the pages; take
    // the new help file; refresh what the main window derives from its texts
    // once every translated window has been translated again.
    std::function<void()> SaveEditedPages;
    std::function<void()> ReloadPages;
    std::function<bool()> PagesLoaded;
    std::function<void()> RefillPages;
    std::function<void(const QString& helpFile)> SetHelpFile;
    std::function<void()> AfterWindowsTranslated;
    int PageWaitMs = 10000;
};
// The hooks in place; set the members you own.
TLanguageHooks& LanguageHooks();

// Translated windows register here to be translated again after a switch,
// in registration order. Returns a handle for RemoveRetranslator.
int AddRetranslator(std::function<void()> retranslate);
void RemoveRetranslator(int handle);

// Run-time change of the interface language ("FR" or "US").
void SwitchLanguage(std::string_view code);
