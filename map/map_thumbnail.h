#pragma once
// The overview thumbnail: a small child of the map control showing the whole
// map and a red frame around the part the main view shows; a press or a drag
// in it moves the main view there.
#include "map/map_thumb.h"

#include <QImage>
#include <QWidget>

class TFrancePanel;

class TMapThumbail : public QWidget {
    Q_OBJECT
public:
    explicit TMapThumbail(TFrancePanel* owner);
    void Render();
    TViewState State;
    QImage Picture;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void MoveMainView(QPoint p);
    TFrancePanel* Owner;
};
