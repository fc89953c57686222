// TQDB over real files: opening, reads by key, cache, navigation, filters,
// editing states, events, errors, and writing the file back on close.
#include "foundation/qdb.h"
#include "qdb_test_writer.h"
#include "qdb_test_files.h"
#include "test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qdb_test;

namespace {

using qdb_test::Put;
using qdb_test::ToBytes;

// Exception texts are std::string, so the expected messages need the path converted from QString.
std::string Local(const QString& path) { return path.toStdString(); }

// Linear search by fixture name. An unknown name records a test failure but does not stop the
// test, which goes on with empty bytes.
std::string Fixture(const std::string& name)
{
    for (const auto& [n, bytes] : Fixtures())
        if (n == name)
            return bytes;
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Runs the callable and turns the outcome into text, so one EXPECT_EQ checks both class and
// message. E and classes derived from it give their bare message; another std::exception gets the
// "wrong class: " prefix, so it cannot pass for the expected one. An empty result therefore means
// that E was thrown with an empty message, not that nothing was thrown.
template <class E>
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong class: ") + e.what();
    }
    return "no exception";
}

// Walks from First to IsLast and collects the keys in navigation order. It moves the database's
// cursor and fires whatever navigation handlers are set.
std::vector<std::string> VisitedKeys(TQDB& db)
{
    std::vector<std::string> keys;
    db.First();
    // With a filter that matches nothing, First cannot land on a matching entry, so the starting
    // key is tested before it is collected. Later keys are not tested here: if Next stopped on a
    // filtered-out entry, the returned list would show it.
    if (!db.KeyPassesFilter(db.CurrentKey()))
        return keys;
    keys.push_back(db.CurrentKey());
    while (!db.IsLast()) {
        db.Next();
        keys.push_back(db.CurrentKey());
    }
    return keys;
}

}  // namespace

TEST(QdbEngine, MissingFileIsCreatedEmptyUnlessReadOnly)
{
    const QString base = test_env::Home() + "/new";
    {
        TQDB db;
        // Set before the file is assigned, because SetFileName itself decides whether a missing
        // file is created.
        db.SetReadOnly(true);
        EXPECT_EQ(MessageOf<EQDBFileError>([&] { db.SetFileName(base); }), "");
        EXPECT_FALSE(db.Active());
        EXPECT_TRUE(db.FileName().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(base + ".QDB"));
    }
    {
        TQDB db;
        int assigned = 0;
        db.OnFileAssigned = [&](TQDB&) { ++assigned; };
        db.SetFileName(base);  // no extension: ".QDB" is added
        EXPECT_EQ(db.FileName(), base + ".QDB");
        EXPECT_TRUE(db.Active());
        EXPECT_EQ(db.Count(), 0);
        EXPECT_EQ(assigned, 1);
        // The file is already complete on disk while the database is still open, not first at
        // close.
        EXPECT_EQ(test_env::ReadFile(base + ".QDB"), ToBytes(qdb::EmptyDatabase()));
        // Another spelling of the same full path names the file already assigned.
        db.SetFileName(test_env::Home() + "/sub/./../new.QDB");
        // Assigning the same file again is no new assignment: the event does not fire a second
        // time and the stored name keeps its first spelling.
        EXPECT_EQ(assigned, 1);
        EXPECT_EQ(db.FileName(), base + ".QDB");
    }
    // Closing rewrote it byte for byte.
    EXPECT_EQ(test_env::ReadFile(base + ".QDB"), ToBytes(qdb::EmptyDatabase()));
}

