#include "recipients/recipient_list.h"
#include "recipients/recipient_fields.h"

#include "datalist/list_file.h"
#include "foundation/digests.h"
#include "platform/cp1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

std::vector<std::string> Captions(TRecipientList& r)
{
    std::vector<std::string> out;
    for (int i = 0; i < r.List().GetFieldCount(); ++i) out.push_back(r.List().GetFieldCaption(i));
    return out;
}

TEST(RecipientList, CaptionsAreMadeUnique)
{
    struct {
        std::vector<std::pair<std::string, uint16_t>> fields;
        std::vector<std::string> expected;
    } const cases[] = {
        // Two e-mail columns: the second loses its kind and is numbered.
        {{{"Email", 12}, {"Email", 12}}, {"Email", "Email_1"}},
        {{{"Nom", 0}, {"nom", 0}, {"Nom", 0}}, {"Nom", "nom_0", "Nom_1"}},
        // A column named like the e-mail column but holding something else.
        {{{"Email", 0}, {"Courriel", 12}}, {"Email_0", "Email"}},
    };
    for (const auto& c : cases) {
        TRecipientList r;
        for (const auto& [name, kind] : c.fields)
            r.List().InsertField(r.List().GetFieldCount(), ftString, kind, 0, name, "");
        r.NormaliseEmailColumns();
        r.MakeCaptionsUnique();
        EXPECT_EQ(Captions(r), c.expected);
    }
}

TEST(RecipientList, LoadAddsTheSpecialColumnsAndDigests)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Recipients.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Nom\tEmail\tTel portable\nMartin\tanne@exemple.fr\t0601020304\nDurand\t\t0605060708\n"
            "Petit\tpaul@exemple.fr\t0611111111\n");
    f.close();
    TRecipientList r;
    r.LinkIds = {-1, 3};
    ASSERT_TRUE(r.Load(file));
    TDataList& list = r.List();
    const int email = list.FindContentField(12), digest = list.FindContentField(4098);
    ASSERT_GE(email, 0);
    ASSERT_GE(list.FindContentField(4096), 0);
    ASSERT_GE(digest, 0);
    EXPECT_EQ(list.GetFieldCaption(list.FindContentField(4096)), kSentCaption);
    EXPECT_EQ(list.GetRow(0)->GetField(digest), MD5Base64("anne@exemple.fr"));
    EXPECT_EQ(list.GetRow(1)->GetField(digest), "");  // no address, no digest
    EXPECT_EQ(list.Fields().GetFieldDef(2)->Name, "Tel_portable");
    // The space-to-underscore change is no rename of merge fields.
    for (const TEquivNames& p : r.FieldRenames)
        if (!p.OldName.empty()) {
            EXPECT_EQ(p.OldName, p.NewName);
        }
    // Link columns padded on every row.
    for (const char* id : {"-1", "3"}) {
        const int i = list.Fields().IndexOfName(id);
        ASSERT_GE(i, 0) << id;
        EXPECT_EQ(list.Fields().GetFieldDef(i)->ContentKey.Id, 4097);
    }
    EXPECT_EQ(r.CountSentRows(), 0);
    r.MarkRowSent(2);
    ASSERT_TRUE(r.Save());
    TRecipientList again;
    again.LinkIds = {-1, 3};
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.List().GetFieldCount(), list.GetFieldCount());
    EXPECT_TRUE(again.IsRowSent(2));
    EXPECT_FALSE(again.IsRowSent(0));
    EXPECT_EQ(again.GetExportHeader(';', false), "Nom;Email;Tel_portable;Envoy\xE9");
}

