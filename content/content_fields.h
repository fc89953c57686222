#pragma once
// Merge fields: "{" column "}", "{$" built-in "}", "{*" global variable "}".
// HasMergeFields tells whether a message uses at least one column token, so
// whether it must be built once per recipient.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TMergeFieldScan {
public:
    // A column exists with this caption (compared without regard to case).
    std::function<bool(std::string_view caption)> HasColumn;

    // Header lines ("Name=value", names 0 to 13 of the header table, in that
    // order), the text part, and the HTML outside SCRIPT and STYLE.
    bool HasMergeFields(const std::vector<std::string>& headerLines, const std::vector<std::string>& textLines,
                        std::string_view html, bool includeHtml);
    bool IsMergeFieldName(std::string_view name) const;
    // Sets the found mark when the text holds a column token.
    void ScanTextForFields(std::string_view text);
    bool Found() const { return FFound; }

private:
    bool FFound = false;
};
