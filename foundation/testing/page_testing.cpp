/*
 * Drives an embedded web page from tests: it types keys, runs scripts, right-clicks elements and
 * records the menus that open. WaitFor keeps the event loop running and carries the other waits.
 * RightClick finds its point through Eval, and MenusOfRightClicks joins RightClick with a
 * TMenuWatch, an application-wide event filter that notes each popup menu and closes it.
 */
#include "foundation/testing/page_testing.h"

#include "foundation/page_host.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>

bool WaitFor(const std::function<bool()>& done, int ms)
{
    // The wait sleeps until an event comes, so that the pages and servers it
    // waits for get the processor; the tick wakes it to look again at a state
    // that no event tells of (a file, a count).
    QDeadlineTimer deadline(ms);
    QTimer tick;
    // The tick also bounds each sleep, so the deadline is noticed when no other event comes.
    tick.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Asked once more, so a state reached in the last round counts even if the time has run out.
    // `done` must therefore bear repeated calls.
    return done();
}

// Plays a whole key stroke. For Ctrl+Shift+K: Ctrl down, Shift down, K down and up, then Ctrl up
// and Shift up, each event carrying the modifiers held at that point.
void TypeKey(QWidget* to, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const std::pair<Qt::KeyboardModifier, Qt::Key> held[] = {
        {Qt::ControlModifier, Qt::Key_Control}, {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::AltModifier, Qt::Key_Alt}};
    const auto send = [to](QEvent::Type type, int k, Qt::KeyboardModifiers mods, const QString& t) {
        QKeyEvent event(type, k, mods, t);
        QApplication::sendEvent(to, &event);
    };
    const auto press = [&](int k, Qt::KeyboardModifiers mods, const QString& t) {
        // Qt offers a key as a shortcut override before the press, so widgets and filters that act
        // on it see the usual order.
        send(QEvent::ShortcutOverride, k, mods, t);
        send(QEvent::KeyPress, k, mods, t);
    };
    Qt::KeyboardModifiers down;
    for (const auto& [modifier, modifierKey] : held)
        if (modifiers & modifier && modifierKey != key) {
            // Reached only for a modifier that is not itself the key typed, which would otherwise
            // be pressed twice. `down` remembers what must be released at the end.
            down |= modifier;
            press(modifierKey, down, QString());
        }
    press(key, modifiers, text);
    send(QEvent::KeyRelease, key, modifiers, text);
    for (const auto& [modifier, modifierKey] : held)
        if (down & modifier) {
            // Cleared before sending, so the release reports only the modifiers still held.
            down &= ~modifier;
            send(QEvent::KeyRelease, modifierKey, down, QString());
        }
}

QString Eval(TPageHost& host, const QString& script)
{
    // Shared with the callback because the answer may come after WaitFor has given up and this
    // function has returned; references to locals would then dangle.
    auto out = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    host.page()->runJavaScript(script, [out, answered](const QVariant& v) {
        *out = v.toString();
        *answered = true;
    });
    WaitFor([answered] { return *answered; });
    // Empty when no answer came in time, and also when the result does not convert to a string.
    // Scripts that return an object should return it as JSON text.
    return *out;
}

bool RightClick(TPageHost& host, const QString& selector)
{
    // The selector goes into the script as a quoted string literal: it is written as a one-element
    // JSON array, then the outer brackets are cut off. The click lands at mid-height and at most
    // 20 pixels from the left edge: 15 in for an element 30 wide, 20 in for one 300 wide.
    const QString where = Eval(host, QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return '';"
                                                    "e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                                                    "return JSON.stringify({x:r.left+Math.min(r.width/2,20),y:r.top+r.height/2});})()")
                                         .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                                                  .mid(1)
                                                  .chopped(1)));
    // The script returns an empty string when nothing matches, which parses to an empty object.
    const QJsonObject at = QJsonDocument::fromJson(where.toUtf8()).object();
    if (at.isEmpty())
        return false;
    // Page pixels are the view's own (no zoom).
    const QPoint point(int(at.value(QStringLiteral("x")).toDouble()), int(at.value(QStringLiteral("y")).toDouble()));
    QWidget* window = host.window();
    // The click goes to the native window, so the point is mapped from the view to the top-level
    // widget. A true result means that the click was sent, not that a menu opened.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, host.mapTo(window, point));
    return true;
}

TMenuWatch::TMenuWatch()
{
    QCoreApplication::instance()->installEventFilter(this);
}

TMenuWatch::~TMenuWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TMenuWatch::eventFilter(QObject* object, QEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a window, and
    // would record a menu twice.
    if (event->type() == QEvent::Show && !event->spontaneous())
        if (auto* menu = qobject_cast<QMenu*>(object); menu && menu->isWindow()) {
            TMenu seen{menu->objectName(), {}, {}};
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) {
                    // Disabled actions are listed here but not in Enabled, so tests can tell
                    // greyed from absent.
                    seen.Entries << action->text();
                    if (action->isEnabled())
                        seen.Enabled << action->text();
                }
            FMenus.push_back(seen);
            if (OnMenu)
                OnMenu(menu);
            // The menu is still being shown at this point, so closing waits for the event loop.
            // With the menu as context, the call is dropped if the menu is destroyed first.
            QTimer::singleShot(0, menu, &QMenu::close);
        }
    return false;
}

std::vector<TMenuWatch::TMenu> MenusOfRightClicks(TPageHost& host, const QString& field,
                                                  const std::function<void(QMenu*)>& onMenu)
{
    // Must exist before the first click, or a menu that opens at once would be missed. Its
    // destructor removes the filter on every return.
    TMenuWatch menus;
    menus.OnMenu = onMenu;
    QString target = field;
    if (target.isEmpty()) {
        Eval(host, QStringLiteral("var p=document.createElement('input');p.type='text';p.id='probeField';"
                                  "document.body.appendChild(p);'ok'"));
        target = QStringLiteral("#probeField");
    }
    // These two results are ignored: a page without a link is still worth testing. Only the field
    // is required.
    RightClick(host, QStringLiteral("body"));
    RightClick(host, QStringLiteral("a[href]"));
    // Waits up to 30 seconds for the first recorded menu; an empty list means that the field was
    // not found or no menu came.
    if (!RightClick(host, target) || !WaitFor([&] { return !menus.Menus().empty(); }, 30000))
        return {};
    return menus.Menus();
}
