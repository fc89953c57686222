// One language at a time: the main window, its menus, pages, tabs and
// dialogs show no text of the other language; each menu's accelerators are
// distinct; a run-time switch retranslates the open window and keeps what
// was typed on the pages.
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/options_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/sending/send_host.h"
#include "app/campaigns/campaign_forms.h"
#include "app/shell/tests/window_start.h"
#include "content/content_header_view.h"
#include "content/editor/editor_dialogs.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/data_list.h"
#include "datalist/engine_captions.h"
#include "datalist/key_list.h"
#include "datalist/row.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grille.h"
#include "datalist/grid/key_view.h"
#include "foundation/data_folder.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "test_env.h"
#include "tracking/report/stats_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <map>
#include <set>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// A text as the dictionary and a widget compare: no accelerator marks, line
// breaks and runs of blanks as one blank.
QString Normal(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    text.replace(QLatin1Char('|'), QLatin1Char(' '));
    return text.simplified();
}

// The texts of one column of the dictionary that the other column never has.
QSet<QString> OnlyIn(bool french)
{
    QSet<QString> mine, theirs;
    for (const TLangRow& row : LanguageRows()) {
        const QString fr = Normal(cp1252::ToQString(row.French)), en = Normal(cp1252::ToQString(row.Other));
        (french ? mine : theirs) << fr;
        (french ? theirs : mine) << en;
    }
    QSet<QString> only;
    for (const QString& t : mine)
        if (!t.isEmpty() && !theirs.contains(t))
            only << t;
    return only;
}

// Every text a user can see on a widget tree, with where it was found.
class TTextSweep {
public:
    void Add(const QString& text, const QString& where)
    {
        QString t = text;
        if (Qt::mightBeRichText(t))
            t = QTextDocumentFragment::fromHtml(t).toPlainText();
        t = Normal(t);
        if (!t.isEmpty())
            Found.insert({t, where});
    }
    void AddActions(const QList<QAction*>& actions, const QString& where)
    {
        for (QAction* a : actions) {
            if (!a->isVisible())
                continue;
            Add(a->text(), where + QLatin1Char('/') + a->objectName());
            Add(a->toolTip(), where + QLatin1Char('/') + a->objectName() + QLatin1String(" tip"));
            if (QMenu* sub = a->menu())
                AddMenu(sub, where + QLatin1Char('/') + a->objectName());
        }
    }
    void AddMenu(QMenu* menu, const QString& where)
    {
        emit menu->aboutToShow();  // menus filled when they open
        Add(menu->title(), where);
        AddActions(menu->actions(), where);
    }
    void AddVisible(QWidget* root)
    {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            if (!w->isVisible())
                continue;
            const QString where = w->metaObject()->className() + QLatin1Char(':') + w->objectName();
            if (w->isWindow())
                Add(w->windowTitle(), where + QLatin1String(" title"));
            Add(w->toolTip(), where + QLatin1String(" tip"));
            if (auto* l = qobject_cast<QLabel*>(w))
                Add(l->text(), where);
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                Add(b->text(), where);
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                Add(g->title(), where);
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                Add(e->placeholderText(), where);
            else if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
                for (int i = 0; i < c->count(); ++i)
                    Add(c->itemText(i), where);
            if (auto* bar = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < bar->count(); ++i)
                    if (bar->isTabVisible(i))
                        Add(bar->tabText(i), where);
            if (auto* grid = dynamic_cast<TCustomGrille*>(w))
                for (int i = 0; i < grid->GetColCount(); ++i)
                    Add(cp1252::ToQString(grid->GetCol(i)->Caption), where + QLatin1String(" header"));
            if (auto* bar = qobject_cast<QToolBar*>(w))
                AddActions(bar->actions(), where);
        }
    }
    // The texts that are in `forbidden`, one per line with where they were seen.
    QString Offending(const QSet<QString>& forbidden) const
    {
        QString out;
        for (const auto& [text, where] : Found)
            if (forbidden.contains(text) || forbidden.contains(Normal(QString(text).remove(QLatin1String("...")))))
                out += QStringLiteral("  \"%1\" (%2)\n").arg(text, where);
        return out;
    }
    std::set<std::pair<QString, QString>> Found;
};

