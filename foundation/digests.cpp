#include "foundation/digests.h"

#include "foundation/util.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <gcrypt.h>
#include <mutex>

namespace {

void EnsureGcrypt()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Another part of the program may have set the library up already.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// Position of each byte in the parameter alphabet, -1 for the others.
const std::array<signed char, 256>& ParamIndex()
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        for (std::size_t i = 0; i < kParamAlphabet.size(); ++i)
            t[static_cast<unsigned char>(kParamAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

inline bool IsUrlSafe(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace {

// One MD5 handle per thread, opened once and reset for each digest. Once the
// program has used the random generator (a tracking secret), every opening
// of a handle, gcry_md_hash_buffer's own included, samples the system's
// clocks for the random pool: two system calls a digest, most of the time
// of a list of a million addresses.
class TMd5 {
public:
    TMd5()
    {
        EnsureGcrypt();
        if (gcry_md_open(&FHandle, GCRY_MD_MD5, 0) != 0)
            FHandle = nullptr;
    }
    ~TMd5()
    {
        if (FHandle)
            gcry_md_close(FHandle);
    }
    void Digest(std::string_view text, unsigned char (&digest)[16])
    {
        if (!FHandle) {
            gcry_md_hash_buffer(GCRY_MD_MD5, digest, text.data(), text.size());
            return;
        }
        gcry_md_reset(FHandle);
        gcry_md_write(FHandle, text.data(), text.size());
        std::copy_n(gcry_md_read(FHandle, GCRY_MD_MD5), 16, digest);
    }

private:
    gcry_md_hd_t FHandle = nullptr;
};

}  // namespace

std::string MD5Base64(std::string_view text)
{
    thread_local TMd5 md5;
    unsigned char digest[16];
    md5.Digest(text, digest);
    // 16 bytes make 22 characters and two "=", which the digest leaves out.
    std::string b64 = Base64EncodeLine(std::string_view(reinterpret_cast<const char*>(digest), 16));
    b64.resize(22);
    return b64;
}

std::string EncodeParamText(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t group = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (std::size_t k = 0; k < group; ++k)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
        for (std::size_t k = 0; k <= group; ++k) {
            out += kParamAlphabet[v & 63];
            v >>= 6;
        }
    }
    return out;
}

bool TryDecodeParamText(std::string_view text, std::string& bytes)
{
    const auto& index = ParamIndex();
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3 + 2);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::size_t group = std::min<std::size_t>(4, text.size() - i);
        uint32_t v = 0;
        for (std::size_t k = 0; k < group; ++k) {
            int p = index[static_cast<unsigned char>(text[i + k])];
            if (p < 0) {
                bytes.clear();
                return false;
            }
            v |= static_cast<uint32_t>(p) << (6 * k);
        }
        for (std::size_t k = 0; k + 1 < group; ++k) {
            bytes += static_cast<char>(v & 0xFF);
            v >>= 8;
        }
    }
    return true;
}

std::string DecodeParamText(std::string_view text)
{
    std::string bytes;
    if (!TryDecodeParamText(text, bytes))
        throw EParamCodingError("'" + std::string(text) + "' is not a valid parameter text");
    return bytes;
}

std::string UrlEncodeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsUrlSafe(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kUrlHexDigits[c >> 4];
            out += kUrlHexDigits[c & 15];
        }
    }
    return out;
}

std::string UrlDecodeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw EParamCodingError("'" + std::string(text.substr(i, 3)) + "' is not a valid URL escape");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
    }
    return out;
}

std::string EncodeTrackingParam(std::string_view text, bool url)
{
    std::string packed = EncodeParamText(text);
    return url ? UrlEncodeText(packed) : packed;
}

std::string DecodeTrackingParam(std::string_view text, bool url)
{
    return url ? DecodeParamText(UrlDecodeText(text)) : DecodeParamText(text);
}

namespace {
std::string HexLower(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
}  // namespace

std::string TrackedLinkSignature(std::string_view key, std::string_view param) {
    if (key.empty()) return std::string();
    gcry_mac_hd_t hd;
    if (gcry_mac_open(&hd, GCRY_MAC_HMAC_SHA256, 0, nullptr)) return std::string();
    unsigned char mac[32];
    size_t len = sizeof mac;
    gcry_mac_setkey(hd, key.data(), key.size());
    gcry_mac_write(hd, param.data(), param.size());
    const bool ok = gcry_mac_read(hd, mac, &len) == 0;
    gcry_mac_close(hd);
    return ok ? HexLower(mac, 8) : std::string();
}

std::string NewTrackingKey() {
    unsigned char bytes[32];
    gcry_randomize(bytes, sizeof bytes, GCRY_STRONG_RANDOM);
    return HexLower(bytes, sizeof bytes);
}
