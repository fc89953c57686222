// The Message menu's remaining commands in the main window on a real
// campaign: the link check answered by a loopback HTTP server, attachments,
// sounds, field menus, previews and the shell's start-up paths.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/picture_dialog.h"
#include "app/shell/message/main_links_tab.h"
#include "content/content_panels.h"
#include "content/content_header_view.h"
#include "content/content_refs.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "tracking/tracked_links.h"
#include "app/shell/recipients/recipients_host.h"
#include "content/sources/content_src_form.h"
#include "datalist/grid/key_view.h"
#include "recipients/blacklist.h"
#include <QFontMetrics>
#include <QPainter>
#include "datalist/grid/data_view.h"
#include "datalist/grid/grille.h"
#include "foundation/data_folder.h"
#include "foundation/shell_services.h"
#include "platform/cp1252.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <QImage>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <gtest/gtest.h>


void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// A plain HTTP server on loopback: "/missing" answers 404, any other path 200.
class StatusServer : public QTcpServer {
public:
    StatusServer()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray path = s->readAll().split(' ').value(1);
                    const QByteArray status = path == "/missing" ? "404 Not Found" : "200 OK";
                    s->write("HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
                    s->disconnectFromHost();
                });
        });
        listen(QHostAddress::LocalHost);
    }
    QString Url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
};

// A plain HTTP server on loopback that answers each path with its body
// (404 for a path it does not hold).
class FileServer : public QTcpServer {
public:
    std::map<QByteArray, QByteArray> Bodies;
    FileServer()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray path = s->readAll().split(' ').value(1);
                    const auto it = Bodies.find(path);
                    const QByteArray body = it == Bodies.end() ? QByteArray() : it->second;
                    s->write("HTTP/1.0 " + QByteArray(it == Bodies.end() ? "404 Not Found" : "200 OK") +
                             "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
        });
        listen(QHostAddress::LocalHost);
    }
    QString Url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
};

// Points a reference row of the dictionary ("~M") elsewhere for one test.
class RefRow {
public:
    RefRow(const char* key, const QString& value) : FSaved(LanguageRows())
    {
        std::vector<TLangRow> rows = FSaved;
        for (TLangRow& row : rows)
            if (row.Key == key)
                row.French = row.Other = value.toStdString();
        SetLanguageRows(std::move(rows));
    }
    ~RefRow() { SetLanguageRows(FSaved); }

private:
    std::vector<TLangRow> FSaved;
};

// While `run` runs, a message box (the desktop has no program to open a
// preview with) is closed.
void DismissingMessages(const std::function<void()>& run)
{
    TWindowWatch boxes([](QWidget* modal, int) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->accept();
        else if (modal->objectName() == QLatin1String("msgform"))
            modal->close();
    });
    run();
}

// The message of the last message box among the windows seen.
QString LastMessage(const TWindowWatch& windows)
{
    QString said;
    for (const TWindowWatch::TSeen& seen : windows.Windows())
        if (seen.Name == QLatin1String("msgform"))
            said = seen.Message;
    return said;
}

// Chooses `path` in an open file dialog: its folder shown, its full path typed.
void ChooseFile(QFileDialog* d, const QString& path)
{
    d->setDirectory(QFileInfo(path).absolutePath());
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    else
        d->selectFile(path);
    static_cast<QDialog*>(d)->accept();
}

class MessageCommandsTest : public ::testing::Test {
protected:
    // `files`: what the campaign holds beside its message (name, bytes).
    void Start(const QByteArray& html, const std::vector<std::pair<QString, QByteArray>>& files = {})
    {
        Campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Commandes"), html);
        for (const auto& [name, bytes] : files)
            test_env::WriteFile(Campaign + QLatin1Char('/') + name, bytes);
        Form = StartMainWindow();
        Form->resize(1100, 800);
        ASSERT_EQ(Form->Startup().Phase(), 2);
        ASSERT_FALSE(Form->Store().Folder().isEmpty());
    }
    void TearDown() override
    {
        delete Form;
        SetPageLibraryRoot(QString());
        special_folders::SetProgramFolder(QString());
    }
    QAction* Entry(const char* name) const { return Form->findChild<QAction*>(QString::fromLatin1(name)); }
    // Answers the next dialog of kind D once it shows.
    template <class D>
    void WhenModal(std::function<void(D*)> answer)
    {
        Windows.OnNext<D>(std::move(answer));
    }
    // Clicks `button` of the program's next message box.
    void AnswerNextMessage(const char* button)
    {
        Windows.OnNext([](QWidget* w) { return w->objectName() == QLatin1String("msgform"); },
                       [button](QWidget* box, int) { Click(box, button); });
    }

    // Every window the test brings up.
    TWindowWatch Windows;
    QString Campaign;
    TMainForm* Form = nullptr;
};

// A small picture, as a server would send it.
QByteArray SmallPng()
{
    QByteArray png;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

}  // namespace

