// The editor's pure rules: clipboard fragments, link prefixes, image sizes,
// table attribute texts and number fields.
#include "content/editor/editor_rules.h"

#include <gtest/gtest.h>

using namespace editor;

// Compares texts given to the editing rules with the exact texts, numbers and flags expected back,
// without creating a view or a dialog. Clipboard bytes give a fragment and the address of its
// page, and relative references are then resolved against such an address. Link texts gain, change
// or keep a prefix, picture attributes are read and written back as markup, and table values
// become attribute lists. The tests share no data, so they can run in any order.
TEST(EditorClipboard, FragmentMarkersAndSourceUrl)
{
    // A refused row also expects an empty fragment and source, so the parser may not leave half a
    // result behind when a marker is missing. The markers are accepted with a space on either side
    // of the name.
    struct Row {
        const char* data;
        bool ok;
        const char* fragment;
        const char* source;
    } rows[] = {
        {"Version:0.9\r\n<html><body><!--StartFragment--><b>a</b><!--EndFragment--></body>", true, "<b>a</b>", ""},
        {"<!-- StartFragment-->x<!-- EndFragment-->", true, "x", ""},
        {"<!-- StartFragment -->&nbsp;y<!-- EndFragment -->", true, "&nbsp;y", ""},
        {"<!--StartFragment -->z<!--EndFragment -->", true, "z", ""},
        {"SourceURL:http://site.example/dir/page.html\r\n<!--StartFragment--><img src=a.png><!--EndFragment-->",
            true, "<img src=a.png>", "http://site.example/dir/page.html"},
        // No carriage return after the address: no source address.
        {"SourceURL:http://site.example/p.html\n<!--StartFragment-->q<!--EndFragment-->", true, "q", ""},
        {"<!--StartFragment-->no end", false, "", ""},
        {"no start<!--EndFragment-->", false, "", ""},
    };
    for (const Row& r : rows)
    {
        TClipboardFragment f;
        EXPECT_EQ(ParseHtmlClipboard(QByteArray(r.data), f), r.ok) << r.data;
        EXPECT_EQ(f.Fragment, QByteArray(r.fragment)) << r.data;
        EXPECT_EQ(f.SourceUrl, QString::fromLatin1(r.source)) << r.data;
    }
    // The data ends at its first zero byte.
    TClipboardFragment f;
    // The length is given because QByteArray would otherwise stop at the inner zero itself. The
    // literal has 20 + 1 + 1 + 18 = 40 characters, and 41 adds its terminator. The end marker lies
    // behind the zero, so there is no complete fragment.
    EXPECT_FALSE(ParseHtmlClipboard(QByteArray("<!--StartFragment-->a\0<!--EndFragment-->", 41), f));
}

TEST(EditorLinks, TypesAndPrefixes)
{
    EXPECT_EQ(LinkTypeOf(QStringLiteral("HTTPS://x")), 5);
    EXPECT_EQ(LinkTypeOf(QStringLiteral("mailto:a@b.fr")), 6);
    EXPECT_EQ(LinkTypeOf(QStringLiteral("www.x.fr")), 0);
    // Walks the whole type list, so a type added later counts as not trackable here until the
    // condition names it.
    for (int t = 0; t < LinkTypeCount; ++t)
        EXPECT_EQ(LinkTypeTrackable(t), t == 2 || t == 4 || t == 5 || t == 6) << t;

    // Choosing a type writes its prefix in place of the field's own.
    EXPECT_EQ(LinkDialogAddress(4, QStringLiteral(" www.x.fr ")), QStringLiteral("http://www.x.fr"));
    // The scheme already typed gives way to the chosen type, unlike in LinkOkAddress, which keeps
    // it.
    EXPECT_EQ(LinkDialogAddress(4, QStringLiteral("https://www.x.fr")), QStringLiteral("http://www.x.fr"));
    EXPECT_EQ(LinkDialogAddress(6, QStringLiteral("http://mailto:a@b.fr")), QStringLiteral("mailto:a@b.fr"));
    EXPECT_EQ(LinkOkAddress(4, QStringLiteral("http://")), QString());
    EXPECT_EQ(LinkOkAddress(4, QStringLiteral("www.x.fr")), QStringLiteral("http://www.x.fr"));
    EXPECT_EQ(LinkOkAddress(0, QStringLiteral("#top")), QStringLiteral("#top"));
    // One call takes off one slash, so a doubled slash leaves one behind.
    EXPECT_EQ(WithoutTrailingSlash(QStringLiteral("http://x.fr//")), QStringLiteral("http://x.fr/"));
}

