/*
 * Turns vCard text into contacts, each a list of tagged properties, and renders these as
 * "NAME=value" lines on request. loadText lets ContentLines join the physical lines and ParseLine
 * decode each one, gathers the lines between BEGIN and END, leaves out groups and has BuildContact
 * map the rest to property ids. The names and the property lists are kept in two parallel vectors,
 * contacts and FProps, so both must grow and be cleared together. The getPropertiesOf and
 * getPropertiesAt calls work on what the last load left and fill the shared properties list. The
 * path of the default book is kept in the user's registry.
 */
#include "recipients/import/address_book.h"

#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/registry_store.h"
#include "foundation/data_folder.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>
#include <cstdio>

namespace {

// Identifiers and public names of the properties the reader produces, and of
// the neighbouring ones a contact may carry.
struct TPropName {
    // The high 16 bits of a property tag. The value type in the low half is not part of it, so one
    // name serves whatever type the property has.
    uint16_t Id;
    const char* Name;
};
constexpr TPropName kPropNames[] = {
    {0x0FFF, "ENTRYID"}, {0x0FFE, "OBJECT_TYPE"}, {0x0FF9, "RECORD_KEY"}, {0x3001, "DISPLAY_NAME"},
    {0x3002, "ADDRTYPE"}, {0x3003, "EMAIL_ADDRESS"}, {0x3004, "COMMENT"}, {0x3007, "CREATION_TIME"},
    {0x3008, "LAST_MODIFICATION_TIME"}, {0x3A00, "ACCOUNT"}, {0x3A05, "GENERATION"}, {0x3A06, "GIVEN_NAME"},
    {0x3A08, "BUSINESS_TELEPHONE_NUMBER"}, {0x3A09, "HOME_TELEPHONE_NUMBER"}, {0x3A0F, "MHS_COMMON_NAME"},
    {0x3A11, "SURNAME"}, {0x3A16, "COMPANY_NAME"}, {0x3A17, "TITLE"}, {0x3A18, "DEPARTMENT_NAME"},
    {0x3A19, "OFFICE_LOCATION"}, {0x3A1A, "PRIMARY_TELEPHONE_NUMBER"}, {0x3A1B, "BUSINESS2_TELEPHONE_NUMBER"},
    {0x3A1C, "MOBILE_TELEPHONE_NUMBER"}, {0x3A21, "PAGER_TELEPHONE_NUMBER"}, {0x3A23, "PRIMARY_FAX_NUMBER"},
    {0x3A24, "BUSINESS_FAX_NUMBER"}, {0x3A25, "HOME_FAX_NUMBER"}, {0x3A26, "COUNTRY"}, {0x3A27, "LOCALITY"},
    {0x3A28, "STATE_OR_PROVINCE"}, {0x3A29, "STREET_ADDRESS"}, {0x3A2A, "POSTAL_CODE"},
    {0x3A2B, "POST_OFFICE_BOX"}, {0x3A2F, "HOME2_TELEPHONE_NUMBER"}, {0x3A41, "WEDDING_ANNIVERSARY"},
    {0x3A42, "BIRTHDAY"}, {0x3A44, "MIDDLE_NAME"}, {0x3A45, "DISPLAY_NAME_PREFIX"}, {0x3A4F, "NICKNAME"},
    {0x3A50, "PERSONAL_HOME_PAGE"}, {0x3A51, "BUSINESS_HOME_PAGE"}, {0x3A56, "CONTACT_EMAIL_ADDRESSES"},
    {0x3A59, "HOME_ADDRESS_CITY"}, {0x3A5A, "HOME_ADDRESS_COUNTRY"}, {0x3A5B, "HOME_ADDRESS_POSTAL_CODE"},
    {0x3A5C, "HOME_ADDRESS_STATE_OR_PROVINCE"}, {0x3A5D, "HOME_ADDRESS_STREET"},
    {0x3A5E, "HOME_ADDRESS_POST_OFFICE_BOX"},
};

// Each id here also has a row in kPropNames. An id added without one is listed by its number in
// brackets instead of a name.
enum : uint16_t {
    idEntry = 0x0FFF, idObjectType = 0x0FFE, idDisplayName = 0x3001, idAddrType = 0x3002, idEmail = 0x3003,
    idComment = 0x3004, idModified = 0x3008, idGeneration = 0x3A05, idGiven = 0x3A06, idBusinessPhone = 0x3A08,
    idHomePhone = 0x3A09, idSurname = 0x3A11, idCompany = 0x3A16, idTitle = 0x3A17, idDepartment = 0x3A18,
    idPrimaryPhone = 0x3A1A, idMobile = 0x3A1C, idPager = 0x3A21, idBusinessFax = 0x3A24, idHomeFax = 0x3A25,
    idCountry = 0x3A26, idLocality = 0x3A27, idState = 0x3A28, idStreet = 0x3A29, idPostalCode = 0x3A2A,
    idPoBox = 0x3A2B, idBirthday = 0x3A42, idMiddle = 0x3A44, idPrefix = 0x3A45, idNickname = 0x3A4F,
    idPersonalPage = 0x3A50, idBusinessPage = 0x3A51, idEmails = 0x3A56, idHomeCity = 0x3A59,
    idHomeCountry = 0x3A5A, idHomePostalCode = 0x3A5B, idHomeState = 0x3A5C, idHomeStreet = 0x3A5D,
    idHomePoBox = 0x3A5E,
};

// One content line of a vCard, decoded.
struct TVLine {
    QByteArray Name;                  // upper case, group removed
    QList<QByteArray> Types;          // TYPE values and bare parameters, upper case
    // The default equals the least preferred value, so a Pref below 100 tells BuildContact that
    // the card stated a preference.
    int Pref = 100;                   // PREF=n (1 most preferred); TYPE=PREF counts as 1
    // Escapes must survive until SplitValue has run: once "\;" had become ";" it could not be told
    // from a separator.
    QString Value;                    // decoded text (escapes kept for structured values)
};

// Works on bytes, since the result may be in any charset: "=E9" becomes the single byte E9. An "="
// without two hex digits behind it is kept as it stands. Soft line breaks were already joined by
// ContentLines.
QByteArray DecodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A charset that is named and known to Qt is used as named. No name, or an unknown one, means
// UTF-8 with Windows-1252 as fallback: the bytes C3 A9 give "é" by the first, a lone E9 before "r"
// by the second.
QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray cs = charset.toLower();
    if (cs == "windows-1252" || cs == "cp1252")
        return cp1252::ToQString(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!cs.isEmpty() && cs != "utf-8" && cs != "utf8") {
        QStringDecoder dec(cs.constData());
        if (dec.isValid())
            return dec.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // In Qt 6 decode returns a lazy object, and the assignment to a QString is what runs it. With
    // auto here, hasError would be asked before anything was decoded.
    QString text = utf8.decode(bytes);
    // Not UTF-8 after all: the bytes are the Windows code page of old exports.
    if (utf8.hasError())
        text = cp1252::ToQString(std::string_view(bytes.constData(), size_t(bytes.size())));
    return text;
}

// Splits a structured value at unescaped `sep` and removes the escapes.
QStringList SplitValue(const QString& value, QChar sep)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // The character behind a backslash is taken literally, so it cannot split: "Doe\;Co;Sales"
        // gives "Doe;Co" and "Sales" at ";". "\n" and "\N" become a line feed, and a backslash at
        // the very end is kept.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            cur += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
        } else if (c == sep) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last part is added even when empty, so the result has at least one element and "a;"
    // gives two.
    parts << cur;
    return parts;
}

