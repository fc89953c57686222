#pragma once
// Small pieces used across the windows: opening a file or address with the
// desktop, the set of keys and mouse buttons held down, an owner-drawn panel
// and the hint window of the embedded pages.
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

// Hands a file or address to the desktop ("Open"), never as a command line.
// False when no program could take it (no opener on this system, or none for
// its kind): the user is then told so in the program's message box, naming
// the file or the address. An empty text opens nothing (false, no message).
bool ShellOpen(const QString& fileOrAddress);
bool ShellOpen(std::string_view fileOrAddress);  // Windows-1252 text
// The same without a word to the user: for the hand-over after the windows
// and the dictionary are gone.
bool ShellOpenQuiet(const QString& fileOrAddress);

// Keys and mouse buttons held down: 128 members, member n = bit n%8 of byte n/8.
// 0 Shift, 1 Alt, 2 Ctrl, 3 left button, 4 right button, 5 middle button,
// 6 left and right buttons together, 7 Cancel, 8-15 Backspace Tab Clear Return
// Pause CapsLock Escape Space, 16-23 PageUp PageDown End Home Left Up Right
// Down, 24-31 Select Print Execute PrintScreen Insert Delete Help LeftWin,
// 32 RightWin, 33 Menu, 34-43 keypad 0-9, 44-49 keypad * + separator - . /,
// 50-73 F1-F24, 74 NumLock, 75 ScrollLock, 76-81 left/right Shift, Ctrl, Alt,
// 82-91 Process Attn CrSel ExSel EraseEOF Play Zoom NoName PA1 OEMClear,
// 92-117 A-Z, 118-127 digits 1-9 then 0.
using TKeysDown = std::array<std::uint8_t, 16>;
enum : int {
    kdShift = 0, kdAlt = 1, kdCtrl = 2, kdLeftButton = 3, kdRightButton = 4, kdMiddleButton = 5,
    kdBothButtons = 6, kdCancel = 7, kdEscape = 14, kdSpace = 15, kdPageUp = 16, kdHome = 19,
    kdNumpad0 = 34, kdF1 = 50, kdLeftShift = 76, kdRightShift = 77, kdLeftCtrl = 78, kdRightCtrl = 79,
    kdLeftAlt = 80, kdRightAlt = 81, kdLetterA = 92, kdDigit1 = 118, kdDigit0 = 127,
};
inline bool KeyIsDown(const TKeysDown& keys, int member)
{
    return member >= 0 && member < 128 && ((keys[std::size_t(member / 8)] >> (member % 8)) & 1);
}
// The state as the application's events last reported it (an application-wide
// event filter follows key and button presses from the first call, or from
// the application's start when this library is linked).
void GetKeysDown(TKeysDown& keys);
// The map and the main window know the same set under this name.
inline void GetPressedKeys(TKeysDown& keys) { GetKeysDown(keys); }
// Installs the event filter now (idempotent; needs the application object).
void InstallKeysDownTracking();
// Forgets every key and button (tests; also done when the application loses focus).
void ResetKeysDown();

// Numbers are written and read with "." in this process, whatever the user's
// regional settings; done when the application object is created, and again
// by this call.
void UseDotDecimalSeparator();

// A panel that paints only its frames and leaves the rest to OnPaint.
class TDrawPanel : public QWidget {
public:
    enum TBevel { bvNone, bvLowered, bvRaised };
    explicit TDrawPanel(QWidget* owner = nullptr);

    TBevel BevelInner = bvNone;
    TBevel BevelOuter = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    QColor Color;  // invalid: the palette's window colour
    std::function<void(TDrawPanel* sender, QPainter& canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The program's hint window: a light yellow band with an arrow on the left,
// black word-wrapped text on white, a black frame. Every tool tip of the
// program shows in it, through the routines below.
class TMyHintWindow : public QWidget {
public:
    explicit TMyHintWindow(QWidget* owner = nullptr);
    // The window rectangle for `text` wrapped at `maxWidth`.
    QRect CalcHintRect(int maxWidth, const QString& text) const;
    // Sizes the window for the text and shows it at `pos` (global).
    void ActivateHint(const QPoint& pos, const QString& text, int maxWidth = 150);
    QString Text() const { return FText; }
    const QPixmap& Arrow() const { return FArrow; }
    static constexpr QRgb kBandColor = 0xFFFFF1B3;  // a light yellow

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString FText;
    QPixmap FArrow;
};

// The one hint window of the program, made on first use and kept: the
// controls' tool tips and the tips the embedded pages ask for show in it.
// `text` is shown at `pos` (global), word-wrapped at `maxWidth`, in a
// window that belongs to `owner`'s window; an empty text hides it.
void ShowHintWindow(QWidget* owner, const QPoint& pos, const QString& text, int maxWidth);
void HideHintWindow();
// The hint window while it shows, else null.
TMyHintWindow* ShownHintWindow();

// A control's tool tip in the hint window, below the mouse at `pos`: 150
// pixels wide, 1024 when the text holds a line break or the control asks
// for it (property "hintMaxWidth"). It goes when the mouse leaves the
// control, a key or button is pressed, the application loses the focus, or
// the hint hide pause has passed.
void ShowControlHint(QWidget* control, const QPoint& pos, const QString& text);
// Hides the hint window when it shows `control`'s tip.
void HideControlHint(QWidget* control);
// Every control's tool tip goes to ShowControlHint (the application's
// show-hint handler; idempotent, needs the application object).
void InstallControlHints();
// How long a control's tip stays, in milliseconds (0 or less: until the
// mouse leaves).
void SetHintHidePause(int ms);
