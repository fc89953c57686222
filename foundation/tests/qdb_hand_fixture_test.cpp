// Files laid out by hand, byte by byte, with no help from the database code
// (not even the test writer): a shared misreading of the layout by the reader
// and the writer would pass every round trip, but not these tables.
#include "foundation/qdb.h"
#include "qdb_test_files.h"
#include "test_env.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using qdb_test::Put;
using qdb_test::ToBytes;

std::string FromHex(std::initializer_list<const char*> rows)
{
    std::string out;
    for (const char* row : rows)
        for (const char* p = row; *p;) {
            if (*p == ' ') {
                ++p;
                continue;
            }
            out += char(std::stoi(std::string(p, 2), nullptr, 16));
            p += 2;
        }
    return out;
}


// Admin items Version (integer 7), Title (text "Hi"), Flag (Boolean true);
// data items Body (stored "Hello") and Pic (compressed, every element kind).
// Two bytes of a deleted item sit between them. Index in the writer's order.
const std::string kPlain = FromHex({
    "51 44 42 00",     // "QDB" 0
    "3A 00 00 00",     // data length 58
    "48 65 6C 6C 6F",  // @0  Body: "Hello"
    "78 78",           // @5  left over from a deleted item
    "07 00 00 00",     // @7  Version: 7
    "48 69 00",        // @11 Title: "Hi" and its terminator
    "01",              // @14 Flag: true
    "03 00 80 61 62",  // @15 Pic: stored block "ab"
    // compressed block of 29 bytes: flag 55, control word 1E00 (elements
    // L L L C C R C L L L L L L L L L)
    "1D 00 55 1E 00",
    "78 79 7A",     // "xyz"
    "00 31",        // distance 3, 4 bytes: "xyzx" (overlaps what it writes)
    "00 12",        // distance 1, 5 bytes: "xxxxx"
    "00 00 02 2D",  // run: 2 + 16 = 18 x "-"
    "01 30",        // distance 16 + 3 = 19, 3 bytes: "x--"
    "21 41 42 43 44 45 46 47 48",  // "!ABCDEFGH"
    "80 00",        // second control word: C
    "00 20",        // distance 2, 3 bytes: "GHG"
    "01 00 80",     // stored block of length 1: nothing
    "02 00 80 2E",  // stored block "."
    "51 49 58 00",  // "QIX" 0
    "5D 00 00 00",  // index length 93
    "05 00 00 00",  // 5 entries: admin descending, then data descending
    "56 65 72 73 69 6F 6E 00  07 00 00 00  04 00 00 00  01 00 00 00",  // Version
    "54 69 74 6C 65 00        0B 00 00 00  03 00 00 00  01 00 00 00",  // Title
    "46 6C 61 67 00           0E 00 00 00  01 00 00 00  01 00 00 00",  // Flag
    "50 69 63 00              0F 00 00 00  2B 00 00 00  02 00 00 00",  // Pic
    "42 6F 64 79 00           00 00 00 00  05 00 00 00  00 00 00 00",  // Body
    "00",
});

const std::string kPicExpanded =
    "ab" "xyz" "xyzx" "xxxxx" + std::string(18, '-') + "x--" "!ABCDEFGH" "GHG" ".";

// The same file under the password "secret": check value SHA-1(SHA-1("secret")),
// both regions scrambled as one chunk each (word steps x 1664525 + 1013904223,
// tail bytes x 0x45 + 0x3B from the state's low byte). Computed apart from
// this code.
const std::string kLocked = FromHex({
    "51 44 42 00 51 50 57 00",
    "14 E6 55 67 AB DB 51 35 D0 CF D9 A7 0B 30 32 C1 79 A4 9E E7",
    "3A 00 00 00",
    "11 A1 75 A8 8B 19 D2 A5 F3 C3 5A B9 DF B8 D9 C9",
    "9D 58 AF 8E 45 81 C6 CA D7 EC 74 15 4A 1D 6C C0",
    "21 AF CE 75 0D CE F2 27 B9 E2 D3 FE 58 68 67 7F",
    "E5 4B A8 99 00 8C F7 B2 BB 0C",
    "51 49 58 00 5D 00 00 00",
    "5C C4 19 C4 B2 04 D8 D1 9A AC 34 F1 B1 B8 D8 CA",
    "99 D8 CE EC 59 81 93 D4 83 FD 79 03 2F 2C 67 D2",
    "21 AF CF 58 0C FE D2 66 FB A1 D1 D7 7F 48 2F F1",
    "E5 4B 88 99 00 0C F5 B3 5F 8F A8 71 5B 76 65 14",
    "E9 F2 E4 D3 34 1F 99 D3 03 41 B8 AD E9 16 85 2B",
    "2D 28 F8 3C AD EB 6F 21 E7 DA 6A 8A 7E",
});

