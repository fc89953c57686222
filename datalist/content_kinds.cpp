#include "datalist/content_kinds.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <random>
#include <unordered_map>

#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "foundation/text_kernel.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "foundation/value_lists.h"
#include "platform/cp1252.h"

namespace {

struct TBuiltinKind {
    uint16_t Id;
    const char* Caption;
    const char* Keywords;
    const char* ShortName;
    int Category;
    int Rule;
    TContentValidator Validator;
    int Dictionary;
};

bool IsKnownDomainText(std::string_view text) { return IsKnownDomain(text); }

// In catalogue order: 1 to 10, 12, 13, 11, 14 to 20, 22, 21, 23, 24.
const TBuiltinKind BuiltinKinds[] = {
    {1, "Civilit\xE9", "civ", "gr", 0, crDictionary, nullptr, 1},
    {2, "Pr\xE9nom", "nom;name", "fn", 0, crDictionary, nullptr, 2},
    {3, "Nom", "prenom;firstname", "ln", 0, crDictionary, nullptr, 3},
    {4, "Adresse", "adresse;address", "add", 1, crDictionary, nullptr, 6},
    {5, "Compl\xE9ment adresse", "complement", "ex", 1, crDictionary, nullptr, 7},
    {6, "Code postal", "cp;codepost;cpos;zip", "zip", 1, crValidator, &IsPostalCode, 0},
    {7, "Ville", "ville;city", "city", 1, crDictionary, nullptr, 4},
    {8, "Pays", "pays;country", "co", 1, crDictionary, nullptr, 5},
    {9, "T\xE9l\xE9phone", "tel;telephone", "ph", 3, crValidator, &IsPhoneNumber, 0},
    {10, "Mobile", "mobile", "mo", 3, crValidator, &IsMobileNumber, 0},
    {12, "Email", "mail;e-mail;email", "Em", 2, crValidator, &IsValidEmail, 0},
    {13, "Url", "url", "url", 2, crNone, nullptr, 0},
    {11, "Fax", "fax", "fax", 3, crNone, nullptr, 0},
    {14, "Soci\xE9t\xE9", "societe;company", "comp", 0, crDictionary, nullptr, 9},
    {15, "Profession", "profession;job", "emp", 0, crDictionary, nullptr, 8},
    {16, "Domaine", "domain", "dom", 2, crValidator, &IsKnownDomainText, 0},
    {17, "Date de naissance", "BirthDate", "bd", 0, crNone, nullptr, 0},
    {18, "Code Insee", "Code Insee", "insee", 1, crNone, nullptr, 0},
    {19, "Adresse IP", "IP;Adresse IP;ip address", "ip", 2, crValidator, &IsIPAddress, 0},
    {20, "Compl\xE9ment adresse 2", "Complement 2", "ex2", 1, crNone, nullptr, 0},
    {22, "Code SIRET", "Siret", "siret", 4, crValidator, &IsSiret, 0},
    {21, "Code APE", "Ape", "ape", 4, crDictionary, nullptr, 14},
    {23, "Num\xE9ro de S\xE9""curit\xE9 Sociale", "Nir;Num\xE9ro NIR", "nir", 0, crValidator, &IsSocialSecurityNumber, 0},
    {24, "TVA Intra-communautaire", "TVA-CEE;TVA Intra-communautaire", "TVA-CEE", 4, crValidator, &IsEuVatNumber, 0},
};

const TBuiltinKind* FindBuiltin(uint16_t id)
{
    for (const auto& k : BuiltinKinds)
        if (k.Id == id)
            return &k;
    return nullptr;
}

std::vector<std::string> SortedKeywords(std::string_view text)
{
    std::vector<std::string> words;
    SplitTextPlain(text, words, ";");
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return CompareFoldText(a, b) < 0; });
    return words;
}

bool SameFold(std::string_view a, std::string_view b) { return CompareFoldText(a, b) == 0; }

