#pragma once
// Layout of keyed-file database files: header, index, admin values, the
// compressed block format and the password scrambling. Pure byte work, no
// file access: TQDB (qdb.h) does the I/O, and every value read from a file
// is checked here against the bounds it came with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

// A stored byte as a number.
inline uint8_t U8(char c) { return static_cast<uint8_t>(c); }

inline constexpr std::string_view kMagic{"QDB\0", 4};
inline constexpr std::string_view kPasswordMark{"QPW\0", 4};
inline constexpr std::string_view kIndexMark{"QIX\0", 4};

inline constexpr uint32_t kFlagAdmin = 1;
inline constexpr uint32_t kFlagCompressed = 2;

inline constexpr size_t kMaxKeyLength = 255;
inline constexpr size_t kMaxBlockLength = 32768;
// Biggest input slice the compressor puts in one block: a stored block of it
// (marker byte included) still fits the block length limit.
inline constexpr size_t kMaxBlockInput = kMaxBlockLength - 1;

struct IndexEntry {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t flags = 0;
};

struct KeyedEntry {
    std::string key;
    IndexEntry entry;
};

using Digest = std::array<uint8_t, 20>;

// --- keys ------------------------------------------------------------------

// The order keys are searched and sorted with. Without case, Windows-1252
// letters fold to lower case (accents kept); with case, equal folded keys are
// then ordered by their bytes. Negative, 0 or positive.
int CompareKeys(std::string_view a, std::string_view b, bool caseSensitive);
// The Windows-1252 lower case of a byte (accents kept), as CompareKeys folds.
uint8_t LowerByte(uint8_t byte);

// --- header ------------------------------------------------------------------

// Where the regions of a file are, found from the first bytes and the size.
struct Layout {
    bool hasPassword = false;
    Digest check{};           // stored check value when hasPassword
    uint64_t dataOffset = 0;  // first byte of the data store
    uint32_t dataLength = 0;
};

enum class HeaderStatus { Ok, NotDatabase, Truncated };

// `head` holds at least the first 32 bytes of the file (or all of it when
// shorter). Ok only when the data store lies inside `fileSize`.
HeaderStatus ReadHeader(std::string_view head, uint64_t fileSize, Layout& layout);

// The 8 bytes after the data store: index mark and index length; Ok only
// when the index lies inside the file.
HeaderStatus ReadIndexHeader(std::string_view eight, uint64_t indexMarkOffset, uint64_t fileSize,
                             uint32_t& indexLength);

// --- index -------------------------------------------------------------------

enum class IndexStatus { Ok, Invalid };

// Reads an (unscrambled) index. Every entry must lie inside a data store of
// `dataLength` bytes and every key must be terminated within 255 bytes.
// Entries come out in file order. Bytes after the last entry are ignored.
IndexStatus ReadIndex(std::string_view index, uint32_t dataLength, std::vector<KeyedEntry>& entries);

// The index as the writer lays it out: count, the admin entries and then the
// data entries, each group from its last to its first, and a closing zero
// byte (so an empty index is 5 bytes). Both lists are given in ascending
// order. Keys longer than 255 bytes or holding a zero byte are refused
// (std::invalid_argument).
std::string WriteIndex(const std::vector<KeyedEntry>& admin, const std::vector<KeyedEntry>& data);
// One entry as WriteIndex lays it out.
void AppendIndexEntry(std::string& out, const KeyedEntry& entry);

// The 21-byte file of an empty database.
std::string EmptyDatabase();

// A whole file from its regions; scrambled under `key` when given.
std::string BuildFile(std::string_view dataStore, std::string_view index, const Digest* key = nullptr);

// --- admin values --------------------------------------------------------------

bool AdminBoolean(std::string_view item);
int32_t AdminInteger(std::string_view item);
std::string AdminString(std::string_view item);
std::string EncodeAdminBoolean(bool value);
std::string EncodeAdminInteger(int32_t value);
std::string EncodeAdminString(std::string_view value);

// --- compressed items ------------------------------------------------------------

enum class ExpandStatus { Ok, Invalid, TooLarge };

// Appends the expanded bytes of a compressed item to `out`. Invalid when a
// block runs past the item, a copy reaches before its block's output, a block
// decodes to more than 32768 bytes or an element is cut short. TooLarge when
// `out` would grow past `maxOutput`.
ExpandStatus Expand(std::string_view stored, std::string& out, size_t maxOutput);

// A compressed item that Expand turns back into `plain`: stored blocks where
// compression does not pay, otherwise literals, copies and runs.
std::string Compress(std::string_view plain);

// --- password and scrambling ----------------------------------------------------

Digest Sha1(std::string_view bytes);
// Key digest of a password (its Windows-1252 bytes).
Digest PasswordKey(std::string_view password);
// The check value stored in the password block.
Digest CheckValue(const Digest& key);

// Chunk size used over a region of `regionLength` bytes.
size_t ChunkSize(uint64_t regionLength);
// Scrambles (or unscrambles: the same operation) one chunk from a fresh start.
void ScrambleChunk(const Digest& key, uint8_t* data, size_t length);
// A whole region held in memory, chunk by chunk.
void ScrambleRegion(const Digest& key, uint8_t* data, size_t length);

// Little-endian helpers.
uint32_t ReadU32(const char* p);
void AppendU32(std::string& out, uint32_t value);

}  // namespace qdb
