#include "content/content_header.h"
#include "content/content_refs.h"

#include <gtest/gtest.h>
#include <map>

// The header page as plain data, the way the browser page holds it.
class FakeDom : public THeaderDom {
public:
    std::vector<std::pair<std::string, std::string>> InputList;
    std::map<std::string, bool> Disabled, Checked;
    std::map<std::string, std::string> Classes;
    std::map<std::string, std::vector<TSelectOption>> Selects;
    bool Focused = false;

    FakeDom() {
        for (const char* id : {"EditFromName", "EditFromMail", "EditDestinataireName", "EditDestinataireMail",
                               "EditAnswerName", "EditAnswerMail", "EditObject", "EditCCName", "EditCCMail",
                               "EditBCCName", "EditBCCMail", "EditOrganization", "EditConfirmationName",
                               "EditConfirmationMail"})
            InputList.push_back({id, ""});
        Selects["ComboMailer"] = {{"Default", "-2", false}, {"New...", "-1", false}};
        Selects["ComboEncoding"] = {{"Other...", "-1", false}};
        Selects["ComboXPriority"] = {{"High", "1", false}, {"Normal", "3", false}, {"Low", "5", false}};
    }
    std::string& Input(const std::string& id) {
        for (auto& [k, v] : InputList)
            if (SameNoCase(k, id)) return v;
        throw std::runtime_error("no input " + id);
    }
    bool HasDocument() const override { return true; }
    std::vector<std::pair<std::string, std::string>> Inputs() const override { return InputList; }
    void SetValue(const std::string& id, const std::string& value) override { Input(id) = value; }
    void SetDisabled(const std::string& id, bool d) override { Disabled[id] = d; }
    void SetClass(const std::string& id, const std::string& c) override { Classes[id] = c; }
    void SetChecked(const std::string& id, bool c) override { Checked[id] = c; }
    std::vector<TSelectOption> Options(const std::string& id) const override {
        auto it = Selects.find(id);
        return it == Selects.end() ? std::vector<TSelectOption>{} : it->second;
    }
    void SetOptions(const std::string& id, const std::vector<TSelectOption>& o) override { Selects[id] = o; }
    bool TextInputFocused() const override { return Focused; }
};

namespace {

TEST(ContentHeader, LinesFromValuesAndFlags) {
    THeaderInfos v{};
    v[hfFromName] = " Shop ";
    v[hfFromMail] = "shop@example.com";
    v[hfToMail] = "{Email}";
    v[hfSubject] = "  News <June>  ";
    v[hfCcMail] = "cc@example.com";
    v[hfOrganization] = "Org";
    v[hfMailer] = "-2";
    v[hfPriority] = "2";
    v[hfConfirmMail] = "back@example.com";
    const struct {
        THeaderFlags flags;
        bool noMessageId;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, false,
         {"Message-ID={$MESSAGE-ID}", "Mime-Version=1.0", "Date={$DATE}", "From=Shop <shop@example.com>",
          "Reply-To= <>", "To= <{Email}>", "Subject=News <June>"}},
        // Every flag: a priority of "2" has no Importance line; the default
        // mailer carries the version in hexadecimal parts.
        {{true, true, true, true, true, true}, true,
         {"X-Mailer=Brenlow Software Kestrap2 2.a.0.5", "X-Priority=2", "Mime-Version=1.0", "Date={$DATE}",
          "From=Shop <shop@example.com>", "Reply-To= <>", "To= <{Email}>", "Cc= <cc@example.com>", "Bcc= <>",
          "Subject=News <June>", "Organization=Org", "Disposition-Notification-To= <back@example.com>"}},
    };
    for (const auto& c : cases) {
        THeaderPage page;
        page.VersionHigh = 0x2000A;
        page.VersionLow = 0x00005;
        page.Flags = c.flags;
        page.NoMessageId = c.noMessageId;
        page.BuildHeaderLines(v);
        page.BuildAddressLines(v);
        EXPECT_EQ(page.Lines, c.lines);
        EXPECT_EQ(page.RememberedFrom, "Shop <shop@example.com>");
        EXPECT_EQ(page.RememberedReplyTo, "");  // " <>" is never remembered
    }
    THeaderPage page;
    page.Flags.Priority = page.Flags.Organization = true;
    v[hfPriority] = "5";
    v[hfSubject] = "";
    v[hfOrganization] = "  ";
    page.BuildHeaderLines(v);
    page.BuildAddressLines(v);
    EXPECT_EQ(GetHeaderLine(page.Lines, "importance"), "low");
    EXPECT_EQ(GetHeaderLine(page.Lines, "Subject"), "");
    EXPECT_EQ(GetHeaderLine(page.Lines, "Organization"), "");
}

