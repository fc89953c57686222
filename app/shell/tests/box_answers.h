// Answers the message boxes a window test brings up, as a user would: each
// box's text is kept, and the button to press is chosen from that text.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Counts and closes every modal window that comes up while it lives, each
// `ms` milliseconds: for commands that must open none.
class TModalCloser {
public:
    explicit TModalCloser(int ms = 20)
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ++Count;
                w->close();
            }
        });
        FTimer.start(ms);
    }
    void Stop() { FTimer.stop(); }
    // The windows closed so far.
    int Count = 0;

private:
    QTimer FTimer;
};

class TBoxAnswers {
public:
    // `choose` names the button ("BtnYes", "BtnNo", "BtnOk"...) for a box's
    // text; an empty name closes the box with Escape.
    explicit TBoxAnswers(std::function<QString(const QString& text)> choose) : FChoose(std::move(choose))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start(50);
    }
    // The texts of the boxes answered so far, in order.
    QStringList Shown;

private:
    void Poll()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == FLast)
            return;
        FLast = box;
        const QLabel* label = box->findChild<QLabel*>(QStringLiteral("LabelMessage"));
        const QString text = label ? label->text() : box->windowTitle();
        Shown << text;
        const QString button = FChoose(text);
        if (QPushButton* b = button.isEmpty() ? nullptr : box->findChild<QPushButton*>(button)) {
            b->click();
            return;
        }
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    }

    std::function<QString(const QString&)> FChoose;
    QPointer<QWidget> FLast;
    QTimer FTimer;
};

// Answers each modal dialog once, as it comes up, with `answer`; keeps what
// each one said (its name and message).
class TDialogAnswers {
public:
    explicit TDialogAnswers(std::function<void(QWidget* dialog, int n)> answer) : FAnswer(std::move(answer))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || d->property("kestrapAnswered").toBool())
                return;
            d->setProperty("kestrapAnswered", true);
            const auto* label = d->findChild<QLabel*>(QStringLiteral("LabelMessage"));
            Seen << d->objectName() + QLatin1Char(':') + (label ? label->text() : QString());
            FAnswer(d, int(Seen.size()) - 1);
        });
        FTimer.start(30);
    }
    QStringList Seen;

private:
    std::function<void(QWidget*, int)> FAnswer;
    QTimer FTimer;
};

// Presses the button named `button` of a dialog, when it has one.
inline void Click(QWidget* dialog, const char* button)
{
    if (auto* b = dialog->findChild<QPushButton*>(QLatin1String(button)))
        b->click();
}
