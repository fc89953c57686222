/*
 * Loads the dictionary files, looks texts up by key in French or the other language, and runs the
 * switch between them. DictionaryBody strips the header, inflates and fixes the encoding,
 * ParseLanguageFile splits the rows, and SetLanguageRows sorts them because FindRow searches by
 * halves. The state is kept in one object behind Dicts(); until rows are set there, Translate
 * gives keys back unchanged. A missing text goes to ComplainMissingKey, which calls the installed
 * sink or a default that reports once per key. SwitchLanguage sets the language first, then runs
 * page hooks, window retranslators and finally the shared text tables.
 */
#include "foundation/translate.h"

#include "foundation/text_kernel.h"
#include "platform/cp1252.h"
#include "platform/process_messages.h"
#include "platform/special_folders.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtEndian>
#include <QtDebug>
#include <algorithm>
#include <optional>
#include <set>

namespace {

constexpr std::string_view kListFileMarker = "{RODAZUDAZED}";
const char* const kLanguageFile = "Datas/Loc/languages.bdd";
const char* const kCharsetFile = "Datas/Loc/Charsets.bdd";

// An unset optional means not loaded, which differs from a loaded file without rows: in the first
// case lookups stay silent, in the second unknown keys can be reported.
struct TDictionaries {
    std::optional<std::vector<TLangRow>> Language;  // sorted on the key
    std::optional<std::vector<TLangRow>> Charsets;  // file order
    std::string UILanguage;
    std::string InstallLanguage = "US";
    TLocalizationSink Sink;
    std::function<void(const QString&)> PlainMessage;
    TLanguageHooks Hooks;
    std::vector<std::pair<int, std::function<void()>>> Retranslators;
    // Handles count up and are not reused, so a stale handle cannot remove another window's
    // callback.
    int NextRetranslator = 1;
    TDataListTexts DataList;
    TGtrTexts Gtr;
    TMapTexts Map;
    std::set<std::string> ReportedKeys;  // missing keys already shown
};

// Built on first use, so it does not depend on the start-up order of other static objects. No lock
// guards it: callers must keep to one thread.
TDictionaries& Dicts()
{
    static TDictionaries d;
    return d;
}

// Folds the letters A to Z alone; accented bytes must be identical. Dictionary keys are compared
// with CompareFoldText instead, in step with their sort order.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// A list-file line: ends at LF, CR (CR LF counting as one) or NUL.
std::string_view NextHeaderLine(std::string_view bytes, std::size_t& pos)
{
    // The result is a view into the input, and `pos` ends behind the line break, so repeated calls
    // move forward until the end of the bytes.
    const std::size_t start = pos;
    while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r' && bytes[pos] != '\0')
        ++pos;
    std::string_view line = bytes.substr(start, pos - start);
    if (pos < bytes.size()) {
        if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n')
            ++pos;
        ++pos;
    }
    // Bytes up to the space count as blank, so a line of tabs or control characters also reads as
    // empty and can close the header.
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ')
        line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
        line.remove_suffix(1);
    return line;
}

// The items are views into the line, which must outlive them. An empty line gives one empty item.
std::vector<std::string_view> SplitTrimmed(std::string_view line, char sep, bool quotesGroup)
{
    std::vector<std::string_view> items;
    std::size_t i = 0;
    // The bound includes the end of the line, so a closing separator counts: "a;" gives "a" and an
    // empty item.
    while (i <= line.size()) {
        std::size_t j = i;
        bool quoted = false;
        while (j < line.size() && (line[j] != sep || quoted)) {
            if (quotesGroup && line[j] == '"')
                quoted = !quoted;
            ++j;
        }
        std::string_view item = line.substr(i, j - i);
        while (!item.empty() && static_cast<unsigned char>(item.front()) <= ' ')
            item.remove_prefix(1);
        while (!item.empty() && static_cast<unsigned char>(item.back()) <= ' ')
            item.remove_suffix(1);
        // Quotes are removed after trimming and only as a pair; a single one stays in the item.
        if (quotesGroup && item.size() >= 2 && item.front() == '"' && item.back() == '"')
            item = item.substr(1, item.size() - 2);
        items.push_back(item);
        if (j >= line.size())
            break;
        i = j + 1;
    }
    return items;
}

// The fallback covers empty text, text that is not a decimal number and values too large for an
// int.
int ToInt(std::string_view s, int fallback)
{
    if (s.empty())
        return fallback;
    bool ok = false;
    const int v = QByteArray(s.data(), int(s.size())).toInt(&ok);
    return ok ? v : fallback;
}

// The embedded table definition: accepted when it parses, with `bodyStart`
// after its closing empty line. Only its flags and body length matter to a
// dictionary.
bool ReadEmbeddedHeader(std::string_view bytes, std::size_t& bodyStart, int& flags, qint64& bodyLength)
{
    std::size_t pos = 0;
    // The marker must be the first line; any other start means there is no header.
    if (!SameText(NextHeaderLine(bytes, pos), kListFileMarker))
        return false;
    std::vector<std::string_view> lines;
    // The cap keeps a file without an empty line from being gathered whole as header lines.
    while (lines.size() < 128 && pos < bytes.size()) {
        std::string_view line = NextHeaderLine(bytes, pos);
        if (line.empty())
            break;
        lines.push_back(line);
    }
    if (lines.empty())
        return false;
    const auto items = SplitTrimmed(lines[0], ';', true);
    if (items.size() < 3)
        return false;
    const int sep = ToInt(items[0], 0);
    const int fieldCount = ToInt(items[1], 0);
    // The first line must be followed by at least as many lines as it announces fields: with 4
    // fields, 5 lines in all.
    if (sep < 1 || sep > 255 || fieldCount <= 0 || int(lines.size()) < fieldCount + 1)
        return false;
    // Bit 4 is cleared and bit 2 set whatever the file says, so 12 becomes 10. The caller tests
    // bit 8, which passes through unchanged.
    flags = (ToInt(items[2], 0) & ~4) | 2;
    // A missing, unreadable or negative length becomes 0, which later size checks take as no
    // promise.
    bodyLength = items.size() > 3 ? std::max(ToInt(items[3], 0), 0) : 0;
    bodyStart = pos;
    return true;
}

// A compressed body: one zlib stream that must give exactly `length` bytes.
std::optional<std::string> InflateBody(std::string_view stream, qint64 length)
{
    // zlib packs at most about 1032 to 1: a longer promise cannot be kept,
    // and must not size a buffer.
    if (length > qint64(stream.size()) * 1032 + 64)
        return std::nullopt;
    // qUncompress expects the unpacked size as four big-endian bytes before the zlib stream. The
    // file keeps that size in its header, so it is put in front here; 1000 becomes 00 00 03 E8.
    QByteArray framed(4, '\0');
    qToBigEndian(quint32(length), framed.data());
    framed.append(stream.data(), qsizetype(stream.size()));
    const QByteArray body = qUncompress(framed);
    // A failed inflate returns an empty array, so for a positive length this test catches damage
    // as well as a short result.
    if (body.size() < length)
        return std::nullopt;
    return std::string(body.constData(), std::size_t(length));
}

// One row: fields at TAB; blanks kept, quotes do not group, but a field
// between double quotes loses them.
TLangRow SplitRow(std::string_view line)
{
    std::string* fields[4];
    TLangRow row;
    fields[0] = &row.Key;
    fields[1] = &row.French;
    fields[2] = &row.Other;
    fields[3] = &row.Alias;
    std::size_t i = 0;
    int k = 0;
    // A short line leaves its last fields empty, and whatever follows the fourth field is ignored.
    // "k\t\tx" gives the key "k", an empty French text and "x" as the other one.
    while (i < line.size() && k < 4) {
        std::size_t j = line.find('\t', i);
        if (j == std::string_view::npos)
            j = line.size();
        std::string_view f = line.substr(i, j - i);
        // The size test keeps a field that is a single quote character, which would otherwise
        // count as its own opening and closing quote.
        if (f.size() > 1 && f.front() == '"' && f.back() == '"')
            f = f.substr(1, f.size() - 2);
        fields[k++]->assign(f);
        i = j + 1;
    }
    return row;
}

// The rows must be loaded, as the optional is read without a test. The pointer returned lasts
// until the rows are replaced or closed.
const TLangRow* FindRow(std::string_view key)
{
    const auto& rows = *Dicts().Language;
    // The order used here must be the one SetLanguageRows sorts by. The search stops at the first
    // of several equal keys, which after the stable sort is the first in the file.
    auto it = std::lower_bound(rows.begin(), rows.end(), key,
                               [](const TLangRow& r, std::string_view k) { return CompareFoldText(r.Key, k) < 0; });
    if (it == rows.end() || CompareFoldText(it->Key, key) != 0)
        return nullptr;
    return &*it;
}

// Texts leave Translate with CR LF breaks; UiText later reduces them to the single LF used in Qt
// texts.
void ReplaceBars(std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '|')
            out += "\r\n";
        else
            out += c;
    }
    text.swap(out);
}

