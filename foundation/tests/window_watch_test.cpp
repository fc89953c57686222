// The window watch that every window test stands on: it sees each window by
// its show event, so a window that lives a millisecond is seen and counted,
// and an answer reaches a dialog once its own event loop runs.
#include "foundation/testing/window_watch.h"

#include "foundation/msg_dialog.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMetaObject>
#include <QShowEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A dialog that writes its message as it shows, as windows that fill
// themselves in their show event do.
class TLateText : public QDialog {
public:
    TLateText()
    {
        setObjectName(QStringLiteral("LateText"));
        setWindowTitle(QStringLiteral("Late"));
        FLabel = new QLabel(this);
        FLabel->setObjectName(QStringLiteral("LabelMessage"));
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        FLabel->setText(QStringLiteral("Written on show"));
    }

private:
    QLabel* FLabel;
};

class WindowWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLanguageRows({{"qsYes", "Oui", "Yes", ""},
                         {"qsNo", "Non", "No", ""},
                         {"qsOk", "OK", "OK", ""},
                         {"qsCancel", "Annuler", "Cancel", ""},
                         {"qsAbort", "Abandonner", "Abort", ""}});
        SetLanguage("us");
    }
    void TearDown() override { CloseLanguageFiles(); }
};

}  // namespace

// A dialog that ends itself at its loop's first turn, and a window shown and
// hidden in the same turn: no look now and then would find them up; the
// watch sees both, with what they said when they showed.
TEST_F(WindowWatchTest, AWindowOfAMillisecondIsSeenAndCounted)
{
    TWindowWatch watch;
    TLateText dialog;
    QTimer::singleShot(0, &dialog, [&] { dialog.done(7); });
    EXPECT_EQ(dialog.exec(), 7);

    QWidget beside;
    beside.setObjectName(QStringLiteral("Beside"));
    beside.show();
    beside.hide();

    EXPECT_EQ(watch.Count(), 1);
    ASSERT_EQ(watch.Windows().size(), 2u);
    EXPECT_TRUE(watch.Windows()[0].Modal);
    EXPECT_FALSE(watch.Windows()[1].Modal);
    EXPECT_EQ(watch.Names(), (QStringList{"LateText", "Beside"}));
    EXPECT_EQ(watch.Seen(), QStringList{"LateText:Written on show"});
    EXPECT_EQ(watch.Texts(), QStringList{"Written on show"});
}

// A dialog that ends itself before its answer runs is not answered: it is
// seen and counted all the same.
TEST_F(WindowWatchTest, AWindowGoneBeforeItsAnswerIsCountedNotAnswered)
{
    int answered = 0;
    TWindowWatch watch([&](QWidget* w, int) {
        ++answered;
        Click(w, "BtnOk");
    });
    QDialog dialog;
    QMetaObject::invokeMethod(&dialog, [&] { dialog.done(3); }, Qt::QueuedConnection);
    EXPECT_EQ(dialog.exec(), 3);
    EXPECT_EQ(watch.Count(), 1);
    EXPECT_EQ(answered, 0);
}

// The program's message box answered by the button its text calls for, once
// per box; a box shown twice is answered at each showing.
TEST_F(WindowWatchTest, EachBoxIsAnsweredOnce)
{
    int answers = 0;
    const TWindowWatch::TAnswer press = PressButton([](const QString& text) {
        return text == QLatin1String("Keep it?") ? QStringLiteral("BtnNo") : QStringLiteral("BtnYes");
    });
    TWindowWatch watch([&](QWidget* w, int n) {
        ++answers;
        EXPECT_EQ(n, answers - 1);
        press(w, n);
    });
    EXPECT_EQ(MsgDialog("Keep it?", "Question", mbYes | mbNo, 0), mrNo);
    EXPECT_EQ(MsgDialog("Send it?", "Question", mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(answers, 2);

    QDialog again;
    again.setObjectName(QStringLiteral("Again"));
    watch.OnNext([](QWidget* w, int) { static_cast<QDialog*>(w)->accept(); });
    EXPECT_EQ(again.exec(), QDialog::Accepted);
    watch.OnNext([](QWidget* w, int) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(again.exec(), QDialog::Rejected);
    EXPECT_EQ(answers, 2);  // the one-time answers took those two
    EXPECT_EQ(watch.Seen(), (QStringList{"msgform:Keep it?", "msgform:Send it?", "Again:", "Again:"}));
    // Escape for a box whose text calls for no button.
    TWindowWatch escape(PressButton([](const QString&) { return QString(); }));
    EXPECT_EQ(MsgDialog("Stop?", "Question", mbYes | mbNo, 0), mrCancel);
}

// A command that returns before its box shows: the box is still counted,
// and answered, while the watch lives.
TEST_F(WindowWatchTest, ABoxAfterTheCommandReturnedIsCounted)
{
    TWindowWatch watch(PressButton("BtnOk"));
    int result = -1;
    const auto command = [&] {
        QTimer::singleShot(0, [&] { result = MsgDialog("Done later", "Report", mbOk, 0); });
    };
    command();
    EXPECT_EQ(watch.Count(), 0);
    ASSERT_TRUE(watch.WaitForCount(1, 30000));
    EXPECT_EQ(watch.Texts(), QStringList{"Done later"});
    EXPECT_EQ(result, mrOk);
}

// Every watch sees every window; one answers it: a one-time answer for its
// class first, then the newest watch's standing answer.
TEST_F(WindowWatchTest, OneAnswerAmongSeveralWatches)
{
    QStringList who;
    TWindowWatch older([&](QWidget* w, int) {
        who << QStringLiteral("older");
        Click(w, "BtnOk");
    });
    TWindowWatch newer([&](QWidget* w, int) {
        who << QStringLiteral("newer");
        Click(w, "BtnOk");
    });
    older.OnNext<QDialog>([&](QDialog* d) {
        who << QStringLiteral("dialog");
        d->accept();
    });
    QDialog dialog;
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(MsgDialog("Text", "Caption", mbOk, 0), mrOk);
    EXPECT_EQ(who, (QStringList{"dialog", "newer"}));
    EXPECT_EQ(older.Count(), 2);
    EXPECT_EQ(newer.Count(), 2);
    newer.Stop();
    EXPECT_EQ(MsgDialog("Text", "Caption", mbOk, 0), mrOk);
    EXPECT_EQ(who.last(), QStringLiteral("older"));
    EXPECT_EQ(newer.Count(), 2);
    EXPECT_EQ(older.Count(), 3);
}