// A page asked on the web comes through the fetch window; one that cannot
// come says why: the Internet code and its text, and the message stays.
TEST_F(MessageCommandsTest, WebPageImportUsesTheFetchWindowAndSaysWhyItFailed)
{
    FileServer server;
    server.Bodies["/news.html"] = "<html><body><p>Nouvelles du jour</p></body></html>";
    Start("<html><body><p>Ancien message</p></body></html>");
    OpenLanguageFiles();
    struct TClose {
        ~TClose() { CloseLanguageFiles(); }
    } close;
    // The windows each import opens; the message boxes are read and closed.
    const auto closeBoxes = [](QWidget* modal, int) {
        if (modal->objectName() == QLatin1String("msgform"))
            modal->close();
    };
    {
        TWindowWatch modals(closeBoxes);
        ASSERT_TRUE(Form->Content().ImportContentFrom(server.Url("/news.html"), false));
        EXPECT_TRUE(modals.Names().contains(QStringLiteral("GetForm"))) << modals.Names().join(u',').toStdString();
    }
    EXPECT_TRUE(Form->EditorViews()->HtmlMemo()->toPlainText().contains(QStringLiteral("Nouvelles du jour")));

    TWindowWatch modals(closeBoxes);
    EXPECT_FALSE(Form->Content().ImportContentFrom(QStringLiteral("http://no-such-host.invalid/page.html"), false));
    EXPECT_TRUE(modals.Names().contains(QStringLiteral("GetForm"))) << modals.Names().join(u',').toStdString();
    const QString shown = LastMessage(modals);
    EXPECT_TRUE(shown.contains(QStringLiteral("http://no-such-host.invalid/page.html"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("[12007] ") + TranslateQ("qsInetError12007"))) << shown.toStdString();
    EXPECT_TRUE(Form->EditorViews()->HtmlMemo()->toPlainText().contains(QStringLiteral("Nouvelles du jour")));
}

// Message > "Check links" from another page: the links tab is shown, the
// check runs under state bit 8 and its answers land in the links grid.
TEST_F(MessageCommandsTest, CheckLinksRunsTheLinksTabCheck)
{
    StatusServer server;
    Start("<html><body><a href=\"" + server.Url("/ok").toLatin1() + "\">Ok</a> <a href=\"" +
          server.Url("/missing").toLatin1() + "\">Missing</a> <a href=\"mailto:a@example.org\">Mail</a></body></html>");
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    QAction* check = Entry("TBXVerifLinks");
    ASSERT_NE(check, nullptr);
    const size_t windowsBefore = Windows.Windows().size();
    check->trigger();

    auto* tab = Form->findChild<TMainLinksTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(Form->Notebook()->currentIndex(), int(TMainForm::mpMessages));
    EXPECT_EQ(Form->SubPages(TMainForm::mpMessages)->currentWidget()->objectName(), QStringLiteral("tsLinks"));
    EXPECT_TRUE(Form->HasStateFlag(msfLinkCheck));
    EXPECT_FALSE(check->isEnabled());
    // What the check refuses looks disabled: the page buttons, the other tabs.
    QTabWidget* tabs = Form->SubPages(TMainForm::mpMessages);
    EXPECT_FALSE(Entry("TBXItemDestinataires")->isEnabled());
    EXPECT_FALSE(tabs->isTabEnabled(0));
    EXPECT_TRUE(tabs->isTabEnabled(tabs->currentIndex()));
    ASSERT_TRUE(WaitFor([&] { return !Form->HasStateFlag(msfLinkCheck); }, 30000));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(Entry("TBXItemDestinataires")->isEnabled());
    EXPECT_TRUE(tabs->isTabEnabled(0));
    std::map<std::string, std::string> answers;
    for (int i = 0; i < tab->Rows().Count(); ++i)
        answers[tab->Rows().Row(i).Address] = tab->Rows().Row(i).Answer;
    EXPECT_EQ(answers[server.Url("/ok").toStdString()], "200");
    EXPECT_EQ(answers[server.Url("/missing").toStdString()], "404");
    EXPECT_EQ(answers["mailto:a@example.org"], "-1");
    // No separate window was opened for it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Windows.Windows().size(), windowsBefore) << Windows.Names().join(u',').toStdString();
}

// "Ajouter..." and Message > "add attachment" open the attachments' own
// dialog, which starts in the folder chosen last; "Aperçu" is offered only
// for a kind of file the desktop has a program for.
TEST_F(MessageCommandsTest, AttachmentsUseTheirDialogAndPreviewNeedsAProgram)
{
    Start("<html><body>Bonjour</body></html>");
    const QString docs = test_env::NewFolder(QStringLiteral("Docs"));
    test_env::WriteFile(docs + QStringLiteral("/offer.pdf"), "%PDF-1.4\n");
    test_env::WriteFile(docs + QStringLiteral("/draft.odt"), "PK");
    // A viewer for PDF files only; the text documents have a type but no program.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    test_env::WriteFile(QDir(apps).filePath(QStringLiteral("mimeinfo.cache")),
                        "[MIME Cache]\napplication/pdf=viewer.desktop;\n");

    TAttachmentsPanel* panel = Form->Content().AttachmentsPanel();
    ASSERT_NE(panel, nullptr);
    QAction* add = panel->findChild<QAction*>(QStringLiteral("AddFileBut"));
    QAction* preview = panel->findChild<QAction*>(QStringLiteral("TbxPreviewIncluded"));
    ASSERT_TRUE(add && preview);
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        ChooseFile(d, docs + QStringLiteral("/offer.pdf"));
    });
    add->trigger();
    QString startedIn;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        startedIn = d->directory().absolutePath();
        ChooseFile(d, docs + QStringLiteral("/draft.odt"));
    });
    Entry("TBXAddAttachment")->trigger();
    EXPECT_EQ(startedIn, QDir(docs).absolutePath());
    EXPECT_TRUE(QFile::exists(Campaign + QStringLiteral("/Attached/offer.pdf")));
    EXPECT_TRUE(QFile::exists(Campaign + QStringLiteral("/Attached/draft.odt")));

    ASSERT_EQ(panel->Grid()->RowCount(), 2);  // sorted: draft.odt, offer.pdf
    panel->Grid()->SelectRow(0);
    panel->Refresh();
    EXPECT_FALSE(preview->isEnabled());
    panel->Grid()->SelectRow(1);
    panel->Refresh();
    EXPECT_TRUE(preview->isEnabled());
}

// Message > "add background sound" shows the sound's address and changes its
// source; cancelled or left empty, it keeps the sound that is there.
TEST_F(MessageCommandsTest, AddSoundReplacesAndNeverRemoves)
{
    Start("<html><body><bgsound src=\"old.mid\"><p>Bonjour</p></body></html>", {{QStringLiteral("Html/old.mid"), "MThd"}});
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    ASSERT_EQ(views->Editor()->BackgroundSounds(), 1);
    const QString tune = Campaign + QStringLiteral("/Html/Included/tune.mid");
    test_env::WriteFile(tune, "MThd");

    QAction* addSound = Entry("TBXAddSound");
    ASSERT_NE(addSound, nullptr);
    QString shown;
    WhenModal<QDialog>([&](QDialog* d) {
        auto* address = d->findChild<QLineEdit*>(QStringLiteral("EdSoundAddress"));
        ASSERT_NE(address, nullptr);
        shown = address->text();
        address->setText(tune);
        static_cast<QDialog*>(d)->accept();
    });
    addSound->trigger();
    EXPECT_TRUE(shown.endsWith(QLatin1String("old.mid"))) << shown.toStdString();
    EXPECT_EQ(views->Editor()->BackgroundSounds(), 1);
    EXPECT_TRUE(views->BackgroundSoundSource().contains(QLatin1String("tune.mid")))
        << views->BackgroundSoundSource().toStdString();

    // Cancelled, then confirmed empty: the sound stays.
    WhenModal<QDialog>([](QDialog* d) { d->reject(); });
    addSound->trigger();
    EXPECT_EQ(views->Editor()->BackgroundSounds(), 1);
    WhenModal<QDialog>([](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("EdSoundAddress"))->clear();
        static_cast<QDialog*>(d)->accept();
    });
    addSound->trigger();
    EXPECT_EQ(views->Editor()->BackgroundSounds(), 1);
    EXPECT_TRUE(views->BackgroundSoundSource().contains(QLatin1String("tune.mid")));
}

