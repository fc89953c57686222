/*
 * Opens files and addresses through the desktop, tracks held keys and mouse buttons, paints a
 * framed panel and shows tool tips in one shared hint window. Key tracking and hints each rest on
 * an event filter on the application object, so that object must exist first. The key filter
 * writes gKeys, which GetKeysDown copies and tops up with the live modifiers. A ToolTip event
 * passes through ControlTip, ShowControlHint and ShowHintWindow to ActivateHint, which places the
 * window. gHintControl records whose tip is showing and decides whether the automatic hiding
 * applies.
 */
#include "foundation/small_controls.h"

#include "foundation/msg_dialog.h"
#include "foundation/translate.h"

#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <clocale>

// ---- ShellOpen ----

namespace {

QUrl ShellUrl(const QString& target)
{
    // A scheme of two letters or more ("http:", "mailto:"); "C:" is a drive.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(target).hasMatch())
        return QUrl(target, QUrl::TolerantMode);
    if (target.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + target, QUrl::TolerantMode);
    // The shell takes a relative name from the current folder; a file URL cannot.
    return QUrl::fromLocalFile(QFileInfo(special_folders::ToNative(target)).absoluteFilePath());
}

}  // namespace

bool ShellOpenQuiet(const QString& fileOrAddress)
{
    const QString target = fileOrAddress.trimmed();
    // The empty test comes first, because an empty name would otherwise resolve to a path based on
    // the current folder.
    return !target.isEmpty() && QDesktopServices::openUrl(ShellUrl(target));
}

bool ShellOpen(const QString& fileOrAddress)
{
    if (ShellOpenQuiet(fileOrAddress))
        return true;
    // ShellOpenQuiet also returns false for blank text, so that case is split off here to stay
    // without a message.
    const QString target = fileOrAddress.trimmed();
    if (target.isEmpty())
        return false;
    const QUrl url = ShellUrl(target);
    const QString named = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    MsgDialog(FormatTexts(url.isLocalFile() ? "qsNoProgramToOpen" : "qsNoProgramToOpenAddress", {cp1252::FromQString(named)}),
              Translate("qsDialogCaptionAttention"), mbOk, 2);
    return false;
}

bool ShellOpen(std::string_view fileOrAddress) { return ShellOpen(cp1252::ToQString(fileOrAddress)); }

// ---- Keys held down ----

