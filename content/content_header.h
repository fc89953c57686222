#pragma once
// The header of the message: the header lines the builder reads
// ("Name=value", matched without regard to case), the values and use flags
// of the header page, and the logic of that page. The page itself is reached
// through THeaderDom, a handful of element operations that the page host
// implements over the browser and tests implement over plain data, so all of
// the filling and reading runs without a browser.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The 17 values of the page, in this order.
enum THeaderField : int {
    hfFromName, hfFromMail, hfToName, hfToMail, hfReplyName, hfReplyMail, hfSubject, hfDate,
    hfCcName, hfCcMail, hfBccName, hfBccMail, hfOrganization, hfMailer, hfPriority,
    hfConfirmName, hfConfirmMail, hfCount
};
using THeaderInfos = std::array<std::string, hfCount>;

// The header-name table, in the order the builder writes the headers.
extern const char* const kHeaderNames[14];

struct THeaderFlags {
    bool Cc = false, Bcc = false, Organization = false, XMailer = false, Priority = false, ReadConfirmation = false;
};

// HeaderLines: the value of a name ("" when absent); setting replaces in
// place, appends a new name, and deletes the line for an empty value.
std::string GetHeaderLine(const std::vector<std::string>& lines, std::string_view name);
void SetHeaderLine(std::vector<std::string>& lines, std::string_view name, std::string_view value);
// Trimmed name, " <", trimmed address, ">".
std::string AddressValue(std::string_view name, std::string_view address);
// The default mailer signature with the program version in hexadecimal parts.
std::string DefaultMailerSignature(unsigned high, unsigned low);

struct TSelectOption {
    std::string Text;
    std::string Value;
    bool Selected = false;
};

class THeaderDom {
public:
    virtual ~THeaderDom() = default;
    virtual bool HasDocument() const = 0;
    // The INPUT elements: id and value, in page order.
    virtual std::vector<std::pair<std::string, std::string>> Inputs() const = 0;
    virtual void SetValue(const std::string& id, const std::string& value) = 0;
    virtual void SetDisabled(const std::string& id, bool disabled) = 0;
    virtual void SetClass(const std::string& id, const std::string& cls) = 0;
    virtual void SetChecked(const std::string& id, bool checked) = 0;
    virtual std::vector<TSelectOption> Options(const std::string& id) const = 0;
    virtual void SetOptions(const std::string& id, const std::vector<TSelectOption>& options) = 0;
    virtual bool TextInputFocused() const = 0;
};

// What the page asks of the window around it.
struct THeaderHooks {
    std::function<void()> Modified;
    // The input dialog; false on Cancel. `key` is the prompt's dictionary key.
    std::function<bool(const std::string& key, std::string& value)> AskText;
    std::function<void()> Beep;
    std::function<void()> CharsetChanged;
    std::function<bool(std::string_view)> IsKnownCharset;
    // Charsets of the dictionary: value and label.
    std::function<std::vector<std::pair<std::string, std::string>>()> Charsets;
    std::function<void(int action, const std::string& text)> ToolTip;
};

class THeaderPage {
public:
    std::vector<std::string> Lines;
    THeaderInfos Values{};
    THeaderFlags Flags;
    bool NoMessageId = false;
    std::string ChosenMailer = "-2";
    std::string Priority;
    std::string RememberedFrom, RememberedReplyTo;
    std::vector<std::string> Signatures;
    std::vector<std::string> CustomCharsets;
    std::string Charset = "ISO-8859-1";
    std::string DefaultCharset = "ISO-8859-1";
    bool CommandLineApplied = true;  // charset changes are ignored before start-up ends
    unsigned VersionHigh = 0x20000, VersionLow = 0;
    THeaderHooks Hooks;

    void BuildHeaderLines(const THeaderInfos& v);
    void BuildAddressLines(const THeaderInfos& v);
    static bool ReadHeaderForm(const THeaderDom& dom, THeaderInfos& v);
    void SyncHeaderFromForm(const THeaderDom& dom);
    void FillHeaderPage(THeaderDom& dom);
    void ClearHeader(THeaderDom& dom);

    // The calls of the page's external object, by index; the result text.
    std::string ExternalCall(THeaderDom& dom, int index, const std::vector<std::string>& args);
    void SelectChange(THeaderDom& dom, const std::string& id);
    void CheckClick(THeaderDom& dom, const std::string& id, bool checked);

    // Option helpers.
    static void AddSelectOption(THeaderDom& dom, const std::string& id, const std::string& value);
    static void RemoveSelectOption(THeaderDom& dom, const std::string& id, const std::string& value);
    static void SelectSelectOption(THeaderDom& dom, const std::string& id, const std::string& value);
    static void ReadSelectOptions(const THeaderDom& dom, std::vector<std::string>& list, const std::string& id);
    static std::string ReadSelectValue(const THeaderDom& dom, const std::string& id);
    std::string ReadHeaderCharset(const THeaderDom& dom) const;
    void WriteHeaderCharset(THeaderDom& dom, const std::string& charset);
    void ReadMailerList(const THeaderDom& dom) { ReadSelectOptions(dom, Signatures, "ComboMailer"); }
    void ReadCustomCharsets(const THeaderDom& dom);

private:
    void Modified() {
        if (Hooks.Modified) Hooks.Modified();
    }
};