TEST(ContentHeader, FillAndReadBack) {
    FakeDom dom;
    THeaderPage page;
    page.Flags.Cc = true;
    page.Flags.XMailer = true;
    page.Signatures = {"My mailer"};
    page.CustomCharsets = {"x-custom"};
    page.Charset = "windows-1250";
    page.Hooks.Charsets = [] { return std::vector<std::pair<std::string, std::string>>{{"ISO-8859-1", "Western"}}; };
    page.Hooks.IsKnownCharset = [](std::string_view c) { return SameNoCase(c, "ISO-8859-1"); };
    page.Lines = {"From=Shop <shop@example.com>", "To=<{Email}>", "Reply-To=<>", "Subject=Offer <today>", "Cc=A <a@x>",
                  "X-Mailer=My mailer", "X-Priority=9", "Organization=Org <inc>"};
    page.FillHeaderPage(dom);
    EXPECT_EQ(dom.Input("EditFromName"), "Shop");
    EXPECT_EQ(dom.Input("EditFromMail"), "shop@example.com");
    EXPECT_EQ(dom.Input("EditDestinataireMail"), "{Email}");
    // An address without a name shows no name, not its brackets.
    EXPECT_EQ(dom.Input("EditDestinataireName"), "");
    EXPECT_EQ(dom.Input("EditAnswerName"), "");
    EXPECT_EQ(dom.Input("EditObject"), "Offer <today>");  // kept whole
    EXPECT_EQ(dom.Input("EditOrganization"), "Org <inc>");
    EXPECT_FALSE(dom.Disabled["EditCCMail"]);
    EXPECT_TRUE(dom.Disabled["EditBCCMail"]);
    EXPECT_EQ(dom.Classes["EditBCCMail"], "InputEnteteG");
    EXPECT_TRUE(dom.Checked["CheckUseCC"]);
    // Custom charsets first, then the dictionary's, then the page's own; an
    // unknown campaign charset is added first and selected.
    const auto enc = dom.Selects["ComboEncoding"];
    ASSERT_EQ(enc.size(), 4u);
    EXPECT_EQ(enc[0].Value, "windows-1250");
    EXPECT_TRUE(enc[0].Selected);
    EXPECT_EQ(enc[1].Value, "x-custom");
    EXPECT_EQ(enc[2].Text, "Western");
    EXPECT_EQ(enc[3].Value, "-1");
    EXPECT_EQ(THeaderPage::ReadSelectValue(dom, "ComboMailer"), "My mailer");
    EXPECT_EQ(THeaderPage::ReadSelectValue(dom, "ComboXPriority"), "3");  // unknown priority falls back to normal

    // Read back: values lose their line breaks.
    dom.Input("EditObject") = "Hello\r\nBcc: evil@example.com";
    page.SyncHeaderFromForm(dom);
    EXPECT_EQ(GetHeaderLine(page.Lines, "Subject"), "HelloBcc: evil@example.com");
    EXPECT_EQ(GetHeaderLine(page.Lines, "From"), "Shop <shop@example.com>");
    EXPECT_EQ(GetHeaderLine(page.Lines, "X-Mailer"), "My mailer");
    EXPECT_EQ(GetHeaderLine(page.Lines, "Cc"), "A <a@x>");

    // Deleting: the page's own options and known charsets only beep.
    int beeps = 0;
    page.Hooks.Beep = [&] { ++beeps; };
    THeaderPage::SelectSelectOption(dom, "ComboEncoding", "-1");
    page.CheckClick(dom, "BtnDeleteCodage", false);
    THeaderPage::SelectSelectOption(dom, "ComboEncoding", "ISO-8859-1");
    page.CheckClick(dom, "BtnDeleteCodage", false);
    EXPECT_EQ(beeps, 2);
    THeaderPage::SelectSelectOption(dom, "ComboEncoding", "x-custom");
    page.CheckClick(dom, "BtnDeleteCodage", false);
    EXPECT_EQ(page.Charset, "ISO-8859-1");
    EXPECT_EQ(THeaderPage::ReadSelectValue(dom, "ComboEncoding"), "ISO-8859-1");
    page.ReadCustomCharsets(dom);
    EXPECT_EQ(page.CustomCharsets, std::vector<std::string>{"windows-1250"});

    // A new signature of spaces only restores the previous choice.
    page.ChosenMailer = "My mailer";
    page.Hooks.AskText = [](const std::string&, std::string& v) { return v = "   ", true; };
    THeaderPage::SelectSelectOption(dom, "ComboMailer", "-1");
    page.SelectChange(dom, "ComboMailer");
    EXPECT_EQ(THeaderPage::ReadSelectValue(dom, "ComboMailer"), "My mailer");

    page.CheckClick(dom, "CheckUseBCC", true);
    EXPECT_TRUE(page.Flags.Bcc);
}

}  // namespace
