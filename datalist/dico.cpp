/*
 * Loads, shares and saves dictionaries, which are data lists kept in .dico files. A registry holds
 * one entry per dictionary name, first those of the built-in table, then those of files found
 * under the program and user folders. The first request for a name loads its dictionary and later
 * requests share the same object, so each successful one must be matched by a release. The last
 * release destroys the object, which writes its changes to the user folder, and loading prefers
 * that copy from then on.
 */
#include "datalist/dico.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

#include "datalist/content_kinds.h"
#include "datalist/list_file.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

namespace {

struct TBuiltinDico {
    int Kind;
    const char* Name;
    TDicoClass (*Class)();
};

// One row is needed per built-in kind: the array is sized by dkBuiltinCount, so a missing row
// would be zero-filled and the registry would call its null Class. Names are paths relative to a
// dictionary folder, without the extension: Cat1\d4 is read from Cat1/d4.dico.
const TBuiltinDico BuiltinDicos[dkBuiltinCount] = {
    {dkCivility, "Cat1\\d1", &DicoClass<TDicoCivilite>},
    {dkFirstNames, "Cat1\\d4", &DicoClass<TDicoPrenoms>},
    {dkLastNames, "Cat1\\d3", &DicoClass<TDico>},
    {dkTowns, "Cat2\\d8", &DicoClass<TDico>},
    {dkCountries, "Cat2\\d7", &DicoClass<TDico>},
    {dkAddressWords, "Cat2\\d2", &DicoClass<TDico>},
    {dkAddressExtraWords, "Cat2\\d1", &DicoClass<TDico>},
    {dkProfessions, "Cat5\\d2", &DicoClass<TDico>},
    {dkCompanies, "Cat5\\d3", &DicoClass<TDico>},
    {dkDomainSuffixes, "Cat3\\d4", &DicoClass<TDico>},
    {dkDomainStates, "Cat3\\d2", &DicoClass<TDico>},
    {dkDomainCorrections, "Cat3\\d1", &DicoClass<TDico>},
    {dkKind13, "Cat2\\d4", &DicoClass<TDico>},
    {dkApeCodes, "Cat5\\d1", &DicoClass<TDico>},
    {dkKind15, "Cat1\\d2", &DicoClass<TDico>},
    {dkKind16, "Cat2\\d5", &DicoClass<TDico>},
};

std::string ToSlashName(std::string_view name)
{
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Compares names through CharFold with both slashes taken as equal, so Cat1/D4 finds Cat1\d4.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
        if (CharFold(x) != CharFold(y))
            return false;
    }
    return true;
}

void SortRows(TRowList& rows, int field)
{
    rows.Sort(field, ctString, 1);
}

std::unique_ptr<TDictionaryList>& Instance()
{
    static std::unique_ptr<TDictionaryList> list;
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDico

TDico::TDico(int kind, const QString& fileName, std::string name)
    : FKind(kind), FName(std::move(name)), FFileName(fileName), FSaveFileName(fileName)
{
    InstallDataListFiles();
    TimerParsing = false;
    // The rows are in place once this constructor ends, which the derived constructors rely on to
    // fill their own lists.
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        LoadFromFile(*this, fileName, {}, loReload | loNoAnalysis, 0, &FLastError);
        Rows().Sort(0, ctString, 1);
    } else {
        SetupFixedTable();
    }
}

TDico::~TDico()
{
    try {
        Save();
    } catch (...) {
        // A destructor must not throw; the error stays with the dictionary.
    }
}

void TDico::SetupFixedTable()
{
    BeginUpdate();
    SetLoading(true);
    if (FKind == dkDomainStates) {
        SetLineFormat("Domaine;Etat;Host;Date;Flags");
        Fields().GetFieldDef(0)->ContentKey = MakeContentKey(ckDomain, 0);
        Fields().GetFieldDef(3)->FieldType = ftDate;
        Fields().GetFieldDef(4)->FieldType = ftInteger;
        // \xE9 is é in Windows-1252. The escape takes in every hex digit that follows, so a text
        // with a letter from a to f right after it would have to be split in two literals.
        SetEnumText(1, 0, "Non test\xE9");
        SetEnumText(1, 1, "Emails v\xE9rifiables");
        SetEnumText(1, 2, "Emails inv\xE9rifiables");
        SetEnumText(1, 3, "Emails inv\xE9rifiables");
    } else if (FKind == dkDomainCorrections) {
        SetLineFormat("Domaine;Correction;Date");
        Fields().GetFieldDef(0)->ContentKey = MakeContentKey(ckDomain, 0);
        Fields().GetFieldDef(1)->ContentKey = MakeContentKey(ckDomain, 0);
        Fields().GetFieldDef(2)->FieldType = ftDate;
    }
    SetLoading(false);
    EndUpdate();
    // Building the layout must not count as a change, or the destructor would write a file for a
    // dictionary nobody edited.
    SetModified(false);
}

