// Layout and painting of the grid engine, and its frozen image.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <set>

#include "datalist/tests/grid_test_util.h"

using namespace grid_test;

TEST(GridLayout, AutoColWidthSharesTheTableWidth)
{
    struct Case {
        int table;
        int a, b, c;
    } cases[] = {{301, 100, 100, 100}, {302, 100, 100, 101}, {10, 3, 3, 3}};
    for (const Case& k : cases) {
        auto g = MakeGrid(3, 0, QSize(k.table, 100), goAutoColWidth);
        g->SetBordStyle(bdAucun);
        g->resize(k.table, 100);
        g->LayoutIfPending();
        ASSERT_EQ(g->Table()->width(), k.table);
        EXPECT_EQ(g->GetCol(0)->Width, k.a) << k.table;
        EXPECT_EQ(g->GetCol(1)->Width, k.b) << k.table;
        EXPECT_EQ(g->GetCol(2)->Width, k.c) << k.table;
        EXPECT_EQ(g->GetCol(2)->Left, k.a + k.b);
        EXPECT_FALSE(g->FillerCol()->IsShown());
    }
}

TEST(GridLayout, IndexFormatAndWidthFollowTheRowCount)
{
    struct Case {
        int rows;
        const char* format;
        const char* first;
    } cases[] = {{9, "%.1d", "1"}, {99, "%.2d", "01"}, {100, "%.3d", "001"}, {999, "%.3d", "001"}, {1000, "%.4d", "0001"}};
    auto g = MakeGrid(2, 0);
    EXPECT_EQ(g->FindFixedColByKind(ckIndex), nullptr) << "no index column without rows";
    EXPECT_EQ(g->FindFixedColByKind(ckTag), nullptr);
    for (const Case& k : cases) {
        g->SetRowCount(k.rows);
        g->LayoutIfPending();
        EXPECT_EQ(g->IndexFormat(), k.format);
        EXPECT_EQ(g->IndexText(0), k.first);
        TCol* index = g->FindFixedColByKind(ckIndex);
        ASSERT_NE(index, nullptr);
        EXPECT_GE(index->Width, 45);
        TCol* tag = g->FindFixedColByKind(ckTag);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->Width, 20);
        EXPECT_EQ(tag->Left, index->Width) << "the tag column follows the index column";
        EXPECT_EQ(g->GetCol(0)->Left, g->FixedWidth());
    }
}

TEST(GridLayout, ScrollBarsAppearWhenNeeded)
{
    struct Case {
        int cols, rows;
        bool vert, horz;
    } cases[] = {{1, 2, false, false}, {1, 200, true, false}, {8, 2, false, true}, {8, 200, true, true}};
    for (const Case& k : cases) {
        auto g = MakeGrid(k.cols, k.rows, QSize(400, 200));
        EXPECT_EQ(g->VertBarShown(), k.vert) << k.cols << "x" << k.rows;
        EXPECT_EQ(g->HorzBarShown(), k.horz) << k.cols << "x" << k.rows;
        if (k.vert) {
            EXPECT_EQ(g->VertBar()->maximum(), k.rows - g->VisibleRowCount());
            EXPECT_EQ(g->VertBar()->y(), g->contentsRect().top() + g->HeaderHeight()) << "the bar starts below the header";
        }
    }
}

// Scrolled past its first columns, a grid whose other columns all fit keeps
// its horizontal bar: the first columns can be brought back.
TEST(GridLayout, ScrolledPastTheFirstColumnsKeepsItsHorizontalBar)
{
    auto g = MakeGrid(8, 2, QSize(400, 200));
    g->SetLeftCol(6);
    g->LayoutIfPending();
    ASSERT_EQ(g->LeftCol(), 6);
    EXPECT_TRUE(g->HorzBarShown());
    g->HorzBar()->setValue(0);
    g->LayoutIfPending();
    EXPECT_EQ(g->LeftCol(), 0);
}

TEST(GridLayout, TopRowIsClampedAndFollowsFewerRows)
{
    auto g = MakeGrid(2, 100);
    const int v = g->VisibleRowCount();
    ASSERT_GT(v, 2);
    g->SetTopRow(100 - v + 1);   // past the last full page: ignored
    EXPECT_EQ(g->TopRow(), 0);
    g->SetTopRow(-1);
    EXPECT_EQ(g->TopRow(), 0);
    g->SetTopRow(100 - v);
    EXPECT_EQ(g->TopRow(), 100 - v);
    g->SetRowCount(10);   // fewer rows than the top row: the last rows fill the view
    g->LayoutIfPending();
    EXPECT_EQ(g->TopRow(), std::max(0, 10 - g->VisibleRowCount()));
    g->SetRowCount(100);
    g->LayoutIfPending();
    g->SetTopRow(90 - v);
    g->SetRowCount(50);
    g->LayoutIfPending();
    EXPECT_EQ(g->TopRow(), std::max(0, 50 - v));
}

