// The header page of the page library in a real browser engine: filled from
// the header lines, edited in the page, read back.
#include "foundation/testing/page_testing.h"
#include "content/content_header_view.h"
#include "content/content_refs.h"
#include "foundation/page_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWebEnginePage>
#include <gtest/gtest.h>

void KestrapTestBeforeApplication() { RegisterResScheme(); }

namespace {



// The window closes while the page is still read: the page's answer to the
// reading script comes as the page goes and fills nothing.
TEST(ContentHeaderView, ClosedWhileItsOptionsAreRead) {
    SetPageLibraryRoot(QStringLiteral(KESTRAP_SOURCE_DIR "/data/Loc"));
    THeaderPage page;
    page.Lines = {"From=Shop <shop@example.com>", "Subject=Offer"};
    auto* view = new THeaderView(page);
    bool filled = false;
    view->OnReady = [&] {
        page.FillHeaderPage(*view);
        filled = true;
    };
    TPageHost* host = view->Host();
    const auto read = host->OnDocumentComplete;
    host->OnDocumentComplete = [&](TPageHost* h) {
        read(h);   // the options script starts
        // Posted now, the window goes before the page can answer, however
        // slowly this process runs.
        QMetaObject::invokeMethod(qApp, [&] {
            delete view;
            view = nullptr;
        }, Qt::QueuedConnection);
    };
    view->LoadPage("us");
    ASSERT_TRUE(WaitFor([&] { return view == nullptr; }));
    EXPECT_FALSE(filled);
}

TEST(ContentHeaderView, FillsAndReadsBackTheRealPage) {
    SetPageLibraryRoot(QStringLiteral(KESTRAP_SOURCE_DIR "/data/Loc"));
    THeaderPage page;
    page.Lines = {"From=Shop <shop@example.com>", "To= <{Email}>", "Reply-To=Desk <desk@example.com>",
                  "Subject=Offer <today>", "Cc=Copy <cc@example.com>", "Organization=Org",
                  "Disposition-Notification-To= <ack@example.com>", "X-Priority=5", "X-Mailer=My mailer"};
    page.Flags.Cc = page.Flags.Priority = page.Flags.XMailer = true;
    page.Signatures = {"My mailer"};
    page.Charset = "x-campaign";
    THeaderView view(page);
    view.resize(800, 600);
    view.LoadPage("us");
    ASSERT_TRUE(WaitFor([&] { return view.Ready(); }));
    page.FillHeaderPage(view);
    TPageHost& host = *view.Host();
    auto value = [&](const char* id) {
        return Eval(host, QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(id))).toStdString();
    };
    EXPECT_EQ(value("EditFromName"), "Shop");
    EXPECT_EQ(value("EditFromMail"), "shop@example.com");
    EXPECT_EQ(value("EditDestinataireMail"), "{Email}");
    EXPECT_EQ(value("EditAnswerName"), "Desk");
    EXPECT_EQ(value("EditObject"), "Offer <today>");
    EXPECT_EQ(value("EditCCMail"), "cc@example.com");
    EXPECT_EQ(value("EditConfirmationMail"), "ack@example.com");
    EXPECT_EQ(value("ComboEncoding"), "x-campaign");
    EXPECT_EQ(value("ComboMailer"), "My mailer");
    EXPECT_EQ(value("ComboXPriority"), "5");
    EXPECT_EQ(Eval(host, "document.getElementById('EditBCCMail').disabled").toStdString(), "true");
    EXPECT_EQ(Eval(host, "document.getElementById('EditBCCMail').className").toStdString(), "InputEnteteG");
    EXPECT_EQ(Eval(host, "document.getElementById('CheckUseCC').checked").toStdString(), "true");

    // The user edits the subject and ticks Bcc in the page.
    Eval(host, "var e=document.getElementById('EditObject');e.value='Typed\\nhere';"
               "e.dispatchEvent(new Event('input',{bubbles:true}));"
               "document.getElementById('CheckUseBCC').click();");
    ASSERT_TRUE(WaitFor([&] { return page.Flags.Bcc && host.ElementValue("EditObject").startsWith("Typed"); }));
    page.SyncHeaderFromForm(view);
    EXPECT_EQ(GetHeaderLine(page.Lines, "Subject"), "Typedhere");
    EXPECT_EQ(GetHeaderLine(page.Lines, "From"), "Shop <shop@example.com>");
    EXPECT_EQ(GetHeaderLine(page.Lines, "X-Priority"), "5");
    EXPECT_EQ(GetHeaderLine(page.Lines, "X-Mailer"), "My mailer");
    EXPECT_EQ(GetHeaderLine(page.Lines, "Bcc"), " <>");
    SetPageLibraryRoot(QString());
}

}  // namespace
