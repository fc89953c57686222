#include "platform/cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    QString u = cp1252::ToQString(all);
    ASSERT_EQ(u.size(), 256);
    EXPECT_EQ(cp1252::FromQString(u), all);
    EXPECT_EQ(cp1252::FromUtf8(cp1252::ToUtf8(all)), all);
}

TEST(Cp1252, KnownMappings)
{
    struct { unsigned char byte; char16_t cp; } rows[] = {
        {0x41, u'A'}, {0x80, 0x20AC}, {0x8C, 0x0152}, {0x9C, 0x0153}, {0x9F, 0x0178},
        {0xA4, 0x00A4}, {0xE9, 0x00E9}, {0x81, 0x0081}, {0x96, 0x2013}, {0xFF, 0x00FF},
    };
    for (auto r : rows) {
        EXPECT_EQ(cp1252::ToUnicode(r.byte), r.cp) << int(r.byte);
        EXPECT_EQ(cp1252::FromUnicode(r.cp), r.byte) << int(r.byte);
    }
}

TEST(Cp1252, UnmappableCharactersAreReplaced)
{
    EXPECT_EQ(cp1252::FromUnicode(0x4E2D), -1);
    EXPECT_EQ(cp1252::FromQString(QString::fromUtf8("a\xe4\xb8\xad\xf0\x9f\x98\x80" "b")), "a??b");
    EXPECT_FALSE(cp1252::CanEncode(QString::fromUtf8("\xe4\xb8\xad")));
    EXPECT_TRUE(cp1252::CanEncode(QString::fromUtf8("\xc3\xa9\xe2\x82\xac")));
}

// A path keeps every character: those Windows-1252 lacks travel as numeric
// references and come back; any other text reads as ToQString reads it.
TEST(Cp1252, PathsKeepEveryCharacter)
{
    struct Row {
        QString path;
        std::string text;
    } rows[] = {
        {QStringLiteral("/home/a/Offre \u00e9t\u00e9 2026/x.png"), "/home/a/Offre \xE9t\xE9 2026/x.png"},
        {QStringLiteral("/c/\u041b\u0435\u0442\u043e \"2026\"/y.png"), "/c/&#1051;&#1077;&#1090;&#1086; \"2026\"/y.png"},
        {QString::fromUtf8("/d/\xf0\x9f\x98\x80/\u20ac"), "/d/&#128512;/\x80"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cp1252::PathFromQString(r.path), r.text) << r.path.toStdString();
        EXPECT_EQ(cp1252::PathToQString(r.text), r.path) << r.text;
    }
    // References to characters Windows-1252 holds, and broken ones, stay text.
    for (const char* text : {"a&#233;b", "a&#1051b", "&#;", "&#", "x&#99999999;", "&#55296;"})
        EXPECT_EQ(cp1252::PathToQString(text), cp1252::ToQString(text)) << text;
}