// Words of a value that count in word mode: no numbers, no particles.
bool IsParticle(std::string_view word)
{
    static constexpr std::string_view Particles = "~de~du~des~le~les~la~a~aux";
    std::string probe = "~" + std::string(word);
    return Particles.find(probe) != std::string_view::npos;
}

std::vector<std::string> CountingWords(std::string_view value)
{
    std::vector<std::string> words;
    SplitIntoWords(value, words);
    std::vector<std::string> kept;
    for (auto& w : words)
        if (!AllCharsIn(w, "0123456789.-+") && !IsParticle(w))
            kept.push_back(std::move(w));
    return kept;
}

std::mt19937& Random()
{
    static std::mt19937 gen;
    return gen;
}

void Reseed() { Random().seed(uint32_t(std::random_device{}()) ^ uint32_t(QDateTime::currentMSecsSinceEpoch())); }

// Uniform draws without replacement from 0 .. n-1: a Fisher-Yates shuffle
// that only remembers the positions it moved, so a few hundred draws from a
// million rows cost a few hundred steps. Re-seeded at each use.
class TRowDraw {
public:
    explicit TRowDraw(int n) : FLeft(n) { Reseed(); }
    int Remaining() const { return FLeft; }
    int Next()
    {
        std::uniform_int_distribution<int> pick(0, FLeft - 1);
        int at = pick(Random());
        int value = At(at);
        FMoved[at] = At(FLeft - 1);
        FMoved.erase(FLeft - 1);
        --FLeft;
        return value;
    }

private:
    int At(int i) const
    {
        auto it = FMoved.find(i);
        return it == FMoved.end() ? i : it->second;
    }
    int FLeft;
    std::unordered_map<int, int> FMoved;
};

}  // namespace

// ---------------------------------------------------------------------------

std::string& BuiltinKindCaption(uint16_t id)
{
    static std::vector<std::string> captions = [] {
        std::vector<std::string> v(25);
        for (const auto& k : BuiltinKinds)
            v[k.Id] = k.Caption;
        return v;
    }();
    static std::string none;
    if (id < captions.size() && id > 0)
        return captions[id];
    none.clear();
    return none;
}

std::string& QualifierCaption(uint8_t bit)
{
    static std::string copy = "Copie de %s", state = "Etat de %s";
    return bit == 0 ? copy : state;
}

TDataContents::TDataContents()
{
    for (const auto& k : BuiltinKinds) {
        auto def = std::make_unique<TDataContentDefinition>();
        def->Caption = BuiltinKindCaption(k.Id);
        def->ShortName = k.ShortName;
        def->Keywords = SortedKeywords(k.Keywords);
        def->Category = k.Category;
        def->Id = k.Id;
        def->Rule = k.Rule;
        def->Validator = k.Validator;
        def->DictionaryKind = k.Dictionary;
        FKinds.push_back(std::move(def));
    }
}

TDataContentDefinition* TDataContents::GetKind(int i) const
{
    return i >= 0 && size_t(i) < FKinds.size() ? FKinds[size_t(i)].get() : nullptr;
}

TDataContentDefinition* TDataContents::GetKindById(uint16_t id) const
{
    if (id == 0)
        return nullptr;
    for (const auto& k : FKinds)
        if (k->Id == id)
            return k.get();
    return nullptr;
}

std::string TDataContents::GetCaption(uint16_t id) const
{
    TDataContentDefinition* k = GetKindById(id);
    return k ? k->Caption : std::string();
}

bool TDataContents::SetCaption(uint16_t id, std::string_view caption)
{
    TDataContentDefinition* k = GetKindById(id);
    if (!k)
        return false;
    k->Caption = caption;
    return true;
}

TDataContentDefinition* TDataContents::AddUserKind(uint16_t id, std::string_view caption, std::string_view keywords,
                                                   std::string_view shortName)
{
    if (id == 0)
        return nullptr;
    TDataContentDefinition* k = GetKindById(id);
    if (!k) {
        FKinds.push_back(std::make_unique<TDataContentDefinition>());
        k = FKinds.back().get();
    }
    k->Caption = caption;
    k->ShortName = shortName;
    k->Keywords = SortedKeywords(keywords);
    k->Category = 5;
    k->Id = id;
    k->Rule = crNone;
    k->Validator = nullptr;
    k->DictionaryKind = 0;
    return k;
}

