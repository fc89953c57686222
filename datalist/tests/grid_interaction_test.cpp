// Selection, keys, mouse, sorting and column moves of the grid engine.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include "datalist/tests/grid_test_util.h"

using namespace grid_test;

namespace {

// A snapshot of the selection, so that the key table can state the expected outcome of a case as
// one value.
struct State {
    uint8_t mode;
    int focus;
    int col;   // data column index, -1 none
    int selStart, selEnd;
};

// Reads the state through the grid's public getters and turns a missing selected column into -1.
State Now(TCustomGrille& g)
{
    return {g.SelectionMode(), g.FocusRow(), g.SelectedCol() ? g.SelectedCol()->Index : -1, g.SelStart(), g.SelEnd()};
}

// Brings the grid into a known selection. It goes through cell mode first, because selecting a
// cell sets both the focus row and the column; the wanted mode is then put on top. Column mode is
// entered through SelectCol, which is given the column, and the others by setting the mode.
void Set(TCustomGrille& g, uint8_t mode, int row, int col)
{
    g.SetSelectionMode(smCell, true);
    g.SelectCell(g.GetCol(col), row, true);
    if (mode == smColumn)
        g.SelectCol(col);
    else
        g.SetSelectionMode(mode, true);
}

// Sends a mouse move with the given buttons held, as a drag needs. sendEvent delivers it before
// returning, so the caller can check the grid straight away.
void SendMove(QWidget* w, QPoint p, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(GridKeys, KeyMapPerSelectionMode)
{
    // A case gives the start, the key and the expected state. For example, Shift+Right in cell
    // mode at row 3, column 1 goes to rows mode with the range 3 to 3, while column 1 stays the
    // selected one.
    struct Case {
        const char* what;
        uint8_t mode;
        int row, col;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        State want;   // selStart/selEnd checked in rows mode only
    } cases[] = {
        {"rows down", smRows, 3, 0, Qt::Key_Down, {}, {smRows, 4, 0, 4, 4}},
        {"rows up at top", smRows, 0, 0, Qt::Key_Up, {}, {smRows, 0, 0, 0, 0}},
        {"rows end", smRows, 3, 0, Qt::Key_End, {}, {smRows, 49, 0, 49, 49}},
        {"rows right: cell", smRows, 3, 0, Qt::Key_Right, {}, {smCell, 3, 0, 0, 0}},
        {"cell tab: next column", smCell, 3, 0, Qt::Key_Tab, {}, {smCell, 3, 1, 0, 0}},
        {"cell right", smCell, 3, 1, Qt::Key_Right, {}, {smCell, 3, 2, 0, 0}},
        {"cell left at first", smCell, 3, 0, Qt::Key_Left, {}, {smCell, 3, 0, 0, 0}},
        {"cell end: last column", smCell, 3, 0, Qt::Key_End, {}, {smCell, 3, 3, 0, 0}},
        {"cell ctrl+end: last row", smCell, 3, 1, Qt::Key_End, Qt::ControlModifier, {smCell, 49, 1, 0, 0}},
        {"cell home: first column", smCell, 3, 2, Qt::Key_Home, {}, {smCell, 3, 0, 0, 0}},
        {"column down: cell", smColumn, 3, 2, Qt::Key_Down, {}, {smCell, 3, 2, 0, 0}},
        {"cell shift+down: column", smCell, 3, 1, Qt::Key_Down, Qt::ShiftModifier, {smColumn, 3, 1, 0, 0}},
        {"cell shift+right: rows", smCell, 3, 1, Qt::Key_Right, Qt::ShiftModifier, {smRows, 3, 1, 3, 3}},
        {"cell shift+tab: previous column", smCell, 3, 2, Qt::Key_Backtab, Qt::ShiftModifier, {smCell, 3, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        // A new grid for each case keeps one key's effect out of the next. Its 4 columns and 50
        // rows make 3 and 49 the last indexes that the End cases expect.
        auto g = MakeGrid(4, 50, QSize(700, 300));
        Set(*g, k.mode, k.row, k.col);
        QTest::keyClick(g->Table(), k.key, k.mods);
        State s = Now(*g);
        EXPECT_EQ(s.mode, k.want.mode) << k.what;
        EXPECT_EQ(s.focus, k.want.focus) << k.what;
        EXPECT_EQ(s.col, k.want.col) << k.what;
        // The zeros in the table for cell and column mode are fillers, not expected values.
        if (s.mode == smRows) {
            EXPECT_EQ(s.selStart, k.want.selStart) << k.what;
            EXPECT_EQ(s.selEnd, k.want.selEnd) << k.what;
        }
    }
}

// Focusing the grid from code gives the keys to its table: the selection is
// painted focused and a key that reaches the window moves the row.
TEST(GridKeys, AGridFocusedFromCodeTakesTheKeys)
{
    auto g = MakeGrid(2, 50);
    g->activateWindow();
    // The window has to be active first, since Qt gives a widget the keyboard focus only in the
    // active window.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == g.get(); }));
    Set(*g, smRows, 3, 0);
    g->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == g->Table(); }));
    EXPECT_TRUE(g->hasFocus());
    EXPECT_TRUE(g->Focused());
    // Sent to the window instead of the table, so Qt's own focus routing decides who receives the
    // key.
    QTest::keyClick(g->windowHandle(), Qt::Key_Down);
    EXPECT_EQ(g->FocusRow(), 4);
}

TEST(GridKeys, MultiSelectExtendsAndCtrlASelectsAll)
{
    auto g = MakeGrid(2, 50, QSize(400, 300), goMultiSelect);
    Set(*g, smRows, 3, 0);
    // The range is anchored at row 3 and only its end moves: two steps down give 3 to 5, one step
    // back gives 3 to 4.
    QTest::keyClick(g->Table(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(g->Table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(g->SelStart(), 3);
    EXPECT_EQ(g->SelEnd(), 5);
    EXPECT_EQ(g->FocusRow(), 5);
    QTest::keyClick(g->Table(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(g->SelEnd(), 4) << "moving back shrinks the range";
    QTest::keyClick(g->Table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(g->SelStart(), 0);
    EXPECT_EQ(g->SelEnd(), 49);

    // The same keys on a grid without the option: Ctrl+A leaves the range at row 3, and Shift+Down
    // acts like a plain Down to row 4.
    auto plain = MakeGrid(2, 50);
    Set(*plain, smRows, 3, 0);
    QTest::keyClick(plain->Table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(plain->SelEnd(), 3) << "Ctrl+A needs multi-select";
    QTest::keyClick(plain->Table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(plain->SelStart(), 4) << "without multi-select Shift+Down moves";
}

TEST(GridKeys, PageKeysScrollAndAccelerate)
{
    // 2000 rows leave room for all the pages below, so the end of the data does not cut a step
    // short.
    auto g = MakeGrid(2, 2000, QSize(400, 300));
    Set(*g, smRows, 0, 0);
    const int v = g->VisibleRowCount();
    std::vector<int> steps;
    int last = g->FocusRow();
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(g->Table(), Qt::Key_PageDown);
        // Expresses each move in whole pages of visible rows.
        steps.push_back((g->FocusRow() - last) / v);
        last = g->FocusRow();
    }
    // The first nine presses move one page each, the tenth and eleventh two, 13 pages in all.
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2}));
    // Long enough for the grid to treat the next key as the start of a new run, so Page Up moves a
    // single page.
    QTest::qWait(400);
    QTest::keyClick(g->Table(), Qt::Key_PageUp);
    EXPECT_EQ(g->FocusRow(), last - v) << "the acceleration ends with the pause";
}

TEST(GridMouse, ClicksPerZone)
{
    auto g = MakeGrid(3, 50, QSize(600, 300));
    std::vector<std::pair<int, bool>> toggled;
    bool states[50] = {};
    // Reads and writes go to the same array, whose 50 entries match the grid's rows; the write
    // handler also logs every change.
    g->OnGetRowState = [&](TCustomGrille*, int row, bool& s) { s = states[row]; };
    g->OnSetRowState = [&](TCustomGrille*, int row, bool& s) {
        states[row] = s;
        toggled.emplace_back(row, s);
    };
    // The fixed columns are found by kind, while GetCol reaches the data columns by index.
    TCol* index = g->FindFixedColByKind(ckIndex);
    TCol* tag = g->FindFixedColByKind(ckTag);

    Click(*g, CellCenter(*g, g->GetCol(2), 3));
    EXPECT_EQ(g->SelectionMode(), smCell);
    EXPECT_EQ(g->SelectedCol(), g->GetCol(2));
    EXPECT_EQ(g->FocusRow(), 3);

    Click(*g, CellCenter(*g, index, 4));
    EXPECT_EQ(g->SelectionMode(), smRows);
    EXPECT_EQ(g->FocusRow(), 4);
    // Row 4 from the click before stays the start of the range, and the clicked row 7 becomes its
    // end.
    Click(*g, CellCenter(*g, index, 7), Qt::ControlModifier);
    EXPECT_EQ(g->SelStart(), 4);
    EXPECT_EQ(g->SelEnd(), 7) << "Ctrl+click on an index cell extends the range";
    Click(*g, CellCenter(*g, index, 2));
    EXPECT_EQ(g->SelStart(), 2);
    EXPECT_EQ(g->SelEnd(), 2) << "a plain click restarts it";

    // Row 5 starts as false, so one click must write true exactly once, and it moves the focus row
    // as well.
    Click(*g, CellCenter(*g, tag, 5));
    ASSERT_EQ(toggled.size(), 1u);
    EXPECT_EQ(toggled[0], std::make_pair(5, true));
    EXPECT_EQ(g->FocusRow(), 5);
}

TEST(GridMouse, DragBelowTheLastRowSelectsToTheLastRow)
{
    auto g = MakeGrid(2, 5, QSize(400, 300), goMultiSelect);
    TCol* index = g->FindFixedColByKind(ckIndex);
    const QPoint start = CellCenter(*g, index, 2);
    QTest::mousePress(g->Table(), Qt::LeftButton, {}, start);
    // The point lies three row heights below the middle of row 4, the last row, where there is no
    // row at all. The range still has to end at 4.
    SendMove(g->Table(), CellCenter(*g, g->GetCol(0), 4) + QPoint(0, 3 * g->RowHeight()), Qt::LeftButton);
    EXPECT_EQ(g->SelStart(), 2);
    EXPECT_EQ(g->SelEnd(), 4);
    QTest::mouseRelease(g->Table(), Qt::LeftButton, {}, start);
}

TEST(GridMouse, WheelMovesFiveRowsAndStopsAtTheLastPage)
{
    auto g = MakeGrid(2, 30, QSize(400, 200));
    // The rows that fit are measured, not assumed; the last full page then starts at row 30 - v.
    const int v = g->VisibleRowCount();
    auto wheel = [&](int dy) {
        // Carries the turn as an angle delta, where 120 is one notch and a negative value scrolls
        // down.
        QWheelEvent e(QPointF(50, 50), g->Table()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g->Table(), &e);
        // Finishes a layout that the scrolling left pending, so that TopRow is read in its final
        // state.
        g->LayoutIfPending();
    };
    wheel(-120);
    EXPECT_EQ(g->TopRow(), 5);
    // Eleven notches of five rows would ask for row 55, far beyond the 30 rows, so the grid has to
    // stop at the last page.
    for (int i = 0; i < 10; ++i)
        wheel(-120);
    EXPECT_EQ(g->TopRow(), 30 - v);
    // Going back counts from the row where the grid stopped, not from the distance asked for.
    wheel(120);
    EXPECT_EQ(g->TopRow(), 30 - v - 5);
}

TEST(GridMouse, SizingRespectsTheMinimumWidth)
{
    auto g = MakeGrid(2, 5, QSize(500, 200), goColSize);
    TCol* c = g->GetCol(0);
    const int r = c->Left + c->GetWidth();
    // The press is one pixel inside the right edge. The move to r + 29 is 30 pixels further right,
    // which takes the column from 100 to 130.
    QTest::mousePress(g->Table(), Qt::LeftButton, {}, QPoint(r - 1, 5));
    SendMove(g->Table(), QPoint(r + 29, 5), Qt::LeftButton);
    EXPECT_EQ(c->Width, 130);
    // This would leave a column of about 11 pixels. The move is ignored as a whole: the width
    // stays at 130 and is not set to the minimum.
    SendMove(g->Table(), QPoint(c->Left + 10, 5), Qt::LeftButton);
    EXPECT_EQ(c->Width, 130) << "narrower than MinWidth: unchanged";
    QTest::mouseRelease(g->Table(), Qt::LeftButton, {}, QPoint(c->Left + 10, 5));
}

TEST(GridSort, HeaderClicksBuildTheSortList)
{
    auto g = MakeGrid(4, 10, QSize(700, 200), goColSort | goMultiColSOrt);
    int sorts = 0;
    std::vector<TCol*> lastList;
    // Keeps the number of calls and the latest list, as the sort may be reported some time after
    // the click.
    g->onMultiColSort = [&](TCustomGrille*, const std::vector<TCol*>& cols) {
        ++sorts;
        lastList = cols;
    };
    auto header = [&](int i) { return g->Table()->HeaderRect(g->GetCol(i)).center() - QPoint(20, 0); };
    auto images = [&] {
        // As the checks below show, -1 is a column that is not sorted on, 2 and 3 are the first
        // sort column in its two directions, 4 is the second one and 6 any later one.
        std::vector<int> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(g->GetCol(i)->HeaderImage);
        return v;
    };

    Click(*g, header(1));
    EXPECT_TRUE(g->SortColumns().empty()) << "a plain click does not sort";
    EXPECT_EQ(g->SelectionMode(), smColumn) << "it selects the column";
    EXPECT_EQ(g->SelectedCol(), g->GetCol(1));

    Click(*g, header(1), Qt::ShiftModifier);
    EXPECT_EQ(images(), (std::vector<int>{-1, 2, -1, -1}));
    Click(*g, header(1), Qt::ShiftModifier);
    EXPECT_EQ(images(), (std::vector<int>{-1, 3, -1, -1})) << "again reverses it";
    Click(*g, header(2), Qt::ControlModifier);
    Click(*g, header(3), Qt::ControlModifier);
    Click(*g, header(0), Qt::ControlModifier);
    // The columns were added in the order 1, 2, 3, 0. Read by column index, that makes 0 the
    // fourth, 1 the first and reversed, 2 the second and 3 the third.
    EXPECT_EQ(images(), (std::vector<int>{6, 3, 4, 6})) << "third and later sort columns share one image";
    // Waits because the handler need not run within the click. Several clicks may be reported in
    // one call, so only a lower limit is set for the number of calls.
    EXPECT_TRUE(WaitFor([&] { return lastList.size() == 4; }));
    EXPECT_GE(sorts, 1);
    ASSERT_EQ(lastList.size(), 4u);
    EXPECT_EQ(lastList[0], g->GetCol(1));
    // Ctrl+click on a column already in the list takes it out. Column 3 moves up to second place
    // and gets image 4, while column 0 is now third and keeps 6.
    Click(*g, header(2), Qt::ControlModifier);
    EXPECT_EQ(images(), (std::vector<int>{6, 3, -1, 4})) << "a removed column leaves the others in order";
    Click(*g, header(0), Qt::ShiftModifier);
    EXPECT_EQ(images(), (std::vector<int>{2, -1, -1, -1})) << "Shift+click sorts on that column alone";
}

TEST(GridColumns, DropsMoveTheDraggedColumn)
{
    // Columns A B C D; B is dragged by its move handle and dropped.
    enum Where { LeftHalfOfD, RightHalfOfD, PastTheLast, OnFixed, LeftHalfOfA, RightHalfOfA, Outside };
    // Pairs a drop place with the resulting order. The half of the column under the pointer
    // decides the side: on D's left half B lands before it, "ACBD", on the right half after it,
    // "ACDB".
    struct Case {
        Where where;
        const char* order;
    } cases[] = {{LeftHalfOfD, "ACBD"}, {RightHalfOfD, "ACDB"}, {PastTheLast, "ACDB"}, {OnFixed, "BACD"},
                 {LeftHalfOfA, "BACD"}, {RightHalfOfA, "ABCD"}, {Outside, "ABCD"}};
    for (const Case& k : cases) {
        auto g = MakeGrid(4, 10, QSize(800, 200), goColMove);
        // One-letter captions let the column order be read back as a string.
        for (int i = 0; i < 4; ++i)
            g->GetCol(i)->Caption = std::string(1, char('A' + i));
        TCol* b = g->GetCol(1);
        // The column is selected before the drag, and the check makes sure of that before the
        // handle is pressed.
        Click(*g, g->Table()->HeaderRect(b).center());
        ASSERT_EQ(g->SelectionMode(), smColumn);
        const int r = b->Left + b->GetWidth();
        QTest::mousePress(g->Table(), Qt::LeftButton, {}, QPoint(r - 9, 6));
        ASSERT_EQ(g->DraggedCol(), b) << "the move handle starts the drag";
        // Taking B out changes the positions of the columns behind it, so the layout must be
        // finished before Left and the widths are used to aim the drop.
        g->LayoutIfPending();
        TCol* a = g->GetCol(0);
        TCol* d = g->GetCol(2);   // B is out of the list meanwhile
        QPoint at;
        switch (k.where) {
        case LeftHalfOfD: at = QPoint(d->Left + 10, 30); break;
        case RightHalfOfD: at = QPoint(d->Left + d->GetWidth() - 10, 30); break;
        case PastTheLast: at = QPoint(d->Left + d->GetWidth() + 30, 30); break;
        // Five pixels from the left edge is over the fixed columns; B then becomes the first data
        // column.
        case OnFixed: at = QPoint(5, 30); break;
        case LeftHalfOfA: at = QPoint(a->Left + 10, 8); break;
        case RightHalfOfA: at = QPoint(a->Left + a->GetWidth() - 10, 8); break;
        // A drop outside the table puts B back where it came from.
        case Outside: at = QPoint(-200, -200); break;
        }
        SendMove(g->Table(), at, Qt::LeftButton);
        QTest::mouseRelease(g->Table(), Qt::LeftButton, {}, at);
        std::string order;
        for (int i = 0; i < g->GetColCount(); ++i) {
            order += g->GetCol(i)->Caption;
            // Index has to follow the new positions, since handlers use it to find their data.
            EXPECT_EQ(g->GetCol(i)->Index, i);
        }
        EXPECT_EQ(order, k.order) << int(k.where);
        EXPECT_EQ(g->DraggedCol(), nullptr);
    }
}

TEST(GridKeys, MovingRightScrollsColumnsIntoView)
{
    auto g = MakeGrid(8, 10, QSize(400, 200));
    // Makes sure that the columns really do not fit; otherwise nothing would have to scroll.
    ASSERT_TRUE(g->HorzBarShown());
    Set(*g, smCell, 0, 0);
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(g->Table(), Qt::Key_Right);
    g->LayoutIfPending();
    TCol* last = g->GetCol(7);
    EXPECT_EQ(g->SelectedCol(), last);
    EXPECT_GT(g->LeftCol(), 0);
    EXPECT_TRUE(last->IsShown());
    // The column has to be visible up to its right edge, not just partly.
    EXPECT_LE(last->Left + last->GetWidth(), g->Table()->width());
    QTest::keyClick(g->Table(), Qt::Key_Home);
    g->LayoutIfPending();
    EXPECT_EQ(g->LeftCol(), 0) << "a column left of the view scrolls back";
}

// Selecting a hidden column (the sent or digest column of the recipient
// grid) does not scroll the shown columns out of view.
TEST(GridKeys, AHiddenColumnIsNotScrolledTo)
{
    auto g = MakeGrid(3, 10, QSize(400, 200));
    for (int i = 0; i < 3; ++i)
        g->InsertCol(-1, -1)->SetVisible(false);
    g->LayoutIfPending();
    // The shown columns fit without a scroll bar, so a LeftCol other than 0 could only come from
    // the selection below.
    ASSERT_FALSE(g->HorzBarShown());
    g->SetSelectionMode(smColumn, true);
    // Three columns were added to three, so 5 is the last index.
    g->SelectCol(5);
    g->LayoutIfPending();
    EXPECT_EQ(g->LeftCol(), 0);
    EXPECT_TRUE(g->GetCol(0)->IsShown());
}

TEST(GridSort, AFixedColumnThatGoesLeavesTheSortList)
{
    auto g = MakeGrid(2, 5, QSize(400, 200), goColSort);
    TCol* tag = g->FindFixedColByKind(ckTag);
    ASSERT_TRUE(tag->IsSortable());
    // Shift+click puts the tag column into the sort list, though it is a fixed column and not a
    // data column.
    Click(*g, g->Table()->HeaderRect(tag).center(), Qt::ShiftModifier);
    ASSERT_EQ(g->SortColumns().size(), 1u);
    g->SetRowCount(0);   // no rows: no tag column
    g->LayoutIfPending();
    EXPECT_EQ(g->FindFixedColByKind(ckTag), nullptr);
    // The list holds pointers to columns, so an entry for a column that is gone must not remain in
    // it.
    EXPECT_TRUE(g->SortColumns().empty());
    g->UpdateSortImages();
}

// The base column actions on columns A B C D where B is hidden: moves skip
// the hidden column, a new column goes before or after, one without a next
// shown column is appended; nothing needs a column it is not given.
TEST(GridColumns, BaseColumnActions)
{
    // Each case gets a fresh grid, since the actions change the columns.
    auto make = [] {
        auto g = MakeGrid(4, 10, QSize(800, 200));
        for (int i = 0; i < 4; ++i)
            g->GetCol(i)->Caption = std::string(1, char('A' + i));
        g->GetCol(1)->SetVisible(false);
        g->LayoutIfPending();
        return g;
    };
    // Lists hidden columns too, so B always shows. A new column has no one-letter caption and
    // appears as "+".
    auto order = [](TCustomGrille& g) {
        std::string s;
        for (int i = 0; i < g.GetColCount(); ++i)
            s += g.GetCol(i)->Caption.size() == 1 ? g.GetCol(i)->Caption : "+";
        return s;
    };
    // Action 4 removes the column. 5 and 6 move it back or forward past the next shown one: C
    // moved back skips the hidden B and gives "CABD", A moved forward gives "BCAD". 7 moves it to
    // the front. 8 and 9 insert before or after: after A, the new column goes in front of C, the
    // next shown one, giving "AB+CD". 11 and 13 leave the order alone.
    struct Row {
        int action, col;  // col -1: no column
        const char* order;
    } rows[] = {
        {4, 2, "ABD"},   {5, 3, "ABDC"}, {5, 2, "CABD"}, {5, 0, "ABCD"}, {6, 0, "BCAD"}, {6, 3, "ABCD"},
        {7, 2, "CABD"},  {8, 2, "AB+CD"}, {9, 0, "AB+CD"}, {9, 3, "ABCD+"}, {11, 2, "ABCD"}, {13, 2, "ABCD"},
    };
    for (const Row& r : rows) {
        auto g = make();
        g->ColAction(r.action, r.col < 0 ? nullptr : g->GetCol(r.col));
        EXPECT_EQ(order(*g), r.order) << r.action << " on " << r.col;
        // An action that locks the grid for an update must have released it again by the time it
        // returns.
        EXPECT_FALSE(g->IsFrozen());
        EXPECT_TRUE(g->SortColumns().empty()) << r.action;
    }
    // Without a column these actions change nothing: no column is inserted and no drag begins.
    for (int action = 0; action <= 10; ++action) {
        auto g = make();
        g->ColAction(action, nullptr);
        EXPECT_EQ(order(*g), "ABCD") << action;
        EXPECT_EQ(g->DraggedCol(), nullptr) << action;
    }

    // Sorting: the sort list, and the sorts by length and in reverse that
    // the base only reports.
    auto g = make();
    TCol* a = g->GetCol(0);
    TCol* c = g->GetCol(2);
    // Action 1 sorts on C, 2 adds A behind it and 3 takes C out again, leaving A.
    g->ColAction(1, c);
    EXPECT_EQ(g->SortColumns(), std::vector<TCol*>{c});
    g->ColAction(2, a);
    EXPECT_EQ(g->SortColumns(), (std::vector<TCol*>{c, a}));
    g->ColAction(3, c);
    EXPECT_EQ(g->SortColumns(), std::vector<TCol*>{a});
    std::vector<TCol*> sorted;
    // Actions 12 and 23 reach this handler with the column they were called for; the grid itself
    // does not order any rows.
    g->OnColSort = [&](TCustomGrille*, TCol* col) { sorted.push_back(col); };
    g->ColAction(12, c);
    g->ColAction(23, a);
    EXPECT_EQ(sorted, (std::vector<TCol*>{c, a}));

    // All rows, whatever the column.
    g->ColAction(18, nullptr);
    // The grid has ten rows, so the whole range runs from 0 to 9.
    EXPECT_EQ(g->SelectionMode(), smRows);
    EXPECT_EQ(g->SelStart(), 0);
    EXPECT_EQ(g->SelEnd(), 9);

    // Auto-size is forced: a column too wide for its texts narrows.
    c->SetWidth(300);
    g->ColAction(10, c);
    EXPECT_LT(c->Width, 300);
    // Narrowing to the texts still stops at the column's minimum width.
    EXPECT_GE(c->Width, c->MinWidth);

    // Dragging starts from the action as from the move handle.
    g->ColAction(0, a);
    ASSERT_EQ(g->DraggedCol(), a);
    g->LayoutIfPending();
    TCol* d = g->GetCol(2);   // A is out of the list meanwhile
    const QPoint past(d->Left + d->GetWidth() + 30, 30);
    // No press comes first: the action has already begun the drag, so a move with the button held
    // and a release complete it.
    SendMove(g->Table(), past, Qt::LeftButton);
    QTest::mouseRelease(g->Table(), Qt::LeftButton, {}, past);
    EXPECT_EQ(g->DraggedCol(), nullptr);
    // Dropped 30 pixels beyond the last column, A goes to the end. The hidden B keeps its place in
    // front of C.
    EXPECT_EQ(order(*g), "BCDA");
}

// To the front: first place, scrolled to the first column, sized to its
// texts even when that is narrower, in one update.
TEST(GridColumns, MoveColToFrontScrollsAndSizesIt)
{
    auto g = MakeGrid(6, 10, QSize(400, 200));
    for (int i = 0; i < 6; ++i)
        g->GetCol(i)->Caption = std::string(1, char('A' + i));
    // Scrolled away from the start, so that the later check for 0 proves the scrolling back.
    g->SetLeftCol(2);
    g->LayoutIfPending();
    TCol* e = g->GetCol(4);
    // Far wider than its texts need, so the sizing has to show as a smaller width.
    e->SetWidth(350);
    int moves = 0;
    // Called once for the whole move, with the old and the new index, while the grid is still
    // locked.
    g->OnColMove = [&](TCustomGrille*, int from, int to) {
        ++moves;
        EXPECT_EQ(from, 4);
        EXPECT_EQ(to, 0);
        EXPECT_TRUE(g->IsFrozen()) << "inside the update";
    };
    g->MoveColToFront(e);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(g->GetCol(0), e);
    EXPECT_EQ(e->Index, 0);
    EXPECT_EQ(g->LeftCol(), 0);
    EXPECT_LT(e->Width, 350);
    // The lock seen in the handler has been released by the time the call returns.
    EXPECT_FALSE(g->IsFrozen());
    // Without a column the call does nothing, and E stays in front.
    g->MoveColToFront(nullptr);
    EXPECT_EQ(g->GetCol(0), e);
}