// A list read from a ";" file (as the database and contact imports write
// them) is saved tab-separated, with a field holding ";" whole, and reads
// back the same.
TEST(RecipientList, SavedTabSeparatedWhateverItWasReadWith)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/import.txt";
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\"Nom\";\"Email\"\r\n\"Andr\xE9; L\xE9vy\";\"andre@levy.fr\"\r\n\"Zo\xE9\";\"zoe@exemple.fr\"\r\n");
    f.close();
    const QString file = dir.path() + "/Recipients.txt";
    TRecipientList r;
    ASSERT_TRUE(r.LoadFrom(source, file));
    ASSERT_EQ(r.List().GetSplitChar(), ';');
    ASSERT_TRUE(r.Save());
    EXPECT_EQ(r.List().GetSplitChar(), '\t');
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("Andr\xE9; L\xE9vy\tandre@levy.fr\t")) << lines[1].toStdString();
    TRecipientList again;
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.List().GetSplitChar(), '\t');
    ASSERT_EQ(again.List().GetRowCount(), 2);
    EXPECT_EQ(again.List().GetRow(0)->GetField(0), "Andr\xE9; L\xE9vy");
    EXPECT_EQ(again.List().GetRow(1)->GetField(again.List().FindContentField(12)), "zoe@exemple.fr");
}

TEST(RecipientList, ReloadFollowsColumnsMovedInTheFile)
{
    // A file rewritten by the user with its columns in another order (or
    // renamed): the e-mail kind follows the column, not its old position.
    struct {
        const char* before;
        const char* after;
        std::vector<std::string> captions;
    } const cases[] = {
        {"Email\tName\na@exemple.fr\tAnne\nb@exemple.fr\tBruno\n",
         "Name\tEmail\nAnne\ta@exemple.fr\nBruno\tb@exemple.fr\n", {"Name", "Email"}},
        {"email\tNom\tVille\na@exemple.fr\tMartin\tLyon\nb@exemple.fr\tDurand\tParis\n",
         "Ville\tNom\tEMAIL\nLyon\tMartin\ta@exemple.fr\nParis\tDurand\tb@exemple.fr\n",
         {"Ville", "Nom", "Email"}},
        {"Email\tPr\xE9nom\na@exemple.fr\tAnne\nb@exemple.fr\tBruno\n",
         "PR\xC9NOM\tEmail\nAnne\ta@exemple.fr\nBruno\tb@exemple.fr\n", {"Pr\xE9nom", "Email"}},
        // A renamed column: the side definition no longer fits, the kinds are found again.
        {"Email\tName\na@exemple.fr\tAnne\nb@exemple.fr\tBruno\n",
         "Prenom\tCourriel\nAnne\ta@exemple.fr\nBruno\tb@exemple.fr\n", {"Prenom", "Email"}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.path() + "/Recipients.txt";
        const auto write = [&](const char* text) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        write(c.before);
        TRecipientList first;
        ASSERT_TRUE(first.Load(file));
        ASSERT_EQ(first.List().FindContentField(ckEmail), 0) << c.before;
        write(c.after);
        TRecipientList r;
        ASSERT_TRUE(r.Load(file)) << c.after;
        std::vector<std::string> captions = Captions(r);
        captions.resize(c.captions.size());
        EXPECT_EQ(captions, c.captions) << c.after;
        const int email = r.List().FindContentField(ckEmail);
        ASSERT_EQ(email, int(c.captions.size()) - 1) << c.after;
        EXPECT_EQ(r.List().GetRow(1)->GetField(email), "b@exemple.fr");
        const int digest = r.List().FindContentField(ckAddressDigest);
        ASSERT_GE(digest, 0);
        EXPECT_EQ(r.List().GetRow(1)->GetField(digest), MD5Base64("b@exemple.fr"));
    }
}

TEST(RecipientList, RenamesSwapWithoutColliding)
{
    std::string text = "{Nom} {Prenom} {Ville}";
    EXPECT_TRUE(RenameFieldsInText(text, {{"Nom", "Prenom"}, {"Prenom", "Nom"}, {"Ville", "ville"}}));
    EXPECT_EQ(text, "{Prenom} {Nom} {Ville}");
}

TEST(RecipientList, SentCells)
{
    for (const char* yes : {"1", "True", "oui", " OUI "}) EXPECT_TRUE(TRecipientList::IsSentText(yes)) << yes;
    for (const char* no : {"", "0", "False", "Non"}) EXPECT_FALSE(TRecipientList::IsSentText(no)) << no;
}

}  // namespace

