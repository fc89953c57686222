#include "content/content_header.h"

#include "content/content_refs.h"
#include "foundation/mail_account.h"
#include "foundation/util.h"

#include <cstdio>

const char* const kHeaderNames[14] = {"From",         "To",  "Reply-To", "Subject",      "Date",       "Importance",
                                      "X-Mailer",     "Mime-Version", "Cc", "Bcc", "Organization", "X-Priority",
                                      "Message-ID",   "Disposition-Notification-To"};

namespace {

struct TFieldId {
    const char* Id;
    int Field;
};
constexpr TFieldId kInputs[] = {
    {"EditFromName", hfFromName},       {"EditFromMail", hfFromMail},       {"EditDestinataireName", hfToName},
    {"EditDestinataireMail", hfToMail}, {"EditAnswerName", hfReplyName},    {"EditAnswerMail", hfReplyMail},
    {"EditObject", hfSubject},          {"EditCCName", hfCcName},           {"EditCCMail", hfCcMail},
    {"EditBCCName", hfBccName},         {"EditBCCMail", hfBccMail},         {"EditOrganization", hfOrganization},
    {"EditConfirmationName", hfConfirmName}, {"EditConfirmationMail", hfConfirmMail},
};

// A header value never carries a line break or a NUL into the message.
std::string OneLine(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    return out;
}

void SetFieldState(THeaderDom& dom, const std::string& id, bool enabled, bool select) {
    dom.SetDisabled(id, !enabled);
    dom.SetClass(id, select ? (enabled ? "SelectEntete" : "SelectEnteteG") : (enabled ? "InputEntete" : "InputEnteteG"));
}

}  // namespace

std::string GetHeaderLine(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && SameNoCase(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
    }
    return {};
}

void SetHeaderLine(std::vector<std::string>& lines, std::string_view name, std::string_view value) {
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const std::size_t eq = it->find('=');
        if (eq == std::string::npos || !SameNoCase(std::string_view(*it).substr(0, eq), name)) continue;
        if (value.empty())
            lines.erase(it);
        else
            *it = std::string(name) + "=" + std::string(value);
        return;
    }
    if (!value.empty()) lines.push_back(std::string(name) + "=" + std::string(value));
}

std::string AddressValue(std::string_view name, std::string_view address) {
    return TrimText(name) + " <" + TrimText(address) + ">";
}

