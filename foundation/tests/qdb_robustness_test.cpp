// Damaged files: every truncation and many bit flips of the fixtures are read
// through the whole engine. The only acceptable outcomes are the database's
// own errors; the file itself is never touched. Also built with AddressSanitizer
// and UBSan (foundation_qdb_asan_tests), which is where this test earns its keep.
#include "foundation/qdb.h"
#include "qdb_test_bytes.h"
#include "qdb_test_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

using qdb_test::ToBytes;


// Opens `bytes` read-only and reads everything the program or a user could
// reach. Returns the number of items read without error.
int Exercise(const QString& path, const std::string& bytes)
{
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ToBytes(bytes)) != qsizetype(bytes.size()))
            ADD_FAILURE() << "cannot write the fixture";
    }
    int read = 0;
    try {
        TQDB db;
        db.SetReadOnly(true);
        db.OnDemandPassword = [](TQDB&, std::string& pw) { pw = "secret"; };
        db.SetCacheSize(4096);
        db.SetFileName(path);
        for (const char* key : {"Version", "Html", "QuickSend", "Short", "QDBCaseSensitive"}) {
            if (!db.AdminItemExists(key))
                continue;
            db.GetAdminInteger(key);
            db.GetAdminBoolean(key);
            db.GetAdminString(key);
            ++read;
        }
        for (int i = 0; i < db.Count(); ++i) {
            try {
                db.MoveToIndex(i);
                std::string item;
                db.GetItem(item);
                db.GetItem(item);  // the second read comes from the cache
                ++read;
            } catch (const EQDBError&) {
            }
        }
        for (const char* key : {"History", "logo.gif", "Same", "history", "p"})
            if (db.FindKey(key)) {
                QBuffer stream;
                stream.open(QIODevice::ReadWrite);
                try {
                    db.GetItem(stream);
                } catch (const EQDBError&) {
                }
            }
        db.SetUseGrepMatch(true);
        db.SetFilter("^[a-z]*\\.[^x]");
        if (db.Count() > 0) {
            db.First();
            while (!db.IsLast())
                db.Next();
        }
        db.Close();
    } catch (const EQDBError&) {
    }
    return read;
}

class QdbRobustness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TQDB::SetTempFolder(dir.path());
    }
    void TearDown() override { TQDB::SetTempFolder(QString()); }
    // The file is left exactly as written: a read-only open never rewrites it.
    void ExpectUntouched(const QString& path, const std::string& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), ToBytes(bytes));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1)
            << "work files left behind";
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(QdbRobustness, FixturesReadWhole)
{
    const QString path = dir.filePath("fixture.mlg");
    for (const auto& [name, bytes] : qdb_test::Fixtures()) {
        const int read = Exercise(path, bytes);
        EXPECT_TRUE(name == "empty" || read > 0) << name;
        ExpectUntouched(path, bytes);
    }
}

TEST_F(QdbRobustness, EveryTruncationIsRefusedCleanly)
{
    const QString path = dir.filePath("cut.mlg");
    for (const auto& [name, bytes] : qdb_test::Fixtures()) {
        // Large fixtures: every cut in the header, index and item edges, then a stride.
        for (size_t len = 0; len < bytes.size(); len += (len < 512 || len + 512 > bytes.size()) ? 1 : 97) {
            const std::string cut = bytes.substr(0, len);
            Exercise(path, cut);
            ExpectUntouched(path, cut);
        }
    }
}

TEST_F(QdbRobustness, BitFlipsNeverCrash)
{
    const QString path = dir.filePath("flip.mlg");
    std::mt19937 rng(20261213);
    for (const auto& [name, bytes] : qdb_test::Fixtures()) {
        for (int round = 0; round < 400; ++round) {
            std::string damaged = bytes;
            const int flips = 1 + int(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                // Most flips land in the index and headers, where they matter most.
                const size_t at = rng() % 2 ? damaged.size() - 1 - rng() % std::min<size_t>(damaged.size(), 96)
                                            : rng() % damaged.size();
                damaged[at] = char(uint8_t(damaged[at]) ^ (1u << (rng() % 8)));
            }
            Exercise(path, damaged);
            ExpectUntouched(path, damaged);
        }
    }
}

TEST_F(QdbRobustness, RandomBlocksNeverOverrun)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; ++round) {
        std::string stored(rng() % 64, '\0');
        for (char& c : stored)
            c = char(rng() % 4 == 0 ? 0 : rng());
        if (stored.size() >= 2 && rng() % 2) {  // a plausible block length
            const size_t b = stored.size() - 2;
            stored[0] = char(b & 0xFF);
            stored[1] = char(b >> 8);
        }
        std::string out;
        qdb::Expand(stored, out, 1 << 16);
        EXPECT_LE(out.size(), size_t(1) << 16);
    }
}