TEST(QdbEngine, ReadsAdminAndDataItemsByKey)
{
    const QString path = Put("project.mlg", Fixture("project"));
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(path);
    EXPECT_EQ(db.AdminCount(), 4);
    EXPECT_EQ(db.Count(), 4);
    // Stored as "Version": admin lookups in this file ignore case, as "HTML" for "Html" shows
    // further down.
    EXPECT_EQ(db.GetAdminInteger("version"), 5);
    EXPECT_EQ(db.GetAdminInteger("Short"), 0);  // two bytes long
    EXPECT_EQ(db.GetAdminString("Html"), "<p>Bonjour</p>");
    EXPECT_TRUE(db.GetAdminBoolean("QuickSend"));
    // The value is the four-byte integer 5. A boolean is true for a single byte 1 and nothing
    // else, so any other item reads as false instead of raising an error.
    EXPECT_FALSE(db.GetAdminBoolean("Version"));
    EXPECT_TRUE(db.AdminItemExists("HTML"));
    EXPECT_FALSE(db.AdminItemExists("Url"));
    EXPECT_EQ(MessageOf<EQDBBadKey>([&] { db.GetAdminString("Url"); }), "The key 'Url' does not exist");

    EXPECT_EQ(db.GetItemByKey("*Url"), "http://example.invalid/");
    EXPECT_EQ(db.GetItemByKey("History"), "Root\r\n\tDay\r\n");
    EXPECT_EQ(db.GetItemByKey("logo.gif"), EveryBlockFormExpanded());
    // 70004 bytes, more than two blocks of 32768 could hold.
    EXPECT_EQ(db.GetItemByKey("big.txt"), std::string(70000, 'x') + "tail");
    EXPECT_EQ(MessageOf<EQDBBadKey>([&] { db.GetItemByKey("*Subject"); }), "The key '*Subject' does not exist");

    // GetItem without a key reads the current entry, so the test must stop here if the key is not
    // found.
    ASSERT_TRUE(db.FindKey("logo.gif"));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Leaves the stream's position past its start. GetItem has to discard this text and rewind:
    // appended or leftover bytes would break the comparison of the data.
    stream.write("old content that is longer than nothing");
    db.GetItem(stream);
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), ToBytes(EveryBlockFormExpanded()));
}

TEST(QdbEngine, KeyCaseFollowsTheFileFlag)
{
    // Built without the case flag, whereas the "case" fixture holds two keys that differ only in
    // case.
    const QString plain = Put("plain.mlg", Database(WriterOrder({Data("History", "h"), Data("Other", "o")})));
    const QString cased = Put("case.mlg", Fixture("case"));
    // One object opens all three files in turn, so a flag left over from the previous file would
    // show.
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(plain);
    EXPECT_FALSE(db.CaseSensitive());
    EXPECT_EQ(db.GetItemByKey("history"), "h");
    db.SetFileName(cased);
    EXPECT_TRUE(db.CaseSensitive());
    EXPECT_EQ(db.GetItemByKey("history"), "lower");
    EXPECT_EQ(db.GetItemByKey("History"), "upper");
    EXPECT_FALSE(db.KeyExists("HISTORY"));
    // The next file without the flag compares without case again.
    db.SetFileName(plain);
    EXPECT_FALSE(db.CaseSensitive());
    EXPECT_TRUE(db.KeyExists("HISTORY"));
}

TEST(QdbEngine, KeysInAnotherWritersOrderAreStillFound)
{
    // Ascending instead of descending, and a byte order that puts "Zeta" before "alpha".
    const QString path = Put("order.mlg", Database({Data("Zeta", "z"), Data("alpha", "a"), Data("Mid", "m"),
                                                    Data("\xE9t\xE9", "e"), Data("beta", "b")}));
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(path);
    // Each key is asked for in another case than it is stored in; \xC9 is the capital of \xE9. A
    // search that trusted the order found in the file would miss some of them.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"zeta", "z"}, {"ALPHA", "a"}, {"mid", "m"}, {"\xC9T\xC9", "e"}, {"Beta", "b"}})
        EXPECT_EQ(db.GetItemByKey(key), value) << key;
    // Navigation follows the engine's own ascending order without case, not the order in the file,
    // and the accented key comes after "Zeta".
    EXPECT_EQ(VisitedKeys(db), (std::vector<std::string>{"alpha", "beta", "Mid", "Zeta", "\xE9t\xE9"}));
}

