#pragma once
// Key filters of TQDB navigation: a plain pattern ("<" anchors it at the
// start of the key, ">" at the end, otherwise the key contains it) or a
// grep-style pattern ("^", "$", ".", "*", [classes] with "^" negation and
// ranges, backslash escapes). Matching runs in time linear in the key for
// every pattern, so a hostile filter cannot stall navigation.
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class KeyFilter {
public:
    KeyFilter(std::string_view pattern, bool grep, bool caseSensitive);
    bool Matches(std::string_view key) const;

private:
    struct Element {
        std::bitset<256> set;
        bool star = false;
    };
    void CompilePlain(std::string_view pattern);
    void CompileGrep(std::string_view pattern);
    void AddClosure(std::vector<char>& states, size_t state) const;

    std::vector<Element> FElements;
    bool FAnchorStart = false;
    bool FAnchorEnd = false;
    bool FCaseSensitive = false;
};

}  // namespace qdb
