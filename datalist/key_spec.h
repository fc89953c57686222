#pragma once
// What part of a field is its key, or is compared with a text.
#include <cstdint>

enum TKeyKind : uint8_t {
    kkNone = 0, kkValue = 1, kkDomain = 2, kkLength = 3, kkLeft = 4, kkRight = 5,
    kkTagCaption = 6, kkFirstWord = 7, kkEveryWord = 8, kkReverse = 9,
    kkTopLevel = 10, kkUnused = 11, kkLocalPart = 12, kkNumber = 13,
    kkContains = 14, kkMiddle = 15
};

struct TKeySpec {
    uint8_t Kind = kkValue;
    uint16_t A = 0;   // a length or a count of characters (per kind)
    uint16_t B = 0;   // an offset or a count of characters (per kind)
};

inline bool KeySpecEquals(const TKeySpec& x, const TKeySpec& y)
{
    return x.Kind == y.Kind && x.A == y.A && x.B == y.B;
}

inline constexpr TKeySpec KeySpecValue{kkValue, 0, 0};
inline constexpr TKeySpec KeySpecDomain{kkDomain, 0, 0};
inline constexpr TKeySpec KeySpecFirstLetter{kkLeft, 1, 0};
inline constexpr TKeySpec KeySpecLength{kkLength, 0, 0};
inline constexpr TKeySpec KeySpecEveryWord{kkEveryWord, 0, 0};
inline constexpr TKeySpec KeySpecTagCaption{kkTagCaption, 0, 0};
inline constexpr TKeySpec KeySpecNumber{kkNumber, 0, 0};
inline constexpr TKeySpec KeySpecContains{kkContains, 0, 0};
inline constexpr TKeySpec KeySpecFirstWord{kkFirstWord, 0, 0};

// Kinds whose values can be edited through the key list.
inline bool IsKeyKindEditable(uint8_t kind)
{
    switch (kind) {
    case kkValue: case kkDomain: case kkLeft: case kkRight:
    case kkFirstWord: case kkEveryWord: case kkTopLevel: case kkMiddle:
        return true;
    default:
        return false;
    }
}

// Captions of the tag-caption keys.
inline constexpr const char* KeyCaptionTagged = "Marqu\xE9s";
inline constexpr const char* KeyCaptionUntagged = "Non marqu\xE9s";