// Data entries may share a key and stay separate entries; admin entries may not.
TEST(QdbEngine, DuplicateKeys)
{
    {
        TQDB db;
        db.SetReadOnly(true);
        db.SetFileName(Put("dup.mlg", Fixture("duplicates")));
        ASSERT_EQ(db.Count(), 3);
        std::vector<std::string> items;
        for (int i = 0; i < 3; ++i) {
            db.MoveToIndex(i);
            std::string bytes;
            db.GetItem(bytes);
            items.push_back(db.CurrentKey() + "=" + bytes);
            // Both "Same" entries have the same key, so a cache that looked items up by key alone
            // would return the bytes of the other one here.
            db.GetItem(bytes);  // a cache hit must give this entry's own bytes
            EXPECT_EQ(db.CurrentKey() + "=" + bytes, items.back());
        }
        // Sorted because the order between two entries with equal keys is not part of what is
        // tested.
        std::sort(items.begin(), items.end());
        EXPECT_EQ(items, (std::vector<std::string>{"Other=x", "Same=first", "Same=second"}));
    }
    // The two admin keys differ only in case. Without the case flag they count as the same key,
    // and the whole file is refused.
    const QString path = Put("dupadmin.mlg", Database({Admin("Version", "1"), Admin("VERSION", "2"), Data("d", "")}));
    TQDB db;
    db.SetReadOnly(true);
    EXPECT_EQ(MessageOf<EQDBIndexError>([&] { db.SetFileName(path); }),
              "Not enough memory to extend the index to " + Local(path));
    // A failed open leaves nothing half loaded: the database is inactive and has no entries.
    EXPECT_FALSE(db.Active());
    EXPECT_EQ(db.Count(), 0);
}

TEST(QdbEngine, PasswordBlock)
{
    const QString path = Put("locked.mlg", Fixture("password"));
    const QByteArray before = test_env::ReadFile(path);
    {
        TQDB db;  // the program supplies no password: refused, file untouched
        EXPECT_EQ(MessageOf<EQDBInvalidPW>([&] { db.SetFileName(path); }), "The password you have provided is invalid");
        EXPECT_FALSE(db.Active());
        EXPECT_TRUE(db.FileName().isEmpty());
    }
    EXPECT_EQ(test_env::ReadFile(path), before);
    {
        TQDB db;
        // The handler hands the password over by writing to its reference parameter.
        db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "wrong"; };
        EXPECT_THROW(db.SetFileName(path), EQDBInvalidPW);
    }
    {
        TQDB db;
        // This database is not read-only, so the end of the scope closes it and writes the file
        // back, which the checks below rely on.
        db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "secret"; };
        db.SetFileName(path);
        EXPECT_EQ(db.GetAdminInteger("Version"), 1);
        EXPECT_EQ(db.GetItemByKey("*Url"), "hidden");
        EXPECT_EQ(db.GetItemByKey("p"), EveryBlockFormExpanded());
    }
    // Written back scrambled under the same password, readable again.
    const QByteArray after = test_env::ReadFile(path);
    // The explicit length 8 keeps the zero bytes inside the literal; without it the comparison
    // would stop after "QDB".
    EXPECT_TRUE(after.startsWith(QByteArray("QDB\0QPW\0", 8)));
    EXPECT_EQ(after.indexOf("hidden"), -1);
    TQDB db;
    // The other way to supply a password: set it before the file is assigned, with no handler
    // involved.
    db.SetPassword("secret");
    db.SetReadOnly(true);
    db.SetFileName(path);
    EXPECT_EQ(db.GetItemByKey("*Url"), "hidden");
}

