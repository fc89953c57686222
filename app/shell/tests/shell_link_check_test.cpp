// The link check shows where it is: while a link is asked, its row is the
// selected one, the grid has the keys (its selection painted focused) and
// selects whole rows only; at the end the grid selects cells again and the
// arrow keys still reach it. A loopback server holds each answer of the check
// until the test has looked at the grid.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_links_tab.h"
#include "app/shell/sending/send_host.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/grille.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QTabWidget>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Answers every request with a small page at once, except the link check's
// (told by its user agent): those wait, in the order they came, until
// `Release` answers them.
class HeldAnswerServer : public QTcpServer {
public:
    struct Held {
        QByteArray Path;
        QTcpSocket* Socket;
    };
    std::vector<Held> Checks;

    HeldAnswerServer()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { Read(s); });
        });
        listen(QHostAddress::LocalHost);
    }
    QString Url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
    void Release(size_t i) { Answer(Checks[i].Socket); }

private:
    void Read(QTcpSocket* s)
    {
        QByteArray& request = FRequests[s];
        request += s->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        if (request.contains("User-Agent: Mozilla/3.0 (compatible)"))
            Checks.push_back({request.split(' ').value(1), s});
        else
            Answer(s);
    }
    static void Answer(QTcpSocket* s)
    {
        const QByteArray body = "<html><body>ok</body></html>";
        s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    std::map<QTcpSocket*, QByteArray> FRequests;
};

TEST(LinkCheckSelection, EachRowIsSelectedWhileItsLinkIsChecked)
{
    HeldAnswerServer server;
    const QByteArray html = "<html><body><a href=\"" + server.Url("/a1").toLatin1() + "\">Un</a> <a href=\"" +
                            server.Url("/a2").toLatin1() + "\">Deux</a> <a href=\"" +
                            server.Url("/a3").toLatin1() + "\">Trois</a></body></html>";
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Verif"), html);
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = StartMainWindow();
    form->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form; }, 5000));
    QTabWidget* tabs = form->SubPages(TMainForm::mpMessages);
    auto* tab = form->findChild<TMainLinksTab*>();
    ASSERT_NE(tab, nullptr);
    TDataView* grid = tab->Grid();
    TCol* answer = grid->GetCol(TMainLinksTab::colAnswer);

    // Where the user starts the check: from the links tab's own button, or
    // from the menu while the keys are in the recipient grid of another page.
    struct Start {
        const char* where;
        std::function<void()> go;
        const char* command;
    };
    const std::vector<Start> starts = {
        {"the links tab",
         [&] {
             form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
             tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsLinks")));
         },
         "TBXVerifLinksTab"},
        {"the recipients page",
         [&] {
             form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
             ASSERT_TRUE(form->RecipientsPage().Grid()->hasFocus());
         },
         "TBXVerifLinks"},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.where);
        start.go();
        const size_t asked = server.Checks.size();
        ASSERT_TRUE(WaitFor([&] { return tab->LinkCount() == 3; }, 30000));
        ASSERT_TRUE(grid->Options() & goCellSelect);

        form->findChild<QAction*>(QString::fromLatin1(start.command))->trigger();
        ASSERT_TRUE(form->HasStateFlag(msfLinkCheck));
        EXPECT_TRUE(tab->isVisible());
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(WaitFor([&] { return server.Checks.size() == asked + i + 1; }, 30000)) << i;
            const int row = int(i);
            // The grid asks its links from the top down.
            EXPECT_EQ(QString::fromStdString(tab->LinkRow(row).Address),
                      server.Url(server.Checks[asked + i].Path.constData()));
            EXPECT_EQ(grid->FocusRow(), row) << i;
            EXPECT_TRUE(grid->IsCellSelected(answer, row)) << i;
            for (int other = 0; other < 3; ++other) {
                if (other != row) {
                    EXPECT_FALSE(grid->IsCellSelected(answer, other)) << i << " " << other;
                }
            }
            EXPECT_FALSE(grid->Options() & goCellSelect) << i;
            // The grid has the keys: the row asked is painted in the focused colours.
            EXPECT_EQ(QApplication::focusWidget(), grid->Table()) << i;
            EXPECT_TRUE(grid->Focused()) << i;
            EXPECT_EQ(tab->LinkRow(row).Answer, "") << i;
            server.Release(asked + i);
            ASSERT_TRUE(WaitFor([&] { return tab->LinkRow(row).Answer == "200"; }, 30000)) << i;
            EXPECT_EQ(grid->FocusRow(), row) << i;
        }
        ASSERT_TRUE(WaitFor([&] { return !form->HasStateFlag(msfLinkCheck); }, 30000));
        EXPECT_TRUE(grid->Options() & goCellSelect);
        EXPECT_EQ(server.Checks.size(), asked + 3);
        // Up as the user presses it, to whatever holds the keys in the window.
        EXPECT_TRUE(grid->hasFocus());
        QTest::keyClick(form->windowHandle(), Qt::Key_Up);
        EXPECT_EQ(grid->FocusRow(), 1);
    }
    CloseMainWindowUnchanged(form);
    SetServiceAddressSource({});
}

// The hourglass shows over the grid and the whole program from the check's
// start to its last answer, here a failed one; then the cursors are the
// normal ones. The server holds the first answer until the test has looked.
TEST(LinkCheckCursor, HourglassUntilTheLastAnswer)
{
    HeldAnswerServer server;
    QTcpServer gone;  // a port where nothing listens any more: the second link fails at once
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QByteArray refused = "http://localhost:" + QByteArray::number(gone.serverPort()) + "/b2";
    gone.close();
    const QByteArray html = "<html><body><a href=\"" + server.Url("/b1").toLatin1() + "\">Un</a> <a href=\"" +
                            refused + "\">Deux</a></body></html>";
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Sablier"), html);
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = StartMainWindow();
    auto shown = [] {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    };
    ASSERT_EQ(shown(), Qt::ArrowCursor);
    QTabWidget* tabs = form->SubPages(TMainForm::mpMessages);
    auto* tab = form->findChild<TMainLinksTab*>();
    ASSERT_NE(tab, nullptr);
    TDataView* grid = tab->Grid();
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    tabs->setCurrentWidget(tabs->findChild<QWidget*>(QStringLiteral("tsLinks")));
    ASSERT_TRUE(WaitFor([&] { return tab->LinkCount() == 2; }, 30000));
    ASSERT_EQ(tab->LinkRow(1).Address, refused.toStdString());  // asked last
    form->findChild<QAction*>(QStringLiteral("TBXVerifLinksTab"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return server.Checks.size() == 1; }, 30000));
    EXPECT_EQ(shown(), Qt::WaitCursor);
    EXPECT_EQ(grid->cursor().shape(), Qt::WaitCursor);
    server.Release(0);
    ASSERT_TRUE(WaitFor([&] { return !form->HasStateFlag(msfLinkCheck); }, 30000));
    EXPECT_EQ(tab->LinkRow(0).Answer, "200");
    EXPECT_EQ(tab->LinkRow(1).Answer.substr(0, 1), "[");  // the failure's code and text
    EXPECT_EQ(shown(), Qt::ArrowCursor);
    EXPECT_NE(grid->cursor().shape(), Qt::WaitCursor);
    CloseMainWindowUnchanged(form);
    SetServiceAddressSource({});
}

}  // namespace
