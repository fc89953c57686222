// The recipient commands as the running window offers them, with the real
// start pages in a real browser engine: a handed-over list never writes over
// a campaign, user fields keep their kind, merge fields follow renamed
// columns, and the grid's menus, the card and the views act.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/tracking/main_results_page.h"
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/core/settings.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "recipients/blacklist.h"
#include "recipients/card/recipient_card.h"
#include "recipients/commands/column_naming.h"
#include "tracking/tracked_links.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>
#include <map>

// The schemes are registered by the other test file of this program.

namespace {


// Takes a snapshot of a folder: the path of each file below it, hidden files and subfolders
// included, mapped to its bytes. Two snapshots are equal only if no file was added, removed,
// renamed or changed between them. An empty subfolder leaves no trace, since the iterator returns
// files alone.
std::map<QString, QByteArray> FolderBytes(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = test_env::ReadFile(path);
    }
    return files;
}

// Gives the content kind of the first column with this exact name, or 0xFFFF when no column has
// it, so the tests also use it to ask whether a column exists. The comparison is byte by byte: an
// accented caption must be passed in the list's one-byte encoding, as "Pr\xe9nom", not as UTF-8.
uint16_t KindOf(TDataList& list, const char* caption)
{
    for (int i = 0; i < list.GetFieldCount(); ++i)
        if (list.Fields().GetFieldDef(i)->Name == caption)
            return list.Fields().GetFieldDef(i)->ContentKey.Id;
    return 0xFFFF;
}

class RecipientsWiringTest : public TRecipientsWindowTest {};

}  // namespace

// A list handed over under the name of a campaign that exists is refused
// there: the campaign keeps every byte, and the list becomes a new campaign
// under the list tool's name; the same list again takes the next free name.
TEST_F(RecipientsWiringTest, ListHandOverNeverWritesOverACampaign)
{
    TMainForm* form = StartForm();
    const QString root = GetDefaultFolder(0);
    const QString existing = root + QStringLiteral("Existante/");
    // One file of each sort a campaign holds (page, text, recipients, preferences), so that
    // overwriting any of them shows in the comparison below.
    test_env::WriteFile(existing + QStringLiteral("Html/Content.html"), "<p>Ne pas perdre</p>");
    test_env::WriteFile(existing + QStringLiteral("Text/Content.txt"), "Ne pas perdre");
    test_env::WriteFile(existing + QStringLiteral("Recipients/Recipients.txt"), "Email\r\nkeep@example.org\r\n");
    test_env::WriteFile(existing + QStringLiteral("Preferences.ini"), "[Others]\r\nLastImportFile=keep.txt\r\n");
    // Taken after the four writes and before the hand-over; taken elsewhere, the comparison would
    // prove nothing.
    const auto before = FolderBytes(existing);
    // The base name of the list equals the folder name of the campaign above, which sets up the
    // clash.
    const QString list = test_env::WriteFile(test_env::Home() + QStringLiteral("/Existante.txt"), "email\r\na@b.fr\r\n");

    QString proposed;
    // Runs for each window that opens. The first one with a name field has its proposal noted and
    // replaced by the taken name; from then on "proposed" is filled, so later name windows are
    // accepted with what they offer. A question with a "No" button and no field gets "No",
    // everything else "OK".
    TWindowWatch answers([&](QWidget* d, int) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("EditValue"));
        if (proposed.isEmpty() && edit) {
            proposed = edit->text();
            edit->setText(QStringLiteral("Existante"));  // the list's own name: a campaign has it
        }
        Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnNo")) && !edit ? "BtnNo" : "BtnOk");
    });
    // The message is the option on a line of its own, then the path of the list in UTF-8.
    form->HandOver("-TW\r\n" + list.toUtf8());
    EXPECT_EQ(FolderBytes(existing), before);
    // Texts show up as their translation keys in this test, so the proposed name is the key
    // itself, and so is the folder made from it.
    EXPECT_EQ(proposed, QStringLiteral("qsTallowixDefaultName"));
    ASSERT_GE(answers.Seen().size(), 3) << answers.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(answers.Seen().contains(QStringLiteral("msgform:qsFolderExistsTallowix")))
        << answers.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(form->CampaignFolder(), root + QStringLiteral("qsTallowixDefaultName/"));
    // One recipient: the header line "email" is not counted as a row.
    EXPECT_EQ(form->RecipientsPage().Grid()->DataList()->GetRowCount(), 1);

    // The same list handed over again is the normal case: the next free name.
    form->HandOver("-TW\r\n" + list.toUtf8());
    // The watch is still alive and has already used its one replacement, so this time the proposed
    // name is accepted untouched and gets the suffix "(2)".
    EXPECT_EQ(form->CampaignFolder(), root + QStringLiteral("qsTallowixDefaultName (2)/"));
    EXPECT_EQ(FolderBytes(existing), before);
    Close(form);
}