// CacheFrequency is the share of requests answered from the cache, as a whole percentage.
TEST(QdbEngine, CacheCountsHitsAndEvictsTheOldest)
{
    const QString path = Put("cache.mlg", Database(WriterOrder({Data("a", std::string(40, 'a')), Data("b", std::string(40, 'b')),
                                                                Data("c", std::string(40, 'c')), Data("huge", std::string(200, 'h'))})));
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(path);
    // Before the first request there is nothing to divide by, and the result is 0.
    EXPECT_EQ(db.CacheFrequency(), 0);
    db.GetItemByKey("a");
    db.GetItemByKey("a");
    // One miss, then one hit: 1 of 2 is 50.
    EXPECT_EQ(db.CacheFrequency(), 50);
    db.SetCacheFrequency(123);  // any value resets the counters
    EXPECT_EQ(db.CacheFrequency(), 0);

    db.SetCacheSize(100);  // room for two items of 40 bytes
    // The order tells eviction by last use from eviction by age. The hit on a makes b the least
    // recently used, so c pushes out b. Eviction by age would drop a instead and leave 1 hit of 6,
    // which is 17.
    for (const char* k : {"a", "b", "a", "c", "a", "b"})
        db.GetItemByKey(k);
    // a miss, b miss, a hit, c evicts b, a hit, b evicts c: 2 hits of 6 requests.
    EXPECT_EQ(db.CacheFrequency(), 33);
    db.GetItemByKey("huge");  // too large to cache: counts nothing
    // Counted as a miss it would make 2 of 7, which is 29.
    EXPECT_EQ(db.CacheFrequency(), 33);
    // Setting the size empties the cache and resets the counters, even when the size stays the
    // same.
    db.SetCacheSize(100);
    db.GetItemByKey("a");
    EXPECT_EQ(db.CacheFrequency(), 0);  // the cache was emptied: a miss

    // A half rounds to the even neighbour: 1 of 8 is 12.5 -> 12, 3 of 8 is 37.5 -> 38.
    db.SetCacheSize(41);  // one 40-byte item at a time
    // Only the second request hits, since each change of key evicts the one item held.
    for (const char* k : {"a", "a", "b", "c", "a", "b", "c", "a"})
        db.GetItemByKey(k);
    EXPECT_EQ(db.CacheFrequency(), 12);
    db.SetCacheSize(41);
    // Three hits on a, then four misses: with the first miss, 3 of 8.
    for (const char* k : {"a", "a", "a", "a", "b", "c", "a", "b"})
        db.GetItemByKey(k);
    EXPECT_EQ(db.CacheFrequency(), 38);
    db.SetCacheSize(40);  // an item of the budget's size is not cached
    // If the item were cached, the second request would hit and give 50.
    db.GetItemByKey("a");
    db.GetItemByKey("a");
    EXPECT_EQ(db.CacheFrequency(), 0);
}

TEST(QdbEngine, NavigationAndFilters)
{
    const QString path = Put("nav.mlg", Database(WriterOrder({Data("*Url", ""), Data("Image1.gif", ""), Data("image2.JPG", ""),
                                                              Data("History", ""), Data("logo.gif", ""), Data("a[b]", "")})));
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(path);
    // In plain mode the pattern is a substring in which a leading < ties it to the start of the
    // key and a trailing > to the end, and brackets are ordinary characters. So "<ogo" finds
    // nothing although "logo.gif" contains it. In grep mode it is a regular expression: "x*y*z*$"
    // can match the empty string and so passes every key. Both modes ignore case here.
    struct Case {
        const char* pattern;
        bool grep;
        // Expected keys in navigation order, so each case checks the order as well as the
        // selection.
        std::vector<std::string> keys;
    } cases[] = {
        {"", false, {"*Url", "a[b]", "History", "Image1.gif", "image2.JPG", "logo.gif"}},
        {"gif", false, {"Image1.gif", "logo.gif"}},
        {"<image", false, {"Image1.gif", "image2.JPG"}},
        {"jpg>", false, {"image2.JPG"}},
        {"<logo.gif>", false, {"logo.gif"}},
        {"<ogo", false, {}},
        {"[b]", false, {"a[b]"}},
        {"^image[0-9]\\.", true, {"Image1.gif", "image2.JPG"}},
        {"[^a-z]url", true, {"*Url"}},
        {"\\*", true, {"*Url"}},
        {"^[hl].*[fy]$", true, {"History", "logo.gif"}},
        {"^a\\[b]$", true, {"a[b]"}},
        {"x*y*z*$", true, {"*Url", "a[b]", "History", "Image1.gif", "image2.JPG", "logo.gif"}},
    };
    for (const Case& c : cases) {
        // The mode comes before the pattern, so that each pattern is applied under its own syntax.
        db.SetUseGrepMatch(c.grep);
        db.SetFilter(c.pattern);
        EXPECT_EQ(VisitedKeys(db), c.keys) << c.pattern;
    }

    // Leaves two entries, "Image1.gif" and "logo.gif", so one Prior from the last reaches the
    // first.
    db.SetFilter("gif");
    db.SetUseGrepMatch(false);
    std::vector<std::string> seen;
    db.OnNavigate = [&](TQDB& d) { seen.push_back(d.CurrentKey()); };
    db.Last();
    EXPECT_TRUE(db.IsLast());
    EXPECT_FALSE(db.IsFirst());
    db.Prior();
    EXPECT_TRUE(db.IsFirst());
    db.Prior();  // nothing before: stays
    EXPECT_EQ(db.CurrentKey(), "Image1.gif");
    // The second Prior did not move the cursor, so it raised no event.
    EXPECT_EQ(seen, (std::vector<std::string>{"logo.gif", "Image1.gif"}));

    std::vector<std::string> order;
    db.OnNavigate = [&](TQDB&) { order.push_back("navigate"); };
    db.OnFound = [&](TQDB&) { order.push_back("found"); };
    // A failed search fires neither handler; the order checked below starts with the next call.
    EXPECT_FALSE(db.FindKey("nothing"));
    // "History" does not pass the filter "gif" that is still set: FindKey searches all entries,
    // not just the filtered ones.
    EXPECT_TRUE(db.FindKey("HISTORY"));
    EXPECT_EQ(order, (std::vector<std::string>{"navigate", "found"}));
    EXPECT_EQ(db.CurrentKey(), "History");

    // Six entries have the indexes 0 to 5, so 6 is the first one out of range.
    EXPECT_EQ(MessageOf<EQDBOutOfBounds>([&] { db.MoveToIndex(6); }), "The list index is out of bounds");
    int warned = 0;
    // With a handler set, the call replaces the exception: MoveToIndex(-1) returns normally.
    db.WarnOutOfBounds = [&](TQDB&) { ++warned; };
    db.MoveToIndex(-1);
    EXPECT_EQ(warned, 1);
}