void TDataContents::Reset()
{
    for (auto& k : FKinds)
        if (FindBuiltin(k->Id))
            k->Caption = BuiltinKindCaption(k->Id);
}

TDataContentDefinition* TDataContents::FindByText(std::string_view text) const
{
    if (text.empty())
        return nullptr;
    for (const auto& k : FKinds)
        if (SameFold(k->Caption, text))
            return k.get();
    for (const auto& k : FKinds)
        if (!k->ShortName.empty() && SameFold(k->ShortName, text))
            return k.get();
    return nullptr;
}

TDataContents& DataContents()
{
    static TDataContents contents;
    return contents;
}

// ---------------------------------------------------------------------------
// Text forms

std::string ContentKeyToText(TContentKey key)
{
    if (key.IsEmpty())
        return {};
    std::vector<std::string> parts;
    if (key.Qualifiers & cqState)
        parts.emplace_back("state");
    if (key.Qualifiers & cqCopy)
        parts.emplace_back("back");
    if (TDataContentDefinition* k = DataContents().GetKindById(key.Id))
        parts.push_back(k->ShortName.empty() ? k->Caption : k->ShortName);
    return JoinStrings(parts, 0, -1, "+");
}

TContentKey ContentKeyFromText(std::string_view text)
{
    TContentKey key;
    std::vector<std::string> parts;
    SplitTextPlain(text, parts, "+");
    for (const auto& raw : parts) {
        std::string part = TrimText(raw);
        if (key.Id == 0)
            if (TDataContentDefinition* k = DataContents().FindByText(part))
                key.Id = k->Id;
        if (SameFold(part, "back") || SameFold(part, QualifierCaption(0)))
            key.Qualifiers |= cqCopy;
        if (SameFold(part, "state") || SameFold(part, QualifierCaption(1)))
            key.Qualifiers |= cqState;
    }
    return key;
}

std::string ContentCaption(TFieldType type, TContentKey key)
{
    if (key.Id == 0)
        return FieldTypeCaption(type);
    std::string caption;
    if (key.Qualifiers & cqCopy)
        caption += QualifierCaption(0) + ' ';
    if (key.Qualifiers & cqState)
        caption += QualifierCaption(1) + ' ';
    return caption + DataContents().GetCaption(key.Id);
}

void InstallContentHooks()
{
    TContentHooks hooks;
    hooks.KeyToText = &ContentKeyToText;
    hooks.TextToKey = &ContentKeyFromText;
    hooks.Caption = [](TContentKey key, TFieldType type) { return ContentCaption(type, key); };
    SetContentHooks(std::move(hooks));
}

void InstallUserContentKinds()
{
    LanguageHooks().RegisterUserContentKinds = [](const std::vector<TUserContentKind>& kinds) {
        for (const TUserContentKind& k : kinds)
            DataContents().AddUserKind(uint16_t(k.Kind), k.Caption, k.Keywords, k.ShortName);
    };
}

bool IsDateText(std::string_view text)
{
    static const QRegularExpression re(
        R"(^([1-9]|(0[1-9]|(1|2)[0-9])|30|31)(\/|-| )([1-9]|0[1-9]|1[0-2])\4((19|20)?[0-9]{2})$)");
    return re.match(cp1252::ToQString(text)).hasMatch();
}

bool IsKnownDomain(std::string_view text)
{
    size_t dot = text.rfind('.');
    std::string_view suffix = dot == std::string_view::npos ? text : text.substr(dot + 1);
    TDico* dico = DictionaryList().AcquireKind(dkDomainSuffixes);
    if (!dico)
        return false;
    bool known = dico->IndexOfValue(suffix) >= 0;
    DictionaryList().Release(dico);
    return known;
}

// ---------------------------------------------------------------------------
// Samples and scores

