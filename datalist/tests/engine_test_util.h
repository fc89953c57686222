#pragma once
// Small helpers shared by the engine tests.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "datalist/data_list.h"

namespace engine_test {

// A list split at `sep` with `fields` columns and the given lines.
inline std::unique_ptr<TDataList> MakeList(char sep, int fields, std::initializer_list<const char*> lines = {})
{
    auto list = std::make_unique<TDataList>();
    list->SetSplitChar(sep);
    for (int i = 0; i < fields; ++i)
        list->Fields().Add();
    for (const char* line : lines)
        list->AddRow(line);
    return list;
}

using V = std::vector<std::string>;

}  // namespace engine_test
