#include "content/content_fields.h"
#include "content/content_refs.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentFields, HasMergeFields) {
    const struct {
        const char* subject;
        const char* text;
        const char* html;
        bool includeHtml;
        bool found;
    } cases[] = {
        {"Hello {prenom}", "", "", false, true},  // column captions compare without case
        {"Hello {Inconnu}", "", "", false, false},
        {"{$DATE}", "{*promo}", "", false, false},  // built-ins and globals do not personalise
        {"{$}", "", "", false, true},               // a lone "$" is a column name
        {"", "{{Prenom}", "", false, false},        // the name holds the inner "{"
        {"", "Hi {Prenom", "", false, false},       // never closed
        {"", "", "<script>var a='{Prenom}';</script><p>x</p>", true, false},
        {"", "", "<style>p{Prenom}</style>", true, false},
        {"", "", "<img src=\"http://h/{Prenom}.gif\">", true, true},  // attributes count
        {"", "", "<p>Dear {PRENOM}</p>", true, true},
        {"", "", "<p>Dear {PRENOM}</p>", false, false},
        {"", "line one\r\n{Prenom}", "", false, true},
    };
    for (const auto& c : cases) {
        TMergeFieldScan scan;
        scan.HasColumn = [](std::string_view caption) { return SameNoCase(caption, "Prenom") || caption == "$"; };
        std::vector<std::string> header;
        if (*c.subject) header.push_back(std::string("Subject=") + c.subject);
        std::vector<std::string> text;
        if (*c.text) text.push_back(c.text);
        EXPECT_EQ(scan.HasMergeFields(header, text, c.html, c.includeHtml), c.found)
            << c.subject << "|" << c.text << "|" << c.html;
    }
}

}  // namespace
