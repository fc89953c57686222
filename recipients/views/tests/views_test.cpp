// The shared recipient grid moving between its two pages with their states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QLineEdit>
#include <memory>

#include "datalist/content_kinds.h"
#include "recipients/views/recipient_views.h"

namespace {

class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(Window.get());
        Dest = new QWidget;
        Results = new QWidget;
        layout->addWidget(Dest);
        layout->addWidget(Results);
        KeyPanel = new QWidget(Window.get());
        new QHBoxLayout(KeyPanel);
        Keys = new TKeyView(KeyPanel);
        KeyPanel->layout()->addWidget(Keys);
        View = new TDataView(Window.get());
        Seek = new TRecipientSeekBar(Window.get());
        TDataList* list = View->DataList();
        list->SetSplitChar(';');
        list->Fields().AddField(ftString, ckEmail, "Email");
        list->Fields().AddField(ftString, 0, "Nom");
        list->Fields().AddField(ftString, ckSentFlag, "Envoy\xE9");
        list->Fields().AddField(ftString, ckAddressDigest, "Empreinte");
        for (const char* r : {"a@x.fr;Bert;1;d", "b@y.fr;Anna;;d", "c@x.fr;Carl;;d", "d@z.fr;Dora;1;d"}) list->AddRow(r);
        View->RebuildCols();
        View->RefreshRows();
        Keys->SetDataView(View);
        View->SetKeyViewLink(Keys);
        Window->resize(900, 400);
        Window->show();
        Views = std::make_unique<TRecipientViews>(View, Keys, KeyPanel, Seek, Dest, Results);
        Searches = 0;
        Seek->OnSearch = [this](const QString&, bool) { ++Searches; };
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> v;
        for (int r = 0; r < View->RowCount(); ++r) v.push_back(View->DisplayedRow(r)->GetField(1));
        return v;
    }
    std::vector<std::string> Marked()
    {
        std::vector<std::string> v;
        for (int i = 0; i < View->DataList()->GetRowCount(); ++i)
            if (View->DataList()->GetRow(i)->GetFlag(rfTagged)) v.push_back(View->DataList()->GetRow(i)->GetField(1));
        std::sort(v.begin(), v.end());
        return v;
    }
    TRow* RowNamed(const std::string& name)
    {
        for (int i = 0; i < View->DataList()->GetRowCount(); ++i)
            if (View->DataList()->GetRow(i)->GetField(1) == name) return View->DataList()->GetRow(i);
        return nullptr;
    }

    std::unique_ptr<QWidget> Window;
    QWidget *Dest, *Results, *KeyPanel;
    TKeyView* Keys;
    TDataView* View;
    TRecipientSeekBar* Seek;
    std::unique_ptr<TRecipientViews> Views;
    int Searches = 0;
};

// A page keyed on a value every row holds comes back unfiltered: the key
// stays chosen, and no filter is kept that would keep every row anyway.
TEST_F(ViewsTest, AKeyEveryRowHoldsComesBackWithoutAFilter)
{
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    TDataList* list = View->DataList();
    list->SetKey(3, KeySpecValue, false);  // the digest column: "d" on every row
    Keys->Rebuild();
    ASSERT_EQ(list->KeyList().GetCount(), 1);
    Keys->SelectKey(1);
    Keys->SelectCell(Keys->GetCol(0), 1, true);
    ASSERT_EQ(list->KeyList().GetKeyName(0), "d");

    Views->PlaceSharedRecipientGrid(rvPageResults);
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_EQ(list->KeyFieldIndex(), 3);
    EXPECT_EQ(Views->RecipientsPrefs().KeyText, "d");
    EXPECT_EQ(list->Filters().GetCount(), 0);
    EXPECT_EQ(View->RowCount(), 4);
}

