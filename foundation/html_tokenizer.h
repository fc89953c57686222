#pragma once
// A small streaming HTML tokenizer. It reads text one character at a time and
// cuts it into items: start tags with their attributes, end tags, comments and
// runs of text. Each finished item goes to `OnHtmlItem` at once, and a copy
// into `Items()`. Concatenating the `RawText` of every item reproduces the
// input, but for trailing white space or a final "<" that form no item.
// Malformed HTML never raises: it just makes odd items.
#include "platform/error.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

// Item kinds; the tokenizer makes hiTag, hiEndTag, hiText, hiComment, hiStyle.
enum : uint8_t { hiTag = 0, hiEndTag = 1, hiText = 2, hiSpace = 3, hiComment = 4, hiBreak = 5, hiStyle = 6 };
const char* HtmlItemKindName(uint8_t kind);  // "Tag", "EndTag", ... "Style"

// Tag numbers: positions in the tag table; any other name is tagUNKNOWN.
enum : uint8_t {
    tagHTML, tagBODY, tagHEAD, tagTITLE, tagBASE, tagMETA, tagSTYLE, tagLINK,
    tagADDRESS, tagBLOCKQUOTE, tagDIV, tagSPAN, tagP,
    tagH1, tagH2, tagH3, tagH4, tagH5, tagH6,
    tagPRE, tagXMP, tagDIR, tagDL, tagDT, tagDD, tagMENU, tagOL, tagUL, tagLI,
    tagB, tagBASEFONT, tagBIG, tagBLINK, tagCITE, tagI, tagCODE, tagEM, tagFONT, tagKBD,
    tagPLAINTEXT, tagS, tagSMALL, tagSTRIKE, tagSTRONG, tagSUB, tagSUP, tagTT, tagU, tagVAR,
    tagA, tagIMG, tagAREA, tagMAP,
    tagTABLE, tagCAPTION, tagTD, tagTR, tagTH,
    tagFORM, tagINPUT, tagSELECT, tagOPTION, tagTEXTAREA, tagISINDEX,
    tagFRAME, tagFRAMESET, tagNOFRAME, tagIFRAME, tagLAYER, tagILAYER, tagNOLAYER,
    tagSCRIPT, tagNOSCRIPT, tagSERVER,
    tagBR, tagCENTER, tagHR, tagNOBR, tagWBR,
    tagAPPLET, tagPARAM, tagEMBED, tagNOEMBED, tagOBJECT, tagBGSOUND, tagKTVAR,
    tagUNKNOWN
};
constexpr int kHtmlTagCount = tagUNKNOWN + 1;
extern const char* const kHtmlTagNames[kHtmlTagCount];  // upper case
// The tag number of a name, ignoring ASCII case; tagUNKNOWN when not listed.
uint8_t HtmlTagId(std::string_view name);

class EHtmlFileError : public EKestrapError {
public:
    using EKestrapError::EKestrapError;
};

struct TTAGPARAM {
    std::string Name;
    std::string Value;
};

// Attributes of a tag in source order. Names compare ignoring ASCII case; the
// first matching entry counts.
class TTAGPARAMLIST {
public:
    void Clear() { FItems.clear(); }
    void Add(std::string_view name, std::string_view value);
    int Count() const { return static_cast<int>(FItems.size()); }
    // Gives the first entry of that name the value; adds nothing when absent.
    void SetValue(std::string_view name, std::string_view value);
    std::string GetValue(std::string_view name) const;  // empty when absent
    bool Exists(std::string_view name) const;
    std::string GetName(int index) const;     // empty past the end
    std::string GetValueAt(int index) const;  // empty past the end
    void Assign(const TTAGPARAMLIST& other) { FItems = other.FItems; }
    const std::vector<TTAGPARAM>& Items() const { return FItems; }

private:
    int IndexOfName(std::string_view name) const;
    std::vector<TTAGPARAM> FItems;
};

class THTMLITEM {
public:
    uint8_t Kind = hiText;
    // Text and style items: entities decoded, white space collapsed. Tags:
    // the characters between "<" and ">". Comments: "!".
    std::string Text;
    uint8_t TagId = tagUNKNOWN;
    TTAGPARAMLIST Params;  // start tags only
    // The exact source of the item, with the white space before it when that
    // white space made no text item.
    std::string RawText;

    // A new item with this one's kind, texts, tag number and a copy of its attributes.
    THTMLITEM Clone() const {
        THTMLITEM copy;
        copy.Assign(*this);
        return copy;
    }
    void Assign(const THTMLITEM& other) { *this = other; }
    // Start tags only: RawText becomes "<NAME", each attribute as
    // ` name="value"`, then ">". A double quote in a value is written
    // "&quot;" so that no value can end its attribute early.
    void Rebuild();
};

// Owns copies of the items.
class THTMLITEMLIST {
public:
    void Clear() { FItems.clear(); }
    void AddCopy(const THTMLITEM& item) { FItems.push_back(item.Clone()); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const THTMLITEM& operator[](int index) const { return FItems[static_cast<std::size_t>(index)]; }
    std::vector<THTMLITEM>::const_iterator begin() const { return FItems.begin(); }
    std::vector<THTMLITEM>::const_iterator end() const { return FItems.end(); }

private:
    std::vector<THTMLITEM> FItems;
};

class THTMLPARSER {
public:
    // Called with the tokenizer and the live current item. The callback may
    // change `Params`, call `Rebuild` and append to `OutText`; the item's
    // texts are emptied when it returns, so it copies what it needs.
    using TNotifyItem = std::function<void(THTMLPARSER& sender, THTMLITEM& item)>;
    TNotifyItem OnHtmlItem;
    bool AutoParse = true;
    // Cleared by every reset; the callbacks build the rewritten page here.
    std::string OutText;

    THTMLPARSER();

    void Reset();
    // False for an empty text (nothing else happens). Without `continueParse`
    // the tokenizer is reset first; with it the previous call's state goes on.
    bool Parse(std::string_view text, bool continueParse = false);
    // From position 0, after a reset, in blocks of 1024 bytes. Always true.
    bool ParseStream(QIODevice& stream);
    // False when the file named by FileName() does not exist; a file that
    // exists but cannot be read raises EHtmlFileError.
    bool ParseFile();

    QString FileName() const { return FFileName; }
    // Resets, stores the name, and parses the file when AutoParse is on and
    // the file exists.
    void SetFileName(const QString& fileName);

    const THTMLITEMLIST& Items() const { return FItems; }
    const THTMLITEM& CurrentItem() const { return FItem; }

private:
    enum class TState : uint8_t { Text, Tag, Comment };

    void Feed(const char* p, std::size_t n);
    void FlushText();
    void AnalyseTag();
    void Emit();

    TState FState = TState::Text;
    THTMLITEM FItem;
    THTMLITEMLIST FItems;
    bool FPendingSpace = false;
    bool FInStyle = false;
    // The first two characters after "<!" and the two last read, so that a
    // "<!--" comment ends only at "-->" and a declaration at its first ">".
    char FFirst[2] = {0, 0};
    int FFirstLen = 0;
    char FLast[2] = {0, 0};
    int FLastLen = 0;
    QString FFileName;
};

// Reads the next attribute from the front of `rest` (the tag body after its
// name) and consumes what it read. True when a name was read.
bool NextParam(std::string_view& rest, std::string& name, std::string& value);
