#pragma once
// A small independent writer of keyed-file database files for the tests:
// items are laid out byte by byte here, so the fixtures do not depend on the
// engine that reads them.
#include "foundation/qdb_format.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qdb_test {

struct Item {
    std::string key;
    std::string stored;  // the bytes in the data store
    uint32_t flags = 0;
};

inline Item Data(std::string key, std::string bytes) { return {std::move(key), std::move(bytes), 0}; }
inline Item Admin(std::string key, std::string bytes) { return {std::move(key), std::move(bytes), qdb::kFlagAdmin}; }
inline Item Packed(std::string key, std::string stored) { return {std::move(key), std::move(stored), qdb::kFlagCompressed}; }

inline std::string U16(size_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v)
{
    std::string s;
    qdb::AppendU32(s, v);
    return s;
}

// One block of a compressed item: its length and its bytes.
inline std::string Block(const std::string& body) { return U16(body.size()) + body; }
inline std::string StoredBlock(const std::string& bytes) { return Block("\x80" + bytes); }

// A file with the items' index entries in exactly the order given (the data
// store holds the items in the same order), scrambled under `key` when given.
inline std::string Database(const std::vector<Item>& indexOrder, const qdb::Digest* key = nullptr)
{
    std::string store, index = U32(uint32_t(indexOrder.size()));
    for (const Item& it : indexOrder) {
        index += it.key;
        index += '\0';
        index += U32(uint32_t(store.size())) + U32(uint32_t(it.stored.size())) + U32(it.flags);
        store += it.stored;
    }
    index += '\0';
    return qdb::BuildFile(store, index, key);
}

// The order a writer lays entries out in: admin first, then data, each group
// in descending key order (without case).
inline std::vector<Item> WriterOrder(std::vector<Item> items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const bool aa = a.flags & qdb::kFlagAdmin, ba = b.flags & qdb::kFlagAdmin;
        if (aa != ba)
            return aa;
        return qdb::CompareKeys(a.key, b.key, false) > 0;
    });
    return items;
}

// "abc" stored, then a compressed block: 17 literals and elements spread over
// two control words, an overlapping copy, a run with count field 0 and a copy
// with length field 0; then an empty stored block.
inline std::string EveryBlockForm()
{
    std::string body = std::string(1, '\x01');  // flag byte (any value but 0x80)
    // Control word 1: 16 elements: L x13, copy, run, copy -> bits 0..0 1 1 1
    body += std::string{'\x00', '\x07'};
    body += "0123456789ABC";
    body += std::string{'\x00', '\x14'};              // distance 1, length 4+3: "CCCCCCC"
    body += std::string{'\x00', '\x00', '\x00', 'z'}; // run of 16 "z"
    body += std::string{'\x01', '\x10'};              // distance 17, length 3
    // Control word 2: one literal.
    body += std::string{'\x00', '\x00'};
    body += "!";
    return StoredBlock("abc") + Block(body) + StoredBlock("");
}

inline std::string EveryBlockFormExpanded()
{
    std::string s = "abc0123456789ABC" + std::string(7, 'C') + std::string(16, 'z');
    // The copy reaches 17 bytes back in the second block's own output.
    const std::string blockOut = "0123456789ABC" + std::string(7, 'C') + std::string(16, 'z');
    s += blockOut.substr(blockOut.size() - 17, 3);
    s += "!";
    return s;
}

// Named fixtures, each a whole file: the empty database, a project with
// stored and compressed items, duplicate data keys, case-sensitive keys and a
// password-protected file (password "secret").
inline std::vector<std::pair<std::string, std::string>> Fixtures()
{
    std::vector<std::pair<std::string, std::string>> f;
    f.emplace_back("empty", qdb::EmptyDatabase());
    f.emplace_back("project", Database(WriterOrder({
                                  Admin("Version", qdb::EncodeAdminInteger(5)),
                                  Admin("Html", qdb::EncodeAdminString("<p>Bonjour</p>")),
                                  Admin("QuickSend", qdb::EncodeAdminBoolean(true)),
                                  Admin("Short", std::string("\x07\x00", 2)),
                                  Data("History", "Root\r\n\tDay\r\n"),
                                  Packed("logo.gif", EveryBlockForm()),
                                  Packed("big.txt", qdb::Compress(std::string(70000, 'x') + "tail")),
                                  Data("*Url", "http://example.invalid/"),
                              })));
    f.emplace_back("duplicates", Database(WriterOrder({Data("Same", "first"), Data("Same", "second"), Data("Other", "x")})));
    f.emplace_back("case", Database(WriterOrder({Admin("QDBCaseSensitive", qdb::EncodeAdminBoolean(true)),
                                                 Data("History", "upper"), Data("history", "lower")})));
    const qdb::Digest key = qdb::PasswordKey("secret");
    f.emplace_back("password", Database(WriterOrder({Admin("Version", qdb::EncodeAdminInteger(1)),
                                                     Data("*Url", "hidden"), Packed("p", EveryBlockForm())}),
                                        &key));
    return f;
}

}  // namespace qdb_test