// Files that are damaged or come in another form: each either loads whole
// (with a warning where bytes were replaced) or is refused with a reason,
// and a refused list is never written over its file.
TEST(RecipientList, DamagedOrForeignFilesLoadWholeOrAreRefused)
{
    static const char pngBytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
                                   "\0\0\0\rIDATx\x9c" "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae" "B`\x82";
    const std::string png(pngBytes, sizeof pngBytes - 1);
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("Nom;Email\r\nL\xE9on;leon@x.fr\r\n")) {
        utf16 += c == '\xE9' ? '\xE9' : c;
        utf16 += '\0';
    }
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
        std::string firstRow;  // the first data row's name and address, as loaded
        size_t warnings;
    } cases[] = {
        {"NUL bytes in rows", std::string("Nom\tEmail\r\nMar\0tin\tanne@x.fr\r\nDurand\tb@x.fr\r\n", 38), true,
         "Mar tin|anne@x.fr", 1},
        {"UTF-16 with its byte-order mark", utf16, true, "L\xE9on|leon@x.fr", 0},
        {"a line longer than a row can hold", "Nom\tEmail\r\n" + std::string(70000, 'x') + "\r\n", false, "", 0},
        {"a picture named like a list", png, false, "", 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.path() + "/Recipients.txt";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes.data(), qint64(c.bytes.size()));
        f.close();
        TRecipientList r;
        EXPECT_EQ(r.Load(file), c.loads) << c.what;
        EXPECT_EQ(r.LoadError().empty(), c.loads) << c.what;
        EXPECT_EQ(r.LoadWarnings.size(), c.warnings) << c.what;
        // Each warning names the file it speaks of.
        for (const std::string& w : r.LoadWarnings)
            EXPECT_NE(w.find(cp1252::FromQString(QDir::toNativeSeparators(file))), std::string::npos) << w;
        if (c.loads) {
            TDataList& l = r.List();
            ASSERT_GE(l.GetRowCount(), 1) << c.what;
            EXPECT_EQ(l.GetRow(0)->GetField(0) + "|" + l.GetRow(0)->GetField(l.FindContentField(ckEmail)), c.firstRow)
                << c.what;
            continue;
        }
        // Saving the list that could not be read leaves its file as it was,
        // until the list is changed.
        EXPECT_TRUE(r.Save());
        QFile back(file);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll().toStdString(), c.bytes) << c.what;
    }
}

