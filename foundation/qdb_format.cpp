/*
 * Converts between the bytes of a database file and its parts: header, data store, index, admin
 * values and the optional password scrambling. Reading goes in steps, with ReadHeader locating the
 * data store, ReadIndexHeader giving the index length and ReadIndex turning unscrambled index
 * bytes into entries. WriteIndex and BuildFile go the other way. Scrambling is an XOR with a
 * stream derived from the key, so the same call applies and removes it. The functions keep no
 * state between calls, and those that parse report bad input by a status.
 */
#include "foundation/qdb_format.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qdb {

namespace {

// Windows-1252 lower case, accents kept.
constexpr std::array<uint8_t, 256> MakeLowerTable()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<uint8_t>(c + 0x20);
    // 0xD7 is the multiplication sign and has no lower case; 0xF7, the division sign, must not
    // become its partner.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)
            t[c] = static_cast<uint8_t>(c + 0x20);
    t[0x8A] = 0x9A;  // S caron
    t[0x8C] = 0x9C;  // OE
    t[0x8E] = 0x9E;  // Z caron
    t[0x9F] = 0xFF;  // Y diaeresis
    return t;
}
constexpr std::array<uint8_t, 256> kLower = MakeLowerTable();

// Fixed steps of the scrambling (part of the file format: never change them).
constexpr uint32_t kWordMultiplier = 1664525u;
constexpr uint32_t kWordIncrement = 1013904223u;
constexpr uint8_t kByteMultiplier = 0x45;
constexpr uint8_t kByteIncrement = 0x3B;

constexpr size_t kMinChunk = 1024;
constexpr size_t kMaxChunk = 524288;

}  // namespace

// The caller must make sure four bytes are there. Building the value by shifts gives the same
// result on any host byte order.
uint32_t ReadU32(const char* p)
{
    return uint32_t(U8(p[0])) | uint32_t(U8(p[1])) << 8 | uint32_t(U8(p[2])) << 16 | uint32_t(U8(p[3])) << 24;
}

void AppendU32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

uint8_t LowerByte(uint8_t byte) { return kLower[byte]; }

// Orders by lower-cased bytes, then shorter first, and only then, if case counts, by raw bytes.
// Case variants therefore stay next to each other: "A", "a", "B". With caseSensitive set, 0 means
// identical keys.
int CompareKeys(std::string_view a, std::string_view b, bool caseSensitive)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = kLower[U8(a[i])], y = kLower[U8(b[i])];
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (!caseSensitive)
        return 0;
    const int raw = a.compare(b);
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

// --- header ----------------------------------------------------------------------

HeaderStatus ReadHeader(std::string_view head, uint64_t fileSize, Layout& layout)
{
    // Cleared first so nothing from an earlier file survives. On a status other than Ok the layout
    // may be partly filled and must not be used.
    layout = Layout{};
    if (head.size() < 4 || head.substr(0, 4) != kMagic)
        return HeaderStatus::NotDatabase;
    if (head.size() < 8)
        return HeaderStatus::Truncated;
    // Without a password the length is at 4 and the data at 8. With one, a 4-byte mark and a
    // 20-byte check value come in between, moving them to 28 and 32.
    uint64_t lengthAt = 4;
    if (head.substr(4, 4) == kPasswordMark) {
        if (head.size() < 32)
            return HeaderStatus::Truncated;
        layout.hasPassword = true;
        std::memcpy(layout.check.data(), head.data() + 8, 20);
        lengthAt = 28;
    }
    layout.dataLength = ReadU32(head.data() + lengthAt);
    layout.dataOffset = lengthAt + 4;
    // The index mark and length must follow the data store inside the file.
    if (layout.dataOffset + layout.dataLength + 8 > fileSize)
        return HeaderStatus::Truncated;
    return HeaderStatus::Ok;
}

