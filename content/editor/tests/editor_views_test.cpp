// The three views with a real browser engine: each view's edits reach the
// stored body and the other views; the HTML paste; the dialogs' field rules.
#include "content/editor/editor_dialogs.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/shell_fixture.h"
#include "foundation/testing/window_watch.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QValidator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QThread>
#include <QApplication>
#include <tuple>
#include "foundation/translate.h"
#include <gtest/gtest.h>

namespace {
// Drives the real editing views over a content model kept in memory, and checks what an action
// leaves in the stored body, the source memo and the live page. The view tests use a fixture that
// loads one paragraph; where a selection matters, a script sets it in the page. The editor's state
// comes back from the page later, so Wait runs events until a condition holds or the time is up,
// and returns the condition's last answer. Tests that expect a window set a watch first, which
// answers it.
bool Wait(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending. The pause keeps the loop from
        // taking a whole core and leaves time for the engine's own processes.
        QThread::msleep(5);
    }
    // The condition runs again after the loop, so it must have no side effect and must stay true
    // once met.
    return done();
}

// A content model that keeps the body and counts the pastes it rewrote.
struct TBodyContent : TEditorContent {
    QString Body;
    QString PasteSource;
    int Changed = 0;
    QString HtmlBody() const override { return Body; }
    void SetHtmlBody(const QString& html) override { Body = html; }
    QString RewritePastedFragment(const QString& html, const QString& sourceUrl) override
    {
        // The fragment goes back unchanged, so what reaches the page is the views' own work. The
        // source address is kept for the test to look at.
        PasteSource = sourceUrl;
        return html;
    }
    void ContentChanged() override { ++Changed; }
    // Typed HTML: its picture comes from the campaign's cache.
    QString PrepareInsertedHtml(const QString& html) override
    {
        // Swaps one known address, which shows in the page whether typed HTML came through this
        // hook. replace() edits in place, hence the copy.
        return QString(html).replace(QStringLiteral("http://h.example/p.gif"), QStringLiteral("/c/Html/Cache/p.gif"));
    }
};

class EditorViewsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the views and the body start fresh. The
    // content and its body must be set before the sync: SyncHtmlViews(true) brings the body into
    // the views, while false, used below, collects their edits into it.
    void SetUp() override
    {
        Views.SetContent(&Content);
        Views.resize(900, 600);
        Views.show();
        Content.Body = QStringLiteral("<html><head><title>t</title></head><body><p id=p>Hello</p></body></html>");
        Views.SyncHtmlViews(true);
    }
    // Waits for the script's answer. Scripts that only set a selection end in return 1, and the
    // wait is there to have the selection in place before the next step.
    QString Eval(const QString& script) { return Views.Editor()->Call(script).toString(); }
    // Declared before the views, which are given its address: members go in reverse order, so the
    // views are destroyed first.
    TBodyContent Content;
    TEditorViews Views;
};
}  // namespace

TEST_F(EditorViewsTest, EachViewWinsWhenLeft)
{
    EXPECT_TRUE(Views.HtmlMemo()->toPlainText().contains(QStringLiteral("Hello")));
    // Source edited, then the WYSIWYG page: the editor shows the source.
    Views.SetActivePage(TEditorViews::tsSource);
    // Replaces the text as typing would and leaves the memo marked as modified. setPlainText()
    // would clear that mark.
    Views.HtmlMemo()->selectAll();
    Views.HtmlMemo()->insertPlainText(QStringLiteral("<html><body><p>From source</p></body></html>"));
    Views.SetActivePage(TEditorViews::tsWysiwyg);
    // The source reaches the body character for character, without being rewritten by the browser.
    EXPECT_EQ(Content.Body, QStringLiteral("<html><body><p>From source</p></body></html>"));
    EXPECT_TRUE(Views.Editor()->Html().contains(QStringLiteral("From source")));

    // Editor edited, then the source page: the source shows the editor.
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.querySelector('p'));"
                        "document.getSelection().removeAllRanges();document.getSelection().addRange(r);return 1})()"));
    ASSERT_TRUE(Views.Editor()->InsertHtml(QStringLiteral("<b>From editor</b>")));
    // IsDirty() reads the last state the page pushed and does not ask the page, so it can lag
    // behind InsertHtml().
    ASSERT_TRUE(Wait([&] { return Views.Editor()->IsDirty(); }));
    Views.SetActivePage(TEditorViews::tsSource);
    EXPECT_TRUE(Views.HtmlMemo()->toPlainText().contains(QStringLiteral("<b>From editor</b>")));
    EXPECT_TRUE(Content.Body.contains(QStringLiteral("<b>From editor</b>")));
    // The edits are in the body now, so the flag must be down, or the next sync would take the
    // editor for edited again.
    EXPECT_FALSE(Views.Editor()->IsDirty());
    // Content changes are reported once typing pauses, not per change.
    EXPECT_TRUE(Wait([&] { return Content.Changed > 0; }, 3000));
}