namespace {

// Written only through SetMember and ResetKeysDown. Member 6, both buttons, is never stored here;
// GetKeysDown works it out in the caller's copy.
TKeysDown gKeys{};

void SetMember(int member, bool down)
{
    // MembersOf returns -1 for "no such member", so callers may pass its results on unchecked. For
    // a valid member such as 77, byte 77 / 8 = 9 and bit 77 % 8 = 5 are changed.
    if (member < 0 || member > 127)
        return;
    const auto bit = std::uint8_t(1u << (member % 8));
    if (down)
        gKeys[std::size_t(member / 8)] |= bit;
    else
        gKeys[std::size_t(member / 8)] &= std::uint8_t(~bit);
}

// X11 key symbols of the right-hand modifiers (events say which side only there).
constexpr quint32 kXkShiftR = 0xffe2, kXkControlR = 0xffe4, kXkAltR = 0xffea, kXkSuperR = 0xffec;

// Members of one key event: the generic member and, for modifiers, the side.
std::pair<int, int> MembersOf(const QKeyEvent* e)
{
    const int key = e->key();
    const quint32 native = e->nativeVirtualKey();
    // Only digits and operators count as keypad members. With NumLock off, the keypad sends keys
    // such as Home or Left, which fall through to the general switch and share the members of the
    // ordinary keys.
    if (e->modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return {34 + (key - Qt::Key_0), -1};
        switch (key) {
        case Qt::Key_Asterisk: return {44, -1};
        case Qt::Key_Plus: return {45, -1};
        case Qt::Key_Comma: return {46, -1};
        case Qt::Key_Minus: return {47, -1};
        case Qt::Key_Period: return {48, -1};
        case Qt::Key_Slash: return {49, -1};
        default: break;
        }
    }
    // Relies on Qt numbering the letters in sequence: D is 92 + 3 = 95. The digits and function
    // keys below work alike, so F5 is 50 + 4 = 54.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return {92 + (key - Qt::Key_A), -1};
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return {118 + (key - Qt::Key_1), -1};
    // Zero comes after nine in the set, although Qt::Key_0 comes before Qt::Key_1, so it needs its
    // own case.
    if (key == Qt::Key_0)
        return {127, -1};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return {50 + (key - Qt::Key_F1), -1};
    switch (key) {
    // A native key that is not the known right-hand symbol counts as the left side.
    case Qt::Key_Shift: return {0, native == kXkShiftR ? 77 : 76};
    case Qt::Key_Alt: return {1, native == kXkAltR ? 81 : 80};
    case Qt::Key_AltGr: return {1, 81};
    case Qt::Key_Control: return {2, native == kXkControlR ? 79 : 78};
    case Qt::Key_Cancel: return {7, -1};
    case Qt::Key_Backspace: return {8, -1};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return {9, -1};
    case Qt::Key_Clear: return {10, -1};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {11, -1};
    case Qt::Key_Pause: return {12, -1};
    case Qt::Key_CapsLock: return {13, -1};
    case Qt::Key_Escape: return {14, -1};
    case Qt::Key_Space: return {15, -1};
    case Qt::Key_PageUp: return {16, -1};
    case Qt::Key_PageDown: return {17, -1};
    case Qt::Key_End: return {18, -1};
    case Qt::Key_Home: return {19, -1};
    case Qt::Key_Left: return {20, -1};
    case Qt::Key_Up: return {21, -1};
    case Qt::Key_Right: return {22, -1};
    case Qt::Key_Down: return {23, -1};
    case Qt::Key_Select: return {24, -1};
    case Qt::Key_Printer: return {25, -1};
    case Qt::Key_Execute: return {26, -1};
    case Qt::Key_Print: return {27, -1};
    case Qt::Key_Insert: return {28, -1};
    case Qt::Key_Delete: return {29, -1};
    case Qt::Key_Help: return {30, -1};
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return {native == kXkSuperR ? 32 : 31, -1};
    case Qt::Key_Super_R: return {32, -1};
    case Qt::Key_Menu: return {33, -1};
    case Qt::Key_NumLock: return {74, -1};
    case Qt::Key_ScrollLock: return {75, -1};
    case Qt::Key_Play: return {87, -1};
    case Qt::Key_Zoom: return {88, -1};
    default: return {-1, -1};
    }
}

// Rewrites all three buttons from the event's full state, so a release that was missed earlier is
// corrected by the next button event.
void SetButtons(Qt::MouseButtons buttons)
{
    SetMember(kdLeftButton, buttons & Qt::LeftButton);
    SetMember(kdRightButton, buttons & Qt::RightButton);
    SetMember(kdMiddleButton, buttons & Qt::MiddleButton);
}

class TKeysFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:  // a shortcut may swallow the press itself
        case QEvent::KeyRelease: {
            auto* e = static_cast<QKeyEvent*>(event);
            // A held key can produce repeated release and press pairs. Skipping the repeated
            // releases keeps the member set until the real one.
            if (event->type() == QEvent::KeyRelease && e->isAutoRepeat())
                break;
            const bool down = event->type() != QEvent::KeyRelease;
            const auto [member, side] = MembersOf(e);
            SetMember(member, down);
            // Qt builds the shortcut check without the native key, so no side there.
            if (event->type() != QEvent::ShortcutOverride)
                SetMember(side, down);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // buttons() is the state after the event: it includes a button just pressed and leaves
            // out one just released.
            SetButtons(static_cast<QMouseEvent*>(event)->buttons());
            break;
        case QEvent::ApplicationStateChange:
            // Releases made elsewhere never reach us.
            if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                ResetKeysDown();
            break;
        default:
            break;
        }
        // The filter only watches. Returning true would keep the event from its receiver.
        return false;
    }
};

