#pragma once
// TWinAddressBook: the user's address book, read from a vCard file (versions
// 2.1, 3 and 4). It lists the display names of the mail users (groups are
// left out) and gives every property of one contact as "NAME=value" lines,
// named after the address book's public property names and formatted by the
// property's type. The file's path is a setting (`setToDefaultAddressBook`).
//
// Text is Windows-1252: values are decoded (quoted-printable, the CHARSET
// parameter, UTF-8 by default) and converted, characters Windows-1252 cannot
// hold becoming "?". A malformed line is skipped, never an error; a file that
// cannot be read raises EAddressBookError.
#include "platform/error.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class EAddressBookError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

// A property tag: identifier in the upper 16 bits, type in the lower.
enum : uint16_t {
    ptInt16 = 2, ptInt32 = 3, ptFloat = 4, ptDouble = 5, ptError = 10, ptBoolean = 11,
    ptString8 = 30, ptFileTime = 64, ptBinary = 258, ptMultiString8 = 0x101E
};

struct TPropValue {
    uint32_t Tag = 0;
    int64_t Integer = 0;      // integers, booleans, file times (100 ns since 1601)
    double Real = 0;          // floats
    std::string Bytes;        // strings and binaries
};

// The public name of a property identifier, or "[%x]" when it has none.
std::string PropertyName(uint16_t id);
// The value as text by its type.
std::string FormatPropValue(const TPropValue& value);

// Where the default address book file is kept (a string value).
inline constexpr const char* AddressBookValueName = "AddressBook";

class TWinAddressBook {
public:
    QString fileName;
    std::vector<std::string> contacts;    // display names of the mail users
    std::vector<std::string> properties;  // the last contact's "NAME=value" lines

    // The vCard reader has nothing to load.
    bool connect() const { return true; }
    // fileName = the address book setting (empty when not set).
    void setToDefaultAddressBook();
    static void SetDefaultAddressBook(const QString& file);
    // Reads fileName; raises EAddressBookError when it cannot be read.
    void loadFile();
    // Parses vCard text (used by loadFile).
    void loadText(const QByteArray& text);
    // Fills `properties` for the first contact of that name (case ignored);
    // empty when the name is not listed.
    void getPropertiesOf(const std::string& name);
    // The same for the contact at `index` of `contacts`.
    void getPropertiesAt(size_t index);

    // The raw properties of contact `index` (tests and the importers).
    const std::vector<TPropValue>& PropsOf(size_t index) const { return FProps.at(index); }

private:
    std::vector<std::vector<TPropValue>> FProps;  // same index as contacts
};