// The user fields and the comments keep their kinds through a save and a
// reopening, once the language files registered the kinds.
TEST_F(RecipientsWiringTest, UserFieldsAndCommentsKeepTheirKinds)
{
    InstallUserContentKinds();
    // The hook has to be set before it can be called, and both steps come before the window
    // starts, so the kinds are known when the list is first loaded.
    ASSERT_TRUE(LanguageHooks().RegisterUserContentKinds);
    LanguageHooks().RegisterUserContentKinds(UserContentKinds());  // what opening the language files does
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tCode\tNote\r\nann@example.org\tAnn\tA1\tvue\r\nbob@example.org\tBob\tB2\t\r\n");
    TMainForm* form = StartForm();
    TDataList& list = *form->RecipientsPage().Grid()->DataList();
    // The kinds are written straight into the column definitions, without the properties window.
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        TFieldDef* def = list.Fields().GetFieldDef(i);
        if (def->Name == "Code") def->ContentKey = TContentKey{ckUserField1, 0};
        if (def->Name == "Note") def->ContentKey = TContentKey{ckComments, 0};
    }
    // Changing a definition directly reports nothing, so the list and the campaign are both marked
    // as modified by hand to give the save something to write.
    list.SetModified(true);
    form->SetCampaignModified(true);
    ASSERT_TRUE(form->SaveCampaign());
    ASSERT_TRUE(form->OpenCampaign(Campaign));
    // The list is fetched anew after the reopening, so the kinds checked here are those read back
    // from disk and not the ones set above.
    TDataList& reopened = *form->RecipientsPage().Grid()->DataList();
    EXPECT_EQ(KindOf(reopened, "Code"), ckUserField1);
    EXPECT_EQ(KindOf(reopened, "Note"), ckComments);
    // On the results page the card lets the user type into those two only.
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    TRecipientCard* card = form->RecipientsPage().GridHost().Card();
    // Position 0 is the hidden card, so a position other than 0 is needed to have its panels in
    // place.
    form->RecipientsPage().GridHost().PlaceCard(2);
    for (size_t i = 0; i < card->Panels().size(); ++i) {
        const uint16_t kind = card->Panels()[i].Content;
        // An equality rather than a plain check: it fails as well when the editor of "Email" or
        // "Name" is left enabled.
        EXPECT_EQ(card->EditorOf(int(i))->isEnabled(), kind == ckUserField1 || kind == ckComments)
            << card->Panels()[i].Caption;
    }
    Close(form);
}

