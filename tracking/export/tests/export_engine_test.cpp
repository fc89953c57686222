/*
 * Checks how the export engine chooses fields and rows, reports progress, stops and reads
 * calculated fields, without writing a file. TEngineSetup joins the sample list, an engine and a
 * TRecordingPlugin, which keeps the rows in memory and counts the calls to Open and Close. A test
 * changes the setup, runs Execute with the number of the recording format and then compares Rows
 * and the counters. TInitials supplies calculated fields through a calculator library.
 */
#include "export_fixture.h"
#include "tracking/export/export_engine.h"
#include "datalist/content_kinds.h"

#include <gtest/gtest.h>

namespace {

// Records the rows the engine hands out.
class TRecordingPlugin : public TDataExportPlugin {
public:
    using TDataExportPlugin::TDataExportPlugin;
    // One string a row, with "|" after each value: a row that exports just the name reads
    // "Durand|", and an empty value still shows as a bar.
    std::vector<std::string> Rows;
    int Opens = 0, Closes = 0;
    // Makes Open answer false, as a plug-in without a usable target does.
    bool Refuse = false;
    QString FormatName(int) const override { return QStringLiteral("Record"); }
    QString FormatExtension(int) const override { return QStringLiteral(".rec"); }
    int FormatCount() const override { return 1; }
    // The comma operator counts the call first, so refused openings are in Opens too.
    bool Open() override { return ++Opens, !Refuse; }
    void Close() override { ++Closes; }
    // Adds the entry that WriteRow fills through Rows.back(), so it has to run before it.
    void BeginRow() override { Rows.emplace_back(); }
    void WriteRow() override
    {
        for (const TExportField& f : FEngine->ExportedFields())
            Rows.back() += FEngine->ValueAsText(f.Ref) + "|";
        // The second row is already recorded when the error is thrown.
        if (Rows.size() == 2 && ThrowOnSecond)
            throw EExportError("disk full");
    }
    void EndRow() override {}
    TDataExportPluginOptions& Options() override { return FOptions; }
    std::string SettingsSection() const override { return "Export_Record"; }
    bool ThrowOnSecond = false;

private:
    // Holds no settings; it is there because Options must return a reference to an object.
    struct : TDataExportPluginOptions {
        void Reset() override {}
        void SaveToStore(ProfileIni&, std::string_view) const override {}
        void LoadFromStore(const ProfileIni&, std::string_view) override {}
    } FOptions;
};

// The engine gets the list and the plug-in gets the engine as plain pointers. Members are
// destroyed in reverse order, so the list, declared first, outlives the engine.
struct TEngineSetup {
    std::unique_ptr<TDataList> List = Recipients();
    TDataExportEngine Engine;
    TRecordingPlugin* Plugin = nullptr;
    int Format = 0;
    TEngineSetup()
    {
        // Format names are translated texts, so the dictionary is loaded before BuildFormats
        // collects them.
        UseShippedDictionary();
        auto p = std::make_unique<TRecordingPlugin>(&Engine);
        // The pointer is taken before the move; from AddPlugin on the engine owns the plug-in.
        Plugin = p.get();
        Engine.AddPlugin(std::move(p));
        Engine.BuildFormats();
        // The plug-in was added last and has one format, so its format is the last in the list.
        Format = int(Engine.Formats().size()) - 1;
        Engine.SetDataList(List.get());
        Engine.SetExported("Nom");
    }
};

TEST(ExportEngine, ExportedNamesKeepTheGivenOrderAndDropUnknownOnes)
{
    TEngineSetup s;
    // Names are matched without regard to case or outer blanks, and the empty entry is skipped.
    // Email is column 2 of the list, hence the Ref below.
    s.Engine.SetExported(" email ;;  Nom ;Inconnu");
    ASSERT_EQ(s.Engine.ExportedFields().size(), 2u);
    EXPECT_EQ(s.Engine.ExportedFields()[0].Ref, 2);
    EXPECT_EQ(s.Engine.Exported(), "Email;Nom");
    EXPECT_EQ(s.Engine.Formats()[0].Name, "Fichier texte");
    EXPECT_EQ(s.Engine.Formats()[1].Name, "Fichier CSV");
}

// The sent flag's column keeps its stored name in the list and speaks the
// interface language in an export; a choice saved under the stored name
// still holds.
TEST(ExportEngine, TheSentColumnSpeaksTheInterfaceLanguage)
{
    TEngineSetup s;
    s.List->InsertField(3, ftBool, ckSentFlag, 0, "Envoy\xE9", "");
    for (const auto& [language, name] : {std::pair{"fr", "Envoy\xE9"}, std::pair{"us", "Sent"}}) {
        SetLanguage(language);
        // The list is given again after the language change, so that the engine names its fields
        // in the new language.
        s.Engine.SetDataList(s.List.get());
        ASSERT_EQ(s.Engine.Fields().back().Name, name) << language;
        // In English this tries the stored name and then the translated one; in French the two are
        // the same.
        for (const char* saved : {"Email;Envoy\xE9", language == std::string("us") ? "Email;Sent" : "Email;Envoy\xE9"}) {
            s.Engine.SetExported(saved);
            EXPECT_EQ(s.Engine.Exported(), std::string("Email;") + name) << language << " " << saved;
        }
    }
    // The language is shared by the whole program, so it is put back for the tests that follow.
    SetLanguage("fr");
}

TEST(ExportEngine, RowChoices)
{
    struct Case {
        int choice;
        bool filteredOnly, withCriteria;
        std::vector<std::string> rows;
    } cases[] = {
        {rcAll, false, false, {"Durand|", "L\xE9vy|", "Roy|", "Hugo|"}},
        {rcTagged, false, false, {"L\xE9vy|", "Roy|"}},
        {rcTagged, true, false, {"L\xE9vy|"}},  // the tagged row hidden by the filters is skipped
        {rcUntagged, true, false, {"Durand|", "Hugo|"}},
        {rcCriteria, false, false, {}},         // no handler: nothing qualifies
        {rcCriteria, true, true, {"Hugo|"}},
    };
    for (const Case& c : cases) {
        // A new setup for each case starts Rows and Closes from nothing.
        TEngineSetup s;
        if (c.withCriteria)
            s.Engine.OnCriteria = [](TRow* row, int, bool& go) { go = row->GetField(2).rfind("noel", 0) == 0; };
        s.Engine.Execute(c.choice, c.filteredOnly, s.Format);
        EXPECT_EQ(s.Plugin->Rows, c.rows) << c.choice << c.filteredOnly;
        // The target is closed once even when no row qualified.
        EXPECT_EQ(s.Plugin->Closes, 1);
    }
}

TEST(ExportEngine, ProgressStartsAtMinusOneAndEndsAtZero)
{
    TEngineSetup s;
    std::vector<int> percents;
    // The value 1000 stands for a total of zero. The four rows give 0, 25, 50 and 75 after the
    // opening -1, and the last call finds the total back at zero.
    s.Engine.OnProgress = [&] { percents.push_back(s.Engine.Total() ? s.Engine.Percent() : 1000); };
    s.Engine.Execute(rcAll, false, s.Format);
    EXPECT_EQ(percents, (std::vector<int>{-1, 0, 25, 50, 75, 1000}));
}

TEST(ExportEngine, RefusedTargetsAndErrorsStillCloseOrWriteNothing)
{
    TEngineSetup s;
    s.Plugin->Refuse = true;
    s.Engine.Execute(rcAll, false, s.Format);
    EXPECT_TRUE(s.Plugin->Rows.empty());
    // A target that refused to open is not closed either.
    EXPECT_EQ(s.Plugin->Closes, 0);
    s.Engine.Execute(rcAll, false, 99);  // out of range: nothing
    // Still the one opening of the refused run: a format number out of range does not reach the
    // plug-in.
    EXPECT_EQ(s.Plugin->Opens, 1);

    s.Plugin->Refuse = false;
    s.Plugin->ThrowOnSecond = true;
    EXPECT_THROW(s.Engine.Execute(rcAll, false, s.Format), EExportError);
    // The error passes through to the caller, yet the target has been closed.
    EXPECT_EQ(s.Plugin->Closes, 1);

    // Abort from a progress step ends the walk at the next step: the row
    // being taken is still written.
    TEngineSetup a;
    a.Engine.OnProgress = [&] {
        // Two rows are written when the stop is asked for and the third still goes through, so
        // three of the four are recorded.
        if (a.Engine.Written() == 2)
            a.Engine.Abort();
    };
    a.Engine.Execute(rcAll, false, a.Format);
    EXPECT_EQ(a.Plugin->Rows.size(), 3u);
}

// Initials of the first two columns, and a field that never has a value.
class TInitials : public TDataFieldCalculator {
public:
    bool Accept = true;
    // SetRow works the initials out and Value reads them, so a row must be set before its value is
    // asked for.
    std::string Current;
    std::vector<std::string> FieldNames() const override { return {"Initiales", "Vide"}; }
    int FieldType(int field) const override { return field == 0 ? 7 : 0; }
    bool Accepts(TCustomDataList*) override { return Accept; }
    // First name before last name: "Roy;Luc" gives "LR". One byte is one letter in the list's
    // encoding, so substr does not cut an accented letter.
    void SetRow(TRow* row) override { Current = row->GetField(1).substr(0, 1) + row->GetField(0).substr(0, 1); }
    QVariant Value(int field) override { return field == 0 ? QVariant(QString::fromLatin1(Current.c_str())) : QVariant(); }
};

TEST(ExportEngine, CalculatedFieldsComeFirstAndFollowTheRow)
{
    TDataFieldCalculatorLibrary library;
    auto refusing = std::make_unique<TInitials>();
    refusing->Accept = false;
    library.Add("Refus", std::move(refusing));
    EXPECT_EQ(library.Add("Initiales", std::make_unique<TInitials>()), 1);

    TEngineSetup s;
    s.Engine.CalculatorLibrary = &library;
    // TEngineSetup gave the list before there was a library; giving it again makes the engine
    // collect the calculated fields.
    s.Engine.SetDataList(nullptr);
    s.Engine.SetDataList(s.List.get());
    // Two calculated fields and the three columns of the list.
    ASSERT_EQ(s.Engine.Fields().size(), 5u);  // the refusing object adds none
    EXPECT_EQ(s.Engine.Fields()[0].Name, "Initiales");
    // A calculated field has a negative Ref, so it cannot be taken for a column number. The entry
    // counts from 1 in it: entry 1 gives 2 * 65536, and field 1 is added before the sign changes.
    EXPECT_EQ(s.Engine.Fields()[1].Ref, -(2 * 65536 + 1));  // field 1 of library entry 1
    EXPECT_EQ(s.Engine.FieldType(s.Engine.Fields()[0].Ref), 7);
    s.Engine.SetExported("Initiales;Nom;Vide");
    EXPECT_EQ(s.Engine.Exported(), "Initiales;Nom;Vide");
    s.Engine.Execute(rcTagged, false, s.Format);
    // The two tagged rows; the second bar at the end belongs to the empty field "Vide".
    EXPECT_EQ(s.Plugin->Rows, (std::vector<std::string>{"\xC9L|L\xE9vy||", "LR|Roy||"}));

    // Values read through the library fall back to defaults; unknown indexes too.
    EXPECT_EQ(library.AsText(1, 0), "LR");
    EXPECT_EQ(library.AsInteger(1, 1), 0);
    EXPECT_FALSE(library.AsBoolean(1, 1));
    // The default date is the current time, hence the margin of five seconds.
    EXPECT_LE(std::abs(library.AsDateTime(1, 1).secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(library.FieldName(1, 0), "Initiales");
    EXPECT_EQ(library.FieldCount(7), 0);
    EXPECT_EQ(library.FieldName(1, 9), "");

    // A name already there replaces its object in place; names ignore case.
    EXPECT_EQ(library.Add("INITIALES", std::make_unique<TInitials>()), 1);
    EXPECT_EQ(library.Count(), 2);
    EXPECT_TRUE(library.Remove("refus"));
    EXPECT_FALSE(library.Remove("refus"));
    // Removing entry 0 moved this one down from 1, so an index must not be kept across Remove.
    EXPECT_EQ(library.IndexOf("Initiales"), 0);
}

}  // namespace
