// The recipient list as the user keeps it in the running window, with the
// real start pages in a real browser engine: the card keeps columns whose
// names differ only by accents apart and walks its fields without adding
// recipients; new columns leave the program's own columns hidden and the
// order as it was; every count follows the rows and the marks, which no
// restart brings back; added cards and lists go to the columns of their
// kind, trimmed; the blacklists show every entry after a restart; and the
// card's column count, the pages' navigation, the field menus, the sort
// submenu and the address book's choice are in the user's reach.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/main_icons.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/recipients/recipient_sources_host.h"
#include "app/shell/recipients/recipients_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/list_file.h"
#include "datalist/row.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "foundation/data_folder.h"
#include "platform/special_folders.h"
#include "recipients/blacklist.h"
#include "recipients/card/recipient_card.h"
#include "recipients/import/address_book.h"
#include "recipients/import/import_window.h"
#include "recipients/import/source_dialog.h"
#include "recipients/recipient_list.h"
#include "recipients/views/view_prefs.h"
#include "test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>
#include <algorithm>
#include <set>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {


uint16_t KindOf(TDataList& list, const char* caption)
{
    for (int i = 0; i < list.GetFieldCount(); ++i)
        if (list.Fields().GetFieldDef(i)->Name == caption)
            return list.Fields().GetFieldDef(i)->ContentKey.Id;
    return 0xFFFF;
}

// The card's single-line editor of the panel of that caption.
QLineEdit* CardEditor(TRecipientCard* card, const char* caption)
{
    for (size_t i = 0; i < card->Panels().size(); ++i)
        if (card->Panels()[i].Caption == caption) return qobject_cast<QLineEdit*>(card->EditorOf(int(i)));
    return nullptr;
}

// Text typed into a card editor, as the user types it.
void TypeInto(QLineEdit* editor, const std::string& text)
{
    editor->setText(cp1252::ToQString(text));
    emit editor->textEdited(editor->text());
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}

// The columns the card shows: its panels' distinct left edges.
int CardColumns(TRecipientCard& card)
{
    std::set<int> xs;
    for (const TFielAndPanel& p : card.Panels()) xs.insert(p.Panel->x());
    return int(xs.size());
}

// The names of a list's fields in their order.
std::vector<std::string> FieldNames(TDataList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetFieldCount(); ++i) names.push_back(list.Fields().GetFieldDef(i)->Name);
    return names;
}


class RecipientListTest : public TRecipientsWindowTest {};

}  // namespace

// ---- the list holds what the user put in it, and every count follows ------------------------

