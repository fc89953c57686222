// Sees every window the program opens while a test runs, from the window's
// own show event rather than from a look now and then: a box that opens and
// closes within a millisecond is seen and counted all the same, and a check
// that a command opens no window sees every window it opens, also one that
// comes after the command returned, for as long as the watch lives.
//
// What it does on a show: at once, it keeps the window's object name, title
// and message (the program's message box keeps its text in the label
// "LabelMessage") and counts it; then, when the test gave it an answer for
// that window, it answers it once, after the window's own event loop turns.
// The answer waits because exec() shows its dialog before it starts that
// loop: a dialog closed from its show event would leave exec() waiting
// forever. A window that closed itself before its answer runs is not
// answered; it stays seen and counted.
//
// Several watches may live at once: each sees every window, and one answer
// answers it: a one-time answer that fits it first, then a standing answer
// for its kind (its class, or a test of the test's own), then a standing
// answer for every modal window; among answers of a rank, the newest
// watch's. A window that no answer fits is left to the program.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class TWindowWatch : public QObject {
public:
    // A window the watch saw shown, as it was then.
    struct TSeen {
        QPointer<QWidget> Window;
        QString Name;
        QString Title;
        QString Message;  // empty for a window without a message label
        bool HasMessage = false;
        bool Modal = false;
        // The message, or the title of a window without one.
        QString Text() const { return HasMessage ? Message : Title; }
    };
    // Answers `window`, the `n`th modal window seen (from 0).
    using TAnswer = std::function<void(QWidget* window, int n)>;

    // Sees windows and answers none of them.
    TWindowWatch();
    // Answers every modal window with `answer`.
    explicit TWindowWatch(TAnswer answer);
    ~TWindowWatch() override;

    // The next modal window gets `act`, in place of the standing answer.
    void OnNext(TAnswer act);
    // The next modal window that `fits` gets `act`.
    void OnNext(std::function<bool(QWidget* window)> fits, TAnswer act);
    // The next window of class W, modal or not, gets `act`.
    template <class W>
    void OnNext(std::function<void(W*)> act)
    {
        AddRule(Fits<W>(), Cast<W>(std::move(act)), true, rkOnce);
    }
    // Every window of class W, modal or not, gets `act`.
    template <class W>
    void OnEach(std::function<void(W*)> act)
    {
        AddRule(Fits<W>(), Cast<W>(std::move(act)), false, rkKind);
    }
    // Every modal window that `fits` (asked as it shows) gets `act`.
    void OnEach(std::function<bool(QWidget* window)> fits, TAnswer act);
    // Stops seeing windows; what was seen stays.
    void Stop();
    // Told of each window at once as it shows, before any answer.
    std::function<void(const TSeen& seen)> OnShow;

    // Every window seen, modal or not, in the order shown.
    const std::vector<TSeen>& Windows() const { return FWindows; }
    // The modal windows seen.
    int Count() const { return FModalCount; }
    // The names of every window seen.
    QStringList Names() const;
    // Of each modal window: its text (`TSeen::Text`).
    QStringList Texts() const;
    // Of each modal window that has a message: the message.
    QStringList Messages() const;
    // Of each modal window: "name:message".
    QStringList Seen() const;

    // Runs the event loop until `count` modal windows were seen, or `ms`
    // passed; answers whether they were.
    bool WaitForCount(int count, int ms);

private:
    friend class TWindowWatchHub;
    enum TRank { rkOnce, rkKind, rkModal };
    struct TRule {
        std::function<bool(QWidget*)> Fits;
        TAnswer Act;
        bool Once;
        TRank Rank;
    };
    template <class W>
    static std::function<bool(QWidget*)> Fits()
    {
        return [](QWidget* w) { return dynamic_cast<W*>(w) != nullptr; };
    }
    template <class W>
    static TAnswer Cast(std::function<void(W*)> act)
    {
        return [act = std::move(act)](QWidget* w, int) { act(dynamic_cast<W*>(w)); };
    }
    void AddRule(std::function<bool(QWidget*)> fits, TAnswer act, bool once, TRank rank);
    // Keeps a window just shown; answers its number among the modal ones.
    int Record(QWidget* window);
    // Reads its texts again once its own show event ran.
    void Refresh(QWidget* window);
    // Takes the first rule of `rank` that fits `window` (a one-time rule is used up).
    bool Take(QWidget* window, TRank rank, TAnswer& act);
    void Answer(QWidget* window, int n, TAnswer act);

    std::vector<TSeen> FWindows;
    std::vector<TRule> FRules;
    int FModalCount = 0;
    bool FWatching = false;
    std::function<void()> FOnSeen;
};

// Ready-made answers.
// Closes each window, as its close box does.
TWindowWatch::TAnswer CloseEach();
// Presses the button named `button` ("BtnOk", "BtnYes", "BtnNo"...) when the
// window has one, else Escape.
TWindowWatch::TAnswer PressButton(const char* button);
// The same, the button's name chosen from the window's text (`TSeen::Text`);
// an empty name presses Escape.
TWindowWatch::TAnswer PressButton(std::function<QString(const QString& text)> choose);

// The message of a window ("LabelMessage"), empty when it has none.
QString WindowMessage(const QWidget* window);
// Whether a window has a message label.
bool HasWindowMessage(const QWidget* window);
// Presses the button named `button` of a window, when it has one.
void Click(QWidget* window, const char* button);
// Presses Escape in a window.
void PressEscape(QWidget* window);
