// The message box and the two input windows, driven offscreen: the window
// watch acts on each modal window once it shows, like a user.
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "foundation/testing/window_watch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// Opens each modal window through its public call and works its widgets from the inside. Such a
// call returns only once the window closes, so a test first hands the watch a function and then
// makes the call. The function finds widgets by object name, copies what is needed into local
// variables and ends the window with a click or a key; the checks on those variables follow the
// call. Captions come from rows the fixture puts into the shared table, so the expected ones are
// those of its English column.
template <class T = QPushButton>
T* Child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QLatin1String(name));
}

// Visible buttons from left to right.
QStringList ButtonRow(QWidget* w)
{
    // findChildren walks the object tree and knows nothing of positions on screen, hence the sort
    // by x.
    auto buttons = w->findChildren<QPushButton*>();
    // isHidden asks about the button itself, whereas isVisible would also depend on the window
    // being shown.
    buttons.removeIf([](QPushButton* b) { return b->isHidden(); });
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList names;
    for (auto* b : buttons)
        names << b->objectName();
    return names;
}

void Press(QWidget* target, int key, const QString& text = QString())
{
    // Sent, not posted: the event is handled before sendEvent returns, so a caller can read its
    // effect on the next line. It goes straight to the target, whichever widget has the focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

class MsgDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fields are key, French, English, alias. The last row is the caption of a component,
        // keyed by window and component name.
        SetLanguageRows({{"qsYes", "Oui", "Yes", ""},
                         {"qsNo", "Non", "No", ""},
                         {"qsOk", "OK", "OK", ""},
                         {"qsCancel", "Annuler", "Cancel", ""},
                         {"qsAbort", "Abandonner", "Abort", ""},
                         {"qsError", "Erreur", "Error", ""},
                         {"qsDialogCaptionAttention", "Attention", "Warning", ""},
                         {"msgform.CheckNoMore.Caption", "Ne plus afficher", "Do not show again", ""}});
        SetLanguage("us");
    }
    // Empties the shared table, so that these captions do not reach later tests.
    void TearDown() override { CloseLanguageFiles(); }
};

TEST_F(MsgDialogTest, ButtonsAreOrderedAndAnswerTheirResult)
{
    TWindowWatch watch;
    struct Case {
        int Buttons;
        QStringList Row;
        const char* Click;
        int Result;
    };
    // The last case shows the full order, Ok, Yes, No, Abort, Cancel; the other rows are parts of
    // it in the same order.
    const Case cases[] = {
        {mbYes | mbNo | mbCancel, {"BtnYes", "BtnNo", "BtnCancel"}, "BtnYes", mrYes},
        {mbYes | mbNo | mbCancel, {"BtnYes", "BtnNo", "BtnCancel"}, "BtnNo", mrNo},
        {mbYes | mbNo | mbCancel, {"BtnYes", "BtnNo", "BtnCancel"}, "BtnCancel", mrCancel},
        {mbOk, {"BtnOk"}, "BtnOk", mrOk},
        {mbOk | mbYes | mbNo | mbAbort | mbCancel, {"BtnOk", "BtnYes", "BtnNo", "BtnAbort", "BtnCancel"}, "BtnAbort",
         mrAbort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Click);
        QStringList row;
        bool packed = false;
        QString caption;
        // Set anew for each box and ahead of the call that opens it, since that call blocks until
        // the click below.
        watch.OnNext([&](QWidget* w, int) {
            row = ButtonRow(w);
            // Packed against the right edge, 6 pixels apart.
            auto* right = Child(w, row.last().toLatin1().constData());
            auto* left = Child(w, row.first().toLatin1().constData());
            // right() is the last pixel column inside the button, x + 75 - 1. In a window 300 wide
            // the last button has right() 294 and x 220; with three buttons the first one then
            // stands at 220 - 2 * 81 = 58.
            packed = right->geometry().right() == w->width() - 6 &&
                     right->x() - left->x() == (row.size() - 1) * (75 + 6) && right->width() == 75;
            // Read even when Cancel is not offered, as with mbOk alone: the hidden button still
            // exists and has its caption.
            caption = Child(w, "BtnCancel")->text();
            Child(w, c.Click)->click();
        });
        EXPECT_EQ(MsgDialog("Save the changes?", "Question", c.Buttons, 8), c.Result);
        EXPECT_EQ(row, c.Row);
        EXPECT_TRUE(packed);
        EXPECT_EQ(caption, QStringLiteral("Cancel"));
    }
}