// The field menus: "{name} = value" of the current recipient in the header's
// menu and the editor's, the editor's pop-up inserting a field and replacing
// the selection by one.
TEST_F(MessageCommandsTest, FieldMenusShowTheCurrentRowAndReplaceTheSelection)
{
    Start("<html><body><p id=\"p\">Dear customer</p></body></html>");
    // The recipient list loaded after the start: the menus follow it.
    test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\n");
    ASSERT_TRUE(Form->LoadRecipientFile(Campaign + QStringLiteral("/Recipients/Recipients.txt")));
    TDataView* grid = Form->RecipientsPage().Grid();
    ASSERT_GT(grid->RowCount(), 0);
    grid->SelectRow(0);

    auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        return texts;
    };
    QMenu* header = Form->findChild<QMenu*>(QStringLiteral("TBXHeaderFields"));
    ASSERT_NE(header, nullptr);
    emit header->aboutToShow();
    EXPECT_TRUE(captions(header).contains(QStringLiteral("{Name} = Ann"))) << captions(header).join('|').toStdString();

    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    QMenu* button = views->findChild<QMenu*>(QStringLiteral("TBXChamp"));
    ASSERT_NE(button, nullptr);
    emit button->aboutToShow();
    EXPECT_TRUE(captions(button).contains(QStringLiteral("{Email} = ann@example.org")));

    // "customer" selected, then replaced by the name field from the pop-up.
    views->Editor()->setFocus();
    views->Editor()->Call(QStringLiteral(
        "(function(){var t=document.getElementById('p').firstChild;var r=document.createRange();"
        "r.setStart(t,5);r.setEnd(t,13);var s=getSelection();s.removeAllRanges();s.addRange(r);return 1})()"));
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->SelectionLength() > 0; }, 10000));
    std::unique_ptr<QMenu> popup(views->BuildPopup());
    QMenu* insert = popup->findChild<QMenu*>(QStringLiteral("InsertFielditemList"));
    QMenu* replace = popup->findChild<QMenu*>(QStringLiteral("ReplaceFieldItem"));
    ASSERT_TRUE(insert && replace);
    EXPECT_TRUE(insert->menuAction()->isEnabled());
    ASSERT_TRUE(replace->menuAction()->isEnabled());
    QAction* name = nullptr;
    for (QAction* a : replace->actions())
        if (a->toolTip() == QLatin1String("{Name}"))
            name = a;
    ASSERT_NE(name, nullptr);
    name->trigger();
    ASSERT_TRUE(WaitFor([&] {
        return views->Editor()->Call(QStringLiteral("document.getElementById('p').textContent")).toString() ==
               QLatin1String("Dear {Name}");
    }, 10000));

    // The text view: its field button and its pop-up's field menu put the
    // field at the caret; the source view's field menu is not offered there.
    views->SetActivePage(TEditorViews::tsText);
    views->TextMemo()->selectAll();  // typed, as a user would
    views->TextMemo()->insertPlainText(QStringLiteral("Hello "));
    views->TextMemo()->moveCursor(QTextCursor::End);
    EXPECT_TRUE(views->ViewsToolBar()->findChild<QAction*>(QStringLiteral("TBXChamp1Item"))->isVisible());
    EXPECT_FALSE(views->ViewsToolBar()->findChild<QAction*>(QStringLiteral("TBXChampSrcItem"))->isVisible());
    QMenu* memoPopup = views->findChild<QMenu*>(QStringLiteral("TBXEditPopup"));
    ASSERT_NE(memoPopup, nullptr);
    emit memoPopup->aboutToShow();
    QMenu* perso = memoPopup->findChild<QMenu*>(QStringLiteral("TBxEditPersoItem"));
    QMenu* source = memoPopup->findChild<QMenu*>(QStringLiteral("TBXAdeFieldPopup"));
    ASSERT_TRUE(perso && source);
    EXPECT_TRUE(perso->menuAction()->isVisible() && perso->menuAction()->isEnabled());
    EXPECT_FALSE(source->menuAction()->isVisible());
    emit perso->aboutToShow();
    QAction* email = nullptr;
    for (QAction* a : perso->actions())
        if (a->text() == QLatin1String("{Email} = ann@example.org"))
            email = a;
    ASSERT_NE(email, nullptr) << captions(perso).join('|').toStdString();
    email->trigger();
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Hello {Email}"));
}

// Pictures (file kind 1) are chosen in the picture dialog, which shows the
// picture under the cursor and its size; a file that is no picture shows
// nothing. The other kinds keep the plain dialog.
TEST_F(MessageCommandsTest, PicturesAreChosenInThePictureDialog)
{
    Start("<html><body><p>Bonjour</p></body></html>");
    const QString folder = test_env::NewFolder(QStringLiteral("Images"));
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString picture = folder + QStringLiteral("/bandeau.png");
    ASSERT_TRUE(image.save(picture));
    const QString text = folder + QStringLiteral("/notes.png");
    test_env::WriteFile(text, "not a picture");

    bool pictureDialog = false, previewed = false, emptied = false;
    QString size;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        auto* dialog = qobject_cast<TOpenPictureDialog*>(d);
        pictureDialog = dialog && dialog->Preview()->isVisibleTo(dialog);
        if (dialog) {
            d->setDirectory(folder);
            // The file under the cursor changes, as a click or the arrow keys make it.
            emit d->currentChanged(picture);
            const QPixmap shown = dialog->Preview()->pixmap();
            previewed = !shown.isNull() && shown.width() <= dialog->Preview()->width() && shown.width() > shown.height();
            size = dialog->SizeLabel()->text();
            dialog->ShowPreview(text);
            emptied = dialog->Preview()->pixmap().isNull() && dialog->SizeLabel()->text().isEmpty();
            dialog->ShowPreview(picture);
        }
        ChooseFile(d, picture);
    });
    QStringList chosen;
    ASSERT_TRUE(Form->ExecOpenDialog(1, QString(), false, chosen));
    EXPECT_TRUE(pictureDialog);
    EXPECT_TRUE(previewed);
    EXPECT_EQ(size, QStringLiteral("400 x 100"));
    EXPECT_TRUE(emptied);
    EXPECT_EQ(chosen, QStringList{picture});

    bool plain = false;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        plain = !qobject_cast<TOpenPictureDialog*>(d);
        d->reject();
    });
    EXPECT_FALSE(Form->ExecOpenDialog(3, QString(), false, chosen));
    EXPECT_TRUE(plain);
}