// A list whose e-mail column is named "Courriel" loads it as "Email": every
// place of the message where "{Courriel}" stands follows.
TEST_F(RecipientsWiringTest, RenamedColumnFollowsEverywhereInTheMessage)
{
    TMainForm* form = StartForm();
    TCampaignData& data = form->Store().Data();
    // Done before the data is edited by hand, so that what it brings into the store cannot replace
    // the texts set below.
    form->SyncContentToStore();
    data.HtmlBody = "<html><body><p>Cher {Courriel}</p><a href=\"https://example.org/?m={Courriel}\">lien</a></body></html>";
    data.TextPart = "Cher {Courriel}";
    // The field stands in different surroundings: as a whole display name, as the part of an
    // address before the @, as a whole address, and at the end of a subject.
    data.HeaderLines = {"From=\"{Courriel}\" <from@example.org>", "Reply-To=\"R\" <{Courriel}@example.org>",
                        "To=\"{Courriel}\" <{Courriel}>", "Subject=Pour {Courriel}"};
    data.Lists.Files = {"/tmp/{Courriel}.pdf"};
    data.Lists.Tracked.Add(TTrackedLink{"https://example.org/?m={Courriel}", true, false, 7, 0});
    // Passes the edited data on to the content, which the save and the text view work with; the
    // modified flag then makes the campaign worth saving.
    form->Store().Content().AfterLoad(data);
    form->SetCampaignModified(true);
    ASSERT_TRUE(form->SaveCampaign());
    // The list is swapped on disk only after the save, which could otherwise write the old one
    // over it.
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Courriel\tNom\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n");
    // Without its column definition the list has to be judged from the file alone, and it is then
    // that "Courriel" is recognised as the e-mail column.
    QFile::remove(Campaign + QStringLiteral("/Recipients/Recipients.tabdefkst"));
    ASSERT_TRUE(form->OpenCampaign(Campaign));
    ASSERT_EQ(KindOf(form->RecipientsPage().List().List(), "Email"), ckEmail);
    const TCampaignData& d = form->Store().Data();
    // Joins the places a field can stand in into one text, so that a single search covers them. It
    // reads the data afresh at each call, and takes in both the raw header lines and the fields
    // parsed from them.
    auto all = [&] {
        std::string text = d.HtmlBody + "\n" + d.TextPart + "\n" + d.Header.FromName + d.Header.ReplyToEmail +
                           d.Header.RecipientName + d.Header.RecipientEmail + d.Header.Subject;
        for (const std::string& l : d.HeaderLines) text += "\n" + l;
        for (const std::string& f : d.Lists.Files) text += "\n" + f;
        for (const std::string& f : d.Lists.Links) text += "\n" + f;
        for (const TTrackedLink& l : d.Lists.Tracked.Items()) text += "\n" + l.Url;
        return text;
    };
    // Absence alone would also hold if the texts had been lost, hence the checks after it that
    // "{Email}" stands where "{Courriel}" was.
    EXPECT_EQ(all().find("{Courriel}"), std::string::npos) << all();
    EXPECT_NE(d.HtmlBody.find("Cher {Email}"), std::string::npos);
    EXPECT_NE(d.Header.Subject.find("{Email}"), std::string::npos) << d.Header.Subject;
    EXPECT_NE(d.Header.FromName.find("{Email}"), std::string::npos) << d.Header.FromName;
    // Only the field changes: "{Courriel}@example.org" becomes "{Email}@example.org", with the
    // rest of the address kept.
    EXPECT_EQ(d.Header.ReplyToEmail, "{Email}@example.org");
    ASSERT_EQ(d.Lists.Files.size(), 1u);
    EXPECT_EQ(d.Lists.Files[0], "/tmp/{Email}.pdf");
    EXPECT_GE(d.Lists.Tracked.IndexOfUrl("https://example.org/?m={Email}"), 0);
    // The open text view has to follow too; if it kept the old field, it would no longer agree
    // with the store.
    EXPECT_TRUE(form->EditorViews()->TextMemo()->toPlainText().contains(QStringLiteral("{Email}")));

    // A reload whose columns changed order gives each column its own kind;
    // the definition of the columns before is set aside with a word.
    ASSERT_TRUE(form->SaveCampaign());
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Nom\tEmail\r\nAnn\tann@example.org\r\nBob\tbob@example.org\r\n");
    {
        TWindowWatch boxes(PressButton("BtnOk"));
        ASSERT_TRUE(form->OpenCampaign(Campaign));
        // Exactly one message, naming the definition file that was set aside.
        ASSERT_EQ(boxes.Texts().size(), 1);
        EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("Recipients.tabdefkst"))) << boxes.Texts()[0].toStdString();
    }
    TDataList& list = form->RecipientsPage().List().List();
    EXPECT_EQ(KindOf(list, "Email"), ckEmail);
    EXPECT_NE(KindOf(list, "Nom"), ckEmail);
    // If the old definition were applied by position, the first column would count as the e-mail
    // one and this would read "Ann".
    EXPECT_EQ(list.GetRow(0)->GetField(list.FindContentField(ckEmail)), "ann@example.org");
    Close(form);
}