// Follows aliases until a row has a text in the current language. An unknown key comes back as
// itself, while a known row without text or usable alias gives an empty string.
std::string TranslateChain(std::string_view key, bool complain, std::vector<const TLangRow*>& visited,
                           std::string_view original)
{
    const TLangRow* row = FindRow(key);
    if (!row) {
        if (complain)
            ComplainMissingKey(std::string(key));
        return std::string(key);
    }
    std::string result = IsFrenchUI() ? row->French : row->Other;
    if (result.empty()) {
        if (row->Alias.empty() || SameText(row->Alias, key)) {
            // Reported even when `complain` is false, since that flag concerns a key that has no
            // row.
            ComplainMissingKey(std::string(key));
        } else {
            // Rows are remembered by address, which ends circular aliases. If A points to B and B
            // back to A, both blank, the step at B finds A already visited, reports the key first
            // asked for and returns an empty text.
            visited.push_back(row);
            const TLangRow* next = FindRow(row->Alias);
            if (next && std::find(visited.begin(), visited.end(), next) != visited.end())
                ComplainMissingKey(std::string(original));  // aliases lead back: stop here
            else
                result = TranslateChain(row->Alias, true, visited, original);
        }
    }
    // A text that came through an alias has had its bars replaced one level down, so this pass
    // finds none in it.
    ReplaceBars(result);
    return result;
}

