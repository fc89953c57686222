/*
 * Gives the export tests a small recipient list with known tags and filter states, and loads the
 * dictionary in French. Both functions are meant to run before the engine is used.
 */
#pragma once
#include "datalist/data_list.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

#include <memory>

// Nom;Prénom;Email with four recipients; the second is tagged, the third
// is tagged but hidden by the filters.
inline std::unique_ptr<TDataList> Recipients()
{
    auto list = std::make_unique<TDataList>();
    // Set before AddRow, whose lines are split at this character.
    list->SetSplitChar(';');
    for (const char* name : {"Nom", "Pr\xE9nom", "Email"})
        list->Fields().Add()->Name = name;
    for (const char* line : {"Durand;Anne;anne@exemple.fr", "L\xE9vy;\xC9lise;elise@exemple.fr",
                             "Roy;Luc;luc@exemple.fr", "Hugo;No\xEBl \"le grand\";noel@exemple.fr"})
        list->AddRow(line);
    // Flag 0 tells that the filters let the row through, flag 1 that it is tagged. Row 2 alone is
    // hidden.
    for (int i = 0; i < list->GetRowCount(); ++i)
        list->GetRow(i)->SetFlag(0, i != 2);
    list->GetRow(1)->SetFlag(1, true);
    list->GetRow(2)->SetFlag(1, true);
    return list;
}

inline void UseShippedDictionary()
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
}
