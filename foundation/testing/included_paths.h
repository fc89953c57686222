#pragma once
// What a campaign's "Html/Included.ini" names, for the tests that check a
// copy names only its own folder.
#include "foundation/included_lists.h"
#include "platform/profile_ini.h"

#include <QString>
#include <string>
#include <vector>

// The paths of the three file lists (embedded, objects, attachments).
inline std::vector<std::string> ListedPaths(const QString& file)
{
    const ProfileIni ini(file);
    std::vector<std::string> paths;
    for (const TIncludedListName& list : {kIncludedEmbed, kIncludedObjects, kIncludedFiles}) {
        bool damaged = false;
        for (const std::string& entry : ReadIncludedList(ini, list, damaged))
            paths.push_back(entry);
    }
    return paths;
}