// Splitting at the null character leaves ordinary text in one piece, so just the escape handling
// remains. Unescaped null characters drop out in the join.
QString Unescape(const QString& value) { return SplitValue(value, QChar(0)).join(QString()); }

// Expects a fresh TVLine, because types are appended to it. False means that no name stands before
// a colon, as on a blank line. "item1.TEL;TYPE=CELL,VOICE;PREF=1:+33 1" gives the name TEL, the
// types CELL and VOICE, Pref 1 and the value "+33 1".
bool ParseLine(const QByteArray& line, TVLine& out)
{
    // The value starts after the first ":" outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = line.left(colon).split(';');
    // Some programs put a group before the name, as in "item1.EMAIL"; without cutting it off, the
    // comparisons in BuildContact would miss the line.
    QByteArray name = head[0].trimmed().toUpper();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    out.Name = name;
    QByteArray value = line.mid(colon + 1);
    QByteArray charset, encoding;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray p = head[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = (eq < 0 ? p : p.left(eq)).toUpper();
        QByteArray val = eq < 0 ? QByteArray() : p.mid(eq + 1);
        if (val.startsWith('"') && val.endsWith('"') && val.size() >= 2)
            val = val.mid(1, val.size() - 2);
        if (eq < 0) {
            // vCard 2.1 bare parameters: "INTERNET", "PREF", "QUOTED-PRINTABLE".
            if (key == "QUOTED-PRINTABLE" || key == "BASE64")
                encoding = key;
            else
                out.Types << key;
        } else if (key == "TYPE") {
            // TYPE may hold a list or occur several times; both forms end up in the same list.
            for (const QByteArray& t : val.split(','))
                out.Types << t.trimmed().toUpper();
        } else if (key == "PREF") {
            out.Pref = val.toInt();
        } else if (key == "CHARSET") {
            charset = val;
        } else if (key == "ENCODING") {
            encoding = val.toUpper();
        }
    }
    // Done after the loop, as the parameters may come in any order. With TYPE=PREF and PREF=5 the
    // result is 1.
    if (out.Types.contains("PREF"))
        out.Pref = std::min(out.Pref, 1);
    // The transfer encoding is undone before the charset is applied, because "=E9" stands for a
    // byte of that charset and not for a character.
    if (encoding == "QUOTED-PRINTABLE" || encoding == "QP")
        value = DecodeQuotedPrintable(value);
    else if (encoding == "B" || encoding == "BASE64")
        return true;  // pictures and keys: not text
    out.Value = DecodeCharset(value, charset);
    return true;
}