TEST_F(EditorViewsTest, DirtyEditorWinsOverModifiedSource)
{
    Views.HtmlMemo()->setPlainText(QStringLiteral("<p>source</p>"));
    // setPlainText() leaves the document unmodified. The mark is set by hand so that both views
    // hold an edit when the sync comes.
    Views.HtmlMemo()->document()->setModified(true);
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.querySelector('p'));"
                        "document.getSelection().removeAllRanges();document.getSelection().addRange(r);return 1})()"));
    ASSERT_TRUE(Views.Editor()->InsertHtml(QStringLiteral("editor")));
    ASSERT_TRUE(Wait([&] { return Views.Editor()->IsDirty(); }));
    Views.SyncHtmlViews(false);
    EXPECT_TRUE(Content.Body.contains(QStringLiteral("editor")));
    EXPECT_FALSE(Views.HtmlMemo()->toPlainText().contains(QStringLiteral("<p>source</p>")));
}

TEST_F(EditorViewsTest, PasteResolvesRelativePicturesAgainstTheSourcePage)
{
    // collapse(false) leaves a caret after Hello instead of a selection, so the paste adds to the
    // paragraph.
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.querySelector('p'));"
                        "r.collapse(false);document.getSelection().removeAllRanges();document.getSelection().addRange(r);return 1})()"));
    QMimeData data;
    // The clipboard header stands in front of the HTML. SourceURL ends in a carriage return,
    // without which the address would not be taken.
    data.setHtml(QStringLiteral("Version:0.9\r\nSourceURL:http://shop.example/news/page.html\r\n<html><body>"
                                "<!--StartFragment--><img src=\"img/a.png\"><script>x()</script><!--EndFragment--></body></html>"));
    ASSERT_TRUE(Views.PasteHtml(&data));
    EXPECT_EQ(Content.PasteSource, QStringLiteral("http://shop.example/news/page.html"));
    const QString html = Views.Editor()->Html();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"http://shop.example/news/img/a.png\""))) << html.toStdString();

    // A start marker without its end marker pastes nothing.
    QMimeData broken;
    broken.setData(QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\""),
                   "<!--StartFragment--><i>lost</i>");
    EXPECT_FALSE(Views.PasteHtml(&broken));
    EXPECT_FALSE(Views.Editor()->Html().contains(QStringLiteral("lost")));
}

namespace {
// The editor holds the focus and its page the caret, after "Hello".
QWidget* FocusEditorAfterHello(TEditorViews& views)
{
    THtmlEditor* editor = views.Editor();
    // Only a widget in the active window can hold the focus, so the window comes first.
    QApplication::setActiveWindow(&views);
    editor->setFocus();
    // The web view hands its input to an inner widget, its focus proxy. Keys must be sent to that
    // widget to reach the page.
    QWidget* inEditor = editor->focusProxy() ? editor->focusProxy() : editor;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function with a result.
    EXPECT_TRUE(Wait([&] { return QApplication::focusWidget() == inEditor; }));
    // The widget's focus reaches the page a moment later, and keys typed before that could be
    // lost.
    EXPECT_TRUE(Wait([&] { return editor->Call(QStringLiteral("document.hasFocus()")).toBool(); }));
    editor->Call(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
                                "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);return 1})()"));
    return inEditor;
}
}  // namespace