void ExpectContent(TQDB& db)
{
    EXPECT_EQ(db.AdminCount(), 3);
    EXPECT_EQ(db.Count(), 2);
    EXPECT_EQ(db.GetAdminInteger("Version"), 7);
    EXPECT_EQ(db.GetAdminString("Title"), "Hi");
    EXPECT_TRUE(db.GetAdminBoolean("Flag"));
    EXPECT_FALSE(db.CaseSensitive());
    EXPECT_EQ(db.GetItemByKey("body"), "Hello");
    EXPECT_EQ(db.GetItemByKey("Pic"), kPicExpanded);
    db.First();
    EXPECT_EQ(db.CurrentKey(), "Body");
    db.Next();
    EXPECT_EQ(db.CurrentKey(), "Pic");
    EXPECT_TRUE(db.IsLast());
}

}  // namespace

TEST(QdbHandFixture, ReadsAndRewritesByteForByte)
{
    ASSERT_EQ(kPlain.size(), 167u);
    const QString path = Put("hand.mlg", kPlain);
    {
        TQDB db;
        db.SetFileName(path);
        ExpectContent(db);
    }
    // Written back in the writer's order: the same bytes, the deleted item's too.
    EXPECT_EQ(test_env::ReadFile(path), ToBytes(kPlain));
}

TEST(QdbHandFixture, PasswordBlockAndScrambling)
{
    ASSERT_EQ(kLocked.size(), kPlain.size() + 24);
    const QString path = Put("locked.mlg", kLocked);
    {
        TQDB db;
        db.SetPassword("Secret");
        EXPECT_THROW(db.SetFileName(path), EQDBInvalidPW);
    }
    {
        TQDB db;
        db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "secret"; };
        db.SetFileName(path);
        ExpectContent(db);
    }
    EXPECT_EQ(test_env::ReadFile(path), ToBytes(kLocked));

    // A component with a password writes the block and scrambles both regions.
    const QString plain = Put("plain.mlg", kPlain);
    {
        TQDB db;
        db.SetPassword("secret");
        db.SetFileName(plain);
    }
    EXPECT_EQ(test_env::ReadFile(plain), ToBytes(kLocked));
}

TEST(QdbHandFixture, DamagedRegionsRaiseTheirOwnClass)
{
    auto patched = [](size_t at, std::initializer_list<int> bytes) {
        std::string s = kPlain;
        for (int b : bytes)
            s[at++] = char(b);
        return s;
    };
    const size_t markAt = 8 + 58;
    struct Case {
        const char* name;
        std::string bytes;
        bool fileError;  // wrong magic or index mark; else the index or an item cannot be read
    } cases[] = {
        {"magic", patched(3, {'!'}), true},
        {"data length past the end", patched(4, {0xFF}), true},
        {"index mark", patched(markAt + 2, {'Y'}), true},
        {"index length past the end", patched(markAt + 4, {0x5E}), false},
        {"index length short of the entries", patched(markAt + 4, {0x40}), false},
        {"entry count too high", patched(markAt + 8, {6}), false},
        {"entry past the data store", patched(markAt + 12 + 8 + 4, {0x40}), false},
    };
    for (const Case& c : cases) {
        const QString path = Put("damaged.mlg", c.bytes);
        const std::string expected = "The file " + path.toStdString() + " is not a valid QDB file";
        TQDB db;
        try {
            db.SetFileName(path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EQDBFileError& e) {
            EXPECT_TRUE(c.fileError) << c.name;
            EXPECT_EQ(e.what(), expected) << c.name;
        } catch (const EQDBIndexError& e) {
            EXPECT_FALSE(c.fileError) << c.name;
            EXPECT_EQ(e.what(), expected) << c.name;
        }
        EXPECT_FALSE(db.Active()) << c.name;
        EXPECT_EQ(test_env::ReadFile(path), ToBytes(c.bytes)) << c.name;
    }
}