TEST_F(ViewsTest, EachPageKeepsItsSortMarksSeekAndKey)
{
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_EQ(View->parentWidget(), Dest);
    EXPECT_FALSE(View->GetCol(2)->GetVisible());   // sent column hidden here
    EXPECT_FALSE(View->GetCol(3)->GetVisible());   // digest always hidden
    EXPECT_TRUE(View->Options() & goCellEdit);

    // Recipients page: sorted by name descending, two marks, a seek text
    // with the action "Marque" (no search yet), keyed by domain on x.fr.
    ApplySortKind(View, View->GetCol(1), true, skValue);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Dora", "Carl", "Bert", "Anna"}));
    EXPECT_EQ(View->GetCol(1)->HeaderImage, 3);
    RowNamed("Anna")->SetFlag(rfTagged, true);
    RowNamed("Carl")->SetFlag(rfTagged, true);
    Seek->Action()->setCurrentIndex(1);
    Searches = 0;
    Seek->Text()->setText("x.fr");
    EXPECT_EQ(Searches, 0);
    EXPECT_TRUE(Seek->GoAction()->isEnabled());
    Views->SeekTag = 1;
    View->DataList()->SetKey(0, KeySpecDomain, false);
    Keys->Rebuild();
    int xfr = -1;
    for (int k = 0; k < View->DataList()->KeyList().GetCount(); ++k)
        if (View->DataList()->KeyList().GetKeyName(k) == "x.fr") xfr = k;
    ASSERT_GE(xfr, 0);
    Keys->SelectKey(xfr + 1);
    Keys->SelectCell(Keys->GetCol(0), xfr + 1, true);
    EXPECT_EQ(View->RowCount(), 2);

    // Results page: its state, reset and never filled, shows nothing of the
    // recipients page's; then its own sort and marks.
    Views->PlaceSharedRecipientGrid(rvPageResults);
    EXPECT_EQ(View->parentWidget(), Results);
    EXPECT_EQ(Views->RecipientsPrefs().KeyText, "x.fr");
    EXPECT_TRUE(View->GetCol(2)->GetVisible());
    EXPECT_FALSE(View->Options() & goCellEdit);
    EXPECT_FALSE(Seek->isVisible());
    EXPECT_TRUE(Marked().empty());
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), -1);
    EXPECT_EQ(View->RowCount(), 4);
    EXPECT_EQ(ColSortKind(View->GetCol(1)), skNone);
    EXPECT_EQ(View->GetCol(1)->HeaderImage, -1);
    EXPECT_TRUE(Seek->Text()->text().isEmpty());
    EXPECT_EQ(View->FocusRow(), -1);
    ApplySortKind(View, View->GetCol(0), false, skValue);
    for (int i = 0; i < View->DataList()->GetRowCount(); ++i) View->DataList()->GetRow(i)->SetFlag(rfTagged, false);
    RowNamed("Dora")->SetFlag(rfTagged, true);
    RowNamed("Carl")->SetFlag(rfTagged, true);
    Seek->Text()->setText("");

    // Another page in between changes nothing; back to the recipients page.
    Views->PlaceSharedRecipientGrid(2);
    Searches = 0;
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_EQ(View->parentWidget(), Dest);
    EXPECT_EQ(Marked(), (std::vector<std::string>{"Anna", "Carl"}));
    EXPECT_EQ(Seek->Text()->text(), "x.fr");
    EXPECT_EQ(Seek->Action()->currentIndex(), 1);
    EXPECT_EQ(Searches, 0);   // restoring starts no search
    EXPECT_TRUE(Seek->isVisibleTo(Window.get()));
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), 0);
    EXPECT_EQ(View->RowCount(), 2);   // the key filter survived
    EXPECT_EQ(Names(), (std::vector<std::string>{"Carl", "Bert"}));
    EXPECT_EQ(ColSortKind(View->GetCol(1)), skValue);
    EXPECT_TRUE(View->GetCol(1)->SortDescending);

    // And the results page gets its own marks and sort back.
    Views->PlaceSharedRecipientGrid(rvPageResults);
    EXPECT_EQ(Marked(), (std::vector<std::string>{"Carl", "Dora"}));
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), -1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bert", "Anna", "Carl", "Dora"}));
}