// A file that cannot be opened and an empty one both give an empty string, which
// LanguageFileProblem calls "missing".
std::string ReadFileBytes(const char* relative)
{
    QFile f(special_folders::FindNoCase(special_folders::ProgramFolder(), QString::fromLatin1(relative)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    return std::string(data.constData(), std::size_t(data.size()));
}

std::vector<TLangRow> LoadRows(const char* relative)
{
    std::vector<TLangRow> rows;
    // The result may be ignored because a refused file leaves the list empty. The dictionary then
    // counts as loaded, and its keys are shown in place of texts.
    ParseLanguageFile(ReadFileBytes(relative), rows);
    return rows;
}

void ShowMissingKey(const std::string& key)
{
    // The clipboard needs a GUI application; in a console program this step is skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(cp1252::ToQString(key));
    const QString text = QStringLiteral("Localization Error : ") + cp1252::ToQString(key) + QStringLiteral(" (in clipboard)");
    if (Dicts().PlainMessage)
        Dicts().PlainMessage(text);
    else
        qWarning().noquote() << text;
}

void DefaultSink(const std::string& key)
{
    // A text is asked for inside a paint or a layout as well, where a modal
    // window would let the paint run again within itself: the message waits
    // for the event loop. Each key is reported once a run, so that a paint
    // asking again does not bring the window back after every close.
    if (!Dicts().ReportedKeys.insert(key).second)
        return;
    // The key is copied into the call, and using the application as context drops a waiting
    // message if the application goes first. Without an application there is no event loop to wait
    // for, so the message comes at once.
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [key] { ShowMissingKey(key); });
    else
        ShowMissingKey(key);
}

}  // namespace

namespace {

// Pure ASCII answers false: it reads the same in both encodings and needs no conversion. Text
// counts as UTF-8 when it holds at least one multi-byte character and every such sequence is well
// formed.
bool IsUtf8Text(std::string_view s)
{
    bool multiByte = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The number of continuation bytes after the lead byte; 0 marks a byte that cannot start a
        // character. C3 A9 passes with one, while a Windows-1252 "é" (E9) before a plain letter
        // asks for two and fails on that letter.
        const std::size_t n = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 0;
        // Also refuses a sequence cut off by the end of the text, so the loop below stays inside
        // the bytes.
        if (n == 0 || i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
        multiByte = true;
    }
    return multiByte;
}

// NoHeader still delivers a body: ParseLanguageFile reads it, whereas LanguageFileProblem rejects
// it.
enum class TBody { Read, NoHeader, Damaged, NotWindows1252 };

// The rows' text of a dictionary file, in Windows-1252: the body after the
// embedded header (inflated when compressed), or the whole file without
// one. A dictionary that an editor saved again as UTF-8 (its accents then
// read as two characters each, "Ã©" for "é") is turned back, with or
// without its byte-order mark; one holding a character Windows-1252 has
// not is refused. `bodyLength` is what the header records (0 without one).
TBody DictionaryBody(std::string_view bytes, std::string& body, qint64& bodyLength)
{
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    const bool marked = bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark;
    // Removed before the header is read, or the mark would hide the header's first line.
    if (marked)
        bytes.remove_prefix(kUtf8Mark.size());
    std::size_t pos = 0;
    int flags = 0;
    bodyLength = 0;
    TBody state = TBody::Read;
    // Without a valid header the whole input is taken as rows, starting again from its first byte.
    if (!ReadEmbeddedHeader(bytes, pos, flags, bodyLength)) {
        pos = 0;
        bodyLength = 0;
        state = TBody::NoHeader;
    }
    // Bit 8 of the flags tells that the body is compressed.
    if (state == TBody::Read && (flags & 8)) {
        auto inflated = InflateBody(bytes.substr(pos), bodyLength);
        if (!inflated)
            return TBody::Damaged;
        body = std::move(*inflated);
    } else {
        body.assign(bytes.substr(pos));
    }
    // Judged after inflating, since compressed bytes say nothing about the encoding of the text. A
    // mark forces the conversion even when the body is plain ASCII.
    if (marked || IsUtf8Text(body)) {
        const QString text = QString::fromUtf8(body.data(), qsizetype(body.size()));
        if (!cp1252::CanEncode(text))
            return TBody::NotWindows1252;
        // From here the size is counted in Windows-1252 bytes, so accents that took two bytes in
        // UTF-8 no longer make the body look longer than it is.
        body = cp1252::FromQString(text);
    }
    return state;
}

}  // namespace