// Each menu of the bar, and the bar itself: no two visible entries answer the same key.
QString AcceleratorClashes(QMenuBar* bar)
{
    QString out;
    auto check = [&out](const QList<QAction*>& actions, const QString& where) {
        std::map<QChar, QString> seen;
        for (QAction* a : actions) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            const QString text = QString(a->text()).replace(QLatin1String("&&"), QString());
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= text.size())
                continue;
            const QChar key = text.at(at + 1).toLower();
            if (seen.count(key))
                out += QStringLiteral("  %1: \"%2\" and \"%3\"\n").arg(where, seen[key], a->text());
            else
                seen[key] = a->text();
        }
    };
    check(bar->actions(), QStringLiteral("menu bar"));
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        emit menu->aboutToShow();
        check(menu->actions(), menu->objectName());
        for (QAction* a : menu->actions())
            if (a->menu())
                walk(a->menu());
    };
    for (QAction* a : bar->actions())
        if (a->menu())
            walk(a->menu());
    return out;
}

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { LoadShippedDictionary(); }
    void TearDown() override
    {
        delete Form;
        SetInstallLanguage("US");
        SetLanguage("US");
        SetPageLibraryRoot(QString());
        special_folders::SetProgramFolder(QString());
    }
    void Start(const char* language, const char* install, bool dynamicSwitch = false,
               const QString& name = QStringLiteral("Avril"))
    {
        SetInstallLanguage(install);
        const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), language, name,
                                                    "<html><body><p>Hello</p><table><tr><td>x</td></tr></table></body></html>");
        test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tCity\r\nann@example.org\tLyon\r\nbob@example.org\tNantes\r\n");
        if (dynamicSwitch)
            test_env::WriteFile(OptionsIniPath(), "[HOT]\r\nLngDynChange=1\r\n");
        Form = new TMainForm;
        Form->show();
        Form->SendFirstTrackingRequest();
        ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }))
            << Form->Startup().Missing().join(',').toStdString();
    }
    // Every page and tab of the main window shown in turn, the menus opened,
    // the editor's pop-up menu and dialogs and the options dialog made.
    TTextSweep Sweep()
    {
        TTextSweep sweep;
        QTabWidget* notebook = Form->Notebook();
        for (int page = 0; page < notebook->count(); ++page) {
            if (!notebook->isTabVisible(page))
                continue;
            notebook->setCurrentIndex(page);
            QApplication::processEvents();
            QTabWidget* tabs = Form->SubPages(page);
            for (int tab = 0; tabs && tab < tabs->count(); ++tab) {
                if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                    continue;
                tabs->setCurrentIndex(tab);
                QApplication::processEvents();
                sweep.AddVisible(Form);
            }
            if (!tabs)
                sweep.AddVisible(Form);
        }
        for (QAction* a : Form->menuBar()->actions())
            if (a->isVisible() && a->menu())
                sweep.AddMenu(a->menu(), a->menu()->objectName());
        QMenu* popup = Form->EditorViews()->BuildPopup();
        sweep.AddActions(popup->actions(), QStringLiteral("editor pop-up"));
        delete popup;
        // Dialogs, shown (not run) so that only what they show counts.
        auto dialog = [&sweep](QDialog* d) {
            d->show();
            QApplication::processEvents();
            // A title of its own, not only the program's name.
            EXPECT_FALSE(d->windowTitle().isEmpty()) << d->metaObject()->className();
            if (auto* tabs = d->findChild<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    sweep.AddVisible(d);
                }
            else
                sweep.AddVisible(d);
            delete d;
        };
        dialog(new TTableDialog(Form));
        dialog(new TPageDialog(Form));
        dialog(new TLinkDialog(nullptr, Form));
        dialog(new TImageDialog(Form));
        dialog(new TImgReplaceForm(QString(), Form));
        dialog(new TTextReplaceForm(0, QStringLiteral("x"), Form));
        dialog(new TTextReplaceForm(1, QString(), Form));
        dialog(new TFormOptionsAffichage(OptionsIniPath(), QUrl(QStringLiteral("http://127.0.0.1:9/")), Form));
        return sweep;
    }
    TMainForm* Form = nullptr;
};

