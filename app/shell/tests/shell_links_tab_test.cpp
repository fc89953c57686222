// The "Liens" tab of the message page on a real campaign: the message's links
// listed with their ticks, a tick taken off reaching "Html/Included.ini" at
// the save, and the preview browser loading the link from a loopback server.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_links_tab.h"
#include "app/shell/sending/send_host.h"
#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grille.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "test_env.h"
#include "tracking/tracked_links.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace {

// A plain HTTP server on loopback: every path answers a small page titled
// after it; the paths asked for are kept.
class LinkPageServer : public QTcpServer {
public:
    QList<QByteArray> Asked;
    LinkPageServer()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray path = s->readAll().split(' ').value(1);
                    Asked << path;
                    const QByteArray body = "<html><head><title>Page " + path.toPercentEncoding("/") +
                                            "</title></head><body>ok</body></html>";
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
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

class LinksTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray html = "<html><body><p>Bonjour</p><a href=\"" + Server.Url("/promo").toLatin1() +
                                "\">Promo</a> <a href=\"" + Server.Url("/news/").toLatin1() +
                                "\">News</a> <a href=\"mailto:info@example.org\">Mail</a></body></html>";
        Campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Liens"), html);
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"),
                            "Email\tName\r\nann+news@example.org\tAnn\r\n");
        Form = StartMainWindow();
        Form->resize(1100, 800);
        ASSERT_EQ(Form->Startup().Phase(), 2);
        ASSERT_FALSE(Form->Store().Folder().isEmpty());
        Tab = Form->findChild<TMainLinksTab*>();
        ASSERT_NE(Tab, nullptr);
    }
    void TearDown() override
    {
        delete Form;
        SetServiceAddressSource({});
        SetPageLibraryRoot(QString());
        special_folders::SetProgramFolder(QString());
    }
    // Shows the tab and waits for its `count` links.
    void ShowLinksTab(size_t count = 3)
    {
        Form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
        QTabWidget* tabs = Form->SubPages(TMainForm::mpMessages);
        tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsLinks")));
        ASSERT_TRUE(WaitFor([&] { return size_t(Tab->LinkCount()) == count; }, 30000));
    }
    int RowOf(const QString& address) const
    {
        for (int i = 0; i < Tab->LinkCount(); ++i)
            if (QString::fromStdString(Tab->LinkRow(i).Address) == address)
                return i;
        return -1;
    }
    TTrackedLinks SavedTable() const
    {
        ProfileIni ini(Campaign + QStringLiteral("/Html/Included.ini"));
        TTrackedLinks table;
        ReadTrackedLinks(ini, 1, {}, table);
        return table;
    }

    LinkPageServer Server;
    QString Campaign;
    TMainForm* Form = nullptr;
    TMainLinksTab* Tab = nullptr;
};

