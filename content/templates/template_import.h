#pragma once
// A template page brought into a campaign: its HTML with every local object
// copied into the campaign's included files and referred to there, the
// objects list, and the text part made from the page.
#include <QString>
#include <string>
#include <vector>

struct TImportedContent {
    std::string Body;                  // stored form, Windows-1252
    std::vector<std::string> Objects;  // the objects list
    std::vector<std::string> TextLines;
};

class TContentFetcher;

// A page at a path or an Internet address, fetched through `fetcher`; false
// when it cannot be read. `campaignFolder` ends with "/".
bool ImportPageInto(const std::string& ref, const QString& campaignFolder, TContentFetcher& fetcher, TImportedContent& out);
// A local template page.
bool ImportTemplatePage(const QString& page, const QString& campaignFolder, TImportedContent& out);