// Columns whose names differ only by accents are two columns: the card shows
// and writes each one's own value, as the saved file shows.
TEST_F(RecipientListTest, CardKeepsColumnsWhoseNamesDifferOnlyByAccents)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tPrenom\tPr\xe9nom\tSociete\tSoci\xe9t\xe9\r\n"
                        "ann@example.org\tAnn\tAnne\tAcme\tAcm\xe9\r\n");
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    host.PlaceCard(2);
    TDataView* grid = form->RecipientsPage().Grid();
    grid->SelectCell(grid->GetCol(0), 0, true);
    struct {
        const char* Caption;
        const char* Shown;
        const char* Typed;
    } const cases[] = {{"Prenom", "Ann", "Annie"},
                       {"Pr\xe9nom", "Anne", "Anna"},
                       {"Societe", "Acme", "Globex"},
                       {"Soci\xe9t\xe9", "Acm\xe9", "Initech"}};
    for (const auto& c : cases) {
        QLineEdit* editor = CardEditor(host.Card(), c.Caption);
        ASSERT_NE(editor, nullptr) << c.Caption;
        EXPECT_EQ(cp1252::FromQString(editor->text()), c.Shown) << c.Caption;
    }
    for (const auto& c : cases) TypeInto(CardEditor(host.Card(), c.Caption), c.Typed);
    ASSERT_TRUE(form->SaveCampaign());
    TRecipientList saved;
    ASSERT_TRUE(saved.Load(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    for (const auto& c : cases) {
        const int field = saved.List().Fields().IndexOfName(c.Caption);
        ASSERT_GE(field, 0) << c.Caption;
        EXPECT_EQ(saved.List().GetRow(0)->GetField(field), c.Typed) << c.Caption;
    }
    Close(form);
}

// Tab goes round the card's fields and adds nothing; Enter after the last
// field starts the next recipient, and the status bar counts it.
TEST_F(RecipientListTest, TabWalksRoundTheCardEnterStartsANewRecipient)
{
    TShippedDictionary dictionary;
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    host.PlaceCard(2);
    TRecipientCard* card = host.Card();
    TDataView* grid = form->RecipientsPage().Grid();
    grid->SelectCell(grid->GetCol(0), 1, true);
    auto* count = form->findChild<QLabel*>(QStringLiteral("sbRecipients"));
    ASSERT_NE(count, nullptr);
    const int panels = int(card->Panels().size());
    ASSERT_GE(panels, 2);
    for (int i = 0; i < 2 * panels; ++i) Key(card->EditorOf(i % panels), Qt::Key_Tab);
    for (int i = 2 * panels; i > 0; --i) Key(card->EditorOf(i % panels), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(grid->DataList()->GetRowCount(), 3);
    EXPECT_EQ(count->text(), QStringLiteral("3 destinataire(s)"));
    Key(card->EditorOf(panels - 1), Qt::Key_Return);
    EXPECT_EQ(grid->DataList()->GetRowCount(), 4);
    EXPECT_EQ(count->text(), QStringLiteral("4 destinataire(s)"));
    EXPECT_EQ(grid->FocusRow(), 2);   // right after the recipient the card showed
    Close(form);
}

// A column inserted from the grid's menu or added from the card leaves the
// sent, digest and hit columns hidden, out of the card and of the seek bar,
// and the saved file keeps the order the columns had.
TEST_F(RecipientListTest, NewColumnsKeepTheProgramsColumnsHiddenAndTheOrder)
{
    TShippedDictionary dictionary;   // the sent column's caption
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    TDataList& list = *grid->DataList();
    auto programsColumnsHidden = [&] {
        for (const char* name : {"Envoy\xe9", "MD5"}) {
            TCol* col = grid->ColByName(name);
            if (!col || col->GetVisible()) return false;
        }
        return true;
    };
    ASSERT_TRUE(programsColumnsHidden());
    const std::vector<std::string> before = FieldNames(list);
    grid->SetSelectionMode(smRows, true);
    host.UpdateMenu(TMainForm::mpRecipients);
    form->findChild<QAction*>(QStringLiteral("InsertColDVMenu"))->trigger();
    EXPECT_TRUE(programsColumnsHidden());
    host.PlaceCard(2);
    TRecipientCard* card = host.Card();
    for (const TCardMenuEntry& e : card->AddMenuEntries())
        if (e.Type == TCardMenuEntry::Field && e.Content == ckPhone) card->ChooseAddEntry(e);
    EXPECT_TRUE(programsColumnsHidden());
    ASSERT_EQ(list.GetFieldCount(), int(before.size()) + 2);
    for (const TFielAndPanel& p : card->Panels()) {
        EXPECT_NE(p.Caption, "MD5");
        EXPECT_NE(p.Caption, "Envoy\xe9");
    }
    QComboBox* space = host.SeekBar()->Space();
    for (int i = 0; i < space->count(); ++i) {
        EXPECT_NE(space->itemText(i), QStringLiteral("MD5"));
        EXPECT_NE(space->itemText(i), QString::fromUtf8("Envoyé"));
    }
    ASSERT_TRUE(form->SaveCampaign());
    TRecipientList saved;
    ASSERT_TRUE(saved.Load(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    std::vector<std::string> kept;
    for (const std::string& name : FieldNames(saved.List()))
        if (std::find(before.begin(), before.end(), name) != before.end()) kept.push_back(name);
    EXPECT_EQ(kept, before);
    Close(form);
}

// The seek bar offers the columns the user reads, and keeps the column chosen
// by its name when columns come and go before it.
TEST_F(RecipientListTest, SeekColumnsAreTheShownTextColumnsChosenByName)
{
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    QComboBox* space = host.SeekBar()->Space();
    QStringList items;
    for (int i = 1; i < space->count(); ++i) items << space->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Email"), QStringLiteral("Name")}));
    space->setCurrentIndex(space->findText(QStringLiteral("Name")));
    grid->SetSelectionMode(smColumn, true);
    grid->SelectCol(0);
    host.Commands().InsertColumn("Code", 0);   // before the e-mail column
    EXPECT_EQ(space->currentText(), QStringLiteral("Name"));
    host.SeekBar()->Text()->setText(QStringLiteral("bob"));
    host.SeekBar()->GoAction()->trigger();
    EXPECT_EQ(grid->FocusRow(), 1);
    Close(form);
}

// The counts of the status bar follow a marking by the seek bar, a
// duplicate and an insert at once; the marked count leaves the map's panel
// alone and comes back with the list's tab.
TEST_F(RecipientListTest, EveryCountFollowsMarksAndNewRows)
{
    TShippedDictionary dictionary;
    TMainForm* form = StartForm();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TDataView* grid = form->RecipientsPage().Grid();
    auto* rows = form->findChild<QLabel*>(QStringLiteral("sbRecipients"));
    auto* marked = form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_TRUE(rows && marked);
    ASSERT_TRUE(host.ShowSeekBar(TMainForm::mpRecipients));
    host.SeekBar()->Action()->setCurrentIndex(1);   // marks
    host.SeekBar()->Text()->setText(QStringLiteral("example.org"));
    host.SeekBar()->GoAction()->trigger();
    EXPECT_EQ(grid->DataList()->GetFlagCount(rfTagged), 2);
    EXPECT_EQ(marked->text(), QStringLiteral("2"));
    grid->SelectCell(grid->GetCol(0), 0, true);
    for (const auto& [entry, count] : {std::pair{"DuplicateRowDV", 4}, {"InsertRowDV", 5}}) {
        host.UpdateMenu(TMainForm::mpRecipients);
        form->findChild<QAction*>(QLatin1String(entry))->trigger();
        EXPECT_EQ(rows->text(), QStringLiteral("%1 destinataire(s)").arg(count)) << entry;
    }
    EXPECT_EQ(marked->text(), QString::number(grid->DataList()->GetFlagCount(rfTagged)));
    // The map's tab of the recipients page: the panel is the map's.
    QTabWidget* tabs = form->SubPages(TMainForm::mpRecipients);
    tabs->setTabVisible(1, true);
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(marked->text().isEmpty());
    host.Commands().MarkAll(true);
    EXPECT_TRUE(marked->text().isEmpty());
    tabs->setCurrentIndex(0);
    EXPECT_EQ(marked->text(), QString::number(grid->DataList()->GetRowCount()));
    EXPECT_EQ(marked->property("panelImage").toInt(), 2);
    Close(form);
}

// Whether `panel` shows the program's icon `name` at its left, before its
// text: every opaque point of the icon dark, every clear one light.
bool PaintsIcon(QLabel* panel, const char* name)
{
    const QImage icon = ProgramIcon(name).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull() || shown.height() < icon.height())
        return false;
    const int top = (shown.height() - icon.height()) / 2;
    int dark = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const int alpha = qAlpha(icon.pixel(x, y));
            const int grey = qGray(shown.pixel(x, top + y));
            if ((alpha == 255 && grey > 110) || (alpha == 0 && grey < 150))
                return false;
            dark += alpha == 255;
        }
    return dark > 10;
}

// The last panel draws its picture beside the count: the tagged rows' on
// the recipients page, the legend's on the results grid; the statistics
// tab clears it.
TEST_F(RecipientListTest, TheLastPanelPaintsItsPicture)
{
    CopyShippedIcons(Program);
    TMainForm* form = StartForm();
    form->resize(1200, 800);
    auto* marked = form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_NE(marked, nullptr);
    TDataView* grid = form->RecipientsPage().Grid();
    form->RecipientsPage().GridHost().Commands().MarkAll(true);
    ASSERT_EQ(marked->text(), QStringLiteral("3"));
    EXPECT_TRUE(PaintsIcon(marked, "mark"));
    EXPECT_FALSE(PaintsIcon(marked, "legend"));

    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    QTabWidget* results = form->SubPages(TMainForm::mpResults);
    ASSERT_NE(results, nullptr);
    results->setCurrentWidget(results->findChild<QWidget*>(QStringLiteral("tsResults")));
    // The results page keeps marks of its own.
    form->RecipientsPage().GridHost().Commands().MarkAll(true);
    ASSERT_TRUE(WaitFor([&] { return marked->text() == QString::number(grid->DataList()->GetFlagCount(rfTagged)); }));
    EXPECT_TRUE(PaintsIcon(marked, "legend"));
    results->setCurrentWidget(results->findChild<QWidget*>(QStringLiteral("tsStatistiques")));
    EXPECT_TRUE(marked->text().isEmpty());
    EXPECT_EQ(marked->property("panelImage").toInt(), -1);
    EXPECT_FALSE(PaintsIcon(marked, "legend"));
    results->setCurrentWidget(results->findChild<QWidget*>(QStringLiteral("tsResults")));
    EXPECT_EQ(marked->text(), QStringLiteral("3"));
    EXPECT_TRUE(PaintsIcon(marked, "legend"));
    Close(form);
}

// Marks are no part of the saved list: every start shows no row tagged,
// whatever was tagged at the save or since, and the marks an older side
// definition kept (its "[Marks]" section, written for this very file) are
// not read.
TEST_F(RecipientListTest, EveryStartShowsNoRowTagged)
{
    TMainForm* form = StartForm();
    TDataList& list = *form->RecipientsPage().Grid()->DataList();
    list.GetRow(0)->SetFlag(rfTagged, true);
    list.GetRow(2)->SetFlag(rfTagged, true);
    form->SetCampaignModified(true);
    ASSERT_TRUE(form->SaveCampaign());
    list.GetRow(0)->SetFlag(rfTagged, false);
    list.GetRow(1)->SetFlag(rfTagged, true);
    Close(form);
    const QString file = Campaign + QStringLiteral("/Recipients/Recipients.txt");
    const QString side = Campaign + QStringLiteral("/Recipients/Recipients.tabdefkst");
    EXPECT_FALSE(ProfileIni(side).SectionExists("Marks"));
    form = StartForm();
    ASSERT_EQ(form->RecipientsPage().Grid()->DataList()->GetRowCount(), 3);
    EXPECT_EQ(form->RecipientsPage().Grid()->DataList()->GetFlagCount(rfTagged), 0);
    Close(form);

    {
        ProfileIni older(side);
        older.WriteString("Marks", "FileSize", std::to_string(QFileInfo(file).size()));
        older.WriteString("Marks", "FileDate", std::to_string(PackedFileDate(file)));
        older.WriteInteger("Marks", "RowCount", 3);
        older.WriteString("Marks", "Tagged", "0-2");
    }
    form = StartForm();
    EXPECT_EQ(form->RecipientsPage().Grid()->DataList()->GetFlagCount(rfTagged), 0);
    Close(form);
}

// A campaign sent to every recipient offers no send; a recipient added
// since makes it sendable again.
TEST_F(RecipientListTest, AnUnsentRecipientMakesTheCampaignSendableAgain)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tEnvoy\xe9\r\nann@example.org\tAnn\t1\r\nbob@example.org\tBob\t1\r\n");
    TMainForm* form = StartForm();
    TPageHost& page = *form->StartPage(TMainForm::pgSend2);
    auto sendDisabled = [&] { return Eval(page, QStringLiteral("String(document.getElementById('BtnSend').disabled)")); };
    ASSERT_TRUE(WaitFor([&] { return sendDisabled() == QLatin1String("true"); }));
    TMainRecipients& host = form->RecipientsPage().GridHost();
    host.UpdateMenu(TMainForm::mpRecipients);
    form->findChild<QAction*>(QStringLiteral("InsertRowDV"))->trigger();
    EXPECT_TRUE(WaitFor([&] { return sendDisabled() == QLatin1String("false"); }));
    Close(form);
}

// Cards added to a list go to its columns of their kind: the first name to
// "Prenom", the town and the postcode of their address to the list's own
// columns; a card without an address is named in the report.
TEST_F(RecipientListTest, AddedCardsFillTheListsColumnsOfTheirKind)
{
    TShippedDictionary dictionary;
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tNom\tPrenom\tCP\tVille\r\nann@example.org\tMartin\tAnn\t69001\tLyon\r\n");
    TMainForm* form = StartForm();
    TDataList& list = form->RecipientsPage().List().List();
    // The kinds a saved campaign's definition gives.
    for (const auto& [name, kind] : {std::pair{"Nom", ckLastName}, {"Prenom", ckFirstName}, {"CP", ckPostalCode}, {"Ville", ckTown}})
        list.Fields().GetFieldDef(list.Fields().IndexOfName(name))->ContentKey = TContentKey{uint16_t(kind), 0};
    const std::vector<std::string> before = FieldNames(list);
    const QString book = test_env::WriteFile(test_env::Home() + QStringLiteral("/contacts.vcf"),
                                             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Th\xc3\xa9o Moreau\r\nN:Moreau;Th\xc3\xa9o;;;\r\n"
                                             "EMAIL:theo.moreau@example.fr\r\nADR;TYPE=HOME:;;3 rue Basse;Nantes;;44000;France\r\n"
                                             "END:VCARD\r\n"
                                             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Sans Adresse\r\nN:Adresse;Sans;;;\r\nEND:VCARD\r\n");
    TMainRecipientSources* sources = form->RecipientsPage().Sources();
    sources->Sources().OnSourceDialog = [] { return int(srWab); };
    sources->ImportForm().OnChooseFile = [&](const QString&, const QString&, const QString&, const QString&) { return book; };
    TWindowWatch answers([](QWidget* d, int n) { Click(d, n == 0 ? "BtnYes" : "BtnOk"); });   // add, then the report
    sources->Sources().DestSrcButClick();
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.Fields().IndexOfName("Pr\xe9nom"), -1);
    auto cell = [&](const char* name) { return list.GetRow(1)->GetField(list.Fields().IndexOfName(name)); };
    EXPECT_EQ(cell("Email"), "theo.moreau@example.fr");
    EXPECT_EQ(cell("Nom"), "Moreau");
    EXPECT_EQ(cell("Prenom"), "Th\xe9o");
    EXPECT_EQ(cell("CP"), "44000");
    EXPECT_EQ(cell("Ville"), "Nantes");
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(list.Fields().GetFieldDef(int(i))->Name, before[i]);
    ASSERT_EQ(answers.Seen().size(), 2);
    EXPECT_TRUE(answers.Seen()[1].contains(QString::fromUtf8("1 fiche sans adresse e-mail valide n'a pas été importée.")))
        << answers.Seen()[1].toStdString();
    Close(form);
}

// After a restart the blacklists' grids show every entry from the first,
// as the status bar counts them.
TEST_F(RecipientListTest, BlacklistsShowEveryEntryAfterARestart)
{
    TMainForm* form = StartForm();
    TBlacklists& lists = form->RecipientsPage().ListHost().Blacklists();
    lists.AddEmail("one@spam.fr");
    lists.AddEmail("two@spam.fr");
    lists.AddDomain("spam.example");
    lists.AddDomain("junk.example");
    ASSERT_TRUE(form->RecipientsPage().ListHost().SaveBlacklists());
    Close(form);
    form = StartForm();
    form->Notebook()->setCurrentIndex(TMainForm::mpFilters);
    form->PageChanged();
    QTabWidget* tabs = form->SubPages(TMainForm::mpFilters);
    for (int tab = 0; tab < 2; ++tab) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        auto* grid = form->findChild<TDataView*>(QLatin1String(tab == 0 ? "DataViewBlack" : "DataViewBlackDom"));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->RowCount(), 2) << tab;
        EXPECT_EQ(grid->TopRow(), 0) << tab;
        EXPECT_GE(grid->LastVisibleRow(), 1) << tab;
        EXPECT_EQ(grid->DisplayedRow(0)->GetField(0), tab == 0 ? "one@spam.fr" : "spam.example");
    }
    Close(form);
}