TEST_F(LanguageTest, EnglishWindowShowsNoFrenchOnlyText)
{
    Start("US", "US");
    const QString french = Sweep().Offending(OnlyIn(true));
    EXPECT_TRUE(french.isEmpty()) << "French texts in the English window:\n" << french.toStdString();
    const QString clashes = AcceleratorClashes(Form->menuBar());
    EXPECT_TRUE(clashes.isEmpty()) << "Accelerators answering twice:\n" << clashes.toStdString();
    // The French-only help entries are not offered.
    EXPECT_FALSE(Form->findChild<QAction*>(QStringLiteral("TBXTraining"))->isVisible());
    EXPECT_FALSE(Form->findChild<QAction*>(QStringLiteral("TBXEmailReference"))->isVisible());
    // Qt's own buttons speak English.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(LanguageTest, FrenchWindowShowsNoEnglishOnlyText)
{
    Start("fr", "fr");  // a French set-up: the map tabs are there too
    EXPECT_TRUE(Form->SubPages(TMainForm::mpRecipients)->isTabVisible(1));
    const QString english = Sweep().Offending(OnlyIn(false));
    EXPECT_TRUE(english.isEmpty()) << "English texts in the French window:\n" << english.toStdString();
    const QString clashes = AcceleratorClashes(Form->menuBar());
    EXPECT_TRUE(clashes.isEmpty()) << "Accelerators answering twice:\n" << clashes.toStdString();
    EXPECT_TRUE(Form->findChild<QAction*>(QStringLiteral("TBXTraining"))->isVisible());
    // Qt's own buttons speak French.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}

// Every "Index on" choice, on the recipients and the results page, paints its
// key view with texts the dictionary has.
TEST_F(LanguageTest, IndexChoicesPaintWithDictionaryTexts)
{
    Start("fr", "fr");
    std::vector<std::string> missing;
    const TLocalizationSink old = SetLocalizationSink([&missing](const std::string& key) { missing.push_back(key); });
    TDataView* grid = Form->RecipientsPage().Grid();
    TKeyView* keys = Form->RecipientsPage().GridHost().KeyView();
    ASSERT_NE(keys, nullptr);
    for (const int page : {int(TMainForm::mpRecipients), int(TMainForm::mpResults)}) {
        Form->Notebook()->setCurrentIndex(page);
        Form->SubPages(page)->setCurrentIndex(0);
        QApplication::processEvents();
        for (const char* name : {"TBXDomainIdx", "TBXSentIdxResultats", "TBXIndexOnMark", "TBXNoneIdx"}) {
            QAction* entry = Form->findChild<QAction*>(QLatin1String(name));
            ASSERT_NE(entry, nullptr) << name;
            entry->trigger();
            QApplication::processEvents();
            if (QLatin1String(name) == QLatin1String("TBXDomainIdx")) {
                EXPECT_EQ(grid->DataList()->KeySpec().Kind, kkDomain);
            }
            keys->grab();
            grid->grab();
            EXPECT_TRUE(missing.empty()) << page << ' ' << name << ": " << missing.front();
            missing.clear();
        }
    }
    SetLocalizationSink(old);
}

// Alt+F6 with "LngDynChange": the open campaign stays, the window, the editor,
// the data-list captions and the map follow the new language, and the values
// typed on the header and sending pages are still there once the pages have
// come back in English.
TEST_F(LanguageTest, SwitchAtRunTimeRetranslatesAndKeepsTypedValues)
{
    Start("fr", "fr", true);
    const QString folder = Form->CampaignFolder();
    TPageHost* header = Form->StartPage(TMainForm::pgHeader);
    TPageHost* send = Form->StartPage(TMainForm::pgSend);
    ASSERT_TRUE(WaitFor([&] { return Form->Content().HeaderView()->Ready(); }));
    header->SetElementValue(QStringLiteral("EditObject"), QStringLiteral("Soldes d'avril"));
    send->SetElementValue(QStringLiteral("EditNbBeforeSuspend"), QStringLiteral("250"));
    EXPECT_EQ(Form->EditorViews()->MessagePc()->tabText(2), QStringLiteral("Texte"));
    EXPECT_TRUE(Form->SubPages(TMainForm::mpRecipients)->isTabVisible(1));
    auto* size = Form->findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(WaitFor([&] { return size->text().startsWith(QStringLiteral("Taille du message")); }))
        << size->text().toStdString();

    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);

    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    EXPECT_EQ(Form->CampaignFolder(), folder);
    EXPECT_EQ(Form->menuBar()->actions().first()->text(), QStringLiteral("&Campaign"));
    EXPECT_EQ(Form->EditorViews()->MessagePc()->tabText(2), QStringLiteral("Text"));
    // The message size on the status bar, said in the new language.
    EXPECT_TRUE(size->text().startsWith(QStringLiteral("Message size"))) << size->text().toStdString();
    bool undo = false;
    for (QAction* a : Form->EditorViews()->ToolBar()->actions())
        undo = undo || a->text() == QLatin1String("Undo");
    EXPECT_TRUE(undo);
    EXPECT_EQ(EngineCaptions().All, "All");
    EXPECT_FALSE(Form->SubPages(TMainForm::mpRecipients)->isTabVisible(1));
    EXPECT_FALSE(Form->SubPages(TMainForm::mpResults)->isTabVisible(1));
    // The tracked links' list under the results grid.
    auto* links = Form->findChild<TDataView*>(QStringLiteral("URLsList"));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->GetCol(0)->Caption, Translate("qsTrackingLinkAddress"));
    EXPECT_EQ(links->GetCol(1)->Caption, Translate("qsTrackingLinkHits"));
    // The pages came back from the English library, filled from the campaign.
    EXPECT_TRUE(header->url().path().contains(QLatin1String("us"), Qt::CaseInsensitive));
    EXPECT_TRUE(WaitFor([&] { return header->ElementValue(QStringLiteral("EditObject")) == QLatin1String("Soldes d'avril"); }))
        << header->ElementValue(QStringLiteral("EditObject")).toStdString();
    EXPECT_TRUE(WaitFor([&] { return send->ElementValue(QStringLiteral("EditNbBeforeSuspend")) == QLatin1String("250"); }))
        << send->ElementValue(QStringLiteral("EditNbBeforeSuspend")).toStdString();
    const QString french = Sweep().Offending(OnlyIn(true));
    EXPECT_TRUE(french.isEmpty()) << "French texts after the switch:\n" << french.toStdString();
}