// The physical lines joined into content lines: folded lines (a leading
// blank) and quoted-printable soft breaks ("=" at the end) continue.
QList<QByteArray> ContentLines(const QByteArray& text)
{
    // Every kind of line end becomes a line feed. CR LF has to go first, or each one would turn
    // into two breaks and an empty line would cut off the folded line behind it.
    QByteArray norm = text;
    norm.replace("\r\n", "\n");
    norm.replace('\r', '\n');
    // A byte order mark would stick to the first name, BEGIN would not be recognised, and the
    // first card would be lost.
    if (norm.startsWith("\xEF\xBB\xBF"))
        norm.remove(0, 3);
    QList<QByteArray> lines;
    bool softBreak = false;
    for (const QByteArray& raw : norm.split('\n')) {
        // Tested before the folding rule: after a soft break a leading blank belongs to the text
        // and must stay, while a fold loses exactly one blank. "NOTE:ab" followed by " cd" gives
        // "NOTE:abcd".
        if (!lines.isEmpty() && softBreak) {
            lines.last().chop(1);
            lines.last() += raw;
        } else if (!lines.isEmpty() && (raw.startsWith(' ') || raw.startsWith('\t'))) {
            lines.last() += raw.mid(1);
        } else {
            lines << raw;
        }
        // The joined line is examined, not the raw one, because the encoding parameter stands on
        // the first physical line alone. The same test keeps the "=" padding of base64 data from
        // being taken for a soft break.
        const QByteArray& cur = lines.last();
        softBreak = cur.endsWith('=') && cur.toUpper().contains("QUOTED-PRINTABLE");
    }
    return lines;
}

std::string W(const QString& text) { return cp1252::FromQString(text); }

// Empty text adds nothing, so callers can pass every part of a structured value unchecked. With
// two work numbers in a card, the order of the lines decides and the second is dropped.
void AddString(std::vector<TPropValue>& props, uint16_t id, const QString& text)
{
    if (text.isEmpty())
        return;
    for (TPropValue& p : props)
        if (p.Tag >> 16 == id)
            return;  // the first one wins
    TPropValue v;
    // The id goes in the high half and the type in the low half, which is how the readers below
    // take a tag apart.
    v.Tag = uint32_t(id) << 16 | ptString8;
    v.Bytes = W(text);
    props.push_back(std::move(v));
}

