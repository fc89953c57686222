// Dictionaries: the registry, acquire and release with counts, the fixed
// tables, the user's copy of a changed dictionary, and the shipped files.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "datalist/content_kinds.h"
#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "test_env.h"

namespace {

class DicoTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
        FreeDictionaryList();
        Program = test_env::NewFolder("prog");
        special_folders::SetProgramFolder(Program);
    }
    void TearDown() override
    {
        FreeDictionaryList();
        special_folders::SetProgramFolder({});
    }
    // Folder names as a Windows installation may spell them.
    void WriteDico(const QString& relative, const std::vector<std::string>& rows, const char* format = "Nom;Info")
    {
        TDataList d;
        d.SetLineFormat(format);
        for (const auto& r : rows)
            d.AddRow(r);
        ASSERT_EQ(SaveToFile(d, Program + "/" + relative), 0);
    }
    QString UserDatas() const
    {
        return special_folders::AppDataFolder() + "Brenlow Software/Kestrap 2/Datas/";
    }
    QString Program;
};

TEST_F(DicoTest, RegistryFindsNamesWithoutCaseAndSubfolders)
{
    WriteDico("DATAS/cat1/D4.dico", {"Marie;2", "jean;1", "Anne;2"});
    WriteDico("DATAS/Geo/mmcc.dico", {"75001;Paris"});
    TDictionaryList& reg = DictionaryList();
    TDico* first = reg.Acquire("cat1\\D4");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Kind(), dkFirstNames);
    EXPECT_NE(dynamic_cast<TDicoPrenoms*>(first), nullptr);
    ASSERT_EQ(first->GetRowCount(), 3);
    EXPECT_EQ(first->GetRow(0)->GetField(0), "Anne");   // sorted ignoring case
    EXPECT_EQ(first->GetRow(1)->GetField(0), "jean");
    EXPECT_EQ(first->IndexOfValue("JEAN"), 1);
    EXPECT_EQ(first->IndexOfValue("Paul"), -1);
    EXPECT_EQ(reg.AcquireKind(dkFirstNames), first);
    EXPECT_EQ(first->UserCount, 2);

    TDico* geo = reg.Acquire("geo\\MMCC");
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->Kind(), 0);
    EXPECT_EQ(geo->Name(), "Geo\\mmcc");
    EXPECT_EQ(geo->IndexOfValue("75001"), 0);
    EXPECT_EQ(reg.Acquire("Geo\\missing"), nullptr);
    // Scanning again keeps a dictionary that is in use.
    reg.ScanFolders();
    EXPECT_EQ(reg.Acquire("Geo\\mmcc"), geo);
    reg.Release(geo);
    EXPECT_EQ(geo->IndexOfValue("75001"), 0);

    // A dictionary whose file is missing is an empty list.
    TDico* towns = reg.AcquireKind(dkTowns);
    ASSERT_NE(towns, nullptr);
    EXPECT_EQ(towns->GetRowCount(), 0);
    reg.Release(towns);
    reg.Release(geo);
    reg.Release(first);
    reg.Release(first);
}

TEST_F(DicoTest, LastReleaseFreesAndSavesToTheUsersCopy)
{
    WriteDico("Datas/Cat2/d8.dico", {"Paris;75000", "Lyon;69000"});
    const QString shipped = Program + "/Datas/Cat2/d8.dico";
    const QByteArray shippedBytes = test_env::ReadFile(shipped);
    TDictionaryList& reg = DictionaryList();
    TDico* a = reg.AcquireKind(dkTowns);
    TDico* b = reg.AcquireKind(dkTowns);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->IndexOfValue("PARIS"), 1);
    a->AddRow("Brest;29200");
    reg.Release(a);
    EXPECT_EQ(reg.GetItem(reg.IndexOfName("Cat2\\d8")).Dico.get(), b);   // still held
    reg.Release(b);
    EXPECT_EQ(reg.GetItem(reg.IndexOfName("Cat2\\d8")).Dico, nullptr);

    // The program folder is untouched; the change is in the user's folder.
    EXPECT_EQ(test_env::ReadFile(shipped), shippedBytes);
    ASSERT_TRUE(QFileInfo::exists(UserDatas() + "Cat2/d8.dico"));
    TDico* again = reg.AcquireKind(dkTowns);
    EXPECT_EQ(again->GetRowCount(), 3);
    EXPECT_GE(again->IndexOfValue("brest"), 0);
    reg.Release(again);
}

TEST_F(DicoTest, DeletingARowDeletesIt)
{
    WriteDico("Datas/Cat1/d3.dico", {"Martin", "Durand", "Petit"}, "Nom");
    TDico* d = DictionaryList().AcquireKind(dkLastNames);
    ASSERT_EQ(d->GetRowCount(), 3);
    d->DeleteRow(d->IndexOfValue("Martin"));
    EXPECT_EQ(d->GetRowCount(), 2);
    EXPECT_EQ(d->IndexOfValue("Martin"), -1);
    EXPECT_EQ(d->IndexOfValue("Petit"), 1);
    DictionaryList().Release(d);
    TDico* back = DictionaryList().AcquireKind(dkLastNames);
    EXPECT_EQ(back->GetRowCount(), 2);
    DictionaryList().Release(back);
}

