#include "map/france_panel.h"

#include "foundation/shell_services.h"
#include "foundation/translate.h"
#include "map/key_state.h"
#include "map/map_thumbnail.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <set>

namespace {

constexpr uint16_t kWindowHelpKey = 0x70;  // F1 without modifiers

// Keys held now by virtual-key code, kept from the application's key events.
class TKeyTracker : public QObject {
public:
    std::set<int> Down;
    static int VirtualKey(const QKeyEvent* e) {
        const int k = e->key();
        const bool pad = e->modifiers() & Qt::KeypadModifier;
        if (pad) {
            if (k >= Qt::Key_0 && k <= Qt::Key_9) return 0x60 + (k - Qt::Key_0);
            switch (k) {
            case Qt::Key_Plus: return 0x6B;
            case Qt::Key_Minus: return 0x6D;
            case Qt::Key_Asterisk: return 0x6A;
            case Qt::Key_Slash: return 0x6F;
            case Qt::Key_Period: return 0x6E;
            default: break;
            }
        }
        if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
        if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
        switch (k) {
        case Qt::Key_Space: return 0x20;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Tab: return 0x09;
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        default: return 0;
        }
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (int vk = VirtualKey(k)) {
                if (e->type() == QEvent::KeyPress) Down.insert(vk);
                else if (!k->isAutoRepeat()) Down.erase(vk);
            }
        } else if (e->type() == QEvent::ApplicationDeactivate) {
            Down.clear();
        }
        return QObject::eventFilter(o, e);
    }
};

TKeyTracker* Tracker() {
    static QPointer<TKeyTracker> tracker;
    if (!tracker && qApp) {
        tracker = new TKeyTracker;
        tracker->setParent(qApp);
        qApp->installEventFilter(tracker);
    }
    return tracker;
}

int ShiftBits(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

TMapButton ButtonOf(Qt::MouseButton b) {
    return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

qint64 Tick() { return QDateTime::currentMSecsSinceEpoch(); }

void AddItems(QMenu* menu, TMapMenuItem& item) {
    for (TMapMenuItem& child : item.Items) {
        if (child.Caption == "-") {
            QAction* sep = menu->addSeparator();
            sep->setVisible(child.Visible);
            continue;
        }
        const QString caption = UiText(child.Caption).replace('&', "&&");
        if (!child.Items.empty()) {
            QMenu* sub = menu->addMenu(caption);
            sub->menuAction()->setVisible(child.Visible);
            sub->menuAction()->setCheckable(child.Radio);
            sub->menuAction()->setChecked(child.Checked);
            AddItems(sub, child);
            continue;
        }
        QAction* a = menu->addAction(caption);
        a->setVisible(child.Visible);
        a->setCheckable(child.Radio);
        a->setChecked(child.Checked);
        a->setData(QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&child)));
    }
}

}  // namespace

TFrancePanel::TFrancePanel(QWidget* parent) : QWidget(parent) {
    Tracker();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFont("Arial"));
    Work = QImage(1, 1, QImage::Format_RGB32);
    Thumb = new TMapThumbail(this);
    PlaceThumbnail();
    RadiusTimer.setInterval(1000);
    RadiusTimer.setSingleShot(true);
    connect(&RadiusTimer, &QTimer::timeout, this, [this] { Map.RadiusTimerTick(); });
    IdleTimer.setInterval(50);
    connect(&IdleTimer, &QTimer::timeout, this, [this] { IdleShortcuts(); });
    Map.OnInvalidate = [this](const QRect& r) {
        if (r.isEmpty()) update();
        else update(r);
    };
    Map.OnThumbnailRepaint = [this] {
        if (Thumb) Thumb->update();
    };
    Map.OnCursor = [this](int c) { ApplyCursor(c); };
    Map.OnFocus = [this] {
        if (isVisible()) setFocus();
    };
    Map.OnRadiusTimer = [this](bool run) {
        if (run) RadiusTimer.start();
        else RadiusTimer.stop();
    };
}

TFrancePanel::~TFrancePanel() { delete Thumb.data(); }  // it may live in another widget