int64_t FileTimeOf(const QDateTime& dt)
{
    // 100 ns intervals from 1601-01-01 UTC.
    static const QDateTime base(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
    // One millisecond holds 10,000 intervals of 100 ns, so 1601-01-02 gives 86,400,000 x 10,000 =
    // 864,000,000,000. Earlier dates come out negative.
    return base.msecsTo(dt) * 10000;
}

// Tries a plain date first, which becomes midnight UTC, then ISO date and time, then the compact
// form. The result is invalid when none fits, and the caller must check that.
QDateTime ParseVDate(const QString& value)
{
    const QString v = value.trimmed();
    for (const char* f : {"yyyy-MM-dd", "yyyyMMdd"})
        if (QDate d = QDate::fromString(v, QLatin1String(f)); d.isValid())
            return QDateTime(d, QTime(0, 0), QTimeZone::utc());
    QDateTime dt = QDateTime::fromString(v, Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime::fromString(v.left(15), QStringLiteral("yyyyMMdd'T'HHmmss"));
    // A time without a zone is parsed as local time. This keeps the clock reading and labels it
    // UTC, so 10:15 stays 10:15 on every machine; a conversion would shift it.
    if (dt.isValid() && dt.timeSpec() == Qt::LocalTime)
        dt.setTimeZone(QTimeZone::utc());
    return dt;
}

void AddTime(std::vector<TPropValue>& props, uint16_t id, const QString& value)
{
    // An unreadable date leaves the property out instead of storing a made-up time.
    const QDateTime dt = ParseVDate(value);
    if (!dt.isValid())
        return;
    TPropValue v;
    v.Tag = uint32_t(id) << 16 | ptFileTime;
    v.Integer = FileTimeOf(dt);
    props.push_back(v);
}

// A contact's properties from its content lines.
std::vector<TPropValue> BuildContact(const std::vector<TVLine>& lines, uint32_t entry)
{
    std::vector<TPropValue> props;
    TPropValue id;
    id.Tag = uint32_t(idEntry) << 16 | ptBinary;
    // The card's number as four bytes, lowest first: 258 is stored as 02 01 00 00. FormatPropValue
    // puts them together in the same order and shows 00000102.
    for (int i = 0; i < 4; ++i)
        id.Bytes += char((entry >> (8 * i)) & 0xFF);
    props.push_back(id);
    TPropValue type;
    type.Tag = uint32_t(idObjectType) << 16 | ptInt32;
    type.Integer = 6;  // a mail user
    props.push_back(type);

    // The default address: the most preferred, the first among equals.
    const TVLine* mail = nullptr;
    QStringList allMails;
    QString fullName;
    // A pass of its own, because the preferred address is known after the last line. It also lets
    // the full name and the default address precede the other text properties.
    for (const TVLine& l : lines) {
        if (l.Name == "EMAIL") {
            const QString a = Unescape(l.Value).trimmed();
            if (a.isEmpty())
                continue;
            allMails << a;
            // The strict comparison keeps the earlier line on a tie: with preferences 100, 1 and 1
            // the second line wins. The pointer stays good because the lines are not changed here.
            if (!mail || l.Pref < mail->Pref)
                mail = &l;
        } else if (l.Name == "FN" && fullName.isEmpty()) {
            fullName = Unescape(l.Value).trimmed();
        }
    }
    AddString(props, idDisplayName, fullName);
    if (mail) {
        AddString(props, idAddrType, QStringLiteral("SMTP"));
        AddString(props, idEmail, Unescape(mail->Value).trimmed());
    }
    for (const TVLine& l : lines) {
        const bool work = l.Types.contains("WORK");
        if (l.Name == "N") {
            const QStringList n = SplitValue(l.Value, QLatin1Char(';'));
            // In the order of the parts of N: "Doe;Ann;;Dr;" sets surname, given name and prefix,
            // and the two empty parts add nothing. A shorter value is fine, as the loop stops at
            // its last part.
            const uint16_t ids[] = {idSurname, idGiven, idMiddle, idPrefix, idGeneration};
            for (qsizetype i = 0; i < n.size() && i < 5; ++i)
                AddString(props, ids[i], n[i].trimmed());
        } else if (l.Name == "ORG") {
            const QStringList o = SplitValue(l.Value, QLatin1Char(';'));
            // value() returns an empty string past the end of the list, so an ORG without a unit
            // leaves the department out.
            AddString(props, idCompany, o.value(0).trimmed());
            AddString(props, idDepartment, o.value(1).trimmed());
        } else if (l.Name == "TITLE") {
            AddString(props, idTitle, Unescape(l.Value).trimmed());
        } else if (l.Name == "NICKNAME") {
            AddString(props, idNickname, SplitValue(l.Value, QLatin1Char(',')).value(0).trimmed());
        } else if (l.Name == "NOTE") {
            AddString(props, idComment, Unescape(l.Value));
        } else if (l.Name == "TEL") {
            QString number = Unescape(l.Value).trimmed();
            // The number may be written as a URI; "tel:+33-1" is stored as "+33-1".
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            const bool fax = l.Types.contains("FAX");
            // A number that is not marked as work counts as home until a more specific type
            // overrides it. The order below matters: CELL with WORK is a mobile number, and FAX
            // with WORK a business fax. A preferred number with neither WORK nor HOME becomes the
            // primary one.
            uint16_t tid = work ? idBusinessPhone : idHomePhone;
            if (l.Types.contains("CELL"))
                tid = idMobile;
            else if (l.Types.contains("PAGER"))
                tid = idPager;
            else if (fax)
                tid = work ? idBusinessFax : idHomeFax;
            else if (l.Pref < 100 && !l.Types.contains("WORK") && !l.Types.contains("HOME"))
                tid = idPrimaryPhone;
            AddString(props, tid, number);
        } else if (l.Name == "ADR") {
            // PO box; extended; street; locality; region; postal code; country
            const QStringList a = SplitValue(l.Value, QLatin1Char(';'));
            // The extended part has no property of its own and goes on a second line below the
            // street: ";Bat. B;1 Main St" gives "1 Main St", a line break and "Bat. B".
            QString street = a.value(2).trimmed();
            if (!a.value(1).trimmed().isEmpty())
                street += (street.isEmpty() ? QString() : QStringLiteral("\r\n")) + a.value(1).trimmed();
            if (work) {
                AddString(props, idPoBox, a.value(0).trimmed());
                AddString(props, idStreet, street);
                AddString(props, idLocality, a.value(3).trimmed());
                AddString(props, idState, a.value(4).trimmed());
                AddString(props, idPostalCode, a.value(5).trimmed());
                AddString(props, idCountry, a.value(6).trimmed());
            } else {
                // An address without a WORK type lands here, so an untyped one counts as home.
                AddString(props, idHomePoBox, a.value(0).trimmed());
                AddString(props, idHomeStreet, street);
                AddString(props, idHomeCity, a.value(3).trimmed());
                AddString(props, idHomeState, a.value(4).trimmed());
                AddString(props, idHomePostalCode, a.value(5).trimmed());
                AddString(props, idHomeCountry, a.value(6).trimmed());
            }
        } else if (l.Name == "URL") {
            AddString(props, work ? idBusinessPage : idPersonalPage, Unescape(l.Value).trimmed());
        } else if (l.Name == "BDAY") {
            AddTime(props, idBirthday, l.Value);
        } else if (l.Name == "REV") {
            AddTime(props, idModified, l.Value);
        }
    }
    // A single address is already held by idEmail. With two or more the whole list is stored as
    // well, the default one included, separated by null characters.
    if (allMails.size() > 1) {
        TPropValue v;
        v.Tag = uint32_t(idEmails) << 16 | ptMultiString8;
        v.Bytes = W(allMails.join(QChar(0)));
        props.push_back(v);
    }
    return props;
}

// A member line is enough to make a group, even without a kind. Any other kind, such as
// "individual", leaves the card a contact.
bool IsGroup(const std::vector<TVLine>& lines)
{
    for (const TVLine& l : lines) {
        const QString v = l.Value.trimmed().toLower();
        if ((l.Name == "KIND" || l.Name == "X-ADDRESSBOOKSERVER-KIND") && v == QLatin1String("group"))
            return true;
        if (l.Name == "MEMBER" || l.Name == "X-ADDRESSBOOKSERVER-MEMBER")
            return true;
    }
    return false;
}

}  // namespace

std::string PropertyName(uint16_t id)
{
    for (const TPropName& p : kPropNames)
        if (p.Id == id)
            return p.Name;
    // Unknown ids stay visible as lower-case hex, so 0x3A99 reads "[3a99]".
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%x]", unsigned(id));
    return buf;
}

