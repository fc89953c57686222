// Address digests, link-parameter packing and URL form coding.
#include "foundation/digests.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <random>

TEST(Digests, MD5Base64Vectors)
{
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "1B2M2Y8AsgTpgAmY7PhCfg"},
        {"abc", "kAFQmDzST7DWlj99KOF/cg"},
        {"The quick brown fox jumps over the lazy dog", "nhB9nTcrtoJr2B01QqQZ1g"},
        {"Jean.Dupont@Example.fr", "9E9yIa5bL1L3kJydfNBLvw"},
        {"jean.dupont@example.fr", "cbqluE+KF7NxkSiOK/TnTQ"},  // case is not folded
        {"\xE9", "NAaHdpRpHd0d+wrKVGgUBw"},                     // the Windows-1252 byte, not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(MD5Base64(c.text), c.digest) << c.text;
    EXPECT_NE(MD5Base64(" abc"), MD5Base64("abc"));  // no trimming
}

// The digest keeps one handle per thread and writes its own base-64: on
// seeded random texts (lengths around the 3-byte groups of base-64, every
// byte value) it answers as an independent MD5 and Qt's base-64 do, also
// after the random generator was used (which changes how the library opens
// a handle).
TEST(Digests, MD5Base64MatchesAnIndependentDigestOnRandomTexts)
{
    std::mt19937 rng(56);
    const auto check = [&] {
        for (int i = 0; i < 2000; ++i) {
            std::string text(std::uniform_int_distribution<size_t>(0, 70)(rng), '\0');
            for (char& c : text)
                c = char(rng());
            const QByteArray plain = QCryptographicHash::hash(QByteArray(text.data(), qsizetype(text.size())),
                                                              QCryptographicHash::Md5)
                                         .toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
            ASSERT_EQ(MD5Base64(text), plain.toStdString()) << i;
        }
    };
    check();
    ASSERT_FALSE(NewTrackingKey().empty());
    check();
}

TEST(Digests, ParameterAlphabetIsSixtyFourDistinctUrlSafeCharacters)
{
    ASSERT_EQ(kParamAlphabet.size(), 64u);
    EXPECT_EQ(kUrlHexDigits, "0123456789ABCDEF");
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(kParamAlphabet.find(kParamAlphabet[i]), i) << "repeated " << kParamAlphabet[i];
    EXPECT_EQ(UrlEncodeText(kParamAlphabet), kParamAlphabet);
    // The tracking service decodes these exact texts: the alphabet must not move.
    EXPECT_EQ(EncodeParamText(std::string(1, '\0')), "FF");
    EXPECT_EQ(EncodeParamText("abcd"), "amdpE2");
    EXPECT_EQ(EncodeTrackingParam("01\tGetResults\tCMP-2026-0042", true), "U7bY9cLuzcd56NLuBRUJo2cj-FIndHYnUJIn");
}

TEST(Digests, ParamTextRoundTripsEveryByteAtEveryLength)
{
    for (std::size_t length = 0; length <= 10; ++length) {
        for (int first = 0; first < 256; ++first) {
            std::string bytes;
            for (std::size_t i = 0; i < length; ++i)
                bytes += static_cast<char>((first + 37 * i) & 0xFF);
            std::string packed = EncodeParamText(bytes);
            ASSERT_EQ(packed.size(), length / 3 * 4 + (length % 3 ? length % 3 + 1 : 0)) << length;
            ASSERT_EQ(DecodeParamText(packed), bytes) << length << " " << first;
            ASSERT_EQ(DecodeTrackingParam(EncodeTrackingParam(bytes, true), true), bytes);
        }
    }
}

TEST(Digests, DecodeParamTextEdges)
{
    const std::string packed = EncodeParamText("abc");
    EXPECT_EQ(DecodeParamText(packed + kParamAlphabet[5]), "abc");  // one character over gives nothing

    // A character outside the alphabet fails cleanly.
    for (const char* bad : {"ab*c", "abc\n", "%41", "a b", "\xE9\xE9"}) {
        EXPECT_THROW(DecodeParamText(bad), EParamCodingError) << bad;
        std::string out = "left over";
        EXPECT_FALSE(TryDecodeParamText(bad, out)) << bad;
        EXPECT_EQ(out, "");
    }
    std::string out;
    EXPECT_TRUE(TryDecodeParamText(packed, out));
    EXPECT_EQ(out, "abc");
}

TEST(Digests, UrlFormCoding)
{
    EXPECT_EQ(UrlEncodeText("a b\xE9/"), "a+b%E9%2F");
    EXPECT_EQ(UrlEncodeText("AZaz09!$'()*-.@_"), "AZaz09!$'()*-.@_");
    EXPECT_EQ(UrlEncodeText("%+&=?#~"), "%25%2B%26%3D%3F%23%7E");

    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(UrlDecodeText(UrlEncodeText(all)), all);

    EXPECT_EQ(UrlDecodeText("100%%"), "100%");
    EXPECT_EQ(UrlDecodeText("%e9t%C3+x"), "\xE9t\xC3 x");
    EXPECT_EQ(UrlDecodeText("a%%41"), "a%41");

    for (const char* bad : {"%", "abc%4", "%G1", "x%%%zz"}) {
        EXPECT_THROW(UrlDecodeText(bad), EParamCodingError) << bad;
        EXPECT_THROW(DecodeTrackingParam(bad, true), EKestrapError) << bad;
    }
}