bool TFrancePanel::SetDatasPath(const QString& folder, QString& error) {
    std::string why;
    Map.SetClientSize(width(), height());
    if (!Map.SetDatasPath(folder.toStdString(), why)) {
        error = TranslateQ("qsMapDataRefused", false).arg(folder, QString::fromStdString(why));
        return false;
    }
    HookParentMouseWheel();
    PlaceThumbnail();
    Thumb->Render();
    update();
    return true;
}

void TFrancePanel::ApplyOptions(const TMapOptions& options) {
    Map.ApplyOptions(options);
    PlaceThumbnail();
    if (Thumb->isVisible()) Thumb->Render();
    update();
}

QWidget* TFrancePanel::ThumbnailHost() const {
    auto* host = qobject_cast<QWidget*>(Map.Options.ThumbOptions.Parent.data());
    return host == this ? nullptr : host;
}

void TFrancePanel::PlaceThumbnail() {
    const TThumbOptions& o = Map.Options.ThumbOptions;
    if (!Thumb) Thumb = new TMapThumbail(this);
    if (QWidget* host = ThumbnailHost()) {
        if (Thumb->parentWidget() != host) {
            if (Thumb->parentWidget() && Thumb->parentWidget() != this) Thumb->parentWidget()->removeEventFilter(this);
            Thumb->setParent(host);
            host->installEventFilter(this);
        }
        Thumb->setGeometry(host->rect());
        Thumb->show();
        return;
    }
    if (Thumb->parentWidget() != this) {
        if (Thumb->parentWidget()) Thumb->parentWidget()->removeEventFilter(this);
        Thumb->setParent(this);
    }
    if (o.Pos == MtpNone || !Map.IsLoaded()) {
        Thumb->hide();
        return;
    }
    const int w = std::min(o.Width, std::max(1, width())), h = std::min(o.Height, std::max(1, height()));
    int x = (o.Pos == MtpTopRight || o.Pos == MtpBottomRight) ? width() - w : 0;
    int y = (o.Pos == MtpBottomLeft || o.Pos == MtpBottomRight) ? height() - h : 0;
    Thumb->setGeometry(x, y, w, h);
    Thumb->show();
}

bool TFrancePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && Thumb && watched == Thumb->parentWidget() && watched != this)
        Thumb->setGeometry(static_cast<QWidget*>(watched)->rect());
    return QWidget::eventFilter(watched, event);
}

bool TFrancePanel::IsKeyDown(int vk) {
    switch (vk) {
    case 0x10: return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    case 0x11: return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    case 0x12: return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    case 0x01: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case 0x02: return QGuiApplication::mouseButtons() & Qt::RightButton;
    case 0x04: return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    default: {
        TKeyTracker* t = Tracker();
        return t && t->Down.count(vk);
    }
    }
}

void TFrancePanel::ApplyCursor(int c) { setCursor(MapCursor(c)); }

void TFrancePanel::paintEvent(QPaintEvent* e) {
    if (Work.size() != size()) Work = QImage(size(), QImage::Format_RGB32);
    {
        QPainter wp(&Work);
        Map.Paint(wp, Work.rect(), e->rect(), true);
    }
    QPainter p(this);
    p.drawImage(e->rect(), Work, e->rect());
}

void TFrancePanel::resizeEvent(QResizeEvent*) {
    Work = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    Map.SetClientSize(width(), height());
    PlaceThumbnail();
}

void TFrancePanel::showEvent(QShowEvent*) { IdleTimer.start(); }

void TFrancePanel::hideEvent(QHideEvent*) { IdleTimer.stop(); }

void TFrancePanel::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (Map.MouseDown(ButtonOf(e->button()), ShiftBits(e->modifiers(), e->buttons()), p.x(), p.y()))
        ShowPopupMenu(e->globalPosition().toPoint());
}