// The HTML edit undo: the body as it was before the last command of the
// editor's pop-up menu comes back, in the views and in the stored body, with
// its links; only once, and not before any such command. A copy or a select
// all leaves the kept body as it was.
TEST_F(MessageCommandsTest, UndoHtmlEditBringsBackTheBodyBeforeThePopupCommand)
{
    Start("<html><body><p id=\"p\">Bonjour</p><p id=\"q\">Voir <a href=\"http://example.org/offre\">l'offre</a></p>"
          "</body></html>");
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    const QString before = Form->Content().HtmlBody();
    EXPECT_FALSE(Form->UndoHtmlEdit());  // no pop-up command yet
    EXPECT_EQ(Form->Content().HtmlBody(), before);

    auto select = [&](const char* id) {
        views->Editor()->setFocus();
        views->Editor()->Call(QStringLiteral(
            "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('%1'));"
            "var s=getSelection();s.removeAllRanges();s.addRange(r);return 1})()").arg(QLatin1String(id)));
        return WaitFor([&] { return views->Editor()->SelectionLength() > 0; }, 10000);
    };
    auto run = [&](const char* name) {
        std::unique_ptr<QMenu> popup(views->BuildPopup());
        QAction* a = popup->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    };
    auto text = [&](const char* id) {
        return views->Editor()->Call(QStringLiteral("(document.getElementById('%1')||{}).textContent||''")
                                         .arg(QLatin1String(id))).toString();
    };
    ASSERT_TRUE(select("q"));
    run("pmDelete");
    ASSERT_TRUE(WaitFor([&] { return !text("q").contains(QLatin1String("offre")); }, 10000));
    ASSERT_TRUE(select("p"));
    run("pmCopy");  // keeps nothing new
    run("pmSelectAll");

    ASSERT_TRUE(Form->UndoHtmlEdit());
    EXPECT_EQ(Form->Content().HtmlBody(), before);
    ASSERT_TRUE(WaitFor([&] { return text("q") == QLatin1String("Voir l'offre"); }, 10000));
    EXPECT_TRUE(views->HtmlMemo()->toPlainText().contains(QLatin1String("http://example.org/offre")));
    const std::vector<std::string> links = Form->Content().DocumentLinks();
    EXPECT_NE(std::find(links.begin(), links.end(), "http://example.org/offre"), links.end());
    EXPECT_TRUE(Form->Store().Modified());
    EXPECT_FALSE(Form->UndoHtmlEdit());  // the copy went back once
}

// A picture copied out of another campaign, its copy in that campaign's
// cache: pasted here, it joins this campaign's cache and the message keeps
// the address it was fetched from.
TEST_F(MessageCommandsTest, PastedPictureFromAnotherCampaignKeepsItsAddress)
{
    Start("<html><body><p id=\"p\">Bonjour</p></body></html>");
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    const std::string address = "http://images.example/logo.png";
    const QString other = test_env::NewFolder(QStringLiteral("Campaigns/Automne"));
    test_env::WriteFile(other + QStringLiteral("/Html/Content.html"), "<html></html>");
    test_env::WriteFile(other + QStringLiteral("/Html/Included.ini"),
                        "[General]\r\nObjCount=1\r\n[ObjEntries]\r\nN0=http://images.example/logo.png\r\n");
    QImage logo(6, 3, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    const QString cached = other + QStringLiteral("/Html/Cache/") + cp1252::ToQString(SafeFileName(address));
    QDir().mkpath(QFileInfo(cached).absolutePath());
    ASSERT_TRUE(logo.save(cached, "PNG"));

    views->Editor()->Call(QStringLiteral(
        "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('p'));r.collapse(false);"
        "var s=getSelection();s.removeAllRanges();s.addRange(r);return 1})()"));
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<html><body><!--StartFragment--><img src=\"%1\"><!--EndFragment--></body></html>")
                      .arg(QUrl::fromLocalFile(cached).toString()));
    QApplication::clipboard()->setMimeData(data);
    std::unique_ptr<QMenu> popup(views->BuildPopup());
    QAction* paste = popup->findChild<QAction*>(QStringLiteral("pmPaste"));
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Html().contains(QStringLiteral("<img")); }, 10000));

    ASSERT_TRUE(Form->SaveCampaign());
    const QByteArray stored = test_env::ReadFile(Campaign + QStringLiteral("/Html/Content.html"));
    EXPECT_TRUE(stored.contains("src=\"http://images.example/logo.png\"")) << stored.toStdString();
    EXPECT_TRUE(QFile::exists(Campaign + QStringLiteral("/Html/Cache/") + cp1252::ToQString(SafeFileName(address))));
    EXPECT_FALSE(QDir(Campaign + QStringLiteral("/Html/Included")).exists(cp1252::ToQString(SafeFileName(address))));
}