TEST_F(ViewsTest, CardPlacementAndSelectionRoundTrip)
{
    TCardPlacement card{true, 2, 300, 434, true, false}, restored;
    auto& prefs = Views->RecipientsPrefs();
    prefs.CaptureCard = [&] { return card; };
    prefs.RestoreCard = [&](const TCardPlacement& p) { restored = p; };
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(1), 2, true);
    Views->PlaceSharedRecipientGrid(rvPageResults);
    View->SetSelectionMode(smRows, true);
    View->SelectRow(0);
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_EQ(View->SelectionMode(), smCell);
    EXPECT_EQ(View->FocusRow(), 2);
    EXPECT_EQ(View->SelectedCol(), View->GetCol(1));
    EXPECT_EQ(restored.Position, 2);
    EXPECT_EQ(restored.Width, 434);
    EXPECT_TRUE(restored.Locked);

    // A saved row that was deleted meanwhile matches nothing.
    RowNamed("Anna")->SetFlag(rfTagged, true);
    Views->PlaceSharedRecipientGrid(rvPageResults);
    View->DataList()->GetRow(View->DataList()->Rows().IndexOf(RowNamed("Anna")))->SetFlag(rfDelete, true);
    View->DataList()->PurgeDeleted();
    View->RefreshRows();
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_TRUE(Marked().empty());
    EXPECT_FALSE(TMemDataviewPrefs().Restore(nullptr, nullptr, nullptr));
}

// The grid comes to a page still at the size it had on the other one: a
// column selected on a wide page, put back while the grid is locked, comes
// back into view against that page's own width once it is laid out, and the
// first columns stay in view; on a narrow page the same column is scrolled to.
TEST_F(ViewsTest, ASelectedColumnComesBackAgainstItsPagesWidth)
{
    Dest->setFixedWidth(300);
    // The key panel shows while the grid moves in, and is hidden again once
    // its page's state says so: meanwhile the grid is that much narrower.
    KeyPanel->setMinimumWidth(200);
    KeyPanel->hide();
    View->GetCol(0)->SetWidth(300);
    const auto settle = [this] {
        QApplication::processEvents();
        View->grab();  // painted, as the screen does once the page is laid out
    };
    Views->PlaceSharedRecipientGrid(rvPageResults);
    settle();
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(1), 1, true);
    settle();
    ASSERT_EQ(View->LeftCol(), 0);
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    settle();
    ASSERT_LT(View->width(), 300 + 65);
    View->SetSelectionMode(smCell, true);   // the page's own view selects rows, none yet
    View->SelectCell(View->GetCol(0), 2, true);
    settle();
    ASSERT_EQ(View->LeftCol(), 0);
    Views->PlaceSharedRecipientGrid(rvPageResults);
    settle();
    EXPECT_EQ(View->SelectedCol(), View->GetCol(1));
    EXPECT_EQ(View->LeftCol(), 0);
    EXPECT_TRUE(View->GetCol(0)->IsShown());

    // The narrow page: the column it selected is scrolled to when it comes
    // back, the grid having been at the first column on the wide page.
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    settle();
    View->SelectCell(View->GetCol(1), 2, true);
    settle();
    ASSERT_EQ(View->LeftCol(), 1);
    Views->PlaceSharedRecipientGrid(rvPageResults);
    settle();
    View->SelectCell(View->GetCol(0), 1, true);
    settle();
    ASSERT_EQ(View->LeftCol(), 0);
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    settle();
    EXPECT_EQ(View->SelectedCol(), View->GetCol(1));
    EXPECT_EQ(View->LeftCol(), 1);
    EXPECT_TRUE(View->GetCol(1)->IsShown());
}