TEST_F(DicoTest, DomainStateTableStartsFixedAndSavesWithHeader)
{
    TDico* d = DictionaryList().AcquireKind(dkDomainStates);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetRowCount(), 0);
    EXPECT_EQ(d->GetLineFormat(), "Domaine;Etat;Host;Date;Flags");
    EXPECT_EQ(d->Fields().GetFieldDef(0)->ContentKey, MakeContentKey(ckDomain, 0));
    EXPECT_EQ(d->Fields().GetFieldDef(3)->FieldType, ftDate);
    EXPECT_EQ(d->Fields().GetFieldDef(4)->FieldType, ftInteger);
    std::string state = "2";
    d->GetEnumText(1, state);
    EXPECT_EQ(state, "Emails inv\xE9rifiables");
    EXPECT_FALSE(d->Modified());
    d->AddRow("example.fr;1;mx.example.fr;01/02/2010;0");
    DictionaryList().Release(d);
    QByteArray saved = test_env::ReadFile(UserDatas() + "Cat3/d2.dico");
    EXPECT_TRUE(saved.startsWith("{RODAZUDAZED}\r\n59;5;"));

    // Saved without rows, the table comes back with its columns.
    TDico* empty = DictionaryList().AcquireKind(dkDomainCorrections);
    ASSERT_EQ(SaveToFile(*empty, empty->SaveFileName()), 0);
    DictionaryList().Release(empty);
    FreeDictionaryList();

    TDico* corrections = DictionaryList().AcquireKind(dkDomainCorrections);
    EXPECT_TRUE(QFileInfo::exists(UserDatas() + "Cat3/d1.dico"));
    EXPECT_EQ(corrections->GetRowCount(), 0);
    EXPECT_EQ(corrections->GetLineFormat(), "Domaine;Correction;Date");
    EXPECT_EQ(corrections->Fields().GetFieldDef(1)->ContentKey, MakeContentKey(ckDomain, 0));
    DictionaryList().Release(corrections);
}

TEST_F(DicoTest, RegisteredClassesAndReleaseKind)
{
    struct TMyDico : TDico {
        using TDico::TDico;
    };
    TDictionaryList& reg = DictionaryList();
    int i = reg.RegisterDictionary("Geo\\Mine", DicoClass<TMyDico>());
    EXPECT_EQ(reg.RegisterDictionary("GEO\\mine", DicoClass<TMyDico>()), i);
    TDico* d = reg.Acquire("geo\\mine");
    ASSERT_NE(dynamic_cast<TMyDico*>(d), nullptr);
    TDico* c = reg.AcquireKind(dkCountries);
    reg.ReleaseKind(dkCountries);
    EXPECT_EQ(reg.GetItem(reg.IndexOfName("Cat2\\d7")).Dico, nullptr);
    reg.Release(d);
    (void)c;
}

// The dictionaries the program ships: each is a list file whose embedded
// header is exact once laid out in Windows-1252, and recognition finds
// values in them.
TEST_F(DicoTest, ShippedDictionariesLoad)
{
    const QString source = QString(KESTRAP_SOURCE_DIR) + "/data";
    QDirIterator it(source, {"*.dico"}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QString path = it.next();
        QByteArray utf8 = test_env::ReadFile(path);
        std::string bytes = cp1252::FromUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
        test_env::WriteFile(Program + "/Datas/" + QDir(source).relativeFilePath(path),
                            QByteArray(bytes.data(), qsizetype(bytes.size())));
        TDataSpec spec;
        size_t pos = 0;
        int64_t body = 0;
        ASSERT_TRUE(spec.ReadHeader(bytes, pos, body)) << path.toStdString();
        EXPECT_EQ(int64_t(bytes.size() - pos), body) << path.toStdString();
        ++files;
    }
    ASSERT_GE(files, 10);
    FreeDictionaryList();
    TDictionaryList& reg = DictionaryList();
    struct {
        int Kind;
        const char* Value;
    } probes[] = {
        {dkTowns, "PARIS"}, {dkTowns, "saint-etienne"}, {dkCountries, "Allemagne"}, {dkCountries, "Germany"},
        {dkFirstNames, "Jean"}, {dkFirstNames, "Mary"}, {dkFirstNames, "Sacha"}, {dkLastNames, "Martin"}, {dkLastNames, "le gall"}, {dkLastNames, "Mar\xE9""chal"}, {dkCivility, "Mme"},
        {dkCivility, "Mrs"}, {dkDomainSuffixes, "fr"}, {dkDomainSuffixes, "museum"}, {dkApeCodes, "62.01Z"},
        {dkApeCodes, "6201Z"}, {dkAddressWords, "avenue"}, {dkProfessions, "engineer"}, {dkCompanies, "SARL"},
    };
    for (const auto& p : probes) {
        TDico* d = reg.AcquireKind(p.Kind);
        ASSERT_NE(d, nullptr);
        EXPECT_GE(d->IndexOfValue(p.Value), 0) << p.Value;
        reg.Release(d);
    }
}

}  // namespace
