#pragma once
// The rules of a style sheet, read into selector and declarations so that a
// declaration can be looked up and changed by name and the sheet written
// back. No CSS grammar: comments, at-rules and nested blocks are plain text.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The declarations of one rule, one line each as "name=value". The value is
// everything after the first ":" of the declaration, untrimmed.
class THTMLSTYLE {
public:
    THTMLSTYLE() = default;
    // Cut at every ";" (empty parts dropped), each part trimmed and its
    // first ":" made "=".
    explicit THTMLSTYLE(std::string_view declarations);

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& Line(int index) const { return FLines[static_cast<std::size_t>(index)]; }
    std::string Name(int index) const;   // before the first "="
    std::string ValueAt(int index) const;  // after the first "="
    // Index of the first line with that name, ignoring ASCII case; -1 if none.
    int IndexOfName(std::string_view name) const;
    std::string Value(std::string_view name) const;  // empty when absent
    // Changes the first line with that name; adds a line when there is none.
    void SetValue(std::string_view name, std::string_view value);
    void Delete(int index);

    // "{", each line as name:value;, "}" — no blanks added.
    std::string GetText() const;

private:
    std::vector<std::string> FLines;
};

class THTMLSTYLELIST {
public:
    THTMLSTYLELIST() = default;
    explicit THTMLSTYLELIST(std::string_view styleSheet);

    void Clear() { FRules.clear(); }
    int Count() const { return static_cast<int>(FRules.size()); }
    const std::string& Selector(int index) const { return FRules[static_cast<std::size_t>(index)].Selector; }
    // The rule's declarations; nullptr at or past the end.
    THTMLSTYLE* GetItem(int index);
    const THTMLSTYLE* GetItem(int index) const;
    // First rule with that selector, ignoring ASCII case; -1 if none.
    int IndexOf(std::string_view selector) const;

    // CR LF, then each rule as selector, declarations and CR LF.
    std::string GetText() const;

private:
    struct TRule {
        std::string Selector;
        THTMLSTYLE Style;
    };
    std::vector<TRule> FRules;
};