// Column properties from the grid's menu: a rename follows into the message;
// moving the e-mail role renames the former e-mail column, its fields too.
TEST_F(RecipientsWiringTest, ColumnPropertiesRenameAndMoveTheEmailRole)
{
    TMainForm* form = StartForm();
    TDataView* grid = form->RecipientsPage().Grid();
    TDataList& list = *grid->DataList();
    // Opens the properties of a whole column through the menu entry, lets "fill" change the
    // window, then confirms it. The menu is updated after the selection because the entry's state
    // depends on it. The watch must exist before the trigger, as the window opens during that
    // call. A failed assertion in here leaves only this helper, not the test.
    auto properties = [&](const char* caption, std::function<void(TFormColNaming*)> fill) {
        grid->SetSelectionMode(smColumn, true);
        grid->SelectCol(grid->IndexOfCaption(caption));
        form->RecipientsPage().GridHost().UpdateMenu(TMainForm::mpRecipients);
        QAction* entry = form->findChild<QAction*>(QStringLiteral("PropertiesColDVMenu"));
        ASSERT_TRUE(entry && entry->isEnabled());
        TWindowWatch answers([&](QWidget* d, int) {
            if (auto* naming = dynamic_cast<TFormColNaming*>(d)) fill(naming);
            Click(d, "BtnOk");
        });
        entry->trigger();
    };
    // An ordinary column opens with the e-mail box unchecked. The new name is typed as Unicode and
    // looked up below as the single byte E9.
    properties("Name", [](TFormColNaming* d) {
        EXPECT_FALSE(d->ColIsEmails()->isChecked());
        d->ColName()->setText(QStringLiteral("Pr\u00e9nom"));
    });
    EXPECT_NE(KindOf(list, "Pr\xe9nom"), 0xFFFF);
    EXPECT_EQ(KindOf(list, "Name"), 0xFFFF);
    const TCampaignData& data = form->Store().Data();
    EXPECT_NE(data.TextPart.find("Bonjour {Pr\xe9nom}"), std::string::npos) << data.TextPart;

    // The column of first names becomes the e-mail column and takes the name "Email", so the first
    // row now gives "Ann" as its address.
    properties("Pr\xe9nom", [](TFormColNaming* d) { d->ColIsEmails()->setChecked(true); });
    EXPECT_EQ(KindOf(list, "Email"), ckEmail);
    EXPECT_EQ(list.GetRow(0)->GetField(list.FindContentField(ckEmail)), "Ann");
    // The new name of the former e-mail column is not fixed in advance, so the column is found by
    // the address it still holds in the first row.
    std::string former;
    for (int i = 0; i < list.GetFieldCount(); ++i)
        if (list.GetRow(0)->GetField(i) == "ann@example.org") former = list.Fields().GetFieldDef(i)->Name;
    ASSERT_FALSE(former.empty());
    EXPECT_NE(former, "Email");
    // Two renames meet here: "{Pr\xe9nom}" becomes "{Email}" while the old "{Email}" becomes the
    // former column's new name. Done in the wrong order, both fields would end up with the same
    // name.
    EXPECT_NE(data.HtmlBody.find("Bonjour {Email} ({" + former + "})"), std::string::npos) << data.HtmlBody;

    // From the "Colonne" menu, on a cell: once renamed, the grid is back in
    // row selection with that column selected.
    grid->SetSelectionMode(smCell, true);
    grid->SelectCell(grid->GetCol(grid->IndexOfCaption(former)), 0, true);
    QMenu* columns = form->findChild<QMenu*>(QStringLiteral("TBXBtnColonneSubMenu"));
    ASSERT_NE(columns, nullptr);
    // The menu is never really opened, so its signal is sent by hand to bring the entries up to
    // date with the selected cell.
    Q_EMIT columns->aboutToShow();
    QAction* entry = form->findChild<QAction*>(QStringLiteral("TBXColPropBtn"));
    ASSERT_TRUE(entry && entry->isEnabled());
    {
        TWindowWatch answers([&](QWidget* d, int) {
            if (auto* naming = dynamic_cast<TFormColNaming*>(d)) naming->ColName()->setText(QStringLiteral("Adresse"));
            Click(d, "BtnOk");
        });
        entry->trigger();
    }
    EXPECT_EQ(grid->SelectionMode(), smRows);
    ASSERT_NE(grid->SelectedCol(), nullptr);
    EXPECT_EQ(grid->SelectedCol()->Caption, "Adresse");
    Close(form);
}