// Returns true when there is nothing to save. A failed write returns false and leaves its reason
// in FLastError.
bool TDico::Save()
{
    if (!Modified())
        return true;
    QString target = FSaveFileName.isEmpty() ? FFileName : FSaveFileName;
    if (target.isEmpty())
        return false;
    FLastError.clear();
    return SaveToFile(*this, target, true, nullptr, &FLastError) == 0;
}

int TDico::IndexOfValue(std::string_view text) const
{
    return Rows().IndexOfValue(0, text, KeySpecValue);
}

// Null `rows` searches the whole dictionary; otherwise pass a list sorted on `field`, such as
// those of the derived classes. The key spec has zero parameters, so kinds that need a length,
// like kkLeft, do not fit here.
bool TDico::Search(const TRowList* rows, int field, int& atOrAbove, int& below, std::string_view value,
                   uint8_t specKind) const
{
    const TRowList& r = rows ? *rows : Rows();
    return r.Search(field, TKeySpec{specKind, 0, 0}, atOrAbove, below, value);
}

TDicoPrenoms::TDicoPrenoms(int kind, const QString& fileName, std::string name)
    : TDico(kind, fileName, std::move(name)), Male(this), Female(this), ByField3(this), ByField4(this)
{
    for (int i = 0; i < GetRowCount(); ++i) {
        TRow* row = GetRow(i);
        int gender = row->GetFieldInt(1);
        // Either digit can decide: 1 or 21 goes to Male, 2 or 12 to Female, and 30 to 39 to both,
        // while a plain 3 goes to neither.
        if (gender / 10 == 3 || gender % 10 == 1)
            Male.Add(row);
        if (gender / 10 == 3 || gender % 10 == 2)
            Female.Add(row);
        if (!row->IsFieldEmpty(3))
            ByField3.Add(row);
        if (!row->IsFieldEmpty(4))
            ByField4.Add(row);
    }
    SortRows(Male, 0);
    SortRows(Female, 0);
    SortRows(ByField3, 3);
    SortRows(ByField4, 4);
}

// Scores from 0 to 100 how much of both texts their common start and end cover. For "jean" against
// "jeanne", m is 4, giving 50 * 4 / 4 + 50 * 4 / 6 = 50 + 33 = 83.
int TDicoPrenoms::NearMatchScore(TRow* row, std::string_view text)
{
    std::string_view field = row->GetFieldView(0);
    if (text.empty() || field.empty())
        return 0;
    int m = CommonPrefixFoldText(text, field) + CommonSuffixFoldText(text, field);
    // Start and end may overlap: "anna" against itself counts 4 + 4, and without this cap would
    // score 200.
    m = std::min({m, int(text.size()), int(field.size())});
    return 50 * m / int(text.size()) + 50 * m / int(field.size());
}

TDicoCivilite::TDicoCivilite(int kind, const QString& fileName, std::string name)
    : TDico(kind, fileName, std::move(name)), ByField{TRowList(this), TRowList(this), TRowList(this), TRowList(this)}
{
    // ByField[f] holds all the rows sorted on field f + 1, as field 0 already orders the main
    // list.
    for (int f = 0; f < 4; ++f) {
        ByField[f].Assign(Rows());
        SortRows(ByField[f], f + 1);
    }
}

// ---------------------------------------------------------------------------
// TDictionaryList

TDictionaryList::TDictionaryList()
{
    FFolder = special_folders::WithSlash(special_folders::FindNoCase(special_folders::ProgramFolder(), "Datas"));
    FUserFolder = special_folders::WithSlash(
        special_folders::FindNoCase(special_folders::AppDataFolder(), "Brenlow Software/Kestrap 2/Datas"));
    std::fill(std::begin(FKindIndex), std::end(FKindIndex), -1);
    for (const auto& b : BuiltinDicos) {
        // Built-in entries are registered before any scan and are never erased, so the indexes
        // kept in FKindIndex stay valid.
        int i = RegisterDictionary(b.Name, b.Class());
        FItems[size_t(i)]->Kind = b.Kind;
        FKindIndex[b.Kind] = i;
    }
    ScanFolders();
}