// Ctrl+V and Shift+Insert paste once, whatever key follows them: the engine
// must not keep a paste of its own for the next key that reaches it. The
// sentinel letter typed last shows that every key before it has been taken.
TEST_F(EditorViewsTest, PasteKeysPasteOnceWhateverKeyFollows)
{
    // html chooses rich or plain clipboard data. nextText is what the following key types; where
    // it is empty, that key must leave the text as it is.
    const struct {
        const char* name;
        bool html;
        int key;
        Qt::KeyboardModifiers mods;
        int next;
        Qt::KeyboardModifiers nextMods;
        const char* nextText;
    } cases[] = {
        {"Ctrl+V, a letter", false, Qt::Key_V, Qt::ControlModifier, Qt::Key_X, Qt::NoModifier, "x"},
        {"Ctrl+V, Ctrl+S", false, Qt::Key_V, Qt::ControlModifier, Qt::Key_S, Qt::ControlModifier, ""},
        {"Ctrl+V, Ctrl+B", true, Qt::Key_V, Qt::ControlModifier, Qt::Key_B, Qt::ControlModifier, ""},
        {"Shift+Insert, Shift", false, Qt::Key_Insert, Qt::ShiftModifier, Qt::Key_Shift, Qt::ShiftModifier, ""},
        {"Shift+Insert, F5", true, Qt::Key_Insert, Qt::ShiftModifier, Qt::Key_F5, Qt::NoModifier, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Content.Body = QStringLiteral("<html><body><p id=p>Hello</p></body></html>");
        // Reloads the page, so that one row's paste does not count in the next.
        Views.SyncHtmlViews(true);
        QWidget* inEditor = FocusEditorAfterHello(Views);
        auto* data = new QMimeData;
        if (c.html)
            data->setHtml(QStringLiteral("<html><body><!--StartFragment--><b>Pasted</b><!--EndFragment--></body></html>"));
        else
            data->setText(QStringLiteral("Pasted"));
        QApplication::clipboard()->setMimeData(data);

        TypeKey(inEditor, c.key, c.mods);
        // The next key is held back until the paste shows, so that it really follows a finished
        // paste.
        ASSERT_TRUE(Wait([&] { return Views.Editor()->Html().contains(QStringLiteral("Pasted")); }));
        TypeKey(inEditor, c.next, c.nextMods, QString::fromLatin1(c.nextText));
        TypeKey(inEditor, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        ASSERT_TRUE(Wait([&] { return Eval(QStringLiteral("document.body.textContent")).endsWith(QLatin1Char('q')); }))
            << Eval(QStringLiteral("document.body.textContent")).toStdString();
        const QString text = Eval(QStringLiteral("document.body.textContent"));
        EXPECT_EQ(text.count(QStringLiteral("Pasted")), 1) << text.toStdString();
        // First row: Hello, Pasted, x and q give HelloPastedxq; the other rows give HelloPastedq.
        // textContent leaves out markup, so the bold that Ctrl+B may switch on does not matter.
        EXPECT_EQ(text.toStdString(), std::string("HelloPasted") + c.nextText + "q");
    }
}

// The palette names its colours in the interface language.
TEST(EditorDialogs, PaletteSpeaksTheInterfaceLanguage)
{
    SetLanguageRows({{"qsColorBlack", "Noir", "Black", ""}, {"qsColorNavy", "Bleu marine", "Navy blue", ""}});
    for (const auto& [language, black, navy] : {std::tuple{"fr", "Noir", "Bleu marine"}, std::tuple{"us", "Black", "Navy blue"}}) {
        SetLanguage(language);
        TColorButton button;
        const QList<QAction*> actions = button.menu()->actions();
        ASSERT_GE(actions.size(), 9);
        EXPECT_EQ(actions[1]->text(), QString::fromUtf8(black)) << language;
        EXPECT_EQ(actions[8]->text(), QString::fromUtf8(navy)) << language;
    }
    // Rows and language outlast the test, so later tests get an empty table and French.
    SetLanguageRows({});
    SetLanguage("fr");
}

namespace {
QPushButton* Browse(QWidget* dialog, const char* name)
{
    // Looks through all descendants by object name and takes the first match. The result is null
    // when there is none, so a caller that skips the check relies on the button being there.
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>(QLatin1String(name));
    return buttons.isEmpty() ? nullptr : buttons.first();
}
}  // namespace

// Every picture browse button and the double click on a picture open the
// program's picture dialog (file kind 1, its remembered folder); the sound
// browse button its sound dialog (kind 2).
TEST_F(EditorViewsTest, FileBrowsingGoesThroughTheProgramsDialogs)
{
    // A dialog the program should not open is closed at once, so that it
    // fails the test instead of waiting for a user.
    TWindowWatch closer([](QWidget* w, int) {
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
    // Stands in for the program's file dialogs: a click takes its answer from OpenAnswers, and the
    // request is noted in Calls.
    TShellFixture shell;
    const QString folder = test_env::NewFolder(QStringLiteral("browse"));
    // The width of 8 is checked below as NaturalWidth, which shows that the dialog read the file
    // and not just its name.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString picture = folder + QStringLiteral("/green.png");
    ASSERT_TRUE(image.save(picture));

    TImageDialog insert;
    shell.OpenAnswers = {{picture}};
    ASSERT_NE(Browse(&insert, "BtnPictureBrowse"), nullptr);
    Browse(&insert, "BtnPictureBrowse")->click();
    EXPECT_EQ(insert.FSource->text(), picture);
    EXPECT_EQ(insert.NaturalWidth, 8);

    TImgReplaceForm replace{QString()};
    shell.OpenAnswers = {{picture}};
    Browse(&replace, "BtnPictureBrowse")->click();
    EXPECT_EQ(replace.Address(), picture);

    TTableDialog table;
    shell.OpenAnswers = {{picture}};
    Browse(&table, "BtnPictureBrowse")->click();

    TSoundForm sound{QString()};
    shell.OpenAnswers = {{folder + QStringLiteral("/tune.mid")}};
    Browse(&sound, "BtnSoundBrowse")->click();
    EXPECT_EQ(sound.Address(), folder + QStringLiteral("/tune.mid"));

    Views.Editor()->LoadHtml(QStringLiteral("<html><body><p>a<img id=i src=\"old.png\">b</p></body></html>"));
    ASSERT_TRUE(Views.Editor()->WaitReady());
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNode(document.getElementById('i'));"
                        "document.getSelection().removeAllRanges();document.getSelection().addRange(r);K.push();return 1})()"));
    ASSERT_TRUE(Wait([&] { return Views.Editor()->ImageSelected(); }));
    shell.OpenAnswers = {{picture}};
    // Called as the page would after a double click, with the tag name in capitals as the DOM
    // gives it.
    Views.Editor()->OnDoubleClick(QStringLiteral("IMG"));
    EXPECT_TRUE(Wait([&] { return Views.Editor()->Html().contains(QStringLiteral("green.png")); }))
        << Views.Editor()->Html().toStdString();

    // In order: picture, replacement, table, sound, double click. The kind follows the name, so a
    // wrong dialog or a missing request shows up here.
    EXPECT_EQ(shell.Calls, (std::vector<std::string>{"ExecOpenDialog 1", "ExecOpenDialog 1", "ExecOpenDialog 1",
                                                     "ExecOpenDialog 2", "ExecOpenDialog 1"}));
    EXPECT_EQ(closer.Count(), 0) << closer.Names().join(u',').toStdString();
}

TEST(EditorDialogs, TableDefaultsAndRanges)
{
    TTableDialog dialog;
    dialog.SetInsertMode();
    EXPECT_EQ(dialog.Rows(), 2);
    EXPECT_EQ(dialog.Columns(), 5);
    EXPECT_EQ(editor::TableAttributeText(dialog.TableAttrs(nullptr)),
              QStringLiteral("border=1 cellPadding=1 cellSpacing=1 width=75%"));
    EXPECT_TRUE(dialog.CellsEnabled());
    // Pixels allow 5000, percent limits to 100.
    dialog.FWidthUnit->setCurrentIndex(1);
    dialog.FWidth->setText(QStringLiteral("800"));
    EXPECT_EQ(dialog.FWidth->Value(), 800);
    dialog.FWidthUnit->setCurrentIndex(0);
    EXPECT_EQ(dialog.FWidth->text(), QStringLiteral("100"));
    dialog.FRows->setText(QStringLiteral("99999"));
    EXPECT_EQ(dialog.FRows->text(), QStringLiteral("5000"));
    // Letters cannot be typed.
    QString typed = QStringLiteral("12a");
    int pos = 3;
    // Invalid, and not Intermediate, is what makes a line edit refuse the key.
    EXPECT_EQ(dialog.FRows->validator()->validate(typed, pos), QValidator::Invalid);
    // Pasted text that is not a number becomes 0.
    dialog.FCols->setText(QStringLiteral("abc"));
    EXPECT_EQ(dialog.FCols->text(), QStringLiteral("0"));

    // Properties of a table with the caret outside any cell.
    TTableDialog props;
    props.SetFromTags(3, 4, QStringLiteral("<table border=0 cellspacing=2 width=\"400\" bgcolor=\"#FF0000\" align=center>"),
                      QString(), false, nullptr);
    EXPECT_FALSE(props.CellsEnabled());
    EXPECT_EQ(props.FWidthUnit->currentIndex(), 1);
    // A padding the tag does not name comes out as 0, not as the 1 a new table gets. The width 400
    // without a percent sign selected pixels, unit index 1.
    EXPECT_EQ(editor::TableAttributeText(props.TableAttrs(nullptr)),
              QStringLiteral("border=0 cellPadding=0 cellSpacing=2 width=400 bgcolor=\"#FF0000\" Align=\"center\""));
}

TEST(EditorDialogs, ImageProportionsAndUnits)
{
    TImageDialog dialog;
    dialog.NaturalWidth = 300;
    dialog.NaturalHeight = 150;
    dialog.SetSize(editor::ImageSizeFromAttrs(QStringLiteral("<img src=x>"), 300, 150));
    dialog.FSized->setChecked(true);
    dialog.FProportions->setChecked(true);
    dialog.FWidth->setText(QStringLiteral("100"));
    // setText() does not emit textEdited as typing does, so the handler is called directly. 100 *
    // 150 / 300 gives the height 50.
    dialog.OnWidthEdited();
    EXPECT_EQ(dialog.FHeight->Value(), 50);
    EXPECT_EQ(dialog.SizeMarkup(), QStringLiteral("width=\"100\" height=\"50\" "));
    // Index 1 is percent here, while in the table dialog it is pixels.
    dialog.FWidthUnit->setCurrentIndex(1);
    EXPECT_EQ(dialog.FWidth->Value(), 100);
    // isHidden() and not isVisible(): the dialog is not shown, so isVisible() would be false for
    // all its fields.
    EXPECT_TRUE(dialog.FProportions->isHidden());
    dialog.FWidth->setText(QStringLiteral("50"));
    dialog.FHeight->SetValue(150);
    EXPECT_EQ(dialog.SizeMarkup(), QStringLiteral("width=\"50%\" "));
}

TEST_F(EditorViewsTest, SoundImageReplacementAndPopupStates)
{
    Views.SetBackgroundSound(QStringLiteral("Html/Included/tune.mid"));
    EXPECT_EQ(Views.Editor()->BackgroundSounds(), 1);
    EXPECT_FALSE(Views.Editor()->Html().contains(QStringLiteral("id=\"bgsound\"")));
    Views.SetBackgroundSound(QString());
    EXPECT_EQ(Views.Editor()->BackgroundSounds(), 0);

    // Replacing with the size kept keeps the previous width and height.
    Views.Editor()->LoadHtml(QStringLiteral("<html><body><p>a<img id=i src=\"old.png\" width=120 height=60>b</p></body></html>"));
    ASSERT_TRUE(Views.Editor()->WaitReady());
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNode(document.getElementById('i'));"
                        "document.getSelection().removeAllRanges();document.getSelection().addRange(r);K.push();return 1})()"));
    ASSERT_TRUE(Wait([&] { return Views.Editor()->ImageSelected(); }));
    // BuildPopup() hands the menu to its caller, which has to delete it.
    std::unique_ptr<QMenu> popup(Views.BuildPopup());
    auto action = [&](const char* name) { return popup->findChild<QAction*>(QLatin1String(name)); };
    EXPECT_TRUE(action("pmReplaceImage")->isEnabled());
    EXPECT_TRUE(action("pmImageProperties")->isVisible());
    EXPECT_FALSE(action("pmTableProperties")->isVisible());
    EXPECT_FALSE(action("pmInsertRow")->isEnabled());
    // The main menu's twins follow.
    QMenu main, sub;
    main.addMenu(&sub);
    QAction* twin = sub.addAction(QStringLiteral("x"));
    // A twin is found by name: the popup's entry name followed by Edit.
    twin->setObjectName(QStringLiteral("pmInsertRowEdit"));
    // addMenu() does not make main the parent, so a search through main's children would miss the
    // entry. sub is declared last and destroyed first, which takes it out of main before main
    // deletes its children.
    sub.setParent(&main);
    Views.UpdateTwins(popup.get(), &main);
    EXPECT_FALSE(twin->isEnabled());

    Views.ReplaceImage(QStringLiteral("new.png"), true);
    const QString html = Views.Editor()->Html();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"new.png\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("width=\"120\""))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("height=\"60\""))) << html.toStdString();
}