// The marking commands of the grid's menu, each on the same rows; the status
// bar shows the marked count.
TEST_F(RecipientsWiringTest, MarkingCommandsOnATableOfRows)
{
    // The second address differs from the first in case only, and it is the later row that counts
    // as the duplicate. One row is no address, one will be on the blacklist, and the last breaks
    // no rule.
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nANN@example.org\tAnn2\r\nnot-an-address\tX\r\n"
                        "bad@spam.fr\tB\r\nok@example.org\tOk\r\n");
    TMainForm* form = StartForm();
    // Adding the address in memory is enough for the marking; the blacklist is not saved here.
    form->RecipientsPage().ListHost().Blacklists().AddEmail("bad@spam.fr");
    TDataList& list = *form->RecipientsPage().Grid()->DataList();
    auto* status = form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_NE(status, nullptr);
    struct Case {
        const char* Entry;
        std::vector<std::string> Tagged;
    };
    // Nothing clears the marks between two rounds, so each command has to replace those of the one
    // before: after the duplicates, the invalid round expects "X" alone. The last command gives
    // the union of the three rules.
    for (const Case& c : {Case{"MarkDuplicatesDV", {"Ann2"}}, Case{"MarkInvalidDV", {"X"}},
                          Case{"TBXMarkFiltered", {"B"}}, Case{"TBXMarkAllRules", {"Ann2", "X", "B"}}}) {
        form->RecipientsPage().GridHost().UpdateMenu(TMainForm::mpRecipients);
        QAction* a = form->findChild<QAction*>(QLatin1String(c.Entry));
        ASSERT_NE(a, nullptr) << c.Entry;
        a->trigger();
        std::vector<std::string> tagged;
        for (int i = 0; i < list.GetRowCount(); ++i)
            if (list.GetRow(i)->GetFlag(rfTagged)) tagged.push_back(list.GetRow(i)->GetField(1));
        // Both sides are sorted, so only the set of marked rows matters and not their order.
        std::sort(tagged.begin(), tagged.end());
        std::vector<std::string> expected = c.Tagged;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tagged, expected) << c.Entry;
        EXPECT_EQ(status->text(), QString::number(int(expected.size()))) << c.Entry;
    }
    Close(form);
}

// The card's tool bar moves through the recipients and deletes one; its
// panels' pop-up adds, marks and duplicates; its close button hides it.
TEST_F(RecipientsWiringTest, CardNavigationToolBarAndPopup)
{
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    host.PlaceCard(2);
    TRecipientCard* card = host.Card();
    // Puts the focus on the first recipient, the starting point of the steps below.
    grid->SelectCell(grid->GetCol(grid->IndexOfCaption("Email")), 0, true);
    // The editor is looked up once and read after each move, so it also shows that the card
    // refills the same editor instead of making a new one.
    auto* email = qobject_cast<QLineEdit*>(card->EditorOf(card->PanelOfField(0)));
    ASSERT_NE(email, nullptr);
    QToolBar* bar = card->ToolBar();
    auto run = [&](const char* name) {
        QAction* a = bar->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    };
    struct Step {
        const char* Action;
        int Row;
        const char* Email;
    };
    // The steps form a chain, each starting where the last one stopped: rows 0, 1, 2, 1, 0.
    // Changing their order changes the expected rows.
    for (const Step& s : {Step{"cmd_next", 1, "bob@example.org"}, Step{"cmd_last", 2, "carl@other.net"},
                          Step{"cmd_prior", 1, "bob@example.org"}, Step{"cmd_first", 0, "ann@example.org"}}) {
        run(s.Action);
        EXPECT_EQ(grid->FocusRow(), s.Row) << s.Action;
        EXPECT_EQ(email->text(), QLatin1String(s.Email)) << s.Action;
    }
    // The chain ended on the first row, where going to the first has no use and going to the last
    // still has.
    EXPECT_FALSE(bar->findChild<QAction*>(QStringLiteral("cmd_first"))->isEnabled());
    EXPECT_TRUE(bar->findChild<QAction*>(QStringLiteral("cmd_last"))->isEnabled());

    QMenu* popup = card->PanelMenu();
    // Sent by hand because the pop-up is not shown. The three entries then act in turn: one row
    // marked, 3 rows become 4 with the copy, and 5 with the new recipient.
    emit popup->aboutToShow();
    popup->findChild<QAction*>(QStringLiteral("tbxMarkRecipient"))->trigger();
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 1);
    popup->findChild<QAction*>(QStringLiteral("tbxDuplicateRecipient"))->trigger();
    EXPECT_EQ(grid->DataList()->GetRowCount(), 4);
    popup->findChild<QAction*>(QStringLiteral("tbxAddRecipient"))->trigger();
    EXPECT_EQ(grid->DataList()->GetRowCount(), 5);
    run("cmd_first");
    run("cmd_delDestinataire");
    EXPECT_EQ(grid->DataList()->GetRowCount(), 4);
    EXPECT_NE(email->text(), QStringLiteral("ann@example.org"));
    // The add-field sub-menu of the pop-up is the card's own.
    QMenu* add = popup->findChild<QMenu*>(QStringLiteral("cmd_addPopup"));
    ASSERT_NE(add, nullptr);
    emit add->aboutToShow();
    EXPECT_FALSE(add->actions().isEmpty());
    run("BtnCloseFrmDest");
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(card->Position(), 0);
    Close(form);
}

