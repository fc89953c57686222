#include "export_fixture.h"
#include "tracking/export/export_engine.h"

#include <gtest/gtest.h>

namespace {

// Records the rows the engine hands out.
class TRecordingPlugin : public TDataExportPlugin {
public:
    using TDataExportPlugin::TDataExportPlugin;
    std::vector<std::string> Rows;
    int Opens = 0, Closes = 0;
    bool Refuse = false;
    QString FormatName(int) const override { return QStringLiteral("Record"); }
    QString FormatExtension(int) const override { return QStringLiteral(".rec"); }
    int FormatCount() const override { return 1; }
    bool Open() override { return ++Opens, !Refuse; }
    void Close() override { ++Closes; }
    void BeginRow() override { Rows.emplace_back(); }
    void WriteRow() override
    {
        for (const TExportField& f : FEngine->ExportedFields())
            Rows.back() += FEngine->ValueAsText(f.Ref) + "|";
        if (Rows.size() == 2 && ThrowOnSecond)
            throw EExportError("disk full");
    }
    void EndRow() override {}
    TDataExportPluginOptions& Options() override { return FOptions; }
    bool ThrowOnSecond = false;

private:
    struct : TDataExportPluginOptions {
        void Reset() override {}
    } FOptions;
};

struct TEngineSetup {
    std::unique_ptr<TDataList> List = Recipients();
    TDataExportEngine Engine;
    TRecordingPlugin* Plugin = nullptr;
    int Format = 0;
    TEngineSetup()
    {
        UseShippedDictionary();
        auto p = std::make_unique<TRecordingPlugin>(&Engine);
        Plugin = p.get();
        Engine.AddPlugin(std::move(p));
        Engine.BuildFormats();
        Format = int(Engine.Formats().size()) - 1;
        Engine.SetDataList(List.get());
        Engine.SetExported("Nom");
    }
};

TEST(ExportEngine, ExportedNamesKeepTheGivenOrderAndDropUnknownOnes)
{
    TEngineSetup s;
    s.Engine.SetExported(" email ;;  Nom ;Inconnu");
    ASSERT_EQ(s.Engine.ExportedFields().size(), 2u);
    EXPECT_EQ(s.Engine.ExportedFields()[0].Ref, 2);
    EXPECT_EQ(s.Engine.Exported(), "Email;Nom");
    EXPECT_EQ(s.Engine.Formats()[0].Name, "Fichier texte");
    EXPECT_EQ(s.Engine.Formats()[1].Name, "Fichier CSV");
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
        TEngineSetup s;
        if (c.withCriteria)
            s.Engine.OnCriteria = [](TRow* row, int, bool& go) { go = row->GetField(2).rfind("noel", 0) == 0; };
        s.Engine.Execute(c.choice, c.filteredOnly, s.Format);
        EXPECT_EQ(s.Plugin->Rows, c.rows) << c.choice << c.filteredOnly;
        EXPECT_EQ(s.Plugin->Closes, 1);
    }
}

TEST(ExportEngine, ProgressStartsAtMinusOneAndEndsAtZero)
{
    TEngineSetup s;
    std::vector<int> percents;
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
    EXPECT_EQ(s.Plugin->Closes, 0);
    s.Engine.Execute(rcAll, false, 99);  // out of range: nothing
    EXPECT_EQ(s.Plugin->Opens, 1);

    s.Plugin->Refuse = false;
    s.Plugin->ThrowOnSecond = true;
    EXPECT_THROW(s.Engine.Execute(rcAll, false, s.Format), EExportError);
    EXPECT_EQ(s.Plugin->Closes, 1);

    // Abort from a progress step ends the walk at the next step: the row
    // being taken is still written.
    TEngineSetup a;
    a.Engine.OnProgress = [&] {
        if (a.Engine.Written() == 2)
            a.Engine.Abort();
    };
    a.Engine.Execute(rcAll, false, a.Format);
    EXPECT_EQ(a.Plugin->Rows.size(), 3u);
}

}  // namespace
