// File layout, index, admin values, compressed blocks and scrambling.
#include "foundation/qdb_format.h"
#include "qdb_test_writer.h"

#include <gtest/gtest.h>
#include <random>

using namespace qdb_test;

namespace {

// Takes numbers so that zero bytes and values above 127 can stand anywhere; a plain literal would
// end at its first zero.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// Two lowercase digits per byte. The cast to uint8_t comes first because char may be signed, and a
// byte such as 0xE9 would otherwise give a negative table index.
std::string Hex(std::string_view s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (char c : s) {
        out += d[uint8_t(c) >> 4];
        out += d[uint8_t(c) & 15];
    }
    return out;
}

}  // namespace

// Eight header bytes (mark and a data length of 0), the mark "QIX" with its zero, the index length
// 5, and those five bytes: an entry count of 0 and the closing zero. 8 + 4 + 4 + 5 = 21.
TEST(QdbFormat, EmptyDatabaseIsTwentyOneBytes)
{
    EXPECT_EQ(qdb::EmptyDatabase(), Bytes({'Q', 'D', 'B', 0, 0, 0, 0, 0, 'Q', 'I', 'X', 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(QdbFormat, HeaderFindsRegionsAndRefusesOthers)
{
    const std::string empty = qdb::EmptyDatabase();
    qdb::Layout layout;
    ASSERT_EQ(qdb::ReadHeader(empty, empty.size(), layout), qdb::HeaderStatus::Ok);
    EXPECT_FALSE(layout.hasPassword);
    // The data starts after the 4-byte mark and the 4-byte data length.
    EXPECT_EQ(layout.dataOffset, 8u);
    EXPECT_EQ(layout.dataLength, 0u);

    const qdb::Digest key = qdb::PasswordKey("secret");
    const std::string locked = Database({Data("k", "v")}, &key);
    ASSERT_EQ(qdb::ReadHeader(locked, locked.size(), layout), qdb::HeaderStatus::Ok);
    EXPECT_TRUE(layout.hasPassword);
    EXPECT_EQ(layout.check, qdb::CheckValue(key));
    // The password block adds its 4-byte mark and the 20-byte check value: 8 + 24 = 32.
    EXPECT_EQ(layout.dataOffset, 32u);
    EXPECT_EQ(layout.dataLength, 1u);

    EXPECT_EQ(qdb::ReadHeader("QDA" + std::string(20, '\0'), 23, layout), qdb::HeaderStatus::NotDatabase);
    EXPECT_EQ(qdb::ReadHeader("QDB", 3, layout), qdb::HeaderStatus::NotDatabase);
    // A data length that runs past the file.
    std::string longer = empty;
    // Byte 4 is the low byte of the data length. Data from 8 to 28 cannot fit in a file of 21
    // bytes.
    longer[4] = 20;
    EXPECT_EQ(qdb::ReadHeader(longer, longer.size(), layout), qdb::HeaderStatus::Truncated);
    // The file size is right but only 20 of the 32 header bytes are passed in, so the check value
    // is incomplete.
    EXPECT_EQ(qdb::ReadHeader(locked.substr(0, 20), locked.size(), layout), qdb::HeaderStatus::Truncated);

    uint32_t m = 0;
    // Mark and length occupy bytes 8 to 15, and the five index bytes end at 21, exactly the file
    // size. With a size one byte smaller, the same header counts as truncated.
    EXPECT_EQ(qdb::ReadIndexHeader(empty.substr(8, 8), 8, empty.size(), m), qdb::HeaderStatus::Ok);
    EXPECT_EQ(m, 5u);
    EXPECT_EQ(qdb::ReadIndexHeader(empty.substr(8, 8), 8, empty.size() - 1, m), qdb::HeaderStatus::Truncated);
    EXPECT_EQ(qdb::ReadIndexHeader("QIY" + std::string(5, '\0'), 8, 100, m), qdb::HeaderStatus::NotDatabase);
}

TEST(QdbFormat, IndexRoundTripInWriterOrder)
{
    // Both lists go in ascending and are written descending, admin entries before data entries. An
    // entry of length 0 may start at offset 5, the very end of the store.
    const std::vector<qdb::KeyedEntry> admin = {{"A", {0, 1, 1}}, {"b", {1, 1, 1}}};
    const std::vector<qdb::KeyedEntry> data = {{"x", {2, 3, 0}}, {"Y", {5, 0, 2}}, {std::string(255, 'z'), {5, 0, 0}}};
    const std::string index = qdb::WriteIndex(admin, data);
    EXPECT_EQ(index.back(), '\0');
    std::vector<qdb::KeyedEntry> read;
    ASSERT_EQ(qdb::ReadIndex(index, 5, read), qdb::IndexStatus::Ok);
    std::vector<std::string> keys;
    for (const auto& e : read)
        keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "A", std::string(255, 'z'), "Y", "x"}));
    // Position 3 is "Y" and position 4 is "x", after the two admin entries and the long key.
    EXPECT_EQ(read[3].entry.offset, 5u);
    EXPECT_EQ(read[3].entry.flags, 2u);
    EXPECT_EQ(read[4].entry.length, 3u);
    // 255 bytes is the longest key. A zero byte inside a key is refused too, because a zero ends
    // the key in the index.
    EXPECT_THROW(qdb::WriteIndex({}, {{std::string(256, 'k'), {}}}), std::invalid_argument);
    EXPECT_THROW(qdb::WriteIndex({}, {{std::string("a\0b", 3), {}}}), std::invalid_argument);
}

TEST(QdbFormat, IndexRejectsWhatDoesNotFit)
{
    // One index entry as stored: the key, its closing zero, then offset, length and flags as
    // 4-byte integers.
    auto entry = [](const std::string& key, uint32_t off, uint32_t len) {
        return key + '\0' + U32(off) + U32(len) + U32(0);
    };
    // Limits that matter: offset plus length may equal the store's size but not pass it, so 4 + 6
    // fits in 10 and 4 + 7 does not. 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and seem to fit, so
    // the sum must not be taken that way. The closing zero after the last entry is optional.
    struct Case {
        const char* name;
        std::string index;
        uint32_t dataLength;
        bool ok;
    } cases[] = {
        {"empty with closing zero", U32(0) + '\0', 0, true},
        {"count only", U32(0), 0, true},
        {"shorter than a count", "\0\0\0", 0, false},
        {"count beyond the bytes", U32(2) + entry("a", 0, 1), 10, false},
        {"huge count", U32(0xFFFFFFFF) + entry("a", 0, 1), 10, false},
        {"key of 255 bytes", U32(1) + entry(std::string(255, 'k'), 0, 1), 1, true},
        {"key of 256 bytes", U32(1) + entry(std::string(256, 'k'), 0, 1), 1, false},
        {"item ends at the store's end", U32(1) + entry("a", 4, 6), 10, true},
        {"item past the store", U32(1) + entry("a", 4, 7), 10, false},
        {"offset wraps", U32(1) + entry("a", 0xFFFFFFFF, 2), 10, false},
        {"integers cut short", U32(1) + std::string("abcdefghij\0", 11) + U32(0) + U32(0), 10, false},
        {"key never ends", U32(1) + std::string(300, 'k'), 10, false},
    };
    for (const Case& c : cases) {
        std::vector<qdb::KeyedEntry> out;
        // Compares success only; which failure status comes back is left open.
        EXPECT_EQ(qdb::ReadIndex(c.index, c.dataLength, out) == qdb::IndexStatus::Ok, c.ok) << c.name;
    }
}

TEST(QdbFormat, AdminValues)
{
    // True needs exactly one byte with the value 1. The values below fail by being empty, by their
    // value, or by a second byte.
    EXPECT_TRUE(qdb::AdminBoolean("\x01"));
    for (std::string v : {std::string(), std::string(1, '\0'), std::string("\x02"), std::string("\x01\x00", 2)})
        EXPECT_FALSE(qdb::AdminBoolean(v)) << Hex(v);
    EXPECT_EQ(qdb::AdminInteger(qdb::EncodeAdminInteger(-7)), -7);
    // Low byte first. An item that is not exactly four bytes long reads as 0, whether shorter or
    // longer.
    EXPECT_EQ(qdb::AdminInteger(Bytes({0x78, 0x56, 0x34, 0x12})), 0x12345678);
    EXPECT_EQ(qdb::AdminInteger(Bytes({5, 0})), 0);
    EXPECT_EQ(qdb::AdminInteger(Bytes({5, 0, 0, 0, 0})), 0);
    EXPECT_EQ(qdb::AdminString(qdb::EncodeAdminString("caf\xE9")), "caf\xE9");
    EXPECT_EQ(qdb::EncodeAdminString("ab"), std::string("ab\0", 3));
    // Reading stops at the first zero and, if there is none, takes the whole item.
    EXPECT_EQ(qdb::AdminString(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(qdb::AdminString("unterminated"), "unterminated");
    EXPECT_EQ(qdb::AdminString(""), "");
    EXPECT_EQ(qdb::EncodeAdminBoolean(true), "\x01");
}

TEST(QdbFormat, KeyOrder)
{
    struct Case {
        std::string a, b;
        // Expected sign without and with case. Case only breaks ties: "a" stays before "B" in both
        // modes, though its byte value is higher, and of two keys equal apart from case the
        // lowercase one comes later.
        int without, with;  // signs
    } cases[] = {
        {"history", "History", 0, 1},
        {"a", "B", -1, -1},
        {"Zeta", "alpha", 1, 1},
        {"abc", "ab", 1, 1},
        {"\xE9t\xE9", "\xC9T\xC9", 0, 1},  // accented capitals fold too
        {"\x9C", "\x8C", 0, 1},            // oe ligature
        {"e", "\xE9", -1, -1},
    };
    // Only the sign of the result is compared, not its size.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(qdb::CompareKeys(c.a, c.b, false)), c.without) << c.a << " " << c.b;
        EXPECT_EQ(sign(qdb::CompareKeys(c.a, c.b, true)), c.with) << c.a << " " << c.b;
        // Swapping the arguments must flip the sign, or sorting and searching would disagree.
        EXPECT_EQ(sign(qdb::CompareKeys(c.b, c.a, true)), -c.with) << c.a << " " << c.b;
    }
}

// After its flag byte a packed block holds 16-bit control words, read from the high bit down: 0 is
// a literal, 1 a copy or a run. In a copy, the upper 12 bits are the distance back and the lower 4
// the length less 3. So 0x00 0x14 goes back 1 and copies 4 + 3 = 7, turning one 'a' into eight.
// Distance 0 marks a run, whose 12-bit count is stored less 16: 0xFFF gives 4095 + 16 = 4111.
TEST(QdbFormat, ExpandsEveryElementKind)
{
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"stored block", StoredBlock("abc"), "abc"},
        {"stored block of length 1 gives nothing", StoredBlock(""), ""},
        {"no blocks", "", ""},
        {"literals", Block(Bytes({0, 0, 0, 'a', 'b'})), "ab"},
        {"copy with length field 0 copies 3", Block(Bytes({0x42, 0x10, 0, 'a', 'b', 'c', 0x00, 0x30})), "abcabc"},
        {"overlapping copy", Block(Bytes({0, 0x40, 0, 'a', 0x00, 0x14})), std::string(8, 'a')},
        {"run with count field 0 repeats 16", Block(Bytes({0, 0x80, 0, 0, 0, 0, 'x'})), std::string(16, 'x')},
        {"longest run", Block(Bytes({0, 0x80, 0, 0, 0x0F, 0xFF, 'r'})), std::string(4111, 'r')},
        {"control word after 16 elements", Block(Bytes({0, 0, 0}) + std::string(16, 'q') + Bytes({0x80, 0, 0, 0, 1, 'w'})),
         std::string(16, 'q') + std::string(17, 'w')},
        {"every form in one item", EveryBlockForm(), EveryBlockFormExpanded()},
    };
    for (const Case& c : cases) {
        std::string out;
        // The limit of 1 << 20 is far above every expected size, so it plays no part here.
        EXPECT_EQ(qdb::Expand(c.stored, out, 1 << 20), qdb::ExpandStatus::Ok) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(QdbFormat, ExpandRefusesBrokenBlocks)
{
    // A control byte of 0xFF makes the first eight elements runs. 8 x 4111 = 32888, just over the
    // 32768 bytes a block may expand to.
    std::string eightRuns = Bytes({0, 0xFF, 0});
    for (int i = 0; i < 8; ++i)
        eightRuns += Bytes({0, 0x0F, 0xFF, 'r'});  // 8 x 4111 bytes: past 32768
    // Each item breaks one rule. In the copy cases the distance reaches back further than the
    // bytes this block has produced: output of an earlier block is out of reach.
    struct Case {
        const char* name;
        std::string stored;
    } cases[] = {
        {"half a length", "\x05"},
        {"length past the item", U16(10) + "\x80" "abc"},
        {"zero length", U16(0)},
        {"length above 32768", U16(32769) + "\x80" + std::string(32768, 'a')},
        {"compressed block without control word", Block(Bytes({0, 0}))},
        {"copy before the block's output", Block(Bytes({0, 0x40, 0, 'a', 0x00, 0x20}))},
        {"copy across blocks", StoredBlock("abc") + Block(Bytes({0, 0x80, 0, 0x00, 0x30}))},
        {"copy cut short", Block(Bytes({0, 0x40, 0, 'a', 0x00}))},
        {"run cut short", Block(Bytes({0, 0x80, 0, 0, 0, 0}))},
        {"control word cut short", Block(Bytes({0, 0, 0}) + std::string(16, 'q') + Bytes({0}))},
        {"block decodes past 32768", Block(eightRuns)},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(qdb::Expand(c.stored, out, 1 << 20), qdb::ExpandStatus::Invalid) << c.name;
    }
    std::string out;
    // A sound block of 4111 bytes against a limit of 4110: the caller's limit has its own status,
    // apart from damaged data.
    EXPECT_EQ(qdb::Expand(Block(Bytes({0, 0x80, 0, 0, 0x0F, 0xFF, 'r'})), out, 4110), qdb::ExpandStatus::TooLarge);
}

TEST(QdbFormat, CompressRoundTrips)
{
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    std::string random(100000, '\0');
    for (char& c : random)
        c = char(rng());
    std::string text;
    // The changing number keeps the text from being one exact repetition.
    while (text.size() < 90000)
        text += "Bonjour {Prenom}, voici notre lettre de juin. " + std::to_string(text.size() % 977);
    const std::string inputs[] = {"", "a", std::string(40000, '\0'), text, random, text + random + std::string(5000, 'z')};
    for (const std::string& in : inputs) {
        const std::string packed = qdb::Compress(in);
        std::string out;
        // The limit is exactly the input's size, so Expand must accept output that just reaches
        // it, even 0 for the empty input.
        ASSERT_EQ(qdb::Expand(packed, out, in.size()), qdb::ExpandStatus::Ok) << in.size();
        EXPECT_EQ(out, in);
        // Incompressible input costs only its block headers.
        EXPECT_LE(packed.size(), in.size() + 3 * (in.size() / qdb::kMaxBlockInput + 1));
    }
    EXPECT_LT(qdb::Compress(text).size(), text.size() / 3);
}

TEST(QdbFormat, PasswordDigests)
{
    // SHA-1 of "abc" (FIPS 180-1 example).
    const qdb::Digest k = qdb::PasswordKey("abc");
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(k.data()), 20)),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(qdb::CheckValue(k), qdb::Sha1(std::string_view(reinterpret_cast<const char*>(k.data()), 20)));
}