void TFrancePanel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    Map.MouseMove(ShiftBits(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TFrancePanel::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    Map.MouseUp(ButtonOf(e->button()), ShiftBits(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TFrancePanel::WheelZoom(QWheelEvent* e) {
    if (!WheelHooked || !Map.IsLoaded() || !isVisible() || e->angleDelta().y() == 0) {
        e->ignore();
        return;
    }
    Map.Zoom(width() / 2, height() / 2, e->angleDelta().y() > 0);
    setFocus();
    e->accept();
}

void TFrancePanel::wheelEvent(QWheelEvent* e) { WheelZoom(e); }

void TFrancePanel::contextMenuEvent(QContextMenuEvent* e) {
    // The map's own right button is handled on press (zoom out, or the menu
    // with the left-button work mode); keep the parent's menu away.
    e->accept();
}

QMenu* TFrancePanel::BuildPopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    Map.PopupMenuPopup(Map.Menu);
    AddItems(menu, Map.Menu);
    return menu;
}

void TFrancePanel::ShowPopupMenu(const QPoint& globalPos) {
    if (Map.Menu.Items.empty()) return;
    QMenu* menu = BuildPopupMenu(this);
    QAction* chosen = menu->exec(globalPos);
    if (chosen && chosen->data().isValid()) {
        auto* item = reinterpret_cast<TMapMenuItem*>(chosen->data().value<quintptr>());
        Map.MenuItemClick(Map.Menu, *item);
    } else {
        Map.PopupClosedAt = Tick();
    }
    delete menu;
}

void TFrancePanel::ShowHelp() {
    if (OnHelp) return OnHelp();
    std::string key = "hpindex";
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->objectName().startsWith(QLatin1String("ts"), Qt::CaseInsensitive)) {
            key = "hp" + w->objectName().toLower().toStdString();
            break;
        }
    if (HasShellServices()) Shell().ShowHelpTopic(key);
}

void TFrancePanel::IdleShortcuts() {
    if (!Map.IsLoaded()) return;
    const TShortcuts& sc = Map.Options.Shortcuts;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (!sc.Active || !isVisible() || QWidget::mouseGrabber() || !window()->isActiveWindow() || !under ||
        under->window() != window())
        return;
    static uint16_t lastPressed = 0;
    const uint16_t pressed = PressedShortcut(sc, IsKeyDown);
    const bool fresh = pressed != lastPressed;
    lastPressed = pressed;
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        auto remember = [&] {
            if (RememberedMode < 0) RememberedMode = Map.MouseMode();
        };
        if (pressed && pressed != sc.ZoomPlus && pressed != sc.ZoomMinus) {
            if (pressed == sc.Zoom) {
                remember();
                Map.SetMouseMode(mmZoom);
            } else if (pressed == sc.SelectMulti || pressed == sc.SelectSingle) {
                if (RememberedKind < 0) RememberedKind = Map.WorkingKind;
                remember();
                Map.WorkingKind = pressed == sc.SelectMulti ? 2 : 1;
                Map.SetMouseMode(mmSelect);
            } else if (pressed == sc.Move && Map.MouseMode() != mmMove) {
                remember();
                Map.SetMouseModeQuiet(mmMove);
                ApplyCursor(IsKeyDown(0x01) ? crHandClose : crHandOpen);
                update();
                if (Map.OnProgress) Map.OnProgress(0);
            }
        } else if (pressed && Tick() - LastZoomTick >= 200) {
            LastZoomTick = Tick();
            Map.Zoom(width() / 2, height() / 2, pressed == sc.ZoomPlus);
        }
        // One action per press: a held Enter or Del does not repeat it. F1
        // alone is the window's own help key, which opens the same topic.
        if (pressed == sc.Help && fresh && sc.Help != kWindowHelpKey) ShowHelp();
        else if (pressed == sc.ValidatePresel && fresh) Map.ValidateSeekResult();
        else if (pressed == sc.PreviousPresel) Map.PreviousSeekResult();
        else if (pressed == sc.NextPresel) Map.NextSeekResult();
        else if (pressed == sc.FirstPresel && fresh) Map.FirstSeekResult();
        else if (pressed == sc.LastPresel && fresh) Map.LastSeekResult();
        else if (pressed == sc.CancelSeek && fresh) Map.Seek("");
        else if (pressed == sc.DeleteSelection && fresh && Map.CurrentTown() > kNoTown) {
            Map.DeleteCurrentSelection();
            if (Map.OnProgress) Map.OnProgress(3);
        }
    }
    if (IsKeyDown(0x02)) return;
    if (RememberedMode >= 0 && pressed == 0) {
        if (Map.MouseMode() == mmMove) update();
        const auto mode = TMouseMode(RememberedMode);
        RememberedMode = -1;
        Map.SetMouseMode(mode);
        ApplyCursor(Map.CursorForMode());
    }
    if (RememberedKind >= 0 && pressed == 0) {
        Map.WorkingKind = RememberedKind;
        RememberedKind = -1;
    }
}
