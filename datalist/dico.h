#pragma once
// Dictionaries: reference lists (civilities, first names, towns, domain
// suffixes ...) kept as ".dico" list files under the program's "Datas" folder,
// each loaded on first use through the program-wide registry DictionaryList()
// and freed when its last user releases it.
//
// The program folder is read-only once installed: a dictionary that was
// changed is saved under the user data folder ("Brenlow Software/Kestrap 2/
// Datas/" + its name) and that copy is the one found from then on.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datalist/data_list.h"

// Built-in dictionary kinds.
enum : int {
    dkCivility = 1, dkFirstNames = 2, dkLastNames = 3, dkTowns = 4, dkCountries = 5, dkAddressWords = 6,
    dkAddressExtraWords = 7, dkProfessions = 8, dkCompanies = 9, dkDomainSuffixes = 10, dkDomainStates = 11,
    dkDomainCorrections = 12, dkKind13 = 13, dkApeCodes = 14, dkKind15 = 15, dkKind16 = 16,
    dkBuiltinCount = 16
};

class TDico : public TCustomDataList {
public:
    TDico(int kind, const QString& fileName, std::string name);
    ~TDico() override;

    int Kind() const { return FKind; }
    const std::string& Name() const { return FName; }
    const QString& DicoFileName() const { return FFileName; }
    // Where a change is saved (the user's copy).
    const QString& SaveFileName() const { return FSaveFileName; }
    void SetSaveFileName(const QString& name) { FSaveFileName = name; }
    int UserCount = 0;

    // Saves when modified; false when that failed (the error is kept).
    bool Save();
    const std::string& LastError() const { return FLastError; }
    int IndexOfValue(std::string_view text) const;
    bool Search(const TRowList* rows, int field, int& atOrAbove, int& below, std::string_view value,
                uint8_t specKind) const;

protected:
    void SetupFixedTable();

private:
    int FKind;
    std::string FName;
    QString FFileName;
    QString FSaveFileName;
    std::string FLastError;
};

// First names: extra orders by gender and alternative spellings.
class TDicoPrenoms : public TDico {
public:
    TDicoPrenoms(int kind, const QString& fileName, std::string name);
    int NearMatchThreshold = 85;
    TRowList Male;        // field 1: 1x or 3x
    TRowList Female;      // field 1: 2x or 3x
    TRowList ByField3;
    TRowList ByField4;
    // 50 * m / text length + 50 * m / field length, m the common start and end.
    int NearMatchScore(TRow* row, std::string_view text);
};

class TDicoCivilite : public TDico {
public:
    TDicoCivilite(int kind, const QString& fileName, std::string name);
    TRowList ByField[4];  // sorted on fields 1 to 4
};

using TDicoClass = std::function<std::unique_ptr<TDico>(int kind, const QString& fileName, const std::string& name)>;

template <class T>
TDicoClass DicoClass()
{
    return [](int kind, const QString& fileName, const std::string& name) {
        return std::unique_ptr<TDico>(new T(kind, fileName, name));
    };
}

struct TDictionaryItem {
    TDicoClass Class;
    int Kind = 0;
    std::string Name;
    std::unique_ptr<TDico> Dico;
    bool ByCode = false;
};

class TDictionaryList {
public:
    TDictionaryList();
    ~TDictionaryList();

    // The program's dictionaries folder and the user's.
    const QString& Folder() const { return FFolder; }
    const QString& UserFolder() const { return FUserFolder; }

    int RegisterDictionary(std::string_view name, TDicoClass dicoClass);
    TDico* Acquire(std::string_view name);
    TDico* AcquireKind(int kind);
    void Release(TDico* dico);
    void ReleaseKind(int kind);

    int IndexOfName(std::string_view name) const;
    int GetCount() const { return int(FItems.size()); }
    const TDictionaryItem& GetItem(int i) const { return *FItems[size_t(i)]; }
    // Registers the files found on disk again (under both folders).
    void ScanFolders();
    // The file a dictionary of that name loads from (the user's copy first).
    QString LoadPathOf(std::string_view name) const;
    QString SavePathOf(std::string_view name) const;

private:
    QString FFolder;
    QString FUserFolder;
    std::vector<std::unique_ptr<TDictionaryItem>> FItems;
    int FKindIndex[dkBuiltinCount + 1];
};

// Created on first use; FreeDictionaryList frees it (saving what changed).
TDictionaryList& DictionaryList();
void FreeDictionaryList();