TEST(QdbFormat, ScramblingRestartsEveryChunk)
{
    // The chunk size follows the region's length but stays between 1024 and 524288.
    EXPECT_EQ(qdb::ChunkSize(0), 1024u);
    EXPECT_EQ(qdb::ChunkSize(1000), 1024u);
    EXPECT_EQ(qdb::ChunkSize(5000), 5000u);
    EXPECT_EQ(qdb::ChunkSize(600000), 524288u);

    const qdb::Digest key = qdb::PasswordKey("secret");
    // Two whole chunks and a rest of 7 bytes: one group of four and a tail of three, which is
    // handled differently.
    std::string region(2 * 524288 + 7, '\0');
    qdb::ScrambleRegion(key, reinterpret_cast<uint8_t*>(region.data()), region.size());
    // Each chunk starts afresh: the second whole chunk and the head of the last
    // partial one repeat the first chunk's bytes.
    EXPECT_EQ(region.substr(524288, 524288), region.substr(0, 524288));
    EXPECT_EQ(region.substr(2 * 524288, 4), region.substr(0, 4));
    EXPECT_NE(region.substr(2 * 524288 + 4, 3), region.substr(4, 3));  // the tail bytes use the byte map
    // The same call undoes itself, so there is no separate function for the way back.
    qdb::ScrambleRegion(key, reinterpret_cast<uint8_t*>(region.data()), region.size());
    EXPECT_EQ(region, std::string(region.size(), '\0'));

    // The scrambled bytes are part of the file format: pin them.
    std::string small(7, '\0');
    qdb::ScrambleChunk(qdb::Digest{}, reinterpret_cast<uint8_t*>(small.data()), small.size());
    EXPECT_EQ(Hex(small), "5ff36e3cd6e908");
}

TEST(QdbFormat, BuildFileScramblesBothRegions)
{
    const qdb::Digest key = qdb::PasswordKey("secret");
    const std::string plain = Database({Data("Key", "payload")});
    const std::string locked = Database({Data("Key", "payload")}, &key);
    // The password block's 24 bytes are the sole growth; scrambling keeps the length of both
    // regions.
    EXPECT_EQ(locked.size(), plain.size() + 24);
    EXPECT_EQ(locked.substr(0, 8), std::string("QDB\0QPW\0", 8));
    EXPECT_EQ(locked.find("payload"), std::string::npos);
    EXPECT_EQ(locked.find("Key"), std::string::npos);
    // The index mark stays readable, though the keys after it do not.
    EXPECT_NE(locked.find(std::string("QIX\0", 4)), std::string::npos);
}