std::string DefaultMailerSignature(unsigned high, unsigned low) {
    char version[64];
    std::snprintf(version, sizeof version, "%x.%x.%x.%x", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return std::string("Brenlow Software Kestrap2 ") + version;
}

void THeaderPage::BuildHeaderLines(const THeaderInfos& v) {
    Lines.clear();
    if (Flags.XMailer) {
        if (v[hfMailer] == "-2")
            Lines.push_back("X-Mailer=" + DefaultMailerSignature(VersionHigh, VersionLow));
        else if (!v[hfMailer].empty())
            Lines.push_back("X-Mailer=" + v[hfMailer]);
    }
    if (Flags.Priority && !v[hfPriority].empty()) {
        Lines.push_back("X-Priority=" + v[hfPriority]);
        if (v[hfPriority] == "1") Lines.push_back("Importance=high");
        if (v[hfPriority] == "3") Lines.push_back("Importance=normal");
        if (v[hfPriority] == "5") Lines.push_back("Importance=low");
    }
    if (!NoMessageId) Lines.push_back("Message-ID={$MESSAGE-ID}");
    Lines.push_back("Mime-Version=1.0");
    Lines.push_back("Date={$DATE}");
    Lines.push_back("From=" + RememberedFrom);
    Lines.push_back("Reply-To=" + RememberedReplyTo);
}

void THeaderPage::BuildAddressLines(const THeaderInfos& v) {
    const std::string from = AddressValue(v[hfFromName], v[hfFromMail]);
    const std::string reply = AddressValue(v[hfReplyName], v[hfReplyMail]);
    SetHeaderLine(Lines, "From", from);
    SetHeaderLine(Lines, "Reply-To", reply);
    SetHeaderLine(Lines, "To", AddressValue(v[hfToName], v[hfToMail]));
    if (Flags.Cc) SetHeaderLine(Lines, "Cc", AddressValue(v[hfCcName], v[hfCcMail]));
    if (Flags.Bcc) SetHeaderLine(Lines, "Bcc", AddressValue(v[hfBccName], v[hfBccMail]));
    SetHeaderLine(Lines, "Subject", TrimText(v[hfSubject]));
    SetHeaderLine(Lines, "Date", "{$DATE}");
    if (!NoMessageId) SetHeaderLine(Lines, "Message-ID", "{$MESSAGE-ID}");
    if (from != " <>") RememberedFrom = from;
    if (reply != " <>") RememberedReplyTo = reply;
    if (Flags.Organization) SetHeaderLine(Lines, "Organization", TrimText(v[hfOrganization]));
    if (Flags.ReadConfirmation)
        SetHeaderLine(Lines, "Disposition-Notification-To", AddressValue(v[hfConfirmName], v[hfConfirmMail]));
}

bool THeaderPage::ReadHeaderForm(const THeaderDom& dom, THeaderInfos& v) {
    v = THeaderInfos{};
    v[hfDate] = "{$DATE}";
    v[hfMailer] = "-2";
    if (!dom.HasDocument()) return false;
    const auto inputs = dom.Inputs();
    for (const auto& [id, value] : inputs)
        for (const TFieldId& f : kInputs)
            if (SameNoCase(id, f.Id)) v[static_cast<std::size_t>(f.Field)] = OneLine(value);
    v[hfMailer] = OneLine(ReadSelectValue(dom, "ComboMailer"));
    v[hfPriority] = OneLine(ReadSelectValue(dom, "ComboXPriority"));
    return !inputs.empty();
}

void THeaderPage::SyncHeaderFromForm(const THeaderDom& dom) {
    THeaderInfos v;
    if (!ReadHeaderForm(dom, v)) return;
    Values = v;
    ChosenMailer = v[hfMailer];
    Priority = v[hfPriority];
    BuildHeaderLines(v);
    BuildAddressLines(v);
}

void THeaderPage::FillHeaderPage(THeaderDom& dom) {
    if (!dom.HasDocument()) return;
    const struct {
        const char* Header;
        const char* Mail;
        const char* Name;
    } addresses[] = {{"From", "EditFromMail", "EditFromName"},
                     {"To", "EditDestinataireMail", "EditDestinataireName"},
                     {"Reply-To", "EditAnswerMail", "EditAnswerName"},
                     {"Cc", "EditCCMail", "EditCCName"},
                     {"Bcc", "EditBCCMail", "EditBCCName"},
                     {"Disposition-Notification-To", "EditConfirmationMail", "EditConfirmationName"}};
    for (const auto& a : addresses) {
        const std::string value = GetHeaderLine(Lines, a.Header);
        dom.SetValue(a.Mail, ExtractAddress(value));
        // A value that is only "<address>" (its name empty) shows no name.
        const std::string name = TrimText(value).rfind('<', 0) == 0 ? std::string() : ExtractDisplayName(value);
        dom.SetValue(a.Name, name);
    }
    // Subject and organisation are shown whole, even with a " <" inside.
    dom.SetValue("EditObject", GetHeaderLine(Lines, "Subject"));
    dom.SetValue("EditOrganization", GetHeaderLine(Lines, "Organization"));

    const struct {
        bool Flag;
        const char* Check;
        std::vector<const char*> Fields;
    } uses[] = {{Flags.Cc, "CheckUseCC", {"EditCCName", "EditCCMail"}},
                {Flags.Bcc, "CheckUseBCC", {"EditBCCName", "EditBCCMail"}},
                {Flags.Organization, "CheckUseOrganization", {"EditOrganization"}},
                {Flags.ReadConfirmation, "CheckReadConfirmation", {"EditConfirmationName", "EditConfirmationMail"}}};
    for (const auto& u : uses) {
        for (const char* id : u.Fields) SetFieldState(dom, id, u.Flag, false);
        dom.SetChecked(u.Check, u.Flag);
    }

    // Charsets: the custom ones first, then the dictionary's, then the page's own.
    std::vector<TSelectOption> options;
    for (const std::string& c : CustomCharsets) options.push_back({c, c, false});
    if (Hooks.Charsets)
        for (const auto& [value, label] : Hooks.Charsets()) options.push_back({label.empty() ? value : label, value, false});
    for (TSelectOption o : dom.Options("ComboEncoding"))
        if (o.Value.empty() || o.Value[0] == '-') {
            o.Selected = false;
            options.push_back(o);
        }
    dom.SetOptions("ComboEncoding", options);
    AddSelectOption(dom, "ComboEncoding", Charset);

    std::vector<TSelectOption> mailers;
    for (const std::string& s : Signatures) mailers.push_back({s, s, false});
    for (TSelectOption o : dom.Options("ComboMailer"))
        if (o.Value.empty() || o.Value[0] == '-') {
            o.Selected = false;
            mailers.push_back(o);
        }
    const std::string mailer = GetHeaderLine(Lines, "X-Mailer");
    bool found = false;
    for (TSelectOption& o : mailers)
        if (!found && !mailer.empty() && SameNoCase(o.Value, mailer)) o.Selected = found = true;
    if (!found)
        for (TSelectOption& o : mailers)
            if (!found && o.Value == "-2") o.Selected = found = true;
    dom.SetOptions("ComboMailer", mailers);
    SetFieldState(dom, "ComboMailer", Flags.XMailer, true);
    dom.SetChecked("CheckUseXmailer", Flags.XMailer);

    std::vector<TSelectOption> priorities = dom.Options("ComboXPriority");
    const std::string priority = GetHeaderLine(Lines, "X-Priority");
    found = false;
    for (TSelectOption& o : priorities) o.Selected = !found && !priority.empty() && o.Value == priority && (found = true);
    if (!found)
        for (TSelectOption& o : priorities) o.Selected = !found && o.Value == "3" && (found = true);
    dom.SetOptions("ComboXPriority", priorities);
    SetFieldState(dom, "ComboXPriority", Flags.Priority, true);
    dom.SetChecked("CheckUsePriority", Flags.Priority);
}

void THeaderPage::ClearHeader(THeaderDom& dom) {
    Flags = THeaderFlags{};
    Lines.clear();
    Charset = DefaultCharset;
    FillHeaderPage(dom);
}

std::string THeaderPage::ExternalCall(THeaderDom& dom, int index, const std::vector<std::string>& args) {
    const std::string a0 = args.empty() ? std::string() : args[0];
    const std::string a1 = args.size() > 1 ? args[1] : std::string();
    switch (index) {
    case 0: SelectChange(dom, a0); break;
    case 5: Modified(); break;
    case 6: CheckClick(dom, a0, a1 == "true" || a1 == "1" || SameNoCase(a1, "true")); break;
    case 7:
    case 8:
        if (Hooks.ToolTip) Hooks.ToolTip(index - 7, a0);
        break;
    case 9: return dom.TextInputFocused() ? "true" : "false";
    default: break;
    }
    return {};
}

void THeaderPage::SelectChange(THeaderDom& dom, const std::string& id) {
    if (SameNoCase(id, "ComboMailer")) {
        const std::string value = ReadSelectValue(dom, "ComboMailer");
        if (value != "-1") {
            ChosenMailer = value;
        } else {
            std::string text;
            if (Hooks.AskText && Hooks.AskText("qsEnterSignatureMailer", text) && !TrimText(text).empty()) {
                text = OneLine(TrimText(text));
                AddSelectOption(dom, "ComboMailer", text);
                ChosenMailer = text;
            } else {
                SelectSelectOption(dom, "ComboMailer", ChosenMailer);
            }
        }
        Modified();
    } else if (SameNoCase(id, "ComboXPriority")) {
        Priority = ReadSelectValue(dom, "ComboXPriority");
        Modified();
    } else if (SameNoCase(id, "ComboEncoding")) {
        if (!CommandLineApplied) return;
        if (ReadSelectValue(dom, "ComboEncoding") == "-1") {
            std::string text;
            if (Hooks.AskText && Hooks.AskText("qsEnterNewEncoding", text) && !TrimText(text).empty()) {
                text = OneLine(TrimText(text));
                AddSelectOption(dom, "ComboEncoding", text);
                Charset = text;
            } else {
                SelectSelectOption(dom, "ComboEncoding", Charset);
            }
        }
        Charset = ReadHeaderCharset(dom);
        DefaultCharset = Charset;
        if (Hooks.CharsetChanged) Hooks.CharsetChanged();
        Modified();
    }
}

void THeaderPage::CheckClick(THeaderDom& dom, const std::string& id, bool checked) {
    const struct {
        const char* Id;
        bool THeaderFlags::*Flag;
    } boxes[] = {{"CheckUseCC", &THeaderFlags::Cc},
                 {"CheckUseBCC", &THeaderFlags::Bcc},
                 {"CheckUseOrganization", &THeaderFlags::Organization},
                 {"CheckUseXmailer", &THeaderFlags::XMailer},
                 {"CheckUsePriority", &THeaderFlags::Priority},
                 {"CheckReadConfirmation", &THeaderFlags::ReadConfirmation}};
    for (const auto& b : boxes)
        if (SameNoCase(id, b.Id)) Flags.*b.Flag = checked;
    Modified();
    auto beep = [this] {
        if (Hooks.Beep) Hooks.Beep();
    };
    if (SameNoCase(id, "BtnDeleteSignature")) {
        const std::string value = ReadSelectValue(dom, "ComboMailer");
        if (value.empty() || value[0] == '-') return beep();
        RemoveSelectOption(dom, "ComboMailer", value);
        ChosenMailer = "-2";
        SelectSelectOption(dom, "ComboMailer", "-2");
    } else if (SameNoCase(id, "BtnDeleteCodage")) {
        const std::string value = ReadSelectValue(dom, "ComboEncoding");
        if (value.empty() || value[0] == '-' || (Hooks.IsKnownCharset && Hooks.IsKnownCharset(value))) return beep();
        RemoveSelectOption(dom, "ComboEncoding", value);
        Charset = "ISO-8859-1";
        SelectSelectOption(dom, "ComboEncoding", Charset);
    }
}

void THeaderPage::AddSelectOption(THeaderDom& dom, const std::string& id, const std::string& value) {
    std::vector<TSelectOption> options = dom.Options(id);
    bool found = false;
    for (TSelectOption& o : options) o.Selected = !found && SameNoCase(o.Value, value) && (found = true);
    if (!found) options.insert(options.begin(), TSelectOption{value, value, true});
    dom.SetOptions(id, options);
}

void THeaderPage::RemoveSelectOption(THeaderDom& dom, const std::string& id, const std::string& value) {
    std::vector<TSelectOption> options = dom.Options(id);
    for (std::size_t i = options.size(); i-- > 0;)
        if (options[i].Value == value) options.erase(options.begin() + static_cast<std::ptrdiff_t>(i));
    dom.SetOptions(id, options);
}

void THeaderPage::SelectSelectOption(THeaderDom& dom, const std::string& id, const std::string& value) {
    std::vector<TSelectOption> options = dom.Options(id);
    for (TSelectOption& o : options) o.Selected = o.Value == value;
    dom.SetOptions(id, options);
}

void THeaderPage::ReadSelectOptions(const THeaderDom& dom, std::vector<std::string>& list, const std::string& id) {
    list.clear();
    for (const TSelectOption& o : dom.Options(id))
        if (!o.Value.empty() && o.Value[0] != '-') list.push_back(o.Value);
}

std::string THeaderPage::ReadSelectValue(const THeaderDom& dom, const std::string& id) {
    if (!dom.HasDocument()) return {};
    for (const TSelectOption& o : dom.Options(id))
        if (o.Selected) return o.Value;
    return {};
}

std::string THeaderPage::ReadHeaderCharset(const THeaderDom& dom) const {
    const std::string value = ReadSelectValue(dom, "ComboEncoding");
    return value.empty() ? Charset : value;
}

void THeaderPage::WriteHeaderCharset(THeaderDom& dom, const std::string& charset) {
    std::vector<TSelectOption> options = dom.Options("ComboEncoding");
    for (const TSelectOption& o : options)
        if (SameNoCase(o.Value, charset)) {
            for (TSelectOption& p : options) p.Selected = &p == &o;
            dom.SetOptions("ComboEncoding", options);
            return;
        }
}

void THeaderPage::ReadCustomCharsets(const THeaderDom& dom) {
    ReadSelectOptions(dom, CustomCharsets, "ComboEncoding");
    std::erase_if(CustomCharsets, [this](const std::string& c) { return Hooks.IsKnownCharset && Hooks.IsKnownCharset(c); });
}