// The filter is a child of the application and dies with it. The QPointer then turns null, so
// tracking can be installed again for a new application object.
QPointer<TKeysFilter> gKeysFilter;

void InitSmallControls()
{
    UseDotDecimalSeparator();
    InstallKeysDownTracking();
}

}  // namespace

// Runs once the application object exists (it resets the numeric locale).
Q_COREAPP_STARTUP_FUNCTION(InitSmallControls)

void InstallKeysDownTracking()
{
    if (gKeysFilter || !QCoreApplication::instance())
        return;
    gKeysFilter = new TKeysFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gKeysFilter);
}

void ResetKeysDown() { gKeys.fill(0); }

void GetKeysDown(TKeysDown& keys)
{
    // When this call is the one that installs the filter, ordinary keys already held are unknown;
    // only the modifiers below can still be found.
    InstallKeysDownTracking();
    keys = gKeys;
    // queryKeyboardModifiers asks the window system and needs a GUI application. Its answer only
    // adds bits to the copy; it never clears one that the events have set.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        auto set = [&keys](int member) { keys[std::size_t(member / 8)] |= std::uint8_t(1u << (member % 8)); };
        if (mods & Qt::ShiftModifier)
            set(kdShift);
        if (mods & Qt::AltModifier)
            set(kdAlt);
        if (mods & Qt::ControlModifier)
            set(kdCtrl);
    }
    // Derived on each call so that it cannot disagree with the two buttons. Left and right give
    // bits 3 and 4, 0x18, and with bit 6 the byte becomes 0x58.
    if (KeyIsDown(keys, kdLeftButton) && KeyIsDown(keys, kdRightButton))
        keys[0] |= std::uint8_t(1u << kdBothButtons);
    else
        keys[0] &= std::uint8_t(~(1u << kdBothButtons));
}

// This reaches the C library's number routines, such as printf and strtod, for the whole process.
void UseDotDecimalSeparator() { std::setlocale(LC_NUMERIC, "C"); }

// ---- TDrawPanel ----

namespace {

// Draws `width` nested one-pixel frames and shrinks `r` by one pixel on each side for each, so the
// caller can go on inside. It stops early when the rectangle is used up. The bottom and right
// lines are drawn last and own the corners they share.
void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width)
{
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}

}  // namespace

TDrawPanel::TDrawPanel(QWidget* owner) : QWidget(owner)
{
    // Nothing is erased behind the panel: what OnPaint does not draw stays.
    setAutoFillBackground(false);
}

// Works from the outside in, with `r` as the space left: outer bevel, border, inner bevel. With
// both bevels of width 1 and a border of 2, a 100 x 50 panel keeps 92 x 42 inside. That inside is
// not filled here.
void TDrawPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Dark above and light below makes the panel look sunken; the raised bevel swaps the two.
    if (BevelOuter != bvNone)
        Frame3D(p, r, BevelOuter == bvLowered ? shadow : light, BevelOuter == bvLowered ? light : shadow, BevelWidth);
    const QColor color = Color.isValid() ? Color : palette().color(QPalette::Window);
    Frame3D(p, r, color, color, BorderWidth);
    if (BevelInner != bvNone)
        Frame3D(p, r, BevelInner == bvLowered ? shadow : light, BevelInner == bvLowered ? light : shadow, BevelWidth);
    p.setFont(font());
    // The painter covers the whole widget, not just the inside, so OnPaint can also draw over the
    // frames.
    if (OnPaint)
        OnPaint(this, p);
}

// ---- TMyHintWindow ----

namespace {

QPixmap DrawHintArrow()
{
    // The arrow points right, with its tip at x = 14, and the pixels around it stay transparent so
    // that the band colour shows through.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(2, 6);
    arrow.lineTo(8, 6);
    arrow.lineTo(8, 2);
    arrow.lineTo(14, 8);
    arrow.lineTo(8, 14);
    arrow.lineTo(8, 10);
    arrow.lineTo(2, 10);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x50, 0x00), 1));
    p.setBrush(QColor(0xe0, 0x90, 0x10));
    p.drawPath(arrow);
    // The painter must let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

