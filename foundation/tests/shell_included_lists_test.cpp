// The lists of "Html/Included.ini": how a path is written into a list and
// read back.
#include "foundation/included_lists.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "test_env.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// "/c/Кампания/Html/Included/gift.png" as the program keeps it.
const QString kCyrillic = QStringLiteral("/c/\u041a\u0430\u043c\u043f\u0430\u043d\u0438\u044f/Html/Included/gift.png");

}  // namespace

// A path with a letter Windows-1252 lacks is written as the file system
// names it (UTF-8); every other path, Windows-1252 accents included, as
// before; and each reads back as the program keeps it.
TEST(IncludedLists, EntriesNameTheFileWhateverTheAlphabet)
{
    const std::string kept = cp1252::PathFromQString(kCyrillic);
    ASSERT_EQ(kept.rfind("/c/&#1050;&#1072;", 0), 0u);
    const struct {
        std::string Path;   // as the program keeps it
        std::string Entry;  // as the list holds it
    } rows[] = {
        {kept, kCyrillic.toUtf8().toStdString()},
        // Accents Windows-1252 holds: the bytes every version wrote.
        {"/c/Campagne \xE9t\xE9/Html/Included/logo.gif", "/c/Campagne \xE9t\xE9/Html/Included/logo.gif"},
        {"C:\\Campagnes\\\xC9t\xE9\\Html\\Included\\a.png", "C:\\Campagnes\\\xC9t\xE9\\Html\\Included\\a.png"},
        {"http://example.org/&#1050;.png", "http://example.org/\xD0\x9A.png"},
        {"", ""},
        // A reference the program would not have written ("&#65;" is a
        // letter Windows-1252 holds, "&#01050;" not its own spelling): kept.
        {"/c/&#65;/a.png", "/c/&#65;/a.png"},
        {"/c/&#01050;/a.png", "/c/&#01050;/a.png"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(IncludedListEntry(r.Path), r.Entry) << r.Path;
        EXPECT_EQ(IncludedListPath(r.Entry), r.Path) << r.Path;
    }
    // Lists written before: the folder's letters as references read as they are.
    EXPECT_EQ(IncludedListPath(kept), kept);
    // Windows-1252 text whose accents happen to pair up as UTF-8 of a letter
    // Windows-1252 holds ("Ã©" for "é"), and bytes that are no UTF-8: kept.
    EXPECT_EQ(IncludedListPath("/c/\xC3\xA9t\xE9/a.png"), "/c/\xC3\xA9t\xE9/a.png");
    EXPECT_EQ(IncludedListPath("/c/\xC3\xA9/a.png"), "/c/\xC3\xA9/a.png");
}

// The entries of a list as a file holds them: paths in either form read
// the same, links as they are, and a count past the entries is damage.
TEST(IncludedLists, ReadAndWriteAList)
{
    const std::string kept = cp1252::PathFromQString(kCyrillic);
    const QString file = test_env::NewFolder(QStringLiteral("lists")) + QStringLiteral("/Included.ini");
    {
        ProfileIni ini(file);
        WriteIncludedList(ini, kIncludedObjects, {kept, "http://example.org/a.png"});
        WriteIncludedList(ini, kIncludedLinks, {"http://example.org/&#1050;"});
    }
    const QByteArray text = test_env::ReadFile(file);
    EXPECT_TRUE(text.contains("ObjCount=2\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("N0=" + kCyrillic.toUtf8() + "\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("N0=http://example.org/&#1050;\r\n")) << text.toStdString();
    const ProfileIni ini(file);
    bool damaged = false;
    EXPECT_EQ(ReadIncludedList(ini, kIncludedObjects, damaged), (std::vector<std::string>{kept, "http://example.org/a.png"}));
    EXPECT_EQ(ReadIncludedList(ini, kIncludedLinks, damaged), std::vector<std::string>{"http://example.org/&#1050;"});
    EXPECT_FALSE(damaged);

    // A list of an earlier version, and one cut short.
    ProfileIni old(QString{});
    old.SetText("[General]\r\nObjCount=3\r\n[ObjEntries]\r\nN0=" + kept + "\r\n");
    EXPECT_EQ(ReadIncludedList(old, kIncludedObjects, damaged), std::vector<std::string>{kept});
    EXPECT_TRUE(damaged);
}