TDictionaryList::~TDictionaryList()
{
    for (auto& item : FItems)
        item->Dico.reset();   // saves what changed
}

int TDictionaryList::IndexOfName(std::string_view name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameName(FItems[i]->Name, name))
            return int(i);
    return -1;
}

// Reuses the entry of that name if there is one. Kind is reset to 0, so the constructor sets it
// after this call.
int TDictionaryList::RegisterDictionary(std::string_view name, TDicoClass dicoClass)
{
    int i = IndexOfName(name);
    if (i < 0) {
        FItems.push_back(std::make_unique<TDictionaryItem>());
        i = int(FItems.size()) - 1;
    }
    TDictionaryItem& item = *FItems[size_t(i)];
    item.Class = std::move(dicoClass);
    item.Kind = 0;
    item.Name = name;
    item.ByCode = true;
    return i;
}

void TDictionaryList::ScanFolders()
{
    // Entries found on disk before are dropped, except those whose dictionary
    // is in use: freeing it would leave its users with a dangling pointer.
    for (size_t i = FItems.size(); i-- > 0;)
        if (!FItems[i]->ByCode && !FItems[i]->Dico)
            FItems.erase(FItems.begin() + std::ptrdiff_t(i));
    // A name present in both folders gets one entry; LoadPathOf chooses the file when it is
    // loaded.
    for (const QString& folder : {FFolder, FUserFolder}) {
        if (!QFileInfo(folder).isDir())
            continue;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString path = it.next();
            if (!path.endsWith(".dico", Qt::CaseInsensitive))
                continue;
            QString rel = QDir(folder).relativeFilePath(path);
            // Drops the five characters of ".dico", so Cat1/d4.dico becomes Cat1\d4, the form used
            // by the built-in table.
            rel.chop(5);
            rel.replace('/', '\\');
            std::string name = cp1252::FromQString(rel);
            // Keeps the entry registered by code, and with it its class, such as TDicoPrenoms.
            if (IndexOfName(name) >= 0)
                continue;
            auto item = std::make_unique<TDictionaryItem>();
            item->Class = DicoClass<TDico>();
            item->Name = name;
            FItems.push_back(std::move(item));
        }
    }
}

QString TDictionaryList::SavePathOf(std::string_view name) const
{
    return special_folders::FindNoCase(FUserFolder, QString::fromStdString(ToSlashName(cp1252::ToUtf8(name))) + ".dico");
}

QString TDictionaryList::LoadPathOf(std::string_view name) const
{
    QString user = SavePathOf(name);
    if (QFileInfo::exists(user))
        return user;
    return special_folders::FindNoCase(FFolder, QString::fromStdString(ToSlashName(cp1252::ToUtf8(name))) + ".dico");
}

TDico* TDictionaryList::Acquire(std::string_view name)
{
    int i = IndexOfName(name);
    if (i < 0)
        return nullptr;
    TDictionaryItem& item = *FItems[size_t(i)];
    if (!item.Dico) {
        item.Dico = item.Class(item.Kind, LoadPathOf(item.Name), item.Name);
        // The file read may be the one in the program folder, but changes go to the user folder.
        item.Dico->SetSaveFileName(SavePathOf(item.Name));
        item.Dico->UserCount = 0;
    }
    ++item.Dico->UserCount;
    return item.Dico.get();
}

TDico* TDictionaryList::AcquireKind(int kind)
{
    // Kinds start at 1; the range test must come before FKindIndex is read.
    if (kind < 1 || kind > dkBuiltinCount || FKindIndex[kind] < 0)
        return nullptr;
    return Acquire(FItems[size_t(FKindIndex[kind])]->Name);
}

// Takes back one Acquire. At zero users the dictionary is destroyed, saving it if modified, and
// the next Acquire reads it from disk again. Null or a pointer the registry does not hold is
// ignored.
void TDictionaryList::Release(TDico* dico)
{
    if (!dico)
        return;
    for (auto& item : FItems)
        if (item->Dico.get() == dico) {
            if (--dico->UserCount <= 0)
                item->Dico.reset();
            return;
        }
}

void TDictionaryList::ReleaseKind(int kind)
{
    for (auto& item : FItems)
        if (item->Kind == kind && item->Dico)
            Release(item->Dico.get());
}

TDictionaryList& DictionaryList()
{
    if (!Instance())
        Instance() = std::make_unique<TDictionaryList>();
    return *Instance();
}

// Destroys every dictionary whatever its user count, so pointers from Acquire must no longer be
// used. A later DictionaryList call builds a new registry.
void FreeDictionaryList() { Instance().reset(); }