TEST_F(LinksTabTest, ListsTheLinksAndSavesTheTicks)
{
    ShowLinksTab();
    // Sorted, once each, the trailing "/" dropped; every link of the message
    // was seen for the first time, so every one is followed.
    EXPECT_EQ(Tab->LinkRow(0).Address, Server.Url("/news").toStdString());
    EXPECT_EQ(Tab->LinkRow(1).Address, Server.Url("/promo").toStdString());
    EXPECT_EQ(Tab->LinkRow(2).Address, "mailto:info@example.org");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Tab->LinkRow(i).Tracked) << Tab->LinkRow(i).Address;
    // The grid shows the rows of its own data list, one field per column.
    EXPECT_EQ(Tab->Grid()->RowCount(), 3);
    ASSERT_EQ(Tab->Grid()->DataList()->GetRowCount(), 3);
    EXPECT_EQ(Tab->Grid()->DataList()->GetRow(1)->GetField(lfAddress), Server.Url("/promo").toStdString());
    EXPECT_EQ(Tab->Grid()->CellText(Tab->Grid()->GetCol(TMainLinksTab::colAddress), 1), Server.Url("/promo").toStdString());

    // The preview shows the selected link from the server.
    const int promo = RowOf(Server.Url("/promo"));
    Tab->SelectRow(promo);
    ASSERT_TRUE(WaitFor([&] { return Tab->Browser()->title() == QLatin1String("Page /promo"); }, 30000));
    EXPECT_TRUE(Server.Asked.contains("/promo"));
    EXPECT_EQ(Tab->findChild<QLineEdit*>(QStringLiteral("TBXUrlPreview"))->text(), Server.Url("/promo"));
    // A mail address is not previewed: the program's own page stands in.
    Tab->SelectRow(RowOf(QStringLiteral("mailto:info@example.org")));
    ASSERT_TRUE(WaitFor([&] { return Tab->Browser()->url().scheme() == QLatin1String("res"); }, 30000));
    EXPECT_EQ(Tab->findChild<QLineEdit*>(QStringLiteral("TBXUrlPreview"))->text(), TranslateQ("qsNoPreview"));

    // Untick the promotion, make the news link the unsubscribe link.
    EXPECT_TRUE(Tab->ToggleTick(promo, TMainLinksTab::colTracked));
    EXPECT_FALSE(Tab->LinkRow(promo).Tracked);
    const int news = RowOf(Server.Url("/news"));
    Tab->SelectRow(news);
    Tab->UnsubscribeButton()->click();
    EXPECT_TRUE(Tab->LinkRow(news).Unsubscribe);
    EXPECT_TRUE(Tab->TrackedButton()->isChecked());

    // Another tab and back: the grid is rebuilt from the table, ticks kept.
    QTabWidget* tabs = Form->SubPages(TMainForm::mpMessages);
    tabs->setCurrentIndex(0);
    ShowLinksTab();
    EXPECT_FALSE(Tab->LinkRow(promo).Tracked);
    EXPECT_TRUE(Tab->LinkRow(news).Unsubscribe);

    // Ticking the unsubscribe column of another row moves the tick there.
    const int mail = RowOf(QStringLiteral("mailto:info@example.org"));
    EXPECT_TRUE(Tab->ToggleTick(mail, TMainLinksTab::colUnsubscribe));
    EXPECT_FALSE(Tab->LinkRow(news).Unsubscribe);
    EXPECT_TRUE(Tab->LinkRow(news).Tracked);
    EXPECT_TRUE(Tab->ToggleTick(news, TMainLinksTab::colUnsubscribe));

    // The save while the tab is shown writes the ticks.
    ASSERT_TRUE(Form->SaveCampaign());
    const TTrackedLinks saved = SavedTable();
    int32_t id = 0;
    bool unsubscribe = false;
    EXPECT_FALSE(saved.FindTrackedLink(Server.Url("/promo").toStdString(), id, unsubscribe));
    EXPECT_GE(saved.IndexOfUrl(Server.Url("/promo").toStdString()), 0);  // remembered, its identifier kept
    ASSERT_TRUE(saved.FindTrackedLink(Server.Url("/news").toStdString(), id, unsubscribe));
    EXPECT_TRUE(unsubscribe);
    ASSERT_TRUE(saved.FindTrackedLink("mailto:info@example.org", id, unsubscribe));
    EXPECT_FALSE(unsubscribe);
    EXPECT_TRUE(saved.FindTrackedLink("-1", id, unsubscribe));  // the openings entry

    // Reopened, the campaign shows the untracked link unticked.
    delete Form;
    Form = nullptr;
    Form = new TMainForm;
    Form->show();
    Form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
    Tab = Form->findChild<TMainLinksTab*>();
    ShowLinksTab();
    EXPECT_FALSE(Tab->LinkRow(RowOf(Server.Url("/promo"))).Tracked);
    EXPECT_TRUE(Tab->LinkRow(RowOf(Server.Url("/news"))).Unsubscribe);
}

// A link typed into the editor is followed from the start and listed; one
// deleted from the message is no longer followed but keeps its identifier.
TEST_F(LinksTabTest, EditedMessageLinksReachTheTable)
{
    TEditorViews* views = Form->EditorViews();
    ASSERT_TRUE(WaitFor([&] { return views->Editor()->Ready(); }, 30000));
    const std::string added = Server.Url("/added").toStdString();
    views->Editor()->setFocus();
    ASSERT_TRUE(views->InsertTypedHtml(QStringLiteral("<a href=\"%1\">Added</a>").arg(Server.Url("/added")), false));
    TTrackedLinks& table = Form->Store().Data().Lists.Tracked;
    int32_t id = 0;
    bool unsubscribe = false;
    ASSERT_TRUE(table.FindTrackedLink(added, id, unsubscribe));
    ShowLinksTab(4);
    EXPECT_TRUE(Tab->LinkRow(RowOf(Server.Url("/added"))).Tracked);

    // The message loses its links: every entry but the openings one is let go.
    Form->SubPages(TMainForm::mpMessages)->setCurrentIndex(0);
    views->Editor()->LoadHtml(QStringLiteral("<html><body><p>Plus de liens</p></body></html>"));
    ASSERT_TRUE(views->Editor()->WaitReady());
    Form->Content().SyncMessageLinks();
    EXPECT_FALSE(table.FindTrackedLink(added, id, unsubscribe));
    EXPECT_GE(table.IndexOfUrl(added), 0);
    EXPECT_TRUE(table.FindTrackedLink("-1", id, unsubscribe));
}