HeaderStatus ReadIndexHeader(std::string_view eight, uint64_t indexMarkOffset, uint64_t fileSize,
                             uint32_t& indexLength)
{
    indexLength = 0;
    if (eight.size() < 8)
        return HeaderStatus::Truncated;
    if (eight.substr(0, 4) != kIndexMark)
        return HeaderStatus::NotDatabase;
    indexLength = ReadU32(eight.data() + 4);
    // The sum is made in 64 bits, so a huge stored length cannot wrap past the test. Bytes after
    // the index are allowed.
    if (indexMarkOffset + 8 + indexLength > fileSize)
        return HeaderStatus::Truncated;
    return HeaderStatus::Ok;
}

// --- index -------------------------------------------------------------------------

IndexStatus ReadIndex(std::string_view index, uint32_t dataLength, std::vector<KeyedEntry>& entries)
{
    entries.clear();
    if (index.size() < 4)
        return IndexStatus::Invalid;
    const uint32_t count = ReadU32(index.data());
    // An entry takes at least its key's terminator and three integers; this
    // bounds the count before anything is reserved for it.
    constexpr size_t kMinEntry = 1 + 12;
    // An index of 30 bytes can hold at most 26 / 13 = 2 entries, so a larger count is refused
    // before reserve is called.
    if (count > (index.size() - 4) / kMinEntry)
        return IndexStatus::Invalid;
    entries.reserve(count);
    size_t p = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // The search for the terminator covers the longest permitted key plus its zero, so an
        // overlong key fails just as an unterminated one does.
        const size_t window = std::min(index.size() - p, kMaxKeyLength + 1);
        const void* zero = std::memchr(index.data() + p, 0, window);
        if (!zero)
            return IndexStatus::Invalid;
        const size_t keyLength = static_cast<const char*>(zero) - (index.data() + p);
        KeyedEntry e;
        e.key.assign(index.data() + p, keyLength);
        p += keyLength + 1;
        if (index.size() - p < 12)
            return IndexStatus::Invalid;
        e.entry.offset = ReadU32(index.data() + p);
        e.entry.length = ReadU32(index.data() + p + 4);
        e.entry.flags = ReadU32(index.data() + p + 8);
        p += 12;
        // Added in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and pass.
        // An empty item at the very end of the data store is valid.
        if (uint64_t(e.entry.offset) + e.entry.length > dataLength)
            return IndexStatus::Invalid;
        entries.push_back(std::move(e));
    }
    return IndexStatus::Ok;
}

void AppendIndexEntry(std::string& out, const KeyedEntry& e)
{
    // ReadIndex would end a key at its first zero and refuse one over the limit. Throwing before
    // anything is appended leaves out unchanged.
    if (e.key.size() > kMaxKeyLength || e.key.find('\0') != std::string::npos)
        throw std::invalid_argument("key cannot be stored");
    out += e.key;
    out += '\0';
    AppendU32(out, e.entry.offset);
    AppendU32(out, e.entry.length);
    AppendU32(out, e.entry.flags);
}

// Admin entries come first and each list is written back to front, so ascending lists end up
// descending in the file.
std::string WriteIndex(const std::vector<KeyedEntry>& admin, const std::vector<KeyedEntry>& data)
{
    std::string out;
    AppendU32(out, static_cast<uint32_t>(admin.size() + data.size()));
    for (auto it = admin.rbegin(); it != admin.rend(); ++it)
        AppendIndexEntry(out, *it);
    for (auto it = data.rbegin(); it != data.rend(); ++it)
        AppendIndexEntry(out, *it);
    // This closing zero counts towards the index length, but ReadIndex stops after the last
    // counted entry and does not look at it.
    out += '\0';
    return out;
}

std::string EmptyDatabase()
{
    // With no items the index is a zero count and the closing zero, 5 bytes, and the whole file is
    // 4 + 4 + 4 + 4 + 5 = 21 bytes.
    return BuildFile({}, WriteIndex({}, {}));
}