// Addresses are trimmed when a list is added to the present one, as when
// it replaces it.
TEST_F(RecipientListTest, AddingAListTrimsItsAddresses)
{
    const QString file = test_env::WriteFile(test_env::Home() + QStringLiteral("/more.csv"),
                                             "Email;Name\r\n\"  theo.moreau@example.fr \";Th\xe9o\r\n");
    TMainForm* form = StartForm();
    TMainRecipientSources* sources = form->RecipientsPage().Sources();
    sources->Sources().OnSourceDialog = [] { return int(srText); };
    TWindowWatch answers([&](QWidget* d, int) {
        if (auto* dialog = qobject_cast<QFileDialog*>(d)) {
            // The typed name counts at once; a selection waits for the folder's listing.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(file);
            else
                dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnYes")) ? "BtnYes" : "BtnOk");
        }
    });
    sources->Sources().DestSrcButClick();
    TDataList& list = form->RecipientsPage().List().List();
    ASSERT_EQ(list.GetRowCount(), 4) << answers.Seen().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(list.GetRow(3)->GetField(list.FindContentField(ckEmail)), "theo.moreau@example.fr");
    Close(form);
}

// ---- every command of the recipients in the user's reach --------------------------------------

// The card's column count lays its panels out in that many columns, beside
// the grid and above it; the pages' buttons go from the first recipient to
// the last.
TEST_F(RecipientListTest, CardColumnCountAndThePagesNavigation)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tA\tB\tC\tD\r\nann@example.org\tAnn\t1\t2\t3\t4\r\n"
                        "bob@example.org\tBob\t1\t2\t3\t4\r\ncarl@other.net\tCarl\t1\t2\t3\t4\r\n");
    TMainForm* form = StartForm();
    form->resize(1400, 900);
    QCoreApplication::processEvents();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TRecipientCard* card = host.Card();
    auto columns = [&] { return CardColumns(*card); };
    auto* spin = card->ToolBar()->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
    ASSERT_NE(spin, nullptr);
    for (const int position : {1, 3}) {
        host.PlaceCard(position);
        for (const int n : {3, 2}) {
            spin->setValue(n);
            QCoreApplication::processEvents();
            EXPECT_EQ(columns(), n) << "position " << position;
            EXPECT_EQ(spin->value(), n);
        }
    }
    // Beside the grid the card keeps a column of panels and leaves the grid
    // one; above it, a row of panels and room for the grid.
    host.PlaceCard(1);
    EXPECT_GE(card->minimumWidth(), 217);
    EXPECT_LE(card->maximumWidth(), card->parentWidget()->width() - 217);
    host.PlaceCard(3);
    EXPECT_GE(card->minimumHeight(), 77);
    EXPECT_LE(card->maximumHeight(), card->parentWidget()->height() - 120);

    TDataView* grid = form->RecipientsPage().Grid();
    grid->SelectCell(grid->GetCol(0), 1, true);
    struct {
        const char* Entry;
        int Row;
        bool First, Last;
    } const steps[] = {{"cmd_lastDest", 2, true, false}, {"cmd_priorDest", 1, true, true},
                       {"cmd_firstDest", 0, false, true}, {"cmd_nextDest", 1, true, true}};
    for (const auto& s : steps) {
        auto* a = form->findChild<QAction*>(QLatin1String(s.Entry));
        ASSERT_NE(a, nullptr) << s.Entry;
        ASSERT_TRUE(a->isEnabled()) << s.Entry;
        a->trigger();
        EXPECT_EQ(grid->FocusRow(), s.Row) << s.Entry;
        EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("cmd_firstDest"))->isEnabled(), s.First) << s.Entry;
        EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("cmd_lastDest"))->isEnabled(), s.Last) << s.Entry;
        const char* const names[3] = {"Ann", "Bob", "Carl"};
        EXPECT_EQ(cp1252::FromQString(CardEditor(card, "Name")->text()), names[s.Row]) << s.Entry;
    }
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    form->findChild<QAction*>(QStringLiteral("cmd_lastResult"))->trigger();
    EXPECT_EQ(grid->FocusRow(), 2);
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("cmd_nextResult"))->isEnabled());
    Close(form);
}

