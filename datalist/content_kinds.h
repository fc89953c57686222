#pragma once
// Content kinds of columns (civility, first name, e-mail, postal code ...) and
// their recognition from the values of a list: a random sample of each column
// is scored against validators and dictionaries, then kinds are assigned in a
// fixed order with fixed thresholds.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/data_list.h"

// Content ids.
enum : uint16_t {
    ckNone = 0, ckGreeting = 1, ckFirstName = 2, ckLastName = 3, ckAddress = 4, ckAddressExtra = 5,
    ckPostalCode = 6, ckTown = 7, ckCountry = 8, ckPhone = 9, ckMobile = 10, ckFax = 11, ckEmail = 12,
    ckUrl = 13, ckCompany = 14, ckProfession = 15, ckDomain = 16, ckBirthDate = 17, ckInsee = 18,
    ckIPAddress = 19, ckAddressExtra2 = 20, ckApe = 21, ckSiret = 22, ckSocialSecurity = 23, ckVat = 24,
    // Ids held by other subsystems' columns.
    ckSentFlag = 4096, ckLinkHits = 4097, ckAddressDigest = 4098,
    ckUserField1 = 4113, ckUserField2 = 4114, ckUserField3 = 4115, ckUserField4 = 4116, ckComments = 4117,
};

// The sent column (ckSentFlag). "True", "1" or "Oui" (without regard to case
// or surrounding blanks): the row was handled by a send, so that a resume
// passes it over. kSentSkipped marks a row the send handled without mailing
// it (its address filtered by the blacklists): passed over the same way,
// shown with the same picture, but not one of the recipients mailed.
inline constexpr std::string_view kSentSkipped = "2";
inline std::string_view TrimSentText(std::string_view t)
{
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    return t;
}
inline bool IsSentText(std::string_view text)
{
    const std::string_view t = TrimSentText(text);
    auto same = [t](std::string_view w) {
        if (t.size() != w.size()) return false;
        for (size_t i = 0; i < t.size(); ++i)
            if ((t[i] | 0x20) != (w[i] | 0x20)) return false;
        return true;
    };
    return same("true") || t == "1" || same("oui") || t == kSentSkipped;
}
// In "Recipients/Received.txt", the start of the line of an address the send
// filtered: the marking gives its row kSentSkipped. A reader that trims the
// line still finds the address.
inline constexpr std::string_view kReceivedSkipped = "\t";
// Handled and mailed: sent, and not skipped.
inline bool IsMailedText(std::string_view text) { return IsSentText(text) && TrimSentText(text) != kSentSkipped; }

// Qualifier bits of a content key.
enum : uint8_t { cqCopy = 1, cqState = 2 };

enum TContentRule : int { crNone = -1, crDictionary = 0, crValidator = 1, crAll = 2 };

using TContentValidator = bool (*)(std::string_view);

class TDataContentDefinition {
public:
    std::string Caption;
    std::string ShortName;
    std::vector<std::string> Keywords;   // sorted; no recognition step reads them
    int Category = 0;                    // 0 person, 1 geo-postal, 2 Internet, 3 phone, 4 company, 5 user
    uint16_t Id = 0;
    int Rule = crNone;
    TContentValidator Validator = nullptr;
    int DictionaryKind = 0;
};

class TDataContents {
public:
    TDataContents();
    int GetKindCount() const { return int(FKinds.size()); }
    TDataContentDefinition* GetKind(int i) const;
    TDataContentDefinition* GetKindById(uint16_t id) const;
    std::string GetCaption(uint16_t id) const;
    bool SetCaption(uint16_t id, std::string_view caption);
    TDataContentDefinition* AddUserKind(uint16_t id, std::string_view caption, std::string_view keywords,
                                        std::string_view shortName);
    // Captions back to those of the built-in table (after it was translated).
    void Reset();
    // Finds a kind by caption, then by short name (both ignoring case).
    TDataContentDefinition* FindByText(std::string_view text) const;

    // Assigns content keys to the fields of a list from its rows.
    void Recognise(TCustomDataList& list);

private:
    std::vector<std::unique_ptr<TDataContentDefinition>> FKinds;
};

TDataContents& DataContents();

// The caption of a built-in kind as the table gives it (translation replaces
// these at start-up; TDataContents::Reset then applies them).
std::string& BuiltinKindCaption(uint16_t id);
// Captions of the qualifier bits ("Copie de %s", "Etat de %s").
std::string& QualifierCaption(uint8_t bit);

inline TContentKey MakeContentKey(uint16_t id, uint8_t qualifiers) { return TContentKey{id, qualifiers}; }
inline bool IsContentKeyEmpty(TContentKey key) { return key.IsEmpty(); }
inline bool ContentKeyEquals(TContentKey a, TContentKey b) { return a == b; }
std::string ContentKeyToText(TContentKey key);
TContentKey ContentKeyFromText(std::string_view text);
std::string ContentCaption(TFieldType type, TContentKey key);
void InstallContentHooks();
// The user content kinds (4113 to 4117) are registered with their translated
// captions whenever the language files open; without them a saved column of
// those kinds reloads as a plain column.
void InstallUserContentKinds();

bool IsDateText(std::string_view text);
bool IsKnownDomain(std::string_view text);

// Distinct values of a column, in descending fold order, with their counts.
struct TSample {
    std::string Value;
    int Count = 0;
    TRow* FirstRow = nullptr;
};
class TSampleList {
public:
    // Adds one occurrence; false when the value was new and the list full.
    bool Offer(std::string_view value, TRow* row);
    int DistinctCount() const { return int(FItems.size()); }
    const std::vector<TSample>& Items() const { return FItems; }
    int Offered = 0;

private:
    std::vector<TSample> FItems;
};

// Scoring of one column for one kind (0 or more; repeated values can lift a
// score above 100).
int ScoreField(uint16_t id, const TSampleList& sample, bool wordMode, int threshold);
// "0033" + 9 digits (or 13 digits) for a phone number, empty when it is none.
std::string NormalisePhone(std::string_view text);

// Guesses the field types from a sample, then recognises the contents.
void AnalyseFields(TCustomDataList& list);
void ReanalyseFields(TCustomDataList& list);