TEST_F(MsgDialogTest, EscapeAnswersCancel)
{
    TWindowWatch watch;
    watch.OnNext([](QWidget* w, int) { Press(w, Qt::Key_Escape); });
    // Cancel is not among the buttons, yet Escape gives its result, so a caller offering Yes and
    // No has to expect a third answer.
    EXPECT_EQ(MsgDialog("Text", "Caption", mbYes | mbNo, 0), mrCancel);
}

TEST_F(MsgDialogTest, ALineBreakGrowsTheWindowByOneLine)
{
    TWindowWatch watch;
    int oneLine = 0, twoLines = 0, lineHeight = 0;
    QString text;
    watch.OnNext([&](QWidget* w, int) {
        oneLine = w->height();
        // Measured from the label's own font and not written as a number, as fonts differ between
        // machines.
        lineHeight = Child<QLabel>(w, "LabelMessage")->fontMetrics().height();
        Child(w, "BtnOk")->click();
    });
    MsgDialog("First line long enough to pass the picture", "C", mbOk, 0);
    watch.OnNext([&](QWidget* w, int) {
        twoLines = w->height();
        text = Child<QLabel>(w, "LabelMessage")->text();
        Child(w, "BtnOk")->click();
    });
    // The bar stands for a line break. The first line is the same as before, so the heights can be
    // compared directly.
    MsgDialog("First line long enough to pass the picture|second", "C", mbOk, 0);
    EXPECT_EQ(text, QStringLiteral("First line long enough to pass the picture\nsecond"));
    EXPECT_EQ(twoLines - oneLine, lineHeight);
    // A campaign named in another alphabet, as the program keeps its name;
    // a reference to a letter Windows-1252 has stays as it is written.
    watch.OnNext([&](QWidget* w, int) {
        text = Child<QLabel>(w, "LabelMessage")->text();
        Child(w, "BtnOk")->click();
    });
    // Bytes 93 and 94 are the curly quotes of Windows-1252. 1050 and 1072 are Cyrillic letters,
    // hex 41A and 430, which it lacks, so their references are decoded; 233 is a letter it has, so
    // that reference stays as text while the byte E9 becomes the letter.
    MsgDialog("\x93&#1050;&#1072; 2026\x94 &#233;t\xE9", "C", mbOk, 0);
    EXPECT_EQ(text, QString::fromUtf8("\u201C\u041A\u0430 2026\u201D &#233;t\u00E9"));
}

TEST_F(MsgDialogTest, IconsArePicturesOfTheirOwn)
{
    TWindowWatch watch;
    // Slots 0 to 8 are for the icons of the first loop, slot 9 for the picture handed in from
    // outside.
    QImage seen[10];
    for (int icon = 0; icon <= 8; ++icon) {
        // Starts as true, so that icon 0 can pass only if the function below has run and found the
        // picture hidden.
        bool shown = true;
        watch.OnNext([&, icon](QWidget* w, int) {
            auto* picture = Child<QLabel>(w, "ImageIcon");
            shown = !picture->isHidden();
            seen[icon] = picture->pixmap().toImage();
            Child(w, "BtnOk")->click();
        });
        MsgDialog("Text", "Caption", mbOk, icon);
        EXPECT_EQ(shown, icon != 0) << icon;
    }
    for (int a = 1; a <= 8; ++a) {
        EXPECT_EQ(seen[a].size(), QSize(32, 32)) << a;
        // Starts at a + 1 to compare each pair once: 28 pairs for eight pictures.
        for (int b = a + 1; b <= 8; ++b)
            EXPECT_NE(seen[a], seen[b]) << a << " " << b;
    }
    QPixmap shared(32, 32);
    shared.fill(Qt::red);
    SetSharedMessagePicture(shared);
    watch.OnNext([&](QWidget* w, int) {
        seen[9] = Child<QLabel>(w, "ImageIcon")->pixmap().toImage();
        Child(w, "BtnOk")->click();
    });
    MsgDialog("Text", "Caption", mbOk, 9);
    EXPECT_EQ(seen[9].pixelColor(16, 16), QColor(Qt::red));
    // The shared picture outlives the box; a null one takes its place for later tests.
    SetSharedMessagePicture(QPixmap());
}

