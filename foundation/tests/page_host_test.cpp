// The page host with a real browser engine: pages served on the "res" scheme,
// `window.external` calls reaching the program, and what is refused.
#include "foundation/testing/page_testing.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QMenu>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// The scheme must be known before the application object exists.
void KestrapTestBeforeApplication()
{
    RegisterResScheme();
}

namespace {

// Each test works on its own library root, which the page functions read from a setting shared by
// the whole process. Tests write their pages below Root and then reach them through res URLs.
class PageHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = test_env::NewFolder(QStringLiteral("Loc"));
        SetPageLibraryRoot(Root);
    }
    // Clears the shared root so that a later test does not resolve pages in this test's folder.
    void TearDown() override { SetPageLibraryRoot(QString()); }
    // Writes one page at a path relative to Root. The folder name carries the language: a file in
    // "Kestrap 2 us" is asked for as "/us/...". The returned path serves the test that opens the
    // same file through a file URL.
    QString Page(const QString& rel, const QByteArray& html)
    {
        return test_env::WriteFile(Root + QLatin1Char('/') + rel, html);
    }
    QString Root;
};

// Loads a page and blocks until the engine reports the end of the load. The result is false both
// when the load fails and when the wait ends without a report, so a caller can't tell the two
// apart.
bool Load(TPageHost& host, const QUrl& url)
{
    // Three states: -1 while nothing has been reported, then 0 for failure or 1 for success.
    int finished = -1;
    // Connected before load() so that the signal can't be missed.
    auto c = QObject::connect(&host, &QWebEngineView::loadFinished, [&](bool ok) { finished = ok ? 1 : 0; });
    host.load(url);
    WaitFor([&] { return finished >= 0; });
    // The lambda writes to a local variable by reference. Left connected, it would write to a dead
    // stack frame at the next load of the same host.
    QObject::disconnect(c);
    return finished == 1;
}

}  // namespace

TEST_F(PageHostTest, ResolvesOnlyFilesOfTheLibrary)
{
    Page(QStringLiteral("Kestrap 2 us/Header.html"), "<p>h</p>");
    Page(QStringLiteral("Kestrap 2 common/kestrap.css"), "p{}");
    // The file really exists, so its row below is refused for its kind and not because it is
    // missing.
    Page(QStringLiteral("Kestrap 2 us/notes.exe"), "MZ");
    test_env::WriteFile(test_env::Home() + QStringLiteral("/secret.html"), "secret");
    QFile::link(test_env::Home() + QStringLiteral("/secret.html"), Root + QStringLiteral("/Kestrap 2 us/Link.html"));
    // A folder whose name ends like a page: matching the name is not enough, the target must be a
    // file.
    QDir(Root).mkpath(QStringLiteral("Kestrap 2 us/Folder.html"));

    // The resolver returns the path with symlinks resolved, so the expected value is made
    // canonical too. A plain Root path would differ wherever the test folder itself is reached
    // through a link.
    const QString header = QFileInfo(Root + QStringLiteral("/Kestrap 2 us/Header.html")).canonicalFilePath();
    struct Row {
        const char* path;
        bool served;
    } rows[] = {
        {"/us/Header", true},
        {"/us/Header.html", true},
        {"/US/header.HTML", true},  // library written on Windows
        {"/common/kestrap.css", true},
        {"/us/../secret.html", false},
        {"/us/..", false},
        {"/../secret.html", false},
        {"/etc/passwd", false},
        {"/us/Link.html", false},  // a symlink leading out
        {"/us/Folder.html", false},
        {"/us/notes.exe", false},  // not a kind of file the pages use
        {"/us/Missing", false},
        {"/us/a/b.html", false},
        {"/us\\..\\secret.html", false},
    };
    for (const Row& row : rows) {
        // An empty result means refused. The loop checks only served or not; the exact path is
        // compared once after it.
        const QString got = ResolveResPath(Root, QString::fromLatin1(row.path));
        EXPECT_EQ(!got.isEmpty(), row.served) << row.path << " -> " << got.toStdString();
    }
    EXPECT_EQ(ResolveResPath(Root, QStringLiteral("/us/Header")), header);
}