// The views' tool bar: its commands and the "OE"/"IE" previews, which build
// the HTML message from the HTML views and the text-only one from the text view.
TEST_F(MessageCommandsTest, ViewsToolBarPreviewsAndExportsText)
{
    Start("<html><body><p>Bonjour <a href=\"http://example.org/promo\">promo</a></p></body></html>");
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    QToolBar* bar = views->ViewsToolBar();
    ASSERT_NE(bar, nullptr);
    QStringList names;
    for (QAction* a : bar->actions())
        names << a->objectName();
    for (const char* name : {"TBXViewNew", "TBXViewImport", "TBXViewExport", "TBXViewConvert", "TBXPreviewOE", "TBXPreviewIE"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_NE(bar->findChild<QMenu*>(QStringLiteral("TBXChampSrc")), nullptr);
    EXPECT_EQ(bar->findChild<QAction*>(QStringLiteral("TBXPreviewOE"))->text(), QStringLiteral("OE"));

    // Convert: the text part made from the HTML, shown on the text page.
    bar->findChild<QAction*>(QStringLiteral("TBXViewConvert"))->trigger();
    ASSERT_EQ(views->ActivePage(), int(TEditorViews::tsText));
    EXPECT_TRUE(views->TextMemo()->toPlainText().contains(QLatin1String("Bonjour")));
    views->TextMemo()->selectAll();  // typed, as a user would
    views->TextMemo()->insertPlainText(QStringLiteral("Texte seul"));

    const QString folder = GetDataFolder();
    QFile::remove(folder + QStringLiteral("/preview.eml"));
    QFile::remove(folder + QStringLiteral("/preview.mhtml"));
    DismissingMessages([&] { bar->findChild<QAction*>(QStringLiteral("TBXPreviewOE"))->trigger(); });
    const QByteArray textOnly = test_env::ReadFile(folder + QStringLiteral("/preview.eml"));
    EXPECT_TRUE(textOnly.contains("Texte seul"));
    EXPECT_FALSE(textOnly.contains("text/html"));
    views->SetActivePage(TEditorViews::tsWysiwyg);
    DismissingMessages([&] { bar->findChild<QAction*>(QStringLiteral("TBXPreviewIE"))->trigger(); });
    EXPECT_TRUE(test_env::ReadFile(folder + QStringLiteral("/preview.mhtml")).contains("text/html"));

    // Message > "Export text" writes the text part where the user says.
    const QString target = test_env::NewFolder(QStringLiteral("Out")) + QStringLiteral("/part.txt");
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        ChooseFile(d, target);
    });
    Entry("TBXExportText")->trigger();
    EXPECT_EQ(test_env::ReadFile(target), QByteArray("Texte seul"));

    // Message > Preview > "Source": the message as sent, in "preview.txt".
    QFile::remove(folder + QStringLiteral("/preview.txt"));
    DismissingMessages([&] { Entry("TBXPreviewSource")->trigger(); });
    const QByteArray source = test_env::ReadFile(folder + QStringLiteral("/preview.txt"));
    EXPECT_TRUE(source.contains("Texte seul") && source.contains("text/html")) << source.left(400).toStdString();

    // "New" on the text page empties the text part once the user says yes.
    views->SetActivePage(TEditorViews::tsText);
    AnswerNextMessage("BtnYes");
    bar->findChild<QAction*>(QStringLiteral("TBXViewNew"))->trigger();
    EXPECT_TRUE(views->TextMemo()->toPlainText().isEmpty());

    // The link under the mouse in the editor reaches the status bar.
    views->SetActivePage(TEditorViews::tsWysiwyg);
    THtmlEditor* editor = views->Editor();
    ASSERT_TRUE(WaitFor([&] { return editor->Ready(); }, 120000));
    const QVariantList at = editor->Call(QStringLiteral(
        "(function(){var b=document.querySelector('a').getBoundingClientRect();return [b.left+3,b.top+3]})()")).toList();
    ASSERT_EQ(at.size(), 2);
    auto* panel = Form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_NE(panel, nullptr);
    QWidget* target2 = editor->focusProxy() ? editor->focusProxy() : editor;
    ASSERT_TRUE(WaitFor([&] {
        const QPointF pos(at[0].toDouble(), at[1].toDouble());
        QMouseEvent move(QEvent::MouseMove, pos, target2->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target2, &move);
        return panel->text() == QLatin1String("http://example.org/promo");
    }, 10000)) << panel->text().toStdString();
}

// A path without extension on the command line that is no folder brings up
// the campaign list; the default unsubscribe theme ships in both languages.
TEST_F(MessageCommandsTest, MissingCampaignOnTheCommandLineShowsTheList)
{
    PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Other"), "<html><body></body></html>");
    ProgramRun().Params = {test_env::NewFolder(QStringLiteral("Campaigns")) + QStringLiteral("/Missing")};
    QString title;
    WhenModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        d->reject();
    });
    Form = new TMainForm;
    Form->show();
    Form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
    EXPECT_EQ(title, TranslateQ("qsOpenCampaignTitle"));
    EXPECT_TRUE(Form->Store().Folder().isEmpty());

    const std::vector<std::string> themes = Form->UnsubscribeThemes();
    ASSERT_FALSE(themes.empty());
    EXPECT_EQ(themes[0], cp1252::FromQString(QStringLiteral("D\u00e9sinscription\tUnsubscribe")));
}

// Once the window is up it asks the service for its themes and its logo: the
// themes list replaces "themes.usb" and the menus, the logo is written back
// to its file; an answer that is no themes list (a portal's page) keeps both.
TEST_F(MessageCommandsTest, ServiceFilesRefreshTheThemesAndWriteTheLogoBack)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    // A program folder of its own: the build's shipped list stays as it is.
    const QString program = test_env::NewFolder(QStringLiteral("Program"));
    test_env::WriteFile(program + QStringLiteral("/Datas/Loc/themes.usb"), "D\xe9sinscription\tUnsubscribe\r\n");

    FileServer server;
    const QByteArray png = SmallPng();
    server.Bodies["/themes.usb"] = "Bleu\tBlue\r\nVert\tGreen\r\n";
    server.Bodies["/logo.png"] = png;
    server.Bodies["/portal.usb"] = "<html><body>Sign in first</body></html>";
    RefRow themes("~Themes", server.Url("/themes.usb"));
    RefRow logo("~M", server.Url("/logo.png"));

    Campaign = PrepareWindowStart(program, "us", QStringLiteral("Service"), "<html><body></body></html>");
    SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
    Form = new TMainForm;
    int done = 0;
    Form->TrackingHost().OnServiceFilesDone = [&done] { ++done; };
    Form->show();
    Form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return done == 1; }, 30000));

    const std::vector<std::string> expected{"Bleu\tBlue", "Vert\tGreen"};
    EXPECT_EQ(Form->UnsubscribeThemes(), expected);
    EXPECT_EQ(test_env::ReadFile(program + QStringLiteral("/Datas/Loc/themes.usb")), server.Bodies["/themes.usb"]);
    QMenu* menu = Form->findChild<QMenu*>(QStringLiteral("TBXSubUSBThemes"));
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList captions;
    for (QAction* a : menu->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Blue"), QStringLiteral("Green")}));
    EXPECT_TRUE(Form->Content().LogoPath().endsWith(QLatin1String("logo.png"))) << Form->Content().LogoPath().toStdString();
    EXPECT_EQ(test_env::ReadFile(Form->Content().LogoPath()), png);

    // A portal's page and a missing logo: the files and the list stay.
    Form->TrackingHost().RefreshServiceFiles(server.Url("/portal.usb"), server.Url("/gone.png"));
    ASSERT_TRUE(WaitFor([&] { return done == 2; }, 30000));
    EXPECT_EQ(Form->UnsubscribeThemes(), expected);
    EXPECT_EQ(test_env::ReadFile(program + QStringLiteral("/Datas/Loc/themes.usb")), server.Bodies["/themes.usb"]);
    EXPECT_EQ(test_env::ReadFile(Form->Content().LogoPath()), png);
}