TMyHintWindow::TMyHintWindow(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), FArrow(DrawHintArrow())
{
    // Showing a tip must not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

QRect TMyHintWindow::CalcHintRect(int maxWidth, const QString& text) const
{
    QRect r(0, 0, 0, 0);
    // The height of 0 sets no limit: only the width steers the wrapping, and the result grows
    // downwards with the lines.
    if (!text.isEmpty())
        r = fontMetrics().boundingRect(QRect(0, 0, maxWidth, 0), Qt::TextWordWrap, text);
    // The extra width matches paintEvent: 2 for the frame, 20 for the band (a 16-pixel arrow plus
    // 4) and 4 for the text margins. Text 100 pixels wide gives a window of 126.
    return QRect(0, 0, r.width() + 6 + FArrow.width() + 4, r.height() + 2);
}

void TMyHintWindow::ActivateHint(const QPoint& pos, const QString& text, int maxWidth)
{
    FText = text;
    const QRect r = CalcHintRect(maxWidth, text);
    QRect at(pos, r.size());
    // Kept on the screen the mouse is on.
    if (const QScreen* screen = QGuiApplication::screenAt(pos)) {
        // The available area leaves out task bars and docks. If no screen contains `pos`, the
        // asked position is used as it is.
        const QRect area = screen->availableGeometry();
        // With a right limit of 1919, a tip 200 wide asked for at x = 1850 moves to x = 1720.
        if (at.right() > area.right())
            at.moveRight(area.right());
        // The tip flips above the mouse instead of sliding up under it. ShowControlHint passes a
        // point 20 below the mouse, so 24 above that puts the bottom edge 4 pixels over the mouse.
        if (at.bottom() > area.bottom())
            at.moveBottom(pos.y() - 24);
        // Tested after the right edge so that the left one wins: a tip wider than the screen shows
        // its beginning.
        if (at.left() < area.left())
            at.moveLeft(area.left());
    }
    setGeometry(at);
    show();
    raise();
    // If the window was already visible at the same geometry, neither call above repaints it, and
    // the old text would stay.
    update();
}

void TMyHintWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The black fill survives only as the one-pixel frame; the band and the white part cover the
    // rest.
    p.fillRect(rect(), Qt::black);
    const QRect client = rect().adjusted(1, 1, -1, -1);
    const QRect band(client.left(), client.top(), FArrow.width() + 4, client.height());
    p.fillRect(band, QColor::fromRgb(kBandColor));
    p.drawPixmap(band.left() + 2, band.top() + 2, FArrow);
    QRect white = client;
    white.setLeft(band.right() + 1);
    p.fillRect(white, Qt::white);
    p.setPen(Qt::black);
    p.drawText(white.adjusted(2, 1, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, FText);
}

// ---- The program's one hint window ----

namespace {

// The window may be a child of another window and be destroyed with it. The QPointer then turns
// null and ShowHintWindow makes a new one.
QPointer<TMyHintWindow> gHint;
QPointer<QWidget> gHintControl;  // the control whose tip shows, if any
int gHidePause = 5000;

// The tool tip a control would show at `pos` (its own coordinates).
QString ControlTip(QWidget* w, const QPoint& pos)
{
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        const int at = tabs->tabAt(pos);
        return at >= 0 ? tabs->tabToolTip(at) : QString();
    }
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        QAction* a = menu->actionAt(pos);
        // QAction::toolTip falls back on the action's text, so without this test a menu would show
        // tips that merely repeat its entries.
        return a && menu->toolTipsVisible() ? a->toolTip() : QString();
    }
    // Item views get their mouse events on the viewport, so `w` is the viewport and its parent is
    // the view to ask.
    if (auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget()); view && view->viewport() == w) {
        const QModelIndex index = view->indexAt(pos);
        return index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    }
    return w->toolTip();
}