// A link hovered in the preview shows its address on the action line; once
// it is left (or a page loads) the line says again what it said, so a send's
// totals stay in view.
TEST_F(LinksTabTest, AHoveredLinkLeavesTheActionLineAsItWas)
{
    ShowLinksTab();
    const QString finished = QString::fromUtf8("Envoi terminé : 3 envoyés");
    Form->ShowStatus(finished);
    QWebEnginePage* page = Tab->Browser()->page();
    emit page->linkHovered(QString());  // a page that loads
    EXPECT_EQ(Form->StatusText(), finished);
    emit page->linkHovered(QStringLiteral("http://shop.example.org/a"));
    EXPECT_EQ(Form->StatusText(), QStringLiteral("http://shop.example.org/a"));
    emit page->linkHovered(QStringLiteral("http://shop.example.org/b"));
    emit page->linkHovered(QString());
    EXPECT_EQ(Form->StatusText(), finished);
}

// The unsubscribe link of a campaign with a hosted unsubscribe page previews
// that page for the recipient selected in the recipient grid.
TEST_F(LinksTabTest, UnsubscribeLinkPreviewsTheHostedPage)
{
    SetServiceAddressSource([this] {
        return TServiceAddresses{"", "", Server.Url("/www/").toStdString(), ""};
    });
    auto& settings = Form->Store().Data().Prefs.Settings;
    settings.TrackingActive = true;
    settings.UnsubscribeKind = 1;
    settings.UnsubscribeTheme = 2;
    ShowLinksTab();
    const int news = RowOf(Server.Url("/news"));
    ASSERT_TRUE(Tab->ToggleTick(news, TMainLinksTab::colUnsubscribe));
    // The address cell names the unsubscribe link and its kind.
    EXPECT_EQ(QString::fromStdString(Tab->Grid()->CellText(Tab->Grid()->GetCol(TMainLinksTab::colAddress), news)),
              QString::fromStdString(Translate("qsHitUnsubscribe") + " (" + Translate("qsDirectConfirm") + ")"));
    Tab->SelectRow(news);
    const QString expected = Server.Url("/www/2/frcf.htm?mel=ann%2Bnews%40example.org");
    EXPECT_EQ(Tab->PreviewTarget(news), expected);
    ASSERT_TRUE(WaitFor([&] { return Server.Asked.contains("/www/2/frcf.htm?mel=ann%2Bnews%40example.org"); }, 30000));
}

// The tab's link check asks the server for every web link and writes the
// answers into the grid; other schemes are passed over.
TEST_F(LinksTabTest, LinkCheckWritesTheAnswers)
{
    ShowLinksTab();
    QAction* check = Form->findChild<QAction*>(QStringLiteral("TBXVerifLinksTab"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !Form->HasStateFlag(msfLinkCheck); }, 30000));
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(Tab->LinkRow(RowOf(Server.Url("/promo"))).Answer, "200");
    EXPECT_EQ(Tab->LinkRow(RowOf(Server.Url("/news"))).Answer, "200");
    EXPECT_EQ(Tab->LinkRow(RowOf(QStringLiteral("mailto:info@example.org"))).Answer, "-1");
    EXPECT_TRUE(Server.Asked.contains("/promo"));
}

// Selecting a link that holds a merge field previews it for the selected
// recipient; the status bar keeps the size of the message itself, on every
// page, not that of the build the preview made to read the recipient's values.
TEST(LinksTabSize, APersonalisedLinkLeavesTheMessageSize)
{
    LinkPageServer server;
    QByteArray html = "<html><body>";
    for (int i = 0; i < 60; ++i)
        html += "<p>Bonjour, voici les nouveautes de la saison.</p>";
    html += "<a href=\"" + server.Url("/perso").toLatin1() + "?n={Name}\">Pour vous</a></body></html>";
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Taille"), html);
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = StartMainWindow();
    auto* size = form->findChild<QLabel*>(QStringLiteral("PanelMsgSize"));
    ASSERT_NE(size, nullptr);
    const QString kilo = TranslateQ("qsMsgSizeKo").section(QLatin1Char('%'), 0, 0);
    ASSERT_TRUE(WaitFor([&] { return form->MessageSize() > 2000 && size->text().startsWith(kilo); }, 30000))
        << size->text().toStdString();

    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    QTabWidget* tabs = form->SubPages(TMainForm::mpMessages);
    tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsLinks")));
    auto* tab = form->findChild<TMainLinksTab*>();
    ASSERT_TRUE(WaitFor([&] { return tab->Rows().Count() == 1; }, 30000));
    tab->SelectRow(0);
    ASSERT_TRUE(WaitFor([&] { return server.Asked.contains("/perso?n=Ann"); }, 30000)) << server.Asked.join(' ').toStdString();

    const QString shown = size->text();
    const int measured = form->MessageSize();
    EXPECT_TRUE(shown.startsWith(kilo)) << shown.toStdString();
    // The same message built again: each boundary's two runs of digits are
    // drawn 2 to 6 and 5 to 10 long, and every boundary stands several times
    // in the message, so two builds may differ by some tens of bytes.
    std::string address;
    EXPECT_NEAR(measured, int(form->SendHost().PreviewMessage(true, address).size()), 120);
    for (int page : {int(TMainForm::mpRecipients), int(TMainForm::mpSend), int(TMainForm::mpMessages)}) {
        form->Notebook()->setCurrentIndex(page);
        EXPECT_EQ(size->text(), shown) << page;
    }
    CloseMainWindowUnchanged(form);
    SetServiceAddressSource({});
}

}  // namespace

