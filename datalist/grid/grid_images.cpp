// The grids' small pictures, drawn once: check and tag states for cells;
// move handle, sort indicators and drop arrows for headers.
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "datalist/grid/grille.h"

namespace {

QPixmap Blank()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    return pm;
}

QPixmap CheckBox(bool checked, QColor fill, QColor tick)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(fill);
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (checked) {
        QPen pen(tick, 2);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
    }
    return pm;
}

QPixmap Triangle(bool up, int size, QColor colour)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double c = 8, h = size / 2.0, top = 8 - size / 3.0, bottom = 8 + size / 3.0;
    if (up)
        p.drawPolygon(QPolygonF({QPointF(c - h, bottom), QPointF(c + h, bottom), QPointF(c, top)}));
    else
        p.drawPolygon(QPolygonF({QPointF(c - h, top), QPointF(c + h, top), QPointF(c, bottom)}));
    return pm;
}

QPixmap Arrow(bool right)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    if (right)
        p.drawPolygon(QPolygonF({QPointF(3, 3), QPointF(13, 8), QPointF(3, 13)}));
    else
        p.drawPolygon(QPolygonF({QPointF(13, 3), QPointF(3, 8), QPointF(13, 13)}));
    return pm;
}

QPixmap Grip()
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    for (int y = 3; y <= 12; y += 3)
        for (int x = 4; x <= 10; x += 3) {
            p.fillRect(x, y, 2, 2, QColor(80, 80, 80));
        }
    return pm;
}

}  // namespace

const std::vector<QPixmap>& TCustomGrille::CellImages() const
{
    static const std::vector<QPixmap> images = [] {
        std::vector<QPixmap> v;
        const QColor white(255, 255, 255), green(0, 130, 0), orange(ColorFromBgr(0x4080FF));
        v.push_back(CheckBox(false, white, green));                  // 0 unchecked
        v.push_back(CheckBox(false, QColor(230, 230, 230), green));  // 1 unchecked, greyed
        v.push_back(CheckBox(true, QColor(230, 230, 230), Qt::gray));  // 2 checked, greyed
        v.push_back(Blank());                                        // 3 nothing
        v.push_back(CheckBox(false, QColor(255, 240, 240), Qt::red));  // 4
        v.push_back(CheckBox(true, QColor(255, 240, 240), Qt::red));   // 5
        v.push_back(CheckBox(true, white, green));                   // 6 checked
        v.push_back(CheckBox(true, white, Qt::black));               // 7
        v.push_back(CheckBox(false, white, orange));                 // 8 untagged
        v.push_back(CheckBox(false, QColor(255, 236, 220), orange)); // 9
        v.push_back(CheckBox(true, orange, Qt::white));              // 10 tagged
        v.push_back(CheckBox(true, QColor(255, 236, 220), orange));  // 11
        return v;
    }();
    return images;
}

const std::vector<QPixmap>& TCustomGrille::HeaderImages() const
{
    static const std::vector<QPixmap> images = [] {
        std::vector<QPixmap> v;
        v.push_back(Grip());                              // 0 move handle
        v.push_back(Blank());                             // 1
        const QColor c(40, 70, 140);
        v.push_back(Triangle(true, 10, c));               // 2, 3 first sort column
        v.push_back(Triangle(false, 10, c));
        v.push_back(Triangle(true, 8, c.lighter(140)));   // 4, 5 second
        v.push_back(Triangle(false, 8, c.lighter(140)));
        v.push_back(Triangle(true, 6, c.lighter(180)));   // 6, 7 third and later
        v.push_back(Triangle(false, 6, c.lighter(180)));
        v.push_back(Arrow(true));                         // 8 drop arrow pointing right
        v.push_back(Arrow(false));                        // 9 pointing left
        return v;
    }();
    return images;
}
