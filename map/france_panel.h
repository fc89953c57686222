#pragma once
// The map-of-France control: a widget that paints its `TFranceMap` into a
// work image and forwards the mouse, the wheel, held shortcut keys (read by a
// timer that runs only while the map is visible) and its popup menu to it.
// It can be used alone: give it a data folder and a size.
#include "map/france_map.h"

#include <QImage>
#include <functional>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QMenu;
#include "map/map_thumbnail.h"

class TFrancePanel : public QWidget {
    Q_OBJECT
public:
    explicit TFrancePanel(QWidget* parent = nullptr);
    ~TFrancePanel() override;

    TFranceMap Map;
    // Loads the data folder; false with a message when it is refused.
    bool SetDatasPath(const QString& folder, QString& error);
    void SetMouseMode(TMouseMode mode) { Map.SetMouseMode(mode); }
    void SetSelectionMode(TSelectionMode mode) { Map.SetSelectionMode(mode); }
    void HookParentMouseWheel() { WheelHooked = true; }
    void UnhookParentMouseWheel() { WheelHooked = false; }
    TMapThumbail* Thumbnail() const { return Thumb.data(); }
    // The widget hosting the thumbnail, when the options name one other than this map.
    QWidget* ThumbnailHost() const;
    void PlaceThumbnail();
    // New options for the map: redraws, rebuilds the menu and places the thumbnail.
    void ApplyOptions(const TMapOptions& options);
    // The popup menu built from the map's menu items, as shown by a right click.
    QMenu* BuildPopupMenu(QWidget* parent);
    void ShowPopupMenu(const QPoint& globalPos);
    // One pass of the held-shortcut handling (what the idle timer runs).
    void IdleShortcuts();
    // The help of the map's help shortcut. Without it, the help topic of the
    // page the map shows on ("hp" and the page's name, "hptsFranceRes").
    std::function<void()> OnHelp;
    void ShowHelp();
    // Keys currently held, by virtual-key code, as the key tracker saw them.
    static bool IsKeyDown(int virtualKey);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TMapThumbail;
    void ApplyCursor(int cursor);
    void WheelZoom(QWheelEvent* e);
    QImage Work;
    QPointer<TMapThumbail> Thumb;  // a host that goes takes it along
    QTimer RadiusTimer, IdleTimer;
    bool WheelHooked = true;
    int RememberedMode = -1, RememberedKind = -1;
    qint64 LastZoomTick = 0;
};

// Builds the cursor of a cursor number (the program's 20 .. 60 and the standard ones).
QCursor MapCursor(int cursor);
