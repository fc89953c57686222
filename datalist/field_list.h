#pragma once
// Column definitions of a data list and the line format that holds them.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TCustomDataList;
class TFieldList;
class TRowList;

enum TFieldType : uint8_t { ftString = 0, ftInteger = 1, ftDecimal = 2, ftBool = 3, ftDate = 4 };

enum TFieldMergeOperation : uint8_t {
    fmNone = 0, fmFirstNotEmpty = 1, fmBigest = 2, fmLowest = 3,
    fmAdd = 4, fmMul = 5, fmLonguestString = 6, fmShortestString = 7
};

// Row against row comparison kinds (sorting).
enum TCompareType : uint8_t {
    ctAuto = 0, ctString = 1, ctInteger = 2, ctDecimal = 3, ctEmail = 4,
    ctDomain = 5, ctLength = 6, ctReverse = 7, ctTagged = 8, ctDate = 9
};

// What a column holds: a content id and qualifier bits (1 copy, 2 test state).
struct TContentKey {
    uint16_t Id = 0;
    uint8_t Qualifiers = 0;
    bool IsEmpty() const { return Id == 0 && Qualifiers == 0; }
    friend bool operator==(const TContentKey&, const TContentKey&) = default;
};

// The content kinds (names, captions, text form) live above the engine; the
// recognition layer installs these at start-up. Without them the text form is
// the decimal id and the caption the generic one.
struct TContentHooks {
    std::function<std::string(TContentKey)> KeyToText;
    std::function<TContentKey(std::string_view)> TextToKey;
    std::function<std::string(TContentKey, TFieldType)> Caption;
};
void SetContentHooks(TContentHooks hooks);
const TContentHooks& ContentHooks();

// Captions replaced by translated texts at start-up.
std::string& GenericFieldCaption();                 // "Champ"
std::string& FieldTypeCaption(TFieldType type);     // "Chaîne", "Entier", ...

class TFieldDef {
public:
    explicit TFieldDef(TFieldList* fieldList = nullptr);
    ~TFieldDef();
    TFieldDef(const TFieldDef&) = delete;
    TFieldDef& operator=(const TFieldDef&) = delete;

    int GetIndex() const;
    TCustomDataList* GetDataList() const;
    TFieldList* GetFieldList() const { return FFieldList; }
    TCompareType GetDefaultCompareType() const;
    void Assign(const TFieldDef& source);

    std::string GetTypeName() const;
    void SetTypeName(std::string_view text);
    std::string GetContentText() const;
    void SetContentText(std::string_view text);
    std::string GetCaption() const;

    // Enumerated values "code=text"; null when the column has none.
    std::vector<std::string>* EnumValues() const { return FEnumValues.get(); }
    std::vector<std::string>& EnsureEnumValues();
    void DropEnumValues() { FEnumValues.reset(); }

    TFieldType FieldType = ftString;
    TFieldMergeOperation MergeOperation = fmNone;
    int32_t MaxLength = 0;
    int32_t DisplayWidth = -1;
    std::string Name;
    TContentKey ContentKey;
    int32_t ContentScore = 0;

private:
    friend class TFieldList;
    TFieldList* FFieldList;
    std::unique_ptr<std::vector<std::string>> FEnumValues;
};

class TFieldList {
public:
    explicit TFieldList(TCustomDataList* dataList = nullptr);
    virtual ~TFieldList();
    TFieldList(const TFieldList&) = delete;
    TFieldList& operator=(const TFieldList&) = delete;

    TCustomDataList* GetDataList() const { return FDataList; }
    void Clear();
    int GetCount() const { return int(FItems.size()); }
    void Assign(const TFieldList& source);
    TFieldDef* GetFieldDef(int i) const;
    int IndexOf(const TFieldDef* def) const;
    int IndexOfCaption(std::string_view text) const;
    int IndexOfName(std::string_view text) const;
    TFieldDef* Add();
    TFieldDef* Insert(int i);
    TFieldDef* AddField(TFieldType type, uint16_t contentId, std::string_view name, uint8_t qualifiers = 0);
    void Exchange(int i, int j);
    void Delete(int i);

    // Binary layout, little-endian (see field_list.cpp). Load raises
    // EKestrapError on truncated or implausible data and then leaves the
    // list empty.
    virtual void SaveToStream(std::string& out) const;
    virtual void LoadFromStream(std::string_view data, size_t* consumed = nullptr);

private:
    TCustomDataList* FDataList;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
};

// Format flag bits.
enum : uint8_t { dfNamesLine = 1, dfEmbeddedSpec = 2, dfSideSpec = 4, dfCompressed = 8 };

// A data list's line format: separator, format flags and field list.
class TDataFormat {
public:
    explicit TDataFormat(TCustomDataList* dataList = nullptr);
    virtual ~TDataFormat();

    TCustomDataList* GetDataList() const { return FDataList; }
    TFieldList& Fields() { return FFields; }
    const TFieldList& Fields() const { return FFields; }
    char Separator = '\t';
    uint8_t Flags = 0;

    void Assign(const TDataFormat& source);
    bool Equals(const TDataFormat& other) const;
    virtual void Reset();
    std::string GetLineFormat() const;
    void SetLineFormat(std::string_view text);
    void SetFromNamesLine(std::string_view text);
    void DetectFromRows(const TRowList& rows, char hint);
    // Guesses the separator and fields from a sample; runs the installed
    // detector (format detection layer), else a plain split at the hint.
    virtual bool Detect(const std::vector<std::string>& lines, char hint);

private:
    TCustomDataList* FDataList;
    TFieldList FFields;
};

using TFormatDetector = std::function<bool(TDataFormat& format, const std::vector<std::string>& lines, char hint)>;
void SetFormatDetector(TFormatDetector detector);