TEST_F(MsgDialogTest, NoMoreBoxAndErrorMessage)
{
    TWindowWatch watch;
    bool noMore = false;
    QString checkCaption;
    watch.OnNext([&](QWidget* w, int) {
        auto* check = Child<QCheckBox>(w, "CheckNoMore");
        // Stays empty unless the box is shown and not yet ticked, so the one check on the caption
        // covers these two conditions as well.
        checkCaption = check->isHidden() || check->isChecked() ? QString() : check->text();
        check->setChecked(true);
        Child(w, "BtnOk")->click();
    });
    EXPECT_EQ(MsgDialogNoMore(noMore, "Text", "Caption", mbOk, 1), mrOk);
    // The flag goes in by reference and comes back with the final state of the box.
    EXPECT_TRUE(noMore);
    EXPECT_EQ(checkCaption, QStringLiteral("Do not show again"));

    QString text, title, hiddenCheck;
    QStringList row;
    watch.OnNext([&](QWidget* w, int) {
        text = Child<QLabel>(w, "LabelMessage")->text();
        title = w->windowTitle();
        row = ButtonRow(w);
        // The word is only a mark: the string stays empty as long as the box is hidden in an error
        // message.
        if (!Child<QCheckBox>(w, "CheckNoMore")->isHidden())
            hiddenCheck = QStringLiteral("shown");
        Child(w, "BtnOk")->click();
    });
    ShowErrorMessage("Disk full", 4);
    // The first line comes from qsError and the title from qsDialogCaptionAttention; the caller's
    // text follows unchanged.
    EXPECT_EQ(text, QStringLiteral("Error:\nDisk full"));
    EXPECT_EQ(title, QStringLiteral("Warning"));
    EXPECT_EQ(row, QStringList{"BtnOk"});
    EXPECT_TRUE(hiddenCheck.isEmpty());
}

TEST_F(MsgDialogTest, CentredOnTheScreen)
{
    TWindowWatch watch;
    QPoint centre;
    watch.OnNext([&](QWidget* w, int) {
        centre = w->geometry().center();
        Child(w, "BtnOk")->click();
    });
    MsgDialog("Text", "Caption", mbOk, 0, true);
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The length is the distance across plus the distance down. A few pixels are allowed, as half
    // of an odd size has to be rounded.
    EXPECT_LE((centre - screen).manhattanLength(), 4);
}

TEST_F(MsgDialogTest, RadioChoice)
{
    TWindowWatch watch;
    const std::vector<std::string> options{"First", "Second", "Third"};
    for (int pick = 0; pick < 3; ++pick) {
        QStringList row;
        watch.OnNext([&, pick](QWidget* w, int) {
            row = ButtonRow(w);
            // The first choice is ticked from the start, so Ok alone would answer 0. The buttons
            // are named by their index in options, which is also the result.
            EXPECT_TRUE(Child<QRadioButton>(w, "Radio0")->isChecked());
            Child<QRadioButton>(w, QString("Radio%1").arg(pick).toLatin1().constData())->setChecked(true);
            Child(w, "BtnOk")->click();
        });
        EXPECT_EQ(ShowRadioChoice("Caption", "Which one?", options, QPixmap()), pick);
        EXPECT_EQ(row, (QStringList{"BtnOk", "BtnCancel"}));
    }
    watch.OnNext([](QWidget* w, int) { Child(w, "BtnCancel")->click(); });
    // No choice has to be -1, since 0 is the first option.
    EXPECT_EQ(ShowRadioChoice("Caption", "Which one?", options, QPixmap()), -1);

    // Without Cancel neither Escape nor the close box ends it; Ok does.
    bool stillOpen = false;
    watch.OnNext([&](QWidget* w, int) {
        Press(w, Qt::Key_Escape);
        w->close();
        // Read after both attempts to close and before the click on Ok, the one moment that tells
        // a refused close from the normal end.
        stillOpen = w->isVisible();
        Child<QRadioButton>(w, "Radio2")->setChecked(true);
        Child(w, "BtnOk")->click();
    });
    EXPECT_EQ(ShowRadioChoice("Caption", "Which one?", options, QPixmap(), mbOk), 2);
    EXPECT_TRUE(stillOpen);
}