// Link columns show their link's number and the unsubscription link its own
// picture; the index choice names it; the links list and the column follow
// each other.
TEST_F(RecipientsWiringTest, LinkColumnsCaptionsIndexAndLinksList)
{
    // The columns "3" and "5" are named after the numbers given to the two links below.
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\t3\t5\r\nann@example.org\tAnn\t2\t\r\nbob@example.org\tBob\t\t1\r\n");
    TMainForm* form = StartForm();
    TTrackedLinks& links = form->Store().Data().Lists.Tracked;
    links.Add(TTrackedLink{"https://example.org/offer", true, false, 3, 0});
    links.Add(TTrackedLink{"https://example.org/stop", true, true, 5, 0});
    // Loaded again once the links exist; at the first load the store did not have them yet.
    ASSERT_TRUE(form->LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    TDataView* grid = form->RecipientsPage().Grid();
    // Calls the grid's header drawing directly on a small picture. The text starts as the caption
    // and "drawn" as true, so whatever differs on return was changed by the handler; "drawn" set
    // to false means the grid writes no text.
    auto header = [&](const char* caption, bool& drawn) {
        QPixmap pm(60, 20);
        QPainter painter(&pm);
        int offset = 0;
        drawn = true;
        std::string text = caption;
        grid->OnPaintColHeader(grid, grid->GetCol(grid->IndexOfCaption(caption)), painter, QRect(0, 0, 60, 20), offset,
                               drawn, text);
        return text;
    };
    bool drawn = false;
    // The column is called "3" after its link's number, but the header shows the link's place in
    // the list, which is 1.
    EXPECT_EQ(header("3", drawn), "1");
    EXPECT_TRUE(drawn);
    header("5", drawn);
    EXPECT_FALSE(drawn);  // the unsubscription picture stands alone

    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    QComboBox* index = form->RecipientsPage().GridHost().IndexCombo();
    // The entries carry 1001 plus the link's number: 1006 for link 5 and 1004 for link 3. A
    // missing entry gives an empty text, so the check fails cleanly.
    EXPECT_EQ(index->itemText(index->findData(1001 + 5)), QStringLiteral("qsHitUnsubscribeIndex"));
    EXPECT_EQ(index->itemText(index->findData(1001 + 3)), QStringLiteral("qsHitNumIndex 1"));

    auto* page = form->findChild<TResultsPageHost*>();
    ASSERT_NE(page, nullptr);
    page->FillLinkResults();
    TDataView* list = page->LinksList();
    ASSERT_GE(list->RowCount(), 2);
    // From the grid to the list: selecting the column of link 5 has to bring the focus to the row
    // of its address.
    grid->SetSelectionMode(smColumn, true);
    grid->SelectCol(grid->IndexOfCaption("5"));
    ASSERT_GE(list->FocusRow(), 0);
    EXPECT_EQ(list->DisplayedRow(list->FocusRow())->GetField(0), "https://example.org/stop");
    // The other way round: column "5" is still selected, so finding "3" afterwards proves that
    // choosing the row moved the grid's selection.
    for (int r = 0; r < list->RowCount(); ++r)
        if (list->DisplayedRow(r)->GetField(0) == "https://example.org/offer") list->SelectRow(r);
    ASSERT_NE(grid->SelectedCol(), nullptr);
    EXPECT_EQ(grid->SelectedCol()->Caption, "3");
    Close(form);
}

// A blacklist that cannot be written asks whether to try again, and the
// second try writes it.
TEST_F(RecipientsWiringTest, FailedBlacklistSaveAsksToRetry)
{
    TMainForm* form = StartForm();
    TMainRecipientsHost& lists = form->RecipientsPage().ListHost();
    lists.Blacklists().AddEmail("stop@example.org");
    const QString file = GetDataFolder() + QString::fromLatin1(kBlacklistEmailsFile);
    // A file already there has to go first, since no folder can be made under the name of an
    // existing file.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));  // a folder in the way: the write fails
    // The obstacle is removed while the question is open, before "Yes" is clicked, so the second
    // try finds the way free.
    TWindowWatch answers([&](QWidget* d, int) {
        QDir(file).removeRecursively();
        Click(d, "BtnYes");
    });
    EXPECT_TRUE(lists.SaveBlacklists());
    // A single question means that the second try succeeded; another failure would have asked
    // again.
    ASSERT_EQ(answers.Seen().size(), 1);
    EXPECT_TRUE(answers.Seen()[0].startsWith(QStringLiteral("msgform:qsWriteToDiskError"))) << answers.Seen()[0].toStdString();
    EXPECT_TRUE(test_env::ReadFile(file).contains("stop@example.org"));
    Close(form);
}

// Marking the sent recipients of a large list shows the busy window while it works.
TEST_F(RecipientsWiringTest, SentMarkingShowsItsBusyWindowOnLargeLists)
{
    QByteArray rows = "Email\tName\r\n", received;
    for (int i = 0; i < 1200; ++i) {
        rows += "r" + QByteArray::number(i) + "@example.org\tR\r\n";
        // Each even number from 0 to 1198 is received, which makes 600 of the 1200 rows.
        if (i % 2 == 0) received += "r" + QByteArray::number(i) + "@example.org\r\n";
    }
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), rows);
    TMainForm* form = StartForm();
    // Written after the window has started, so that the opening watched below is the one that
    // finds it.
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Received.txt"), received);
    // Listens to the events of the whole application and picks out the busy window by its object
    // name. It returns false throughout, so no event is held back.
    struct TShown : QObject {
        int Count = 0;
        int Value = -1, Maximum = -1;   // the bar as the window closes
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (o->objectName() != QLatin1String("TValidateEdbForm")) return false;
            if (e->type() == QEvent::Show) ++Count;
            // The bar is read at the moment of hiding, because the window may be gone once the
            // opening returns. The values stay at -1 if that moment never comes.
            if (auto* bar = o->findChild<QProgressBar*>(QStringLiteral("ProgressBar1")); bar && e->type() == QEvent::Hide) {
                Value = bar->value();
                Maximum = bar->maximum();
            }
            return false;
        }
    } shown;
    // Installed around this one call only, so windows shown while the form started are not
    // counted.
    qApp->installEventFilter(&shown);
    ASSERT_TRUE(form->OpenCampaign(Campaign));
    qApp->removeEventFilter(&shown);
    EXPECT_EQ(shown.Count, 1);
    // The bar went through the 600 addresses received.
    EXPECT_EQ(shown.Maximum, 599);
    EXPECT_EQ(shown.Value, 599);
    TDataList& list = form->RecipientsPage().List().List();
    const int sent = list.FindContentField(ckSentFlag);
    ASSERT_GE(sent, 0);
    int marked = 0;
    // Adds one for each row whose sent field is exactly "1".
    for (int i = 0; i < list.GetRowCount(); ++i) marked += list.GetRow(i)->GetField(sent) == "1";
    EXPECT_EQ(marked, 600);
    // The file of received addresses is used up by the marking and does not stay for the next
    // opening.
    EXPECT_FALSE(QFile::exists(Campaign + QStringLiteral("/Recipients/Received.txt")));
    Close(form);
}
