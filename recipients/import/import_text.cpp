/*
 * Turns contacts read from an address book into quoted, semicolon-separated text for the recipient
 * list. Two table builders walk the book, keep each contact's row and postal address in two
 * parallel lists, drop contacts without a valid e-mail address from both, and append the postal
 * columns last. The line functions quote every value, and one line break anywhere in a row changes
 * how all its quotes are written. Rows must be dropped while the two lists still match index by
 * index, and before the postal columns join the rows.
 */
#include "recipients/import/import_text.h"
#include "platform/safe_file.h"

#include "foundation/translate.h"
#include "foundation/util2.h"
#include "datalist/content_kinds.h"
#include "foundation/util.h"
#include "recipients/import/address_book.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace {

// True when '"' + value + '"' reads back whole as one field of one row: the
// list loader pairs quotes and keeps a doubled quote in the value, so only
// values it would split are written with their quotes doubled.
bool ReadsBackWhole(std::string_view value)
{
    // With no quote inside, the outer pair encloses everything, so neither ";" nor a line break
    // can split the value.
    if (value.find('"') == std::string_view::npos)
        return true;
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    const std::string s = '"' + std::string(value) + '"';
    // Jumps from each opening quote to its closing one and stops at the first ";" outside a pair.
    // The value a"b"c pairs up to the end and passes; a"b leaves its last quote unpaired and
    // fails; a";"b stops at the bare ";" before the end and fails too.
    size_t p = 0;
    for (;;) {
        while (p < s.size() && s[p] != ';' && s[p] != '"')
            ++p;
        if (p < s.size() && s[p] == '"') {
            const size_t q = s.find('"', p + 1);
            if (q == std::string::npos)
                return false;
            p = q + 1;
            continue;
        }
        break;
    }
    return p == s.size();
}

}  // namespace