class TControlHints : public QObject {
public:
    explicit TControlHints(QObject* parent) : QObject(parent)
    {
        FTimer.setSingleShot(true);
        // Acts only on a control's tip. ShowHintWindow clears gHintControl, so a timer left over
        // from an earlier control cannot hide a tip shown directly.
        connect(&FTimer, &QTimer::timeout, this, [] {
            if (gHintControl)
                HideHintWindow();
        });
    }
    // Starting the timer again drops the time left from the previous tip. The pause is read here,
    // so a change by SetHintHidePause counts from the next tip on.
    void Started()
    {
        if (gHidePause > 0)
            FTimer.start(gHidePause);
        else
            FTimer.stop();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip: {
            // The widgets of the browser engine are built without type
            // information: the meta-object tells a widget, with no call on them.
            auto* w = static_cast<QWidget*>(QWidget::staticMetaObject.cast(watched));
            if (!w)
                return false;
            auto* help = static_cast<QHelpEvent*>(event);
            const QString text = ControlTip(w, help->pos());
            // Passing the event on leaves a control without a tip to its normal handling.
            if (text.isEmpty())
                return false;
            // The same tip already on show is left alone, so it neither jumps to the mouse nor
            // gets its hide time renewed.
            if (!(gHintControl == w && gHint && gHint->isVisible() && gHint->Text() == text))
                ShowControlHint(w, help->globalPos(), text);
            // Ends the event here; otherwise Qt would go on to show its own tool tip as well.
            return true;
        }
        case QEvent::Leave:
            if (gHintControl && watched == gHintControl)
                HideHintWindow();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::ApplicationDeactivate:
            if (gHintControl)
                HideHintWindow();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QTimer FTimer;
};

QPointer<TControlHints> gControlHints;

}  // namespace

void ShowHintWindow(QWidget* owner, const QPoint& pos, const QString& text, int maxWidth)
{
    // Marks the tip as belonging to no control. ShowControlHint sets the control again after this
    // call, so the order of the two matters.
    gHintControl = nullptr;
    if (text.isEmpty()) {
        HideHintWindow();
        return;
    }
    QWidget* top = owner ? owner->window() : nullptr;
    if (!gHint)
        gHint = new TMyHintWindow(top);
    else if (gHint->parentWidget() != top)
        gHint->setParent(top, gHint->windowFlags());
    // Never both: the hint window is the program's only tool tip.
    QToolTip::hideText();
    gHint->ActivateHint(pos, text, maxWidth);
}

void HideHintWindow()
{
    gHintControl = nullptr;
    if (gHint)
        gHint->hide();
}

TMyHintWindow* ShownHintWindow()
{
    return gHint && gHint->isVisible() ? gHint.data() : nullptr;
}

void ShowControlHint(QWidget* control, const QPoint& pos, const QString& text)
{
    // A missing property reads as 0. A positive one wins even over the line-break rule: 300 gives
    // 300 whatever the text holds.
    const int asked = control ? control->property("hintMaxWidth").toInt() : 0;
    const int maxWidth = asked > 0 ? asked : (text.contains(QLatin1Char('\n')) ? 1024 : 150);
    ShowHintWindow(control, pos + QPoint(0, 20), text, maxWidth);
    if (text.isEmpty())
        return;
    // Must follow ShowHintWindow, which clears it. With a null control the tip is not hidden by
    // the timer, a key or a click.
    gHintControl = control;
    // The filter and its timer are what take the tip away again, so they are made sure of here
    // even if nobody installed them before.
    InstallControlHints();
    if (gControlHints)
        gControlHints->Started();
}

void HideControlHint(QWidget* control)
{
    // The first test keeps a null `control` from matching the null that marks a tip shown
    // directly.
    if (gHintControl && gHintControl == control)
        HideHintWindow();
}

void InstallControlHints()
{
    if (gControlHints || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    gControlHints = new TControlHints(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gControlHints);
}

void SetHintHidePause(int ms) { gHidePause = ms; }
