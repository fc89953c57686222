#pragma once
// Helpers shared by the grid tests: a plain grid whose cells read "r<row>c<col>".
#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <string>

#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"

namespace grid_test {

// A shown grid of `cols` columns and `rows` rows, laid out.
inline std::unique_ptr<TGrille> MakeGrid(int cols, int rows, QSize size = QSize(400, 200), uint32_t extraOptions = 0)
{
    auto g = std::make_unique<TGrille>();
    g->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    g->SetOptions(g->Options() | extraOptions);
    g->OnGetStringCell = [](TCustomGrille*, TCol* col, int row, std::string& text) {
        text = "r" + std::to_string(row) + "c" + std::to_string(col->Index);
    };
    g->SetColCount(cols);
    g->SetRowCount(rows);
    g->resize(size);
    g->show();
    g->LayoutIfPending();
    return g;
}

inline QImage Grab(QWidget& w)
{
    if (auto* g = dynamic_cast<TCustomGrille*>(&w))
        g->LayoutIfPending();
    return w.grab().toImage();
}

// Lets the event loop run until `done` holds (timers of 100 ms are due) or
// five seconds passed; true when it holds.
template <class Cond>
bool WaitFor(Cond done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

// The rectangle where two images differ (empty when equal).
inline QRect DiffRect(const QImage& a, const QImage& b)
{
    QRect r;
    if (a.size() != b.size())
        return QRect(QPoint(0, 0), a.size());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

// Sends a mouse press and release at a table point.
inline void Click(TCustomGrille& g, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(g.Table(), button, mods, p);
}

inline QPoint CellCenter(TCustomGrille& g, TCol* col, int row)
{
    return g.Table()->CellRect(col, row).center();
}

inline void Key(TCustomGrille& g, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : g.Table();
    QTest::keyClick(target, key, mods);
}

}  // namespace grid_test
