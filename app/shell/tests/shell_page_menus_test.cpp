// Every page the main window embeds shows a context menu only over its
// focused text field, in the interface language: the header page its merge
// fields, the other pages the field's edit commands. A right-click anywhere
// else shows nothing, never the browser engine's own menu (back, reload,
// save, view source).
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/message/main_links_tab.h"
#include "content/editor/html_editor.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/translate.h"
#include "test_env.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QTabWidget>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

TEST(PageMenus, EachEmbeddedPageShowsAMenuOnlyOverItsTextField)
{
    TShippedDictionary dictionary;  // the menus' texts as the user reads them
    const QByteArray html = "<html><body><p>Bonjour <a href=\"mailto:info@example.org\">info</a></p></body></html>";
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Menus"), html);
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = StartMainWindow();
    form->resize(1100, 800);
    const QStringList editCommands = {TranslateQ("qsMenuUndo"),  TranslateQ("qsMenuCut"),    TranslateQ("qsMenuCopy"),
                                      TranslateQ("qsMenuPaste"), TranslateQ("qsMenuDelete"), TranslateQ("qsMenuSelectAll")};
    ASSERT_EQ(editCommands.first(), QStringLiteral("&Annuler"));
    // Where each page shows, and its text field (none: the test puts one in).
    const struct {
        const char* Name;
        int Page;
        const char* Tab;
        const char* Field;
    } pages[] = {
        {"Headerwb", TMainForm::mpMessages, "tsHeader", "#EditObject"},
        {"Sendwb", TMainForm::mpSend, "tsSendProperties", "input[type=text]"},
        {"Sendwb2", TMainForm::mpSend, "tsTestOrSend", "input[type=text]"},
        {"SuiviNormalwb", TMainForm::mpSend, "tsSuivi", nullptr},
        {"PreviewLinkwb", TMainForm::mpMessages, "tsLinks", nullptr},
        {"StatsWb", TMainForm::mpResults, "tsStatistiques", nullptr},
    };
    QSet<TPageHost*> checked;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.Name);
        form->Notebook()->setCurrentIndex(p.Page);
        QTabWidget* tabs = form->SubPages(p.Page);
        tabs->setCurrentWidget(tabs->findChild<QWidget*>(QString::fromLatin1(p.Tab)));
        // The link preview shows the selected link (a mail address: the page
        // that says it is not shown).
        if (auto* links = form->findChild<TMainLinksTab*>(); links && links->isVisible()) {
            ASSERT_TRUE(WaitFor([&] { return links->LinkCount() == 1; }, 30000));
            links->SelectRow(0);
        }
        TPageHost* host = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            host = form->findChild<TPageHost*>(QString::fromLatin1(p.Name));
            return host && host->isVisible() && host->url().scheme() != QLatin1String("about") && !host->url().isEmpty() &&
                   Eval(*host, QStringLiteral("document.readyState")) == QLatin1String("complete");
        }, 30000));
        checked << host;
        // Over the header's field, the merge field chosen goes into it.
        const bool header = host == form->StartPage(TMainForm::pgHeader);
        const std::vector<TMenuWatch::TMenu> shown =
            MenusOfRightClicks(*host, QString::fromLatin1(p.Field), [&](QMenu* menu) {
                if (header && !menu->actions().isEmpty())
                    menu->actions().first()->trigger();
            });
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Name, QStringLiteral("CustomPopup"));
        if (header) {
            ASSERT_FALSE(shown[0].Entries.isEmpty());
            EXPECT_TRUE(shown[0].Entries.first().startsWith(QStringLiteral("{Email}"))) << shown[0].Entries.join(' ').toStdString();
            EXPECT_TRUE(WaitFor([&] {
                return Eval(*host, QStringLiteral("document.getElementById('EditObject').value")).contains(QStringLiteral("{Email}"));
            }, 30000));
        } else {
            EXPECT_EQ(shown[0].Entries, editCommands);
        }
    }
    // Those are all the pages of the window; every other browser view is the
    // message editor, which has its own menu.
    for (TPageHost* host : form->findChildren<TPageHost*>())
        EXPECT_TRUE(checked.contains(host)) << host->objectName().toStdString();
    for (QWebEngineView* view : form->findChildren<QWebEngineView*>())
        EXPECT_TRUE(qobject_cast<TPageHost*>(view) || qobject_cast<THtmlEditor*>(view)) << view->objectName().toStdString();
    CloseMainWindowUnchanged(form);
}

}  // namespace
