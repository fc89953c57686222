#pragma once
// The recipient import text: the delimited file that the address book,
// contacts and database imports write and that the recipient list loads.
// Values are Windows-1252, each in double quotes, so ";" and line breaks inside
// a value never shift a column; lines end CR LF. The loader pairs quotes and
// keeps a doubled one as it is: a value's quotes are doubled only where the
// pairing would otherwise split it (an odd count, quotes beside a ";"), and
// in every value of a row that holds a line break (whose end is found by the
// strict rules of spreadsheet files).
// Files are written whole to a temporary file and renamed over the target:
// a failed write leaves the old file as it was.
#include <QString>
#include <string>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

std::string QuoteImportValue(std::string_view value, bool strict = false);
// Captions: quoted, separated by ";", none after the last.
std::string ImportCaptionLine(const std::vector<std::string>& captions);
// A contact: every value quoted and followed by ";".
std::string ImportContactLine(const std::vector<std::string>& values);
// A database record: quoted values separated by ";".
std::string ImportRecordLine(const std::vector<std::string>& values);

using TImportRows = std::vector<std::vector<std::string>>;

// The caption line and the contact lines, each ending CR LF.
std::string ContactFileText(const std::vector<std::string>& captions, const TImportRows& rows);
// Writes the caption line and the contact lines to `path` (temporary file,
// then rename). False when the file could not be written.
bool WriteContactFile(const QString& path, const std::vector<std::string>& captions, const TImportRows& rows);

// The import's working lines (contact lines as ImportContactLine writes
// them) without those that hold no address: from the last line to the
// first, a line whose values, split at ";" with quotes honoured, include no
// valid e-mail address is erased and its index told to `dropped` (so that a
// list kept beside the lines can follow). Returns how many were erased.
int DropLinesWithoutAddress(std::vector<std::string>& lines,
                            const std::function<void(size_t index)>& dropped = {});

// Values read from the address book: every leading, then every trailing,
// double quote or apostrophe removed.
std::string StripContactQuotes(std::string_view value);

class TWinAddressBook;
// What an import of contacts writes: the captions (translated), the content
// kind of each column (0: none), the rows, and how many contacts were left
// out for want of a valid e-mail address. After the columns of its road, a
// table has the postal address of the cards (street, postcode, town,
// country): each of those columns only when a row holds a value in it.
struct TContactTable {
    std::vector<std::string> Captions;
    std::vector<uint16_t> Kinds;
    TImportRows Rows;
    int Skipped = 0;
};
// The address book road: e-mail, alias, surname, given name, company;
// contacts without a valid address are left out.
TContactTable AddressBookTable(TWinAddressBook& book);
// The contacts road: full name, first name, last name, e-mail; a row stays
// when any of its values is a valid address.
TContactTable ContactTable(TWinAddressBook& book);