TEST(QdbEngine, ErrorsAndTheirMessages)
{
    // Never given a file. Each kind of access must raise EQDBNoFile, not return an empty result.
    TQDB idle;
    const std::string noFile = "Illegal operation - no file assigned";
    EXPECT_EQ(MessageOf<EQDBNoFile>([&] { idle.FindKey("x"); }), noFile);
    EXPECT_EQ(MessageOf<EQDBNoFile>([&] { std::string s; idle.GetItem(s); }), noFile);
    EXPECT_EQ(MessageOf<EQDBNoFile>([&] { idle.GetAdminString("x"); }), noFile);
    EXPECT_EQ(MessageOf<EQDBNoFile>([&] { idle.First(); }), noFile);

    const QString empty = Put("empty.mlg", qdb::EmptyDatabase());
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(empty);
    EXPECT_EQ(MessageOf<EQDBNoData>([&] { std::string s; db.GetItem(s); }), "File " + Local(empty) + " is empty");
    EXPECT_EQ(MessageOf<EQDBReadOnly>([&] { db.Edit(); }), Local(empty) + " is marked as read-only");
    int warned = 0;
    // As with the bounds warning, a handler takes the place of the exception, but the operation is
    // still refused.
    db.WarnReadOnly = [&](TQDB&) { ++warned; };
    db.Insert();
    EXPECT_EQ(warned, 1);
    EXPECT_FALSE(db.Inserting());

    std::string good = Fixture("project");
    std::string badMagic = good;
    // Turns the leading "QDB" into "QDC".
    badMagic[2] = 'C';
    std::string badMark = qdb::EmptyDatabase();
    // The header takes 8 bytes, so byte 10 is the X of "QIX".
    badMark[10] = 'Y';
    std::string farItem = Database({Data("k", "v")});
    // The index ends with a closing zero, preceded by the entry's three 4-byte integers. Stepping
    // back 1 + 12 bytes reaches the low byte of the first one, the offset. It becomes 9 in a store
    // of one byte.
    farItem[farItem.size() - 1 - 12] = 9;  // the entry's offset past the data store
    // Keeps the block's length field but only part of the bytes it promises. The index stays
    // valid, so the damage shows when the item is read, not when the file is opened.
    std::string badBlock = Database({Packed("k", StoredBlock("abc").substr(0, 4))});
    struct Case {
        const char* name;
        std::string bytes;
        bool fileError;  // else an index error
    } cases[] = {
        {"magic", badMagic, true},
        {"index mark", badMark, true},
        {"short file", "QDB", true},
        {"empty file", "", true},
        {"entry past the data", farItem, false},
    };
    for (const Case& c : cases) {
        const QString path = Put("bad.mlg", c.bytes);
        TQDB bad;
        const std::string expected = "The file " + Local(path) + " is not a valid QDB file";
        if (c.fileError)
            EXPECT_EQ(MessageOf<EQDBFileError>([&] { bad.SetFileName(path); }), expected) << c.name;
        else
            EXPECT_EQ(MessageOf<EQDBIndexError>([&] { bad.SetFileName(path); }), expected) << c.name;
        EXPECT_FALSE(bad.Active()) << c.name;
        // The database was opened for writing, so this checks that a refused file is left as it
        // was.
        EXPECT_EQ(test_env::ReadFile(path), ToBytes(c.bytes)) << c.name;
    }
    const QString path = Put("block.mlg", badBlock);
    TQDB bad;
    bad.SetReadOnly(true);
    // Must succeed: opening does not expand the items.
    bad.SetFileName(path);
    EXPECT_EQ(MessageOf<EQDBIndexError>([&] { bad.GetItemByKey("k"); }),
              "The file " + Local(path) + " is not a valid QDB file");
}