// On OK an address that names its own scheme keeps it, whatever the type
// list says; one without gets the type's prefix.
TEST(EditorLinks, OkKeepsTheSchemeAnAddressCarries)
{
    const struct {
        int type;
        const char* typed;
        const char* written;
    } rows[] = {
        {4, " https://shop.fr/promo?a=1 ", "https://shop.fr/promo?a=1"},  // pasted whole under "http://"
        {4, "HTTPS://shop.fr", "HTTPS://shop.fr"},
        {4, "mailto:contact@shop.fr", "mailto:contact@shop.fr"},
        {4, "ftp://files.shop.fr/tarif.pdf", "ftp://files.shop.fr/tarif.pdf"},
        {4, "file:///home/anne/tarif.pdf", "file:///home/anne/tarif.pdf"},
        {4, "file:/home/anne/tarif.pdf", "file:/home/anne/tarif.pdf"},
        {6, "tel:+33123456789", "tel:+33123456789"},  // a scheme the list does not name
        {5, "http://shop.fr", "http://shop.fr"},
        // No scheme: a host with its port, or a bare host, takes the type's prefix.
        {4, "www.shop.fr:8080/promo", "http://www.shop.fr:8080/promo"},
        {4, "localhost:8080", "http://localhost:8080"},
        {5, "shop.fr", "https://shop.fr"},
        {6, "contact@shop.fr", "mailto:contact@shop.fr"},
        {0, "C:\\tarifs\\promo.pdf", "C:\\tarifs\\promo.pdf"},
        {4, "http://", ""},
        {5, " https:// ", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LinkOkAddress(r.type, QString::fromLatin1(r.typed)).toStdString(), r.written) << r.typed;
}

TEST(EditorImages, SizeAttributes)
{
    // Unquoted 120 by 60.
    TImageSize s = ImageSizeFromAttrs(QStringLiteral("<IMG src=\"a.png\" width=120 height=60>"), 300, 150);
    EXPECT_EQ(s.Width.Value, 120);
    EXPECT_EQ(s.Height.Value, 60);
    EXPECT_FALSE(s.Width.Percent);
    EXPECT_TRUE(s.Sized);
    EXPECT_TRUE(s.ProportionsShown);
    // Percent hides the proportions switch.
    s = ImageSizeFromAttrs(QStringLiteral("<img width=\"50%\" height=\"20\" src=x>"), 300, 150);
    EXPECT_TRUE(s.Width.Percent);
    EXPECT_EQ(s.Width.Value, 50);
    EXPECT_FALSE(s.ProportionsShown);
    // Only one attribute: the natural size, not sized.
    s = ImageSizeFromAttrs(QStringLiteral("<img width=80 src=x>"), 300, 150);
    // The lone width=80 is dropped too: both sides come from the 300 by 150 passed in.
    EXPECT_EQ(s.Width.Value, 300);
    EXPECT_EQ(s.Height.Value, 150);
    EXPECT_FALSE(s.Sized);

    // A side equal to its natural size is left out: 150 pixels of height matches, so the width
    // alone is written. The trailing space lets the text go straight in front of the next
    // attribute.
    EXPECT_EQ(ImageSizeMarkup({50, true}, {150, false}, 300, 150), QStringLiteral("width=\"50%\" "));
    EXPECT_EQ(ImageSizeMarkup({300, false}, {150, false}, 300, 150), QString());
    EXPECT_EQ(ImageSizeMarkup({100, false}, {50, false}, 300, 150), QStringLiteral("width=\"100\" height=\"50\" "));
    EXPECT_EQ(InsertAfterFirstSpace(QStringLiteral("<img src=\"a\">"), QStringLiteral("width=\"5\" ")),
        QStringLiteral("<img width=\"5\" src=\"a\">"));
    // A tag without a space gets one, and the markup's trailing space does not stay before the
    // bracket.
    EXPECT_EQ(InsertAfterFirstSpace(QStringLiteral("<img>"), QStringLiteral("width=\"5\" ")),
        QStringLiteral("<img width=\"5\">"));

    // The ratio comes from the natural size: 100 * 150 / 300 = 50.
    EXPECT_EQ(ProportionalHeight(100, 300, 150), 50);
    // An unknown natural size gives 0 and must not lead to a division by zero.
    EXPECT_EQ(ProportionalWidth(100, 0, 0), 0);
    EXPECT_EQ(ImageAlignIndex(QStringLiteral("RIGHT")), 7);
    EXPECT_EQ(ImageAlignIndex(QStringLiteral("nowhere")), 0);
}

TEST(EditorTables, AttributeTexts)
{
    TTableAttrs t;
    EXPECT_EQ(TableAttributeText(t), QStringLiteral("border=1 cellPadding=1 cellSpacing=1 width=75%"));
    t.BorderSize = 0;
    t.CellPadding = 4;
    t.Width = 600;
    t.WidthInPercent = false;
    t.BgColor = QColor(255, 0, 10);
    t.Align = 3;
    // The quote inside the name must come out as an entity, or it would end the attribute's value
    // early.
    t.Background = QStringLiteral("Html/Included/f\"d.png");
    EXPECT_EQ(TableAttributeText(t),
        QStringLiteral("border=0 cellPadding=4 cellSpacing=1 width=600 bgcolor=\"#FF000A\" Align=\"center\""
                       " BACKGROUND=\"Html/Included/f&quot;d.png\""));
    t = {};
    t.Width = 50;
    EXPECT_EQ(TableAttributeText(t), QStringLiteral("border=1 cellPadding=1 cellSpacing=1 width=50%"));

    // Unlike the table's, an untouched cell's text is empty. A value that is set brings its own
    // leading space, so the text can follow a tag name directly.
    TTableCellAttrs c;
    EXPECT_EQ(CellAttributeText(c), QString());
    c.NoWrap = true;
    c.VAlign = 4;
    c.BorderColor = QColor(0, 0, 0);
    c.Width = 30;
    c.Height = 20;
    c.HeightInPercent = false;
    EXPECT_EQ(CellAttributeText(c),
        QStringLiteral(" bordercolor=\"#000000\" nowrap VAlign=\"baseline\" width=30% height=20"));
}

TEST(EditorFields, ClampedNumbers)
{
    // Out of range is not invalid: 9999 becomes 5000 and the flag stays false, even for a number
    // too large for an int. Empty text and letters give 0 and raise the flag.
    struct Row {
        const char* text;
        int min, max, value;
        bool invalid;
    } rows[] = {
        {"12", 0, 5000, 12, false}, {"9999", 0, 5000, 5000, false}, {"150", 0, 100, 100, false},
        {"abc", 0, 100, 0, true}, {"", 0, 100, 0, true}, {"-40000", -32768, 32767, -32768, false},
        {"99999999999999", 0, 5000, 5000, false},
    };
    for (const Row& r : rows)
    {
        bool invalid = false;
        EXPECT_EQ(ClampFieldText(QString::fromLatin1(r.text), r.min, r.max, &invalid), r.value) << r.text;
        EXPECT_EQ(invalid, r.invalid) << r.text;
    }
}

TEST(EditorReferences, CacheReferencesAndHints)
{
    const QString folder = QStringLiteral("/home/u/Campaigns/Spring");
    QString ref = QStringLiteral("file:///home/u/Campaigns/Spring/Html/Cache/logo_1.png");
    EXPECT_TRUE(IsCacheReference(folder, ref));
    ref = QStringLiteral("C:\\x\\Html\\Cache\\a.png");
    EXPECT_FALSE(IsCacheReference(folder, ref));
    ref.clear();
    EXPECT_FALSE(IsCacheReference(folder, ref));

    EXPECT_EQ(LinkHintAddress(folder, QStringLiteral("http://x.fr/")), QStringLiteral("http://x.fr"));
    EXPECT_EQ(LinkHintAddress(folder, QStringLiteral("file:///home/u/Campaigns/Spring/Html/Cache/page_2.html")),
        QStringLiteral("page_2.html"));
    EXPECT_EQ(LinkHintAddress(folder, QStringLiteral("file:///tmp/doc.pdf")), QStringLiteral("/tmp/doc.pdf"));
}

TEST(EditorClipboard, PastedReferencesResolveAgainstTheirPage)
{
    // Resolution starts from the page's folder: img/a.png lands under /dir/, and ../b.html climbs
    // to the root. Rewritten values come out in double quotes, even bg.gif, which had none. The
    // anchor, the mail address and the absolute address are left alone.
    const QString base = QStringLiteral("http://site.example/dir/page.html");
    EXPECT_EQ(ResolveFragmentReferences(QStringLiteral("<img src=\"img/a.png\"><a href='../b.html'>b</a>"
                                                       "<td background=bg.gif><a href=\"#top\">"
                                                       "<a href=\"mailto:x@y.fr\"><img src=\"https://cdn.example/c.png\">"),
                  base),
        QStringLiteral("<img src=\"http://site.example/dir/img/a.png\"><a href=\"http://site.example/b.html\">b</a>"
                       "<td background=\"http://site.example/dir/bg.gif\"><a href=\"#top\">"
                       "<a href=\"mailto:x@y.fr\"><img src=\"https://cdn.example/c.png\">"));
    // No source: unchanged.
    EXPECT_EQ(ResolveFragmentReferences(QStringLiteral("<img src=a.png>"), QString()), QStringLiteral("<img src=a.png>"));
    EXPECT_EQ(HtmlBodyContent(QStringLiteral("<html><body class=x><p>a</p></body></html>")), QStringLiteral("<p>a</p>"));
    // Without a body element the text itself is the content, less the leading meta tag.
    EXPECT_EQ(HtmlBodyContent(QStringLiteral("<meta charset='utf-8'><b>a</b>")), QStringLiteral("<b>a</b>"));
}