// The card's column count is the user's: set to 4 above the grid or beside
// it, the panels stay in 4 columns as fields are added and removed, and 4 is
// what the card's settings keep.
TEST_F(RecipientListTest, CardKeepsItsColumnCountAsFieldsComeAndGo)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tA\tB\tC\tD\r\nann@example.org\tAnn\t1\t2\t3\t4\r\n");
    TMainForm* form = StartForm();
    form->resize(1400, 900);
    QCoreApplication::processEvents();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    TRecipientCard* card = host.Card();
    card->Ask = [](const std::string&, std::string_view, int, int) { return int(mrYes); };
    host.Commands().Ask = card->Ask;
    auto columns = [&] { return CardColumns(*card); };
    auto* spin = card->ToolBar()->findChild<QSpinBox*>(QStringLiteral("seColNumber"));
    ASSERT_NE(spin, nullptr);
    const uint16_t kinds[2][2] = {{ckMobile, ckCompany}, {ckFax, ckTown}};
    for (const int position : {3, 1}) {
        host.PlaceCard(position);
        spin->setValue(4);
        QCoreApplication::processEvents();
        ASSERT_EQ(columns(), 4) << "position " << position;
        for (const uint16_t kind : kinds[position == 3 ? 0 : 1]) {
            for (const TCardMenuEntry& e : card->AddMenuEntries())
                if (e.Content == kind) card->ChooseAddEntry(e);
            QCoreApplication::processEvents();
            EXPECT_EQ(spin->value(), 4) << "position " << position << ", " << card->Panels().size() << " panels";
            EXPECT_EQ(columns(), 4) << "position " << position << ", " << card->Panels().size() << " panels";
        }
        const size_t before = card->Panels().size();
        card->DeleteField(card->Panels().back().Field);
        QCoreApplication::processEvents();
        ASSERT_EQ(card->Panels().size(), before - 1);
        EXPECT_EQ(spin->value(), 4) << "position " << position;
        EXPECT_EQ(columns(), 4) << "position " << position;
    }
    // Above the grid, fewer fields than columns show as many columns as
    // fields; fields added again bring the count the user chose back.
    host.PlaceCard(3);
    QCoreApplication::processEvents();
    while (card->Panels().size() > 3) {
        card->DeleteField(card->Panels().back().Field);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(columns(), 3);
    const std::vector<TCardMenuEntry> entries = card->AddMenuEntries();
    ASSERT_GE(entries.size(), 2u);
    card->ChooseAddEntry(entries[0]);
    QCoreApplication::processEvents();
    card->ChooseAddEntry(card->AddMenuEntries()[0]);
    QCoreApplication::processEvents();
    ASSERT_EQ(card->Panels().size(), 5u);
    EXPECT_EQ(columns(), 4);
    EXPECT_EQ(spin->value(), 4);
    Close(form);
    EXPECT_EQ(ProfileIni(OptionsIniPath()).ReadInteger("Dest_Edit", "ColNumber", 0), 4);
}