TEST(SortKinds, LengthReverseAndNone)
{
    TDataView view;
    view.DataList()->Fields().AddField(ftString, 0, "Nom");
    for (const char* r : {"ccc", "a", "bb"}) view.DataList()->AddRow(r);
    view.RebuildCols();
    view.RefreshRows();
    auto names = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < view.RowCount(); ++r) v.push_back(view.DisplayedRow(r)->GetField(0));
        return v;
    };
    ApplySortKind(&view, view.GetCol(0), false, skLength);
    EXPECT_EQ(names().front(), "ccc");   // longest first, as the list orders by length
    EXPECT_EQ(view.GetCol(0)->HeaderImage, 2);
    ApplySortKind(&view, view.GetCol(0), false, skNone);
    EXPECT_EQ(view.GetCol(0)->HeaderImage, -1);
    EXPECT_EQ(ColSortKind(view.GetCol(0)), skNone);
    ApplySortKind(&view, view.GetCol(0), false, skRandom);
    EXPECT_EQ(view.RowCount(), 3);
    EXPECT_TRUE(view.DataList()->Modified());
}

TEST(RecipientPictures, HeadersAndCells)
{
    EXPECT_EQ(HeaderPicture(ckLinkHits, "-1", false), rpOpeningHeader);
    EXPECT_EQ(HeaderPicture(ckLinkHits, "3", true), rpUnsubscribeHeader);
    EXPECT_EQ(HeaderPicture(ckLinkHits, "3", false), rpLinkHeader);
    EXPECT_EQ(CellPicture(ckLinkHits, "oui", false), rpLinkHit);
    EXPECT_EQ(CellPicture(ckLinkHits, "", true), rpUnsubscribeNoHit);
    EXPECT_EQ(CellPicture(ckSentFlag, "TRUE", false), rpLockedSent);
    EXPECT_EQ(CellPicture(ckSentFlag, "0", false), rpNone);
}

}  // namespace

namespace {

TEST_F(ViewsTest, IndexViewsByPage)
{
    View->DataList()->Fields().AddField(ftString, ckLinkHits, "7");
    View->RebuildCols();
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    KeyPanel->hide();
    Views->SelectIndexColumn(1);
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), 0);
    EXPECT_TRUE(KeySpecEquals(View->DataList()->KeySpec(), KeySpecDomain));
    EXPECT_TRUE(KeyPanel->isVisibleTo(Window.get()));
    EXPECT_EQ(Views->CheckedIndex(rvPageRecipients), 1);

    Views->PlaceSharedRecipientGrid(rvPageResults);
    Views->SelectIndexColumn(1008);   // link 7
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), 4);
    EXPECT_EQ(Views->KeyViewTag(), 5007);
    Views->SelectIndexColumn(102);    // sent
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), 2);
    Views->SelectIndexColumn(1099);   // a link that does not exist keys nothing
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), -1);
    EXPECT_FALSE(KeyPanel->isVisibleTo(Window.get()));

    // The recipients page got its own key back.
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), 0);

    // No rows left: the index panels close and the menus are disabled.
    for (int i = 0; i < View->DataList()->GetRowCount(); ++i) View->DataList()->GetRow(i)->SetFlag(rfDelete, true);
    View->DataList()->PurgeDeleted();
    View->RefreshRows();
    Views->ListChanged();
    EXPECT_FALSE(Views->IndexMenusEnabled);
    EXPECT_EQ(View->DataList()->KeyFieldIndex(), -1);
    EXPECT_FALSE(KeyPanel->isVisibleTo(Window.get()));
}

}  // namespace

namespace {

TEST_F(ViewsTest, SeekSelectsOrMarks)
{
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    Views->FillSeekSpaces();
    // All columns, then the two the user sees: the sent and digest columns are hidden here.
    EXPECT_EQ(Seek->Space()->count(), 3);
    Seek->OnSearch = [this](const QString& t, bool fromStart) { Views->Seek(t, fromStart); };
    // "Marque", column Email, ends with "x.fr": the two x.fr rows alone.
    RowNamed("Dora")->SetFlag(rfTagged, true);
    Seek->Space()->setCurrentIndex(1);
    Seek->Kind()->setCurrentIndex(3);
    Seek->Action()->setCurrentIndex(1);
    Seek->Text()->setText("x.fr");
    EXPECT_EQ(Marked(), (std::vector<std::string>{"Dora"}));   // typing waits for "Go" with this action
    Seek->GoAction()->trigger();
    EXPECT_EQ(Marked(), (std::vector<std::string>{"Bert", "Carl"}));
    // "Sélectionne" searches at once as the text changes.
    Seek->Action()->setCurrentIndex(0);
    Seek->Space()->setCurrentIndex(0);
    Seek->Kind()->setCurrentIndex(1);
    View->SetSelectionMode(smCell, true);
    View->SelectCell(View->GetCol(0), 0, true);
    Seek->Text()->setText("Dora");
    EXPECT_EQ(View->DisplayedRow(View->FocusRow())->GetField(1), "Dora");
}

}  // namespace