bool TSampleList::Offer(std::string_view value, TRow* row)
{
    ++Offered;
    // Descending fold order: find the first item not above the value.
    auto it = std::lower_bound(FItems.begin(), FItems.end(), value,
                               [](const TSample& s, std::string_view v) { return CompareFoldText(s.Value, v) > 0; });
    if (it != FItems.end() && CompareFoldText(it->Value, value) == 0) {
        ++it->Count;
        return true;
    }
    FItems.insert(it, TSample{std::string(value), 1, row});
    return true;
}

int ScoreField(uint16_t id, const TSampleList& sample, bool wordMode, int threshold)
{
    TDataContentDefinition* kind = DataContents().GetKindById(id);
    const int n = sample.DistinctCount();
    if (n == 0 || !kind || kind->Rule == crNone)
        return 0;
    if (kind->Rule == crValidator && !kind->Validator)
        return 0;
    TDico* dico = nullptr;
    if (kind->Rule == crDictionary) {
        dico = kind->DictionaryKind ? DictionaryList().AcquireKind(kind->DictionaryKind) : nullptr;
        if (!dico)
            return 0;
    }
    auto test = [&](std::string_view text) {
        switch (kind->Rule) {
        case crDictionary: return dico->IndexOfValue(text) >= 0;
        case crValidator: return kind->Validator(text);
        default: return true;
        }
    };
    const int64_t budget = threshold < 100 ? int64_t(n) * 100 / (100 - threshold) : 1;
    int64_t hits = 0, misses = 0;
    for (const TSample& s : sample.Items()) {
        bool match = false;
        if (wordMode) {
            for (const auto& w : CountingWords(s.Value))
                if (test(w)) {
                    match = true;
                    break;
                }
        } else {
            match = test(s.Value);
        }
        // Each distinct value counts once: a value repeated over many rows
        // (a town that is also a top-level domain) cannot carry the column,
        // and the score stays within 0..100.
        if (match)
            ++hits;
        else
            ++misses;
        if (misses >= budget)
            break;
    }
    if (dico)
        DictionaryList().Release(dico);
    return int(hits * 100 / n);
}

std::string NormalisePhone(std::string_view text)
{
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    if (digits.size() == 10 && digits[0] == '0')
        return "0033" + digits.substr(1);
    if (digits.size() == 11)
        return "00" + digits;
    if (digits.size() == 13)
        return digits;
    return {};
}

// ---------------------------------------------------------------------------
// Recognition

namespace {

class TRecogniser {
public:
    explicit TRecogniser(TCustomDataList& list) : FList(list), FFields(list.GetFieldCount()) {}

    void Sample()
    {
        FSamples.assign(size_t(FFields), TSampleList());
        TRowDraw draw(FList.GetRowCount());
        int added = 0, drawn = 0;
        while (added < 100 * FFields && draw.Remaining() > 0 && drawn <= 1000) {
            TRow* row = FList.GetRow(draw.Next());
            ++drawn;
            for (int f = 0; f < FFields; ++f) {
                TSampleList& s = FSamples[size_t(f)];
                if (s.DistinctCount() >= 100)
                    continue;
                std::string value = TrimText(row->GetFieldView(f));
                if (value.empty())
                    continue;
                int before = s.DistinctCount();
                s.Offer(value, row);
                added += s.DistinctCount() - before;
            }
        }
    }

    TFieldDef* Def(int f) const { return FList.Fields().GetFieldDef(f); }
    bool HasKind(int f) const { return Def(f)->ContentKey.Id != 0; }

    void AssignAll(uint16_t id, int threshold)
    {
        for (int f = 0; f < FFields; ++f) {
            if (HasKind(f))
                continue;
            int score = ScoreField(id, FSamples[size_t(f)], false, threshold);
            Def(f)->ContentScore = score;
            if (score >= threshold)
                Def(f)->ContentKey = MakeContentKey(id, 0);
        }
    }