// Alt+F6 typed in the focused editor: the switch runs to its end, the pages
// come back filled with what was typed, and the editor answers again (no
// answer of a request given up lands anywhere).
TEST_F(LanguageTest, SwitchFromTheFocusedEditor)
{
    Start("fr", "fr", true);
    THtmlEditor* editor = Form->EditorViews()->Editor();
    Form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    Form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    ASSERT_TRUE(editor->WaitReady());
    TPageHost* header = Form->StartPage(TMainForm::pgHeader);
    ASSERT_TRUE(WaitFor([&] { return Form->Content().HeaderView()->Ready(); }));
    header->SetElementValue(QStringLiteral("EditObject"), QStringLiteral("Soldes d'avril"));
    QApplication::setActiveWindow(Form);
    editor->setFocus();
    QWidget* inEditor = editor->focusProxy() ? editor->focusProxy() : editor;
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == inEditor; }, 5000));

    // As the keyboard delivers it: the editor's engine gets it first.
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_F6, Qt::AltModifier);
        QApplication::sendEvent(inEditor, &event);
    }
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    EXPECT_TRUE(header->url().path().contains(QLatin1String("us"), Qt::CaseInsensitive));
    EXPECT_TRUE(WaitFor([&] { return header->ElementValue(QStringLiteral("EditObject")) == QLatin1String("Soldes d'avril"); }))
        << header->ElementValue(QStringLiteral("EditObject")).toStdString();
    WaitFor([] { return false; }, 500);  // a late answer of the editor has its time to land
    bool ok = false;
    EXPECT_EQ(editor->Call(QStringLiteral("1 + 1"), &ok).toInt(), 2);
    EXPECT_TRUE(ok);
}