// Every entry of the card's "Add a field" menu has its name, the comments
// too. "Delete all fields" is offered by the card's own delete menus alone
// (its tool bar, a panel's right-click menu), never by the Recipients menu,
// where one answer would empty the list with no card in sight; from the
// card it deletes every field but the e-mail address.
TEST_F(RecipientListTest, AddAFieldNamesEveryEntryAndDeleteAllFieldsIsTheCardsAlone)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tCity\r\nann@example.org\tAnn\tLyon\r\nbob@example.org\tBob\tNice\r\n");
    TMainForm* form = StartForm();
    const QString deleteAll = cp1252::ToQString(Translate("MainForm.TBXItem14.caption"));
    // Every entry the Recipients menu reaches, its submenus opened as the user would.
    const auto reached = [](QMenu* menu) {
        QStringList texts;
        std::vector<QMenu*> open{menu};
        while (!open.empty()) {
            QMenu* m = open.back();
            open.pop_back();
            emit m->aboutToShow();
            for (QAction* a : m->actions()) {
                texts << a->text();
                if (a->menu()) open.push_back(a->menu());
            }
        }
        return texts;
    };
    QMenu* recipients = form->findChild<QMenu*>(QStringLiteral("TBXDestinataires"));
    ASSERT_NE(recipients, nullptr);
    EXPECT_FALSE(reached(recipients).contains(deleteAll));
    // The window's own entry of that name (its caption's dictionary row) is in no menu.
    QAction* windowEntry = form->findChild<QAction*>(QStringLiteral("TBXItem14"));
    ASSERT_NE(windowEntry, nullptr);
    EXPECT_TRUE(windowEntry->associatedObjects().isEmpty());

    TMainRecipients& host = form->RecipientsPage().GridHost();
    host.PlaceCard(2);
    TRecipientCard* card = host.Card();
    auto* add = form->findChild<QMenu*>(QStringLiteral("tbx_addFieldDest"));
    ASSERT_NE(add, nullptr);
    emit add->aboutToShow();
    bool comments = false;
    for (QAction* a : add->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        EXPECT_FALSE(a->text().trimmed().isEmpty());
        comments = comments || a->text() == cp1252::ToQString(Translate("qsDTL_Comments"));
    }
    EXPECT_TRUE(comments);
    EXPECT_FALSE(reached(recipients).contains(deleteAll));  // the card shown changes nothing there

    // The card's delete menus: its tool bar's and a panel's right-click menu.
    const auto entry = [&](const char* menuName) -> QAction* {
        QMenu* menu = card->findChild<QMenu*>(QLatin1String(menuName));
        if (!menu) return nullptr;
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->text() == deleteAll) return a;
        return nullptr;
    };
    QAction* popupAll = entry("cmd_deletePopup");
    ASSERT_NE(popupAll, nullptr);
    EXPECT_TRUE(popupAll->isEnabled());
    QAction* all = entry("cmd_deleteMenu");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->isEnabled());
    card->Ask = [](const std::string&, std::string_view, int, int) { return int(mrYes); };
    all->trigger();
    TDataList& list = *form->RecipientsPage().Grid()->DataList();
    EXPECT_EQ(KindOf(list, "Name"), 0xFFFF);
    EXPECT_EQ(KindOf(list, "City"), 0xFFFF);
    EXPECT_EQ(KindOf(list, "Email"), ckEmail);
    EXPECT_GE(list.FindContentField(ckSentFlag), 0);
    EXPECT_EQ(list.GetRowCount(), 2);
    // One field left to delete (none but the address): nothing to delete all of.
    QAction* after = entry("cmd_deleteMenu");
    EXPECT_TRUE(!after || !after->isEnabled());
    Close(form);
}