// Accepts a file with or without a header. The old rows are dropped first, so a false answer
// leaves the list empty; true does not promise that there are any rows.
bool ParseLanguageFile(std::string_view bytes, std::vector<TLangRow>& rows)
{
    rows.clear();
    std::string body;
    qint64 bodyLength = 0;
    const TBody state = DictionaryBody(bytes, body, bodyLength);
    if (state == TBody::Damaged || state == TBody::NotWindows1252)
        return false;
    // Rows: a line runs to the next CR or LF, then one CR and one LF are
    // skipped; a final break adds no row.
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = pos;
        while (end < body.size() && body[end] != '\r' && body[end] != '\n')
            ++end;
        std::string_view line = std::string_view(body).substr(pos, end - pos);
        // Text behind a NUL is not part of the row, but reading still resumes after the line
        // break.
        if (auto nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        pos = end;
        // CR LF, a lone CR and a lone LF each end one line.
        if (pos < body.size() && body[pos] == '\r')
            ++pos;
        if (pos < body.size() && body[pos] == '\n')
            ++pos;
        TLangRow row = SplitRow(line);
        // Blank lines end here too, as they have no key to be found by.
        if (!row.Key.empty())
            rows.push_back(std::move(row));
    }
    return true;
}

// Stricter than ParseLanguageFile, and changes no loaded rows. An empty answer means the file is
// usable; otherwise the words name the first problem met.
std::string LanguageFileProblem(std::string_view bytes)
{
    if (bytes.empty())
        return "missing";
    std::string body;
    qint64 bodyLength = 0;
    switch (DictionaryBody(bytes, body, bodyLength)) {
    case TBody::NoHeader:
        // The shipped dictionary is a list file with its definition: anything
        // else is not it.
        return "not a dictionary";
    case TBody::Damaged:
        return "damaged";
    case TBody::NotWindows1252:
        return "not Windows-1252 text";
    case TBody::Read:
        break;
    }
    // An uncompressed body has not been measured yet, so a truncated file shows up here. With no
    // recorded length the test cannot fail.
    if (qint64(body.size()) < bodyLength)
        return "cut short";
    std::vector<TLangRow> rows;
    if (!ParseLanguageFile(bytes, rows) || rows.empty())
        return "empty";
    return {};
}

// Reads the file from disk again, so the answer concerns the file and not the rows now in memory.
std::string LanguageFileProblem()
{
    return LanguageFileProblem(ReadFileBytes(kLanguageFile));
}

QString LanguageFilePath()
{
    return special_folders::FindNoCase(special_folders::ProgramFolder(), QString::fromLatin1(kLanguageFile));
}

void OpenLanguageFiles()
{
    auto& d = Dicts();
    // Rows already set, by an earlier opening or by SetLanguageRows, are kept; reading the file
    // again takes a CloseLanguageFiles first.
    if (!d.Language)
        SetLanguageRows(LoadRows(kLanguageFile));
    // Must follow the loading of the rows, because the kinds carry translated captions. The hook
    // runs at each call, even when the files were open already.
    if (d.Hooks.RegisterUserContentKinds)
        d.Hooks.RegisterUserContentKinds(UserContentKinds());
    if (!d.Charsets)
        d.Charsets = LoadRows(kCharsetFile);
}