    int AssignBest(uint16_t id, std::initializer_list<uint16_t> allowed, bool wordMode, int threshold)
    {
        TCountList scores(FFields);
        bool any = false;
        for (int f = 0; f < FFields; ++f) {
            TFieldDef* def = Def(f);
            bool candidate = !HasKind(f) ||
                             std::find(allowed.begin(), allowed.end(), def->ContentKey.Id) != allowed.end();
            if (!candidate) {
                scores.Increment(f, -1);
                continue;
            }
            any = true;
            int score = ScoreField(id, FSamples[size_t(f)], wordMode, threshold);
            scores.Increment(f, score);
            if (!HasKind(f))
                def->ContentScore = score;
        }
        if (!any || FFields == 0)
            return -1;
        int best = scores.GetRankedIndex(0);
        int score = scores.GetValue(best);
        if (score < threshold)
            return -1;
        TFieldDef* def = Def(best);
        if (HasKind(best) && def->ContentScore >= score)
            return -1;
        def->ContentKey = MakeContentKey(id, 0);
        def->ContentScore = score;
        return best;
    }

    void FaxRule()
    {
        std::vector<int> phones;
        for (int f = 0; f < FFields; ++f)
            if (Def(f)->ContentKey == MakeContentKey(ckPhone, 0))
                phones.push_back(f);
        if (phones.size() < 2)
            return;
        TCountList points(int(phones.size()));
        for (const TSample& s : FSamples[size_t(phones[0])].Items()) {
            TRow* row = s.FirstRow;
            std::string first = NormalisePhone(row->GetFieldView(phones[0]));
            if (first.empty())
                continue;
            int64_t n = BufToInt(std::string_view(first).substr(5, 8));
            for (size_t p = 1; p < phones.size(); ++p) {
                std::string other = NormalisePhone(row->GetFieldView(phones[p]));
                if (!other.empty() && BufToInt(std::string_view(other).substr(5, 8)) == n + 1)
                    points.Increment(int(p), 1);
            }
        }
        int best = points.GetRankedIndex(0);
        if (points.GetValue(best) > 0)
            Def(phones[size_t(best)])->ContentKey = MakeContentKey(ckFax, 0);
    }

    void BirthDateRule()
    {
        const int thisYear = QDate::currentDate().year();
        for (int f = 0; f < FFields; ++f) {
            if (Def(f)->FieldType != ftDate)
                continue;
            std::vector<int> days(366, 0);
            int counted = 0, recent = 0;
            for (int r = 0; r < FList.GetRowCount() && counted < 10000; ++r) {
                TDateTime date = ParseDateAnyOrder(FList.GetRow(r)->GetFieldView(f));
                if (date == 0)
                    continue;
                int y, m, d;
                DecodeDate(date, y, m, d);
                if (d == m)
                    continue;
                ++counted;
                QDate q(y, m, d);
                ++days[size_t(std::clamp(q.dayOfYear() - 1, 0, 365))];
                if (y > thisYear - 10)
                    ++recent;
            }
            int top = *std::max_element(days.begin(), days.end());
            if (counted > 0 && top < counted / 30 && recent < counted / 20) {
                Def(f)->ContentKey = MakeContentKey(ckBirthDate, 0);
                return;
            }
        }
    }

    void Run()
    {
        Sample();
        AssignAll(ckEmail, 80);
        AssignAll(ckDomain, 80);
        AssignAll(ckIPAddress, 70);
        AssignAll(ckApe, 70);
        AssignAll(ckSiret, 70);
        AssignAll(ckVat, 70);
        AssignAll(ckPhone, 80);

        AssignBest(ckCountry, {}, false, 50);
        int zip = AssignBest(ckPostalCode, {}, false, 80);
        int town = AssignBest(ckTown, {}, false, 25);
        if (zip < 0)
            AssignBest(ckPostalCode, {ckAddress, ckPostalCode, ckTown}, true, 80);
        if (town < 0)
            AssignBest(ckTown, {ckAddress, ckPostalCode, ckTown}, true, 25);

        if (AssignBest(ckAddress, {ckAddress, ckPostalCode, ckTown}, true, 50) >= 0)
            AssignBest(ckAddressExtra, {}, true, 30);

        int first = AssignBest(ckFirstName, {}, false, 50);
        int civility = AssignBest(ckGreeting, {}, false, 80);
        int last = AssignBest(ckLastName, {}, false, 20);
        if (first < 0)
            AssignBest(ckFirstName, {ckGreeting, ckFirstName, ckLastName}, true, 50);
        if (last < 0)
            AssignBest(ckLastName, {ckGreeting, ckFirstName, ckLastName}, true, 20);
        if (civility < 0)
            AssignBest(ckGreeting, {ckGreeting, ckFirstName, ckLastName}, true, 80);

        FaxRule();
        AssignBest(ckProfession, {}, true, 50);
        AssignBest(ckCompany, {}, true, 10);
        BirthDateRule();
    }

private:
    TCustomDataList& FList;
    int FFields;
    std::vector<TSampleList> FSamples;
};

}  // namespace