// The message commands run from another page bring the user to what they
// act on: the message page, on the tab of the command, with the page
// switcher run; an imported page forgets what the old message's links counted.
TEST_F(MessageCommandsTest, MessageCommandsLandOnTheirTab)
{
    Start("<html><body><p>Bonjour <a href=\"http://shop.example.org/promo\">promo</a></p></body></html>");
    const QString folder = test_env::NewFolder(QStringLiteral("Sources"));
    const QString textFile = folder + QStringLiteral("/part.txt");
    test_env::WriteFile(textFile, "Texte du fichier");
    const QString pageFile = folder + QStringLiteral("/page.html");
    test_env::WriteFile(pageFile, "<html><body><p>Nouvelle page</p></body></html>");
    const QString exported = folder + QStringLiteral("/exported.txt");
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    Form->Content().ChooseContentSource = [] { return 101; };  // a page of this computer

    // Every question is answered yes but the one that would replace the
    // text part by the imported page's; a file dialog gets the case's file.
    QString file;
    TWindowWatch answer([&](QWidget* w, int) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            ChooseFile(d, file);
            return;
        }
        if (w->objectName() != QLatin1String("msgform"))
            return;
        const bool convert = HasWindowMessage(w) &&
                             WindowMessage(w).simplified() == TranslateQ("qsImportHtmlConvertToText").simplified();
        Click(w, convert ? "BtnNo" : "BtnYes");
    });

    const struct {
        const char* Entry;
        const char* Tab;
        QString File;
        std::function<bool()> Done;
    } cases[] = {
        {"TBXHtmlToText", "tsText", QString(), [&] { return views->TextMemo()->toPlainText().contains(QLatin1String("Bonjour")); }},
        {"TBXImportText", "tsText", textFile, [&] { return views->TextMemo()->toPlainText() == QLatin1String("Texte du fichier"); }},
        {"TBXExportText", "tsText", exported, [&] { return test_env::ReadFile(exported) == "Texte du fichier"; }},
        {"TBXClearText", "tsText", QString(), [&] { return views->TextMemo()->toPlainText().isEmpty(); }},
        {"TBXImportHtml", "tsWysiwyg", pageFile, [&] { return Form->Content().HtmlBody().contains(QLatin1String("Nouvelle page")); }},
    };
    QAction* messageButton = Entry("TBXItemMessage");
    ASSERT_NE(messageButton, nullptr);
    for (const auto& c : cases) {
        // What the old message's link counted stays counted, even once an
        // import replaces the message.
        TTrackedLinks& links = Form->Store().Data().Lists.Tracked;
        for (int i = 0; i < links.Count(); ++i)
            links.At(i).Hits = 7;
        Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        ASSERT_FALSE(messageButton->isChecked());
        file = c.File;
        Entry(c.Entry)->trigger();
        EXPECT_TRUE(c.Done()) << c.Entry;
        EXPECT_EQ(Form->Notebook()->currentIndex(), int(TMainForm::mpMessages)) << c.Entry;
        EXPECT_EQ(Form->SubPages(TMainForm::mpMessages)->currentWidget()->objectName().toStdString(), c.Tab) << c.Entry;
        EXPECT_TRUE(messageButton->isChecked()) << c.Entry;  // the page switcher ran
        for (const TTrackedLink& link : links.Items())
            EXPECT_EQ(link.Hits, 7) << c.Entry << " " << link.Url;
    }
    answer.Stop();
    Form->SetCampaignModified(false);
}

// The boxes say what the command does: the export to the gallery and the
// conversion to text ask under their own titles, the content's source
// dialog shows its whole title, and the e-mail blacklist's domain index
// heads its keys as domains.
TEST_F(MessageCommandsTest, BoxesAreTitledAfterTheirCommand)
{
    Start("<html><body><p>Bonjour</p></body></html>");
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    views->TextMemo()->selectAll();  // typed, as a user would
    views->TextMemo()->insertPlainText(QStringLiteral("Texte"));

    QStringList titles;
    TWindowWatch answer([&](QWidget* w, int) {
        titles << w->windowTitle();
        if (auto* no = w->findChild<QPushButton*>(QStringLiteral("BtnNo")))
            no->click();
        else
            static_cast<QDialog*>(w)->reject();
    });
    Entry("TBXExportTemplate")->trigger();
    Entry("TBXHtmlToText")->trigger();
    answer.Stop();
    EXPECT_EQ(titles, (QStringList{TranslateQ("qsExportTemplateCaption"), TranslateQ("qsMenuHtmlToText")}));
    EXPECT_EQ(views->TextMemo()->toPlainText(), QStringLiteral("Texte"));  // "No" kept it

    TContentSrcForm chooser(Form);
    QFont bold = chooser.font();
    bold.setBold(true);
    EXPECT_GT(chooser.minimumWidth(), QFontMetrics(bold).horizontalAdvance(chooser.windowTitle()) + 100);

    auto* keys = Form->findChild<TKeyView*>(QStringLiteral("KeyViewBlack"));
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(keys->OnPaintColHeader);
    Form->RecipientsPage().ListHost().Blacklists().AddEmail("someone@spam.example");
    Form->findChild<QAction*>(QStringLiteral("TBXIndexationBlack"))->trigger();
    QImage image(200, 40, QImage::Format_RGB32);
    QPainter painter(&image);
    int offset = 0;
    bool drawTheText = true;
    std::string text = "Email";
    keys->OnPaintColHeader(keys, keys->GetCol(0), painter, QRect(0, 0, 200, 40), offset, drawTheText, text);
    EXPECT_EQ(text, Translate("MainForm.tsFiltresDomaines.caption"));
    Form->SetCampaignModified(false);
}

// ---- The editor's paste in the window ------------------------------------------------------

