#include "foundation/password_cipher.h"
#include "foundation/util.h"

#include <gcrypt.h>

#include <array>
#include <memory>

namespace {
constexpr size_t kBlock = 8;
constexpr size_t kMaxKey = 56;

std::string& KeyText()
{
    static std::string key(DefaultPasswordKey());
    return key;
}

void InitGcrypt()
{
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

struct CipherDeleter {
    void operator()(gcry_cipher_hd_t h) const { gcry_cipher_close(h); }
};
using CipherHandle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, CipherDeleter>;

CipherHandle OpenCipher()
{
    InitGcrypt();
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0) != 0)
        throw ECipherError("The password cipher is not available");
    CipherHandle handle(h);
    const std::string& key = KeyText();
    const size_t len = std::min(key.size(), kMaxKey);
    if (gcry_cipher_setkey(h, key.data(), len) != 0)
        throw ECipherError("The password key is not valid");
    const std::array<unsigned char, kBlock> iv{};
    gcry_cipher_setiv(h, iv.data(), iv.size());
    return handle;
}

int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict: whole quads, padding only at the end.
bool FromBase64(std::string_view text, std::string& out)
{
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad)
                return false;
            v[k] = Sextet(c);
            if (v[k] < 0)
                return false;
        }
        const unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        out += char(n >> 16);
        if (pad < 2)
            out += char((n >> 8) & 255);
        if (pad < 1)
            out += char(n & 255);
    }
    return true;
}
}  // namespace

std::string_view DefaultPasswordKey()
{
    return "pwkeeper2@brenlow.com";
}

void SetPasswordKey(std::string_view key)
{
    KeyText() = key.empty() ? std::string(DefaultPasswordKey()) : std::string(key);
}

const std::string& PasswordKey()
{
    return KeyText();
}

std::string EncipherPassword(std::string_view plain)
{
    if (plain.empty())
        return {};
    std::string data(plain);
    const size_t pad = kBlock - data.size() % kBlock;
    data.append(pad, char(pad));
    CipherHandle h = OpenCipher();
    if (gcry_cipher_encrypt(h.get(), data.data(), data.size(), nullptr, 0) != 0)
        throw ECipherError("The password could not be enciphered");
    return Base64EncodeLine(data);
}

std::string DecipherPassword(std::string_view stored)
{
    if (stored.empty())
        return {};
    std::string data;
    if (!FromBase64(stored, data) || data.empty() || data.size() % kBlock != 0)
        throw ECipherError("The stored password is damaged");
    CipherHandle h = OpenCipher();
    if (gcry_cipher_decrypt(h.get(), data.data(), data.size(), nullptr, 0) != 0)
        throw ECipherError("The stored password could not be deciphered");
    const size_t pad = (unsigned char)data.back();
    if (pad == 0 || pad > kBlock)
        throw ECipherError("The stored password is damaged");
    for (size_t i = data.size() - pad; i < data.size(); ++i)
        if ((unsigned char)data[i] != pad)
            throw ECipherError("The stored password is damaged");
    data.resize(data.size() - pad);
    return data;
}