namespace {
// Tracked links as a content model keeps them.
struct TTrackingContent : TBodyContent {
    QStringList Tracked;
    QString Unsub;
    int UnsubscribeKind() const override { return 1; }
    QString UnsubscribeKindText() const override { return QStringLiteral("page"); }
    // The flag is written for an untracked address too, and the pointer must not be null.
    bool FindTrackedLink(const QString& url, bool* unsubscribe) override
    {
        *unsubscribe = url == Unsub;
        return Tracked.contains(url);
    }
};
}  // namespace

TEST(EditorDialogs, LinkTypesSwitchesAndOk)
{
    TTrackingContent content;
    content.Tracked = {QStringLiteral("http://a.fr"), QStringLiteral("http://bye.fr")};
    content.Unsub = QStringLiteral("http://bye.fr");
    TLinkDialog dialog(&content);
    dialog.UnsubscribeLink = content.Unsub;
    // The empty address and the two false flags make a new link, which starts as http with
    // tracking on. The address list drops the duplicate and is sorted: three entries in, a.fr then
    // b.fr out.
    dialog.Setup(QString(), false, false, {QStringLiteral("http://b.fr"), QStringLiteral("http://a.fr"), QStringLiteral("http://a.fr")});
    EXPECT_EQ(dialog.Type(), editor::LinkTypeHttp);
    EXPECT_TRUE(dialog.Track());
    EXPECT_EQ(dialog.FAddress->count(), 2);
    EXPECT_EQ(dialog.FAddress->itemText(0), QStringLiteral("http://a.fr"));

    dialog.FAddress->setEditText(QStringLiteral("https://shop.fr"));
    // Setting a combo box by code does not emit activated, which stands for a choice by the user,
    // so the test emits it. Index 4 is http, and its prefix replaces the https typed.
    emit dialog.FType->activated(4);
    EXPECT_EQ(dialog.FAddress->currentText(), QStringLiteral("http://shop.fr"));
    // A type that cannot be tracked clears and disables both switches.
    dialog.FType->setCurrentIndex(7);
    emit dialog.FType->activated(7);
    EXPECT_FALSE(dialog.FTrack->isEnabled());
    EXPECT_FALSE(dialog.Track());
    QString address;
    ASSERT_TRUE(dialog.Accept(&address));
    EXPECT_EQ(address, QStringLiteral("news:shop.fr"));

    // An existing tracked unsubscribe link shows the unsubscribe text.
    TLinkDialog existing(&content);
    existing.Setup(QStringLiteral("http://bye.fr"), true, true, {});
    EXPECT_FALSE(existing.FAddress->isEnabled());
    EXPECT_TRUE(existing.FAddress->currentText().endsWith(QStringLiteral(" (page)")));
    existing.UnsubscribeLink = content.Unsub;
    ASSERT_TRUE(existing.Accept(&address));
    // The field shows a description, but Accept() must give back the link itself.
    EXPECT_EQ(address, QStringLiteral("http://bye.fr"));

    // A whole address pasted under "http://" keeps its own scheme, and the
    // type list follows it (with the switches of that type).
    for (const auto& [pasted, type, trackable] :
         {std::tuple{"https://shop.fr/promo", 5, true}, {"mailto:contact@shop.fr", 6, true},
          {"file:///home/anne/tarif.pdf", 1, false}, {"ftp://files.shop.fr/tarif.pdf", 2, true}}) {
        TLinkDialog paste(&content);
        paste.Setup(QString(), false, false, {});
        ASSERT_EQ(paste.Type(), editor::LinkTypeHttp);
        paste.FAddress->setEditText(QString::fromLatin1(pasted));
        // No event has run since the paste, so the edit timer cannot have fired: Accept() has to
        // settle the type itself.
        ASSERT_TRUE(paste.Accept(&address));
        EXPECT_EQ(address.toStdString(), pasted);
        EXPECT_EQ(paste.FAddress->currentText().toStdString(), pasted);
        EXPECT_EQ(paste.Type(), type) << pasted;
        // Tracking follows the type found: file, type 1, cannot be tracked and ends with the
        // switch off.
        EXPECT_EQ(paste.Track(), trackable) << pasted;
    }
    // The type follows as soon as the edit timer fires.
    TLinkDialog pasted(&content);
    pasted.Setup(QString(), false, false, {});
    pasted.FAddress->setEditText(QStringLiteral("https://shop.fr"));
    EXPECT_TRUE(Wait([&] { return pasted.Type() == 5; }, 2000));
    EXPECT_EQ(pasted.FAddress->currentText(), QStringLiteral("https://shop.fr"));

    // A typed address that is already tracked turns "track" on once the timer fires.
    TLinkDialog typed(&content);
    typed.Setup(QString(), false, false, {});
    // Tracking starts on, so it is switched off first; otherwise the check would hold without the
    // timer.
    typed.FTrack->setChecked(false);
    typed.FAddress->setEditText(QStringLiteral("http://a.fr"));
    EXPECT_TRUE(Wait([&] { return typed.FTrack->isChecked(); }, 2000));
}

