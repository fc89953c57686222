#pragma once
// Captions of the engine and its grids that the interface language replaces
// once the dictionary is loaded (the French defaults until then): the tag
// keys, the key view's headers and first row, the grid's column prefix and
// the list warnings.
#include <string>

struct TEngineCaptions {
    std::string Tagged, Untagged;  // the tag-caption keys (KeyCaptionTagged ...)
    std::string Index = "Index", Count = "Nbre", All = "Tous", Col = "Col";
    std::string NoEmailField = "Pas de champ e-mail identifi\xE9";
    std::string IncorrectField = "Num\xE9ro de champ incorrect";
};
TEngineCaptions& EngineCaptions();
