/*
 * Checks the parsers on literal inputs, mostly in tables of input and expected result. The default
 * browser lookup needs more: its test builds a small desktop in a temporary folder and points the
 * environment at it for the length of one call.
 */
#include "content/sources/source_parsers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SourceParsersTest, ProgramOfCommand)
{
    // With ".exe" the cut is made at the ending, so the space in "Program Files" does no harm;
    // without it, the quotes keep "/opt/my browser/run" whole.
    const struct {
        const char* Command;
        const char* Program;
    } rows[] = {
        {"\"C:\\Program Files\\Web\\browser.EXE\" -nohome \"%1\"", "C:\\Program Files\\Web\\browser.EXE"},
        {"  c:\\web\\b.exe %1", "c:\\web\\b.exe"},
        {"/usr/bin/firefox-esr %u", "/usr/bin/firefox-esr"},
        {"\"/opt/my browser/run\" %U", "/opt/my browser/run"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ProgramOfCommand(QString::fromUtf8(r.Command)), QString::fromUtf8(r.Program)) << r.Command;
}

TEST(SourceParsersTest, DesktopFileExecTakesTheEntryGroupOnly)
{
    // The action group comes first, so taking the first "Exec=" of the text would give "/bin/other
    // --new". The "%u" stays, as removing field codes is left to ProgramOfCommand.
    const QString text = "[Desktop Action new]\nExec=/bin/other --new\n[Desktop Entry]\nName=Web\nExec=/usr/bin/web %u\n";
    EXPECT_EQ(DesktopFileExec(text), "/usr/bin/web %u");
}

TEST(SourceParsersTest, CurrentPageAnswer)
{
    // Titles are reduced to what counts: the part in brackets of "Netscape - [Home page]", or the
    // trimmed text when there are none. The last answer holds a single empty field, hence no
    // address.
    QString address, title;
    // An escaped quote stays in the address; text outside quotes is skipped.
    ASSERT_TRUE(ParseCurrentPageAnswer(R"("http://x.org/?q=\"a\"", "Netscape - [Home page]" ,"")", address, title));
    EXPECT_EQ(address, "http://x.org/?q=\"a\"");
    EXPECT_EQ(title, "Home page");
    ASSERT_TRUE(ParseCurrentPageAnswer(R"("file:///tmp/a.html","  My page  ")", address, title));
    EXPECT_EQ(title, "My page");
    EXPECT_FALSE(ParseCurrentPageAnswer(R"(,"")", address, title));
}

TEST(SourceParsersTest, FileAddressToPath)
{
    // A Unix path keeps its leading slash, while a drive loses it and the old "C|" form becomes
    // "C:". The web address keeps its "%20".
    const struct {
        const char* Address;
        const char* Path;
    } rows[] = {
        {"file:///home/ann/My%20page.html", "/home/ann/My page.html"},
        {"FILE:///C|/web/page.htm", "C:/web/page.htm"},
        {"file://C:/web/page.htm", "C:/web/page.htm"},
        {"http://example.org/a%20b", "http://example.org/a%20b"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FileAddressToPath(QString::fromUtf8(r.Address)), QString::fromUtf8(r.Path)) << r.Address;
}

// The default browser is the program of the desktop entry the desktop
// settings name, found on the PATH when the entry gives a bare name.
TEST(SourceParsersTest, DefaultBrowserPathFollowsTheDesktopSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString bin = home.filePath(QStringLiteral("bin"));
    const QString apps = home.filePath(QStringLiteral("data/applications"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(apps));
    // ASSERT_TRUE leaves only this lambda, not the test. The executable bit matters for the two
    // scripts, which are to be found and run as programs.
    const auto write = [](const QString& path, const QByteArray& text, bool executable) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    };
    write(bin + QStringLiteral("/xdg-settings"), "#!/bin/sh\necho web-browser.desktop\n", true);
    write(bin + QStringLiteral("/webview"), "#!/bin/sh\n", true);
    write(apps + QStringLiteral("/web-browser.desktop"),
          "[Desktop Action new]\nExec=/bin/false\n[Desktop Entry]\nName=Web\nExec=webview %u\n", false);
    const QByteArray oldPath = qgetenv("PATH"), oldData = qgetenv("XDG_DATA_HOME");
    // The temporary folder comes first, so its xdg-settings hides an installed one.
    qputenv("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    // The result is determined once and kept, so this has to be the first call in the process; an
    // earlier one would have fixed the path of the real environment.
    const QString found = GetDefaultBrowserPath();
    qputenv("PATH", oldPath);
    // qgetenv gives an empty value for an unset variable too, so an empty one is removed again.
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    EXPECT_EQ(found, bin + QStringLiteral("/webview"));
}

TEST(SourceParsersTest, HtmlLinksAreDistinctAndSkipAnchors)
{
    // Once "&amp;" is decoded, the first two links differ only in the case of the host and count
    // as one, in the form seen first. The image address is no link.
    const QString html = R"(<a href="http://a.org/x?a=1&amp;b=2">1</a><A HREF='http://A.org/x?a=1&b=2'>2</A>)"
                         R"(<a href=#top>3</a><area href=mailto:x@y.z><img src="http://no.org/p.gif">)";
    EXPECT_EQ(HtmlLinks(html), (QStringList{"http://a.org/x?a=1&b=2", "mailto:x@y.z"}));
}