TEST(QdbEngine, ReadOnlyNeverTouchesTheFile)
{
    const QString path = Put("keep.mlg", Fixture("project"));
    const QDateTime time = QFileInfo(path).lastModified();
    const QByteArray before = test_env::ReadFile(path);
    {
        TQDB db;
        db.SetReadOnly(true);
        db.SetFileName(path);
        db.GetItemByKey("History");
    }
    EXPECT_EQ(test_env::ReadFile(path), before);
    // Equal bytes alone would not rule out a rewrite with the same content; the unchanged time
    // does.
    EXPECT_EQ(QFileInfo(path).lastModified(), time);

    // A file without write permission opens read-only by itself.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    {
        TQDB db;
        db.SetFileName(path);
        // SetReadOnly was not called: the engine switched it on after finding the file not
        // writable.
        EXPECT_TRUE(db.ReadOnly());
        EXPECT_EQ(db.GetAdminInteger("Version"), 5);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(test_env::ReadFile(path), before);
    // A copy with the prefix "1." is what a refused overwrite leaves behind, so none may appear
    // here.
    EXPECT_FALSE(QFileInfo::exists(test_env::Home() + "/1.keep.mlg"));
}

TEST(QdbEngine, CloseWritesBackInWriterOrder)
{
    // Entries in a foreign order come back in the writer's order, items intact.
    const std::vector<Item> items = {Data("b", "2"), Admin("Version", qdb::EncodeAdminInteger(3)), Data("a", "1"),
                                     Data("C", "3")};
    const QString path = Put("rewrite.mlg", Database(items));
    // Each report as one number: kind times 1000 plus percent, so 1000 is kind 1 at 0 percent.
    std::vector<int> progress;
    {
        TQDB db;
        db.ProgressUpdate = [&](TQDB&, int percent, int kind) { progress.push_back(kind * 1000 + percent); };
        db.SetFileName(path);
        ASSERT_TRUE(db.FindKey("b"));
        db.Delete();  // its bytes stay in the store
        EXPECT_TRUE(db.Modified());
        // Deleting moves the cursor to the next entry in key order.
        EXPECT_EQ(db.CurrentKey(), "C");
    }
    // The data store is kept whole (the deleted item's bytes too); the index is
    // rewritten: admin entries, then data entries, each descending.
    const std::string store = "2" + qdb::EncodeAdminInteger(3) + "1" + "3";
    EXPECT_EQ(test_env::ReadFile(path),
              ToBytes(qdb::BuildFile(store, qdb::WriteIndex({{"Version", {1, 4, 1}}}, {{"a", {5, 1, 0}}, {"C", {6, 1, 0}}}))));
    EXPECT_EQ(progress.front(), 10);
    EXPECT_EQ(progress.back(), 1000);

    // SaveOnClose off keeps the index as it was read.
    {
        TQDB db;
        // The deletion then happens in memory alone, and reopening finds "a" again.
        db.SetSaveOnClose(false);
        db.SetFileName(path);
        db.FindKey("a");
        db.Delete();
    }
    TQDB db;
    db.SetReadOnly(true);
    db.SetFileName(path);
    EXPECT_EQ(db.GetItemByKey("a"), "1");
    EXPECT_EQ(db.Count(), 2);
}