namespace {
// The editor of the window holds the focus, its caret at the end of the
// paragraph "p"; answers the widget the keys go to.
QWidget* FocusEditorAtEndOfP(TMainForm* form)
{
    THtmlEditor* editor = form->EditorViews()->Editor();
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    EXPECT_TRUE(WaitFor([&] { return editor->Ready(); }, 120000));
    QApplication::setActiveWindow(form);
    editor->setFocus();
    QWidget* inEditor = editor->focusProxy() ? editor->focusProxy() : editor;
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == inEditor; }, 30000));
    EXPECT_TRUE(WaitFor([&] { return editor->Call(QStringLiteral("document.hasFocus()")).toBool(); }, 30000));
    editor->Call(QStringLiteral("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
                                "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);return 1})()"));
    return inEditor;
}

QString BodyText(TMainForm* form)
{
    return form->EditorViews()->Editor()->Call(QStringLiteral("document.body.textContent")).toString();
}
}  // namespace

// Ctrl+Z right after a paste takes the paste away, also once the message
// has been rebuilt meanwhile, and the save writes the message without it.
TEST_F(MessageCommandsTest, UndoKeyAfterAPasteTakesItAway)
{
    Start("<html><body><p id=\"p\">Bonjour</p></body></html>");
    QWidget* inEditor = FocusEditorAtEndOfP(Form);
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML" : "text");
        auto* data = new QMimeData;
        if (html)
            data->setHtml(QStringLiteral("<html><body><!--StartFragment--><i>Colle</i><!--EndFragment--></body></html>"));
        else
            data->setText(QStringLiteral("Colle"));
        QApplication::clipboard()->setMimeData(data);
        TypeKey(inEditor, Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return BodyText(Form).contains(QStringLiteral("Colle")); }, 10000));
        // The rebuild that follows an edit runs before the user's next key.
        for (QDeadlineTimer pause(1500); !pause.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        TypeKey(inEditor, Qt::Key_Z, Qt::ControlModifier);
        TypeKey(inEditor, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        ASSERT_TRUE(WaitFor([&] { return BodyText(Form).endsWith(QLatin1Char('q')); }, 10000))
            << BodyText(Form).toStdString();
        EXPECT_EQ(BodyText(Form).toStdString(), "Bonjourq");
        TypeKey(inEditor, Qt::Key_Backspace, Qt::NoModifier);
        ASSERT_TRUE(WaitFor([&] { return BodyText(Form) == QStringLiteral("Bonjour"); }, 10000));
    }
    ASSERT_TRUE(Form->SaveCampaign());
    const QByteArray stored = test_env::ReadFile(Campaign + QStringLiteral("/Html/Content.html"));
    EXPECT_FALSE(stored.contains("Colle")) << stored.toStdString();
}

// Edit > Paste on the editor is the program's paste, as Ctrl+V: a picture of
// the fragment is fetched into the campaign's cache at once, and the
// fragment's link joins the tracked links. The links follow every edit
// command: cut, the link is tracked no more.
TEST_F(MessageCommandsTest, EditMenuPasteIsTheProgramsPaste)
{
    FileServer server;
    const QByteArray png = SmallPng();
    server.Bodies["/pic.png"] = png;
    Start("<html><body><p id=\"p\">Bonjour</p></body></html>");
    FocusEditorAtEndOfP(Form);
    const QString picture = server.Url("/pic.png");
    const std::string link = "http://example.org/promo";
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<html><body><!--StartFragment--><a href=\"%1\">promo</a><img src=\"%2\">"
                                 "<!--EndFragment--></body></html>")
                      .arg(QString::fromStdString(link), picture));
    QApplication::clipboard()->setMimeData(data);

    Form->UpdateEditCommands();
    ASSERT_EQ(Form->EditTarget(), Form->EditorViews()->Editor());
    ASSERT_TRUE(Entry("EditPaste")->isEnabled());
    Entry("EditPaste")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Form->EditorViews()->Editor()->Html().contains(QStringLiteral("<img")); }, 30000));
    const QString cached = Campaign + QStringLiteral("/Html/Cache/") + cp1252::ToQString(SafeFileName(picture.toStdString()));
    EXPECT_TRUE(QFile::exists(cached)) << cached.toStdString();
    EXPECT_TRUE(test_env::ReadFile(cached) == png);
    const TTrackedLinks& links = Form->Store().Data().Lists.Tracked;
    const auto tracked = [&] {
        int32_t id = 0;
        bool unsubscribe = false;
        return links.FindTrackedLink(link, id, unsubscribe);
    };
    EXPECT_TRUE(tracked());

    // The fetch window has gone: the editor has the focus again, as the
    // window manager gives it back. Everything cut: the link goes with it.
    FocusEditorAtEndOfP(Form);
    Form->UpdateEditCommands();
    Entry("EditSelectAll")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Form->EditorViews()->Editor()->SelectionLength() > 0; }, 10000));
    Form->UpdateEditCommands();
    ASSERT_TRUE(Entry("EditCut")->isEnabled());
    Entry("EditCut")->trigger();
    EXPECT_FALSE(Form->EditorViews()->Editor()->Html().contains(QStringLiteral("<img")));
    EXPECT_FALSE(tracked());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Bonjourpromo");
    // Undone at once: back again.
    Form->UpdateEditCommands();
    ASSERT_TRUE(Entry("EditUndo")->isEnabled());
    Entry("EditUndo")->trigger();
    EXPECT_TRUE(Form->EditorViews()->Editor()->Html().contains(QStringLiteral("<img")));
}

