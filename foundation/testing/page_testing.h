// Helpers for tests that drive interface pages in a real browser engine: the
// engine answers asynchronously, so a test lets the event loop run until the
// answer is there or a deadline passes.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QMenu;
class QWidget;
class TPageHost;

// Runs the event loop until `done` holds or `ms` pass; answers `done()`.
bool WaitFor(const std::function<bool()>& done, int ms = 60000);

// Types `key` with `modifiers` into the focused widget `to` as the window
// system delivers it: each modifier key pressed on its own first, then the
// key, then the modifiers let go; every press comes after its shortcut
// override, as the application sends it. `text` is what the key types.
void TypeKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString());

// Runs a script in the host's page and answers its result as text (empty
// when the page did not answer in time).
QString Eval(TPageHost& host, const QString& script);

// Right-clicks the page where the element that `selector` (a CSS selector)
// finds lies, through the host's window as the user's click goes; false when
// the page has no such element in view.
bool RightClick(TPageHost& host, const QString& selector);

// Sees every pop-up menu shown while it lives (the program's and the browser
// engine's alike), keeps its name and entries, and closes it.
class TMenuWatch : public QObject {
public:
    struct TMenu {
        QString Name;
        QStringList Entries;  // the texts of its entries, separators left out
        QStringList Enabled;  // those of them that can be chosen
    };
    TMenuWatch();
    ~TMenuWatch() override;
    const std::vector<TMenu>& Menus() const { return FMenus; }
    // Told of each menu as it shows, before it is closed (to choose an entry).
    std::function<void(QMenu* menu)> OnMenu;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    std::vector<TMenu> FMenus;
};

// Right-clicks the page itself and its first link, then its text field that
// `field` (a CSS selector) finds, and answers the menus those clicks showed,
// once the field's has come. An empty `field`: a text field is put at the
// end of the page first. The engine answers the clicks in their order, so a
// menu of the first clicks would come before the field's. `onMenu` is told
// of each menu before it closes. Empty when no menu came in time.
std::vector<TMenuWatch::TMenu> MenusOfRightClicks(TPageHost& host, const QString& field,
                                                  const std::function<void(QMenu*)>& onMenu = {});