// The sort submenu as it opens on a column and as its kinds are chosen:
// the direction only for the value, length and right-to-left sorts, no
// length or frequency sort for a check column, and each sort in both
// directions.
TEST_F(RecipientListTest, SortSubmenuStatesFollowTheColumnAndTheKind)
{
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\tActif\r\nann@example.org\tAnnabelle\tOui\r\nbob@example.org\tBo\tNon\r\n"
                        "carl@other.net\tCarla\tOui\r\n");
    TMainForm* form = StartForm();
    TDataView* grid = form->RecipientsPage().Grid();
    TDataList& list = *grid->DataList();
    list.Fields().GetFieldDef(list.Fields().IndexOfName("Actif"))->FieldType = ftBool;
    grid->RebuildCols();
    TMainRecipients& host = form->RecipientsPage().GridHost();
    QMenu* sort = form->findChild<QAction*>(QStringLiteral("SousMenuDeTri"))->menu();
    auto entry = [&](const char* name) { return sort->findChild<QAction*>(QLatin1String(name)); };
    auto names = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < grid->RowCount(); ++r) v.push_back(grid->DisplayedRow(r)->GetField(list.Fields().IndexOfName("Name")));
        return v;
    };
    struct {
        const char* Column;
        const char* Kind;
        bool Descending;
        bool Direction, Length, Frequency;
        std::vector<std::string> Order;   // of the names, empty: not looked at
    } const cases[] = {
        {"Name", "TriValeur", false, true, true, true, {"Annabelle", "Bo", "Carla"}},
        {"Name", "TriValeur", true, true, true, true, {"Carla", "Bo", "Annabelle"}},
        {"Name", "TriLongueur", false, true, true, true, {"Annabelle", "Carla", "Bo"}},
        {"Name", "TriLongueur", true, true, true, true, {"Bo", "Carla", "Annabelle"}},
        {"Name", "TriInverse", true, true, true, true, {}},
        {"Name", "TriHasard", false, false, true, true, {}},
        {"Name", "TriFrequence", false, false, true, true, {}},
        {"Name", "PasDeTri", false, false, true, true, {}},
        {"Actif", "TriValeur", false, true, false, false, {}},
        {"Actif", "PasDeTri", false, false, false, false, {}},
    };
    for (const auto& c : cases) {
        grid->SetSelectionMode(smColumn, true);
        grid->SelectCol(grid->IndexOfCaption(c.Column));
        host.UpdateMenu(TMainForm::mpRecipients);
        emit sort->aboutToShow();
        entry(c.Descending ? "TriDecroissant" : "TriCroissant")->setChecked(true);
        entry(c.Kind)->trigger();
        if (c.Direction) entry(c.Descending ? "TriDecroissant" : "TriCroissant")->trigger();
        emit sort->aboutToShow();
        const std::string at = std::string(c.Column) + " " + c.Kind;
        EXPECT_TRUE(entry(c.Kind)->isChecked()) << at;
        EXPECT_EQ(entry("TriCroissant")->isEnabled(), c.Direction) << at;
        EXPECT_EQ(entry("TriDecroissant")->isEnabled(), c.Direction) << at;
        EXPECT_EQ(entry("TriLongueur")->isVisible(), c.Length) << at;
        EXPECT_EQ(entry("TriFrequence")->isVisible(), c.Frequency) << at;
        if (c.Direction) {
            EXPECT_EQ(entry("TriDecroissant")->isChecked(), c.Descending) << at;
        }
        if (!c.Order.empty()) {
            EXPECT_EQ(names(), c.Order) << at;
        }
    }
    Close(form);
}

