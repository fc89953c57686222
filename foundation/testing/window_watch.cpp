#include "foundation/testing/window_watch.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

// The one application-wide event filter that tells the living watches of
// every window shown; made with the first watch, gone with the last.
class TWindowWatchHub : public QObject {
public:
    static void Add(TWindowWatch* watch)
    {
        if (!FHub) {
            FHub = new TWindowWatchHub;
            qApp->installEventFilter(FHub);
        }
        FHub->FWatches.push_back(watch);
    }
    static void Remove(TWindowWatch* watch)
    {
        if (!FHub)
            return;
        auto& watches = FHub->FWatches;
        watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
        if (watches.empty()) {
            delete FHub;
            FHub = nullptr;
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::ShowToParent) || event->spontaneous() || !object->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(object);
        if (!IsWatched(window))
            return false;
        // A watch's OnShow may end a watch (and the hub with it, when it is
        // the last): work on a copy of the list, each watch looked for again.
        const std::vector<TWindowWatch*> watches = FWatches;
        if (type == QEvent::ShowToParent) {
            for (TWindowWatch* watch : watches)
                if (Alive(watch))
                    watch->Refresh(window);
            return false;
        }
        std::vector<std::pair<TWindowWatch*, int>> numbers;
        for (TWindowWatch* watch : watches)
            if (Alive(watch))
                numbers.emplace_back(watch, watch->Record(window));
        Dispatch(window, numbers);
        return false;
    }

private:
    // Windows of their own, shown by the program: neither menus, lists that
    // drop down nor tips.
    static bool IsWatched(const QWidget* w)
    {
        if (!w->isWindow())
            return false;
        switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::Desktop:
        case Qt::SubWindow:
            return false;
        default:
            return true;
        }
    }

    static bool Alive(TWindowWatch* watch)
    {
        return FHub && std::find(FHub->FWatches.begin(), FHub->FWatches.end(), watch) != FHub->FWatches.end();
    }

    static void Dispatch(QWidget* window, const std::vector<std::pair<TWindowWatch*, int>>& numbers)
    {
        for (auto rank : {TWindowWatch::rkOnce, TWindowWatch::rkKind, TWindowWatch::rkModal})
            for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
                TWindowWatch::TAnswer act;
                if (Alive(it->first) && it->first->Take(window, rank, act)) {
                    it->first->Answer(window, it->second, std::move(act));
                    return;
                }
            }
    }

    static TWindowWatchHub* FHub;
    std::vector<TWindowWatch*> FWatches;
};

TWindowWatchHub* TWindowWatchHub::FHub = nullptr;

TWindowWatch::TWindowWatch()
{
    TWindowWatchHub::Add(this);
    FWatching = true;
}

TWindowWatch::TWindowWatch(TAnswer answer) : TWindowWatch()
{
    if (answer)
        AddRule([](QWidget* w) { return w->isModal(); }, std::move(answer), false, rkModal);
}

TWindowWatch::~TWindowWatch() { Stop(); }

void TWindowWatch::OnNext(TAnswer act)
{
    AddRule([](QWidget* w) { return w->isModal(); }, std::move(act), true, rkOnce);
}

void TWindowWatch::OnNext(std::function<bool(QWidget*)> fits, TAnswer act)
{
    AddRule([fits = std::move(fits)](QWidget* w) { return w->isModal() && fits(w); }, std::move(act), true, rkOnce);
}

void TWindowWatch::OnEach(std::function<bool(QWidget*)> fits, TAnswer act)
{
    AddRule([fits = std::move(fits)](QWidget* w) { return w->isModal() && fits(w); }, std::move(act), false, rkKind);
}

void TWindowWatch::Stop()
{
    if (FWatching)
        TWindowWatchHub::Remove(this);
    FWatching = false;
}

void TWindowWatch::AddRule(std::function<bool(QWidget*)> fits, TAnswer act, bool once, TRank rank)
{
    FRules.push_back({std::move(fits), std::move(act), once, rank});
}