// Without `strict`, a"b"c is only wrapped and keeps its single quotes, while a"b is written as
// "a""b". With `strict` every inner quote is doubled, whether or not the pairing would survive.
std::string QuoteImportValue(std::string_view value, bool strict)
{
    if (!strict && ReadsBackWhole(value))
        return '"' + std::string(value) + '"';
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

std::string ImportCaptionLine(const std::vector<std::string>& captions)
{
    return ImportRecordLine(captions);
}

namespace {

// A row holding a line break is read by the strict rules of spreadsheet
// files: every quote inside its values is doubled.
bool HasLineBreak(const std::vector<std::string>& values)
{
    for (const std::string& v : values)
        if (v.find_first_of("\r\n") != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::string ImportContactLine(const std::vector<std::string>& values)
{
    // Strictness is settled once for the whole row: a break in one value also doubles the quotes
    // in its neighbours, because a row is read by one set of rules.
    const bool strict = HasLineBreak(values);
    std::string line;
    for (const std::string& v : values)
        line += QuoteImportValue(v, strict) + ';';
    return line;
}

std::string ImportRecordLine(const std::vector<std::string>& values)
{
    const bool strict = HasLineBreak(values);
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            line += ';';
        line += QuoteImportValue(values[i], strict);
    }
    return line;
}

std::string ContactFileText(const std::vector<std::string>& captions, const TImportRows& rows)
{
    // With no rows the text is still the caption line, so a caller that wants no file for an empty
    // import has to check first.
    std::string text = ImportCaptionLine(captions) + "\r\n";
    for (const auto& row : rows)
        text += ImportContactLine(row) + "\r\n";
    return text;
}

bool WriteContactFile(const QString& path, const std::vector<std::string>& captions, const TImportRows& rows)
{
    return safe_file::WriteAll(path, ContactFileText(captions, rows));
}

int DropLinesWithoutAddress(std::vector<std::string>& lines, const std::function<void(size_t)>& dropped)
{
    int count = 0;
    std::vector<std::string> values;
    // Going backwards keeps the indexes of the lines still to be visited unchanged after an erase.
    // It also means that `dropped` can erase the same index from a parallel list at once, since
    // nothing below it has moved.
    for (size_t i = lines.size(); i-- > 0;) {
        SplitDelimited(lines[i], values, ";");
        if (std::any_of(values.begin(), values.end(), [](const std::string& v) { return UtilIsValidEmail(v); }))
            continue;
        lines.erase(lines.begin() + std::ptrdiff_t(i));
        if (dropped)
            dropped(i);
        ++count;
    }
    return count;
}

std::string StripContactQuotes(std::string_view value)
{
    auto quote = [](char c) { return c == '"' || c == '\''; };
    // A value made only of quotes is used up by this first loop; the empty check then keeps the
    // second one from touching an empty view.
    while (!value.empty() && quote(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && quote(value.back()))
        value.remove_suffix(1);
    return std::string(value);
}

namespace {

// Finds the first "NAME=value" entry and returns the value without its surrounding quotes. The
// character right after the name must be "=", so a longer name that merely begins with `name` does
// not match. A missing entry and an empty value both give an empty string.
std::string Read(const std::vector<std::string>& props, std::string_view name)
{
    for (const std::string& p : props)
        if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=')
            return StripContactQuotes(std::string_view(p).substr(name.size() + 1));
    return {};
}

}  // namespace

namespace {

// The postal address of a contact: the home address, else the business one;
// a street on several lines is kept on one.
std::vector<std::string> PostalAddress(const std::vector<TPropValue>& props)
{
    // The upper 16 bits of a tag are the property's id and the lower 16 its type; only string
    // properties count, and the first match wins.
    auto value = [&](uint16_t id) -> std::string {
        for (const TPropValue& p : props)
            if (p.Tag >> 16 == id && (p.Tag & 0xFFFF) == ptString8)
                return StripContactQuotes(p.Bytes);
        return {};
    };
    const uint16_t home[4] = {0x3A5D, 0x3A5B, 0x3A59, 0x3A5A};      // street, postcode, town, country
    const uint16_t business[4] = {0x3A29, 0x3A2A, 0x3A27, 0x3A26};
    std::vector<std::string> address(4);
    bool found = false;
    // The assignment stands left of "||" on purpose: with `found` first, the short circuit would
    // skip reading the remaining fields once one was filled.
    for (int i = 0; i < 4; ++i)
        found = !(address[size_t(i)] = value(home[i])).empty() || found;
    // The two addresses are never mixed: a home town alone is enough to keep the business street,
    // postcode and country out.
    if (!found)
        for (int i = 0; i < 4; ++i)
            address[size_t(i)] = value(business[i]);
    std::string& street = address[0];
    // CR LF goes first, so that such a break becomes one ", " and leaves no stray CR behind, as
    // replacing LF alone would.
    street = StringReplaceAll(StringReplaceAll(street, "\r\n", ", "), "\n", ", ");
    return address;
}

// The postal address's columns appended, then those that no row fills dropped.
void AddPostalColumns(TContactTable& table, const std::vector<std::vector<std::string>>& addresses)
{
    // Both arrays follow the order of PostalAddress: position c is the same field in the captions,
    // the kinds and each address.
    const char* const captions[4] = {"qsDTL_fcAddress", "qsDTL_fcZip", "qsDTL_fcCity", "qsDTL_fcCountry"};
    const uint16_t kinds[4] = {ckAddress, ckPostalCode, ckTown, ckCountry};
    for (int c = 0; c < 4; ++c) {
        const bool used = std::any_of(addresses.begin(), addresses.end(),
                                      [c](const std::vector<std::string>& a) { return !a[size_t(c)].empty(); });
        if (!used)
            continue;
        table.Captions.push_back(Translate(captions[c]));
        table.Kinds.push_back(kinds[c]);
        // Needs `addresses` to have an entry for every row, in the same order. Every row gets the
        // column, empty where its contact has no such value, so that rows and captions stay
        // equally long.
        for (size_t r = 0; r < table.Rows.size(); ++r)
            table.Rows[r].push_back(addresses[r][size_t(c)]);
    }
}

// The contact with its postal address, for the columns added at the end.
void AddContact(TContactTable& table, std::vector<std::vector<std::string>>& addresses,
                std::vector<std::string> row, const std::vector<TPropValue>& props)
{
    table.Rows.push_back(std::move(row));
    addresses.push_back(PostalAddress(props));
}

// Only the contacts whose line holds a valid address stay; the others are
// counted skipped.
void DropContactsWithoutAddress(TContactTable& table, std::vector<std::vector<std::string>>& addresses)
{
    std::vector<std::string> lines;
    lines.reserve(table.Rows.size());
    for (const auto& row : table.Rows)
        lines.push_back(ImportContactLine(row));
    // Adds to Skipped rather than setting it, since the caller may already have counted contacts.
    // Each line was built from the row of the same index, so the index reported erases the
    // matching row and postal address.
    table.Skipped += DropLinesWithoutAddress(lines, [&](size_t i) {
        table.Rows.erase(table.Rows.begin() + std::ptrdiff_t(i));
        addresses.erase(addresses.begin() + std::ptrdiff_t(i));
    });
}

}  // namespace

TContactTable AddressBookTable(TWinAddressBook& book)
{
    TContactTable table;
    table.Captions = {Translate("qsEmail"), Translate("qsAlias"), Translate("qsName"), Translate("qsGivenName"),
                      Translate("qsCompany")};
    table.Kinds = {ckEmail, 0, ckLastName, ckFirstName, ckCompany};
    std::vector<std::vector<std::string>> addresses;
    // By index: two contacts of one name are both imported.
    for (size_t i = 0; i < book.contacts.size(); ++i) {
        // Called for its effect on the book: the Read calls below look in book.properties, so this
        // must come first for each contact.
        book.getPropertiesAt(i);
        const std::string email = Read(book.properties, "EMAIL_ADDRESS");
        std::string alias = Read(book.properties, "DISPLAY_NAME");
        const std::string surname = Read(book.properties, "SURNAME");
        const std::string given = Read(book.properties, "GIVEN_NAME");
        if (SameTextAscii(alias, email))
            alias.clear();
        if (alias.empty())
            alias = !surname.empty() || !given.empty() ? surname + given : email.substr(0, email.find('@'));
        // Only the contact's own address makes it a recipient here.
        if (!UtilIsValidEmail(email)) {
            ++table.Skipped;
            continue;
        }
        AddContact(table, addresses, {email, alias, surname, given, Read(book.properties, "COMPANY_NAME")},
                   book.PropsOf(i));
    }
    // Must precede AddPostalColumns, so that only the columns' own values are tested for an
    // address and a column used solely by dropped contacts is not created.
    DropContactsWithoutAddress(table, addresses);
    AddPostalColumns(table, addresses);
    return table;
}

TContactTable ContactTable(TWinAddressBook& book)
{
    TContactTable table;
    table.Captions = {Translate("qsAlias"), Translate("qsGivenName"), Translate("qsName"), Translate("qsEmail")};
    table.Kinds = {0, ckFirstName, ckLastName, ckEmail};
    std::vector<std::vector<std::string>> addresses;
    for (size_t i = 0; i < book.contacts.size(); ++i) {
        // By index: two contacts of one name are two rows.
        std::string full, first, last, email;
        // Only string properties are taken. The loop runs to the end, so when an id occurs twice
        // the later value replaces the earlier one.
        for (const TPropValue& p : book.PropsOf(i)) {
            if ((p.Tag & 0xFFFF) != ptString8)
                continue;
            switch (p.Tag >> 16) {
            case 0x3001: full = p.Bytes; break;
            case 0x3A06: first = p.Bytes; break;
            case 0x3A11: last = p.Bytes; break;
            case 0x3003: email = p.Bytes; break;
            default: break;
            }
        }
        AddContact(table, addresses, {full, first, last, email}, book.PropsOf(i));
    }
    DropContactsWithoutAddress(table, addresses);
    AddPostalColumns(table, addresses);
    return table;
}


