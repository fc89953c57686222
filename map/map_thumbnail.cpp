#include "map/map_thumbnail.h"

#include "map/france_panel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

TMapThumbail::TMapThumbail(TFrancePanel* owner) : QWidget(owner), Owner(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

void TMapThumbail::Render() {
    if (!Owner->Map.IsLoaded() || width() <= 0 || height() <= 0) return;
    Picture = QImage(size(), QImage::Format_RGB32);
    State = RenderThumbnail(Owner->Map, Picture);
    update();
}

void TMapThumbail::resizeEvent(QResizeEvent*) { Render(); }

void TMapThumbail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!Owner->Map.IsLoaded() || State.Scale == 0 || Picture.isNull()) {
        p.fillRect(rect(), TFranceMap::ToQColor(Owner->Map.Options.MapColors.Background));
        return;
    }
    p.drawImage(0, 0, Picture);
    p.setBrush(Qt::NoBrush);
    bool visible = false;
    const TThumbViewKind kind = Owner->Map.Options.ThumbOptions.ViewKind;
    QRect frame = ThumbFrame(Owner->Map, State, kind, Picture.size(), visible);
    if (visible) {
        p.setRenderHint(QPainter::Antialiasing, kind == vkCircle);
        p.setPen(QPen(Qt::red, 1));
        if (kind == vkCircle) p.drawEllipse(frame);
        else p.drawRect(frame);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TMapThumbail::MoveMainView(QPoint pos) {
    if (State.Scale == 0) return;
    Owner->Map.CenterOn(ThumbToMap(State, pos), false, true);
    if (Owner->isVisible()) Owner->setFocus();
}

void TMapThumbail::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) MoveMainView(e->position().toPoint());
}

void TMapThumbail::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) MoveMainView(e->position().toPoint());
}

void TMapThumbail::wheelEvent(QWheelEvent* e) { Owner->WheelZoom(e); }

void TMapThumbail::contextMenuEvent(QContextMenuEvent* e) {
    Owner->ShowPopupMenu(e->globalPos());
    e->accept();
}