void TDataContents::Recognise(TCustomDataList& list)
{
    if (list.GetFieldCount() == 0 || list.GetRowCount() == 0)
        return;
    static constexpr int Held[] = {dkCivility, dkFirstNames, dkLastNames, dkAddressWords, dkAddressExtraWords,
                                   dkTowns, dkCountries, dkProfessions, dkCompanies, dkApeCodes};
    std::vector<TDico*> held;
    for (int kind : Held)
        if (TDico* d = DictionaryList().AcquireKind(kind))
            held.push_back(d);
    // The domain suffixes are looked up once per value: hold them too.
    if (TDico* d = DictionaryList().AcquireKind(dkDomainSuffixes))
        held.push_back(d);
    try {
        list.BeginUpdate();
        TRecogniser(list).Run();
        list.EndUpdate();
    } catch (...) {
        list.EndUpdate();
        for (TDico* d : held)
            DictionaryList().Release(d);
        throw;
    }
    for (TDico* d : held)
        DictionaryList().Release(d);
}

void AnalyseFields(TCustomDataList& list)
{
    const int fields = list.GetFieldCount();
    if (fields > 0 && list.GetRowCount() > 0) {
        TRowList sample(&list);
        const int kept = list.GetFlagCount(rfFiltered);
        if (kept > 100 && kept == list.GetRowCount()) {
            // Every row is kept (as after a load): draw without copying them.
            TRowDraw draw(kept);
            for (int k = 0; k < 100; ++k)
                sample.Add(list.GetRow(draw.Next()));
        } else if (kept > 100) {
            list.RandomSample(sample, 100);
        } else {
            list.GetFilteredRows(sample);
        }
        enum { cString, cInteger, cDecimal, cBool, cDate };
        static constexpr TFieldType Types[] = {ftString, ftInteger, ftDecimal, ftBool, ftDate};
        for (int f = 0; f < fields; ++f) {
            int counts[5] = {};
            for (int r = 0; r < sample.GetCount(); ++r) {
                std::string_view v = sample.GetRow(r)->GetFieldView(f);
                if (v.empty()) {
                    ++counts[cString];
                } else if (IsBooleanText(v)) {
                    ++counts[cBool];
                    if (IsIntegerText(v))
                        ++counts[cInteger];
                } else if (IsNumberText(v)) {
                    ++counts[cDecimal];
                    if (IsIntegerText(v))
                        ++counts[cInteger];
                } else if (IsDateText(v)) {
                    ++counts[cDate];
                } else {
                    ++counts[cString];
                }
            }
            int best = 0;
            for (int c = 1; c < 5; ++c)
                if (counts[c] > counts[best])
                    best = c;
            list.Fields().GetFieldDef(f)->FieldType = Types[best];
        }
    }
    DataContents().Recognise(list);
    SaveSideSpec(list);
}

void ReanalyseFields(TCustomDataList& list)
{
    list.BeginUpdate();
    for (int f = 0; f < list.GetFieldCount(); ++f)
        list.Fields().GetFieldDef(f)->ContentKey = TContentKey{};
    AnalyseFields(list);
    list.EndUpdate();
}