namespace {

TEST_F(ViewsTest, SpecialColumnsArePaintedAsPictures)
{
    View->DataList()->Fields().AddField(ftString, ckLinkHits, "7");
    View->DataList()->GetRow(0)->SetField(4, "1");
    View->RebuildCols();
    std::vector<TRecipientPicture> asked;
    TRecipientPaintHooks hooks;
    hooks.Picture = [&](TRecipientPicture p) {
        asked.push_back(p);
        QPixmap px(16, 16);
        px.fill(Qt::red);
        return px;
    };
    hooks.IsUnsubscribe = [](const std::string&) { return false; };
    hooks.LinkNumber = [](const std::string& c) { return c == "7" ? 2 : 0; };
    InstallRecipientPainting(View, hooks);

    QPixmap canvasPixmap(100, 20);
    QPainter painter(&canvasPixmap);
    int offset = 4;
    bool draw = true;
    std::string text = "7";
    View->OnPaintColHeader(View, View->GetCol(4), painter, QRect(0, 0, 100, 20), offset, draw, text);
    EXPECT_TRUE(draw);
    EXPECT_EQ(text, "2");     // the link's number in place of its caption
    EXPECT_EQ(offset, 4 + 8); // over the picture's right half
    text = "Envoy\xE9";
    draw = true;
    View->OnPaintColHeader(View, View->GetCol(2), painter, QRect(0, 0, 100, 20), offset, draw, text);
    EXPECT_FALSE(draw);
    int image = -1;
    text = "1";
    EXPECT_TRUE(View->onPaintCell(View, painter, QRect(0, 0, 30, 20), View->GetCol(4), 0, text, image));
    text = "Bert";
    EXPECT_FALSE(View->onPaintCell(View, painter, QRect(0, 0, 30, 20), View->GetCol(1), 0, text, image));
    EXPECT_EQ(asked, (std::vector<TRecipientPicture>{rpLinkHeader, rpSentHeader, rpLinkHit}));
    painter.end();
    // The whole grid paints with them.
    Views->PlaceSharedRecipientGrid(rvPageResults);
    EXPECT_FALSE(View->grab().isNull());
}

}  // namespace

namespace {

// The sort by frequency orders the rows shown by how often their value
// occurs among them: with the index on x.fr, Carl (twice there) comes
// before Anna, though Anna is the most frequent name of the whole list.
TEST_F(ViewsTest, FrequencySortCountsTheRowsShown)
{
    for (const char* r : {"e@x.fr;Carl;;d", "f@y.fr;Anna;;d", "g@y.fr;Anna;;d", "h@x.fr;Anna;;d"})
        View->DataList()->AddRow(r);
    View->RefreshRows();
    Views->PlaceSharedRecipientGrid(rvPageRecipients);
    View->DataList()->SetKey(0, KeySpecDomain, false);
    Keys->Rebuild();
    int xfr = -1;
    for (int k = 0; k < View->DataList()->KeyList().GetCount(); ++k)
        if (View->DataList()->KeyList().GetKeyName(k) == "x.fr") xfr = k;
    ASSERT_GE(xfr, 0);
    Keys->SelectKey(xfr + 1);
    ASSERT_EQ(View->RowCount(), 4);
    ApplySortKind(View, View->GetCol(1), false, skFrequency);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Carl", "Carl", "Anna", "Bert"}));
    EXPECT_EQ(ColSortKind(View->GetCol(1)), skFrequency);
}

}  // namespace