// The tag index after a switch: the rows tagged before and after count
// together under the new caption, and a filter on it keeps them.
TEST_F(LanguageTest, TagIndexFollowsASwitch)
{
    Start("fr", "fr", true);
    TDataList& list = Form->RecipientsPage().List().List();
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    Form->findChild<QAction*>(QStringLiteral("TBXIndexOnMark"))->trigger();
    ASSERT_EQ(list.KeySpec().Kind, kkTagCaption);
    list.GetRow(0)->SetFlag(rfTagged, true);
    auto keys = [&list] {
        std::map<std::string, int> out;
        for (int k = 0; k < list.KeyList().GetCount(); ++k)
            if (list.KeyList().GetKeyCount(k) > 0)
                out[list.KeyList().GetKeyName(k)] = list.KeyList().GetKeyCount(k);
        return out;
    };
    auto indexOf = [&list](const std::string& name) {
        for (int k = 0; k < list.KeyList().GetCount(); ++k)
            if (list.KeyList().GetKeyName(k) == name)
                return k;
        return -1;
    };
    const std::string taggedFr = EngineCaptions().Tagged;
    list.FilterOnlyKey(indexOf(taggedFr));
    ASSERT_EQ(list.GetFlagCount(rfFiltered), 1);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    ASSERT_NE(EngineCaptions().Tagged, taggedFr);
    EXPECT_EQ(list.GetFlagCount(rfFiltered), 1);  // the filter kept the tagged row
    list.GetRow(1)->SetFlag(rfTagged, true);
    EXPECT_EQ(keys(), (std::map<std::string, int>{{EngineCaptions().Tagged, 2}}));
    list.FilterOnlyKey(indexOf(EngineCaptions().Tagged));
    EXPECT_EQ(list.GetFlagCount(rfFiltered), 2);
    list.ClearFilter();
}

// The message of an unedited campaign, built again, and built after a
// switch: what differs is only what every message gets anew (its
// Message-ID, its date and its boundaries, whose random digits make the
// size shown vary by some tens of bytes) and, after the switch, the logo
// mark, written in the interface language. Nothing grows.
TEST_F(LanguageTest, NeitherARebuildNorASwitchChangesTheMessage)
{
    Start("fr", "fr", true);
    ASSERT_TRUE(WaitFor([&] { return Form->Content().HeaderView()->Ready(); }));
    auto build = [this] {
        std::string address;
        const std::string built = Form->SendHost().PreviewMessage(true, address);
        QString m = QString::fromLatin1(built.data(), qsizetype(built.size()));
        m.replace(QStringLiteral(";\r\n\tboundary="), QStringLiteral("; boundary="));
        m.replace(QRegularExpression(QStringLiteral("----=_Part_\\d{2,6}_\\d{5,10}\\.\\d+")), QStringLiteral("<boundary>"));
        m.replace(QRegularExpression(QStringLiteral("Message-ID: <[^>]*>")), QStringLiteral("Message-ID: <id>"));
        m.replace(QRegularExpression(QStringLiteral("Date: [^\\r\\n]*")), QStringLiteral("Date: <date>"));
        return m.toStdString();
    };
    const std::string first = build();
    ASSERT_NE(first.find("Hello"), std::string::npos);
    ASSERT_NE(first.find("Envoy=E9 avec Kestrap 2"), std::string::npos);
    EXPECT_EQ(build(), first);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    EXPECT_EQ(build(), QString::fromStdString(first)
                           .replace(QStringLiteral("Envoy=E9 avec Kestrap 2"), QStringLiteral("Sent with Kestrap 2"))
                           .toStdString());
}

