// The map's own cursors, drawn here: an open and a closed hand for moving,
// a magnifier for zooming, with a plus or a minus for the one-way zooms.
#include "map/france_panel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Canvas() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    return pm;
}

QCursor Hand(bool closed) {
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.4));
    p.setBrush(Qt::white);
    QPainterPath hand;
    if (closed) {
        hand.addRoundedRect(QRectF(7, 11, 18, 14), 5, 5);
        for (int i = 0; i < 4; ++i) hand.addRoundedRect(QRectF(8 + i * 4.2, 8.5, 4.4, 6), 2, 2);
    } else {
        hand.addRoundedRect(QRectF(8, 14, 17, 13), 5, 5);
        const qreal tops[4] = {5, 3, 4, 6};
        for (int i = 0; i < 4; ++i) hand.addRoundedRect(QRectF(8.5 + i * 4.1, tops[i], 3.8, 14 - tops[i] + 4), 1.9, 1.9);
        hand.addRoundedRect(QRectF(3, 15, 9, 4), 2, 2);  // thumb
    }
    p.drawPath(hand.simplified());
    p.end();
    return QCursor(pm, 16, 16);
}

QCursor Magnifier(int sign) {
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 1.6));
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setPen(QPen(Qt::black, 2));
    if (sign != 0) p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (sign > 0) p.drawLine(QPointF(12, 8), QPointF(12, 16));
    p.end();
    return QCursor(pm, 12, 12);
}

}  // namespace

QCursor MapCursor(int cursor) {
    switch (cursor) {
    case crMapCross: return Qt::CrossCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crMapHourGlass: return Qt::WaitCursor;
    case crHandOpen: return Hand(false);
    case crHandClose: return Hand(true);
    case crZoom: return Magnifier(0);
    case crZoomPlus: return Magnifier(1);
    case crZoomMinus: return Magnifier(-1);
    default: return Qt::ArrowCursor;
    }
}