TEST(QdbEngine, FileChangedOnDiskIsKeptUnlessOverwriteIsConfirmed)
{
    const std::string original = Fixture("duplicates");
    const QString path = Put("changed.mlg", original);
    // Opens the file, changes its modification time behind the engine's back, closes, and returns
    // how often the overwrite question was asked.
    auto openAndTouch = [&](bool confirm) {
        TQDB db;
        int asked = 0;
        db.BeforeOverWrite = [&](TQDB&, bool& ok) {
            ++asked;
            ok = confirm;
        };
        db.SetFileName(path);
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        // An hour into the past: any difference from the remembered time counts as a change, not
        // just a newer file.
        f.setFileTime(QFileInfo(path).lastModified().addSecs(-3600), QFileDevice::FileModificationTime);
        f.close();
        // Closed explicitly because the question is asked during Close, and the count must be read
        // after it.
        db.Close();
        return asked;
    };
    EXPECT_EQ(openAndTouch(false), 1);
    // The first refusal saved to "1.changed.mlg". That name is now taken, so the second adds
    // another prefix and gives "1.1.changed.mlg".
    EXPECT_EQ(openAndTouch(false), 1);
    const QString dir = test_env::Home() + "/";
    EXPECT_EQ(test_env::ReadFile(path), ToBytes(original));
    for (const QString& name : {dir + "1.changed.mlg", dir + "1.1.changed.mlg"}) {
        TQDB copy;
        copy.SetReadOnly(true);
        copy.SetFileName(name);
        EXPECT_EQ(copy.Count(), 3) << name.toStdString();
    }
    EXPECT_EQ(openAndTouch(true), 1);
    // A confirmed overwrite goes to the file itself and leaves no further copy.
    EXPECT_FALSE(QFileInfo::exists(dir + "1.1.1.changed.mlg"));

    // Unchanged on disk: no question.
    TQDB db;
    int asked = 0;
    db.BeforeOverWrite = [&](TQDB&, bool&) { ++asked; };
    db.SetFileName(path);
    db.Close();
    EXPECT_EQ(asked, 0);
}

TEST(QdbEngine, EditStatesAndEvents)
{
    TQDB db;
    db.SetFileName(Put("edit.mlg", Fixture("duplicates")));
    std::vector<std::string> log;
    db.BeforeEdit = [&](TQDB&) { log.push_back("BeforeEdit"); };
    db.AfterEdit = [&](TQDB&) { log.push_back("AfterEdit"); };
    db.BeforeInsert = [&](TQDB&) { log.push_back("BeforeInsert"); };
    db.AfterInsert = [&](TQDB&) { log.push_back("AfterInsert"); };
    db.BeforePost = [&](TQDB&) { log.push_back("BeforePost"); };
    db.AfterPost = [&](TQDB&) { log.push_back("AfterPost"); };
    db.BeforeCancel = [&](TQDB&) { log.push_back("BeforeCancel"); };
    db.AfterCancel = [&](TQDB&) { log.push_back("AfterCancel"); };
    db.BeforeDelete = [&](TQDB&) { log.push_back("BeforeDelete"); };
    db.OnDeleted = [&](TQDB&) { log.push_back("OnDeleted"); };
    db.AfterDelete = [&](TQDB&) { log.push_back("AfterDelete"); };
    db.Edit();
    EXPECT_TRUE(db.Editing());
    // Insert straight from the editing state: the log shows neither a post nor a cancel in
    // between.
    db.Insert();
    EXPECT_TRUE(db.Inserting());
    db.Post();
    EXPECT_FALSE(db.Editing() || db.Inserting());
    db.Edit();
    db.Cancel();
    EXPECT_FALSE(db.Editing());
    // With the cursor on the last entry there is no next one, so after the deletion it must fall
    // back to the new last.
    db.Last();
    db.Delete();
    // Three entries less the deleted one: Insert followed by Post, with no item supplied, added
    // none.
    EXPECT_EQ(db.Count(), 2);
    EXPECT_TRUE(db.IsLast());
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforeInsert", "AfterInsert", "BeforePost",
                                             "AfterPost", "BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel",
                                             "BeforeDelete", "OnDeleted", "AfterDelete"}));
}