namespace {

// Sorted by its address column, the grid still ticks and previews the link
// a row shows: its rows are its data list's rows.
TEST_F(LinksTabTest, SortedGridTicksTheRowItShows)
{
    ShowLinksTab();
    TDataView* grid = Tab->Grid();
    TCol* address = grid->GetCol(TMainLinksTab::colAddress);
    ASSERT_TRUE(address->IsSortable());
    address->SortDescending = true;
    grid->SortCol(address, ctString);
    ASSERT_EQ(Tab->LinkCount(), 3);
    EXPECT_EQ(Tab->LinkRow(0).Address, "mailto:info@example.org");
    EXPECT_EQ(grid->CellText(address, 0), "mailto:info@example.org");
    const int promo = RowOf(Server.Url("/promo"));
    ASSERT_EQ(promo, 1);
    EXPECT_TRUE(Tab->ToggleTick(promo, TMainLinksTab::colTracked));
    EXPECT_FALSE(Tab->LinkRow(promo).Tracked);
    EXPECT_EQ(grid->CellText(grid->GetCol(TMainLinksTab::colTracked), promo), "");
    EXPECT_EQ(Tab->PreviewTarget(promo), Server.Url("/promo"));
    // Left with the page, the tick reaches the table for that link.
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    int32_t id = 0;
    bool unsubscribe = false;
    EXPECT_FALSE(Form->Store().Data().Lists.Tracked.FindTrackedLink(Server.Url("/promo").toStdString(), id, unsubscribe));
    EXPECT_TRUE(Form->Store().Data().Lists.Tracked.FindTrackedLink(Server.Url("/news").toStdString(), id, unsubscribe));
}

// The links pop-up's tick entries are there, named from the dictionary in
// both languages, and clicking them changes nothing.
TEST_F(LinksTabTest, PopupTickEntriesExistAndDoNothing)
{
    TShippedDictionary dictionary;
    Form->TranslateForm();
    ShowLinksTab();
    const std::vector<bool> before{Tab->LinkRow(0).Tracked, Tab->LinkRow(1).Tracked, Tab->LinkRow(2).Tracked};
    Form->SetCampaignModified(false);
    for (const char* name : {"MenuTrack", "MenuOptOut", "MenuAllTrack", "MenuAllDetrack", "MenuInverseTrack"}) {
        auto* entry = Form->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        const std::string key = std::string("MainForm.") + name + ".caption";
        const TLangRow* row = nullptr;
        for (const TLangRow& r : LanguageRows())
            if (r.Key == key)
                row = &r;
        ASSERT_NE(row, nullptr) << key;
        EXPECT_FALSE(row->French.empty() || row->Other.empty()) << key;
        EXPECT_EQ(entry->text(), UiText(row->French)) << name;
        entry->trigger();
    }
    EXPECT_EQ((std::vector<bool>{Tab->LinkRow(0).Tracked, Tab->LinkRow(1).Tracked, Tab->LinkRow(2).Tracked}), before);
    EXPECT_FALSE(Form->IsModified());
}

// The sending pages' external object tells the pages that the program tracks.
TEST_F(LinksTabTest, SendingPagesKnowTheProgramTracks)
{
    for (const char* name : {"Sendwb", "Sendwb2"}) {
        auto* page = Form->findChild<TPageHost*>(QString::fromLatin1(name));
        ASSERT_NE(page, nullptr) << name;
        ASSERT_TRUE(WaitFor([&] { return page->Tag == 10; }, 30000)) << name;
        QVariant answer;
        page->page()->runJavaScript(QStringLiteral("String(window.external && window.external.IsTracking)"),
                                    QWebEngineScript::MainWorld, [&](const QVariant& v) { answer = v; });
        ASSERT_TRUE(WaitFor([&] { return answer.isValid(); }, 30000)) << name;
        EXPECT_EQ(answer.toString(), QStringLiteral("true")) << name;
    }
}

}  // namespace
