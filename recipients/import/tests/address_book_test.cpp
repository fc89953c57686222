#include "recipients/import/address_book.h"
#include "recipients/import/import_text.h"
#include "recipients/recipient_list.h"

#include "platform/testing/test_env.h"

#include <gtest/gtest.h>

namespace {

int Column(TDataList& l, const std::string& caption)
{
    for (int i = 0; i < l.GetFieldCount(); ++i)
        if (l.GetFieldCaption(i) == caption)
            return i;
    return -1;
}

// Versions 2.1, 3 and 4 side by side: folded lines, quoted-printable with a
// soft break, UTF-8 and Latin-1 text, a group, and a few address problems.
const char kBook[] =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "FN:H\xC3\xA9l\xC3\xA8ne Martin\r\n"
    "N:Martin;H\xC3\xA9l\xC3\xA8ne;;;\r\n"
    "EMAIL;TYPE=INTERNET:helene@perso.fr\r\n"
    "EMAIL;TYPE=INTERNET,pref:h.martin@soci\r\n"
    " ete.fr\r\n"  // folded inside the address
    "ORG:Caf\xC3\xA9 \"Le Zinc\";Cuisine\r\n"
    "TEL;TYPE=WORK,VOICE:01 23 45 67 89\r\n"
    "ADR;TYPE=WORK:;;12 rue Haute;Lyon;;69001;France\r\n"
    "URL:https://zinc.example\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dupr=C3=A9;Fran=\r\n"
    "=C3=A7ois\r\n"
    "EMAIL;INTERNET:francois@dupre.fr\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "FN;CHARSET=ISO-8859-1:Ren\xE9 \xC5ngstr\xF6m\r\n"
    "EMAIL:rene@x.se\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "FN:paul@exemple.fr\r\n"
    "EMAIL:paul@exemple.fr\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "KIND:group\r\n"
    "FN:Marie\r\n"
    "EMAIL:liste@exemple.fr\r\n"
    "MEMBER:urn:uuid:1\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "FN:Marie\r\n"
    "EMAIL:marie.a@exemple.fr\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:4.0\r\n"
    "FN:Marie\r\n"
    "EMAIL:marie.b@exemple.fr\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "FN:Sans adresse valide\r\n"
    "EMAIL:pas une adresse\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "FN:Martin\\; fils\\net Cie\r\n"
    "EMAIL:\xC5\x81ukasz@exemple.pl\r\n"
    "EMAIL:contact@martin-fils.fr\r\n"
    "END:VCARD\r\n";

std::string Prop(const TWinAddressBook& b, const std::string& name)
{
    for (const std::string& p : b.properties)
        if (p.rfind(name + "=", 0) == 0)
            return p.substr(name.size() + 1);
    return "<none>";
}

TEST(AddressBook, ContactsAndTheirProperties)
{
    TWinAddressBook book;
    book.loadText(kBook);
    // The group is no mail user; the one without FN keeps an empty name.
    EXPECT_EQ(book.contacts, (std::vector<std::string>{"H\xE9l\xE8ne Martin", "", "Ren\xE9 \xC5ngstr\xF6m",
                                                        "paul@exemple.fr", "Marie", "Marie", "Sans adresse valide",
                                                        "Martin; fils\net Cie"}));
    book.getPropertiesOf("h\xE9l\xE8ne martin");
    EXPECT_EQ(Prop(book, "ENTRYID"), "[Binary - Size: 4 bytes] (00000001)");
    EXPECT_EQ(Prop(book, "OBJECT_TYPE"), "6");
    EXPECT_EQ(Prop(book, "EMAIL_ADDRESS"), "h.martin@societe.fr");  // the preferred one, unfolded
    EXPECT_EQ(Prop(book, "SURNAME"), "Martin");
    EXPECT_EQ(Prop(book, "GIVEN_NAME"), "H\xE9l\xE8ne");
    EXPECT_EQ(Prop(book, "COMPANY_NAME"), "Caf\xE9 \"Le Zinc\"");
    EXPECT_EQ(Prop(book, "DEPARTMENT_NAME"), "Cuisine");
    EXPECT_EQ(Prop(book, "BUSINESS_TELEPHONE_NUMBER"), "01 23 45 67 89");
    EXPECT_EQ(Prop(book, "LOCALITY"), "Lyon");
    EXPECT_EQ(Prop(book, "POSTAL_CODE"), "69001");
    EXPECT_EQ(Prop(book, "PERSONAL_HOME_PAGE"), "https://zinc.example");
    EXPECT_EQ(Prop(book, "CONTACT_EMAIL_ADDRESSES"), "[Unknown type 101e]");

    // Quoted-printable across a soft break, in UTF-8.
    book.getPropertiesAt(1);
    EXPECT_EQ(Prop(book, "SURNAME"), "Dupr\xE9");
    EXPECT_EQ(Prop(book, "GIVEN_NAME"), "Fran\xE7ois");
    // A name listed twice gives the first one's properties; the group is no match.
    book.getPropertiesOf("MARIE");
    EXPECT_EQ(Prop(book, "EMAIL_ADDRESS"), "marie.a@exemple.fr");
    book.getPropertiesOf("nobody");
    EXPECT_TRUE(book.properties.empty());
}

TEST(AddressBook, ValuesFormattedByType)
{
    auto v = [](uint32_t tag, int64_t i, double r = 0, std::string bytes = {}) {
        TPropValue p;
        p.Tag = tag;
        p.Integer = i;
        p.Real = r;
        p.Bytes = std::move(bytes);
        return p;
    };
    struct {
        TPropValue value;
        std::string text;
    } const cases[] = {
        {v(0x10000000 | ptInt16, 0xFFFB), "-5"},
        {v(0x10000000 | ptInt32, -70000), "-70000"},
        {v(0x10000000 | ptFloat, 0, 1.5), "1.5"},
        {v(0x10000000 | ptDouble, 0, 2.25), "2.25"},
        {v(0x10000000 | ptError, 0x80004005), ""},
        {v(0x10000000 | ptBoolean, 1), "1"},
        {v(0x10000000 | ptString8, 0, 0, "abc"), "abc"},
        // Four bytes are also read as one little-endian number.
        {v(0x10000000 | ptBinary, 0, 0, std::string("\x01\x00\x00\x00", 4)), "[Binary - Size: 4 bytes] (00000001)"},
        {v(0x10000000 | ptBinary, 0, 0, "abcde"), "[Binary - Size: 5 bytes]"},
        {v(0x10000000 | 0x48, 0), "[Unknown type 48]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPropValue(c.value), c.text) << std::hex << c.value.Tag;
    EXPECT_EQ(PropertyName(0x3001), "DISPLAY_NAME");
    EXPECT_EQ(PropertyName(0x3A11), "SURNAME");
    EXPECT_EQ(PropertyName(0x6543), "[6543]");
}

// The rows of a contact table without the postal address columns.
TImportRows BaseRows(const TContactTable& table, size_t columns)
{
    TImportRows rows = table.Rows;
    for (auto& row : rows)
        row.resize(columns);
    return rows;
}

TEST(AddressBook, ImportListsFromTheBook)
{
    TWinAddressBook book;
    book.loadText(kBook);
    // E-mail, alias, surname, given name, company.
    const TImportRows rows = BaseRows(AddressBookTable(book), 5);
    const TImportRows expected = {
                // Trailing quotes are stripped from what the book gives.
        {"h.martin@societe.fr", "H\xE9l\xE8ne Martin", "Martin", "H\xE9l\xE8ne", "Caf\xE9 \"Le Zinc"},
        // No display name: surname and given name, no blank between.
        {"francois@dupre.fr", "Dupr\xE9" "Fran\xE7ois", "Dupr\xE9", "Fran\xE7ois", ""},
        {"rene@x.se", "Ren\xE9 \xC5ngstr\xF6m", "", "", ""},
        // The display name is the address: the alias is its local part.
        {"paul@exemple.fr", "paul", "", "", ""},
        // Two contacts of one name are both imported.
        {"marie.a@exemple.fr", "Marie", "", "", ""},
        {"marie.b@exemple.fr", "Marie", "", "", ""},
        // The invalid address leaves out its contact; "\xC5\x81" has no
        // Windows-1252 byte and the preferred (first) address is kept.
        {"?ukasz@exemple.pl", "Martin; fils\net Cie", "", "", ""},
    };
    ASSERT_EQ(rows.size(), expected.size() + 0);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], expected[i]) << i;

    // The contacts road keeps a row when any of its values is an address.
    const TImportRows contacts = BaseRows(ContactTable(book), 4);
    EXPECT_EQ(contacts.size(), 7u);
    EXPECT_EQ(contacts.back(), (std::vector<std::string>{"Martin; fils\net Cie", "", "", "?ukasz@exemple.pl"}));
}

TEST(AddressBook, ImportFileLoadsIntoTheGrid)
{
    TWinAddressBook book;
    book.loadText(kBook);
    TImportRows rows = BaseRows(ContactTable(book), 4);
    const QString file = test_env::Home() + QStringLiteral("/c/Recipients/Recipients.txt");
    ASSERT_TRUE(WriteContactFile(file, {"Alias", "Pr\xE9nom", "Nom", "Email"}, rows));
    const QByteArray bytes = test_env::ReadFile(file);
    EXPECT_TRUE(bytes.startsWith("\"Alias\";\"Pr\xE9nom\";\"Nom\";\"Email\"\r\n\"H\xE9l\xE8ne Martin\";")) << bytes.constData();

    // ";" and line breaks inside values keep their column; quotes survive.
    TRecipientList list;
    ASSERT_TRUE(list.Load(file));
    TDataList& l = list.List();
    ASSERT_EQ(l.GetRowCount(), 7);
    const int alias = Column(l, "Alias"), email = l.FindContentField(12);
    ASSERT_GE(alias, 0);
    ASSERT_GE(email, 0);
    EXPECT_EQ(l.GetRow(6)->GetField(alias), "Martin; fils\net Cie");
    EXPECT_EQ(l.GetRow(6)->GetField(email), "?ukasz@exemple.pl");
    EXPECT_EQ(l.GetRow(0)->GetField(email), "h.martin@societe.fr");
}

TEST(AddressBook, QuotesNeverShiftColumns)
{
    // Paired quotes read back as they are; quotes the loader would pair
    // across a ";" or a line break are doubled, and stay doubled.
    struct {
        std::string value, written, loaded;
    } const cases[] = {
        {"Caf\xE9 \"Le Zinc\"", "\"Caf\xE9 \"Le Zinc\"\"", "Caf\xE9 \"Le Zinc\""},
        {"\"Bob\"", "\"\"Bob\"\"", "\"Bob\""},
        {"5\" noir", "\"5\"\" noir\"", "5\"\" noir"},
        {"a\";\"b", "\"a\"\";\"\"b\"", "a\"\";\"\"b"},
        {"dit \"oui\"\r\nfin", "\"dit \"\"oui\"\"\r\nfin\"", "dit \"\"oui\"\"\r\nfin"},
    };
    TImportRows rows;
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteImportValue(c.value), c.written);
        rows.push_back({c.value, "x@exemple.fr"});
    }
    const QString file = test_env::Home() + QStringLiteral("/q.txt");
    ASSERT_TRUE(WriteContactFile(file, {"Nom", "Email"}, rows));
    TRecipientList list;
    ASSERT_TRUE(list.Load(file));
    ASSERT_EQ(list.List().GetRowCount(), int(std::size(cases)));
    const int email = list.List().FindContentField(12);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(list.List().GetRow(i)->GetField(Column(list.List(), "Nom")), cases[i].loaded) << i;
        EXPECT_EQ(list.List().GetRow(i)->GetField(email), "x@exemple.fr") << i;
    }
}

TEST(AddressBook, UnreadableFileRaises)
{
    TWinAddressBook book;
    book.fileName = test_env::Home() + QStringLiteral("/none.vcf");
    EXPECT_THROW(book.loadFile(), EAddressBookError);
    TWinAddressBook::SetDefaultAddressBook(QStringLiteral("/x/book.vcf"));
    book.setToDefaultAddressBook();
    EXPECT_EQ(book.fileName, QStringLiteral("/x/book.vcf"));
}

}  // namespace
