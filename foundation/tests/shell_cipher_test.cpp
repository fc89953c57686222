// Stored-password cipher: round trips, the stored form, damaged values.
#include "foundation/password_cipher.h"
#include "platform/cp1252.h"

#include <gtest/gtest.h>

TEST(PasswordCipher, RoundTripsEveryLength)
{
    // Block boundaries (8, 9), the longest Blowfish key length (56), accents.
    const std::string cases[] = {
        "", "a", "12345678", "123456789", std::string(56, 'x'),
        cp1252::FromUtf8("mötdepässé-Été"), std::string("\x00\xFF", 2),
    };
    for (const std::string& plain : cases) {
        const std::string stored = EncipherPassword(plain);
        EXPECT_EQ(DecipherPassword(stored), plain) << stored;
        if (plain.empty()) {
            EXPECT_EQ(stored, "");
            continue;
        }
        EXPECT_NE(stored, plain);
        // Standard base-64 of whole 8-byte blocks.
        EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        const size_t cipherBytes = (plain.size() / 8 + 1) * 8;
        EXPECT_EQ(stored.size(), (cipherBytes + 2) / 3 * 4);
    }
}

TEST(PasswordCipher, SameInputSameStoredText)
{
    // The stored text is what other copies of the program read back: no salt.
    EXPECT_EQ(EncipherPassword("secret"), EncipherPassword("secret"));
}

TEST(PasswordCipher, DamagedValuesRaise)
{
    const std::string good = EncipherPassword("secret");
    const std::string cases[] = {
        "not base64!",       // foreign characters
        "QUJD",              // valid base-64 but 3 bytes: not a block
        good.substr(0, good.size() - 4),
        "AAAAAAAAAAA=",      // one block of zeros: padding byte 0
    };
    for (const std::string& stored : cases)
        EXPECT_THROW(DecipherPassword(stored), ECipherError) << stored;
}

TEST(PasswordCipher, KeyIsASetting)
{
    const std::string stored = EncipherPassword("secret");
    SetPasswordKey("another-key@example.org");
    bool readBack = false;
    try {
        readBack = DecipherPassword(stored) == "secret";
    } catch (const ECipherError&) {
    }
    EXPECT_FALSE(readBack);
    SetPasswordKey("");
    EXPECT_EQ(PasswordKey(), DefaultPasswordKey());
    EXPECT_EQ(PasswordKey().size(), 21u);
    EXPECT_EQ(DecipherPassword(stored), "secret");
}