// A text of the user's that reads like a dictionary text (a campaign named
// like the default name) is no caption: a switch leaves it as it is.
TEST_F(LanguageTest, SwitchLeavesUserTextsAlone)
{
    Start("fr", "fr", true, QStringLiteral("Nouvelle campagne"));
    ASSERT_NE(Form->RecentMenu(), nullptr);
    QAction* recent = Form->RecentMenu()->Item(0);
    ASSERT_TRUE(recent->text().contains(QLatin1String("Nouvelle campagne"))) << recent->text().toStdString();
    const QString before = recent->text();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    EXPECT_EQ(recent->text().toStdString(), before.toStdString());
    EXPECT_TRUE(Form->windowTitle().contains(QLatin1String("Nouvelle campagne")));
}

// A switch while the statistics are shown: the results page comes back on
// its individual results, as on every switch; the report, shown again, is
// on the page the user read, in the new language with its selector and title.
TEST_F(LanguageTest, SwitchShowsTheIndividualResultsAndTheStatisticsRetranslated)
{
    Start("fr", "fr", true);
    test_env::WriteFile(Form->CampaignFolder() + QStringLiteral("/Tracking/Results.txt"),
                        "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"
                        "202611020900\tAAA\t-1\t0\t--\t--\t--\t\t\r\n");
    auto* stats = Form->findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    QTabWidget* tabs = Form->SubPages(TMainForm::mpResults);
    QWidget* statsTab = Form->findChild<QWidget*>(QStringLiteral("tsStatistiques"));
    Form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    tabs->setCurrentWidget(statsTab);
    Form->PageChanged();
    const auto showing = [&](const char* file, const QString& title) {
        return WaitFor([&] {
            return stats->Browser()->url().path().endsWith(QLatin1String(file)) && stats->Browser()->title() == title &&
                   stats->PageSelector()->text() == title &&
                   stats->findChild<QLabel*>(QStringLiteral("LabelStatsTitle"))->text() == title;
        }, 30000);
    };
    ASSERT_TRUE(showing("global.htm", stats->Report().GetPageTitle(0)));
    stats->ShowPage(2);
    ASSERT_TRUE(showing("opens.htm", QStringLiteral("Ouvertures dans le temps")));

    QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::AltModifier);
    QApplication::sendEvent(Form, &key);
    ASSERT_TRUE(WaitFor([] { return UILanguage() == "US"; }));
    EXPECT_EQ(Form->Notebook()->currentIndex(), TMainForm::mpResults);
    EXPECT_EQ(tabs->currentWidget()->objectName().toStdString(), "tsResults");
    EXPECT_FALSE(stats->isVisible());

    tabs->setCurrentWidget(statsTab);
    EXPECT_TRUE(showing("opens.htm", QStringLiteral("Openings over time")))
        << stats->Browser()->title().toStdString() << " / " << stats->PageSelector()->text().toStdString();
    EXPECT_EQ(stats->CurrentPage(), 2);
    for (QAction* item : stats->PageSelector()->menu()->actions())
        EXPECT_EQ(item->text(), stats->Report().GetPageTitle(item->data().toInt()));
    EXPECT_EQ(stats->Report().GetPageTitle(0), QStringLiteral("Campaign summary"));
}

}  // namespace