TEST(GridLayout, StretchColumnTakesTheFreeWidth)
{
    auto g = MakeGrid(3, 2, QSize(600, 200));
    g->GetCol(1)->Flags |= cfStretch;
    g->Relayout();
    g->LayoutIfPending();
    const int free = g->Table()->width() - (g->FixedWidth() + 300);
    ASSERT_GT(free, 0);
    EXPECT_EQ(g->StretchCol(), g->GetCol(1));
    EXPECT_EQ(g->GetCol(1)->ExtraWidth, free);
    EXPECT_EQ(g->GetCol(2)->Left, g->FixedWidth() + 200 + free);
    EXPECT_FALSE(g->FillerCol()->IsShown());
}

TEST(GridColumns, NumberingCaptionsDeleteAndHeights)
{
    auto g = MakeGrid(2, 3);
    EXPECT_EQ(g->GetCol(0)->Caption, "Col 1");
    EXPECT_EQ(g->GetCol(1)->Caption, "Col 2");
    EXPECT_EQ(g->GetCol(0)->Flags, 0x1BE | cfShown);
    g->ClearCols();
    EXPECT_EQ(g->AddCol()->Caption, "Col 1");
    g->DeleteCol(g->GetCol(0));
    EXPECT_EQ(g->GetColCount(), 1) << "the last column stays";
    EXPECT_EQ(g->IndexOfCaption("col 1"), 0);
    const int h = g->RowHeight();
    g->SetRowHeight(9);
    EXPECT_EQ(g->RowHeight(), h);
    g->SetRowHeight(10);
    EXPECT_EQ(g->RowHeight(), 10);
}