// References and pointers to the rows become invalid. Forgetting the reported keys lets them be
// reported again after the next opening.
void CloseLanguageFiles()
{
    Dicts().Language.reset();
    Dicts().Charsets.reset();
    Dicts().ReportedKeys.clear();
}

bool LanguageFilesLoaded() { return Dicts().Language.has_value(); }

// Rows may come in any order. The stable sort keeps equal keys in file order, so the first of them
// wins a lookup.
void SetLanguageRows(std::vector<TLangRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TLangRow& a, const TLangRow& b) { return CompareFoldText(a.Key, b.Key) < 0; });
    Dicts().Language = std::move(rows);
}

// Left unsorted, because ListCharsets returns this order; the charset lookups scan from the start
// instead.
void SetCharsetRows(std::vector<TLangRow> rows) { Dicts().Charsets = std::move(rows); }

// Gives an empty list when nothing is loaded, so callers can loop without a test. The reference
// must not be kept across a reload.
const std::vector<TLangRow>& LanguageRows()
{
    static const std::vector<TLangRow> none;
    return Dicts().Language ? *Dicts().Language : none;
}

namespace {

// The file dialogs' kinds of entries, which Qt's French catalogue lacks
// (their context was renamed in Qt 6).
class TFileKindTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No catalogue is loaded into this translator, so the base class would report it as empty
    // although it does supply texts.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // A null string tells Qt to go on to the next translator, so other contexts still reach
        // the French catalogue.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const char* const kTexts[][2] = {
            {"Folder", "Dossier"}, {"Drive", "Lecteur"}, {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"}};
        for (const auto& t : kTexts)
            if (qstrcmp(source, t[0]) == 0)
                return QString::fromUtf8(t[1]);
        return QString();
    }
};

// Qt's own texts (standard buttons, file, colour and print dialogs) in the
// interface language: Qt's French catalogue, or none for English.
void InstallQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The translators are children of the application, which deletes them when it goes; QPointer
    // turns null then, so no dead pointer is deleted on a later call.
    static QPointer<QTranslator> installed, fileKinds;
    // Old translators go first, so switching back and forth does not stack them up.
    for (QPointer<QTranslator>* t : {&installed, &fileKinds})
        if (*t) {
            QCoreApplication::removeTranslator(*t);
            delete t->data();
        }
    if (!IsFrenchUI())
        return;
    auto* translator = new QTranslator(app);
    if (translator->load(QStringLiteral("qt_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
    // Qt asks the translator installed last first, so these entries come before the catalogue.
    // They are installed even when the catalogue was not found.
    fileKinds = new TFileKindTranslator(app);
    QCoreApplication::installTranslator(fileKinds);
}

}  // namespace

// Changes the language for later lookups but touches no window; SwitchLanguage does that. An empty
// code means French.
void SetLanguage(std::string_view code)
{
    Dicts().UILanguage = code.empty() ? std::string("FR") : std::string(code);
    // Must come after the code is stored, as it asks IsFrenchUI which catalogue to install.
    InstallQtTranslations();
}
const std::string& UILanguage() { return Dicts().UILanguage; }
// Two languages are told apart: "fr" in any case takes the French column, and all other codes,
// including one not yet set, take the other.
bool IsFrenchUI() { return SameText(Dicts().UILanguage, "fr"); }
void SetInstallLanguage(std::string_view code) { Dicts().InstallLanguage = std::string(code); }
const std::string& InstallLanguage() { return Dicts().InstallLanguage; }

// Fills the "%s" marks from left to right: "Row %s of %s" with "3" and "10" gives "Row 3 of 10".
// Surplus arguments are ignored and surplus marks stay in the text.
std::string FormatTexts(std::string_view key, std::initializer_list<std::string_view> args)
{
    std::string t = Translate(key);
    size_t at = 0;
    for (std::string_view arg : args) {
        at = t.find("%s", at);
        if (at == std::string::npos)
            break;
        t.replace(at, 2, arg);
        // Moves past the inserted text, so a "%s" inside an argument is not taken for the next
        // mark.
        at += arg.size();
    }
    return t;
}

std::string Translate(std::string_view key, bool complain)
{
    // Before the files are open the key stands in for the text, and nothing is reported.
    if (!Dicts().Language)
        return std::string(key);
    std::vector<const TLangRow*> visited;
    return TranslateChain(key, complain, visited, key);
}

// Expands references inside a text: in title="~qsX" the reference runs from the tilde up to the
// closing quote, and "~qsX", tilde included, is the key looked up. The quote itself stays.
std::string TranslateRefs(std::string_view key)
{
    std::string result = Translate(key, false);
    std::vector<std::string> failed;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tilde = result.find('~', from);
        if (tilde == std::string::npos)
            break;
        const std::size_t quote = result.find('"', tilde);
        if (quote == std::string::npos)
            break;  // a "~" that names no key stays as it is
        const std::string ref = result.substr(tilde, quote - tilde);
        // A reference that failed once is stepped over without another lookup, so it is not
        // reported again and the loop moves on.
        if (std::find(failed.begin(), failed.end(), ref) != failed.end()) {
            from = quote;
            continue;
        }
        // Translate returns an unknown key unchanged, with its tilde, so the test for a tilde also
        // catches missing keys.
        const std::string replacement = Translate(ref, true);
        if (replacement.find('~') != std::string::npos) {
            // Unknown, or itself a reference: left in the text; later ones still expand.
            failed.push_back(ref);
            from = quote;
            continue;
        }
        // Only whole references (followed by their quote), so "~S" leaves "~Sx" alone.
        const std::string whole = ref + '"';
        // Replaces all later occurrences in one go, moving past each inserted text.
        for (std::size_t p = result.find(whole, tilde); p != std::string::npos; p = result.find(whole, p)) {
            result.replace(p, ref.size(), replacement);
            p += replacement.size();
        }
        // The reference at this position is gone and its replacement holds no tilde, so searching
        // from the same place still makes progress.
        from = tilde;
    }
    return result;
}