// The address book is offered again at each import, the last one first; the
// user may choose another one, which is kept.
TEST_F(RecipientListTest, TheAddressBookFileCanBeChanged)
{
    TShippedDictionary dictionary;   // the columns' names, as the import writes them
    const QString first = test_env::WriteFile(test_env::Home() + QStringLiteral("/books/first.vcf"),
                                              "BEGIN:VCARD\r\nFN:A\r\nEMAIL:a@first.fr\r\nEND:VCARD\r\n");
    const QString second = test_env::WriteFile(test_env::Home() + QStringLiteral("/books/second.vcf"),
                                               "BEGIN:VCARD\r\nFN:B\r\nEMAIL:b@second.fr\r\nEND:VCARD\r\n");
    TWinAddressBook::SetDefaultAddressBook(first);
    TMainForm* form = StartForm();
    TMainRecipientSources* sources = form->RecipientsPage().Sources();
    QStringList offered;
    QString choice = second;
    sources->ImportForm().OnChooseFile = [&](const QString&, const QString& folder, const QString&, const QString& file) {
        offered << QDir(folder).filePath(file);
        return choice;
    };
    // The new campaign's example rows are replaced by the book's.
    TWindowWatch answers([](QWidget* d, int) {
        Click(d, d->findChild<QPushButton*>(QStringLiteral("BtnNo")) ? "BtnNo" : "BtnOk");
    });
    sources->RunMenuSource(112);
    TDataList& list = form->RecipientsPage().List().List();
    ASSERT_EQ(list.GetRowCount(), 1);
    EXPECT_EQ(list.GetRow(0)->GetField(list.FindContentField(ckEmail)), "b@second.fr");
    choice.clear();   // cancelled: nothing changes
    sources->RunMenuSource(112);
    EXPECT_EQ(offered, (QStringList{first, second}));
    TWinAddressBook book;
    book.setToDefaultAddressBook();
    EXPECT_EQ(book.fileName, second);
    Close(form);
}