// The low half of the tag picks the member to read: Integer, Real or Bytes. The text returned is
// Windows-1252, like the stored strings.
std::string FormatPropValue(const TPropValue& value)
{
    char buf[96];
    switch (value.Tag & 0xFFFF) {
    // The casts cut the shared Integer to the width of its type, which settles the sign: 0xFFFF
    // prints as -1 here but as 65535 for ptBoolean.
    case ptInt16:
        return std::to_string(int16_t(value.Integer));
    case ptInt32:
        return std::to_string(int32_t(value.Integer));
    case ptFloat:
        return QString::number(float(value.Real), 'g', 7).toStdString();
    case ptDouble:
        return QString::number(value.Real, 'g', 15).toStdString();
    case ptError:
        return {};
    case ptBoolean:
        return std::to_string(uint16_t(value.Integer));
    case ptString8:
        return value.Bytes;
    case ptFileTime: {
        // The way back from FileTimeOf: intervals divided by 10,000 are milliseconds from the same
        // base. The text follows the time zone and date format of the machine, so it suits display
        // and not comparison.
        static const QDateTime base(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
        const QDateTime dt = base.addMSecs(value.Integer / 10000).toLocalTime();
        return cp1252::FromQString(QLocale::system().toString(dt, QLocale::ShortFormat));
    }
    case ptBinary:
        // Four bytes is the size of the entry number from BuildContact, so its value is shown too;
        // other binary data shows its size alone.
        if (value.Bytes.size() == 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(value.Bytes.data());
            // The bytes are read as unsigned so that values from 0x80 up do not spread their sign.
            // The last one is widened first, because its shift reaches the top bit.
            const uint32_t n = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
            std::snprintf(buf, sizeof buf, "[Binary - Size: %d bytes] (%.8x)", 4, n);
        } else {
            std::snprintf(buf, sizeof buf, "[Binary - Size: %d bytes]", int(value.Bytes.size()));
        }
        return buf;
    // Types without a case, the multi-string list of addresses among them, are shown by their type
    // number.
    default:
        std::snprintf(buf, sizeof buf, "[Unknown type %x]", unsigned(value.Tag & 0xFFFF));
        return buf;
    }
}

void TWinAddressBook::setToDefaultAddressBook()
{
    // Sets the path and nothing more; the contacts change with the next loadFile. The value is
    // read as UTF-8 because SetDefaultAddressBook writes it through toStdString.
    fileName = QString::fromUtf8(
        RegReadString(RegRoot::CurrentUser, std::string(fixed_names::ProductKey) + "\\filenames", AddressBookValueName));
}

void TWinAddressBook::SetDefaultAddressBook(const QString& file)
{
    RegistryStore reg(RegRoot::CurrentUser);
    // If the key cannot be opened, the stored path stays as it was and the caller is not told.
    if (reg.OpenKey(std::string(fixed_names::ProductKey) + "\\filenames", true))
        reg.WriteString(AddressBookValueName, file.toStdString());
}

// Throws before loadText clears anything, so after a failed read the contacts of the previous load
// are still there.
void TWinAddressBook::loadFile()
{
    QFile f(fileName);
    if (fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw EAddressBookError("The address book cannot be read: " + fileName.toStdString());
    loadText(f.readAll());
}

void TWinAddressBook::loadText(const QByteArray& text)
{
    contacts.clear();
    properties.clear();
    FProps.clear();
    std::vector<TVLine> card;
    // Cards may be nested. Lines are collected at depth 1, so those of an inner card do not mix
    // with the outer contact, and its END does not close the outer one.
    int depth = 0;
    uint32_t entry = 0;
    for (const QByteArray& raw : ContentLines(text)) {
        TVLine line;
        if (!ParseLine(raw, line))
            continue;
        const QString v = line.Value.trimmed();
        if (line.Name == "BEGIN" && v.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            if (depth++ == 0)
                card.clear();
            continue;
        }
        if (line.Name == "END" && v.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // An END without a BEGIN is ignored. A card that is still open at the end of the text
            // is not added.
            if (depth > 0 && --depth == 0) {
                // Counted before the group test, so the number is the card's place in the text:
                // with a contact, a group and a contact, the contacts get 1 and 3.
                ++entry;
                if (!IsGroup(card)) {
                    std::vector<TPropValue> props = BuildContact(card, entry);
                    std::string name;
                    for (const TPropValue& p : props)
                        if (p.Tag >> 16 == idDisplayName)
                            name = p.Bytes;
                    // A card without a full name is added under an empty name. Skipping it in one
                    // of the two lists would shift the later contacts against their properties.
                    contacts.push_back(name);
                    FProps.push_back(std::move(props));
                }
            }
            continue;
        }
        if (depth == 1)
            card.push_back(std::move(line));
    }
}

// The first contact with a matching name wins, so a later one of the same name is reached through
// getPropertiesAt alone. Without a match the list stays empty.
void TWinAddressBook::getPropertiesOf(const std::string& name)
{
    properties.clear();
    for (size_t i = 0; i < contacts.size(); ++i)
        if (SameTextAscii(contacts[i], name)) {
            getPropertiesAt(i);
            return;
        }
}

// An index past the end gives an empty list and no error. Lines follow the order of BuildContact
// and look like "SURNAME=Doe".
void TWinAddressBook::getPropertiesAt(size_t index)
{
    properties.clear();
    if (index >= FProps.size())
        return;
    for (const TPropValue& p : FProps[index])
        properties.push_back(PropertyName(uint16_t(p.Tag >> 16)) + "=" + FormatPropValue(p));
}
