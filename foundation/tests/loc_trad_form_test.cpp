// Window translation from the rows named after a window.
#include "foundation/msg_dialog.h"
#include "foundation/trad_form.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "foundation/testing/window_watch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads the fixture file as UTF-8 and converts it to cp1252 first, since the parser is given
// cp1252 bytes. The file is opened anew for each test, so no test sees rows changed by another.
std::vector<TLangRow> FixtureRows()
{
    QFile f(QStringLiteral(KESTRAP_TEST_DATA_DIR "/loc/languages.bdd"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<TLangRow> rows;
    ParseLanguageFile(cp1252::FromUtf8(f.readAll().toStdString()), rows);
    return rows;
}

// The small window of the fixture rows "fixture.*".
class TFixtureForm : public QDialog, public TTradForm {
public:
    // QDialog is the first base, so it is fully built by the time TTradForm receives the pointer.
    // The widgets and their names must exist before TranslateForm runs, because the rows find them
    // by object name.
    explicit TFixtureForm(bool translateNow) : TTradForm(this)
    {
        // This name is the first part of the keys, as in "fixture.Label1.Colour"; it must be set
        // before the translation.
        setObjectName(QStringLiteral("fixture"));
        Label1 = Make<QLabel>("Label1");
        Memo1 = Make<QPlainTextEdit>("Memo1");
        List1 = Make<QListWidget>("List1");
        Button1 = Make<QPushButton>("Button1");
        Edit1 = Make<QLineEdit>("Edit1");
        Empty = Make<QLabel>("Empty");
        // With a text already there, the later check for an empty one proves that an empty row
        // overwrites it; an untouched label would have passed as well.
        Empty->setText(QStringLiteral("placeholder"));
        // A dialog opened over this window: its widgets are not this window's.
        Over = new QDialog(this);
        Over->setObjectName(QStringLiteral("Over"));
        auto* over = Over;
        Ghost = new QLabel(QStringLiteral("dialog's own"), over);
        Ghost->setObjectName(QStringLiteral("Ghost"));
        // Without this call the form stays untranslated until Qt polishes it, which is the path of
        // the second test.
        if (translateNow)
            TranslateForm();
    }
    // The form is the parent, so Qt deletes the widget with it. The object name is the middle part
    // of the dictionary key.
    template <class T>
    T* Make(const char* name)
    {
        auto* w = new T(this);
        w->setObjectName(QLatin1String(name));
        return w;
    }
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QListWidget* List1;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QLabel* Empty;
    QLabel* Ghost;
    QDialog* Over;
};

// Gathers the texts in list order, so one comparison checks number, order and content.
QStringList Items(QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Loads the fixture dictionary in "us" and diverts complaints into a set for each test. The sink
// holds a pointer to the fixture, so TearDown must put the old one back before the object goes
// away.
class TradFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLanguageRows(FixtureRows());
        SetLanguage("us");
        FOld = SetLocalizationSink([this](const std::string& key) { Complaints.insert(key); });
    }
    void TearDown() override
    {
        SetLocalizationSink(FOld);
        CloseLanguageFiles();
    }
    // A set, because the tests compare which keys were complained of and not how often or in what
    // order.
    std::set<std::string> Complaints;
    TLocalizationSink FOld;
};

// The form is never shown: the constructor's own TranslateForm call is enough to fill title,
// texts, items and hint.
TEST_F(TradFormTest, AppliesTheRowsOfItsName)
{
    TFixtureForm form(true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Test window"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Full\nname"));
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(Items(form.List1), (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("&Validate"));
    EXPECT_EQ(form.Button1->toolTip(), QStringLiteral("Yes"));  // through its alias
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("Write here"));  // key and name in other cases
    // The row exists but has no text: the label is emptied and the key is still complained of, as
    // the set below shows.
    EXPECT_EQ(form.Empty->text(), QString());
    EXPECT_EQ(form.Ghost->text(), QStringLiteral("dialog's own"));
    EXPECT_EQ(form.Over->windowTitle(), QStringLiteral("Choose"));  // the dialog itself is a component
    // A missing component (also when a dialog over the window has one of
    // that name), a property no widget has, a key naming no property and an
    // empty text are reported; "Lines.Count" is not a text and is passed over
    // quietly; the rows of "fixtureOther" are not this window's.
    EXPECT_EQ(Complaints, (std::set<std::string>{"fixture.Ghost.Caption", "fixture.Label1.Colour",
                                                 "fixture.Empty.Caption", "fixture."}));
}

TEST_F(TradFormTest, TranslatesWhenPolishedAndAgainAfterASwitch)
{
    auto form = std::make_unique<TFixtureForm>(false);
    EXPECT_EQ(form->Label1->text(), QString());
    // Delivers the polish event without showing the window, so the translation can be seen
    // happening at that moment.
    form->ensurePolished();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Full\nname"));

    // Nothing is called on the form itself: the switch reaches the windows that are still alive.
    SwitchLanguage("FR");
    EXPECT_EQ(form->windowTitle(), cp1252::ToQString(cp1252::FromUtf8("Fenêtre d'essai")));
    EXPECT_EQ(Items(form->List1), (QStringList{"Un", "Deux", "Trois"}));
    EXPECT_EQ(form->Button1->toolTip(), QStringLiteral("Oui"));

    // No check follows the second switch; what is tested is that it runs through without touching
    // the deleted form.
    form.reset();  // a closed window is no longer translated
    SwitchLanguage("US");
}