TEST(GridPaint, BooleanColumnsShowImagesAndColoursComeFromBgr)
{
    EXPECT_EQ(ColorFromBgr(0x4080FF), QColor(0xFF, 0x80, 0x40));
    auto g = MakeGrid(2, 3, QSize(400, 200));
    g->GetCol(1)->DisplayKind = 3;
    g->OnGetBoolCell = [](TCustomGrille*, TCol*, int row, bool& v) { v = row == 1; };
    int asked = 0;
    g->OnGetStringCell = [&asked](TCustomGrille*, TCol* col, int row, std::string& text) {
        ++asked;
        text = "r" + std::to_string(row);
    };
    QImage img = Grab(*g);
    EXPECT_GT(asked, 0);
    // The checked image (6) has a green tick; the unchecked one (0) has none.
    auto hasGreen = [&](int row) {
        QRect r = g->Table()->CellRect(g->GetCol(1), row).translated(g->Table()->pos());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                QColor c = img.pixelColor(x, y);
                if (c.green() > 100 && c.red() < 80 && c.blue() < 80)
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(hasGreen(0));
    EXPECT_TRUE(hasGreen(1));
}

// The index column is a button (plain edges, or the older frame with black
// outer edges) or, without that style, a cell in the row's colours; a style
// written again changes nothing and asks no new layout.
TEST(GridPaint, StylesDrawTheIndexAsAButtonOrAsACell)
{
    auto g = MakeGrid(2, 3, QSize(400, 200));
    ASSERT_EQ(g->Styles(), gsButtonIndex);
    TCol* index = g->FindFixedColByKind(ckIndex);
    ASSERT_NE(index, nullptr);
    auto at = [&](bool corner) {
        const QImage img = Grab(*g);
        const QRect r = g->Table()->CellRect(index, 1).translated(g->Table()->pos());   // row 1: not selected
        return img.pixelColor(corner ? r.bottomRight() - QPoint(1, 1) : QPoint(r.left() + 3, r.center().y()));
    };
    EXPECT_EQ(at(false), BtnFace);
    EXPECT_EQ(at(true), BtnShadow);
    g->SetStyles(gsButtonIndex | gsOldButtonStyle);
    EXPECT_EQ(at(false), BtnFace);
    EXPECT_EQ(at(true), QColor(Qt::black));
    g->SetStyles(0);
    EXPECT_TRUE(g->LayoutPending());
    EXPECT_EQ(at(false), g->OddColors.BgColor);
    g->LayoutIfPending();
    g->SetStyles(0);
    EXPECT_FALSE(g->LayoutPending());
}

TEST(GridFrozen, ImageStaysUntilTheLastEndUpdate)
{
    int generation = 0;
    auto g = MakeGrid(3, 20, QSize(400, 200));
    g->OnGetStringCell = [&generation](TCustomGrille*, TCol* col, int row, std::string& text) {
        text = (generation ? "NEW" : "old") + std::to_string(row);
    };
    auto table = [&g] {
        g->LayoutIfPending();
        return g->Table()->grab().toImage();
    };
    const QImage before = table();
    g->BeginUpdate();
    g->BeginUpdate();
    generation = 1;
    g->ClearCols();
    g->SetColCount(1);
    g->SetRowCount(3);
    EXPECT_EQ(DiffRect(table(), before), QRect()) << "the frozen image shows the old grid";
    if (g->VertBar()) {
        EXPECT_FALSE(g->VertBar()->isEnabled());
    }
    g->EndUpdate();
    EXPECT_EQ(DiffRect(table(), before), QRect()) << "still frozen while nested";
    g->EndUpdate();
    EXPECT_NE(DiffRect(table(), before), QRect());
    if (g->VertBar()) {
        EXPECT_TRUE(g->VertBar()->isEnabled());
    }
}

TEST(GridFrozen, NoFreezeShowsStripesAndShortGridsRecordNothing)
{
    auto g = MakeGrid(2, 20, QSize(300, 200), goNoUpdateFreeze);
    g->BeginUpdate();
    QImage img = Grab(*g);
    const QPoint o = g->Table()->pos();
    const int rh = g->RowHeight();
    EXPECT_EQ(img.pixelColor(o + QPoint(50, rh / 2)), g->OddColors.BgColor);
    EXPECT_EQ(img.pixelColor(o + QPoint(50, rh + rh / 2)), g->EvenColors.BgColor);
    g->EndUpdate();

    auto small = MakeGrid(2, 20, QSize(300, g->HeaderHeight() + g->RowHeight() + 8));
    ASSERT_LT(small->VisibleRowCount(), 2);
    int asked = 0;
    small->OnGetStringCell = [&asked](TCustomGrille*, TCol*, int, std::string&) { ++asked; };
    small->BeginUpdate();
    EXPECT_EQ(asked, 0) << "nothing recorded below two visible rows";
    small->EndUpdate();
}

namespace {
// A grid whose view hides the columns it is told (as a data view hides the
// columns of its own choosing).
class THidingGrid : public TGrille {
public:
    std::set<int> Hidden;

protected:
    bool IsColHidden(TCol* col) override { return Hidden.count(col->Index) > 0; }
};
}  // namespace

// A column counts as shown when it is visible, not hidden by the view and
// at least one pixel wide; the count and the first and last such column
// follow each of the three.
TEST(GridLayout, ShownColumnsCountAndEnds)
{
    struct Case {
        const char* why;
        std::set<int> invisible, hiddenByView, zeroWidth;
        int count, first, last;
    } const cases[] = {
        {"all shown", {}, {}, {}, 4, 0, 3},
        {"the first invisible", {0}, {}, {}, 3, 1, 3},
        {"the first hidden by the view", {}, {0}, {}, 3, 1, 3},
        {"the first without width", {}, {}, {0}, 3, 1, 3},
        {"both ends gone, each its way", {3}, {0}, {}, 2, 1, 2},
        {"one of each in the middle and at the end", {1}, {2}, {3}, 1, 0, 0},
        {"none left", {0, 1}, {2}, {3}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        THidingGrid g;
        g.SetColCount(4);
        g.SetRowCount(3);
        g.resize(400, 200);
        g.Hidden = c.hiddenByView;
        for (int i : c.invisible)
            g.GetCol(i)->SetVisible(false);
        for (int i : c.zeroWidth)
            g.GetCol(i)->SetWidth(0);
        g.Relayout();
        g.LayoutIfPending();
        EXPECT_EQ(g.VisibleColCount(), c.count) << c.why;
        EXPECT_EQ(g.FirstShownCol(), c.first) << c.why;
        EXPECT_EQ(g.LastShownCol(), c.last) << c.why;
    }
    // A grid without columns has none to show.
    TGrille empty;
    EXPECT_EQ(empty.VisibleColCount(), 0);
    EXPECT_EQ(empty.FirstShownCol(), -1);
    EXPECT_EQ(empty.LastShownCol(), -1);
}