TEST_F(EditorViewsTest, TextImportExportAndMergeFields)
{
    const QString path = test_env::Home() + QStringLiteral("/message.txt");
    test_env::WriteFile(path, "Bonjour {Prénom},\nà bientôt.");
    ASSERT_TRUE(Views.ImportText(path));
    EXPECT_EQ(Views.ActivePage(), TEditorViews::tsText);
    EXPECT_EQ(Views.TextMemo()->toPlainText(), QStringLiteral("Bonjour {Prénom},\nà bientôt."));
    // The field goes in at the cursor, so the cursor is sent to the end first.
    Views.TextMemo()->moveCursor(QTextCursor::End);
    Views.InsertMergeField(QStringLiteral("{$Date}"));
    const QString out = test_env::Home() + QStringLiteral("/out.txt");
    ASSERT_TRUE(Views.ExportText(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so a carriage return added on export would
    // show.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("Bonjour {Prénom},\nà bientôt.{$Date}"));
}

// A text file comes in whatever its encoding: Windows-1252, UTF-8 with or
// without its byte-order mark, UTF-16 in either order with its mark, all
// show the same letters (read as the recipient files are). A file that
// cannot be read or is no text is refused with a word, and the text part
// stays as it was.
TEST_F(EditorViewsTest, TextImportReadsEitherEncoding)
{
    // The euro sign matters: byte 80 hex is the euro in Windows-1252 but a control character in
    // Latin-1.
    const QString expected = QStringLiteral("Café crème brûlée à 4,50 €");
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    for (QChar c : expected) {
        utf16le += char(c.unicode() & 0xFF);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    // The first literal is split after E9, because a hex escape would take the following e as
    // another digit.
    const std::pair<const char*, QByteArray> files[] = {
        {"cp1252.txt", QByteArray("Caf\xE9 cr\xE8me br\xFBl\xE9" "e \xE0 4,50 \x80")},
        {"utf8.txt", expected.toUtf8()},
        {"utf8bom.txt", QByteArray("\xEF\xBB\xBF") + expected.toUtf8()},
        {"utf16le.txt", utf16le},
        {"utf16be.txt", utf16be},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = test_env::Home() + QLatin1Char('/') + QLatin1String(name);
        test_env::WriteFile(path, bytes);
        ASSERT_TRUE(Views.ImportText(path));
        EXPECT_EQ(Views.TextMemo()->toPlainText(), expected) << name;
    }

    // Each refusal is said once, in the user's language, naming the file and why.
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    // The refusals are checked against French sentences, so the language files must be open before
    // the imports.
    OpenLanguageFiles();
    SetLanguage("fr");
    QStringList said;
    // Set before the refused imports: it notes a box's words and presses its button, so the import
    // can go on.
    TWindowWatch answer([&](QWidget* box, int) {
        said << WindowMessage(box);
        Click(box, "BtnOk");
    });
    // A picture's first bytes and 200 control bytes under a .txt name: the content decides, not
    // the extension.
    QByteArray picture("\x89PNG\r\n\x1A\n");
    for (int i = 0; i < 200; ++i)
        picture += char(i % 7);
    const QString png = test_env::WriteFile(test_env::Home() + QStringLiteral("/photo.txt"), picture);
    const QString folder = test_env::Home() + QStringLiteral("/folder.txt");
    QDir().mkpath(folder);
    for (const QString& path : {png, folder, test_env::Home() + QStringLiteral("/missing.txt")})
        EXPECT_FALSE(Views.ImportText(path)) << path.toStdString();
    EXPECT_EQ(Views.TextMemo()->toPlainText(), expected);
    ASSERT_EQ(said.size(), 3);
    EXPECT_TRUE(said[0].contains(QStringLiteral("photo.txt"))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("folder.txt"))) << said[1].toStdString();
    EXPECT_TRUE(said[2].contains(QStringLiteral("missing.txt"))) << said[2].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("Ce fichier n'est pas un fichier texte."))) << said[0].toStdString();
    EXPECT_TRUE(said[1].contains(QStringLiteral("C'est un dossier et non un fichier."))) << said[1].toStdString();

    // Letters the text part cannot hold show as "?", and the word names their lines.
    QByteArray letters("\xFF\xFE");
    for (QChar c : QStringLiteral("Café\r\nŁódź\r\nfin"))
        letters += QByteArray(1, char(c.unicode() & 0xFF)) + char(c.unicode() >> 8);
    ASSERT_TRUE(Views.ImportText(test_env::WriteFile(test_env::Home() + QStringLiteral("/lodz.txt"), letters)));
    EXPECT_EQ(Views.TextMemo()->toPlainText(), QStringLiteral("Café\n?ód?\nfin"));
    ASSERT_EQ(said.size(), 4);
    EXPECT_TRUE(said[3].contains(QStringLiteral("2 caractère(s)"))) << said[3].toStdString();
    EXPECT_TRUE(said[3].contains(QStringLiteral("ligne(s) 2."))) << said[3].toStdString();
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

// Typed text is HTML: its references go through the content model, and a
// replacement goes over the selection.
TEST_F(EditorViewsTest, InsertAndReplaceTypedHtml)
{
    ASSERT_TRUE(Views.Editor()->WaitReady());
    Eval(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
                        "document.getSelection().removeAllRanges();document.getSelection().addRange(r);K.push();return 1})()"));
    // The selection must have reached the editor's mirror before the replacement is asked for.
    ASSERT_TRUE(Wait([&] { return Views.Editor()->SelectionLength() > 0; }));
    const int changed = Content.Changed;
    ASSERT_TRUE(Views.InsertTypedHtml(QStringLiteral("<b>Bye</b> <img src=\"http://h.example/p.gif\">"), true));
    const QString html = Views.Editor()->Html();
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Bye</b>"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("Hello"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"/c/Html/Cache/p.gif\""))) << html.toStdString();
    EXPECT_GT(Content.Changed, changed);
}