// A long choice is read whole: its button is as wide as its text, inside the window.
TEST_F(MsgDialogTest, RadioChoiceShowsLongChoicesWhole)
{
    TWindowWatch watch;
    // The second text is split after the byte E8 because the c that follows is a hex digit and
    // would be read into the escape.
    const std::vector<std::string> options{"Une campagne vide avec ces destinataires",
                                           "Une copie de la campagne en cours avec ces destinataires, sa mise en page et ses pi\xE8" "ces jointes"};
    bool whole = false;
    watch.OnNext([&](QWidget* w, int) {
        auto* radio = Child<QRadioButton>(w, "Radio1");
        // sizeHint is the room the whole text needs. The last test compares geometry, which is in
        // the parent's coordinates, with the window's rectangle, so it relies on the button lying
        // directly in the window.
        whole = radio->width() >= radio->sizeHint().width() && radio->height() >= radio->sizeHint().height() &&
                w->rect().contains(radio->geometry());
        Child(w, "BtnOk")->click();
    });
    EXPECT_EQ(ShowRadioChoice("Caption", "Which one?", options, QPixmap()), 0);
    EXPECT_TRUE(whole);
}

TEST_F(MsgDialogTest, InputDialog)
{
    TWindowWatch watch;
    std::string value = "  ";
    // Each flag starts with the value that fails its check, so a function that never ran cannot
    // pass.
    bool okAtStart = true, okAfterTyping = false;
    watch.OnNext([&](QWidget* w, int) {
        auto* edit = Child<QLineEdit>(w, "EditValue");
        okAtStart = Child(w, "BtnOk")->isEnabled();
        edit->clear();
        // The field takes letters from the text of the event; the key code is just the character's
        // number. The colon and the star are refused one at a time, which leaves abc.
        for (QChar c : QStringLiteral("a:b*c"))
            Press(edit, c.unicode(), QString(c));
        okAfterTyping = Child(w, "BtnOk")->isEnabled();
        Child(w, "BtnOk")->click();
    });
    EXPECT_EQ(ShowInputDialog("Name of the file", value, "Caption", ioFileName, QPixmap()), mrOk);
    EXPECT_FALSE(okAtStart);  // blanks only
    EXPECT_TRUE(okAfterTyping);
    EXPECT_EQ(value, "abc");

    // A proposed name that already holds such characters can still be edited
    // around them; only new ones are refused.
    value = "a:b";
    watch.OnNext([](QWidget* w, int) {
        auto* edit = Child<QLineEdit>(w, "EditValue");
        // Moves to the end without a selection, so that typing adds to the text. a:b becomes
        // a:bcd, the question mark being refused; Home and Delete then remove the a and leave
        // :bcd.
        edit->end(false);
        for (QChar c : QStringLiteral("c?d"))
            Press(edit, c.unicode(), QString(c));
        edit->home(false);
        Press(edit, Qt::Key_Delete);
        Child(w, "BtnOk")->click();
    });
    EXPECT_EQ(ShowInputDialog("Name of the file", value, "Caption", ioFileName, QPixmap()), mrOk);
    EXPECT_EQ(value, ":bcd");

    // Cancel still hands back the text, untrimmed; without the file-name option ":" is fine.
    value = cp1252::FromUtf8("Été");
    watch.OnNext([](QWidget* w, int) {
        auto* edit = Child<QLineEdit>(w, "EditValue");
        edit->end(false);
        Press(edit, ':', QStringLiteral(":"));
        Press(edit, ' ', QStringLiteral(" "));
        Child(w, "BtnCancel")->click();
    });
    EXPECT_EQ(ShowInputDialog("Text", value, "Caption", 0, QPixmap()), mrCancel);
    EXPECT_EQ(value, cp1252::FromUtf8("Été: "));

    // Without Cancel: Ok takes its place and closing is refused.
    bool stillOpen = false;
    QStringList row;
    int okRight = 0;
    watch.OnNext([&](QWidget* w, int) {
        row = ButtonRow(w);
        okRight = Child(w, "BtnOk")->geometry().right();
        Press(w, Qt::Key_Escape);
        stillOpen = w->isVisible();
        Child(w, "BtnOk")->click();
    });
    value = "x";
    EXPECT_EQ(ShowInputDialog("Text", value, "Caption", ioNoCancel, QPixmap()), mrOk);
    EXPECT_EQ(row, QStringList{"BtnOk"});
    EXPECT_TRUE(stillOpen);
    // right() is the last column inside the button, hence the minus 1: an edge at 5 + 342 = 347
    // gives 346.
    EXPECT_EQ(okRight, 5 + 342 - 1);
}

}  // namespace