int TWindowWatch::Record(QWidget* window)
{
    TSeen seen;
    seen.Window = window;
    seen.Name = window->objectName();
    seen.Title = window->windowTitle();
    seen.Message = WindowMessage(window);
    seen.HasMessage = HasWindowMessage(window);
    // exec() and setModal() make the window modal before they show it.
    seen.Modal = window->isModal();
    FWindows.push_back(seen);
    const int n = seen.Modal ? FModalCount++ : -1;
    if (OnShow)
        OnShow(FWindows.back());
    if (FOnSeen)
        FOnSeen();
    return n;
}

void TWindowWatch::Refresh(QWidget* window)
{
    for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it)
        if (it->Window == window) {
            it->Title = window->windowTitle();
            it->Message = WindowMessage(window);
            it->HasMessage = HasWindowMessage(window);
            return;
        }
}

bool TWindowWatch::Take(QWidget* window, TRank rank, TAnswer& act)
{
    for (auto it = FRules.begin(); it != FRules.end(); ++it)
        if (it->Rank == rank && it->Fits(window)) {
            act = it->Act;
            if (it->Once)
                FRules.erase(it);
            return true;
        }
    return false;
}

void TWindowWatch::Answer(QWidget* window, int n, TAnswer act)
{
    QMetaObject::invokeMethod(
        this,
        [w = QPointer<QWidget>(window), n, act = std::move(act)] {
            if (w && w->isVisible())
                act(w, n);
        },
        Qt::QueuedConnection);
}

QStringList TWindowWatch::Names() const
{
    QStringList names;
    for (const TSeen& s : FWindows)
        names << s.Name;
    return names;
}

QStringList TWindowWatch::Texts() const
{
    QStringList texts;
    for (const TSeen& s : FWindows)
        if (s.Modal)
            texts << s.Text();
    return texts;
}

QStringList TWindowWatch::Messages() const
{
    QStringList messages;
    for (const TSeen& s : FWindows)
        if (s.Modal && s.HasMessage)
            messages << s.Message;
    return messages;
}

QStringList TWindowWatch::Seen() const
{
    QStringList seen;
    for (const TSeen& s : FWindows)
        if (s.Modal)
            seen << s.Name + QLatin1Char(':') + s.Message;
    return seen;
}

bool TWindowWatch::WaitForCount(int count, int ms)
{
    if (FModalCount >= count)
        return true;
    // The loop ends when the show that makes the count comes (no look now
    // and then), or at the deadline.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    FOnSeen = [&] {
        if (FModalCount >= count)
            loop.quit();
    };
    deadline.start(ms);
    loop.exec();
    FOnSeen = nullptr;
    return FModalCount >= count;
}

TWindowWatch::TAnswer CloseEach()
{
    return [](QWidget* w, int) { w->close(); };
}

TWindowWatch::TAnswer PressButton(const char* button)
{
    const QString name = QLatin1String(button);
    return PressButton([name](const QString&) { return name; });
}

TWindowWatch::TAnswer PressButton(std::function<QString(const QString& text)> choose)
{
    return [choose = std::move(choose)](QWidget* w, int) {
        const QString button = choose(HasWindowMessage(w) ? WindowMessage(w) : w->windowTitle());
        if (auto* b = button.isEmpty() ? nullptr : w->findChild<QPushButton*>(button)) {
            b->click();
            return;
        }
        PressEscape(w);
    };
}

QString WindowMessage(const QWidget* window)
{
    const auto* label = window->findChild<QLabel*>(QStringLiteral("LabelMessage"));
    return label ? label->text() : QString();
}

bool HasWindowMessage(const QWidget* window)
{
    return window->findChild<QLabel*>(QStringLiteral("LabelMessage")) != nullptr;
}

void Click(QWidget* window, const char* button)
{
    if (auto* b = window->findChild<QPushButton*>(QLatin1String(button)))
        b->click();
}

void PressEscape(QWidget* window)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
}