// Typing in the text view: the message is rebuilt, so the size on the status
// bar follows what is typed, the campaign is modified, and the tool bar's
// undo, redo, cut, copy and paste follow the text editor.
TEST_F(MessageCommandsTest, TypingInTheTextViewRebuildsTheMessage)
{
    Start("<html><body><p>Bonjour</p></body></html>", {{QStringLiteral("Text/Content.txt"), "Bonjour"}});
    OpenLanguageFiles();
    struct TClose {
        ~TClose() { CloseLanguageFiles(); }
    } close;
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 120000));
    Form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    QTabWidget* tabs = Form->SubPages(TMainForm::mpMessages);
    tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsText")));
    ASSERT_EQ(views->ActivePage(), int(TEditorViews::tsText));
    ASSERT_TRUE(WaitFor([&] { return Form->MessageSize() > 0; }, 30000));
    for (QDeadlineTimer settle(1000); !settle.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Form->SetCampaignModified(false);
    const int before = Form->MessageSize();
    auto* panel = Form->findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    const QString shownBefore = panel->text();
    const auto item = [&](const char* key) -> QAction* {
        for (QAction* a : views->ToolBar()->actions())
            if (a->property("lngKey").toByteArray() == key)
                return a;
        return nullptr;
    };
    QApplication::clipboard()->clear();
    QApplication::setActiveWindow(Form);
    QPlainTextEdit* memo = views->TextMemo();
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == memo; }, 10000));
    EXPECT_FALSE(item("qsEdUndo")->isEnabled());

    for (int i = 0; i < 230; ++i)
        TypeKey(memo, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    ASSERT_TRUE(memo->toPlainText().endsWith(QString(230, QLatin1Char('a'))));
    // 230 bytes more, give or take what the date and the boundaries drawn
    // anew make of each build.
    EXPECT_TRUE(WaitFor([&] { return Form->MessageSize() >= before + 200; }, 10000))
        << before << " then " << Form->MessageSize();
    EXPECT_NE(panel->text().toStdString(), shownBefore.toStdString());
    EXPECT_TRUE(Form->IsModified());
    EXPECT_TRUE(item("qsEdUndo")->isEnabled());
    EXPECT_FALSE(item("qsEdRedo")->isEnabled());
    EXPECT_FALSE(item("qsEdCut")->isEnabled());
    EXPECT_FALSE(item("qsEdCopy")->isEnabled());
    EXPECT_FALSE(item("qsEdPaste")->isEnabled());

    // A selection: cut and copy; copied, the clipboard can be pasted; undone,
    // redo is offered.
    memo->selectAll();
    EXPECT_TRUE(item("qsEdCut")->isEnabled());
    EXPECT_TRUE(item("qsEdCopy")->isEnabled());
    item("qsEdCopy")->trigger();
    EXPECT_TRUE(item("qsEdPaste")->isEnabled());
    memo->moveCursor(QTextCursor::End);
    EXPECT_FALSE(item("qsEdCopy")->isEnabled());
    item("qsEdUndo")->trigger();
    EXPECT_TRUE(item("qsEdRedo")->isEnabled());
    // An undo that takes the selected text away leaves nothing to cut or copy.
    memo->moveCursor(QTextCursor::End);
    TypeKey(memo, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    memo->selectAll();
    ASSERT_TRUE(item("qsEdCut")->isEnabled());
    item("qsEdUndo")->trigger();
    EXPECT_FALSE(memo->textCursor().hasSelection());
    EXPECT_FALSE(item("qsEdCut")->isEnabled());
    EXPECT_FALSE(item("qsEdCopy")->isEnabled());
}

// The header tab's tool bar: undo, cut, copy, paste and the field submenu
// are on only while a text field of the header page has the focus (cut and
// copy with a selection, paste with text on the clipboard), and each acts on
// that field.
TEST_F(MessageCommandsTest, HeaderToolBarEditsTheFocusedField)
{
    Start("<html><body><p>Bonjour</p></body></html>");
    ASSERT_TRUE(WaitFor([&] { return Form->Content().HeaderView() && Form->Content().HeaderView()->Ready(); }, 60000));
    Form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    QTabWidget* tabs = Form->SubPages(TMainForm::mpMessages);
    tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsHeader")));
    TPageHost* header = Form->StartPage(TMainForm::pgHeader);
    QApplication::setActiveWindow(Form);
    header->setFocus();
    ASSERT_TRUE(WaitFor([&] { return header->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == header; }, 10000));

    QAction* undo = Entry("TBXHeaderUndo");
    QAction* cut = Entry("TBXHeaderCut");
    QAction* copy = Entry("TBXHeaderCopy");
    QAction* paste = Entry("TBXHeaderPaste");
    ASSERT_TRUE(undo && cut && copy && paste);
    auto* fields = Form->findChild<QToolButton*>(QStringLiteral("TBXChamp2"));
    ASSERT_NE(fields, nullptr);
    // {undo, cut, copy, paste, field submenu}
    const auto states = [&] {
        return std::vector<bool>{undo->isEnabled(), cut->isEnabled(), copy->isEnabled(), paste->isEnabled(), fields->isEnabled()};
    };
    const auto value = [&] { return Eval(*header, QStringLiteral("document.getElementById('EditObject').value")); };
    QApplication::clipboard()->setText(QStringLiteral("Soldes"));
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false}));

    // The subject field focused: undo, paste and the fields; nothing selected.
    Eval(*header, QStringLiteral("var e=document.getElementById('EditObject');e.focus();e.value='de printemps';"
                                 "e.setSelectionRange(0,0);'ok'"));
    EXPECT_TRUE(WaitFor([&] { return states() == std::vector<bool>{true, false, false, true, true}; }, 10000));
    // The clipboard emptied: no paste.
    QApplication::clipboard()->clear();
    EXPECT_TRUE(WaitFor([&] { return !paste->isEnabled(); }, 10000));
    // "de" selected: cut and copy.
    Eval(*header, QStringLiteral("document.getElementById('EditObject').setSelectionRange(0,3);'ok'"));
    EXPECT_TRUE(WaitFor([&] { return states() == std::vector<bool>{true, true, true, false, true}; }, 10000));
    cut->trigger();
    EXPECT_TRUE(WaitFor([&] { return value() == QStringLiteral("printemps"); }, 10000)) << value().toStdString();
    EXPECT_TRUE(WaitFor([&] { return QApplication::clipboard()->text() == QStringLiteral("de "); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return paste->isEnabled() && !cut->isEnabled(); }, 10000));
    Eval(*header, QStringLiteral("var e=document.getElementById('EditObject');e.setSelectionRange(9,9);'ok'"));
    QApplication::clipboard()->setText(QStringLiteral(" soldes"));
    paste->trigger();
    EXPECT_TRUE(WaitFor([&] { return value() == QStringLiteral("printemps soldes"); }, 10000)) << value().toStdString();
    undo->trigger();
    EXPECT_TRUE(WaitFor([&] { return value() == QStringLiteral("printemps"); }, 10000)) << value().toStdString();
    Eval(*header, QStringLiteral("document.getElementById('EditObject').select();'ok'"));
    ASSERT_TRUE(WaitFor([&] { return copy->isEnabled(); }, 10000));
    copy->trigger();
    EXPECT_TRUE(WaitFor([&] { return QApplication::clipboard()->text() == QStringLiteral("printemps"); }, 10000));

    // The focus leaves the field: all five off.
    Eval(*header, QStringLiteral("document.activeElement.blur();'ok'"));
    EXPECT_TRUE(WaitFor([&] { return states() == std::vector<bool>{false, false, false, false, false}; }, 10000));
}