// A load gives a file's rows their missing columns and digests in one pass;
// on seeded random files (short and long rows, quoted fields, columns and
// digests already there or not, tracked links) it leaves the list exactly as
// the plain steps do, one pass each.
TEST(RecipientList, OnePassColumnsMatchThePlainSteps)
{
    std::mt19937 rng(56);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* values[] = {"", " ", "Martin", "a@x.fr", " b@x.fr ", "\"quoted; text\"", "C@X.FR", "1", "x y"};
    for (int round = 0; round < 60; ++round) {
        const char sep = round % 2 ? ';' : '\t';
        std::vector<std::string> names = {"Nom", "Email"};
        if (pick(2)) names.push_back("Envoy\xE9");
        if (pick(2)) names.push_back("MD5");
        if (pick(2)) names.push_back("3");
        std::shuffle(names.begin(), names.end(), rng);
        std::string text;
        for (size_t i = 0; i < names.size(); ++i) text += (i ? std::string(1, sep) : "") + names[i];
        text += "\r\n";
        const int rows = 1 + pick(40);
        for (int r = 0; r < rows; ++r) {
            const int count = int(names.size()) + (pick(5) == 0 ? pick(5) - 2 : 0);
            for (int f = 0; f < count; ++f) {
                std::string v = values[pick(9)];
                if (sep == '\t' && v.find(';') != std::string::npos) v = "q";
                text += (f ? std::string(1, sep) : "") + v;
            }
            text += "\r\n";
        }
        QTemporaryDir dir;
        const QString file = dir.path() + "/list.txt";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        f.close();
        std::vector<int> links;
        for (int id : {-1, 0, 3, 7})
            if (pick(2)) links.push_back(id);

        TRecipientList fast;
        fast.LinkIds = links;
        fast.Load(file);
        TRecipientList plain;
        plain.LinkIds = links;
        LoadFromFile(plain.List(), file);
        plain.SaveOldFieldNames();
        plain.NormaliseEmailColumns();
        plain.MakeCaptionsUnique();
        plain.PrepareSentColumn();
        plain.PrepareLinkColumns();
        plain.PrepareDigestColumn();
        plain.PrepareEmailColumn();
        plain.SaveNewFieldNames();
        plain.NameAllFields();
        plain.FillDigests();

        TDataList& a = fast.List();
        TDataList& b = plain.List();
        ASSERT_EQ(Captions(fast), Captions(plain)) << "round " << round;
        for (int i = 0; i < a.GetFieldCount(); ++i) {
            EXPECT_EQ(a.Fields().GetFieldDef(i)->FieldType, b.Fields().GetFieldDef(i)->FieldType) << round;
            EXPECT_EQ(a.Fields().GetFieldDef(i)->ContentKey.Id, b.Fields().GetFieldDef(i)->ContentKey.Id) << round;
        }
        ASSERT_EQ(a.GetRowCount(), b.GetRowCount()) << round;
        for (int r = 0; r < a.GetRowCount(); ++r) {
            ASSERT_EQ(a.GetRow(r)->GetFieldTableCount(), b.GetRow(r)->GetFieldTableCount()) << round << " row " << r;
            for (int i = 0; i < a.GetRow(r)->GetFieldTableCount(); ++i)
                EXPECT_EQ(a.GetRow(r)->GetField(i), b.GetRow(r)->GetField(i)) << round << " row " << r << " field " << i;
            EXPECT_EQ(a.GetRow(r)->GetText(), b.GetRow(r)->GetText()) << round << " row " << r;
        }
    }
}

TEST(RecipientFieldHelpers, SplitGetAndSetEmail)
{
    TDataList list;
    list.SetSplitChar(';');
    list.Fields().AddField(ftString, 0, "Nom");
    list.Fields().AddField(ftString, ckEmail, "Email");
    list.Fields().AddField(ftString, 0, "Ville");
    list.Fields().AddField(ftString, 0, "");  // a column without a name has a caption all the same
    std::vector<std::string> fields;
    EXPECT_EQ(SplitRecipientLine(list, "\"Dupont; Jean\";jd@x.fr;;Z", fields), "jd@x.fr");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "Dupont; Jean");
    EXPECT_EQ(GetFieldValue(list, fields, "NOM"), "Dupont; Jean");
    EXPECT_EQ(GetFieldValue(list, fields, "Pays"), "");
    // Looked up by caption, as merge fields name columns.
    const std::string caption = list.GetFieldCaption(3);
    ASSERT_FALSE(caption.empty());
    EXPECT_EQ(GetFieldValue(list, fields, caption), "Z");
    EXPECT_EQ(GetFieldValue({"Nom", "Email", "Ville", caption}, fields, "email"), "jd@x.fr");
    EXPECT_EQ(GetFieldValue({"Nom", "Email"}, fields, "Ville"), "");
    SetRowEmail(list, fields, "new@x.fr");
    EXPECT_EQ(fields[1], "new@x.fr");
    // A row gives the values the list split, padded like a line's.
    list.AddRow("\"Martin; Paul\";pm@x.fr");
    EXPECT_EQ(SplitRecipientLine(list, *list.GetRow(0), fields), "pm@x.fr");
    EXPECT_EQ(fields, (std::vector<std::string>{"Martin; Paul", "pm@x.fr", "", ""}));

    TDataList plain;
    plain.Fields().AddField(ftString, 0, "Nom");
    EXPECT_EQ(SplitRecipientLine(plain, "whole line", fields), "whole line");
}