TEST_F(PageHostTest, PageCallsTheProgramThroughExternal)
{
    // The inline script calls Ready while the page is still being parsed, so the external object
    // has to be in place before the page's own scripts run.
    Page(QStringLiteral("Kestrap 2 fr/SendPage.html"),
         "<html><body><input id=\"EditNb\" value=\"12\"><select id=\"Combo\"><option>a</option>"
         "<option selected>b</option></select><button id=\"BtnSend\" "
         "onclick=\"window.external.BtnSend(1, 'deux', true)\">x</button>"
         "<script>window.external.Ready();</script></body></html>");
    TPageHost host;
    // The position in this list is the index handed to OnExternalCall: Ready arrives as 0, BtnSend
    // as 1.
    host.SetExternalMethods({QStringLiteral("Ready"), QStringLiteral("BtnSend")});
    std::vector<std::pair<int, QVariantList>> calls;
    host.OnExternalCall = [&](int index, const QVariantList& args) { calls.emplace_back(index, args); };
    ASSERT_TRUE(Load(host, PageUrl("fr", QStringLiteral("SendPage"))));
    EXPECT_EQ(host.Tag, 10);
    // Calls from the page arrive asynchronously, possibly after the load has been reported, hence
    // the wait.
    ASSERT_TRUE(WaitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls[0].first, 0);
    EXPECT_TRUE(calls[0].second.isEmpty());

    Eval(host, QStringLiteral("document.getElementById('BtnSend').click(); 1"));
    ASSERT_TRUE(WaitFor([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls[1].first, 1);
    ASSERT_EQ(calls[1].second.size(), 3);
    EXPECT_EQ(calls[1].second[0].toInt(), 1);
    EXPECT_EQ(calls[1].second[1].toString(), QStringLiteral("deux"));
    EXPECT_TRUE(calls[1].second[2].toBool());

    // The mirror follows the page's own changes, and writes reach the page.
    ASSERT_TRUE(WaitFor([&] { return host.ElementValue(QStringLiteral("EditNb")) == QStringLiteral("12"); }));
    // Setting value from a script fires no event of its own, so the change event is sent by hand.
    // It bubbles so that a listener higher up in the document receives it as well.
    Eval(host, QStringLiteral("var e=document.getElementById('EditNb'); e.value='40';"
                              "e.dispatchEvent(new Event('change', {bubbles:true})); 1"));
    EXPECT_TRUE(WaitFor([&] { return host.ElementValue(QStringLiteral("EditNb")) == QStringLiteral("40"); }));
    host.SetElementValue(QStringLiteral("EditNb"), QStringLiteral("7"));
    host.SetElementEnabled(QStringLiteral("EditNb"), false);
    // There is no wait here: both writes above must take effect in the page before a script that
    // is evaluated after them.
    EXPECT_EQ(Eval(host, QStringLiteral("var e=document.getElementById('EditNb'); e.value + ':' + e.disabled")),
              QStringLiteral("7:true"));
    // Select elements mirror their index.
    EXPECT_EQ(host.ElementIndex(QStringLiteral("Combo")), 1);
    host.SetElementIndex(QStringLiteral("Combo"), 0);
    EXPECT_TRUE(WaitFor([&] { return host.ElementValue(QStringLiteral("Combo")) == QStringLiteral("a"); }));
    EXPECT_EQ(host.ElementIndex(QStringLiteral("Combo")), 0);
    // An element that is not a select has no index and yields -1.
    EXPECT_EQ(host.ElementIndex(QStringLiteral("EditNb")), -1);
    // The selection is mirrored too (the editor commands ask for its length).
    host.SetElementEnabled(QStringLiteral("EditNb"), true);
    // The field was enabled again first because a disabled input can't take the focus. The end of
    // the range is exclusive: 1 to 4 selects "234", a length of 3.
    Eval(host, QStringLiteral("var e=document.getElementById('EditNb'); e.value='12345'; e.focus(); e.setSelectionRange(1, 4); 1"));
    EXPECT_TRUE(WaitFor([&] { return host.SelectionLength() == 3; }));
}

TEST_F(PageHostTest, OtherSchemesAndUnknownPagesGetNoExternalObject)
{
    // The title records whether the page saw the external object, and a page that did also sends
    // its path. The same markup is used for all three loads, so only the scheme and the page name
    // make the difference.
    const QByteArray probe =
        "<html><body><script>document.title = (window.external && window.external.Ready) ? 'yes' : 'no';"
        "if (window.external && window.external.Ready) window.external.Ready(document.location.pathname);"
        "</script></body></html>";
    const QString file = Page(QStringLiteral("Kestrap 2 us/Other.html"), probe);
    Page(QStringLiteral("Kestrap 2 us/Header.html"), probe);
    TPageHost host;
    host.SetExternalMethods({QStringLiteral("Ready")});
    // Being in the library is not enough: "Other" is served on the res scheme but is not in this
    // list, so it gets no external object.
    host.SetKnownPages({QStringLiteral("Header")});
    QStringList calls;
    host.OnExternalCall = [&](int, const QVariantList& args) { calls << args.value(0).toString(); };

    ASSERT_TRUE(Load(host, QUrl::fromLocalFile(file)));
    EXPECT_EQ(host.title(), QStringLiteral("no"));
    // Even a page that builds its own channel over whatever transport it
    // finds reaches nothing.
    QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    Eval(host, QString::fromUtf8(lib.readAll())
                   + QStringLiteral("; if (typeof qt !== 'undefined' && qt.webChannelTransport) new QWebChannel("
                                    "qt.webChannelTransport, function (c) { if (c.objects.kestrapExternal) "
                                    "c.objects.kestrapExternal.call(0, ['intruder']); }); 1"));
    ASSERT_TRUE(Load(host, PageUrl("us", QStringLiteral("Other"))));
    EXPECT_EQ(host.title(), QStringLiteral("no"));

    ASSERT_TRUE(Load(host, PageUrl("us", QStringLiteral("Header"))));
    EXPECT_EQ(host.title(), QStringLiteral("yes"));
    ASSERT_TRUE(WaitFor([&] { return !calls.isEmpty(); }));
    // The whole list is compared, so an "intruder" entry left by the earlier file page would fail
    // here too.
    EXPECT_EQ(calls, QStringList{QStringLiteral("/us/Header")});
}

TEST_F(PageHostTest, PageNavigationsAreAskedFirst)
{
    Page(QStringLiteral("Kestrap 2 us/Header.html"),
         "<title>header</title><a id=\"help\" href=\"CHM?hptssendproperties\">?</a>");
    TPageHost host;
    QList<QUrl> asked;
    // Returning false refuses the navigation.
    host.OnBeforeNavigate = [&](const QUrl& url) {
        asked << url;
        return false;
    };
    ASSERT_TRUE(Load(host, PageUrl("us", QStringLiteral("Header"))));
    EXPECT_TRUE(asked.isEmpty());  // the program's own load is not asked
    Eval(host, QStringLiteral("document.getElementById('help').click(); 1"));
    ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
    // The href is relative and is resolved against the page's URL, so only its tail is compared.
    EXPECT_TRUE(asked[0].toString().contains(QStringLiteral("CHM?hptssendproperties")));
    // The condition never holds, which makes this a fixed wait. It gives a navigation that was
    // wrongly let through the time to replace the title.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(host.title(), QStringLiteral("header"));  // refused: still there
}

TEST_F(PageHostTest, HandlerRefusesWhatLiesOutside)
{
    Page(QStringLiteral("Kestrap 2 us/Header.html"), "<title>ok</title>");
    // This file lies directly in Root, one level above the "us" pages, so a ".." that was followed
    // would find it.
    test_env::WriteFile(Root + QStringLiteral("/secret.html"), "<title>secret</title>");
    TPageHost host;
    EXPECT_TRUE(Load(host, QUrl(QStringLiteral("res://kestrap/us/Header"))));
    EXPECT_EQ(host.title(), QStringLiteral("ok"));
    // An escaped ".." reaches the handler as such and is refused.
    Load(host, QUrl(QStringLiteral("res://kestrap/us/..%2Fsecret.html")));
    EXPECT_NE(host.title(), QStringLiteral("secret"));
    // The path is the valid one from above; only the host name differs.
    Load(host, QUrl(QStringLiteral("res://elsewhere/us/Header")));
    EXPECT_NE(host.title(), QStringLiteral("ok"));
    // A language without pages of its own falls back to "us".
    EXPECT_EQ(PageUrl("de", QStringLiteral("Header")).path(), QStringLiteral("/us/Header"));
    // The language is matched without regard to case. No "fr" folder exists in this test, so the
    // choice does not depend on the files present.
    EXPECT_EQ(PageUrl("FR", QStringLiteral("Header")).path(), QStringLiteral("/fr/Header"));
}

// A right-click shows a menu only over the focused text field: its edit
// commands in the interface language, or the page's own items in their
// place; anywhere else (text, a link, a check box, a button) nothing, never
// the browser engine's own menu.
TEST_F(PageHostTest, ContextMenuOnlyOverATextField)
{
    // The program folder is set before the language files are opened, and the language is chosen
    // last; the menu texts compared below come from them.
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    Page(QStringLiteral("Kestrap 2 fr/SendPage.html"),
         "<html><body><p id=\"text\">Du texte</p><p><a id=\"link\" href=\"Other\">Un lien</a></p>"
         "<p><input type=\"checkbox\" id=\"check\"> <button id=\"button\">Bouton</button></p>"
         "<p><input type=\"text\" id=\"field\" value=\"abc\" size=\"30\"></p></body></html>");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The window owns the host through the parent link and deletes it at the end of the test.
    auto* host = new TPageHost(&window);
    layout->addWidget(host);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(Load(*host, PageUrl("fr", QStringLiteral("SendPage"))));
    TMenuWatch menus;
    // These four clicks are not followed by a wait. A menu opened by one of them would be recorded
    // first and fail the checks on Menus()[0] below.
    for (const char* elsewhere : {"#text", "#link", "#check", "#button"})
        ASSERT_TRUE(RightClick(*host, QString::fromLatin1(elsewhere))) << elsewhere;
    // The menus come in the order of the clicks: the field's is the first one.
    ASSERT_TRUE(RightClick(*host, QStringLiteral("#field")));
    ASSERT_TRUE(WaitFor([&] { return !menus.Menus().empty(); }));
    EXPECT_EQ(menus.Menus()[0].Name, QStringLiteral("CustomPopup"));
    EXPECT_EQ(menus.Menus()[0].Entries,
              (QStringList{TranslateQ("qsMenuUndo"), TranslateQ("qsMenuCut"), TranslateQ("qsMenuCopy"),
                           TranslateQ("qsMenuPaste"), TranslateQ("qsMenuDelete"), TranslateQ("qsMenuSelectAll")}));
    // The literal French text shows that the language was really loaded; comparing TranslateQ with
    // itself would pass in any language.
    EXPECT_EQ(menus.Menus()[0].Entries.last(), QString::fromUtf8("&Tout sélectionner"));
    EXPECT_TRUE(menus.Menus()[0].Enabled.contains(TranslateQ("qsMenuSelectAll")));
    EXPECT_EQ(host->url(), PageUrl("fr", QStringLiteral("SendPage")));  // the link was not followed

    // A page with items of its own shows them alone over the field, and
    // still nothing elsewhere.
    host->OnFieldMenu = [](QMenu* menu) { menu->addAction(QStringLiteral("{Nom}")); };
    ASSERT_TRUE(RightClick(*host, QStringLiteral("#text")));
    ASSERT_TRUE(RightClick(*host, QStringLiteral("#field")));
    // Two menus after three more targets means the click on the text added none: the first is from
    // the earlier field click, the second from this one.
    ASSERT_TRUE(WaitFor([&] { return menus.Menus().size() == 2; }));
    EXPECT_EQ(menus.Menus()[1].Name, QStringLiteral("CustomPopup"));
    EXPECT_EQ(menus.Menus()[1].Entries, QStringList{QStringLiteral("{Nom}")});
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}