// Pictures of the campaign are files on disk: the edited page shows them.
TEST_F(EditorViewsTest, CampaignPicturesShowInTheEditor)
{
    const QString folder = test_env::NewFolder(QStringLiteral("pictures"));
    // 7 by 5, so the naturalWidth of 7 checked below shows that this file was decoded; a picture
    // that failed to load gives 0.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/red.png")));
    Content.Body = QStringLiteral("<html><body><img id=i src=\"%1/red.png\"></body></html>").arg(folder);
    Views.SyncHtmlViews(true);
    ASSERT_TRUE(Views.Editor()->WaitReady());
    // Pictures can still be loading when the document is ready, so the width is polled.
    EXPECT_TRUE(Wait([&] { return Eval(QStringLiteral("String(document.getElementById('i').naturalWidth)")) == QLatin1String("7"); }));
    // The stored address is kept as written.
    EXPECT_TRUE(Views.Editor()->Html().contains(QStringLiteral("src=\"%1/red.png\"").arg(folder)));
}

// Page properties change what the user changed: a new background colour on
// a page without margins leaves the margins unset, and a margin set in the
// dialog is written.
TEST_F(EditorViewsTest, PagePropertiesKeepUnsetMarginsUnset)
{
    ASSERT_TRUE(Views.Editor()->WaitReady());
    Views.SetActivePage(TEditorViews::tsWysiwyg);
    // Keeps the body's opening tag alone, so that words in the content cannot match.
    auto body = [this] { return Eval(QStringLiteral("document.body.outerHTML.split('>')[0]")); };
    ASSERT_FALSE(body().contains(QStringLiteral("margin")));
    const struct {
        const char* colour;
        const char* top;  // typed in the dialog; empty: left as shown
        bool margins;  // the top margin is then set
    } steps[] = {{"#ffcc00", "", false}, {"#00ccff", "12", true}};
    for (const auto& step : steps) {
        // Set before PageProperties(), which opens the dialog: the watch fills it in and accepts
        // it while the call runs.
        TWindowWatch answer;
        answer.OnEach<TPageDialog>([&](TPageDialog* dialog) {
            dialog->FBg->SetColor(QColor(QString::fromLatin1(step.colour)));
            if (*step.top)
                dialog->FTop->setText(QString::fromLatin1(step.top));
            dialog->accept();
        });
        Views.PageProperties();
        answer.Stop();
        // The + 1 skips the # sign, and case is ignored, so neither way of writing the colour
        // matters.
        ASSERT_TRUE(Wait([&] { return body().contains(QString::fromLatin1(step.colour + 1), Qt::CaseInsensitive); }))
            << body().toStdString();
        // The dialog was not given a left margin in either step, so the attribute must stay away.
        EXPECT_FALSE(body().contains(QStringLiteral("leftmargin"))) << body().toStdString();
        EXPECT_EQ(body().contains(QStringLiteral("topmargin=\"12\"")), step.margins) << body().toStdString();
    }
}

// The page dialog's preview shows a web background from its cached copy.
TEST(EditorDialogs, PagePreviewShowsAWebBackgroundFromTheCache)
{
    const QString folder = test_env::NewFolder(QStringLiteral("page-preview"));
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(folder + QStringLiteral("/bg.png")));
    TPageDialog dialog;
    QStringList asked;
    // Must be set before SetProperties(), which asks for the picture.
    dialog.CachedPicture = [&](const QString& url) {
        asked << url;
        return folder + QStringLiteral("/bg.png");
    };
    dialog.SetProperties({{QStringLiteral("background"), QStringLiteral("http://h.example/bg.png")}});
    EXPECT_EQ(asked, QStringList{QStringLiteral("http://h.example/bg.png")});
    const QImage shown = dialog.FPreview->pixmap().toImage();
    // Read near the far corner: a background drawn just once at the top left of a larger preview
    // would not reach it.
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(Qt::blue));
}