QString UiText(std::string_view text)
{
    QString s = cp1252::ToQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QString TranslateQ(std::string_view key, bool complain) { return UiText(Translate(key, complain)); }

// Returns the former sink so that a caller can put it back. Setting an empty one brings back the
// default reporting.
TLocalizationSink SetLocalizationSink(TLocalizationSink sink)
{
    TLocalizationSink old = std::move(Dicts().Sink);
    Dicts().Sink = std::move(sink);
    return old;
}

void SetPlainMessageHook(std::function<void(const QString&)> hook) { Dicts().PlainMessage = std::move(hook); }

void ComplainMissingKey(const std::string& key)
{
    if (Dicts().Sink)
        Dicts().Sink(key);
    else
        DefaultSink(key);
}

// With `clear` false the names are added behind those already in the list. Without loaded charsets
// nothing is added.
void ListCharsets(std::vector<std::string>& list, bool clear)
{
    if (clear)
        list.clear();
    if (Dicts().Charsets)
        for (const auto& r : *Dicts().Charsets)
            list.push_back(r.Key);
}

// An unknown name gives an empty label and is not reported as a missing key.
std::string GetCharsetLabel(std::string_view name)
{
    if (Dicts().Charsets)
        for (const auto& r : *Dicts().Charsets)
            if (SameText(r.Key, name))
                return IsFrenchUI() ? r.French : r.Other;
    return {};
}

bool IsKnownCharset(std::string_view name)
{
    if (Dicts().Charsets)
        for (const auto& r : *Dicts().Charsets)
            if (SameText(r.Key, name))
                return true;
    return false;
}

QString HelpFileName(std::string_view code)
{
    return special_folders::FindNoCase(special_folders::ProgramFolder(),
                                       QStringLiteral("Datas/Loc/Kestrap 2 ") + cp1252::ToQString(code) +
                                           QStringLiteral(".chm"));
}

// Built anew at each call, so the captions follow the current language. The numbers and the other
// texts are the same in both languages.
std::vector<TUserContentKind> UserContentKinds()
{
    return {
        {4113, Translate("qsDTL_UserField1"), "user 1; USER1; USER_1", "user1"},
        {4114, Translate("qsDTL_UserField2"), "user 2; USER2; USER_2", "user2"},
        {4115, Translate("qsDTL_UserField3"), "user 3; USER3; USER_3", "user3"},
        {4116, Translate("qsDTL_UserField4"), "user 4; USER4; USER_4", "user4"},
        {4117, Translate("qsDTL_Comments"), "Commentaires ; MEMO; MEMO", "Commentaires"},
    };
}

// Fills a local set first and stores it whole, so the hook gets no mixture of two languages.
void TranslateDataListTexts()
{
    // The position in this list becomes the index in FieldContents, so inserting or moving a key
    // shifts the captions after it.
    static const char* const kFieldContents[] = {
        "qsDTL_fcGreeting", "qsDTL_fcFirstName", "qsDTL_fcLastName", "qsDTL_fcAddress", "qsDTL_fcExtraAddress",
        "qsDTL_fcZip", "qsDTL_fcCity", "qsDTL_fcCountry", "qsDTL_fcPhone", "qsDTL_fcMobile", "qsDTL_fcFax",
        "qsDTL_fcEmail", "qsDTL_fcUrl", "qsDTL_fcCompany", "qsDTL_fcProfession", "qsDTL_fcDomain",
        "qsDTL_fcBirthDate", "qsDTL_fcCodeInsee", "qsDTL_fcIp", "qsDTL_fcExtraAddress2", "qsDTL_fcCodeApe",
        "qsDTL_fcCodeSiret", "qsDTL_fcCodeNir", "qsDTL_fcTVACEE"};
    TDataListTexts t;
    t.ContentBackup = Translate("qsDTL_ContentBackup");
    t.ContentState = Translate("qsDTL_ContentState");
    t.ChampStr = Translate("qsDTL_ChampStr");
    for (const char* key : kFieldContents)
        t.FieldContents.push_back(Translate(key));
    t.ColumnProps[0] = Translate("qsDTL_cpName");
    // The first two columns share one caption, which is looked up once.
    t.ColumnProps[1] = t.ColumnProps[0];
    t.ColumnProps[2] = Translate("qsDTL_cpFieldContent");
    t.ColumnProps[3] = Translate("qsDTL_cpVisible");
    t.MarkStrNo = Translate("qsDTL_MarkStrNo");
    t.MarkStrYes = Translate("qsDTL_MarkStrYes");
    t.Number = Translate("qsDTL_Number");
    const std::string txtExt = Translate("qsTxtExt"), csvExt = Translate("qsCSVExt"), allExt = Translate("qsAllExt");
    // Label and pattern alternate between bars. With "*.txt" and "*.csv" as extensions, the first
    // pair ends in "(*.txt;*.csv)|*.txt;*.csv". The bars are added here because Translate would
    // turn bars inside a dictionary text into line breaks.
    t.ListFileFilter = Translate("qsTxtFiles") + " (" + txtExt + ";" + csvExt + ")|" + txtExt + ";" + csvExt + "|" +
                       Translate("qsAllFiles") + " (" + allExt + ")|" + allExt;
    t.Col = Translate("qsDTL_Col");
    t.Index = Translate("qsDTL_Index");
    t.NumberShorten = Translate("qsDTL_NumberShorten");
    t.All = Translate("qsDTL_All");
    t.FieldTypes[0] = Translate("qsDTL_ftString");
    t.FieldTypes[1] = Translate("qsDTL_ftInteger");
    t.FieldTypes[2] = Translate("qsDTL_ftDecimal");
    t.FieldTypes[3] = Translate("qsDTL_ftBool");
    t.FieldTypes[4] = Translate("qsDTL_ftDate");
    t.NoEmailField = Translate("qsDTL_wNoEmailField");
    t.IncorrectField = Translate("qsDTL_wIncorrectField");
    for (const auto& kind : UserContentKinds())
        t.UserFields.push_back(kind.Caption);
    // Stored before the hook runs, so the hook and DataListTexts see the same texts.
    Dicts().DataList = std::move(t);
    if (Dicts().Hooks.ApplyDataListTexts)
        Dicts().Hooks.ApplyDataListTexts(Dicts().DataList);
}

void TranslateGtrTexts()
{
    // The values fill the members by position, so their order must match the struct.
    Dicts().Gtr = {Translate("qsGTR_1"), Translate("qsGTR_8"), Translate("qsGTR_9")};
    if (Dicts().Hooks.ApplyGtrTexts)
        Dicts().Hooks.ApplyGtrTexts(Dicts().Gtr);
}

// The order of the keys is the order of TMapTexts::Captions, so both sides must change together.
// The views point to string literals and stay valid for the whole run.
const std::vector<std::string_view>& MapCaptionKeys()
{
    static const std::vector<std::string_view> keys = {
        "qsMPF_mcBackground", "qsMPF_mcPen", "qsMPF_mcBrush", "qsMPF_mcBrushSelected",
        "qsMPF_mcBrushPreSelected", "qsMPF_mcBrushPreSelectedActive", "qsMPF_mcBigTowns",
        "qsMPF_mcPreSelectedTowns", "qsMPF_mcPreSelectedActiveTowns", "qsMPF_mcExtendedTownFiltered",
        "qsMPF_mcExtendedTownNormal", "qsMPF_mcSelectedTownActive", "qsMPF_mcSelectedTown", "qsMPF_mcStatsTown",
        "qsMPF_MtpTopLeft", "qsMPF_MtpBottomLeft", "qsMPF_MtpTopRight", "qsMPF_MtpBottomRight", "qsMPF_MtpNone",
        "qsMPF_vkRect", "qsMPF_vkCircle",
        "qsMPF_hcNormal", "qsMPF_hcSel", "qsMPF_hcPreSel", "qsMPF_hcPreSelActive",
        "qsMPF_sdmmZoom", "qsMPF_sdmmSelectSingle", "qsMPF_sdmmSelectMulti", "qsMPF_sdmmMove",
        "qsMPF_sdZoomPlus", "qsMPF_sdZoomMinus", "qsMPF_sdHelp", "qsMPF_sdValidatePresel", "qsMPF_sdPreviousPresel",
        "qsMPF_sdNextPresel", "qsMPF_sdFirstPresel", "qsMPF_sfLastPresel", "qsMPF_sdCancelSeek",
        "qsMPF_sdDeleteSelection",
        "qsMPF_mfRgnOnly", "qsMPF_mfRgnAndDpt", "qsMPF_mfRgnAndDptAndDom", "qsMPF_mfRgnAndDom",
        "qsMPF_mmFrance", "qsMPF_mmDepartements", "qsMPF_mmRegions", "qsMPF_mmBoth"};
    return keys;
}

void TranslateMapTexts()
{
    TMapTexts t;
    // Both the installed and the current language must be French. The installed one starts as
    // "US", so this stays false until SetInstallLanguage is called.
    t.ShowMap = SameText(InstallLanguage(), "fr") && IsFrenchUI();
    for (std::string_view key : MapCaptionKeys())
        t.Captions.push_back(Translate(key));
    Dicts().Map = std::move(t);
    if (Dicts().Hooks.ApplyMapTexts)
        Dicts().Hooks.ApplyMapTexts(Dicts().Map);
}

const TDataListTexts& DataListTexts() { return Dicts().DataList; }
const TGtrTexts& GtrTexts() { return Dicts().Gtr; }
const TMapTexts& MapTexts() { return Dicts().Map; }

// Gives write access so that other modules can plug in. Each hook may stay empty, as it is tested
// before it is called.
TLanguageHooks& LanguageHooks() { return Dicts().Hooks; }

int AddRetranslator(std::function<void()> retranslate)
{
    const int handle = Dicts().NextRetranslator++;
    Dicts().Retranslators.emplace_back(handle, std::move(retranslate));
    return handle;
}

// An unknown or already removed handle changes nothing.
void RemoveRetranslator(int handle)
{
    auto& list = Dicts().Retranslators;
    list.erase(std::remove_if(list.begin(), list.end(), [handle](const auto& e) { return e.first == handle; }),
               list.end());
}

void SwitchLanguage(std::string_view code)
{
    // First of all, because the hooks and windows called below look up their texts in the new
    // language.
    SetLanguage(code);
    const TLanguageHooks& h = Dicts().Hooks;
    // Edits are saved before the reload, which could otherwise discard them.
    if (h.SaveEditedPages)
        h.SaveEditedPages();
    if (h.ReloadPages) {
        h.ReloadPages();
        if (h.PagesLoaded) {
            QElapsedTimer waited;
            waited.start();
            // Ends when the pages report themselves loaded or when PageWaitMs has passed; the
            // switch goes on in both cases.
            while (!h.PagesLoaded() && waited.elapsed() < h.PageWaitMs) {
                // Lets pending events run, so loading can advance while this function waits. The
                // short sleep keeps the loop from using a whole processor core.
                ProcessMessages();
                QThread::msleep(2);
            }
        }
    }
    if (h.RefillPages)
        h.RefillPages();
    if (h.SetHelpFile)
        h.SetHelpFile(HelpFileName(UILanguage()));
    // A window may close while another is translated: call only those still registered.
    std::vector<int> handles;
    // The handles are copied, since a callback may add or remove entries and so invalidate
    // iterators into the list. A window registered during the loop is not called in this round.
    for (const auto& e : Dicts().Retranslators)
        handles.push_back(e.first);
    for (int handle : handles) {
        const auto& list = Dicts().Retranslators;
        auto it = std::find_if(list.begin(), list.end(), [handle](const auto& e) { return e.first == handle; });
        if (it != list.end()) {
            // Called through a copy: if the window removes its own entry while running, the stored
            // function is destroyed, but this one lives on.
            auto call = it->second;
            call();
        }
    }
    if (h.AfterWindowsTranslated)
        h.AfterWindowsTranslated();
    // These tables change after the windows and after AfterWindowsTranslated, so code run by those
    // steps still finds the previous texts in them.
    TranslateDataListTexts();
    TranslateGtrTexts();
    TranslateMapTexts();
}
