// The recipient card's layout, offer list and menus.
#include <gtest/gtest.h>

#include "datalist/content_kinds.h"
#include "recipients/card/card_model.h"

namespace {

TEST(CardLayout, ColumnsFollowTheSize)
{
    struct Case {
        int panels, width, rowsArg;
        bool topOrBottom;
        std::vector<int> perColumn;
    };
    const Case cases[] = {
        {7, 651, 0, false, {3, 2, 2}},      // 3 columns fit, and the panels stay in them
        {8, 868, 0, false, {2, 2, 2, 2}},   // 4 columns fit...
        {9, 868, 0, false, {3, 2, 2, 2}},   // ...and a ninth panel makes no fifth column
        {3, 868, 0, false, {1, 1, 1}},      // fewer panels than columns
        {7, 217, 0, false, {7}},            // one column holds them all
        {7, 100, 0, false, {7}},            // no column fits: all in one
        {3, 900, 2, true, {1, 1, 1}},       // docked at the bottom with R = 2
        {5, 900, 4, true, {3, 2}},          // R = 4: three rows a column
        {2, 900, 6, true, {2}},             // R beyond the panels: one column
    };
    for (const Case& c : cases) {
        const TCardColumns cols = CardColumnsFor(c.panels, c.width, c.rowsArg, c.topOrBottom);
        EXPECT_EQ(CardPanelsPerColumn(CardPanelPositions(c.panels, cols.Columns)), c.perColumn)
            << c.panels << " panels, width " << c.width << ", R " << c.rowsArg;
    }
    // Above or below the grid, the user's four columns while the rows hold
    // them: nine panels in three rows, then eight, keep four columns.
    for (const int panels : {9, 8}) {
        const TCardColumns cols = CardColumnsFor(panels, 900, 4, true, 4);
        EXPECT_EQ(cols.Columns, 4) << panels;
        EXPECT_EQ(CardPanelsPerColumn(CardPanelPositions(panels, cols.Columns)).size(), 4u) << panels;
    }
    // Two rows cannot hold nine panels in four columns: as few as they allow.
    EXPECT_EQ(CardColumnsFor(9, 900, 3, true, 4).Columns, 5);
    const auto pos = CardPanelPositions(7, 4);
    EXPECT_EQ(pos[0], QPoint(0, 10));
    EXPECT_EQ(pos[1], QPoint(0, 67));
    EXPECT_EQ(pos[2], QPoint(217, 10));
    EXPECT_EQ(pos[6], QPoint(651, 10));
}

TEST(CardLayout, RowsFromHeightAndWheel)
{
    EXPECT_EQ(CardRowsFromHeight(100, 17), 2);   // quotient 0
    EXPECT_EQ(CardRowsFromHeight(30, 17), 2);    // negative
    EXPECT_EQ(CardRowsFromHeight(17 + 42 + 57 * 3, 17), 4);
    EXPECT_EQ(CardWheelPosition(10, true), 67);
    EXPECT_EQ(CardWheelPosition(30, true), 67);
    EXPECT_EQ(CardWheelPosition(67, false), 10);
    EXPECT_EQ(CardWheelPosition(10, false), 0);
}

std::vector<TCardColumnInfo> Columns(std::vector<std::pair<std::string, uint16_t>> defs)
{
    std::vector<TCardColumnInfo> v;
    for (size_t i = 0; i < defs.size(); ++i) v.push_back({defs[i].first, int(i), defs[i].second});
    return v;
}

std::vector<std::string> Captions(const std::vector<TCardMenuEntry>& menu, bool visibleOnly = true)
{
    std::vector<std::string> v;
    for (const TCardMenuEntry& e : menu)
        if (e.Type == TCardMenuEntry::Field && (e.Visible || !visibleOnly)) v.push_back(e.Caption);
    return v;
}

TEST(CardMenus, AddMenuOffersMissingKindsAndOneUserField)
{
    TCardOfferList offers;
    offers.KindCaption = [](uint16_t k) { return "K " + std::to_string(k); };
    offers.AddAllAvailableItems(Columns({{"Email", ckEmail}, {"Pr\xE9nom", ckFirstName}, {"Champ_utilisateur_1", ckUserField1},
                                         {"Champ_utilisateur_2", ckUserField2}, {"Envoy\xE9", ckSentFlag}, {"-1", ckLinkHits}}));
    // Four existing fields (sent and link left out), 14 available kinds.
    EXPECT_EQ(offers.Items().size(), 4u + 14u);
    EXPECT_EQ(offers.GetItemByFieldContent(ckSentFlag), -1);
    EXPECT_EQ(offers.Items()[size_t(offers.GetItemByFieldContent(ckComments))].Caption, "K_4117");

    const auto menu = BuildCardAddMenu(offers, false, "Champ utilisateur", "Champs par d\xE9" "faut");
    const auto fields = Captions(menu);
    EXPECT_EQ(std::count(fields.begin(), fields.end(), "Champ utilisateur"), 1);
    EXPECT_EQ(fields.size(), 13u);   // 12 other kinds and one user field
    for (const TCardMenuEntry& e : menu)
        if (e.Caption == "Champ utilisateur") {
            EXPECT_EQ(e.Content, ckUserField3);
            EXPECT_EQ(e.Icon, 10);
        }
    EXPECT_EQ(menu.back().Type, TCardMenuEntry::DefaultFields);
    EXPECT_TRUE(menu.back().Enabled);   // the last name is missing

    // The results page offers only user fields and comments.
    const auto results = BuildCardAddMenu(offers, true, "Champ utilisateur", "D");
    EXPECT_EQ(Captions(results), (std::vector<std::string>{"Champ utilisateur", "K_4117"}));
    EXPECT_FALSE(results.back().Visible);
}

TEST(CardMenus, DeleteMenuKeepsEmailAndSent)
{
    TCardOfferList offers;
    offers.AddAllAvailableItems(Columns({{"Email", ckEmail}, {"Nom", ckLastName}, {"Notes", ckComments}, {"Envoy\xE9", ckSentFlag}}));
    const auto menu = BuildCardDeleteMenu(offers, false, "Delete all");
    EXPECT_EQ(Captions(menu), (std::vector<std::string>{"Nom", "Notes"}));
    EXPECT_TRUE(menu.back().Enabled);
    EXPECT_EQ(Captions(BuildCardDeleteMenu(offers, true, "Delete all")), (std::vector<std::string>{"Notes"}));

    TCardOfferList single;
    single.AddAllAvailableItems(Columns({{"Email", ckEmail}, {"Nom", ckLastName}}));
    EXPECT_FALSE(BuildCardDeleteMenu(single, false, "x").back().Enabled);
    EXPECT_TRUE(single.HasExisting(false));
    EXPECT_FALSE(single.HasExisting(true));
}

TEST(CardNames, NewFieldNamesAndComments)
{
    const std::vector<std::string> captions = {"Email", "Champ_utilisateur_1", "Champ_utilisateur_2", "Ville", "Champ_1"};
    EXPECT_EQ(CardNewFieldName(ckUserField3, "", captions, "Champ utilisateur", "Champ"), "Champ_utilisateur_3");
    EXPECT_EQ(CardNewFieldName(ckTown, "Ville", captions, "U", "Champ"), "Champ_2");
    EXPECT_EQ(CardNewFieldName(ckCountry, "Pays de r\xE9sidence", captions, "U", "Champ"), "Pays_de_r\xE9sidence");
    EXPECT_EQ(CommentsFromCell("one|two"), "one\r\ntwo");
    EXPECT_EQ(CommentsToCell("one\r\ntwo\nthree"), "one|two|three");
}

// An existing field is found by its field index wherever the sort put it,
// and its flag is set and cleared through that index; an index no item has
// finds nothing and changes no flag.
TEST(CardMenus, OfferItemsByFieldIndex)
{
    TCardOfferList offers;
    offers.KindCaption = [](uint16_t k) { return "K " + std::to_string(k); };
    offers.AddAllAvailableItems(Columns({{"Zone", ckTown}, {"Email", ckEmail}, {"Envoy\xE9", ckSentFlag}, {"Abc", 0}}));
    const auto& items = offers.Items();
    for (const int field : {0, 1, 3}) {
        const int i = offers.GetItemByField(field);
        ASSERT_GE(i, 0) << field;
        EXPECT_EQ(items[size_t(i)].FieldIndex, field);
        EXPECT_FALSE(items[size_t(i)].Available) << field;
    }
    EXPECT_EQ(items[size_t(offers.GetItemByField(0))].Caption, "Zone");
    EXPECT_EQ(items[size_t(offers.GetItemByField(3))].Caption, "Abc");
    // The sent column is not offered; an index past the columns is nothing.
    EXPECT_EQ(offers.GetItemByField(2), -1);
    EXPECT_EQ(offers.GetItemByField(9), -1);

    auto flags = [&] {
        std::vector<bool> v;
        for (const TCardOfferItem& item : items) v.push_back(item.Available);
        return v;
    };
    const std::vector<bool> before = flags();
    offers.SetIsAvailable(1, true);
    EXPECT_TRUE(items[size_t(offers.GetItemByField(1))].Available);
    offers.SetIsAvailable(1, false);
    EXPECT_EQ(flags(), before);
    offers.SetIsAvailable(2, true);
    offers.SetIsAvailable(9, true);
    EXPECT_EQ(flags(), before);
    // An empty list finds nothing.
    offers.Clear();
    EXPECT_EQ(offers.GetItemByField(0), -1);
    offers.SetIsAvailable(0, true);
    EXPECT_TRUE(offers.Items().empty());
}

}  // namespace