// Takes the data store and index unscrambled. Both lengths are stored in 32 bits, so each part
// must stay below 4 GiB.
std::string BuildFile(std::string_view dataStore, std::string_view index, const Digest* key)
{
    std::string out(kMagic);
    if (key) {
        out += kPasswordMark;
        const Digest check = CheckValue(*key);
        out.append(reinterpret_cast<const char*>(check.data()), check.size());
    }
    AppendU32(out, static_cast<uint32_t>(dataStore.size()));
    // Kept as an offset because later appends may move the string's buffer.
    const size_t dataAt = out.size();
    out += dataStore;
    out += kIndexMark;
    AppendU32(out, static_cast<uint32_t>(index.size()));
    const size_t indexAt = out.size();
    out += index;
    // Only the two regions are scrambled, each separately. Marks, check value and lengths stay
    // readable, so ReadHeader works before a password is known.
    if (key) {
        ScrambleRegion(*key, reinterpret_cast<uint8_t*>(out.data() + dataAt), dataStore.size());
        ScrambleRegion(*key, reinterpret_cast<uint8_t*>(out.data() + indexAt), index.size());
    }
    return out;
}

// --- admin values ------------------------------------------------------------------

bool AdminBoolean(std::string_view item) { return item.size() == 1 && item[0] == 1; }

int32_t AdminInteger(std::string_view item)
{
    // An item of any other size reads as 0.
    return item.size() == 4 ? static_cast<int32_t>(ReadU32(item.data())) : 0;
}

std::string AdminString(std::string_view item)
{
    // With no zero in the item, find gives npos and min falls back to the whole item.
    return std::string(item.substr(0, std::min(item.find('\0'), item.size())));
}

std::string EncodeAdminBoolean(bool value) { return std::string(1, value ? '\1' : '\0'); }

std::string EncodeAdminInteger(int32_t value)
{
    std::string out;
    AppendU32(out, static_cast<uint32_t>(value));
    return out;
}

std::string EncodeAdminString(std::string_view value)
{
    // The value is cut at its first zero because AdminString would stop there anyway.
    std::string out(value.substr(0, std::min(value.find('\0'), value.size())));
    out += '\0';
    return out;
}

// --- password and scrambling -----------------------------------------------------------

Digest Sha1(std::string_view bytes)
{
    const QByteArray h = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                  QCryptographicHash::Sha1);
    Digest d{};
    std::memcpy(d.data(), h.constData(), d.size());
    return d;
}

Digest PasswordKey(std::string_view password) { return Sha1(password); }

// A digest of the key, which is itself a digest of the password. BuildFile stores this value, and
// ReadHeader hands it back for comparison.
Digest CheckValue(const Digest& key)
{
    return Sha1(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// 100 bytes give 1024, 100000 give one chunk of 100000, and 2000000 give chunks of 524288, four in
// all. The result is never 0, so the loop in ScrambleRegion advances.
size_t ChunkSize(uint64_t regionLength)
{
    return std::max<uint64_t>(kMinChunk, std::min<uint64_t>(regionLength, kMaxChunk));
}

// The stream restarts from the key in every chunk, so a chunk can be handled alone, but only if it
// is cut at the same places as when it was written.
void ScrambleChunk(const Digest& key, uint8_t* data, size_t length)
{
    uint32_t state = 0;
    for (int w = 0; w < 5; ++w)
        state ^= ReadU32(reinterpret_cast<const char*>(key.data()) + 4 * w);
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        // Unsigned arithmetic wraps at 32 bits, and the format relies on that.
        state = state * kWordMultiplier + kWordIncrement;
        data[i] ^= uint8_t(state);
        data[i + 1] ^= uint8_t(state >> 8);
        data[i + 2] ^= uint8_t(state >> 16);
        data[i + 3] ^= uint8_t(state >> 24);
    }
    // The last one to three bytes use a byte-wide generator seeded from the low byte of the last
    // state. For length 10, two words cover 8 bytes and this covers bytes 8 and 9.
    uint8_t b = uint8_t(state);
    for (; i < length; ++i) {
        b = uint8_t(b * kByteMultiplier + kByteIncrement);
        data[i] ^= b;
    }
}

// Needs the whole region in one call, because the chunk size comes from the full length; passing
// it in pieces could restart the stream at other places.
void ScrambleRegion(const Digest& key, uint8_t* data, size_t length)
{
    const size_t chunk = ChunkSize(length);
    for (size_t at = 0; at < length; at += chunk)
        ScrambleChunk(key, data + at, std::min(chunk, length - at));
}

}  // namespace qdb