// One row of the table: Make builds the target under the owner, Property is the last part of a
// dictionary key, and Read fetches the text back from the widget.
struct PropertyCase {
    const char* Name;
    std::function<QObject*(QWidget* owner)> Make;
    const char* Property;
    std::function<QString(QObject*)> Read;
    const char* Expected;  // nullptr: no such text property
};

// Calls SetDictionaryProperty directly, with no dictionary between. The rows mix "Caption" with
// "caption" and "Items.Text" with "Tabs.text", so the names must be matched without regard to
// case.
TEST_F(TradFormTest, PropertyTableMapsOntoQt)
{
    const PropertyCase cases[] = {
        {"group caption", [](QWidget* o) { return new QGroupBox(o); }, "Caption",
         [](QObject* t) { return static_cast<QGroupBox*>(t)->title(); }, "V1\nV2"},
        {"tab page caption",
         [](QWidget* o) {
             auto* tabs = new QTabWidget(o);
             // Created without a parent because addTab takes the page over; the page and not the
             // tab widget is the target here.
             auto* page = new QWidget;
             tabs->addTab(page, QStringLiteral("old"));
             return page;
         },
         "Caption",
         [](QObject* t) {
             // Qt keeps a page inside the tab widget's internal stack, so the tab widget is two
             // parents up.
             auto* tabs = static_cast<QTabWidget*>(static_cast<QWidget*>(t)->parentWidget()->parentWidget());
             return tabs->tabText(0);
         }, "V1\nV2"},
        {"action caption", [](QWidget* o) { return new QAction(o); }, "caption",
         [](QObject* t) { return static_cast<QAction*>(t)->text(); }, "V1\nV2"},
        {"action hint", [](QWidget* o) { return new QAction(o); }, "Hint",
         [](QObject* t) { return static_cast<QAction*>(t)->toolTip(); }, "V1\nV2"},
        {"menu caption", [](QWidget* o) { return new QMenu(o); }, "Caption",
         [](QObject* t) { return static_cast<QMenu*>(t)->title(); }, "V1\nV2"},
        {"combo items",
         [](QWidget* o) {
             auto* c = new QComboBox(o);
             c->addItems({"a", "b"});
             // The second item is chosen so that a refill that loses the selection shows: it would
             // read "V1,V2,V1" instead of "V1,V2,V2".
             c->setCurrentIndex(1);
             return c;
         },
         "Items.Text",
         [](QObject* t) {
             auto* c = static_cast<QComboBox*>(t);
             return c->itemText(0) + "," + c->itemText(1) + "," + c->currentText();
         }, "V1,V2,V2"},
        {"tab texts",
         [](QWidget* o) {
             auto* tabs = new QTabWidget(o);
             tabs->addTab(new QWidget, QStringLiteral("a"));
             tabs->addTab(new QWidget, QStringLiteral("b"));
             return tabs;
         },
         "Tabs.text",
         [](QObject* t) {
             auto* tabs = static_cast<QTabWidget*>(t);
             return tabs->tabText(0) + "," + tabs->tabText(1);
         }, "V1,V2"},
        {"Qt property by name", [](QWidget* o) { return new QLineEdit(o); }, "PlaceholderText",
         [](QObject* t) { return static_cast<QLineEdit*>(t)->placeholderText(); }, "V1\nV2"},
        {"no such property", [](QWidget* o) { return new QLabel(o); }, "Flavour", [](QObject*) { return QString(); }, nullptr},
        {"a list property of a label", [](QWidget* o) { return new QLabel(o); }, "Items.text",
         [](QObject*) { return QString(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new owner for each case; it deletes the target when the round ends.
        QWidget owner;
        QObject* target = c.Make(&owner);
        // The value has two lines on purpose: a caption keeps "V1\nV2" whole, while a list
        // property gives V1 to the first entry and V2 to the second.
        EXPECT_EQ(SetDictionaryProperty(target, QLatin1String(c.Property), QStringLiteral("V1\nV2")), c.Expected != nullptr);
        if (c.Expected) {
            EXPECT_EQ(c.Read(target), QString::fromUtf8(c.Expected));
        }
    }
}

// A key the dictionary lacks is said in a box and put on the clipboard.
TEST(LocalizationMessage, PutsTheKeyOnTheClipboardAndShowsIt)
{
    TWindowWatch watch;
    // An empty dictionary still counts as loaded, so a missing key is complained of; after
    // CloseLanguageFiles it would be answered quietly.
    SetLanguageRows({});
    SetLocalizationSink({});
    InstallLocalizationMessage();
    QString shown;
    // Must be set before the events are processed: the box waits for an answer, and the click on
    // Ok is what closes it.
    watch.OnNext([&shown](QWidget* w, int) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(Translate("qsNotThere"), "qsNotThere");
    // Translate has already returned the key; the box only comes up once events are processed.
    QApplication::processEvents();
    SetPlainMessageHook({});
    CloseLanguageFiles();
    EXPECT_EQ(shown, QStringLiteral("Localization Error : qsNotThere (in clipboard)"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("qsNotThere"));
}

}  // namespace
